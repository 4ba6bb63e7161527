#!/usr/bin/env bash
# Sets up, builds and runs the program's main job: for now, the demonstration of the document model.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh default
./build/apps/vesk_demo/vesk-demo "$@"
