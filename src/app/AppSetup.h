#pragma once
#include <QApplication>

namespace appsetup {

// Before the application object exists: layout is in device pixels at every density.
void beforeApplication();
// After it exists: Japanese for Qt's own dialogs and buttons, whatever the system's language.
void prepare(QApplication &app);

// The application object of the program and its tests. Commands catch running out of memory
// themselves, with nothing changed; what still escapes an event handler (a paint, a timer of the
// edit area's component) is caught here, so that the program goes on instead of ending.
class Application : public QApplication {
    Q_OBJECT
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;

signals:
    void outOfMemory();
};

}  // namespace appsetup
