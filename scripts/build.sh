#!/usr/bin/env bash
# Configures and builds one preset (default: "default") with every core. Arguments after the preset
# go to the configure step (scripts/test.sh passes -DVESK_BENCH=CHECK).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
cmake --preset "$preset" "${@:2}" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
