// Open, Save, Save As and the close guard through the real window (offscreen, scripted file
// dialog) on a generated ~100 MB CP932 file with CR LF lines and on its UTF-8 twin, beside iconv
// on the same files in the same run:
//
//   cmake --build BUILD --target bench_files && BUILD/bench/bench_files [utf8-MB [seed [reps]]]
//
// Defaults: 140 MB of UTF-8 (about 100 MB as CP932, 1.9 million lines), seed 1, 3 repetitions;
// the tables show medians. Every repetition opens into a fresh window. The files live in a
// temporary folder beside the executable, removed at the end.
#include "BenchWindow.h"
#include "Measure.h"

#include "document/FileReader.h"
#include "document/Guards.h"
#include "document/SafeWriter.h"
#include "document/TextCodec.h"
#include "edit/EditArea.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unistd.h>

using namespace bench;

namespace {

// Decimal megabytes, the same unit in which the workload size is given on the command line.
constexpr double Mb = 1000.0 * 1000.0;

// All measurements of one file kind. Each vector gets one value per repetition, and the tables
// take medians of them. main fills the first three members by position, so their order matters.
struct KindResult {
    const char *name;
    std::string path;
    // Path of an untouched copy of the file. Save overwrites `path`, so the written bytes can only
    // be checked against this one.
    std::string pristine;
    std::vector<double> open, openOver, guard, guardMoved, save, saveAs;
    std::vector<double> hwmOpenMb, growthOpenMb, hwmOpenOverMb;
    std::map<std::string, std::vector<double>> phase;
    std::map<std::string, std::vector<double>> peakMb, keptMb;
    // The maps sort by name; this list keeps the order in which the steps first ran, for the
    // printed table.
    std::vector<std::string> phaseOrder;
    bool ok = true;

