#pragma once
// A started main window with scripted dialogs, as a test needs it.
#include "app/MainWindow.h"
#include "edit/EditArea.h"
#include "platform/ScriptedDialogs.h"

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>

struct WindowHarness {
    platform::ScriptedDialogs dialogs;
    std::unique_ptr<MainWindow> window;

    WindowHarness()
    {
        window = std::make_unique<MainWindow>(dialogs);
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
    EditArea &edit() { return *window->EdTxt; }
    std::string text() { return std::string(window->EdTxt->bytes()); }
    void setText(const std::string &t) { window->EdTxt->setWholeText(t); }
};
