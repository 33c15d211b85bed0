// An input method's composition at the end of a large document: the time of one preedit event
// (as fcitx5 with mozc sends it) to the edit area painted, while typing (one dash-underlined
// segment) and while converting (three segments, the focus moving), beside the same events in
// a one-line document in the same run:
//
//   cmake --build BUILD --target bench_ime && BUILD/bench/bench_ime [MB [events]]
//
// Defaults: 100 MB of Japanese text in CR LF lines, 200 events per series; medians and p90.
#include "BenchWindow.h"
#include "Measure.h"

#include "edit/EditArea.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QTextCharFormat>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace bench;

namespace {

QTextCharFormat underlined()
{
    QTextCharFormat f;
    f.setUnderlineStyle(QTextCharFormat::DashUnderline);
    return f;
}

// The colours come from the application's palette, so this needs the application object that main
// creates first.
QTextCharFormat focused()
{
    QTextCharFormat f;
    f.setBackground(QGuiApplication::palette().highlight());
    f.setForeground(QGuiApplication::palette().highlightedText());
    return f;
}

// Joins the segments into one preedit string and gives each its own format range, counted in
// UTF-16 units. With 今日は, いい, 天気です and focus 1, the ranges start at 0, 3 and 5, and the cursor
// sits at 3. A focus of -1 matches no segment, so all are underlined and the cursor goes to the
// end.
void sendPreedit(EditArea &edit, const QStringList &segments, int focus)
{
    QList<QInputMethodEvent::Attribute> attrs;
    QString text;
    int cursor = -1;
    for (int i = 0; i < segments.size(); ++i) {
        if (i == focus)
            cursor = int(text.size());
        // Must run before the segment is appended, because the size of the text so far is this
        // segment's start.
        attrs << QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, int(text.size()), int(segments[i].size()),
                                              i == focus ? focused() : underlined());
        text += segments[i];
    }
    // The length of 1 keeps the cursor visible; Qt hides it when the length is 0.
    attrs << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, cursor < 0 ? int(text.size()) : cursor, 1);
    QInputMethodEvent e(text, attrs);
    QApplication::sendEvent(&edit, &e);
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

struct Figures {
    double typingMedian, typingP90, convertingMedian, convertingP90;
};

Figures measure(EditArea &edit, int events)
{
    // Done ahead of both loops, so the jump to the end is not part of a sample.
    edit.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    settle();
    const QString typed = QStringLiteral("きょうはいいてんきです");
    std::vector<double> typing, converting;
    for (int i = 0; i < events; ++i) {
        const auto t0 = Clock::now();
        // The prefix grows from 1 to all 11 characters, then starts again at 1.
        sendPreedit(edit, {typed.left(1 + i % typed.size())}, -1);
        // repaint() paints before it returns, which puts the painting inside the measured time;
        // update() would only schedule it.
        edit.viewport()->repaint();
        typing.push_back(msSince(t0));
    }
    const QStringList segments = {QStringLiteral("今日は"), QStringLiteral("いい"), QStringLiteral("天気です")};
    for (int i = 0; i < events; ++i) {
        const auto t0 = Clock::now();
        // The text stays the same here; only the formats and the cursor move from segment to
        // segment.
        sendPreedit(edit, segments, i % segments.size());
        edit.viewport()->repaint();
        converting.push_back(msSince(t0));
    }
    // An event with neither preedit nor commit text ends the composition without inserting
    // anything into the document.
    QInputMethodEvent cancel;
    QApplication::sendEvent(&edit, &cancel);
    return {median(typing), percentile(typing, 0.9), median(converting), percentile(converting, 0.9)};
}

}  // namespace

int main(int argc, char **argv)
{
    auto app = startApplication(argc, argv);
    const double mb = argc > 1 ? std::atof(argv[1]) : 100;
    const int events = argc > 2 ? std::atoi(argv[2]) : 200;
    BenchWindow small;
    small.edit().setWholeText("日本語の一行");
    const Figures one = measure(small.edit(), events);
    std::string text;
    const std::string line = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。\r\n";
    // The extra line leaves room for the last append, which may pass the requested size.
    text.reserve(size_t(mb * 1e6) + line.size());
    while (text.size() < size_t(mb * 1e6))
        text += line;
    BenchWindow large;
    large.edit().setWholeText(text);
    const Figures big = measure(large.edit(), events);
    std::printf("machine: %s cores; Qt %s, platform %s\n\n", shellOutput("nproc").c_str(), qVersion(),
                qPrintable(QGuiApplication::platformName()));
    std::printf("Preedit event to painted, %d events per series (ms)\n\n", events);
    std::printf("| document | typing median | typing p90 | converting median | converting p90 |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    std::printf("| one line | %.2f | %.2f | %.2f | %.2f |\n", one.typingMedian, one.typingP90, one.convertingMedian,
                one.convertingP90);
    // The text consists of whole copies of the line, so the division gives the exact line count:
    // 990100 at 100 MB with 101 bytes each.
    std::printf("| %.0f MB, %zu lines | %.2f | %.2f | %.2f | %.2f |\n", mb, text.size() / line.size(), big.typingMedian,
                big.typingP90, big.convertingMedian, big.convertingP90);
    std::printf("\nreproduce: cmake --build BUILD --target bench_ime && BUILD/bench/bench_ime %g %d\n", mb, events);
    return 0;
}
