#!/bin/sh
# Profiles each timed step of bench/bench_job.sh on its own, through the real window. Called by
# bench_job.py as HOOK begin|end STEP PID around each step (the quiet wait at its end included).
#
# callgrind (the program under valgrind, instrumentation off until a step begins):
#   PROFILE=callgrind bench/bench_job.sh build-rel 1 15 --program-only --step-timeout 900 \
#     --start-timeout 120 --hook bench/support/profile_hook.sh \
#     --wrap "valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=$PWD/bench/work/callgrind.out.%p"
#   gives bench/work/callgrind.out.PID.N, one per step (its "Trigger: dump STEP" names it):
#   callgrind_annotate --inclusive=yes FILE
#
# perf (CPU-clock samples, kernel included, of every thread; the window at full speed):
#   PROFILE=perf bench/bench_job.sh build-rel 1 100 --program-only --hook bench/support/profile_hook.sh
#   gives bench/work/perf-STEP.data: perf report -i FILE --children, or perf_buckets.py
#
# strace (the system calls of each step with their times, e.g. how long Save waits in fsync):
#   PROFILE=strace bench/bench_job.sh build-rel 1 100 --program-only --hook bench/support/profile_hook.sh
#   gives bench/work/strace-STEP.txt
#
# Debian's QScintilla library names none of Scintilla's internal functions. A build of the same
# QScintilla version with -g (qmake6 CONFIG+=release "QMAKE_CXXFLAGS_RELEASE+=-g" in its src/),
# put first with LD_LIBRARY_PATH=that/src for the run, names them in either profile.
set -eu
when="$1" step="$2" pid="$3"
out="$(cd "$(dirname "$0")/../work" && pwd)"
case "${PROFILE:-callgrind}:$when" in
  callgrind:begin)
    callgrind_control -z "$pid" >/dev/null
    callgrind_control -i on "$pid" >/dev/null ;;
  callgrind:end)
    callgrind_control -d "$step" "$pid" >/dev/null
    callgrind_control -i off "$pid" >/dev/null ;;
  perf:begin)
    perf record -q -e cpu-clock -F "${PERF_FREQ:-2000}" --call-graph "${PERF_CALLGRAPH:-dwarf,32768}" \
      -p "$pid" -o "$out/perf-$step.data" >/dev/null 2>&1 &
    echo $! >"$out/perf.pid"
    # perf needs a moment before it samples.
    sleep 0.5 ;;
  perf:end)
    kill -INT "$(cat "$out/perf.pid")"
    while kill -0 "$(cat "$out/perf.pid")" 2>/dev/null; do sleep 0.1; done
    rm -f "$out/perf.pid" ;;
  strace:begin)
    strace -f -tt -T -e "trace=${STRACE_CALLS:-read,write,pwrite64,fsync,fdatasync,rename,renameat,renameat2,openat,close,mmap,munmap,madvise,ftruncate,fallocate}" \
      -p "$pid" -o "$out/strace-$step.txt" 2>/dev/null &
    echo $! >"$out/strace.pid"
    sleep 0.5 ;;
  strace:end)
    kill -INT "$(cat "$out/strace.pid")"
    while kill -0 "$(cat "$out/strace.pid")" 2>/dev/null; do sleep 0.1; done
    rm -f "$out/strace.pid" ;;
  *) echo "profile_hook.sh: unknown ${PROFILE:-callgrind}:$when" >&2; exit 2 ;;
esac