    void addPhase(const std::string &k, double ms)
    {
        // Has to be asked before the next access to `phase`, which creates the entry. A step
        // repeated in a later repetition is thus listed once.
        if (!phase.count(k))
            phaseOrder.push_back(k);
        phase[k].push_back(ms);
    }
};

void fail(KindResult &k, const char *what)
{
    // Only records the failure and lets the run go on, so the remaining checks still report. main
    // turns the flag into its exit status.
    std::fprintf(stderr, "%s: %s\n", k.name, what);
    k.ok = false;
}

// The user's path: buttons, the scripted dialog, and the close guard as the window runs it.
void measureWindow(KindResult &k, const QString &folder, int rep, std::size_t utf8Bytes)
{
    BenchWindow bw;
    EditArea &edit = bw.edit();
    trimHeap();
    resetPeakRss();
    // Read after the window exists, so growthOpenMb counts only what Open adds, while hwmOpenMb
    // stands for the whole process with its window.
    const long baseKb = statusKb("VmRSS:");
    bool opened = false;
    k.open.push_back(timeMs([&] { opened = bw.open(QString::fromStdString(k.path)); }));
    const long hwmKb = statusKb("VmHWM:");
    k.hwmOpenMb.push_back(hwmKb / 1000.0);
    k.growthOpenMb.push_back((hwmKb - baseKb) / 1000.0);
    // The expected size is that of the UTF-8 text for both kinds, since the CP932 file decodes to
    // the same text as its twin. Edit area and reference copy are both checked.
    if (!opened || std::size_t(edit.byteLength()) != utf8Bytes || bw.w().document().txtRam.size() != utf8Bytes)
        fail(k, "Open did not load the whole text");

    // The number of dialogs so far. The guard runs below must not add one, because a question to
    // the user would mean that it took the text for changed.
    const std::size_t asked = bw.dialogs.asked.size();
    bool mayClose = false;
    k.guard.push_back(timeMs([&] { mayClose = bw.w().Form_QueryUnload(); }));
    // An edit in the middle, undone: the text equals the reference copy again, but Scintilla's
    // gap now sits in the middle and the guard's direct pointer has to move it to the end.
    const long mid = edit.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE,
                                        (unsigned long)(edit.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT) / 2));
    edit.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, (unsigned long)mid, "x");
    edit.SendScintilla(QsciScintillaBase::SCI_UNDO);
    // Handles the events caused by the edit and its undo now, so that they are not charged to the
    // guard timed next.
    settle();
    bool mayCloseMoved = false;
    k.guardMoved.push_back(timeMs([&] { mayCloseMoved = bw.w().Form_QueryUnload(); }));
    if (!mayClose || !mayCloseMoved || bw.dialogs.asked.size() != asked)
        fail(k, "the close guard asked although the text equals the reference copy");

    // Writes of earlier steps still on their way to the disk would be waited for by this fsync.
    ::sync();
    bool saved = false;
    k.save.push_back(timeMs([&] { saved = bw.save(); }));
    // The full comparison with the pristine copy is made in the first repetition only; later ones
    // rely on the result that save() returns.
    if (!saved || (rep == 0 && !sameFileBytes(k.path, k.pristine)))
        fail(k, "Save did not write the file's bytes back");

    // Kind and repetition are part of the name, so each Save As meets a path that does not exist
    // yet and measures a new file, not a replacement.
    const QString saveAsPath = folder + QStringLiteral("/saveas-%1-%2.txt").arg(QLatin1String(k.name)).arg(rep);
    ::sync();
    bool savedAs = false;
    k.saveAs.push_back(timeMs([&] { savedAs = bw.saveAs(saveAsPath); }));
    // After Save As the document must carry the new path, so its name is checked along with the
    // bytes.
    if (!savedAs || bw.w().document().LoadFileName != saveAsPath
        || (rep == 0 && !sameFileBytes(saveAsPath.toStdString(), k.pristine)))
        fail(k, "Save As did not write the file's bytes");
    QFile::remove(saveAsPath);

    // Open again while the same document is loaded: the old text and reference copy stay until
    // the new file has been read and decoded.
    trimHeap();
    // No baseline is read this time: the figure is the peak of the whole process, with the old
    // document still counted in it.
    resetPeakRss();
    bool reopened = false;
    k.openOver.push_back(timeMs([&] { reopened = bw.open(QString::fromStdString(k.path)); }));
    k.hwmOpenOverMb.push_back(statusKb("VmHWM:") / 1000.0);
    if (!reopened || std::size_t(edit.byteLength()) != utf8Bytes)
        fail(k, "the second Open did not load the whole text");
}

// Times one step; its peak is the highest resident set during the step above the one before it.
void phase(KindResult &k, const std::string &name, const std::function<void()> &f)
{
    ::sync();
    // These preparations stay outside the timed function, and `before` is read after them, so
    // memory left over from the previous step is not counted as this one's.
    trimHeap();
    resetPeakRss();
    const long before = statusKb("VmRSS:");
    k.addPhase(name, timeMs(f));
    k.peakMb[name].push_back((statusKb("VmHWM:") - before) / 1000.0);
    // Can be negative, as for a step that only releases memory, such as freeing the file bytes.
    k.keptMb[name].push_back((statusKb("VmRSS:") - before) / 1000.0);
}

