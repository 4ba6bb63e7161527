#!/usr/bin/env bash
# Sets up, builds and runs every test. Pass a preset name (asan, tsan) to test a sanitizer build,
# or clang to build and test with clang.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
if [ "$preset" = clang ]; then bash scripts/setup.sh clang; else bash scripts/setup.sh; fi
bash scripts/build.sh "$preset"
ctest --preset "$preset" -j"$(nproc)"
