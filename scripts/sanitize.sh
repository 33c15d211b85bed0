#!/usr/bin/env bash
# The test suite once more, built with AddressSanitizer and UBSan in build-asan: any finding (an
# overflow, a use after free, undefined behaviour, a leak of our own) fails the run. ./test calls
# it on its display after the normal run; arguments go to ctest.
source "$(dirname "$0")/common.sh"
ASAN_BUILD="${ASAN_BUILD:-$ROOT/build-asan}"
build "$ASAN_BUILD" -DNUKAROP_SANITIZE=ON -DNUKAROP_BENCH=OFF
# handle_sigbus=0: the program catches a bus error in a file it maps (one cut short meanwhile).
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:handle_sigbus=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Only leaks inside third-party libraries are suppressed; see the file.
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
cd "$ASAN_BUILD"
ctest --output-on-failure -j "$(nproc)" -LE 'x11|e2e' "$@"
# The tests on the real display share its clipboard and focus: one at a time.
ctest --output-on-failure -j 1 -L 'x11|e2e' "$@"
