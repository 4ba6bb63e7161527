#!/usr/bin/env bash
# Sets up, builds and runs every test. Pass a preset name (asan, tsan) to test a sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
bash scripts/setup.sh
bash scripts/build.sh "$preset"
ctest --preset "$preset" -j"$(nproc)"
