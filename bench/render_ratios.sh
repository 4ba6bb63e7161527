#!/usr/bin/env bash
# Runs render_patch (through run-vesk.sh) beside scsynth and Pd on the same patches, interleaved
# round by round on one pinned core as the peers' run-all.sh does, and prints each engine's median
# real-time factor and the ratios (above 1.0: this engine renders faster), then the same ratios
# round by round. The engine renders in blocks of 512 ("vesk") and of the peers' own 64 ("vesk64"),
# each column against the same peer runs. BASELINE, the path of another build's render_patch, adds
# its columns ("base", "base64") to the same rounds: a change measured before and after in one run.
# Scratch under OUT.
#   bash bench/render_ratios.sh     (RUNS rounds, default 3; PEERS_CPU core, default 2; PATCHES;
#                                    BLOCKS, default "512 64"; BASELINE)
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
PEERS_DIR="${PEERS_DIR:-/work/shared/peers}"
RUNS_TOTAL="${RUNS:-3}"
PATCHES="${PATCHES:-Z A16 A64 B C}"
BLOCKS="${BLOCKS:-512 64}"
engines=()
names=(vesk)
[ -n "${BASELINE:-}" ] && names+=(base)
for n in "${names[@]}"; do
	for b in $BLOCKS; do if [ "$b" = 512 ]; then engines+=("$n"); else engines+=("$n$b"); fi; done
done
OUT="${OUT:-/tmp/vesk-render-ratios}"
export PEERS_DIR PEERS_CPU="${PEERS_CPU-2}" PEERS_OUT="$OUT/out" PEERS_RESULTS="$OUT/results" RUNS=1
mkdir -p "$PEERS_RESULTS"
jobs=()
for p in $PATCHES; do
	for e in "${engines[@]}"; do jobs+=("$e $p"); done
	command -v scsynth >/dev/null && jobs+=("scsynth $p")
	command -v pd >/dev/null && jobs+=("pd $p")
	[ "$p" = A64 ] && command -v scsynth >/dev/null && jobs+=("scsynth A64ar")
done
run() {
	case "$1" in
		vesk) VESK_BLOCK=512 bash "$HERE/run-vesk.sh" "$2" ;;
		vesk*) VESK_BLOCK="${1#vesk}" bash "$HERE/run-vesk.sh" "$2" ;;
		base) RENDER="$BASELINE" VESK_NAME=base VESK_BLOCK=512 bash "$HERE/run-vesk.sh" "$2" ;;
		base*) RENDER="$BASELINE" VESK_NAME=base VESK_BLOCK="${1#base}" bash "$HERE/run-vesk.sh" "$2" ;;
		*) bash "$PEERS_DIR/run-$1.sh" "$2" ;;
	esac
}
for j in "${jobs[@]}"; do set -- $j; PEERS_MODE=init run "$1" "$2" >/dev/null; done
for r in $(seq 1 "$RUNS_TOTAL"); do
	echo "round $r/$RUNS_TOTAL" >&2
	for j in "${jobs[@]}"; do set -- $j; PEERS_MODE=once run "$1" "$2"; done
done
source "$PEERS_DIR/lib.sh"
for j in "${jobs[@]}"; do set -- $j; summarize "$PEERS_RESULTS/$1-$2.tsv"; done | tee "$OUT/summary.tsv"
awk -F'\t' '{split($5, a, "="); rtf[$1 " " $2] = a[2]; if ($1 ~ /^(vesk|base)/) { order[++n] = $2; engine[n] = $1 } }
	END {for (i = 1; i <= n; i++) { p = order[i]; e = engine[i]; v = rtf[e " " p];
		for (peer in rtf) { split(peer, q, " "); if (q[1] !~ /^(vesk|base)/ && (q[2] == p || q[2] == p "ar") && rtf[peer] > 0)
			printf "%s: %s %.1f / %s %.1f = %.2fx\n", p, e, v, peer, rtf[peer], v / rtf[peer] } } }' "$OUT/summary.tsv"
# The same ratios taken round by round (each peer's run against the engine's run of the same round)
# and their median: steadier where the machine's speed drifts between rounds.
for e in "${engines[@]}"; do
for p in $PATCHES; do
	for peer in scsynth pd; do
		for name in "$p" "${p}ar"; do
			f="$PEERS_RESULTS/$peer-$name.tsv"
			[ -f "$f" ] || continue
			awk -F'\t' -v label="$p: $e / $peer $name, median of the rounds" '
				FNR == 1 { file++ } /^#/ || $1 == "run" { next }
				file == 1 { v[$1] = $4 } file == 2 && ($1 in v) && $4 > 0 { r[++n] = $4 / v[$1] }
				END { if (n == 0) exit; for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (r[j] < r[i]) { t = r[i]; r[i] = r[j]; r[j] = t }
					m = n % 2 ? r[(n + 1) / 2] : (r[n / 2] + r[n / 2 + 1]) / 2
					printf "%s = %.2fx (%d rounds, %.2f to %.2f)\n", label, m, n, r[1], r[n] }' \
				"$PEERS_RESULTS/$e-$p.tsv" "$f"
		done
	done
done
done
