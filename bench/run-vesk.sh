#!/usr/bin/env bash
# Usage: run-vesk.sh PATCH      PATCH = Z | A16 | A64 | B | C
# The engine's entry in the peers' measurement: renders bench/patches/PATCH.veskpatch with
# render_patch (one thread, blocks of VESK_BLOCK frames, default 512, 48 kHz, 60 s, 32-bit float
# stereo WAV) the way the peers' run-scsynth.sh and run-pd.sh render theirs, through their lib.sh
# (RUNS, PEERS_CPU, PEERS_OUT, PEERS_RESULTS, PEERS_MODE as there). The results are the engine
# VESK_NAME ("vesk" unless told) at 512 and "{VESK_NAME}{VESK_BLOCK}" at any other block ("vesk64").
# PEERS_DIR: the peers folder (default /work/shared/peers); RENDER: the render_patch binary (default
# build/bench/render_patch).
HERE="$(cd "$(dirname "$0")" && pwd)"
source "${PEERS_DIR:-/work/shared/peers}/lib.sh"
PATCH="${1:?usage: $0 Z|A16|A64|B|C}"
RENDER="${RENDER:-$HERE/../build/bench/render_patch}"
[ -x "$RENDER" ] || { echo "no $RENDER: build the render_patch target first" >&2; exit 1; }
BLOCK="${VESK_BLOCK:-512}"
NAME="${VESK_NAME:-vesk}"
[ "$BLOCK" = 512 ] || NAME="$NAME$BLOCK"
WAV="$PEERS_OUT/$NAME-$PATCH.wav"
measure "$NAME" "$PATCH" "$WAV" -- "$RENDER" "$HERE/patches/$PATCH.veskpatch" --seconds "$AUDIO_SECONDS" --block "$BLOCK" --out "$WAV"
