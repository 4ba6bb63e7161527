#!/usr/bin/env bash
# The plug-in in a real CLAP host: Debian's qtractor.
#  1. Its plug-in scanner loads vesk.clap as qtractor does when a user adds a plug-in (entry,
#     factory, both variants created and initialised, ports and parameters read).
#  2. qtractor plays a project (qtractor_project.qtr) on a dummy JACK server of this run's own: two
#     instruments on MIDI tracks playing four short notes, one from a saved state with Macro 1 at
#     0.7, the other as a new instance starts; the effect on an audio track playing a -10 dBFS sine.
#     jack_rec records the three outputs. Each instrument's notes are found where they set in (the
#     host plays its MIDI clips on a clock of their own, which drifts against the audio clip on a
#     busy machine; the drift is reported): each note sounds, alike, and the instrument is silent
#     between them; the macro changes the sound. The sine comes out of the new effect (which passes
#     its track through) at its level. qtractor then saves the project (SIGUSR1, its session-save
#     signal) with the plug-ins' states: the macro's value is in its instrument's, the two
#     instruments' patches are the same.
#  3. qtractor opens the saved project and saves it again: each state it gives back is the one it
#     was given, byte for byte.
#  4. qtractor opens the project with the first instrument's state damaged: the plug-in refuses it
#     (with "invalid state payload" in qtractor's log, where qtractor shows its plug-ins' log), the
#     host stays up and the instrument keeps the patch it started with and plays.
# Each step waits for what it needs (the server's answer, the host's ports, the recorder's
# connections, the saved file), never for a time; the bounds on those waits only end a stuck run.
# Each step also has a deadline of its own, well past what it takes: a step still running past it
# (a command that never returns) is named, with what was running in it, and ended, and the run
# ends with status 124, before CTest's TIMEOUT would end it without a word.
# Where the machine has no ALSA sequencer (containers, CI), qtractor's MIDI engine never starts and
# it opens no session; a stand-in for the sequencer (support/alsa_seq_standin.c), built here and
# preloaded into qtractor's process alone, lets it run. Everything runs under a scratch HOME and
# VESK_HOME, on Qt's offscreen platform; no host error text may appear.
# Exits 77 (skipped) where qtractor, the JACK tools, a C compiler, ALSA's headers or python3 are
# missing, or when the plug-in was built with a sanitizer (second argument "sanitized"): its runtime
# must come first in the process, and qtractor is not built with it.
set -uo pipefail
clap="$(realpath "$1")"
if [ "${2:-plain}" = sanitized ]; then
  echo "skipped: the plug-in is built with a sanitizer, whose runtime the uninstrumented qtractor does not load"
  exit 77
fi
here="$(cd "$(dirname "$0")" && pwd)"
project="$here/qtractor_project.qtr"
# The patch a new instance starts with, for the state the project gives its first instrument.
preset="$here/../../../libs/vesk_shipped/library/presets/init.veskpatch"
scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
for tool in qtractor jackd jack_rec jack_transport cc python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
if [ ! -x "$scanner" ]; then
  echo "skipped: qtractor's plug-in scanner is not at $scanner"
  exit 77
fi
if [ ! -f /usr/include/alsa/asoundlib.h ]; then
  echo "skipped: ALSA's headers (libasound2-dev) are not installed"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vesk-qtractor-XXXXXX")
