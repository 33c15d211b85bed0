// The delete/replace run through the real main window (offscreen) on a generated document of
// about 140 MB of UTF-8 (about 100 MB as CP932, 1.8 million CR LF lines of mixed Japanese and
// ASCII) with about 1.9 million occurrences of "ab" (dense) or 100 (sparse), replaced by "X".
// Each way of handing the result to the edit area is timed from ok_Click() to the caret set and
// the pending events processed (paint included), next to `LC_ALL=C sed 's/ab/X/g'` over the
// same bytes; with the peak resident memory during the run, what the undo history keeps, and
// Ctrl+Z / Ctrl+Y checked against the exact bytes.
// The family case is the dense one with every "ab" made 〜 U+301C or ～ U+FF5E in turn, searched for
// as 〜 in a CP932 document, where both are one character (next to sed replacing either).
//
//   cmake --build BUILD --target bench_run && BUILD/bench/bench_run [--mb=140] [--runs=3]
//       [--cases=dense,sparse,family] [--ways=span,each,grouped,whole,join64,...] [--a11y=own,reader]
//       [--no-extras]
//
// --a11y=own measures the edit area as the program sets it up with no screen reader running
// (no text notifications); --a11y=reader puts it in screen-reader mode, where every text
// notification reaches QScintilla, to show what a run costs then. The sed input file goes
// next to the executable and is deleted afterwards.
#include "BenchWindow.h"
#include "Measure.h"
#include "ReferenceRun.h"
#include "Workload.h"
#include "change/ChangeRun.h"
#include "change/FoldedSearch.h"
#include "change/RunCommand.h"
#include "edit/BulkReplace.h"
#include "edit/EditArea.h"
#include "edit/KeyField.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Clock;

struct Way {
    std::string name;
    change::Handover how;
};

struct Options {
    double megabytes = 140;
    int runs = 3;
    bool dense = true, sparse = true, family = false;
    std::vector<Way> ways;
    bool ownAccessible = true, readerAccessible = false;
    bool extras = true;
};

std::vector<std::string> split(const std::string &s)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from <= s.size()) {
        const std::size_t comma = std::min(s.find(',', from), s.size());
        if (comma > from)
            out.push_back(s.substr(from, comma - from));
        from = comma + 1;
    }
    return out;
}

Options parse(int argc, char **argv)
{
    Options o;
    std::string ways = "span,each,grouped";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char *name) -> const char * {
            const std::size_t n = std::strlen(name);
            return a.compare(0, n, name) == 0 ? a.c_str() + n : nullptr;
        };
        if (const char *v = value("--mb="))
            o.megabytes = std::atof(v);
        else if (const char *v = value("--runs="))
            o.runs = std::max(1, std::atoi(v));
        else if (const char *v = value("--cases=")) {
            o.dense = std::strstr(v, "dense");
            o.sparse = std::strstr(v, "sparse");
            o.family = std::strstr(v, "family");
        } else if (const char *v = value("--ways="))
            ways = v;
        else if (const char *v = value("--a11y=")) {
            o.ownAccessible = std::strstr(v, "own");
            o.readerAccessible = std::strstr(v, "reader");
        } else if (a == "--no-extras")
            o.extras = false;
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            std::exit(2);
        }
    }
    for (const std::string &w : split(ways)) {
        if (w == "span")
            o.ways.push_back({w, change::kOneSpan});
        else if (w == "each")
            o.ways.push_back({w, change::kEachOccurrence});
        else if (w == "grouped")
            o.ways.push_back({w, change::kGrouped});
        else if (w == "whole")
            o.ways.push_back({w, change::kWholeText});
        else if (w.rfind("join", 0) == 0) {
            // joinN or joinN/K: occurrences fewer than N bytes apart joined, K KiB pieces
            const char *slash = std::strchr(w.c_str(), '/');
            o.ways.push_back({w,
                              {std::size_t(std::atol(w.c_str() + 4)),
                               slash ? std::size_t(std::atol(slash + 1)) << 10 : change::kGrouped.pieceBytes}});
        } else {
            std::fprintf(stderr, "unknown way %s\n", w.c_str());
            std::exit(2);
        }
    }
    return o;
}

double mb(long long bytes)
{
    return double(bytes) / 1e6;
}

long long residentBytes()
{
    return (long long)bench::statusKb("VmRSS:") * 1024;
}

long long peakBytes()
{
    return (long long)bench::statusKb("VmHWM:") * 1024;
}

// The baseline counts only memory in use: freed heap goes back first.
long long startPeak()
{
    bench::trimHeap();
    if (!bench::resetPeakRss())
        std::fprintf(stderr, "cannot reset VmHWM; peaks are since the start\n");
    return residentBytes();
}

