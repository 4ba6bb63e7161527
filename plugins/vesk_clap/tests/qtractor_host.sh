#!/usr/bin/env bash
# The plug-in in a real CLAP host: Debian's qtractor.
#  1. Its plug-in scanner loads vesk.clap as qtractor does when a user adds a plug-in (entry,
#     factory, both variants created and initialised, ports and parameters read).
#  2. qtractor plays a project (qtractor_project.qtr) on a dummy JACK server of this run's own: the
#     instrument on a MIDI track playing four short notes, the effect on an audio track playing a
#     -10 dBFS sine. jack_rec records both outputs: the notes sound and the gaps between them are
#     silent; the sine comes out of the new effect (which passes its track through) at its level.
#     qtractor then saves the project (SIGUSR1, its session-save signal) with both plug-ins' states.
#  3. qtractor opens the saved project and saves it again: each state it gives back is the one it
#     was given, byte for byte.
#  4. qtractor opens the project with the instrument's state damaged: the plug-in refuses it (with
#     "invalid state payload" in qtractor's log, where qtractor shows its plug-ins' log), the host
#     stays up and the instrument keeps its patch and plays.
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
finish() {
  [ -n "$host_pid" ] && kill -9 "$host_pid" 2>/dev/null
  [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap finish EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$scratch/run"
unset DISPLAY
mkdir -p "$scratch/run" && chmod 700 "$scratch/run"
failures='Could not create plug-in|Could not initialize plug-in|Incompatible CLAP version'
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# 1. The scanner makes an instance of each variant.
mkdir -p "$scratch/scan-home"
scan=$(echo "CLAP:$clap" | HOME="$scratch/scan-home" VESK_HOME="$scratch/scan-vesk" timeout 120 "$scanner" 2>&1)
echo "$scan"
for line in "CLAP|Dorvek Vesk|0:2|1:0|8:0|" "CLAP|Dorvek Vesk FX|2:2|1:0|8:0|"; do
  grep -qF "$line" <<<"$scan" || fail "the scanner did not list $line"
done
grep -qE "$failures" <<<"$scan" && fail "the scanner reported a failure"
[ -n "$(ls -A "$scratch/scan-vesk" 2>/dev/null)" ] || fail "no instance furnished the scratch library at $scratch/scan-vesk"

# The sequencer's stand-in, the JACK server and the project's files.
if ! cc -shared -fPIC -O2 -o "$scratch/alsa_seq_standin.so" "$here/support/alsa_seq_standin.c" 2>"$scratch/cc.log"; then
  cat "$scratch/cc.log"
  echo "skipped: the ALSA sequencer's stand-in does not build"
  exit 77
fi
session="$scratch/project"
mkdir -p "$scratch/home" "$session"
sed -e "s#@DIR@#$session#g" -e "s#@CLAP@#$clap#g" "$project" >"$session/vesk.qtr"
python3 - "$session" <<'EOF'
import math, struct, sys, wave
folder = sys.argv[1]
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

# Runs qtractor on a project under the stand-in, on a JACK server of its own (a name no other run
# uses); its log goes to $scratch/$2.log.
open_project() {
  export JACK_DEFAULT_SERVER="vesk-clap-qtractor-$$-$2"
  # A long client timeout: a slow machine's first blocks must not get qtractor thrown off the graph.
  jackd --no-realtime -t 10000 -d dummy -r 48000 -p 256 >"$scratch/jack-$2.log" 2>&1 &
  jack_pid=$!
  for _ in $(seq 50); do
    jack_lsp >/dev/null 2>&1 && break
    sleep 0.1
  done
  HOME="$scratch/home" VESK_HOME="$scratch/vesk" CLAP_PATH="$(dirname "$clap")" \
    LD_PRELOAD="$scratch/alsa_seq_standin.so" qtractor "$1" >"$scratch/$2.log" 2>&1 &
  host_pid=$!
  sleep 5
}
# Has qtractor save the open project and quit; fails when it was no longer running.
save_and_quit() {
  local up=yes
  kill -0 "$host_pid" 2>/dev/null || up=no
  kill -USR1 "$host_pid" 2>/dev/null
  sleep 2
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
# Each CLAP plug-in's state in a saved project, one line each: label, size, the payload's macro
# values and node count; with --dump DIR, the payloads as DIR/<label>.json.
states() {
  python3 - "$@" <<'EOF'
import base64, json, re, sys, zlib
text = open(sys.argv[1]).read()
dump = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--dump" else None
for m in re.finditer(r"<label>([^<]*)</label>.*?<config key=\"state\">([^<]*)</config>", text, re.S):
    packed = base64.b64decode("".join(m.group(2).split()))
    blob = zlib.decompress(packed[4:])  # qtractor's own packing: a 4-byte length, then zlib
    try:
        payload = json.loads(blob)
        print(m.group(1), len(blob), payload["macro_values"], len(payload["document"]["nodes"]))
    except ValueError:
        print(m.group(1), len(blob), "not a payload")
    if dump:
        open(f"{dump}/{m.group(1)}.json", "wb").write(blob)
EOF
}

# 2. qtractor plays the project from the top for 5 s and saves it.
open_project "$session/vesk.qtr" play
jack_rec -f "$scratch/played.wav" -d 5 -b 32 Qtractor:Vesk/out_1 Qtractor:Master/out_1 >"$scratch/rec.log" 2>&1 &
rec_pid=$!
sleep 0.3
printf 'stop\nlocate 0\nplay\n' | jack_transport >/dev/null 2>&1
wait "$rec_pid"
printf 'stop\n' | jack_transport >/dev/null 2>&1
save_and_quit play
python3 - "$scratch/played.wav" <<'EOF' || status=1
import array, math, sys, wave
w = wave.open(sys.argv[1])
frames = array.array("i")
frames.frombytes(w.readframes(w.getnframes()))
keys, fx = [v / 2**31 for v in frames[0::2]], [v / 2**31 for v in frames[1::2]]
rate = 48000
def rms(x, a, b):
    part = x[int(a * rate):int(b * rate)]
    return math.sqrt(sum(v * v for v in part) / max(len(part), 1))
def db(v):
    return 20 * math.log10(max(v * math.sqrt(2), 1e-9))
# The transport's start: where the sine (played from the top) sets in.
start = next((i for i, v in enumerate(fx) if abs(v) > 0.01), None)
if start is None:
    print("FAIL: nothing came out of the effect")
    sys.exit(1)
t0 = start / rate
# Notes sound from beats 1, 3, 5, 7 (0.5 s apart from the gaps at 120 bpm) for 0.25 s, release 0.25 s.
notes = [rms(keys, t0 + 0.5 + k + 0.02, t0 + 0.7 + k) for k in range(4) if t0 + 0.7 + k < 5]
gaps = [rms(keys, t0 + 1.1 + k, t0 + 1.45 + k) for k in range(3) if t0 + 1.45 + k < 5]
level = rms(fx, t0 + 0.5, min(t0 + 3.5, 4.9))
print(f"instrument: RMS {', '.join(f'{v:.4f}' for v in notes)} with notes ({db(min(notes)):.1f} dBFS at the least), "
      f"{', '.join(f'{v:.6f}' for v in gaps)} between them")
print(f"effect: {db(level):.2f} dBFS out for the -10 dBFS sine")
ok = True
if len(notes) < 3 or min(notes) < 0.01:
    print("FAIL: the notes did not sound")
    ok = False
if not gaps or max(gaps) > 1e-3:
    print("FAIL: the instrument was not silent between the notes")
    ok = False
if abs(db(level) + 10) > 0.5:
    print("FAIL: the effect did not pass its track through at its level")
    ok = False
sys.exit(0 if ok else 1)
EOF
echo "saved states:"
mkdir -p "$scratch/first" "$scratch/again"
states "$session/vesk.qtr" --dump "$scratch/first" || fail "the saved project holds no state qtractor can read back"
[ -s "$scratch/first/Dorvek_Vesk.json" ] && [ -s "$scratch/first/Dorvek_Vesk_FX.json" ] ||
  fail "the saved project lacks a plug-in's state"

# 3. Reopened and saved again, each state comes back unchanged.
cp "$session/vesk.qtr" "$session/saved.qtr"
open_project "$session/saved.qtr" reopen
save_and_quit reopen
echo "states after reopening:"
states "$session/saved.qtr" --dump "$scratch/again"
for label in Dorvek_Vesk Dorvek_Vesk_FX; do
  cmp -s "$scratch/first/$label.json" "$scratch/again/$label.json" ||
    fail "$label's state did not come back as it was saved"
done

# 4. The instrument's state damaged: refused, the host stays up, the instrument keeps its patch.
python3 - "$session/vesk.qtr" "$session/damaged.qtr" <<'EOF'
import base64, re, struct, sys, zlib
text = open(sys.argv[1]).read()
blob = b'{"document":{"nodes":[]},"macro_values":[0,0,0]}'
packed = base64.b64encode(struct.pack(">I", len(blob)) + zlib.compress(blob)).decode()
m = re.search(r"(<label>Dorvek_Vesk</label>.*?<config key=\"state\">)([^<]*)(</config>)", text, re.S)
open(sys.argv[2], "w").write(text[:m.start(2)] + packed + text[m.end(2):])
EOF
open_project "$session/damaged.qtr" damaged
jack_rec -f "$scratch/damaged.wav" -d 3 -b 32 Qtractor:Vesk/out_1 >"$scratch/rec.log" 2>&1 &
rec_pid=$!
sleep 0.3
printf 'stop\nlocate 0\nplay\n' | jack_transport >/dev/null 2>&1
wait "$rec_pid"
printf 'stop\n' | jack_transport >/dev/null 2>&1
save_and_quit damaged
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
cmp -s "$scratch/first/Dorvek_Vesk.json" "$scratch/kept/Dorvek_Vesk.json" ||
  fail "refusing the damaged state changed the instrument's patch"
python3 - "$scratch/damaged.wav" <<'EOF' || fail "the instrument did not play after refusing the damaged state"
import array, math, sys, wave
w = wave.open(sys.argv[1])
x = array.array("i")
x.frombytes(w.readframes(w.getnframes()))
peak = max(abs(v) for v in x) / 2**31
print(f"after the damaged state: peak {peak:.3f}")
sys.exit(0 if peak > 0.05 else 1)
EOF
exit $status
