#pragma once
class QApplication;

namespace appsetup {

// Before the application object exists: layout is in device pixels at every density.
void beforeApplication();
// After it exists: Japanese for Qt's own dialogs and buttons, whatever the system's language.
void prepare(QApplication &app);

}  // namespace appsetup
