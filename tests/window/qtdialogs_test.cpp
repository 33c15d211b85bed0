// The real message boxes and file dialogs behind platform::QtDialogs, answered from a timer.
#include "TestMain.h"
#include "platform/QtDialogs.h"
#include "texts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QWindow>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Waits for a modal widget of type T and hands it to act once. A watchdog closes
// whatever modal widget is left, so that a dialog the test did not expect cannot hang it.
// With a scope, the wait ends quietly when that object goes.
template <typename T>
void whenModal(std::function<void(T *)> act, QObject *scope = nullptr)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    auto *deadline = new QTimer;
    deadline->setSingleShot(true);
    auto stop = [poll, deadline] {
        poll->stop();
        deadline->stop();
        poll->deleteLater();
        deadline->deleteLater();
    };
    QObject::connect(poll, &QTimer::timeout, [stop, act] {
        if (T *w = qobject_cast<T *>(QApplication::activeModalWidget())) {
            stop();
            act(w);
        }
    });
    QObject::connect(deadline, &QTimer::timeout, [stop] {
        stop();
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    if (scope)
        QObject::connect(scope, &QObject::destroyed, poll, stop);
    poll->start();
    deadline->start(5000);
}

struct BoxSeen {
    bool found = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
    int labelHeight = 0;
    int lineSpacing = 0;
};

BoxSeen look(QMessageBox *box)
{
    BoxSeen s;
    s.found = true;
    s.title = box->windowTitle();
    s.text = box->text();
    s.icon = box->icon();
    for (QAbstractButton *b : box->buttons())
        s.buttons << b->text();
    s.buttons.sort();
    if (box->defaultButton())
        s.defaultButton = box->defaultButton()->text();
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        s.labelHeight = label->sizeHint().height();
        s.lineSpacing = label->fontMetrics().lineSpacing();
    }
    return s;
}

enum class Close { Enter, Escape, CloseButton };

void closeBox(QMessageBox *box, Close how)
{
    switch (how) {
    case Close::Enter: QTest::keyClick(box, Qt::Key_Return); break;
    case Close::Escape: QTest::keyClick(box, Qt::Key_Escape); break;
    case Close::CloseButton: box->close(); break;
    }
}

struct FileDialogSeen {
    bool found = false;
    bool nativeAvoided = false;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QStringList buttons;
    QString directory;
    QString nameShown;
    bool replaceQuestion = false;
};

// Types name into the dialog's file-name field and presses Enter, or cancels when name is null.
void answerFileDialog(FileDialogSeen &seen, const QString &name)
{
    whenModal<QFileDialog>([&seen, name](QFileDialog *d) {
        seen.found = true;
        seen.nativeAvoided = d->testOption(QFileDialog::DontUseNativeDialog);
        seen.mode = d->acceptMode();
        seen.directory = d->directory().absolutePath();
        if (auto *box = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
            for (QAbstractButton *b : box->buttons())
                seen.buttons << b->text();
        seen.buttons.sort();
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (edit)
            seen.nameShown = edit->text();
        if (name.isNull() || !edit) {
            d->reject();
            return;
        }
        // keyClicks types Latin-1 only; the names here are Japanese.
        edit->setText(name);
        // A replace question would come up as a message box of its own; say No to it.
        whenModal<QMessageBox>(
            [&seen](QMessageBox *box) {
                seen.replaceQuestion = true;
                box->reject();
            },
            d);
        QTest::keyClick(edit, Qt::Key_Return);
        // Still open after Enter (the name was refused): give up rather than hang.
        if (d->isVisible())
            d->reject();
    });
}

std::optional<QString> pathOf(const std::optional<platform::ChosenFile> &chosen)
{
    return chosen ? std::optional<QString>(chosen->path) : std::nullopt;
}

bool writeFile(const QString &path, qsizetype bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bytes, 'x')) == bytes;
}

