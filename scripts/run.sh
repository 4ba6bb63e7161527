#!/usr/bin/env bash
# Sets up, builds and runs the program's main job: until the program exists, the newest demonstration
# (a patch edited and undone, the module kinds, a sawtooth through a filter with its levels, and the
# checked-in demo patch apps/vesk_demo/demo.veskpatch rendered by the engine into build/vesk-demo.wav).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh default
./build/apps/vesk_demo/vesk-demo "$@"
