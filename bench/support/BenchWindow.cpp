/*
 * Drives the real main window in-process: it starts the application, sends keys and clicks the
 * window's own buttons. File actions queue their dialog answers first, click, let events settle,
 * then read the log of asked dialogs to decide success. The application must exist before any
 * window is made.
 */
#include "BenchWindow.h"

#include "app/AppSetup.h"
#include "edit/EditArea.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QWindow>

namespace bench {

std::unique_ptr<QApplication> startApplication(int &argc, char **argv)
{
    // Qt reads this while QApplication is constructed, so it is set first; a platform already
    // given in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    appsetup::beforeApplication();
    auto app = std::make_unique<QApplication>(argc, argv);
    appsetup::prepare(*app);
    return app;
}

void settle()
{
    // Paint requests are posted events; a few rounds take the ones that the first paint posts.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void sendKey(QWidget *w, int key, Qt::KeyboardModifiers mods, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    // sendEvent delivers synchronously, so the press has been handled before the release goes out.
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(w, &release);
}

BenchWindow::BenchWindow()
{
    window = std::make_unique<MainWindow>(dialogs);
    window->startUp();
    QApplication::setActiveWindow(window.get());
    QElapsedTimer t;
    t.start();
    // Gives up after 5 seconds, so a window that is never exposed cannot hang the run.
    while (!(window->windowHandle() && window->windowHandle()->isExposed()) && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    settle();
}

BenchWindow::~BenchWindow()
{
    // Leave without the close question.
    window->hide();
    window.reset();
    settle();
}

bool BenchWindow::open(const QString &path)
{
    dialogs.fileNames.push_back(path);
    control<QPushButton>("cmd_Open")->click();
    settle();
    return messagesShown() == 0;
}

bool BenchWindow::save()
{
    control<QPushButton>("cmd_Save")->click();
    settle();
    return messagesShown() == 0;
}

bool BenchWindow::saveAs(const QString &path, const QStringList &choices)
{
    dialogs.fileNames.push_back(path);
    dialogs.choices.push_back(choices);
    control<QPushButton>("cmd_SaveAs")->click();
    settle();
    return messagesShown() == 0;
}

// Counts only entries logged since the last call: with m_seen at 1 and three entries, it looks at
// indexes 1 and 2. A message logged between actions therefore fails the next one.
int BenchWindow::messagesShown()
{
    int n = 0;
    for (; m_seen < dialogs.asked.size(); ++m_seen)
        n += dialogs.asked[m_seen].kind == platform::AskedDialog::Message ? 1 : 0;
    return n;
}

}  // namespace bench
