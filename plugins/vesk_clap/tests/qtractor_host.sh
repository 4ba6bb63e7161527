#!/usr/bin/env bash
# The plug-in in a real CLAP host: Debian's qtractor. Its plug-in scanner loads vesk.clap as qtractor
# does when a user adds a plug-in (entry, factory, both variants created and initialised, ports and
# parameters read); then qtractor itself runs for 5 s on a dummy JACK server with CLAP_PATH at the
# plug-in's folder, on a project holding the instrument on a MIDI track and the effect on an audio
# track (qtractor_project.qtr): opening it makes instances, which furnish the scratch library. Each
# under a scratch HOME and VESK_HOME; no host error text may appear.
# Exits 77 (skipped) where qtractor or jackd is missing, or when the plug-in was built with a
# sanitizer (second argument "sanitized"): its runtime must come first in the process, and
# qtractor is not built with it.
set -uo pipefail
clap="$1"
if [ "${2:-plain}" = sanitized ]; then
  echo "skipped: the plug-in is built with a sanitizer, whose runtime the uninstrumented qtractor does not load"
  exit 77
fi
project="$(dirname "$0")/qtractor_project.qtr"
scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
for tool in qtractor jackd; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
if [ ! -x "$scanner" ]; then
  echo "skipped: qtractor's plug-in scanner is not at $scanner"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vesk-qtractor-XXXXXX")
jack_pid=""
host_pid=""
finish() {
  [ -n "$host_pid" ] && kill -9 "$host_pid" 2>/dev/null
  [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap finish EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$scratch/run" && chmod 700 "$scratch/run"
failures='Could not create plug-in|Could not initialize plug-in|Incompatible CLAP version'
status=0

# 1. The scanner makes an instance of each variant.
mkdir -p "$scratch/scan-home"
scan=$(echo "CLAP:$clap" | HOME="$scratch/scan-home" VESK_HOME="$scratch/scan-vesk" timeout 120 "$scanner" 2>&1)
echo "$scan"
for line in "CLAP|Dorvek Vesk|0:2|1:0|8:0|" "CLAP|Dorvek Vesk FX|2:2|1:0|8:0|"; do
  if ! grep -qF "$line" <<<"$scan"; then
    echo "FAIL: the scanner did not list $line"
    status=1
  fi
done
if grep -qE "$failures" <<<"$scan"; then
  echo "FAIL: the scanner reported a failure"
  status=1
fi
if [ -z "$(ls -A "$scratch/scan-vesk" 2>/dev/null)" ]; then
  echo "FAIL: no instance furnished the scratch library at $scratch/scan-vesk"
  status=1
fi

# 2. qtractor opens the project with the plug-in on its CLAP path. Under an X server of its own
# (Xvfb, where installed) its modal error boxes are answered with Return: without an ALSA
# sequencer qtractor says its MIDI engine could not start and opens the project once told OK.
# Without Xvfb and xdotool it runs on Qt's offscreen platform, where nothing can answer them, so the
# instances are not checked.
export JACK_DEFAULT_SERVER="vesk-clap-qtractor-$$"
jackd --no-realtime -d dummy -r 48000 -p 256 >"$scratch/jack.log" 2>&1 &
jack_pid=$!
sleep 1
mkdir -p "$scratch/home" "$scratch/project"
sed -e "s#@DIR@#$scratch/project#g" -e "s#@CLAP@#$clap#g" "$project" >"$scratch/project/vesk.qtr"
answer=no
xvfb_pid=""
if command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1; then
  # The server picks a free display number and writes it back, so runs never share one.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do
    if grep -q '^[0-9][0-9]*$' "$scratch/display" 2>/dev/null; then break; fi
    sleep 0.1
  done
  display=$(head -n1 "$scratch/display" 2>/dev/null || true)
  if [[ "$display" =~ ^[0-9]+$ ]]; then
    export DISPLAY=":$display"
    unset QT_QPA_PLATFORM XAUTHORITY
    answer=yes
  fi
fi
HOME="$scratch/home" VESK_HOME="$scratch/vesk" CLAP_PATH="$(dirname "$clap")" \
  qtractor "$scratch/project/vesk.qtr" >"$scratch/qtractor.log" 2>&1 &
host_pid=$!
furnished=no
for _ in $(seq 1 20); do
  sleep 0.5
  if [ "$answer" = yes ]; then
    for box in $(xdotool search --onlyvisible --name "^Error" 2>/dev/null); do
      echo "answered qtractor's error box"
      xdotool key --window "$box" Return 2>/dev/null
    done
  fi
  if [ -n "$(ls -A "$scratch/vesk" 2>/dev/null)" ]; then furnished=yes; fi
done
if ! kill -0 "$host_pid" 2>/dev/null; then
  echo "FAIL: qtractor stopped within 10 s"
  status=1
fi
kill -9 "$host_pid" 2>/dev/null
wait "$host_pid" 2>/dev/null
host_pid=""
[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
cat "$scratch/qtractor.log"
if [ "$answer" = no ]; then
  echo "not checked: the project's instances (no Xvfb and xdotool to answer qtractor's error boxes)"
elif [ "$furnished" = no ]; then
  echo "FAIL: opening the project made no instance (the scratch library at $scratch/vesk is empty)"
  status=1
fi
if grep -qE "$failures" "$scratch/qtractor.log"; then
  echo "FAIL: qtractor reported a failure"
  status=1
fi
exit $status