// The same steps the commands take, one at a time, to see which costs what.
void measurePhases(KindResult &k, const QString &folder)
{
    // The steps form a chain: file bytes, decoded text, edit area, encoded bytes, output file.
    // Each uses what an earlier one left in these locals, so they cannot be reordered freely, and
    // what is still held counts in the baseline of the next.
    BenchWindow bw;
    EditArea &edit = bw.edit();
    // What the window keeps as its reference copy; the window's own is set only by its commands.
    document::ReferenceCopy reference;
    const QString path = QString::fromStdString(k.path);
    document::ReadResult read;
    phase(k, "read (readWholeFile)", [&] { read = document::readWholeFile(path, document::largestReadableFile()); });
    document::DecodeResult decoded;
    phase(k, "decode (decodeFile)", [&] { decoded = document::decodeFile(read.bytes); });
    // Swapping with an empty temporary hands the buffer over, and it is released at the end of the
    // statement. clear() would keep the capacity, and the step would show no memory given back.
    phase(k, "free the file bytes", [&] { std::string().swap(read.bytes); });
    phase(k, "setWholeText into an empty edit area", [&] { edit.setWholeText(decoded.text); });
    phase(k, "txtRam = digest of the decoded text", [&] { reference = decoded.text; });
    // Runs the pending events as a step of its own, so that painting the new text is not added to
    // the guard step after it.
    phase(k, "paint (processEvents)", [&] { settle(); });

    // Form_QueryUnload's decision, on the reference copy above.
    phase(k, "close guard: bytes() + compare", [&] { (void)guards::closeAsks(edit.bytes(), reference); });
    document::EncodeResult encoded;
    phase(k, "encode (encodeDocument)", [&] { encoded = document::encodeDocument(edit.bytes(), decoded.format); });
    const QString out = folder + QStringLiteral("/phase-%1.txt").arg(QLatin1String(k.name));
    // Collects the outcome of all writes. The later ones are skipped once one has failed, and the
    // failure is reported once below.
    bool written = true;
    phase(k, "write + fsync (writeFileSafely, new file)",
          [&] { written = document::writeFileSafely(out, encoded.bytes).ok; });
    // The same path as in the step before, so this time the file exists and is replaced.
    phase(k, "write + fsync (writeFileSafely, replace)",
          [&] { written = written && document::writeFileSafely(out, encoded.bytes).ok; });
    // Released between two steps, so that freeing the encoded bytes is neither timed nor counted
    // as shrinkage in the next one.
    encoded = {};
    phase(k, "txtRam = digest of bytes() after a save", [&] { reference = edit.bytes(); });
    // Only in this format are the edit area's bytes already the file's bytes, so they can be
    // written without encoding. CP932 does not meet the condition, and its column shows dashes for
    // this step.
    if (decoded.format.encoding == document::Encoding::Utf8 && decoded.format.lineEnd == document::LineEnd::CrLf
        && !decoded.format.bom) {
        phase(k, "write + fsync straight from bytes() (no encode)",
              [&] { written = written && document::writeFileSafely(out, edit.bytes()).ok; });
        if (written && !sameFileBytes(out.toStdString(), k.pristine))
            fail(k, "the buffer written as it is differs from the file");
    }
    if (!written)
        fail(k, "writeFileSafely failed");
    // Needed for the next repetition too: its "new file" step must not find this one.
    QFile::remove(out);

    // The order of these three steps is essential. characterCount has not been called on this
    // window before, so the first setWholeText runs without the index; the call then allocates it,
    // and the last setWholeText shows what keeping it up to date costs.
    phase(k, "setWholeText over the same text, no char index", [&] { edit.setWholeText(decoded.text); });
    phase(k, "first characterCount(): allocates the char index", [&] { (void)edit.characterCount(); });
    phase(k, "setWholeText over the same text, char index on", [&] { edit.setWholeText(decoded.text); });
}

// Prints one measured median beside its yardstick. 900 ms against 700 ms is a ratio of 1.29, which
// meets a target of 1.5; 1,100 ms gives 1.57 and prints NO. A missed target does not change the
// exit status.
void printRow(const char *step, const KindResult &k, double ms, const char *versus, double versusMs, double targetRatio)
{
    const double ratio = ms / versusMs;
    std::printf("| %-26s | %-6s | %8.0f | %-34s | %8.0f | %5.2f | <= %.1f | %-4s |\n", step, k.name, ms, versus,
                versusMs, ratio, targetRatio, ratio <= targetRatio ? "yes" : "NO");
}

}  // namespace

