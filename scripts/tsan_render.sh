#!/usr/bin/env bash
# The offscreen renderer's concurrency test under ThreadSanitizer: a window's thread draws while two
# workers render screenshots (View.AWindowsThreadDrawsWhileTwoWorkersRender in vesk_ui_tests).
# Builds only the vesk_ui tests program of the tsan preset (build-tsan/, -j4 unless JOBS says
# otherwise) and runs that one test with the suppressions in libs/vesk_ui/tests/tsan.supp; a
# report fails it. Not part of the default test run: it needs a build of its own. Arguments go to
# the test program (--gtest_repeat=5, say). In a tsan build, ctest -L tsan runs the same test.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"${JOBS:-4}" --target vesk_ui_tests
export TSAN_OPTIONS="suppressions=$PWD/libs/vesk_ui/tests/tsan.supp halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
exec build-tsan/libs/vesk_ui/vesk_ui_tests --gtest_filter='View.AWindowsThreadDrawsWhileTwoWorkersRender' "$@"