// What the dialog's detail list shows: the cells of each entry by name, and the columns
// whose header or content is wider than the column.
struct ListSeen {
    bool found = false;
    bool complete = false;
    QMap<QString, QStringList> rows;
    QStringList squeezed;
    int sectionsWidth = 0;
    int viewportWidth = 0;
};

// Waits until the list shows each of names with its details, then reads it.
ListSeen lookAtList(QFileDialog *d, const QStringList &names)
{
    ListSeen seen;
    auto *tree = d->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!tree || !tree->isVisible())
        return seen;
    seen.found = true;
    QAbstractItemModel *model = tree->model();
    auto read = [&] {
        seen.rows.clear();
        const QModelIndex root = tree->rootIndex();
        for (int r = 0; r < model->rowCount(root); ++r) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(root); ++c)
                cells << model->index(r, c, root).data().toString();
            seen.rows.insert(cells.value(0), cells);
        }
        // The details come from a thread of the model: wait for each entry's date.
        for (const QString &name : names)
            if (seen.rows.value(name).value(3).isEmpty())
                return false;
        return true;
    };
    seen.complete = QTest::qWaitFor(read, 5000);
    QHeaderView *header = tree->header();
    // Public in the base class: the width the column's widest cell asks for.
    const QAbstractItemView *view = tree;
    auto measure = [&] {
        seen.squeezed.clear();
        seen.sectionsWidth = 0;
        for (int c = 0; c < header->count(); ++c) {
            const int width = header->sectionSize(c);
            if (width < header->sectionSizeHint(c) || width < view->sizeHintForColumn(c))
                seen.squeezed << QStringLiteral("%1: %2 < %3/%4")
                                     .arg(model->headerData(c, Qt::Horizontal).toString())
                                     .arg(width)
                                     .arg(header->sectionSizeHint(c))
                                     .arg(view->sizeHintForColumn(c));
            seen.sectionsWidth += width;
        }
        seen.viewportWidth = tree->viewport()->width();
        return seen.squeezed.isEmpty() && seen.sectionsWidth == seen.viewportWidth;
    };
    // The header lays itself out after the rows have come in.
    (void)QTest::qWaitFor(measure, 2000);
    return seen;
}
}  // namespace

Q_DECLARE_METATYPE(platform::Icon)
Q_DECLARE_METATYPE(platform::Answer)
Q_DECLARE_METATYPE(Close)

class QtDialogsTest : public QObject {
    Q_OBJECT
    // Declared first, so removed last: the dialogs write Qt's settings into it when they go.
    QTemporaryDir config;
    platform::QtDialogs dialogs;

private slots:
    void initTestCase()
    {
        // Qt's file dialog keeps its list's layout in the user's settings and takes it back
        // the next time: a fresh folder, so that no earlier run decides what this one shows.
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    }