int main(int argc, char **argv)
{
    // Qt needs the application object before the first window, and it has to outlive them all, so
    // it is held until main returns.
    auto app = startApplication(argc, argv);
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 140;
    const auto seed = std::uint32_t(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1);
    const int reps = argc > 3 ? std::atoi(argv[3]) : 3;

    // QTemporaryDir replaces the X's with random letters, so runs side by side do not share a
    // folder.
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/bench-files-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string folder = dir.path().toStdString();
    const WorkloadFiles w = writeWorkloadFiles(folder, megabytes * 1000 * 1000, seed, 1000, true);
    std::printf("workload: %zu lines, UTF-8 %.1f MB, CP932 %.1f MB, seed %u, in %s\n", w.lines, w.utf8Bytes / Mb,
                w.cp932Bytes / Mb, seed, folder.c_str());
    std::printf("machine: %s, %ld cores; Qt %s, platform %s\n",
                shellOutput("sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1").c_str(),
                sysconf(_SC_NPROCESSORS_ONLN), qVersion(), qPrintable(QGuiApplication::platformName()));

    KindResult cp932{"CP932", w.cp932Path, folder + "/pristine-cp932.txt"};
    KindResult utf8{"UTF-8", w.utf8Path, folder + "/pristine-utf8.txt"};
    // Has to happen before the first repetition, because Save writes over the originals.
    for (KindResult *k : {&cp932, &utf8}) {
        if (std::system(("cp " + shellQuoted(k->path) + " " + shellQuoted(k->pristine)).c_str()) != 0)
            return 1;
    }

    const std::string iconvDec = "iconv -f CP932 -t UTF-8 " + shellQuoted(w.cp932Path) + " > /dev/null";
    const std::string iconvEnc = "iconv -f UTF-8 -t CP932 " + shellQuoted(w.utf8Path) + " > /dev/null";
    const std::string iconvUtf8 = "iconv -f UTF-8 -t UTF-8 " + shellQuoted(w.utf8Path) + " > /dev/null";
    std::vector<double> dec, enc, u8;
    // iconv and the window take turns within each repetition, so a change in the machine's load
    // during the run affects both sides of the ratios.
    for (int rep = 0; rep < reps; ++rep) {
        dec.push_back(timeShellMs(iconvDec));
        enc.push_back(timeShellMs(iconvEnc));
        u8.push_back(timeShellMs(iconvUtf8));
        for (KindResult *k : {&cp932, &utf8})
            measureWindow(*k, dir.path(), rep, w.utf8Bytes);
    }
    // Starts from the same paths, which by now hold what Save wrote. The check in the first
    // repetition is what ties those bytes to the pristine copy.
    for (int rep = 0; rep < reps; ++rep) {
        for (KindResult *k : {&cp932, &utf8})
            measurePhases(*k, dir.path());
    }
    const double decMs = median(dec), encMs = median(enc), u8Ms = median(u8);
    const double utf8Mb = w.utf8Bytes / Mb;

    std::printf("\nThrough the window (median of %d; Open = click to text in EdTxt and events handled)\n\n", reps);
    std::printf("| %-26s | %-6s | %8s | %-34s | %8s | %5s | %-6s | %-4s |\n", "step", "file", "ms",
                "compared with (same run)", "ms", "ratio", "target", "met");
    std::printf(
        "|----------------------------|--------|---------:|------------------------------------|---------:|------:|--------|------|\n");
    // Both kinds are held against the same iconv times, so the UTF-8 file, too, is compared with a
    // conversion between CP932 and UTF-8.
    for (const KindResult *k : {&cp932, &utf8}) {
        printRow("Open", *k, median(k->open), "iconv -f CP932 -t UTF-8 FILE", decMs, 1.5);
        printRow("Save (fsync included)", *k, median(k->save), "iconv -f UTF-8 -t CP932 FILE8", encMs, 1.5);
        printRow("Save As, new file", *k, median(k->saveAs), "iconv -f UTF-8 -t CP932 FILE8", encMs, 1.5);
    }
    std::printf("\n| %-44s | %-6s | %8s | %-8s | %-4s |\n", "close guard, text equal to the reference", "file", "ms",
                "target", "met");
    std::printf("|----------------------------------------------|--------|---------:|----------|------|\n");
    for (const KindResult *k : {&cp932, &utf8}) {
        const double g = median(k->guard), gm = median(k->guardMoved);
        std::printf("| %-44s | %-6s | %8.1f | <= 50 ms | %-4s |\n", "right after Open", k->name, g,
                    g <= 50 ? "yes" : "NO");
        std::printf("| %-44s | %-6s | %8.1f | <= 50 ms | %-4s |\n", "after an edit in the middle, undone", k->name, gm,
                    gm <= 50 ? "yes" : "NO");
    }
    std::printf("\n| %-44s | %-6s | %9s | %-13s | %-4s |\n", "peak resident (VmHWM) / UTF-8 text size", "file", "MB",
                "x UTF-8 size", "met");
    std::printf("|----------------------------------------------|--------|----------:|---------------|------|\n");
    for (const KindResult *k : {&cp932, &utf8}) {
        // The limit is three times the UTF-8 size for both kinds: with 140 MB of text, 420 MB for
        // the whole process. The growth row has no target and is there to tell Open's share from
        // what the process held before.
        const double hwm = median(k->hwmOpenMb), growth = median(k->growthOpenMb), over = median(k->hwmOpenOverMb);
        std::printf("| %-44s | %-6s | %9.0f | %5.2f (<= 3)  | %-4s |\n", "Open into an empty window: whole process",
                    k->name, hwm, hwm / utf8Mb, hwm <= 3 * utf8Mb ? "yes" : "NO");
        std::printf("| %-44s | %-6s | %9.0f | %5.2f         |      |\n", "  of it grown during Open", k->name, growth,
                    growth / utf8Mb);
        std::printf("| %-44s | %-6s | %9.0f | %5.2f (<= 3)  | %-4s |\n", "Open over the same loaded document", k->name,
                    over, over / utf8Mb, over <= 3 * utf8Mb ? "yes" : "NO");
    }
    std::printf("\nFor comparison: iconv -f UTF-8 -t UTF-8 FILE8 > /dev/null: %.0f ms; UTF-8 text %.1f MB\n", u8Ms,
                utf8Mb);

    std::printf("\nPhases of the same steps, called one by one (median of %d, ms)\n\n", reps);
    std::printf("Peak: highest resident set during the step above the one before it; kept: growth that stays.\n\n");
    std::printf("| %-50s | %8s | %7s | %7s | %8s | %7s | %7s |\n", "phase", "CP932 ms", "peak MB", "kept MB",
                "UTF-8 ms", "peak MB", "kept MB");
    std::printf(
        "|----------------------------------------------------|---------:|--------:|--------:|---------:|--------:|--------:|\n");
    // Fills three columns of a row. The count is asked first because operator[] on a map would
    // insert an empty entry, and median would then get an empty vector. The text is 28 characters
    // at these widths, and snprintf cuts anything beyond the 64 bytes both callers provide.
    auto cell = [](KindResult &k, const std::string &p, char *buf) {
        if (!k.phase.count(p))
            std::snprintf(buf, 64, "%8s | %7s | %7s", "-", "-", "-");
        else
            std::snprintf(buf, 64, "%8.1f | %7.0f | %7.0f", median(k.phase[p]), median(k.peakMb[p]),
                          median(k.keptMb[p]));
    };
    // Starts with the CP932 order and appends the steps that only UTF-8 ran. The write without
    // encoding therefore appears last, although it ran in the middle.
    std::vector<std::string> order = cp932.phaseOrder;
    for (const std::string &p : utf8.phaseOrder)
        if (std::find(order.begin(), order.end(), p) == order.end())
            order.push_back(p);
    for (const std::string &p : order) {
        char a[64], b[64];
        cell(cp932, p, a);
        cell(utf8, p, b);
        std::printf("| %-50s | %s | %s |\n", p.c_str(), a, b);
    }

    std::printf("\nreproduce: cmake --build BUILD --target bench_files && BUILD/bench/bench_files %zu %u %d\n",
                megabytes, seed, reps);
    // Checked after the tables, so the figures are still printed on a failure, but the exit status
    // tells scripts not to use them.
    if (!cp932.ok || !utf8.ok) {
        std::fprintf(stderr, "some step did not do its work; the figures above are not valid\n");
        return 1;
    }
    return 0;
}
