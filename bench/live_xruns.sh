#!/usr/bin/env bash
# Client xruns of the application playing a patch live on JACK, beside `jack_metro` on the same
# server: a `jackd -d dummy` server of its own (a unique name, PERIOD frames a period), then, round
# by round, `jack_metro` alone for SECONDS and the application (under an Xvfb display of its own,
# with a scratch home, MCP, OSC and Link off) playing PATCH for SECONDS. The server reports every
# client that had not finished its cycle in time ("client = NAME was not finished"); the counts
# are printed per round and client.
#   bash bench/live_xruns.sh    (PATCH, default bench/patches/A64.veskpatch; PERIOD, default 64;
#                                RUN_SECONDS, default 20; ROUNDS, default 2; GUI, default build/apps/vesk_gui/vesk-gui)
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
PATCH="${PATCH:-$HERE/patches/A64.veskpatch}"
PERIOD="${PERIOD:-64}"
SECONDS_EACH="${RUN_SECONDS:-20}"
ROUNDS="${ROUNDS:-2}"
GUI="${GUI:-$HERE/../build/apps/vesk_gui/vesk-gui}"
for tool in jackd jack_metro Xvfb; do
	command -v "$tool" >/dev/null || { echo "no $tool on this machine" >&2; exit 1; }
done
[ -x "$GUI" ] || { echo "no $GUI: build the vesk-gui target first" >&2; exit 1; }

SCRATCH="$(mktemp -d /tmp/vesk-live-xruns.XXXXXX)"
SERVER="vesk-xruns-$$"
pids=()
cleanup() {
	for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
	wait 2>/dev/null || true
	rm -rf "$SCRATCH"
}
trap cleanup EXIT

export JACK_DEFAULT_SERVER="$SERVER" JACK_NO_START_SERVER=1
jackd -n "$SERVER" -d dummy -r 48000 -p "$PERIOD" > "$SCRATCH/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do jack_lsp > /dev/null 2>&1 && break; sleep 0.1; done
jack_lsp > /dev/null 2>&1 || { cat "$SCRATCH/jackd.log" >&2; echo "jackd did not start" >&2; exit 1; }

exec 3> "$SCRATCH/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp > "$SCRATCH/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do [ -s "$SCRATCH/display" ] && break; sleep 0.1; done
DISPLAY_NUMBER="$(head -1 "$SCRATCH/display")"
[ -n "$DISPLAY_NUMBER" ] || { echo "Xvfb did not start" >&2; exit 1; }

# The xruns the server reported for CLIENT since line FROM of its log.
xruns() { tail -n +"$(($2 + 1))" "$SCRATCH/jackd.log" | grep -c "client = $1 was not finished" || true; }
mark() { wc -l < "$SCRATCH/jackd.log"; }

echo "server $SERVER: dummy driver, $PERIOD frames a period at 48 kHz; $SECONDS_EACH s a run; load $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq 1 "$ROUNDS"); do
	from=$(mark)
	timeout -k 5 "$SECONDS_EACH" jack_metro -n "metro-$$" -b 120 > /dev/null 2>&1 || true
	echo "round $r: jack_metro alone: $(xruns "metro-$$" "$from") client xruns"

	from=$(mark)
	mkdir -p "$SCRATCH/home"
	HOME="$SCRATCH/home" XDG_CONFIG_HOME="$SCRATCH/home/.config" XDG_DATA_HOME="$SCRATCH/home/.local/share" \
		DISPLAY=":$DISPLAY_NUMBER" timeout -k 5 "$SECONDS_EACH" "$GUI" --no-mcp --no-osc --no-link "$PATCH" \
		> "$SCRATCH/gui.log" 2>&1 &
	gui=$!
	sleep $((SECONDS_EACH / 2))
	ports=$(jack_lsp 2>/dev/null | grep -v "^system:" | sed 's/:.*//' | sort -u | tr '\n' ' ')
	wait "$gui" || true
	echo "round $r: clients at half time: ${ports:-none}"
	clients=$(tail -n +"$((from + 1))" "$SCRATCH/jackd.log" | sed -n 's/.*client = \(.*\) was not finished.*/\1/p' | sort | uniq -c |
		awk '{n = $1; $1 = ""; printf "%s%s:%d", sep, substr($0, 2), n; sep = ", "}')
	echo "round $r: $(basename "$PATCH") live: ${clients:-no} client xruns; load $(cut -d' ' -f1-3 /proc/loadavg)"
done
