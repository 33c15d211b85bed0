#pragma once
// A started main window with scripted dialogs, as a test needs it: its controls found by their
// object names, and a way to reach the state after a file was opened.
#include "ScriptedDialogs.h"
#include "app/MainWindow.h"
#include "app/SeparatorLine.h"
#include "edit/EditArea.h"
#include "edit/KeyField.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

// The window's controls, found as a user's tools find them: by the names they carry.
struct Controls {
    explicit Controls(MainWindow &w)
        : cmd_New(find<QPushButton>(w, "cmd_New")), cmd_Open(find<QPushButton>(w, "cmd_Open")),
          cmd_Save(find<QPushButton>(w, "cmd_Save")), cmd_SaveAs(find<QPushButton>(w, "cmd_SaveAs")),
          All_Get(find<QPushButton>(w, "All_Get")), clipcut(find<QPushButton>(w, "clipcut")),
          clipcopy(find<QPushButton>(w, "clipcopy")), clippaste(find<QPushButton>(w, "clippaste")),
          cmd_Version(find<QPushButton>(w, "cmd_Version")), L1(find<SeparatorLine>(w, "L1")),
          L2(find<SeparatorLine>(w, "L2")), Label1(find<QLabel>(w, "Label1")), FindTxt(find<KeyField>(w, "FindTxt")),
          ok(find<QPushButton>(w, "ok")), Op_Str{find<QRadioButton>(w, "Op_Str_0"), find<QRadioButton>(w, "Op_Str_1")},
          ComTxt(find<QLineEdit>(w, "ComTxt")), EdTxt(find<EditArea>(w, "EdTxt"))
    {}
    QPushButton *cmd_New, *cmd_Open, *cmd_Save, *cmd_SaveAs;
    QPushButton *All_Get, *clipcut, *clipcopy, *clippaste, *cmd_Version;
    SeparatorLine *L1, *L2;
    QLabel *Label1;
    KeyField *FindTxt;
    QPushButton *ok;
    QRadioButton *Op_Str[2];
    QLineEdit *ComTxt;
    EditArea *EdTxt;

private:
    template <class T>
    static T *find(MainWindow &w, const char *name)
    {
        T *found = w.findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("the window has no %s", name);
        return found;
    }
};

// A drag of text over target and its drop at `at`, as another program's drag would come.
inline void dropText(QWidget *target, const QString &text, QPoint at = QPoint(4, 4))
{
    QMimeData mime;
    mime.setText(text);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
}

struct WindowHarness {
    platform::ScriptedDialogs dialogs;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<Controls> controls;

    WindowHarness()
    {
        window = std::make_unique<MainWindow>(dialogs);
        controls = std::make_unique<Controls>(*window);
        window->startUp();
        QApplication::setActiveWindow(window.get());
        window->activateWindow();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("main window not exposed");
        // Without a window manager an X window may never report itself active; the
        // focus tests then rely on setActiveWindow above.
        if (!QTest::qWaitForWindowActive(window.get(), 1000))
            qWarning("main window not active");
    }
    ~WindowHarness()
    {
        // Let the window go without the close question.
        window->hide();
    }
    MainWindow &w() { return *window; }
    Controls &c() { return *controls; }
    EditArea &edit() { return *controls->EdTxt; }
    std::string text() { return std::string(edit().bytes()); }
    void setText(const std::string &t) { edit().setWholeText(t); }
    const DocumentState &document() { return window->document(); }

    // The state right after Open of a file holding `bytes` (text, reference copy, current file,
    // Save enabled, the file's format), through the real Open with its dialog answered; the
    // dialogs it asked are forgotten. The file stays until the harness goes; returns its path.
    QString openedFile(const std::string &bytes, const QString &name = QStringLiteral("opened.txt"))
    {
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            qFatal("cannot write %s", qPrintable(path));
        f.close();
        dialogs.fileNames.push_back(path);
        const std::size_t asked = dialogs.asked.size();
        window->cmd_Open_Click();
        if (dialogs.asked.size() != asked + 1)
            qFatal("opening %s showed a message", qPrintable(path));
        dialogs.asked.resize(asked);
        return path;
    }

private:
    QTemporaryDir m_files;
};
