#!/usr/bin/env bash
# The whole job as a user does it, through the real window on its own Xvfb display: Open from
# the toolbar and the Qt file dialog, the replace run ("ab" -> "X") from the find row, and Save,
# on a generated CP932 file with CR LF lines (100 MB: about 1.8 million lines and 1.9 million
# occurrences of "ab"), with the program's peak resident memory; in the same run, interleaved,
# `iconv -f CP932 -t UTF-8 | sed 's/ab/X/g' | iconv -f UTF-8 -t CP932`, each of its three steps
# alone and the Python decode/replace/encode three-liner, on the same files. Every saved file is
# checked against the expected bytes. Prints a table of medians and ratios and the command.
#
#   bench/bench_job.sh [BUILD_DIR [RUNS [SIZES]]] [OPTIONS]
#
# BUILD_DIR defaults to build-rel (configure it with -DCMAKE_BUILD_TYPE=Release); RUNS to 5.
# SIZES are CP932 megabytes, comma-separated, default 100; SIZE:RUNS gives one size its own
# count, e.g. 100,1000:2. 1000 MB needs about 6 GB of RAM, 9 GB of disk and some minutes a run.
# OPTIONS go to bench/support/bench_job.py: --no-python, --reopen-up-to MB, --seed N, --locale L
# (LC_ALL of the tools, default C.UTF-8), --slow MS, --quiet MS (the idle probe), --hook CMD
# --program-env NAME=VALUE (the program only), --wrap CMD and --program-only (for profiling:
# see bench/support/profile_hook.sh).
#
# Generated files stay in bench/work/ (git-ignored) and are reused while the generator is older.
# Needs Xvfb, xdotool, /usr/bin/python3 with python3-xlib, iconv and sed.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=../scripts/common.sh
source "$ROOT/scripts/common.sh"
BUILD_DIR="$(realpath "${1:-$ROOT/build-rel}")"
RUNS="${2:-5}"
SIZES="${3:-100}"
shift $(( $# < 3 ? $# : 3 ))
PY=/usr/bin/python3

[ -f "$BUILD_DIR/build.ninja" ] || { echo "no build in $BUILD_DIR (cmake -S . -B $BUILD_DIR -G Ninja -DCMAKE_BUILD_TYPE=Release)" >&2; exit 2; }
cmake --build "$BUILD_DIR" --target nukarop job_workload >/dev/null
TYPE="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")"
[ "$TYPE" = Release ] || echo "note: $BUILD_DIR is a $TYPE build; figures are for Release builds" >&2
"$PY" -c 'import Xlib' 2>/dev/null || { echo "$PY lacks python3-xlib (apt-get install -y python3-xlib)" >&2; exit 2; }

mkdir -p "$ROOT/bench/work"
trap 'stop_xvfb' EXIT
start_xvfb
"$PY" "$ROOT/bench/support/bench_job.py" --exe "$BUILD_DIR/nukarop" --generator "$BUILD_DIR/bench/job_workload" \
  --work "$ROOT/bench/work" --runs "$RUNS" --sizes "$SIZES" \
  --command "bench/bench_job.sh ${BUILD_DIR#"$ROOT"/} $RUNS $SIZES${*:+ $*}" "$@"
