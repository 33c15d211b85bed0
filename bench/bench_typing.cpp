// Typing one character at the end of a ~100 MB document (the generator's text, opened through
// the window as a CP932 file): time from the key event to the edit area painted, offscreen and
// in-process, beside the same keystrokes in a one-line document in the same run:
//
//   cmake --build BUILD --target bench_typing && BUILD/bench/bench_typing [utf8-MB [seed [keys]]]
//
// Defaults: 140 MB of UTF-8 (about 100 MB as CP932), seed 1, 100 keystrokes per series; the table
// shows medians. Two ways to wait for the paint: handling events until the viewport has had its
// paint event, and a synchronous viewport()->repaint() right after the key. Each is measured
// before and after the edit area's UTF-32 line character index exists (it is made on the first
// call of a character-offset function).
#include "BenchWindow.h"
#include "Measure.h"

#include "edit/EditArea.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace bench;

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct Series {
    std::vector<double> ms;
    std::vector<double> keyMs;  // the key event alone, before any paint
    bool allPainted = true;
};

// Key event, then events handled until the viewport has been painted.
Series typeUntilPainted(EditArea &edit, PaintCounter &counter, int keys)
{
    Series s;
    for (int i = 0; i < keys; ++i) {
        settle();
        const int before = counter.paints;
        const auto t0 = Clock::now();
        sendKey(&edit, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        s.keyMs.push_back(msSince(t0));
        QElapsedTimer guard;
        guard.start();
        while (counter.paints == before && guard.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        s.ms.push_back(msSince(t0));
        s.allPainted = s.allPainted && counter.paints > before;
    }
    return s;
}

// Key event, then a synchronous repaint of the viewport.
Series typeThenRepaint(EditArea &edit, PaintCounter &counter, int keys)
{
    Series s;
    for (int i = 0; i < keys; ++i) {
        settle();
        const int before = counter.paints;
        const auto t0 = Clock::now();
        sendKey(&edit, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        s.keyMs.push_back(msSince(t0));
        edit.viewport()->repaint();
        s.ms.push_back(msSince(t0));
        s.allPainted = s.allPainted && counter.paints > before;
    }
    return s;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(p * (v.size() - 1) + 0.5))];
}

bool hasCharIndex(EditArea &edit)
{
    return edit.SendScintilla(QsciScintillaBase::SCI_GETLINECHARACTERINDEX)
           & QsciScintillaBase::SC_LINECHARACTERINDEX_UTF32;
}

struct Row {
    std::string document, index, wait;
    Series s;
};

// All four series on one document, the caret at its end.
bool measureDocument(BenchWindow &bw, const std::string &name, int keys, std::vector<Row> &rows, double &indexMs)
{
    EditArea &edit = bw.edit();
    PaintCounter counter;
    edit.viewport()->installEventFilter(&counter);
    edit.setFocus();
    sendKey(&edit, Qt::Key_End, Qt::ControlModifier, QString());
    settle();
    const std::size_t startLength = edit.bytes().size();
    if (hasCharIndex(edit)) {
        std::fprintf(stderr, "%s: the character index exists before the first series\n", name.c_str());
        return false;
    }
    typeUntilPainted(edit, counter, 5);  // warm-up
    rows.push_back({name, "none", "events until painted", typeUntilPainted(edit, counter, keys)});
    rows.push_back({name, "none", "viewport()->repaint()", typeThenRepaint(edit, counter, keys)});
    indexMs = timeMs([&] { (void)edit.characterCount(); });
    if (!hasCharIndex(edit)) {
        std::fprintf(stderr, "%s: characterCount() made no character index\n", name.c_str());
        return false;
    }
    typeUntilPainted(edit, counter, 5);
    rows.push_back({name, "UTF-32", "events until painted", typeUntilPainted(edit, counter, keys)});
    rows.push_back({name, "UTF-32", "viewport()->repaint()", typeThenRepaint(edit, counter, keys)});
    edit.viewport()->removeEventFilter(&counter);
    // Four series and two warm-ups of five.
    const std::size_t typed = std::size_t(4 * keys + 10);
    const std::string_view text = edit.bytes();
    if (text.size() != startLength + typed || !text.ends_with(std::string(typed, 'a'))) {
        std::fprintf(stderr, "%s: the keystrokes did not all land at the end\n", name.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    auto app = startApplication(argc, argv);
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 140;
    const auto seed = std::uint32_t(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1);
    const int keys = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;

    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/bench-typing-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const WorkloadFiles w = writeWorkloadFiles(dir.path().toStdString(), megabytes * 1000 * 1000, seed, 1000, false);
    const std::string smallPath = dir.path().toStdString() + "/one-line.txt";
    writeFileBytes(smallPath, "日本語のテキスト text\r\n");
    std::printf("workload: %zu lines, UTF-8 %.1f MB, CP932 %.1f MB, seed %u\n", w.lines, w.utf8Bytes / 1e6,
                w.cp932Bytes / 1e6, seed);
    std::printf("machine: %s, %ld cores; Qt %s, platform %s\n",
                shellOutput("sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1").c_str(),
                sysconf(_SC_NPROCESSORS_ONLN), qVersion(), qPrintable(QGuiApplication::platformName()));

    std::vector<Row> rows;
    double smallIndexMs = 0, largeIndexMs = 0;
    bool ok = true;
    {
        BenchWindow bw;
        ok = bw.open(QString::fromStdString(smallPath)) && measureDocument(bw, "one line", keys, rows, smallIndexMs);
    }
    {
        BenchWindow bw;
        const bool opened = bw.open(QString::fromStdString(w.cp932Path));
        if (!opened || std::size_t(bw.edit().byteLength()) != w.utf8Bytes) {
            std::fprintf(stderr, "the workload did not open\n");
            return 1;
        }
        ok = measureDocument(bw, "100 MB CP932 file", keys, rows, largeIndexMs) && ok;
    }

    std::printf("\nKeystroke to painted, %d keystrokes per series (ms; key: median of the key event alone, the rest\n"
                "is the paint; median, p90, max: key event to paint done)\n\n",
                keys);
    std::printf("| %-18s | %-13s | %-22s | %7s | %7s | %7s | %7s | %-9s | %-4s |\n", "document", "char index",
                "waiting for the paint", "key", "median", "p90", "max", "target", "met");
    std::printf(
        "|--------------------|---------------|------------------------|--------:|--------:|--------:|--------:|-----------|------|\n");
    for (const Row &r : rows) {
        const double med = median(r.s.ms);
        std::printf("| %-18s | %-13s | %-22s | %7.2f | %7.2f | %7.2f | %7.2f | <= 16 ms  | %-4s |\n",
                    r.document.c_str(), r.index.c_str(), r.wait.c_str(), median(r.s.keyMs), med,
                    percentile(r.s.ms, 0.9), *std::max_element(r.s.ms.begin(), r.s.ms.end()),
                    !r.s.allPainted ? "no paint"
                    : med <= 16     ? "yes"
                                    : "NO");
        ok = ok && r.s.allPainted;
    }
    std::printf("\nfirst characterCount() (makes the UTF-32 line index): one line %.2f ms, 100 MB file %.0f ms\n",
                smallIndexMs, largeIndexMs);
    std::printf("\nreproduce: cmake --build BUILD --target bench_typing && BUILD/bench/bench_typing %zu %u %d\n",
                megabytes, seed, keys);
    return ok ? 0 : 1;
}
