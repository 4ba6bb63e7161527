#!/usr/bin/env bash
# Runs render_patch (through run-vesk.sh) beside scsynth and Pd on the same patches, interleaved
# round by round on one pinned core as the peers' run-all.sh does, and prints each engine's median
# real-time factor and the ratios (above 1.0: this engine renders faster), then the same ratios
# round by round. Scratch under OUT.
#   bash bench/render_ratios.sh     (RUNS rounds, default 3; PEERS_CPU core, default 2; PATCHES)
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
PEERS_DIR="${PEERS_DIR:-/work/shared/peers}"
RUNS_TOTAL="${RUNS:-3}"
PATCHES="${PATCHES:-Z A16 A64 B C}"
OUT="${OUT:-/tmp/vesk-render-ratios}"
export PEERS_DIR PEERS_CPU="${PEERS_CPU-2}" PEERS_OUT="$OUT/out" PEERS_RESULTS="$OUT/results" RUNS=1
mkdir -p "$PEERS_RESULTS"
jobs=()
for p in $PATCHES; do
	jobs+=("vesk $p")
	command -v scsynth >/dev/null && jobs+=("scsynth $p")
	command -v pd >/dev/null && jobs+=("pd $p")
	[ "$p" = A64 ] && command -v scsynth >/dev/null && jobs+=("scsynth A64ar")
done
run() { if [ "$1" = vesk ]; then bash "$HERE/run-vesk.sh" "$2"; else bash "$PEERS_DIR/run-$1.sh" "$2"; fi; }
for j in "${jobs[@]}"; do set -- $j; PEERS_MODE=init run "$1" "$2" >/dev/null; done
for r in $(seq 1 "$RUNS_TOTAL"); do
	echo "round $r/$RUNS_TOTAL" >&2
	for j in "${jobs[@]}"; do set -- $j; PEERS_MODE=once run "$1" "$2"; done
done
source "$PEERS_DIR/lib.sh"
for j in "${jobs[@]}"; do set -- $j; summarize "$PEERS_RESULTS/$1-$2.tsv"; done | tee "$OUT/summary.tsv"
awk -F'\t' '{split($5, a, "="); rtf[$1 " " $2] = a[2]; if ($1 == "vesk") order[++n] = $2}
	END {for (i = 1; i <= n; i++) { p = order[i]; v = rtf["vesk " p];
		for (peer in rtf) { split(peer, q, " "); if (q[1] != "vesk" && (q[2] == p || q[2] == p "ar") && rtf[peer] > 0)
			printf "%s: vesk %.1f / %s %.1f = %.2fx\n", p, v, peer, rtf[peer], v / rtf[peer] } } }' "$OUT/summary.tsv"
# The same ratios taken round by round (each peer's run against the engine's run of the same round)
# and their median: steadier where the machine's speed drifts between rounds.
for p in $PATCHES; do
	for peer in scsynth pd; do
		for name in "$p" "${p}ar"; do
			f="$PEERS_RESULTS/$peer-$name.tsv"
			[ -f "$f" ] || continue
			awk -F'\t' -v label="$p: vesk / $peer $name, median of the rounds" '
				FNR == 1 { file++ } /^#/ || $1 == "run" { next }
				file == 1 { v[$1] = $4 } file == 2 && ($1 in v) && $4 > 0 { r[++n] = $4 / v[$1] }
				END { if (n == 0) exit; for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (r[j] < r[i]) { t = r[i]; r[i] = r[j]; r[j] = t }
					m = n % 2 ? r[(n + 1) / 2] : (r[n / 2] + r[n / 2 + 1]) / 2
					printf "%s = %.2fx (%d rounds, %.2f to %.2f)\n", label, m, n, r[1], r[n] }' \
				"$PEERS_RESULTS/vesk-$p.tsv" "$f"
		done
	done
done
