#pragma once
// One X display for all tests that show windows or use its clipboard: without a window
// manager a covered window has no pixels, and there is one clipboard. Tests and the
// end-to-end driver take turns through one lock file per display.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Returns the locked descriptor (close it to release), or -1 after waiting 240 s.
inline int lockDisplay()
{
    const QString display = qEnvironmentVariable("DISPLAY").replace(QRegularExpression(QStringLiteral("[^0-9A-Za-z.]")),
                                                                    QStringLiteral("_"));
    const QByteArray path = QFile::encodeName(QDir::tempPath() + QStringLiteral("/nukarop-e2e-") + display
                                              + QStringLiteral(".lock"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    QElapsedTimer waited;
    waited.start();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (waited.elapsed() > 240000) {
            ::close(fd);
            return -1;
        }
        QTest::qSleep(100);
    }
    return fd;
}
