#!/usr/bin/env bash
# Sets up, builds and runs every test. Pass a preset name (asan, tsan) to test a sanitizer build,
# or clang to build and test with clang.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
if [ "$preset" = clang ]; then bash scripts/setup.sh clang; else bash scripts/setup.sh; fi
# The tests need the benchmark programs compiled and linked, not built for timing: they are built
# with VESK_BENCH=CHECK (one unit per area, at -Og or -O0, and refuse to time). scripts/build.sh
# and the default preset build them for timing again; switching rebuilds the benchmark objects
# alone. The sanitizer presets leave the benchmarks out.
case "$preset" in
  default | clang) bash scripts/build.sh "$preset" -DVESK_BENCH=CHECK ;;
  *) bash scripts/build.sh "$preset" ;;
esac
ctest --preset "$preset" -j"$(nproc)"
