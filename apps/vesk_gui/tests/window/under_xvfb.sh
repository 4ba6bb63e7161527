#!/usr/bin/env bash
# Runs the window tests on a display of their own: a fresh Xvfb at 1600 × 1000 where Xvfb exists;
# otherwise as they are, and each test that needs a display skips, saying why. The server picks a
# free display number itself and writes it back (-displayfd), so runs started together never share
# one; it listens on its local socket alone and is ended with the tests.
set -euo pipefail
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "under_xvfb: Xvfb missing (scripts/setup.sh installs xvfb); window tests skip"
  unset DISPLAY WAYLAND_DISPLAY
  exec "$@"
fi
number=$(mktemp "${TMPDIR:-/tmp}/under_xvfb.XXXXXX")
xvfb=""
finish() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -f "$number"
}
trap finish EXIT
trap 'exit 130' INT TERM
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$number" 2>/dev/null &
xvfb=$!
# The number arrives once the server listens; give up after 20 s.
for _ in $(seq 200); do
  if grep -q '^[0-9][0-9]*$' "$number" 2>/dev/null; then break; fi
  if ! kill -0 "$xvfb" 2>/dev/null; then break; fi
  sleep 0.1
done
display=$(head -n1 "$number" 2>/dev/null || true)
if ! [[ "$display" =~ ^[0-9]+$ ]]; then
  echo "under_xvfb: Xvfb did not start; window tests skip"
  unset DISPLAY WAYLAND_DISPLAY
  "$@"
  exit $?
fi
export DISPLAY=":$display"
unset WAYLAND_DISPLAY XAUTHORITY
"$@"
