// Drops on the window and the names a screen reader reads.
#include "TestMain.h"
#include "WindowHarness.h"
#include "edit/KeyField.h"
#include "texts.h"

#include <QAccessible>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

namespace {
// Sends a drag over and a drop on a widget, as a file manager's drag would.
bool drop(QWidget *target, QMimeData *mime, QPoint at = QPoint(20, 20))
{
    // The position is in the target's own coordinates. The enter event goes first, since a widget
    // gets a real drop only after it has accepted the drag, and both answers are needed for a true
    // result. The drop is sent even when the enter was refused.
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return enter.isAccepted() && dropped.isAccepted();
}
// The caller owns the result. Drag and drop events only point at their mime data, so it has to
// outlive the call to drop; the tests hold it in a unique_ptr.
QMimeData *files(const QStringList &paths)
{
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    // File managers put the paths as text too; that text must not be typed in.
    mime->setText(paths.join(QLatin1Char('\n')));
    return mime;
}
}  // namespace

class ExtrasTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // A failed open is not reported here: the path comes back all the same and the test then fails
    // on its own checks. The file is closed on return, so the bytes are on disk before the path is
    // used.
    QString file(const char *name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    }

private slots:
    void droppingOneFileOpensIt_data()
    {
        // clang-format off
        QTest::addColumn<bool>("onEditArea");
        QTest::newRow("on the edit area") << true;
        QTest::newRow("on the toolbar") << false;
        // clang-format on
    }
    void droppingOneFileOpensIt()
    {
        QFETCH(bool, onEditArea);
        WindowHarness h;
        MainWindow &w = h.w();
        const QString path = file("dropped.txt", "dropped\nfile\n");
        // This unsaved text must give way without a question, which the empty dialog list at the
        // end confirms.
        h.setText("before");
        std::unique_ptr<QMimeData> mime(files({path}));
        // The edit area gets its drops through its viewport, the toolbar row sends them to the
        // window itself. The cast gives both arms of the conditional one pointer type.
        QVERIFY(drop(onEditArea ? h.c().EdTxt->viewport() : static_cast<QWidget *>(&w), mime.get()));
        // The file has bare LF, while the edit area and the reference copy hold CR LF.
        QCOMPARE(h.text(), std::string("dropped\r\nfile\r\n"));
        QCOMPARE(h.document().txtRam, h.text());
        QCOMPARE(h.document().LoadFileName, path);
        QVERIFY(h.c().cmd_Save->isEnabled());
        QVERIFY(h.dialogs.asked.empty());
    }

    void droppingAnUnreadableFileShowsTheMessage()
    {
        WindowHarness h;
        h.setText("kept");
        // Nothing creates none.txt in the folder, so reading it must fail.
        std::unique_ptr<QMimeData> mime(files({dir.filePath(QStringLiteral("none.txt"))}));
        drop(h.c().EdTxt->viewport(), mime.get());
        QCOMPARE(h.dialogs.asked.size(), size_t(1));
        QCOMPARE(h.dialogs.asked[0].text, texts::readFailed());
        QCOMPARE(h.text(), std::string("kept"));
    }

    void droppingSeveralFilesOpensNone()
    {
        WindowHarness h;
        h.setText("kept");
        // Both files exist and can be read, so only their number can be the reason that neither
        // opens.
        std::unique_ptr<QMimeData> mime(files({file("a.txt", "a"), file("b.txt", "b")}));
        drop(h.c().EdTxt->viewport(), mime.get());
        QCOMPARE(h.text(), std::string("kept"));
        QVERIFY(h.document().LoadFileName.isEmpty());
        QVERIFY(h.dialogs.asked.empty());
    }

    void droppedTextIsInsertedWithCrLf()
    {
        WindowHarness h;
        auto mime = std::make_unique<QMimeData>();
        // A lone LF and a lone CR each have to become CR LF.
        mime->setText(QStringLiteral("一\n二\r三"));
        QVERIFY(drop(h.c().EdTxt->viewport(), mime.get(), QPoint(2, 2)));
        QCOMPARE(h.text(), std::string("一\r\n二\r\n三"));
    }

    void accessibleNames()
    {
        WindowHarness h;
        auto name = [](QWidget *widget) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(widget);
            // A widget without an interface gives an empty name, which then fails against a
            // tooltip or text that is not empty.
            return a ? a->text(QAccessible::Name) : QString();
        };
        for (QPushButton *b : {h.c().cmd_New, h.c().cmd_Open, h.c().cmd_Save, h.c().cmd_SaveAs, h.c().All_Get,
                               h.c().clipcut, h.c().clipcopy, h.c().clippaste, h.c().cmd_Version})
            QCOMPARE(name(b), b->toolTip());
        QCOMPARE(name(h.c().FindTxt), QStringLiteral("変更文字列"));
        QCOMPARE(name(h.c().ComTxt), texts::replaceFieldName());
        QCOMPARE(name(h.c().EdTxt), texts::editAreaName());
        // The comparisons above would also pass if a text and its name were both empty; this rules
        // that out.
        QVERIFY(!name(h.c().ComTxt).isEmpty() && !name(h.c().EdTxt).isEmpty());
    }
};

NUKA_TEST_MAIN(ExtrasTest)
#include "extras_test.moc"
