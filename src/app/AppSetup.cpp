#include "app/AppSetup.h"

#include "appinfo.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <malloc.h>
#include <new>

// The pictures live in the static library; without this reference the linker drops them.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace appsetup {

void beforeApplication()
{
    // Blocks of a megabyte or more come straight from the system and go straight back: a large
    // document's pieces, decoded and dropped on several threads, would otherwise stay in the
    // threads' heaps and be counted against the program long after.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

void prepare(QApplication &app)
{
    initResources();
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *name : {"qtbase_ja"}) {
        auto *t = new QTranslator(&app);
        if (t->load(QLatin1String(name), dir))
            app.installTranslator(t);
        else
            delete t;
    }
    app.setApplicationName(QStringLiteral("nukarop"));
    // Lets the desktop match the window to its menu entry and that entry's icon.
    QGuiApplication::setDesktopFileName(QLatin1String(appinfo::DesktopId));
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc &) {
        emit outOfMemory();
        return true;
    }
}

}  // namespace appsetup
