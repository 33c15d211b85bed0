// The toolbar and window pictures as the program loads them from its resources.
#include <QBitmap>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QtTest>

namespace {

// Checks each named resource picture on its own, then compares the two logos with each other. The
// names feed a data-driven test that examines size, transparency and colours pixel by pixel, so a
// name added here gets the same checks. The logo comparison reads both images in one pass and
// relies on their sizes being equal.
const QStringList kNames = {"new", "open", "save",  "saveas",     "selectall",
                            "cut", "copy", "paste", "logo_white", "logo_black"};

// Converting to ARGB32 gives unpremultiplied 8-bit channels whatever format the pixmap uses, so
// pixel values can be compared exactly.
QImage load(const QString &name)
{
    return QPixmap(QStringLiteral(":/pictures/%1.xpm").arg(name)).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class PicturesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The resources live in a static library: pull them in as the program does.
        Q_INIT_RESOURCE(resources);
    }

    void eachPicture_data()
    {
        // clang-format off
        QTest::addColumn<QString>("name");
        for (const QString &name : kNames)
            QTest::newRow(qPrintable(name)) << name;
        // clang-format on
    }

    void eachPicture()
    {
        QFETCH(QString, name);
        const QPixmap pixmap(QStringLiteral(":/pictures/%1.xpm").arg(name));
        QVERIFY2(!pixmap.isNull(), "the picture does not load");
        QCOMPARE(pixmap.size(), QSize(32, 32));
        QVERIFY(pixmap.hasAlpha());
        QVERIFY(!pixmap.mask().isNull());

        // The entries carry no alpha, so a pixel is masked before the lookup: opaque 0xFF800000
        // becomes 0x800000.
        static const QSet<QRgb> palette = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                           0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                           0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
        const QImage image = load(name);
        int clear = 0, opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                const int alpha = qAlpha(p);
                QVERIFY2(alpha == 0 || alpha == 255,
                         qPrintable(QStringLiteral("partial alpha at %1,%2").arg(x).arg(y)));
                // The colour stored under a fully transparent pixel is never seen, so it need not
                // be in the palette.
                if (alpha == 0) {
                    ++clear;
                    continue;
                }
                ++opaque;
                QVERIFY2(palette.contains(p & 0xFFFFFF),
                         qPrintable(
                             QStringLiteral("colour %1 at %2,%3").arg(p & 0xFFFFFF, 6, 16, QChar('0')).arg(x).arg(y)));
            }
        }
        QVERIFY(clear > 0);
        QVERIFY(opaque > 0);
    }

    // The window icon and the version button share one logo; only the lettering's colour differs,
    // and the lettering stands above the rings.
    void logosDifferOnlyInLettering()
    {
        const QImage white = load("logo_white");
        const QImage black = load("logo_black");
        QCOMPARE(white.size(), black.size());

        // Both rows start outside the image, at -1 and at its height, so the first match replaces
        // them.
        int lettering = 0, lastLetteringRow = -1, firstRingRow = white.height();
        for (int y = 0; y < white.height(); ++y) {
            for (int x = 0; x < white.width(); ++x) {
                const QRgb w = white.pixel(x, y), b = black.pixel(x, y);
                // This must come before the equality test, which would skip red pixels that are
                // the same in both logos.
                if ((w & 0xFFFFFF) == 0xFF0000 && qAlpha(w) == 255)
                    firstRingRow = qMin(firstRingRow, y);
                if (w == b)
                    continue;
                // A differing pixel must be opaque in both logos, so the lettering has the same
                // shape in each.
                QCOMPARE(w, qRgba(255, 255, 255, 255));
                QCOMPARE(b, qRgba(0, 0, 0, 255));
                ++lettering;
                lastLetteringRow = y;
            }
        }
        QVERIFY2(lettering >= 20, qPrintable(QStringLiteral("only %1 lettering pixels").arg(lettering)));
        // Strictly less: lettering ending on row 12 passes with red starting on row 13, but not on
        // row 12.
        QVERIFY(lastLetteringRow < firstRingRow);
    }
};

// Supplies the application object that must exist before a QPixmap is created.
QTEST_MAIN(PicturesTest)
#include "pictures_test.moc"
