// The pixels of the real window as the X server holds them: the groove under the toolbar
// and the toolbar pictures.
#include "DisplayLock.h"
#include "TestMain.h"
#include "WindowHarness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <cmath>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// qRgb sets full alpha, and so does pixel() on the RGB32 images from grab(), so colours can be
// compared with ==.
const QRgb grey = qRgb(128, 128, 128);
const QRgb white = qRgb(255, 255, 255);
const QRgb black = qRgb(0, 0, 0);
const QRgb red = qRgb(255, 0, 0);
const QRgb darkRed = qRgb(128, 0, 0);
const QRgb blue = qRgb(0, 0, 255);
const QRgb yellow = qRgb(255, 255, 0);

QString rgb(QRgb c)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// QRect's bottom() and right() are the last row and column inside the area, hence the <= in the
// loops. The area must lie within the image.
int count(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &match)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += match(image.pixel(x, y)) ? 1 : 0;
    return n;
}

bool coloured(QRgb c)
{
    const int hi = std::max({qRed(c), qGreen(c), qBlue(c)}), lo = std::min({qRed(c), qGreen(c), qBlue(c)});
    // Greys have equal channels and a spread of 0. A slight tint such as (200,190,180) has 20 and
    // still passes as grey, while dark red has 128.
    return hi - lo > 40;
}
}  // namespace

// One grab made at the start serves the tests that only read pixels. A test that changes the
// window takes its own grab and puts the window back, because the window and the first picture are
// shared. Widget geometry is used directly as picture coordinates.
class ScreenshotTest : public QObject {
    Q_OBJECT
    std::optional<WindowHarness> harness;
    int displayLock = -1;
    QImage shot;

    // The client area from the X server, once the toolbar band has stopped changing
    // (the edit area's caret blinks, so the whole picture never settles).
    QImage grab()
    {
        MainWindow &w = harness->w();
        // The grab takes what is on the screen, so a window lying on top would be in the picture.
        w.raise();
        const QRect band(0, 0, w.width(), harness->c().EdTxt->y());
        QImage last;
        // At least two grabs are needed, as the first has nothing to be compared with. The limit
        // of 40 rounds of 50 ms gives the band at least two seconds to settle.
        for (int i = 0; i < 40; ++i) {
            // qWait runs the event loop, without which the window would not repaint between grabs.
            QTest::qWait(50);
            const QImage now = w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            if (!last.isNull() && now.copy(band) == last.copy(band))
                return now;
            last = now;
        }
        // If the band never settles the last grab is returned all the same, and the pixel checks
        // decide.
        return last;
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server: QT_QPA_PLATFORM=xcb");
        displayLock = lockDisplay();
        QVERIFY2(displayLock >= 0, "could not take the display's lock file");
        harness.emplace();
        // Before the window is exposed the grab could show whatever was there earlier.
        QVERIFY(QTest::qWaitForWindowExposed(&harness->w()));
        shot = grab();
        // The fixed rows in the tests hold for this size only, so a scaled or resized window is
        // reported here first.
        QCOMPARE(shot.size(), QSize(613, 414));
    }

    void cleanup()
    {
        // This runs after each data row. The file name holds only the function, so a later failing
        // row overwrites the picture of an earlier one. What is saved is the shared first grab.
        if (QTest::currentTestFailed() && !shot.isNull()) {
            const QString file = QDir::current().filePath(
                QStringLiteral("screenshot_test_%1.png").arg(QString::fromLatin1(QTest::currentTestFunction())));
            shot.save(file);
            qWarning("grab saved to %s", qPrintable(file));
        }
    }

    void cleanupTestCase()
    {
        harness.reset();
        if (displayLock >= 0)
            ::close(displayLock);
    }

