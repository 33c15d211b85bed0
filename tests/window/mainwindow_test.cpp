// Start state, layout, resizing, tab order and the version box of the main window.
#include "TestMain.h"
#include "WindowHarness.h"
#include "app/SeparatorLine.h"
#include "edit/KeyField.h"
#include "platform/FixedFont.h"
#include "texts.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <cmath>

namespace {
// 1/24 inch at the density this run was started with (QT_FONT_DPI, else the screen's).
int inset()
{
    // At 96 dots per inch this is 4 pixels, at 120 it is 5.
    return int(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 24.0));
}
}  // namespace

// Checks the main window from outside, through the controls' geometry, state and focus, with a
// fresh window for each test or row. Expected positions that depend on the screen's density are
// computed with the same inset, so the tests can run at different densities; the first test
// confirms that the density requested for the run really took effect. The resizing rows follow the
// layout values that the start state test pins down.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void densityIsTheOneAskedFor()
    {
        // Without a requested density there is nothing to compare with, so the test is skipped,
        // not passed.
        const QByteArray dpi = qgetenv("QT_FONT_DPI");
        if (dpi.isEmpty())
            QSKIP("no QT_FONT_DPI given");
        QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInchX(), dpi.toDouble());
        // Expects 5 pixels at 120 dots per inch and 4 at any other requested density, so a run at
        // a density whose inset is neither needs a new case here.
        QCOMPARE(inset(), dpi.toInt() == 120 ? 5 : 4);
    }

    // Sizes are for a client area of 613 by 414. Neighbouring toolbar buttons are 41 wide but 40
    // apart, so they overlap by one pixel: the first covers 5 to 45 and the second starts at 45.
    void startGeometry_data()
    {
        // clang-format off
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        const int t = inset();
        QTest::newRow("cmd_New") << "cmd_New" << QRect(5, t, 41, 36);
        QTest::newRow("cmd_Open") << "cmd_Open" << QRect(45, t, 41, 36);
        QTest::newRow("cmd_Save") << "cmd_Save" << QRect(85, t, 41, 36);
        QTest::newRow("cmd_SaveAs") << "cmd_SaveAs" << QRect(125, t, 41, 36);
        QTest::newRow("All_Get") << "All_Get" << QRect(170, t, 41, 36);
        QTest::newRow("clipcut") << "clipcut" << QRect(210, t, 41, 36);
        QTest::newRow("clipcopy") << "clipcopy" << QRect(250, t, 41, 36);
        QTest::newRow("clippaste") << "clippaste" << QRect(290, t, 41, 36);
        // Form_Load puts it at 570; the first resize pass moves it flush with the right edge.
        QTest::newRow("cmd_Version") << "cmd_Version" << QRect(572, t, 41, 36);
        QTest::newRow("Label1") << "Label1" << QRect(5, 51, 86, 16);
        QTest::newRow("FindTxt") << "FindTxt" << QRect(95, 45, 151, 26);
        QTest::newRow("ok") << "ok" << QRect(245, 45, 56, 26);
        QTest::newRow("Op_Str 1") << "Op_Str_1" << QRect(350, 50, 56, 16);
        QTest::newRow("Op_Str 0") << "Op_Str_0" << QRect(415, 50, 66, 16);
        QTest::newRow("ComTxt") << "ComTxt" << QRect(480, 45, 131, 26);
        // Takes the full width and what is left below its top: 414 - 75 = 339.
        QTest::newRow("EdTxt") << "EdTxt" << QRect(0, 75, 613, 339);
        // The two lines lie directly on top of each other and stop one inset short of both edges:
        // with an inset of 4 they start at 4 and are 605 wide.
        QTest::newRow("L1") << "L1" << QRect(t, 40, 613 - 2 * t, 1);
        QTest::newRow("L2") << "L2" << QRect(t, 41, 613 - 2 * t, 1);
        // clang-format on
    }
    void startGeometry()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        WindowHarness h;
        QCOMPARE(h.w().size(), QSize(613, 414));
        // Controls are found by object name, so renaming one breaks its row here.
        QWidget *control = h.w().findChild<QWidget *>(name);
        // Stops the row with a clear failure if the name is unknown, before the pointer is used.
        QVERIFY(control);
        QCOMPARE(control->geometry(), geometry);
    }

    void startState()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        QCOMPARE(w.windowTitle(), QStringLiteral("ぬかろっぷ Ver.1.00"));
        QVERIFY(!w.windowIcon().isNull());
        QVERIFY(!h.c().cmd_Save->isEnabled());
        for (QPushButton *b : {h.c().cmd_New, h.c().cmd_Open, h.c().cmd_SaveAs, h.c().All_Get, h.c().clipcut,
                               h.c().clipcopy, h.c().clippaste, h.c().cmd_Version, h.c().ok})
            QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        // Index 1 is delete and index 0 is replace. The replacement field is hidden as long as
        // delete is chosen.
        QVERIFY(h.c().Op_Str[1]->isChecked());
        QVERIFY(!h.c().Op_Str[0]->isChecked());
        QCOMPARE(w.changeMode(), change::Mode::Delete);
        QVERIFY(!h.c().ComTxt->isVisible());
        QVERIFY(h.c().FindTxt->isVisible() && h.c().FindTxt->text().isEmpty());
        // The edit area is compared by its bytes, so not even a stray line break may be there.
        QVERIFY(h.c().EdTxt->bytes().empty());
        QVERIFY(!h.c().ok->isDefault() && !h.c().ok->autoDefault());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().EdTxt));
        // Centred on the screen.
        const QRect screen = w.screen()->availableGeometry();
        // One pixel of difference is allowed, since the centre of a rectangle with an even width
        // or height falls between two pixels and is rounded.
        QVERIFY(std::abs(w.frameGeometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(std::abs(w.frameGeometry().center().y() - screen.center().y()) <= 1);
        // The version button is placed at the window's width less 41, but never left of 335; the
        // edit area starts at 75. The resizing rows rest on these three numbers.
        QCOMPARE(w.layoutValues().VersionMinLeft, 335.f);
        QCOMPARE(w.layoutValues().VersionWidth, 41.f);
        QCOMPARE(w.layoutValues().EditTop, 75.f);
    }

    void captionsAndTooltips()
    {
        WindowHarness h;
        const Controls &c = h.c();
        // Pairs each control with its exact tooltip, in UTF-8.
        const std::pair<QWidget *, const char *> tips[] = {{c.cmd_New, "新規作成"},
                                                           {c.cmd_Open, "開く"},
                                                           {c.cmd_Save, "上書き保存"},
                                                           {c.cmd_SaveAs, "名前を付けて保存"},
                                                           {c.All_Get, "全て選択"},
                                                           {c.clipcut, "切り取り"},
                                                           {c.clipcopy, "コピー"},
                                                           {c.clippaste, "貼り付け"},
                                                           {c.cmd_Version, "バージョン情報"},
                                                           {c.ok, "変更開始"},
                                                           {c.Op_Str[1], "指定文字列を削除します"},
                                                           {c.Op_Str[0], "指定文字列を変換します"}};
        for (auto [control, tip] : tips)
            QCOMPARE(control->toolTip(), QString::fromUtf8(tip));
        for (QPushButton *b : {c.cmd_New, c.cmd_Open, c.cmd_Save, c.cmd_SaveAs, c.All_Get, c.clipcut, c.clipcopy,
                               c.clippaste, c.cmd_Version}) {
            // These buttons show an icon and no caption, so the tooltip is the text that names
            // them.
            QVERIFY(b->text().isEmpty());
            QVERIFY2(!b->icon().isNull(), qPrintable(b->objectName()));
        }
        QCOMPARE(c.Label1->text(), QStringLiteral("変更文字列"));
        QCOMPARE(c.ok->text(), QStringLiteral("実行"));
        QCOMPARE(c.Op_Str[1]->text(), QStringLiteral("削除"));
        QCOMPARE(c.Op_Str[0]->text(), QStringLiteral("変換"));
        // Only the edit area gets the fixed-pitch font.
        QCOMPARE(c.EdTxt->font().family(), platform::fixedPitchFont().family());
        QCOMPARE(c.FindTxt->font(), QApplication::font(c.FindTxt));
    }

    // The expected left edge of the version button is the larger of 335 and the width less 41. A
    // width of 900 gives 859 and 377 gives 336; 376 gives exactly 335, and 200 would give 159 but
    // stays at 335, outside the visible area. The edit area's height is the client height less 75,
    // so 600 gives 525.
    void resizing_data()
    {
        // clang-format off
        QTest::addColumn<QSize>("client");
        QTest::addColumn<int>("versionLeft");
        QTest::addColumn<QSize>("editSize");
        QTest::newRow("wider") << QSize(900, 600) << 859 << QSize(900, 525);
        QTest::newRow("just above the stop") << QSize(377, 300) << 336 << QSize(377, 225);
        QTest::newRow("at the stop") << QSize(376, 300) << 335 << QSize(376, 225);
        QTest::newRow("narrower") << QSize(200, 300) << 335 << QSize(200, 225);
        // A height of 75 leaves exactly nothing, and 0 is still applied as the height. The next
        // row goes below that, where the result would be negative.
        QTest::newRow("exactly the edit top") << QSize(500, 75) << 459 << QSize(500, 0);
        // Lower than the edit area's top: it keeps its last height (339 from the start).
        QTest::newRow("lower than 75") << QSize(500, 60) << 459 << QSize(500, 339);
        // clang-format on
    }
    void resizing()
    {
        QFETCH(QSize, client);
        QFETCH(int, versionLeft);
        QFETCH(QSize, editSize);
        WindowHarness h;
        MainWindow &w = h.w();
        w.resize(client);
        // The window system may apply the new size later, so this waits for it before looking at
        // the controls.
        QTRY_COMPARE(w.size(), client);
        QCOMPARE(h.c().cmd_Version->x(), versionLeft);
        QCOMPARE(h.c().EdTxt->size(), editSize);
        QCOMPARE(h.c().EdTxt->pos(), QPoint(0, 75));
        // The right end follows the window's width while the left end stays at the inset. For a
        // width of 900 and an inset of 4 the lines run from 4 to 896.
        QCOMPARE(h.c().L1->x2(), client.width() - inset());
        QCOMPARE(h.c().L2->x2(), client.width() - inset());
        QCOMPARE(h.c().L1->x1(), inset());
        // Nothing else follows the size.
        QCOMPARE(h.c().clippaste->geometry(), QRect(290, inset(), 41, 36));
        QCOMPARE(h.c().ComTxt->geometry(), QRect(480, 45, 131, 26));
    }

    // Takes the window through the three states in turn and ends at the start size, where the
    // controls must be back at their start geometry.
    void minimiseMaximiseRestore()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        w.showMaximized();
        // Maximising is done by the window system, so the test waits until the window has grown
        // past its start width. The maximised size depends on the screen, which is why the values
        // below are computed from the window.
        QTRY_VERIFY(w.width() > 613);
        QCOMPARE(h.c().EdTxt->geometry(), QRect(0, 75, w.width(), w.height() - 75));
        QCOMPARE(h.c().cmd_Version->x(), w.width() - 41);
        w.showMinimized();
        // Gives the minimising time to arrive before the window is shown again.
        QTest::qWait(50);
        w.showNormal();
        // Asks for the start size explicitly, so that the result does not depend on the size the
        // window system restores.
        w.resize(613, 414);
        QTRY_COMPARE(h.c().EdTxt->size(), QSize(613, 339));
        QCOMPARE(h.c().cmd_Version->x(), 572);
    }

    // Presses real Tab keys and records who has the focus before each one. That also shows that
    // Tab leaves the edit area and does not type a tab character into it.
    void tabOrder()
    {
        WindowHarness h;
        // Walk the chain as Tab does; the hidden ComTxt and the disabled cmd_Save are passed over.
        QStringList seen;
        // The chain has 12 stops here, so 15 steps go once round and three further, which shows
        // that it closes on itself.
        for (int i = 0; i < 15; ++i) {
            seen << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCoreApplication::processEvents();
        }
        // Op_Str_0 is missing because Tab stops at the checked button of a radio group, and that
        // is Op_Str_1 at the start.
        const QStringList expected = {"EdTxt",   "FindTxt",     "Op_Str_1", "ok",      "clipcopy",
                                      "clipcut", "clippaste",   "cmd_Open", "cmd_New", "cmd_SaveAs",
                                      "All_Get", "cmd_Version", "EdTxt",    "FindTxt", "Op_Str_1"};
        QCOMPARE(seen, expected);
        // With replace chosen, the field is shown and takes its place after the search field.
        h.c().Op_Str[0]->setChecked(true);
        // The walk above ended elsewhere, so the count starts again from the edit area: the first
        // Tab reaches the search field, the second the replacement field.
        h.c().EdTxt->setFocus();
        QTest::keyClick(h.c().EdTxt, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().ComTxt));
    }

    // Showing the box must change nothing but the focus, which goes to the edit area. The test
    // therefore first gives every piece of state a value that differs from its start value.
    void versionBox()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        const QString current = h.openedFile("ref\r\n");
        // Differs from the opened file's text, so that the edited text and the reference copy can
        // be told apart afterwards.
        h.setText("a\r\nb");
        h.c().EdTxt->setSelectionStart(1);
        // Selects the CR LF between the two letters, positions 1 and 2.
        h.c().EdTxt->setSelectionLength(2);
        // Puts the focus somewhere other than where it must end up.
        h.c().FindTxt->setFocus();
        w.cmd_Version_Click();
        QCOMPARE(h.dialogs.asked.size(), size_t(1));
        const auto &box = h.dialogs.asked[0];
        QCOMPARE(box.kind, platform::AskedDialog::Message);
        QCOMPARE(box.icon, platform::Icon::Information);
        // The parts of the box are separated by pairs of bare CR characters, not by CR LF or LF.
        const QString expected = QStringLiteral("ぬかろっぷ Ver.1.00\r\r") + texts::attribution()
                                 + QStringLiteral(
                                     "\r\r注意！英語の「Nukarop」とは、何の関係もありません。あしからず。(^^;");
        QCOMPARE(box.text, expected);
        // The attribution must bring no CR of its own, or the box would get breaks beyond those
        // written here, and it must not be empty.
        QVERIFY(!texts::attribution().contains(QLatin1Char('\r')) && !texts::attribution().isEmpty());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().EdTxt));
        QCOMPARE(h.text(), std::string("a\r\nb"));
        QCOMPARE(h.c().EdTxt->selectionStart(), int64_t(1));
        QCOMPARE(h.c().EdTxt->selectionLength(), int64_t(2));
        // The reference copy still holds the file as it was opened, not the edited text.
        QCOMPARE(h.document().txtRam, std::string("ref\r\n"));
        QCOMPARE(h.document().LoadFileName, current);
        QVERIFY(h.c().cmd_Save->isEnabled());
    }
};

NUKA_TEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
