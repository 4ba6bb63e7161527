#!/usr/bin/env bash
# Sets up, builds and runs the program: vesk-gui with the checked-in demo patch
# apps/vesk_demo/demo.veskpatch, in a window on this display, or under xvfb-run on a virtual one
# where there is no display (it then says so). It runs until the window closes or Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# vesk-gui and what it needs, in the default build tree. A tree configured already (by
# scripts/test.sh, whose benchmarks are built in check mode, or by scripts/build.sh) keeps its
# settings, so nothing built there is built again for another mode; the benchmarks are left out
# (scripts/build.sh builds them for timing).
if [ -f build/CMakeCache.txt ]; then cmake build >/dev/null; else cmake --preset default >/dev/null; fi
cmake --build build -j"$(nproc)" --target vesk-gui

# Sound for the run: where no sound device answers (no JACK server, no ALSA playback device, no
# PulseAudio server), a JACK server with the dummy driver stands in for this run and stops after it.
sound_answers() {
  JACK_NO_START_SERVER=1 jack_wait -c 2>/dev/null | grep -qx running && return 0
  compgen -G "/dev/snd/pcmC*p" >/dev/null && return 0
  [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && return 0
  return 1
}
if command -v jackd >/dev/null 2>&1 && ! sound_answers; then
  jackd --no-realtime -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
  dummy_jack=$!
  trap 'kill "$dummy_jack" 2>/dev/null || true; wait "$dummy_jack" 2>/dev/null || true' EXIT
  jack_wait -w -t 10 >/dev/null 2>&1 || echo "run: the dummy JACK server did not come up; the program runs without sound"
fi

gui=(./build/apps/vesk_gui/vesk-gui apps/vesk_demo/demo.veskpatch "$@")
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  # With a dummy JACK server of this run's own, the shell stays to stop it afterwards.
  if [ -n "${dummy_jack:-}" ]; then "${gui[@]}" && exit 0 || exit $?; fi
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
