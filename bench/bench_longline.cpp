// Files with long lines through the real window (offscreen, scripted file dialog), with the edit
// area keeping the layouts of the caret line only (Scintilla's default) and of every shown line
// (the program's setting), side by side in one run:
//
//   cmake --build BUILD --target bench_longline && BUILD/bench/bench_longline [runs]
//
// For each file: Open until painted, Ctrl+End until painted, Left onto the last line's end, and
// one character typed there until painted. Last, a 100 MB file that is one line, which the
// program refuses: the time until its message and the peak resident memory. Medians of `runs`
// (default 3). And the time the check for long lines adds to opening a large ordinary file.
#include "BenchWindow.h"
#include "Measure.h"

#include "document/LineLength.h"
#include "edit/EditArea.h"
#include "texts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <Qsci/qsciscintillabase.h>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace bench;

namespace {

// `lines` lines of `chars` characters each, ended by CR LF: Latin words, or Japanese text.
std::string linesOf(std::size_t lines, std::size_t chars, bool japanese)
{
    static const char *const latin[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta ", "eta "};
    static const char *const kana[] = {"にほんご", "テキスト", "変換", "削除", "文字列", "ぬかろっぷ", "。"};
    std::mt19937 rng(1);
    std::string s;
    for (std::size_t l = 0; l < lines; ++l) {
        std::size_t n = 0;
        while (n < chars) {
            std::string_view w = (japanese ? kana : latin)[rng() % 7];
            // Whole words while they fit, then single characters up to the exact count.
            std::size_t wChars = japanese ? w.size() / 3 : w.size();
            if (n + wChars > chars) {
                w = japanese ? std::string_view("字") : std::string_view("x");
                wChars = 1;
            }
            s += w;
            n += wChars;
        }
        s += "\r\n";
    }
    return s;
}

struct Times {
    std::vector<double> open, end, left, key;
};

bool measure(const std::string &path, int cache, Times &t)
{
    BenchWindow bw;
    bw.edit().SendScintilla(QsciScintillaBase::SCI_SETLAYOUTCACHE, (unsigned long)cache);
    bw.w().show();
    settle();
    const auto t0 = Clock::now();
    if (!bw.open(QString::fromStdString(path)))
        return false;
    settle();
    t.open.push_back(msSince(t0));
    EditArea &edit = bw.edit();
    edit.setFocus();
    const auto t1 = Clock::now();
    sendKey(&edit, Qt::Key_End, Qt::ControlModifier, QString());
    settle();
    t.end.push_back(msSince(t1));
    const auto t2 = Clock::now();
    sendKey(&edit, Qt::Key_Left, Qt::NoModifier, QString());
    settle();
    t.left.push_back(msSince(t2));
    const auto t3 = Clock::now();
    sendKey(&edit, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    settle();
    t.key.push_back(msSince(t3));
    // The key must have landed at the end of the last line, before its CR LF.
    return edit.bytes().ends_with("a\r\n");
}

}  // namespace

int main(int argc, char **argv)
{
    auto app = startApplication(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/bench-longline-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string path = dir.filePath(QStringLiteral("lines.txt")).toStdString();
    const std::size_t max = document::MaxLineChars;
    struct Case {
        const char *name;
        std::size_t lines, chars;
        bool japanese;
    };
    const Case cases[] = {
        // One below the limit, so that the typed key still goes in.
        {"1 line, longest allowed, Latin", 1, max - 1, false},
        {"1 line, longest allowed, Japanese", 1, max - 1, true},
        {"50 lines of 100,000, Latin", 50, 100000, false},
        {"2000 lines of 80, Latin", 2000, 80, false},
    };
    std::printf("machine: %s, %ld cores; Qt %s, platform %s; medians of %d\n\n",
                shellOutput("sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1").c_str(),
                sysconf(_SC_NPROCESSORS_ONLN), qVersion(), qPrintable(QGuiApplication::platformName()), runs);
    std::printf("| file | layouts kept | Open ms | Ctrl+End ms | Left ms | key ms |\n|---|---|--:|--:|--:|--:|\n");
    bool ok = true;
    for (const Case &c : cases) {
        if (!writeFileBytes(path, linesOf(c.lines, c.chars, c.japanese)))
            return 1;
        for (const int cache : {int(QsciScintillaBase::SC_CACHE_CARET), int(QsciScintillaBase::SC_CACHE_PAGE)}) {
            Times t;
            for (int r = 0; r < runs; ++r) {
                if (!measure(path, cache, t)) {
                    std::fprintf(stderr, "%s: refused, or the key did not land\n", c.name);
                    ok = false;
                    break;
                }
            }
            if (t.key.size() != std::size_t(runs))
                continue;
            std::printf("| %s | %s | %.0f | %.0f | %.0f | %.1f |\n", c.name,
                        cache == QsciScintillaBase::SC_CACHE_PAGE ? "shown lines" : "caret line", median(t.open),
                        median(t.end), median(t.left), median(t.key));
        }
    }

    // The refused file: one line of 100 MB.
    {
        std::string line(100u * 1000 * 1000, 'x');
        line += "\r\n";
        writeFileBytes(path, line);
    }
    std::vector<double> refuseMs;
    double peakMb = 0;
    for (int r = 0; r < runs; ++r) {
        BenchWindow bw;
        trimHeap();
        resetPeakRss();
        const long before = statusKb("VmRSS:");
        const auto t0 = Clock::now();
        const bool opened = bw.open(QString::fromStdString(path));
        if (opened || bw.dialogs.asked.back().text != texts::lineTooLong(1, max)) {
            std::fprintf(stderr, "the 100 MB line was not refused with one message\n");
            ok = false;
            break;
        }
        refuseMs.push_back(msSince(t0));
        peakMb = std::max(peakMb, (statusKb("VmHWM:") - before) / 1024.0);
    }
    if (!refuseMs.empty())
        std::printf("\n100 MB in one line: refused with its message after %.0f ms (median), peak %.0f MB above the "
                    "window before\n",
                    median(refuseMs), peakMb);

    // What the check costs an Open that passes it: a large document of ordinary lines.
    {
        const std::string text = linesOf(1750000, 80, false);
        std::vector<double> scanMs;
        bool found = false;
        for (int r = 0; r < runs; ++r)
            scanMs.push_back(timeMs([&] { found = found || document::firstLineLongerThan(text, max).has_value(); }));
        std::printf("the line check on %.0f MB of 80-character lines: %.1f ms (median)%s\n", text.size() / 1e6,
                    median(scanMs), found ? " (wrongly found a long line)" : "");
        ok = ok && !found;
    }
    return ok ? 0 : 1;
}
