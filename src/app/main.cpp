#include "app/AppSetup.h"
#include "app/MainWindow.h"
#include "platform/QtDialogs.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    appsetup::beforeApplication();
    appsetup::Application app(argc, argv);
    appsetup::prepare(app);
    platform::QtDialogs dialogs;
    MainWindow window(dialogs);
    window.startUp();
    return app.exec();
}
