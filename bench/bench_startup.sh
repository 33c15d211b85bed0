#!/usr/bin/env bash
# Start-up time of the editor beside another Qt 6 program from Debian's packages, in the same
# run, each on the same fresh Xvfb display: process start to the main window mapped, to its first
# drawing, and to shown and idle (its answer to a _NET_WM_PING after its last drawing; see
# bench/support/startup_probe.py). Each program is then closed with WM_DELETE_WINDOW, as a close
# box does. The probe waits for 300 ms without drawing before it closes a program; that wait is
# not in the start-up figures (it is in hyperfine's whole cycle).
#
#   bench/bench_startup.sh [EDITOR [RUNS]]     (EDITOR defaults to build/nukarop, RUNS to 10)
#
# Needs Xvfb, /usr/bin/python3 with python3-xlib, and one of the comparison programs below
# (apt-get install -y qt6ct). With hyperfine installed, hyperfine runs the probe and its table
# shows the whole cycle (probe start, program start, window shown, close, exit); NO_HYPERFINE=1
# uses a plain loop instead.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=../scripts/common.sh
source "$ROOT/scripts/common.sh"
EDITOR_BIN="$(realpath "${1:-$ROOT/build/nukarop}")"
RUNS="${2:-10}"
PROBE="$ROOT/bench/support/startup_probe.py"
PY=/usr/bin/python3

[ -x "$EDITOR_BIN" ] || { echo "no editor at $EDITOR_BIN (build it, or pass its path)" >&2; exit 2; }
"$PY" -c 'import Xlib' 2>/dev/null || { echo "$PY lacks python3-xlib (apt-get install -y python3-xlib)" >&2; exit 2; }
OTHER=""
for candidate in qt6ct /usr/lib/qt6/bin/pixeltool /usr/lib/qt6/bin/designer /usr/lib/qt6/bin/assistant \
                 /usr/lib/qt6/bin/linguist /usr/lib/qt6/bin/qdbusviewer; do
  if command -v "$candidate" >/dev/null 2>&1 && ldd "$(command -v "$candidate")" | grep -q libQt6Widgets; then
    OTHER="$(command -v "$candidate")"
    break
  fi
done
[ -n "$OTHER" ] || { echo "no other Qt 6 program to compare with (apt-get install -y qt6ct)" >&2; exit 2; }

# Scratch files (logs, settings the programs may write) stay in the editor's build folder.
WORK="$(mktemp -d "$(dirname "$EDITOR_BIN")/bench-startup-XXXXXX")"
trap 'stop_xvfb; rm -rf "$WORK"' EXIT
start_xvfb
export XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache" XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

probe() {  # probe LOG PROGRAM
  "$PY" "$PROBE" --log "$1" -- "$2"
}
if [ -z "${NO_HYPERFINE:-}" ] && command -v hyperfine >/dev/null 2>&1; then
  # The first line of each log is hyperfine's warm-up run.
  hyperfine -N --warmup 1 --runs "$RUNS" --export-markdown "$WORK/hyperfine.md" \
    -n "nukarop" "$PY $PROBE --log $WORK/editor.log -- $EDITOR_BIN" \
    -n "$(basename "$OTHER")" "$PY $PROBE --log $WORK/other.log -- $OTHER" >"$WORK/hyperfine.out"
  SKIP=1
  MEASURED_BY="hyperfine $(hyperfine --version | cut -d' ' -f2), $RUNS runs after 1 warm-up"
else
  probe "$WORK/editor.log" "$EDITOR_BIN"
  probe "$WORK/other.log" "$OTHER"
  for _ in $(seq 1 "$RUNS"); do
    probe "$WORK/editor.log" "$EDITOR_BIN"
    probe "$WORK/other.log" "$OTHER"
  done
  SKIP=1
  MEASURED_BY="own loop, $RUNS alternating runs after 1 warm-up"
fi

echo "machine: $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1), $(nproc) cores; display $DISPLAY (Xvfb, no window manager)"
echo "measured by: $MEASURED_BY"
echo "editor: $EDITOR_BIN"
echo "compared with: $OTHER ($(dpkg -S "$OTHER" 2>/dev/null | cut -d: -f1 | head -1))"
echo
"$PY" - "$WORK/editor.log" "$WORK/other.log" "$SKIP" "nukarop" "$(basename "$OTHER")" <<'PYEOF'
import statistics, sys
logs, skip, names = sys.argv[1:3], int(sys.argv[3]), sys.argv[4:6]
rows = []
for log, name in zip(logs, names):
    lines = [l.split() for l in open(log) if l.strip()][skip:]
    cols = [[float(l[i]) for l in lines] for i in range(4)]
    rows.append((name, len(lines), *cols))
print("| program | runs | start to mapped | start to first drawing | start to shown and idle (min-max) | close to exit | target |")
print("|---|---:|---:|---:|---:|---:|---|")
for i, (name, n, mapped, shown, idle, closed) in enumerate(rows):
    m = statistics.median(idle)
    target = ("<= 250 ms: " + ("met" if m <= 250 else "NOT met")) if i == 0 else "-"
    print(f"| {name} | {n} | {statistics.median(mapped):.0f} ms | {statistics.median(shown):.0f} ms "
          f"| {m:.0f} ms ({min(idle):.0f}-{max(idle):.0f}) | {statistics.median(closed):.0f} ms | {target} |")
print("\n(medians)")
print(f"ratio editor / {rows[1][0]} (shown and idle): {statistics.median(rows[0][4]) / statistics.median(rows[1][4]):.2f}")
PYEOF
if [ -f "$WORK/hyperfine.md" ]; then
  echo
  echo "hyperfine, whole cycle per run (probe start, program start to idle, 300 ms quiet wait, close, exit):"
  echo
  cat "$WORK/hyperfine.md"
fi
echo
echo "reproduce: bench/bench_startup.sh $EDITOR_BIN $RUNS"
