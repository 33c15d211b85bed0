// How the edit area draws an input method's composition, read back in pixels: the text being
// typed, the segment being converted and the other converted segments each look different, and
// moving between segments moves the mark.
#include "TestMain.h"
#include "edit/EditArea.h"

#include <QImage>
#include <QInputMethodEvent>
#include <QPalette>
#include <QTextCharFormat>
#include <memory>
#include <string>
#include <vector>

namespace {

using Sci = QsciScintillaBase;

// The formats the input method's Qt module sends. fcitx5 (seen with mozc): the text being typed
// and the converted segments dash-underlined, the focused segment in the selection's colours.
// IBus (not tried live): its single underline, and a background on the focused segment.
enum class Im { Fcitx5, IBus };

QTextCharFormat underlined(Im im)
{
    QTextCharFormat f;
    f.setUnderlineStyle(im == Im::Fcitx5 ? QTextCharFormat::DashUnderline : QTextCharFormat::SingleUnderline);
    return f;
}

QTextCharFormat focused(Im im)
{
    QTextCharFormat f;
    if (im == Im::IBus)
        f.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    const QPalette pal = QGuiApplication::palette();
    f.setBackground(pal.highlight());
    f.setForeground(pal.highlightedText());
    return f;
}

struct Segment {
    QString text;
    QTextCharFormat format;
};

struct Composer {
    std::unique_ptr<EditArea> edit = std::make_unique<EditArea>();
    Composer()
    {
        edit->resize(400, 120);
        edit->show();
        edit->setFocus();
        if (!QTest::qWaitForWindowExposed(edit.get()))
            qWarning("edit area not exposed");
        // A blinking caret would differ between two pictures of the same state.
        edit->SendScintilla(Sci::SCI_SETCARETSTYLE, (unsigned long)Sci::CARETSTYLE_INVISIBLE);
    }
    // A preedit event as an input method sends it, its cursor at the start of segment `at`
    // (at the end when `at` is negative).
    void preedit(const std::vector<Segment> &segments, int at = -1)
    {
        QList<QInputMethodEvent::Attribute> attrs;
        QString text;
        int cursor = -1;
        for (int i = 0; i < int(segments.size()); ++i) {
            if (i == at)
                cursor = int(text.size());
            attrs << QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, int(text.size()),
                                                  int(segments[i].text.size()), segments[i].format);
            text += segments[i].text;
        }
        attrs << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, cursor < 0 ? int(text.size()) : cursor, 1);
        QInputMethodEvent e(text, attrs);
        QApplication::sendEvent(edit.get(), &e);
    }
    void commit(const QString &text)
    {
        QInputMethodEvent e;
        e.setCommitString(text);
        QApplication::sendEvent(edit.get(), &e);
    }
    QImage picture() const
    {
        edit->viewport()->repaint();
        return edit->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The cells of characters [from, to) of the first line, at full line height.
    QImage cells(const QImage &shot, int from, int to) const
    {
        const long a = edit->charsToBytes(from), b = edit->charsToBytes(to);
        const int x0 = int(edit->SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, a));
        const int x1 = int(edit->SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, b));
        const int y0 = int(edit->SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0UL, a));
        const int h = int(edit->SendScintilla(Sci::SCI_TEXTHEIGHT, 0UL));
        return shot.copy(x0, y0, x1 - x0, h);
    }
};

// Share of the pixels of `img` that are exactly `colour`.
double shareOf(const QImage &img, const QColor &colour)
{
    if (img.isNull())
        return 0;
    long n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixelColor(x, y).rgb() == colour.rgb();
    return double(n) / (double(img.width()) * img.height());
}

QColor selectionColour()
{
    return QGuiApplication::palette().highlight().color();
}

}  // namespace

Q_DECLARE_METATYPE(Im)

class ImeSegmentsTest : public QObject {
    Q_OBJECT
private slots:
    void eachKindLooksDifferent_data()
    {
        // clang-format off
        QTest::addColumn<Im>("im");
        QTest::newRow("fcitx5") << Im::Fcitx5;
        QTest::newRow("ibus") << Im::IBus;
        // clang-format on
    }

    // One glyph in each state, so that only the marking differs.
    void eachKindLooksDifferent()
    {
        QFETCH(Im, im);
        Composer c;
        c.commit(QStringLiteral("あ"));
        const QImage plain = c.cells(c.picture(), 0, 1);
        c.preedit({{QStringLiteral("あ"), underlined(im)}});
        const QImage typed = c.cells(c.picture(), 1, 2);
        c.preedit({{QStringLiteral("あ"), underlined(im)},
                   {QStringLiteral("あ"), focused(im)},
                   {QStringLiteral("あ"), underlined(im)}},
                  1);
        const QImage shot = c.picture();
        const QImage converted = c.cells(shot, 1, 2), target = c.cells(shot, 2, 3), after = c.cells(shot, 3, 4);
        QCOMPARE(typed.size(), plain.size());
        QVERIFY(typed != plain);
        QVERIFY(converted != plain);
        QVERIFY(converted != typed);
        QVERIFY(target != converted && target != typed);
        // Segments of one kind look alike wherever they stand.
        QCOMPARE(after, converted);
        // The focused segment is a box filled with the selection colour; the others carry none.
        QVERIFY2(shareOf(target, selectionColour()) > 0.5,
                 qPrintable(QString::number(shareOf(target, selectionColour()))));
        QCOMPARE(shareOf(converted, selectionColour()), 0.0);
        QCOMPARE(shareOf(typed, selectionColour()), 0.0);
    }

    void movingBetweenSegmentsMovesTheMark()
    {
        Composer c;
        const std::vector<QString> texts = {QStringLiteral("今日は"), QStringLiteral("いい天気です")};
        const auto showFocus = [&](int at) {
            std::vector<Segment> segments;
            for (int i = 0; i < int(texts.size()); ++i)
                segments.push_back({texts[i], i == at ? focused(Im::Fcitx5) : underlined(Im::Fcitx5)});
            c.preedit(segments, at);
            return c.picture();
        };
        const QImage first = showFocus(0), second = showFocus(1);
        QVERIFY(first != second);
        QVERIFY(shareOf(c.cells(first, 0, 3), selectionColour()) > 0.5);
        QCOMPARE(shareOf(c.cells(first, 3, 9), selectionColour()), 0.0);
        QCOMPARE(shareOf(c.cells(second, 0, 3), selectionColour()), 0.0);
        QVERIFY(shareOf(c.cells(second, 3, 9), selectionColour()) > 0.5);
        QCOMPARE(showFocus(0), first);

        // Committed, the text carries no mark of the composition.
        c.commit(QStringLiteral("今日はいい天気です"));
        QCOMPARE(std::string(c.edit->bytes()), std::string("今日はいい天気です"));
        const QImage committed = c.picture();
        QCOMPARE(shareOf(c.cells(committed, 0, 9), selectionColour()), 0.0);
        // An empty preedit (Escape) takes a new composition away, and its marks with it.
        c.preedit({{QStringLiteral("あした"), focused(Im::Fcitx5)}}, 0);
        QVERIFY(c.picture() != committed);
        c.preedit({});
        QCOMPARE(std::string(c.edit->bytes()), std::string("今日はいい天気です"));
        QCOMPARE(c.picture(), committed);
    }
};

NUKA_TEST_MAIN(ImeSegmentsTest)
#include "imesegments_test.moc"