    void separatorLines_data()
    {
        // clang-format off
        QTest::addColumn<int>("row");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("grey at 40") << 40 << grey;
        // The position in the name has a fraction; the line is expected in pixel row 41, with the
        // fraction dropped.
        QTest::newRow("white at 41.667") << 41 << white;
        // clang-format on
    }
    void separatorLines()
    {
        QFETCH(int, row);
        QFETCH(QRgb, colour);
        // The inset is a 24th of an inch: at 96 dots per inch 4 pixels, so in a picture 613 wide
        // the line runs from x 4 to x 608.
        const int inset = int(std::lround(harness->w().screen()->logicalDotsPerInchX() / 24.0));
        const int first = inset, last = shot.width() - inset - 1;
        for (int x = first; x <= last; ++x)
            QVERIFY2(shot.pixel(x, row) == colour,
                     qPrintable(QStringLiteral("x %1: %2").arg(x).arg(rgb(shot.pixel(x, row)))));
        // The pixels just outside both ends must differ, or a line that is too long would pass.
        QVERIFY2(shot.pixel(first - 1, row) != colour, qPrintable(rgb(shot.pixel(first - 1, row))));
        QVERIFY2(shot.pixel(last + 1, row) != colour, qPrintable(rgb(shot.pixel(last + 1, row))));
        // One pixel high: the rows around the groove are neither colour.
        for (int y : {39, 42})
            QVERIFY(count(shot, QRect(first, y, last - first + 1, 1), [](QRgb c) { return c == grey || c == white; })
                    == 0);
    }

    void toolbarPictures_data()
    {
        // clang-format off
        QTest::addColumn<QString>("button");
        QTest::addColumn<QList<QRgb>>("colours");
        // Colours of each picture that no button face has.
        QTest::newRow("new") << "cmd_New" << QList<QRgb>{black, white};
        QTest::newRow("open") << "cmd_Open" << QList<QRgb>{black, yellow};
        QTest::newRow("save as") << "cmd_SaveAs" << QList<QRgb>{blue, yellow};
        QTest::newRow("select all") << "All_Get" << QList<QRgb>{blue};
        QTest::newRow("cut") << "clipcut" << QList<QRgb>{red};
        QTest::newRow("copy") << "clipcopy" << QList<QRgb>{red};
        QTest::newRow("paste") << "clippaste" << QList<QRgb>{red};
        QTest::newRow("version") << "cmd_Version" << QList<QRgb>{red, darkRed, black};
        // clang-format on
    }
    void toolbarPictures()
    {
        QFETCH(QString, button);
        QFETCH(QList<QRgb>, colours);
        auto *b = harness->w().findChild<QPushButton *>(button);
        // A disabled button draws its picture in greys, so the colours can be expected only while
        // it is enabled.
        QVERIFY(b && b->isEnabled());
        const QRect area = b->geometry();
        // Eight exact matches are asked for, so a few stray pixels do not count as the picture.
        for (QRgb c : colours)
            QVERIFY2(count(shot, area, [c](QRgb p) { return p == c; }) >= 8, qPrintable(rgb(c)));
    }

    void disabledSaveIsGreyed()
    {
        QPushButton *save = harness->c().cmd_Save;
        // In a fresh window Save is disabled, so the shared first grab already shows the grey
        // picture.
        QVERIFY(!save->isEnabled());
        const QRect area = save->geometry();
        // The picture is there, drawn in greys only: no red arrow, no yellow folder.
        QCOMPARE(count(shot, area, [](QRgb p) { return p == red || p == yellow; }), 0);
        QCOMPARE(count(shot, area, coloured), 0);
        // Without this an empty button would pass the two checks above: at least 20 dark pixels
        // show that something is drawn.
        QVERIFY(count(shot, area, [](QRgb p) { return qGray(p) < 128; }) >= 20);
        // The same picture enabled shows its colours.
        save->setEnabled(true);
        const QImage enabled = grab();
        // Save is disabled again before the checks, since a failing QVERIFY returns at once and
        // would leave the shared window changed.
        save->setEnabled(false);
        QVERIFY(count(enabled, area, [](QRgb p) { return p == red; }) >= 8);
        QVERIFY(count(enabled, area, [](QRgb p) { return p == yellow; }) >= 8);
    }
};

NUKA_TEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
