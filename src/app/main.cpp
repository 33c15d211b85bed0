#include "app/AppSetup.h"
#include "app/MainWindow.h"
#include "document/TextCodec.h"
#include "platform/Parallel.h"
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
    // Enough for what one command runs at once: a decode's threads, with the text's size measured
    // on as many meanwhile.
    parallel::prepare(2 * parallel::threads());
    // Off the window's thread: the first Open of a session would otherwise wait for it.
    parallel::detach(document::prepareDecoding);
    return app.exec();
}
