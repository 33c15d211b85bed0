// A 1 GB CP932 file (the generator's text, 1.4 GB as UTF-8) through the real window (offscreen,
// scripted file dialog): Open, one replace run ("ab" -> "X" with the replace option) and Save,
// then Save As converting it to UTF-8 with LF lines, with the peak resident memory of each step,
// beside iconv on the same file in the same run:
//
//   cmake --build BUILD --target bench_large && BUILD/bench/bench_large [utf8-MB [seed]]
//
// Default 1400 MB of UTF-8 (about 1.0 GB as CP932), seed 1. Needs 6.2 GB free beside the
// executable (the file, its UTF-8 twin for iconv and the checks, Save's temporary file, the
// converted file, and room to spare); with less it says so and stops. The files are removed at
// the end.
#include "BenchWindow.h"
#include "Measure.h"

#include "edit/EditArea.h"
#include "edit/KeyField.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace bench;

namespace {

constexpr double Mb = 1000.0 * 1000.0;

struct Step {
    const char *name;
    double ms = 0;
    double peakMb = 0;   // VmHWM after the step, the peak reset before it
    double afterMb = 0;  // VmRSS after the step
    std::string versus;
    double versusMs = 0;
};

}  // namespace

int main(int argc, char **argv)
{
    auto app = startApplication(argc, argv);
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1400;
    const auto seed = std::uint32_t(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1);
    const std::string here = QCoreApplication::applicationDirPath().toStdString();
    // The file, its UTF-8 twin, Save's temporary file, the converted file and room to spare.
    const std::uint64_t needed = std::uint64_t(megabytes) * 1000 * 1000 * 31 / 7;  // 6.2 GB at 1400 MB
    const std::uint64_t free = freeBytes(here);
    std::printf("free space in %s: %.1f GB (df: %s)\n", here.c_str(), free / 1e9,
                shellOutput("df -h --output=avail " + shellQuoted(here) + " | tail -1").c_str());
    if (free < needed) {
        std::printf("skipped: %.1f GB free, %.1f GB needed\n", free / 1e9, needed / 1e9);
        return 0;
    }
    QTemporaryDir dir(QString::fromStdString(here) + QStringLiteral("/bench-large-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const auto t0 = Clock::now();
    const WorkloadFiles w = writeWorkloadFiles(dir.path().toStdString(), megabytes * 1000 * 1000, seed, 1000, true);
    std::printf("workload: %zu lines, UTF-8 %.1f MB, CP932 %.1f MB, %zu times \"ab\", seed %u (written in %.0f s)\n",
                w.lines, w.utf8Bytes / Mb, w.cp932Bytes / Mb, w.occurrencesOfAb, seed, msSince(t0) / 1000);
    std::printf("machine: %s, %ld cores, %.1f GB memory; Qt %s, platform %s\n",
                shellOutput("sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1").c_str(),
                sysconf(_SC_NPROCESSORS_ONLN), double(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) / 1e9,
                qVersion(), qPrintable(QGuiApplication::platformName()));

    const std::string iconvDec = "iconv -f CP932 -t UTF-8 " + shellQuoted(w.cp932Path) + " > /dev/null";
    const std::string iconvEnc = "iconv -f UTF-8 -t CP932 " + shellQuoted(w.utf8Path) + " > /dev/null";
    const double iconvDecMs = timeShellMs(iconvDec);
    const double iconvEncMs = timeShellMs(iconvEnc);

    struct Pass {
        const char *name;
        std::vector<Step> steps;
        double peakMb = 0;
        bool savedRight = false;
        bool convertedRight = false;
    };
    bool ok = true;
    auto runPass = [&](Pass &pass, const std::string &path) {
        BenchWindow bw;
        auto measure = [&](Step s, const std::function<bool()> &f) {
            trimHeap();
            resetPeakRss();
            bool done = false;
            s.ms = timeMs([&] { done = f(); });
            s.peakMb = statusKb("VmHWM:") / 1000.0;
            s.afterMb = statusKb("VmRSS:") / 1000.0;
            pass.peakMb = std::max(pass.peakMb, s.peakMb);
            if (!done) {
                std::fprintf(stderr, "%s, %s did not do its work\n", pass.name, s.name);
                ok = false;
            }
            pass.steps.push_back(s);
        };
        measure({"Open", 0, 0, 0, "iconv -f CP932 -t UTF-8 FILE", iconvDecMs}, [&] {
            const QString p = QString::fromStdString(path);
            return bw.open(p) && std::size_t(bw.edit().byteLength()) == w.utf8Bytes;
        });
        bw.control<KeyField>("FindTxt")->setText(QStringLiteral("ab"));
        bw.control<QRadioButton>("Op_Str_0")->setChecked(true);
        bw.control<QLineEdit>("ComTxt")->setText(QStringLiteral("X"));
        settle();
        const std::size_t expected = w.utf8Bytes - w.occurrencesOfAb;
        double clickMs = 0;
        measure({"Run: \"ab\" -> \"X\" (ok_Click)", 0, 0, 0, "", 0}, [&] {
            clickMs = timeMs([&] { bw.control<QPushButton>("ok")->click(); });
            settle();
            const std::size_t length = std::size_t(bw.edit().byteLength());
            return length == expected && bw.edit().bytes().find("ab") == std::string_view::npos;
        });
        pass.steps.push_back({"  of it the click itself", clickMs, 0, 0, "", 0});
        ::sync();
        measure({"Save (fsync included)", 0, 0, 0, "iconv -f UTF-8 -t CP932 FILE8", iconvEncMs},
                [&] { return bw.save() && fileSize(path) == w.cp932Bytes - w.occurrencesOfAb; });
        // The saved file must be the original text with every "ab" replaced, in CP932.
        const std::string check = "bash -c "
                                  + shellQuoted("cmp -s <(iconv -f CP932 -t UTF-8 " + shellQuoted(path)
                                                + ") <(sed 's/ab/X/g' " + shellQuoted(w.utf8Path) + ")");
        pass.savedRight = std::system(check.c_str()) == 0;
        if (!pass.savedRight) {
            std::fprintf(stderr, "%s: the saved file is not the replaced text\n", pass.name);
            ok = false;
        }
        // Converting goes the way Save does: encoded in pieces straight into the file.
        const std::string converted = dir.filePath(QStringLiteral("converted.txt")).toStdString();
        measure({"Save As UTF-8, LF (converting)", 0, 0, 0, "", 0}, [&] {
            return bw.saveAs(QString::fromStdString(converted), {QStringLiteral("UTF-8"), QStringLiteral("LF")})
                   && fileSize(converted) == w.utf8Bytes - w.occurrencesOfAb - w.lines;
        });
        const std::string checkConverted = "bash -c "
                                           + shellQuoted("cmp -s " + shellQuoted(converted) + " <(sed 's/ab/X/g' "
                                                         + shellQuoted(w.utf8Path) + " | tr -d '\\r')");
        pass.convertedRight = std::system(checkConverted.c_str()) == 0;
        if (!pass.convertedRight) {
            std::fprintf(stderr, "%s: the converted file is not the replaced text as UTF-8 with LF\n", pass.name);
            ok = false;
        }
    };
    Pass pass{"Open, run and Save through the window"};
    runPass(pass, w.cp932Path);

    const double utf8Mb = w.utf8Bytes / Mb;
    std::printf("\n%s\n\n", pass.name);
    std::printf("| %-30s | %8s | %-30s | %8s | %5s | %12s | %11s |\n", "step (one run)", "ms",
                "compared with (same run)", "ms", "ratio", "peak RSS MB", "RSS after MB");
    std::printf(
        "|--------------------------------|---------:|--------------------------------|---------:|------:|-------------:|------------:|\n");
    for (const Step &s : pass.steps) {
        if (s.versusMs > 0)
            std::printf("| %-30s | %8.0f | %-30s | %8.0f | %5.2f | %12.0f | %11.0f |\n", s.name, s.ms, s.versus.c_str(),
                        s.versusMs, s.ms / s.versusMs, s.peakMb, s.afterMb);
        else if (s.peakMb > 0)
            std::printf("| %-30s | %8.0f | %-30s | %8s | %5s | %12.0f | %11.0f |\n", s.name, s.ms, "-", "-", "-",
                        s.peakMb, s.afterMb);
        else
            std::printf("| %-30s | %8.0f | %-30s | %8s | %5s | %12s | %11s |\n", s.name, s.ms, "-", "-", "-", "", "");
    }
    std::printf(
        "\npeak resident memory over Open, run, Save and Save As: %.0f MB = %.2f x the UTF-8 size (%.0f MB); target <= 2.5: %s\n",
        pass.peakMb, pass.peakMb / utf8Mb, utf8Mb, pass.peakMb <= 2.5 * utf8Mb ? "met" : "NOT met");
    for (const Step &s : pass.steps)
        if (s.peakMb > 0)
            std::printf("  %-30s peak %.2f x\n", s.name, s.peakMb / utf8Mb);
    std::printf("saved file checked against the UTF-8 twin with every \"ab\" replaced: %s\n",
                pass.savedRight ? "equal" : "DIFFERENT");
    std::printf("converted file checked against the same with LF lines: %s\n",
                pass.convertedRight ? "equal" : "DIFFERENT");
    std::printf("\nreproduce: cmake --build BUILD --target bench_large && BUILD/bench/bench_large %zu %u\n", megabytes,
                seed);
    return ok ? 0 : 1;
}
