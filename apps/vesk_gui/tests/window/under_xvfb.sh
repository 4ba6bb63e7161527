#!/usr/bin/env bash
# Runs the window tests on a display of their own: a fresh Xvfb at 1600 × 1000 where xvfb-run
# exists; otherwise as they are, and each test that needs a display skips, saying why.
set -euo pipefail
if command -v xvfb-run >/dev/null 2>&1 && command -v xauth >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
fi
echo "under_xvfb: xvfb-run or xauth missing (scripts/setup.sh installs xvfb and xauth); window tests skip"
unset DISPLAY WAYLAND_DISPLAY
exec "$@"
