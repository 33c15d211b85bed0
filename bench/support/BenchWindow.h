#pragma once
// The program's window on the offscreen platform, driven as a user would through its buttons,
// with the file dialogs answered from a script.
#include "ScriptedDialogs.h"
#include "app/MainWindow.h"

#include <QString>
#include <memory>

class QApplication;
class QWidget;
class EditArea;

namespace bench {

// Selects the offscreen platform unless one is set, then sets the application up as the
// program does. Call first in main and keep the result alive.
std::unique_ptr<QApplication> startApplication(int &argc, char **argv);

// Handles pending events, paints included, until none are left (bounded).
void settle();

// A key pressed and released on w, as the keyboard would deliver it.
void sendKey(QWidget *w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = QString());

struct BenchWindow {
    platform::ScriptedDialogs dialogs;
    std::unique_ptr<MainWindow> window;

    BenchWindow();
    ~BenchWindow();
    MainWindow &w() { return *window; }
    EditArea &edit() { return *control<EditArea>("EdTxt"); }
    // A control of the window by its object name; ends the program when there is none.
    template <class T = QWidget>
    T *control(const char *name)
    {
        T *found = window->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("the window has no %s", name);
        return found;
    }

    // Open through the button with the dialog answering path; true when no message came up.
    bool open(const QString &path);
    bool save();
    // choices: the items of Save As's rows, by their text (none: the rows' starts).
    bool saveAs(const QString &path, const QStringList &choices = {});
    // Messages shown since the last call.
    int messagesShown();

private:
    std::size_t m_seen = 0;
};

}  // namespace bench