bool sameBytes(EditArea &edit, const std::string &expected)
{
    const std::string_view now = edit.bytes();
    return now.size() == expected.size() && std::memcmp(now.data(), expected.data(), now.size()) == 0;
}

// The edit area as without a screen reader (the program's set-up) or as with one.
void useAccessible(EditArea &edit, bool reader)
{
    edit.setScreenReaderMode(reader);
}

struct Figures {
    std::vector<double> run, undo, redo;
    long long before = 0, peak = 0, kept = 0;
    bool changed = true, undone = true, redone = true;
};

class RunBench {
public:
    explicit RunBench(bench::BenchWindow &bw) : m_bw(bw), m_edit(bw.edit()) {}
    // What the run searches for, and the families it takes as one character.
    void search(QString needle, std::span<const document::SharedForm> same)
    {
        m_needle = std::move(needle);
        m_same = same;
    }

    // The document in the edit area and the focus in the search field, as when the user
    // presses Enter there; the run gives the focus back to the edit area.
    void load(const std::string &doc)
    {
        m_edit.setWholeText(doc);
        m_bw.control("FindTxt")->setFocus();
        bench::settle();
    }

    // One run as the run button starts it, handed over `how`, then Ctrl+Z and Ctrl+Y.
    void measure(const std::string &doc, const std::string &expected, Figures &f, bool first,
                 const change::Handover &how)
    {
        load(doc);
        const long long before = startPeak();
        auto t0 = Clock::now();
        clickAndSettle(how);
        f.run.push_back(bench::msSince(t0));
        const long long peak = peakBytes();
        bench::trimHeap();
        const long long after = residentBytes();
        if (first) {
            f.before = before;
            f.peak = peak - before;
            f.kept = after - before;
        }
        f.changed = f.changed && sameBytes(m_edit, expected);
        t0 = Clock::now();
        bench::sendKey(&m_edit, Qt::Key_Z, Qt::ControlModifier);
        bench::settle();
        f.undo.push_back(bench::msSince(t0));
        f.undone = f.undone && sameBytes(m_edit, doc) && !m_edit.isUndoAvailable();
        t0 = Clock::now();
        bench::sendKey(&m_edit, Qt::Key_Y, Qt::ControlModifier);
        bench::settle();
        f.redo.push_back(bench::msSince(t0));
        f.redone = f.redone && sameBytes(m_edit, expected);
    }

    // What the table times; its own function, so that callgrind can collect just this
    // (--collect-atstart=no --toggle-collect='*clickAndSettle*').
    __attribute__((noinline)) void clickAndSettle(const change::Handover &how)
    {
        change::runChange(m_edit, m_needle, QStringLiteral("X"), how, m_same);
        m_edit.setFocus();
        bench::settle();
    }

    // runChange's steps timed one by one: the search, the rebuild of the groups' new text,
    // the changes in the widget, the caret, and the widget's update once events are processed.
    std::vector<double> steps(const std::string &doc, const change::Handover &how)
    {
        load(doc);
        std::vector<double> t(5, 0.0);
        auto t0 = Clock::now();
        const change::ChangePlan plan = change::findOccurrences(m_edit.bytes(), "ab");
        t[0] = bench::msSince(t0);
        {
            bulkreplace::BulkChange change(m_edit);
            const auto &m = plan.matches;
            change::ChangePlan group;
            for (std::size_t i = 0; i < m.size();) {
                const std::size_t end = change::groupEnd(plan, i, 2, how);
                const std::size_t at = change::newOffset(plan, i, 2, 1);
                if (end == i + 1) {
                    t0 = Clock::now();
                    change.replace(at, at + 2, "X");
                    t[2] += bench::msSince(t0);
                } else {
                    t0 = Clock::now();
                    const std::size_t length = m[end - 1] + 2 - m[i];
                    group.matches.clear();
                    for (std::size_t k = i; k < end; ++k)
                        group.matches.push_back(m[k] - m[i]);
                    const change::ChangeResult r = change::changeAll(change.bytes(at, length), group, 2, "X");
                    t[1] += bench::msSince(t0);
                    t0 = Clock::now();
                    change.replace(at, at + length, r.newSpan);
                    t[2] += bench::msSince(t0);
                }
                i = end;
            }
            t0 = Clock::now();
        }
        t[2] += bench::msSince(t0);
        t0 = Clock::now();
        bulkreplace::placeCaret(m_edit, change::caretAfter(plan, 2, 1));
        t[3] = bench::msSince(t0);
        t0 = Clock::now();
        m_edit.setFocus();
        bench::settle();
        t[4] = bench::msSince(t0);
        return t;
    }

    double timed(const std::string &doc, const std::function<void()> &call)
    {
        load(doc);
        const auto t0 = Clock::now();
        call();
        bench::settle();
        return bench::msSince(t0);
    }

