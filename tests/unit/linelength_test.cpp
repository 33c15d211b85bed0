// Which line of a document text is too long for the edit area.
#include "document/LineLength.h"

#include <QtTest>

#include <string>

// Checks the search for the first line of a text that exceeds a character limit, which yields
// either nothing or a 1-based line number with that line's length. A table of small texts runs
// with a limit of 4, each row passing through one comparison routine. A separate case builds a
// long text and tests the program's own limit from both sides.
class LineLengthTest : public QObject {
    Q_OBJECT
private slots:
    void firstLineLongerThan_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");   // 0: every line fits
        QTest::addColumn<int>("chars");
        // At most 4 characters per line throughout.
        QTest::newRow("empty") << QByteArray() << 0 << 0;
        QTest::newRow("exactly the limit, CR LF not counted") << QByteArray("abcd\r\n") << 0 << 0;
        QTest::newRow("one over") << QByteArray("abcde\r\n") << 1 << 5;
        QTest::newRow("the second line") << QByteArray("ab\r\nabcdef\r\nabcdefg\r\n") << 2 << 6;
        QTest::newRow("unended last line") << QByteArray("ab\r\nabcde") << 2 << 5;
        QTest::newRow("LF alone ends a line") << QByteArray("abcd\nabcd\n") << 0 << 0;
        // Only a CR directly before the LF belongs to the line ending, so this counts as a, b, CR,
        // c, d.
        QTest::newRow("a CR inside a line counts") << QByteArray("ab\rcd\r\n") << 1 << 5;
        // In UTF-8 these 4 characters take 12 bytes, so a byte count would wrongly report the
        // line.
        QTest::newRow("characters, not bytes, fit") << QByteArray("あいう漢\r\n") << 0 << 0;
        QTest::newRow("characters, not bytes, over") << QByteArray("ab\r\nあいう漢字\r\n") << 2 << 5;
        QTest::newRow("empty lines") << QByteArray("\r\n\r\n\r\nabcde\r\n") << 4 << 5;
        // clang-format on
    }
    void firstLineLongerThan()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(int, chars);
        const auto found = document::firstLineLongerThan(std::string_view(text.constData(), size_t(text.size())), 4);
        QCOMPARE(found.has_value(), line != 0);
        if (found) {
            QCOMPARE(found->line, std::size_t(line));
            QCOMPARE(found->chars, std::size_t(chars));
        }
    }

    // The program's own limit, at its edge, far down a document.
    void programLimit()
    {
        const std::size_t max = document::MaxLineChars;
        std::string text;
        for (int i = 0; i < 1000; ++i)
            text += "short line\r\n";
        const std::size_t mark = text.size();
        std::string wide;
        for (std::size_t i = 0; i < max; ++i)
            wide += "字";
        text += wide + "\r\n";
        QVERIFY(!document::firstLineLongerThan(text, max));
        // The ASCII x adds exactly one character, taking the line from max to max + 1.
        text.insert(mark, 1, 'x');
        const auto found = document::firstLineLongerThan(text, max);
        QVERIFY(found);
        QCOMPARE(found->line, std::size_t(1001));
        QCOMPARE(found->chars, max + 1);
    }
};

QTEST_APPLESS_MAIN(LineLengthTest)
#include "linelength_test.moc"
