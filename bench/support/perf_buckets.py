#!/usr/bin/python3
"""Where a step's processor time went, from a profile of bench_job.sh (see profile_hook.sh).

  perf script -i bench/work/perf-STEP.data -F comm,tid,ip,sym --no-inline | \
      bench/support/perf_buckets.py STEP [FUNCTION,...]

Each sample counts for the first of the listed functions found in its stack, innermost frame
first (so a function listed early and called inside a later one keeps its own samples); samples
of other threads count for their thread. For each bucket it also gives the part spent in the
kernel's page-fault handling (pages touched for the first time). Without a list, the one for
STEP (open, reopen, run, save) is used.
"""
import collections
import re
import sys

LISTS = {
    "open": ["document::readWholeFile", "document::cp932::decode", "document::decodeFile",
             "document::firstLineLongerThan", "Scintilla::CellBuffer::Allocate",
             "Scintilla::CellBuffer::BasicInsertString", "Scintilla::Document::InsertString",
             "EditArea::setWholeText", "Scintilla::Editor::Paint", "QFileDialog", "__munmap", "cfree",
             "FileCommands::openChosen", "QEventDispatcherGlib::processEvents"],
    "run": ["change::findOccurrences", "change::changeAll", "Scintilla::UndoHistory::AppendAction",
            "Scintilla::CellBuffer::BasicDeleteChars", "Scintilla::CellBuffer::BasicInsertString",
            "Scintilla::Document::DeleteChars", "Scintilla::Document::InsertString",
            "bulkreplace::BulkChange", "Scintilla::Editor::Paint", "change::runChange", "__munmap", "cfree",
            "QEventDispatcherGlib::processEvents"],
    "save": ["document::cp932::encode", "ext4_buffered_write_iter", "__libc_write", "fsync", "renameat",
             "document::encodeInPieces", "document::writeFileSafely", "FileCommands::save",
             "QEventDispatcherGlib::processEvents"],
}
LISTS["reopen"] = LISTS["open"]
PAGE_FAULT = ("exc_page_fault", "asm_exc_page_fault", "do_anonymous_page", "clear_page_erms", "handle_mm_fault")


def samples(lines):
    cur = None
    for line in lines:
        if not line.strip():
            if cur:
                yield cur
            cur = None
        elif not line.startswith((" ", "\t")):
            cur = (line.split()[0], [])
        elif cur is not None:
            parts = line.strip().split(None, 1)
            if len(parts) == 2:
                cur[1].append(re.sub(r"\+0x[0-9a-f]+$", "", parts[1].rsplit(" (", 1)[0]))
    if cur:
        yield cur


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    names = sys.argv[2].split(",") if len(sys.argv) > 2 else LISTS[sys.argv[1]]
    total, faults = collections.Counter(), collections.Counter()
    n = 0
    for comm, stack in samples(sys.stdin):
        n += 1
        bucket = "thread " + comm if comm != "nukarop" else next(
            (b for f in stack for b in names if f.startswith(b)), "(other)")
        total[bucket] += 1
        if any(f.startswith(PAGE_FAULT) for f in stack):
            faults[bucket] += 1
    print(f"{sys.argv[1]}: {n} samples")
    for bucket, count in total.most_common():
        print(f"{100 * count / n:5.1f}%  {bucket}  (in page faults {100 * faults[bucket] / n:.1f}%)")


if __name__ == "__main__":
    main()