    double undo()
    {
        const auto t0 = Clock::now();
        bench::sendKey(&m_edit, Qt::Key_Z, Qt::ControlModifier);
        bench::settle();
        return bench::msSince(t0);
    }

private:
    bench::BenchWindow &m_bw;
    EditArea &m_edit;
    QString m_needle = QStringLiteral("ab");
    std::span<const document::SharedForm> m_same;
};

std::size_t groups(const change::ChangePlan &plan, const change::Handover &how)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < plan.matches.size(); i = change::groupEnd(plan, i, 2, how))
        ++n;
    return n;
}

// One change per occurrence with the notifications left on: the known trap.
void notifiedEach(EditArea &e, const change::ChangePlan &plan)
{
    e.SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
    for (std::size_t i = 0; i < plan.matches.size(); ++i) {
        const std::size_t at = change::newOffset(plan, i, 2, 1);
        e.SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, (unsigned long)at, long(at + 2));
        e.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, uintptr_t(1), "X");
    }
    e.SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
}

}  // namespace

int main(int argc, char **argv)
{
    const Options opt = parse(argc, argv);
    const auto app = bench::startApplication(argc, argv);
    // A fresh window for every way, so that none inherits the undo history's storage that
    // Scintilla keeps for the life of a document.
    std::unique_ptr<bench::BenchWindow> bw;
    auto freshWindow = [&] {
        bw.reset();
        bw = std::make_unique<bench::BenchWindow>();
        bw->control<KeyField>("FindTxt")->setText(QStringLiteral("ab"));
        bw->control<QRadioButton>("Op_Str_0")->setChecked(true);
        bw->control<QLineEdit>("ComTxt")->setText(QStringLiteral("X"));
    };

    const std::size_t bytes = std::size_t(opt.megabytes * 1e6);
    const std::size_t denseCount = std::size_t(1.9e6 * opt.megabytes / 140 + 0.5);
    const std::string sedInput =
        QDir(QCoreApplication::applicationDirPath()).filePath("bench_run.sed-input").toStdString();

    std::printf("bench_run --mb=%g --runs=%d: medians of %d runs, platform %s\n", opt.megabytes, opt.runs, opt.runs,
                qPrintable(QGuiApplication::platformName()));
    std::printf("%-6s %-8s %-6s %9s %9s %8s %7s %7s %6s %8s %8s %6s %8s %7s %7s %s\n", "case", "way", "a11y", "occurs",
                "changes", "run ms", "sed ms", "run/sed", "target", "RSS MB", "peak+MB", "x doc", "kept+MB", "undo ms",
                "redo ms", "checks");

    std::vector<std::pair<const char *, std::size_t>> cases;
    if (opt.dense)
        cases.push_back({"dense", denseCount});
    if (opt.sparse)
        cases.push_back({"sparse", 100});
    if (opt.family)
        cases.push_back({"family", denseCount});
    std::vector<bool> readers;
    if (opt.ownAccessible)
        readers.push_back(false);
    if (opt.readerAccessible)
        readers.push_back(true);

    for (const auto &[name, planted] : cases) {
        const bool family = std::strcmp(name, "family") == 0;
        std::string doc = bench::makeWorkloadUtf8(bytes, 20240607, planted);
        const std::string expected = reference::applied(doc, change::changeAll(doc, "ab", "X"));
        const auto same = family ? document::sharedForms(document::Encoding::Cp932)
                                 : std::span<const document::SharedForm>();
        if (family) {
            std::string made;
            made.reserve(doc.size() + doc.size() / 8);
            std::size_t from = 0, k = 0;
            for (std::size_t at; (at = doc.find("ab", from)) != std::string::npos; from = at + 2)
                made.append(doc, from, at - from).append(k++ % 2 ? "～" : "〜");
            made.append(doc, from);
            doc = std::move(made);
        }
        const change::ChangePlan plan = change::findFolded(doc, family ? "〜" : "ab", same).plan;
        const bool dense = std::strcmp(name, "sparse") != 0;
        const double limit = dense ? 2.0 : 0.3;

        if (!bench::writeFileBytes(sedInput, doc)) {
            std::fprintf(stderr, "cannot write %s\n", sedInput.c_str());
            return 1;
        }
        std::vector<double> sed;
        for (int i = 0; i < opt.runs; ++i)
            sed.push_back(bench::timeShellMs(
                (family ? "LC_ALL=C sed 's/\\xe3\\x80\\x9c\\|\\xef\\xbd\\x9e/X/g' " : "LC_ALL=C sed 's/ab/X/g' ")
                + bench::shellQuoted(sedInput) + " > /dev/null"));
        std::remove(sedInput.c_str());
        const double sedMs = bench::median(sed);

        for (bool reader : readers) {
            for (const Way &way : opt.ways) {
                freshWindow();
                useAccessible(bw->edit(), reader);
                RunBench rb(*bw);
                rb.search(family ? QStringLiteral("〜") : QStringLiteral("ab"), same);
                Figures f;
                for (int i = 0; i < opt.runs; ++i)
                    rb.measure(doc, expected, f, i == 0, way.how);
                const double run = bench::median(f.run);
                const double ratio = run / sedMs;
                const double perDoc = double(f.peak) / double(doc.size());
                std::printf("%-6s %-8s %-6s %9zu %9zu %8.0f %7.0f %7.2f %6s %8.0f %8.0f %6.2f %8.0f %7.0f %7.0f %s%s\n",
                            name, way.name.c_str(), reader ? "reader" : "own", plan.matches.size(),
                            groups(plan, way.how), run, sedMs, ratio, ratio <= limit ? "ok" : "MISSED", mb(f.before),
                            mb(f.peak), perDoc, mb(f.kept), bench::median(f.undo), bench::median(f.redo),
                            f.changed && f.undone && f.redone ? "text, Ctrl+Z, Ctrl+Y exact"
                            : !f.changed                      ? "WRONG RESULT"
                            : !f.undone                       ? "CTRL+Z NOT EXACT"
                                                              : "CTRL+Y NOT EXACT",
                            perDoc <= 3.0 ? "" : "; peak over 3x doc");
                std::fflush(stdout);
                if (opt.extras && !family) {
                    std::vector<std::vector<double>> laps;
                    for (int i = 0; i < opt.runs; ++i)
                        laps.push_back(rb.steps(doc, way.how));
                    auto at = [&](std::size_t k) {
                        std::vector<double> v;
                        for (const auto &l : laps)
                            v.push_back(l[k]);
                        return bench::median(v);
                    };
                    std::printf("       steps (ms): search %.0f, rebuild %.0f, changes in the widget %.0f, caret %.0f, "
                                "widget update %.0f\n",
                                at(0), at(1), at(2), at(3), at(4));
                }
            }
        }
        const std::size_t lines = std::size_t(std::count(doc.begin(), doc.end(), '\n'));
        std::printf("       %s: %zu bytes of UTF-8, %zu characters, %zu lines, sed input written and removed\n", name,
                    doc.size(), reference::codePointOffset(doc, doc.size()), lines);

        if (opt.extras && !family) {
            freshWindow();
            useAccessible(bw->edit(), true);
            RunBench rb(*bw);
            EditArea &edit = bw->edit();
            // A first way of handing over: the whole span as one change with every
            // notification on, so QScintilla copies and converts the old and the new span.
            const long long before = startPeak();
            const double notified = rb.timed(doc, [&] {
                const change::ChangeResult r = change::changeAll(edit.bytes(), "ab", "X");
                edit.SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
                edit.SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, (unsigned long)r.spanBegin, long(r.spanEnd));
                edit.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, uintptr_t(r.newSpan.size()), r.newSpan.data());
                edit.SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
                edit.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, (unsigned long)r.caret);
            });
            const long long peak = peakBytes() - before;
            std::printf("       %s, span as one change, notifications on: run %.0f ms, peak +%.0f MB, "
                        "Ctrl+Z %.0f ms\n",
                        name, notified, mb(peak), rb.undo());
        }
        std::fflush(stdout);
    }

    if (opt.extras) {
        freshWindow();
        useAccessible(bw->edit(), false);
        RunBench rb(*bw);
        EditArea &edit = bw->edit();
        // The trap on small documents: one change per occurrence, notifications on and off.
        for (double small : {0.125, 0.25, 0.5}) {
            const std::string doc = bench::makeWorkloadUtf8(std::size_t(small * 1e6), 7,
                                                            std::size_t(1.9e6 * small / 140));
            const change::ChangePlan plan = change::findOccurrences(doc, "ab");
            const double quiet = rb.timed(doc, [&] { change::runChange(edit, "ab", "X", change::kEachOccurrence); });
            const double quietUndo = rb.undo();
            useAccessible(edit, true);
            const double loud = rb.timed(doc, [&] { notifiedEach(edit, plan); });
            const double loudUndo = rb.undo();
            useAccessible(edit, false);
            std::printf("small %.3f MB, %zu occurrences, one change each: notifications off %.0f ms (Ctrl+Z %.0f ms), "
                        "on %.0f ms (Ctrl+Z %.0f ms)\n",
                        small, plan.matches.size(), quiet, quietUndo, loud, loudUndo);
            std::fflush(stdout);
        }
    }
    useAccessible(bw->edit(), false);
    bw.reset();
    return 0;
}