jack_pid=""
host_pid=""
watch_pid=""
finish() {
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null
  [ -n "$host_pid" ] && kill -9 "$host_pid" 2>/dev/null
  [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap finish EXIT
# The step's watch (below) ends the run this way once it has ended what hung.
trap 'exit 124' TERM
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$scratch/run"
unset DISPLAY
mkdir -p "$scratch/run" && chmod 700 "$scratch/run"
failures='Could not create plug-in|Could not initialize plug-in|Incompatible CLAP version'
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
# Runs a command every 0.1 s until it succeeds, for at most $1 seconds; whether it succeeded.
wait_until() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
# The processes under process $1, each before its own.
descendants() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
# The step watched ends (if one is).
step_done() {
  [ -n "$watch_pid" ] || return 0
  kill "$watch_pid" 2>/dev/null
  wait "$watch_pid" 2>/dev/null
  watch_pid=""
}
# The step named $1 starts, and must end (at the next `step` or `step_done`) within $2 seconds. Past
# them, its watch names it and what runs in it, ends those processes, and has the run end with 124.
step() {
  step_done
  local name=$1 seconds=$2 main=$$
  (
    sleeper=""
    trap '[ -z "$sleeper" ] || kill "$sleeper" 2>/dev/null; exit 0' TERM
    sleep "$seconds" </dev/null >/dev/null 2>&1 &
    sleeper=$!
    wait "$sleeper" || exit 0
    echo "FAIL: the step \"$name\" had not ended after $seconds s — taken as hung; running in it:"
    hung=()
    for pid in $(cat /proc/"$main"/task/*/children 2>/dev/null); do
      [ "$pid" = "$BASHPID" ] || hung+=("$pid" $(descendants "$pid"))
    done
    for pid in "${hung[@]}"; do
      echo "  $pid $(tr '\0' ' ' </proc/"$pid"/cmdline 2>/dev/null)"
    done
    kill -TERM "$main" 2>/dev/null
    [ "${#hung[@]}" -eq 0 ] || kill -KILL "${hung[@]}" 2>/dev/null
    exit 0
  ) &
  watch_pid=$!
}

# 1. The scanner makes an instance of each variant.
step "the plug-in scanner lists both variants" 150
mkdir -p "$scratch/scan-home"
scan=$(echo "CLAP:$clap" | HOME="$scratch/scan-home" VESK_HOME="$scratch/scan-vesk" timeout 120 "$scanner" 2>&1)
echo "$scan"
for line in "CLAP|Dorvek Vesk|0:2|1:0|8:0|" "CLAP|Dorvek Vesk FX|2:2|1:0|8:0|"; do
  grep -qF "$line" <<<"$scan" || fail "the scanner did not list $line"
done
grep -qE "$failures" <<<"$scan" && fail "the scanner reported a failure"
[ -n "$(ls -A "$scratch/scan-vesk" 2>/dev/null)" ] || fail "no instance furnished the scratch library at $scratch/scan-vesk"

# The sequencer's stand-in, the JACK server and the project's files.
step "the sequencer's stand-in builds and the project's files are written" 60
if ! cc -shared -fPIC -O2 -o "$scratch/alsa_seq_standin.so" "$here/support/alsa_seq_standin.c" 2>"$scratch/cc.log"; then
  cat "$scratch/cc.log"
  echo "skipped: the ALSA sequencer's stand-in does not build"
  exit 77
fi
session="$scratch/project"
mkdir -p "$scratch/home" "$session"
python3 - "$session" "$project" "$clap" "$preset" <<'EOF'
import base64, json, math, struct, sys, wave, zlib
folder, project, clap, preset = sys.argv[1:5]
# vesk.qtr: the project, with the first instrument's saved state: the preset's patch (its metadata
# left out) with Macro 1 at 0.7, packed as qtractor packs a state (a 4-byte length, then zlib).
meta = {"name", "description", "creator", "order", "tags", "macro_values", "bindings", "patch_id", "history"}
patch = json.load(open(preset))
payload = json.dumps({"document": {k: v for k, v in patch.items() if k not in meta},
                      "macro_values": [0.7] + [0.0] * 7}, separators=(",", ":")).encode()
state = base64.b64encode(struct.pack(">I", len(payload)) + zlib.compress(payload)).decode()
text = open(project).read().replace("@DIR@", folder).replace("@CLAP@", clap).replace("@MACRO_STATE@", state)
open(f"{folder}/vesk.qtr", "w").write(text)
# notes.mid: A3 for half a beat on beats 1, 3, 5 and 7 (960 ticks a beat).
def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)
events, last = b"", 0
for k in range(4):
    on = 960 + 1920 * k
    events += vlq(on - last) + bytes([0x90, 57, 100]) + vlq(480) + bytes([0x80, 57, 0])
    last = on + 480
events += vlq(0) + b"\xff\x2f\x00"
with open(f"{folder}/notes.mid", "wb") as f:
    f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 960) + b"MTrk" + struct.pack(">I", len(events)) + events)
# sine.wav: 4 s of 440 Hz at -10 dBFS, stereo.
amplitude = 10 ** (-10 / 20) * 32767
with wave.open(f"{folder}/sine.wav", "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<hh", v, v) for v in
                           (round(amplitude * math.sin(2 * math.pi * 440 * i / 48000)) for i in range(4 * 48000))))
EOF

# The project's outputs: the two instruments' buses and the master bus (the effect's track).
outputs=(Qtractor:Vesk/out_1 Qtractor:Vesk2/out_1 Qtractor:Master/out_1)
jack_up() { jack_lsp >/dev/null 2>&1; }
# qtractor is running and has made every port named (it makes the instruments' buses once their
# plug-ins are active).
host_ready() {
  kill -0 "$host_pid" 2>/dev/null || return 0
  local ports
  ports=$(jack_lsp 2>/dev/null)
  for port in "$@"; do grep -qxF "$port" <<<"$ports" || return 1; done
}
# Every port named is connected (to the recorder).
connected() {
  for port in "$@"; do
    [ "$(jack_lsp -c "$port" 2>/dev/null | grep -c '^ ')" -gt 0 ] || return 1
  done
}
# Runs qtractor on a project under the stand-in, on a JACK server of its own (a name no other run
# uses), and waits until it has made the project's outputs; its log goes to $scratch/$2.log.
open_project() {
  step "$2: qtractor opens $(basename "$1") on a JACK server of its own" 200
  export JACK_DEFAULT_SERVER="vesk-clap-qtractor-$$-$2"
  # A long client timeout: a slow machine's first blocks must not get qtractor thrown off the graph.
  jackd --no-realtime -t 10000 -d dummy -r 48000 -p 256 >"$scratch/jack-$2.log" 2>&1 &
  jack_pid=$!
  wait_until 60 jack_up || fail "the JACK server did not answer ($2)"
  HOME="$scratch/home" VESK_HOME="$scratch/vesk" CLAP_PATH="$(dirname "$clap")" \
    LD_PRELOAD="$scratch/alsa_seq_standin.so" qtractor "$1" >"$scratch/$2.log" 2>&1 &
  host_pid=$!
  wait_until 120 host_ready "${outputs[@]}" || fail "qtractor did not make the project's outputs ($2)"
}
# Records the ports named into $1 for $2 seconds from the transport's start at the top; the
# recorder's connections are made before the transport starts.
record() {
  local file=$1 seconds=$2
  shift 2
  step "the recorder records $* into $(basename "$file")" 90
  jack_rec -f "$file" -d "$seconds" -b 32 "$@" >"$scratch/rec.log" 2>&1 &
  local rec_pid=$!
  wait_until 60 connected "$@" || fail "the recorder did not connect to $*"
  printf 'stop\nlocate 0\nplay\n' | jack_transport >/dev/null 2>&1
  wait "$rec_pid"
  printf 'stop\n' | jack_transport >/dev/null 2>&1
}
mtime() { stat -c %.9Y "$1" 2>/dev/null; }
# The file was written again since `mtime` gave $2, to its end.
rewritten() { [ "$(mtime "$1")" != "$2" ] && [[ "$(tail -c 16 "$1")" == *"</session>" ]]; }
# Has qtractor save the open project ($2) and quit; fails when it was no longer running.
save_and_quit() {
  local up=yes before
  step "$1: qtractor saves $(basename "$2") and quits" 100
  before=$(mtime "$2")
  kill -0 "$host_pid" 2>/dev/null || up=no
  kill -USR1 "$host_pid" 2>/dev/null
  [ "$up" = no ] || wait_until 60 rewritten "$2" "$before" || fail "qtractor did not save $(basename "$2") ($1)"
  kill -TERM "$host_pid" 2>/dev/null
  for _ in $(seq 30); do
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$host_pid" 2>/dev/null
  wait "$host_pid" 2>/dev/null
  host_pid=""
  kill "$jack_pid" 2>/dev/null
  wait "$jack_pid" 2>/dev/null
  jack_pid=""
  [ "$up" = yes ] || fail "qtractor stopped before it was told to save ($1)"
  cat "$scratch/$1.log"
  grep -qE "$failures" "$scratch/$1.log" && fail "qtractor reported a failure ($1)"
}
# Each CLAP plug-in's state in a saved project, one line each: its track, the size, the payload's
# macro values and node count; with --dump DIR, the payloads as DIR/<track>.json.
states() {
  python3 - "$@" <<'EOF'
import base64, json, re, sys, zlib
text = open(sys.argv[1]).read()
dump = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--dump" else None
for track in re.finditer(r"<track\b[^>]*\bname=\"([^\"]*)\"[^>]*>(.*?)</track>", text, re.S):
    state = re.search(r"<config key=\"state\">([^<]*)</config>", track.group(2))
    if not state:
        continue
    packed = base64.b64decode("".join(state.group(1).split()))
    blob = zlib.decompress(packed[4:])  # qtractor's own packing: a 4-byte length, then zlib
    try:
        payload = json.loads(blob)
        print(track.group(1), len(blob), payload["macro_values"], len(payload["document"]["nodes"]))
    except ValueError:
        print(track.group(1), len(blob), "not a payload")
    if dump:
        open(f"{dump}/{track.group(1)}.json", "wb").write(blob)
EOF
}

# 2. qtractor plays the project from the top and saves it.
open_project "$session/vesk.qtr" play
record "$scratch/played.wav" 6 "${outputs[@]}"
save_and_quit play "$session/vesk.qtr"
step "play: the recording and the saved states are checked" 60
python3 - "$scratch/played.wav" <<'EOF' || status=1
import array, math, sys, wave
w = wave.open(sys.argv[1])
frames = array.array("i")
frames.frombytes(w.readframes(w.getnframes()))
macro, plain, fx = ([v / 2**31 for v in frames[c::3]] for c in range(3))
rate, ms = 48000, 48
def rms(x, a, b):
    part = x[int(a * rate):int(b * rate)]
    return math.sqrt(sum(v * v for v in part) / max(len(part), 1))
def db(v):
    return 20 * math.log10(max(v * math.sqrt(2), 1e-9))
# Where the notes set in, in seconds: each millisecond whose peak passes 0.01 after 50 that stayed
# under it.
def onsets(x):
    peaks = [max(map(abs, x[i:i + ms])) for i in range(0, len(x) - ms + 1, ms)]
    found, quiet = [], 50
    for k, p in enumerate(peaks):
        if p > 0.01 and quiet >= 50:
            found.append(k / 1000)
        quiet = quiet + 1 if p <= 0.01 else 0
    return found
# A note's brightness: the RMS of its sample-to-sample change against its own RMS.
def brightness(x, a):
    part = x[int((a + 0.02) * rate):int((a + 0.2) * rate)]
    change = [v - u for u, v in zip(part, part[1:])]
    return rms(change, 0, len(change) / rate) / max(rms(part, 0, len(part) / rate), 1e-9)
# The transport's start: where the sine (played from the top) sets in.
start = next((i for i, v in enumerate(fx) if abs(v) > 0.01), None)
if start is None:
    print("FAIL: nothing came out of the effect")
    sys.exit(1)
t0 = start / rate
ok = True
level = rms(fx, t0 + 0.5, min(t0 + 3.5, len(fx) / rate))
print(f"effect: {db(level):.2f} dBFS out for the -10 dBFS sine, from {t0:.3f} s into the recording")
if abs(db(level) + 10) > 0.5:
    print("FAIL: the effect did not pass its track through at its level")
    ok = False
# Notes on beats 1, 3, 5 and 7 (a second apart at 120 bpm, from half a second after the start),
# each held for a quarter of a second and released over as long. The patch's sound beats against
# the note's start, so notes alike differ by up to a decibel where they set in at other phases.
notes = {}
for name, x in (("Macro 1 at 0.7", macro), ("all macros 0", plain)):
    at = onsets(x)
    drift = ", ".join(f"{(a - t0 - 0.5 - k) * 1000:+.0f}" for k, a in enumerate(at))
    levels = [rms(x, a + 0.02, a + 0.2) for a in at]
    gaps = [rms(x, a + 0.6, b - 0.05) for a, b in zip(at, at[1:])]
    print(f"instrument, {name}: {len(at)} notes found, {drift} ms from the clip's times; "
          f"RMS {', '.join(f'{v:.4f}' for v in levels)} with the notes, "
          f"{', '.join(f'{v:.6f}' for v in gaps)} between them")
    if len(at) != 4:
        print(f"FAIL: the instrument with {name} did not play the clip's four notes")
        ok = False
        continue
    if any(b - a < 0.8 for a, b in zip(at, at[1:])):
        print(f"FAIL: the instrument with {name} played notes closer than the clip's")
        ok = False
    if min(levels) < 0.01 or db(max(levels)) - db(min(levels)) > 2:
        print(f"FAIL: the notes of the instrument with {name} did not all sound, alike")
        ok = False
    if max(gaps) > 1e-3:
        print(f"FAIL: the instrument with {name} was not silent between the notes")
        ok = False
    notes[name] = [brightness(x, a) for a in at]
# Macro 1 opens the default patch's filter: its notes are brighter.
if len(notes) == 2:
    apart = [db(a) - db(b) for a, b in zip(*notes.values())]
    print(f"brightness, Macro 1 at 0.7 against 0: {', '.join(f'{v:+.1f}' for v in apart)} dB")
    if min(apart) < 3:
        print("FAIL: the macro in the saved state did not open the filter")
        ok = False
sys.exit(0 if ok else 1)
EOF
echo "saved states:"
mkdir -p "$scratch/first" "$scratch/again"
states "$session/vesk.qtr" --dump "$scratch/first" || fail "the saved project holds no state qtractor can read back"
tracks=(Vesk Vesk2 "Vesk FX")
for track in "${tracks[@]}"; do
  [ -s "$scratch/first/$track.json" ] || fail "the saved project lacks the state of the plug-in on $track"
done
python3 - "$scratch/first/Vesk.json" "$scratch/first/Vesk2.json" <<'EOF' || status=1
import json, sys
macro, plain = (json.load(open(f)) for f in sys.argv[1:3])
ok = True
if abs(macro["macro_values"][0] - 0.7) > 1e-6 or any(macro["macro_values"][1:]) or any(plain["macro_values"]):
    print("FAIL: the saved states do not hold Macro 1 at 0.7 on Vesk and every macro at 0 on Vesk2")
    ok = False
if macro["document"] != plain["document"]:
    print("FAIL: the patch loaded from the state is not the one a new instance starts with")
    ok = False
sys.exit(0 if ok else 1)
EOF

# 3. Reopened and saved again, each state comes back unchanged.
cp "$session/vesk.qtr" "$session/saved.qtr"
open_project "$session/saved.qtr" reopen
save_and_quit reopen "$session/saved.qtr"
step "reopen: the states are compared" 60
echo "states after reopening:"
states "$session/saved.qtr" --dump "$scratch/again"
for track in "${tracks[@]}"; do
  cmp -s "$scratch/first/$track.json" "$scratch/again/$track.json" ||
    fail "the state of the plug-in on $track did not come back as it was saved"
done

# 4. The first instrument's state damaged: refused, the host stays up, the instrument keeps the
# patch it started with (the one a new instance starts with, with every macro at 0: Vesk2's).
step "damaged: the project with a damaged state is written" 60
python3 - "$session/vesk.qtr" "$session/damaged.qtr" <<'EOF'
import base64, re, struct, sys, zlib
text = open(sys.argv[1]).read()
blob = b'{"document":{"nodes":[]},"macro_values":[0,0,0]}'
packed = base64.b64encode(struct.pack(">I", len(blob)) + zlib.compress(blob)).decode()
m = re.search(r"(<track\b[^>]*\bname=\"Vesk\"[^>]*>.*?<config key=\"state\">)([^<]*)(</config>)", text, re.S)
open(sys.argv[2], "w").write(text[:m.start(2)] + packed + text[m.end(2):])
EOF
open_project "$session/damaged.qtr" damaged
record "$scratch/damaged.wav" 3 Qtractor:Vesk/out_1
save_and_quit damaged "$session/damaged.qtr"
step "damaged: the states and the recording are checked" 60
# Debian's qtractor keeps what its plug-ins log to itself (its debug output); where it shows it,
# the refusal must be the plug-in's text.
if grep -q "clap_log" "$scratch/damaged.log"; then
  grep -qF "invalid state payload" "$scratch/damaged.log" ||
    fail "the damaged state was not refused with \"invalid state payload\""
else
  echo "not checked here: the refusal's text (qtractor does not show its plug-ins' log; the in-tree host checks it)"
fi
echo "states after the damaged one:"
mkdir -p "$scratch/kept"
states "$session/damaged.qtr" --dump "$scratch/kept"
cmp -s "$scratch/first/Vesk2.json" "$scratch/kept/Vesk.json" ||
  fail "refusing the damaged state changed the patch the instrument started with"
python3 - "$scratch/damaged.wav" <<'EOF' || fail "the instrument did not play after refusing the damaged state"
import array, math, sys, wave
w = wave.open(sys.argv[1])
x = array.array("i")
x.frombytes(w.readframes(w.getnframes()))
peak = max(abs(v) for v in x) / 2**31
print(f"after the damaged state: peak {peak:.3f}")
sys.exit(0 if peak > 0.05 else 1)
EOF
step_done
exit $status
