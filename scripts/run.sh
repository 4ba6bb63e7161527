#!/usr/bin/env bash
# Sets up, builds and runs the program: vesk-gui with the checked-in demo patch
# apps/vesk_demo/demo.veskpatch, in a window on this display, or under xvfb-run on a virtual one
# where there is no display (it then says so). It runs until the window closes or Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh default
gui=(./build/apps/vesk_gui/vesk-gui apps/vesk_demo/demo.veskpatch "$@")
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "${gui[@]}"
fi
echo "run: no display here; vesk-gui runs on a virtual display (xvfb-run), invisible — Ctrl+C ends it"
# The virtual display runs in a session of its own, so Ctrl+C reaches vesk-gui alone: it ends its
# frame loop, and xvfb-run then takes the display down.
setsid xvfb-run -a -s "-screen 0 1600x1000x24" "${gui[@]}" &
runner=$!
trap 'pkill -INT -P "$runner" -x vesk-gui || true' INT TERM
status=0
while true; do
  wait "$runner" && status=0 || status=$?
  kill -0 "$runner" 2>/dev/null || break
done
exit "$status"