    void question_data()
    {
        // clang-format off
        QTest::addColumn<QString>("text");
        QTest::addColumn<platform::Icon>("icon");
        QTest::addColumn<platform::Answer>("defaultButton");
        QTest::addColumn<Close>("how");
        QTest::addColumn<platform::Answer>("answer");
        const auto warning = platform::Icon::Warning, information = platform::Icon::Information;
        const auto yes = platform::Answer::Yes, no = platform::Answer::No;
        // The close question says Yes to Enter, the New question No.
        QTest::newRow("close, Enter") << texts::askClose() << warning << yes << Close::Enter << yes;
        QTest::newRow("close, Escape") << texts::askClose() << warning << yes << Close::Escape << no;
        QTest::newRow("close, closed") << texts::askClose() << warning << yes << Close::CloseButton << no;
        QTest::newRow("new, Enter") << texts::askNew() << information << no << Close::Enter << no;
        QTest::newRow("new, Escape") << texts::askNew() << information << no << Close::Escape << no;
        // clang-format on
    }
    void question()
    {
        QFETCH(QString, text);
        QFETCH(platform::Icon, icon);
        QFETCH(platform::Answer, defaultButton);
        QFETCH(Close, how);
        QFETCH(platform::Answer, answer);
        BoxSeen seen;
        whenModal<QMessageBox>([&seen, how](QMessageBox *box) {
            seen = look(box);
            closeBox(box, how);
        });
        const platform::Answer got = dialogs.ask(nullptr, text, icon, defaultButton);
        QVERIFY(seen.found);
        QCOMPARE(seen.title, QStringLiteral("ぬかろっぷ"));
        // Each CR of our text is a line break of the box.
        QVERIFY(!seen.text.contains(QLatin1Char('\r')));
        QCOMPARE(seen.text.split(QLatin1Char('\n')), text.split(QLatin1Char('\r')));
        QCOMPARE(seen.text.count(QLatin1Char('\n')), 1);
        // Two lines tall (line spacing is rounded, so allow for half a pixel a line).
        QVERIFY2(2 * seen.labelHeight > 3 * seen.lineSpacing, qPrintable(QString::number(seen.labelHeight)));
        QCOMPARE(seen.icon, icon == platform::Icon::Warning ? QMessageBox::Warning : QMessageBox::Information);
        QCOMPARE(seen.buttons, (QStringList{"いいえ", "はい"}));
        QCOMPARE(seen.defaultButton,
                 defaultButton == platform::Answer::Yes ? QStringLiteral("はい") : QStringLiteral("いいえ"));
        QCOMPARE(got, answer);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void questionYesButton()
    {
        // The button itself, not only Enter, gives Yes, also where No is the default.
        whenModal<QMessageBox>([](QMessageBox *box) {
            for (QAbstractButton *b : box->buttons())
                if (b->text() == texts::yes())
                    b->click();
        });
        QCOMPARE(dialogs.ask(nullptr, texts::askNew(), platform::Icon::Information, platform::Answer::No),
                 platform::Answer::Yes);
    }

    void message_data()
    {
        // clang-format off
        QTest::addColumn<platform::Icon>("icon");
        QTest::addColumn<Close>("how");
        QTest::newRow("information, Enter") << platform::Icon::Information << Close::Enter;
        QTest::newRow("warning, Escape") << platform::Icon::Warning << Close::Escape;
        QTest::newRow("information, closed") << platform::Icon::Information << Close::CloseButton;
        // clang-format on
    }
    void message()
    {
        QFETCH(platform::Icon, icon);
        QFETCH(Close, how);
        BoxSeen seen;
        whenModal<QMessageBox>([&seen, how](QMessageBox *box) {
            seen = look(box);
            closeBox(box, how);
        });
        // The version text: three paragraphs with an empty line between each two.
        dialogs.tell(nullptr, texts::versionMessage(), icon);
        QVERIFY(seen.found);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(seen.title, QStringLiteral("ぬかろっぷ"));
        QCOMPARE(seen.text, texts::caption() + "\n\n" + texts::attribution() + "\n\n" + texts::versionNote());
        QVERIFY2(2 * seen.labelHeight > 9 * seen.lineSpacing, qPrintable(QString::number(seen.labelHeight)));
        QCOMPARE(seen.icon, icon == platform::Icon::Warning ? QMessageBox::Warning : QMessageBox::Information);
        QCOMPARE(seen.buttons, QStringList{"OK"});
        QCOMPARE(seen.defaultButton, QStringLiteral("OK"));
    }

    void fileDialogs_data()
    {
        // clang-format off
        QTest::addColumn<bool>("save");
        QTest::newRow("open") << false;
        QTest::newRow("save as") << true;
        // clang-format on
    }
    void fileDialogs()
    {
        QFETCH(bool, save);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto run = [&] {
            return pathOf(save ? dialogs.saveFileName(nullptr, 4, {}) : dialogs.openFileName(nullptr, 4, {}));
        };

        // A full path typed in comes back as it is; the name may lack an extension and the
        // file need not exist.
        const QString typed = dir.filePath(QStringLiteral("新しい文書"));
        FileDialogSeen seen;
        answerFileDialog(seen, typed);
        QCOMPARE(run(), std::optional<QString>(typed));
        QVERIFY(seen.found);
        QVERIFY(seen.nativeAvoided);
        QCOMPARE(seen.mode, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Qt's Japanese translation is loaded: the buttons are not English.
        QCOMPARE(seen.buttons.size(), 2);
        QVERIFY2(seen.buttons.contains(QStringLiteral("キャンセル")), qPrintable(seen.buttons.join('|')));
        QVERIFY2(seen.buttons.contains(save ? QStringLiteral("保存(&S)") : QStringLiteral("開く(&O)")),
                 qPrintable(seen.buttons.join('|')));

        // A name alone is taken in the folder the dialog shows.
        FileDialogSeen relative;
        answerFileDialog(relative, QStringLiteral("b.txt"));
        const std::optional<QString> got = run();
        QVERIFY(relative.found);
        QCOMPARE(got, std::optional<QString>(QDir(relative.directory).filePath(QStringLiteral("b.txt"))));

        // Cancel.
        FileDialogSeen cancelled;
        answerFileDialog(cancelled, QString());
        QCOMPARE(run(), std::nullopt);
        QVERIFY(cancelled.found);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The rows under the file name, used from the keyboard alone: Alt+E reaches the first list,
    // an arrow key chooses, Alt+N goes back to the name, the path and Return; the dialog gives the
    // path with the choice. A typed path and Return alone keep every row's start. Each access key
    // of the dialog is its own, and each list carries its name for screen readers.
    void fileDialogRows_data() { fileDialogs_data(); }
    void fileDialogRows()
    {
        QFETCH(bool, save);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::vector<platform::ChoiceRow> rows = {
            {texts::encodingLabel(), texts::encodingRow(), {"UTF-8", "Shift_JIS", "EUC-JP"}, 1},
            {texts::lineEndLabel(), texts::lineEndRow(), {"CR LF", "LF", "CR"}, 0}};
        auto run = [&] {
            return save ? dialogs.saveFileName(nullptr, 4, rows) : dialogs.openFileName(nullptr, 4, rows);
        };
        struct Seen {
            bool found = false;
            QStringList names, items, labels, keys, clashes;
            QStringList focus;
        } seen;
        const QString typed = dir.filePath(QStringLiteral("選んだ.txt"));
        whenModal<QFileDialog>([&](QFileDialog *d) {
            seen.found = true;
            for (QComboBox *list : d->findChildren<QComboBox *>()) {
                if (list->accessibleName().isEmpty())
                    continue;
                seen.names << list->accessibleName();
                QStringList items;
                for (int i = 0; i < list->count(); ++i)
                    items << list->itemText(i);
                seen.items << items.join('|') + QStringLiteral("@%1").arg(list->currentIndex());
            }
            // Access keys of every label and button that has one.
            QStringList texts;
            for (QLabel *l : d->findChildren<QLabel *>())
                if (l->isVisible())
                    texts << l->text();
            for (QAbstractButton *b : d->findChildren<QAbstractButton *>())
                if (b->isVisible())
                    texts << b->text();
            for (const QString &t : texts) {
                const qsizetype amp = t.indexOf(QLatin1Char('&'));
                if (amp < 0 || amp + 1 >= t.size())
                    continue;
                const QString key = t.mid(amp + 1, 1).toUpper();
                (seen.keys.contains(key) ? seen.clashes : seen.keys) << key;
                seen.labels << t;
            }
            QWindow *window = d->windowHandle();
            (void)QTest::qWaitForWindowActive(window, 2000);
            auto focusName = [] {
                QWidget *f = QApplication::focusWidget();
                return f ? (f->accessibleName().isEmpty() ? f->objectName() : f->accessibleName())
                         : QStringLiteral("none");
            };
            seen.focus << focusName();
            QTest::keyClick(window, Qt::Key_E, Qt::AltModifier);
            seen.focus << focusName();
            QTest::keyClick(window, Qt::Key_Down);
            QTest::keyClick(window, Qt::Key_L, Qt::AltModifier);
            seen.focus << focusName();
            QTest::keyClick(window, Qt::Key_End);
            QTest::keyClick(window, Qt::Key_N, Qt::AltModifier);
            seen.focus << focusName();
            if (auto *edit = qobject_cast<QLineEdit *>(QApplication::focusWidget()))
                edit->setText(typed);  // keyClicks types Latin-1 only
            QTest::keyClick(window, Qt::Key_Return);
            if (d->isVisible())
                d->reject();
        });
        const std::optional<platform::ChosenFile> chosen = run();
        QVERIFY(seen.found);
        QCOMPARE(seen.names, (QStringList{"文字コード", "改行コード"}));
        QCOMPARE(seen.items, (QStringList{"UTF-8|Shift_JIS|EUC-JP@1", "CR LF|LF|CR@0"}));
        QVERIFY2(seen.clashes.isEmpty(), qPrintable(seen.labels.join(QLatin1Char('|'))));
        QVERIFY2(seen.keys.contains("E") && seen.keys.contains("L") && seen.keys.contains("N"),
                 qPrintable(seen.labels.join(QLatin1Char('|'))));
        QCOMPARE(seen.focus, (QStringList{"fileNameEdit", "文字コード", "改行コード", "fileNameEdit"}));
        QVERIFY(chosen);
        QCOMPARE(chosen->path, typed);
        QCOMPARE(chosen->chosen, (std::vector<int>{2, 2}));

        // Keys as before: a path and Return take the rows as they started.
        FileDialogSeen plain;
        answerFileDialog(plain, typed);
        const std::optional<platform::ChosenFile> defaults = run();
        QVERIFY(plain.found);
        QVERIFY(defaults);
        QCOMPARE(defaults->path, typed);
        QCOMPARE(defaults->chosen, (std::vector<int>{1, 0}));
    }

    // Whatever the process locale (ctest runs this under C.UTF-8 and ja_JP.UTF-8), the
    // list's details are Japanese as the rest of the program, and every column shows all it holds.
    void fileListInJapanese_data() { fileDialogs_data(); }
    void fileListInJapanese()
    {
        QFETCH(bool, save);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("a.txt")), 7));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("large.txt")), 23456));
        // One local time for all three, the folder included.
        const QDateTime when(QDate(2023, 12, 20), QTime(21, 57, 14));
        const timespec times[2] = {{time_t(when.toSecsSinceEpoch()), 0}, {time_t(when.toSecsSinceEpoch()), 0}};
        for (const char *name : {"sub", "a.txt", "large.txt"})
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(dir.filePath(QLatin1String(name))).constData(), times, 0),
                     0);
        ListSeen seen;
        whenModal<QFileDialog>([&](QFileDialog *d) {
            d->setDirectory(dir.path());
            seen = lookAtList(d, {QStringLiteral("sub"), QStringLiteral("a.txt"), QStringLiteral("large.txt")});
            d->reject();
        });
        QCOMPARE(pathOf(save ? dialogs.saveFileName(nullptr, 4, {}) : dialogs.openFileName(nullptr, 4, {})),
                 std::nullopt);
        QVERIFY2(seen.found, "no detail list in the dialog");
        QVERIFY2(seen.complete, qPrintable(QStringList(seen.rows.keys()).join(QLatin1Char('|'))));
        // Name, size, type, date.
        const QString date = QStringLiteral("2023/12/20 21:57");
        const QString textType = QMimeDatabase().mimeTypeForFile(dir.filePath(QStringLiteral("a.txt"))).comment();
        QCOMPARE(seen.rows.value(QStringLiteral("sub")), (QStringList{"sub", "", "フォルダー", date}));
        QCOMPARE(seen.rows.value(QStringLiteral("a.txt")), (QStringList{"a.txt", "7 バイト", textType, date}));
        QCOMPARE(seen.rows.value(QStringLiteral("large.txt")), (QStringList{"large.txt", "22.91 KiB", textType, date}));
        QVERIFY2(seen.squeezed.isEmpty(), qPrintable(seen.squeezed.join(QStringLiteral(", "))));
        QCOMPARE(seen.sectionsWidth, seen.viewportWidth);
    }

    void nextDialogStartsAtTheLastFile()
    {
        platform::QtDialogs fresh;
        QTemporaryDir dir;
        const QString chosen = dir.filePath(QStringLiteral("前の文書.txt"));
        FileDialogSeen first;
        answerFileDialog(first, chosen);
        QCOMPARE(pathOf(fresh.openFileName(nullptr, 4, {})), std::optional<QString>(chosen));
        QVERIFY(first.nameShown.isEmpty());
        // Save As after Open, and again after a cancel, which forgets nothing.
        for (int round = 0; round < 2; ++round) {
            FileDialogSeen next;
            answerFileDialog(next, QString());
            QCOMPARE(pathOf(fresh.saveFileName(nullptr, 4, {})), std::nullopt);
            QVERIFY(next.found);
            QCOMPARE(next.directory, QDir(dir.path()).absolutePath());
            QCOMPARE(next.nameShown, QStringLiteral("前の文書.txt"));
        }
    }

    void closedDialogsSettingsAreWrittenBeforeTheNextReadsThem()
    {
        // Qt's dialog writes its settings when it is destroyed, which is put off until the next
        // dialog is made or the dialogs go: they must still reach the settings file in time.
        const auto lastVisited = [] {
            QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
            return settings.value(QStringLiteral("FileDialog/lastVisited")).toString();
        };
        QSettings(QSettings::UserScope, QStringLiteral("QtProject")).clear();
        QVERIFY(lastVisited().isEmpty());
        QTemporaryDir first, second;
        {
            platform::QtDialogs fresh;
            FileDialogSeen seen;
            answerFileDialog(seen, first.filePath(QStringLiteral("a.txt")));
            QVERIFY(pathOf(fresh.openFileName(nullptr, 4, {})));
            // Nothing of the closed dialog is left on the screen.
            for (QWidget *w : QApplication::topLevelWidgets())
                QVERIFY2(!w->isVisible(), w->metaObject()->className());
            QString seenByNext;
            whenModal<QFileDialog>([&](QFileDialog *d) {
                seenByNext = lastVisited();
                auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                edit->setText(second.filePath(QStringLiteral("b.txt")));
                QTest::keyClick(edit, Qt::Key_Return);
            });
            QVERIFY(pathOf(fresh.saveFileName(nullptr, 4, {})));
            QVERIFY(!seenByNext.isEmpty());
        }
        // The second dialog opened in the folder of the file the first one chose.
        QCOMPARE(lastVisited(), QUrl::fromLocalFile(first.path()).toString());
    }

    void saveAsReplacesWithoutAsking()
    {
        QTemporaryDir dir;
        const QString existing = dir.filePath(QStringLiteral("old.txt"));
        QFile f(existing);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        FileDialogSeen seen;
        answerFileDialog(seen, existing);
        QCOMPARE(pathOf(dialogs.saveFileName(nullptr, 4, {})), std::optional<QString>(existing));
        QVERIFY(seen.found);
        QVERIFY(!seen.replaceQuestion);
        // The dialog only names the file; it writes nothing.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
        QTest::qWait(50);
        QVERIFY(!QApplication::activeModalWidget());
    }
};

NUKA_TEST_MAIN(QtDialogsTest)
#include "qtdialogs_test.moc"
