#!/usr/bin/env bash
# Measures bench_peer_patches beside the established engines (scsynth and Pd, rendering the same
# patches offline) in one run, interleaved round by round on one pinned core, and prints the ratios.
# The peers are driven by their own scripts in the peers folder (see its README; its setup script
# installs them); their results and audio go under /tmp, nothing is written into that folder.
#
#   bash bench/peer_ratios.sh            # from the source tree, after building bench_peer_patches
#
# Knobs (environment): PEERS_DIR (default /work/shared/peers), BENCH (the bench_peer_patches
# binary, default build/bench/bench_peer_patches), RUNS (rounds, default 5), PEERS_CPU (core,
# default 2), PATCHES (default "A16 A64 B C"; A16kr, A64kr, A16sk, A64sk, A16pk and A64pk also
# exist), OUT (scratch, default /tmp/vesk-peer-ratios).
# Ratios are real-time factors divided: above 1.0 the hand-wired floor renders faster than the peer.
# "gross" is the peer's whole process (start-up and writing its file included); "net" subtracts
# the peer's own empty patch (Z). The gross ratios are also printed round by round, with their
# median and range: this machine's speed can drift between rounds, and the engines do not drift
# together, so the ratio of two medians can pair runs from different speeds.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
PEERS_DIR="${PEERS_DIR:-/work/shared/peers}"
BENCH="${BENCH:-$HERE/../build/bench/bench_peer_patches}"
ROUNDS="${RUNS:-5}"
PATCHES="${PATCHES:-A16 A64 B C}"
OUT="${OUT:-/tmp/vesk-peer-ratios}"
export PEERS_CPU="${PEERS_CPU-2}" PEERS_OUT="$OUT/peers-out" PEERS_RESULTS="$OUT/peers-results" RUNS=1
[ -x "$BENCH" ] || { echo "no $BENCH: build the bench_peer_patches target first" >&2; exit 1; }
[ -d "$PEERS_DIR" ] || { echo "no peers folder at $PEERS_DIR: set PEERS_DIR" >&2; exit 1; }
# A program built with VESK_BENCH=CHECK refuses to time and says so (its runs below discard stderr).
if ! refused=$("$BENCH" --benchmark_filter='^$' 2>&1 >/dev/null); then echo "$refused" >&2; exit 1; fi
mkdir -p "$OUT/vesk"
rm -f "$OUT"/vesk/*.json

peers=()
command -v scsynth >/dev/null && peers+=(scsynth) || echo "scsynth missing: run $PEERS_DIR/setup.sh; measuring without it" >&2
command -v pd >/dev/null && peers+=(pd) || echo "pd missing: run $PEERS_DIR/setup.sh; measuring without it" >&2

# A16kr and A64kr (the voice's control chain at one value per block), A16sk and A64sk (the svf's
# key), A16pk and A64pk (the cutoff's sum) are measured against the peers' A16 and A64.
base_of() { case "$1" in *kr | *sk | *pk) echo "${1%??}" ;; *) echo "$1" ;; esac; }
peer_patches=$(for p in $PATCHES; do base_of "$p"; done | awk '!seen[$0]++' | tr '\n' ' ')
jobs=()
for peer in "${peers[@]}"; do
	jobs+=("$peer Z")
	for p in $peer_patches; do jobs+=("$peer $p"); done
	[ "$peer" = scsynth ] && [[ " $peer_patches " == *" A64 "* ]] && jobs+=("scsynth A64ar")
done
for j in "${jobs[@]}"; do set -- $j; PEERS_MODE=init bash "$PEERS_DIR/run-$1.sh" "$2" >/dev/null; done
pin=(); [ -n "$PEERS_CPU" ] && pin=(taskset -c "$PEERS_CPU")
for r in $(seq 1 "$ROUNDS"); do
	echo "round $r/$ROUNDS" >&2
	for j in "${jobs[@]}"; do set -- $j; PEERS_MODE=once bash "$PEERS_DIR/run-$1.sh" "$2"; done
	for p in $PATCHES; do
		"${pin[@]}" "$BENCH" --benchmark_filter="^patch/$p/" --benchmark_format=json \
			> "$OUT/vesk/$p-$r.json" 2>/dev/null
	done
done

python3 - "$OUT" "$PATCHES" <<'EOF'
import glob, json, os, statistics, sys
out, patches = sys.argv[1], sys.argv[2].split()
# A peer's processor seconds per run, by run number (one run per round).
def peer_rows(peer, patch):
    f = os.path.join(out, "peers-results", f"{peer}-{patch}.tsv")
    if not os.path.exists(f): return {}
    rows = [l.split("\t") for l in open(f) if l.strip() and not l.startswith("#") and not l.startswith("run")]
    return {int(r[0]): float(r[3]) for r in rows}
def peer_cpu(peer, patch):
    rows = peer_rows(peer, patch)
    return statistics.median(rows.values()) if rows else None
def vesk_rtf(patch):
    vals = []
    for f in glob.glob(os.path.join(out, "vesk", f"{patch}-*.json")):
        for b in json.load(open(f))["benchmarks"]:
            vals.append(b["rtf"])
    return statistics.median(vals) if vals else None
print(f"{'patch':6} {'vesk rtf':>9} | {'peer':8} {'rtf gross':>9} {'rtf net':>8} | {'ratio gross':>11} {'ratio net':>9}")
for p in patches:
    v = vesk_rtf(p)
    base = p[:-2] if p.endswith(("kr", "sk", "pk")) else p
    for peer, pp in (("scsynth", base), ("scsynth", base + "ar"), ("pd", base)):
        cpu, z = peer_cpu(peer, pp), peer_cpu(peer, "Z")
        if cpu is None or v is None: continue
        gross = 60 / cpu if cpu > 0 else float("inf")
        net = 60 / (cpu - z) if z is not None and cpu > z else float("inf")
        print(f"{p:6} {v:9.1f} | {peer + ('' if pp == base else ' ' + pp):8} {gross:9.1f} {net:8.1f} | {v / gross:10.2f}x {v / net:8.2f}x")

# The gross ratios round by round (each peer's run against the floor's run of the same round) and
# their median: steadier where the machine's speed drifts between rounds.
print()
print("gross ratios round by round: median (lowest to highest)")
for p in patches:
    base = p[:-2] if p.endswith(("kr", "sk", "pk")) else p
    for peer, pp in (("scsynth", base), ("scsynth", base + "ar"), ("pd", base)):
        rows = peer_rows(peer, pp)
        ratios = []
        for r, cpu in sorted(rows.items()):
            f = os.path.join(out, "vesk", f"{p}-{r}.json")
            if cpu <= 0 or not os.path.exists(f): continue
            v = [b["rtf"] for b in json.load(open(f))["benchmarks"]]
            if v: ratios.append(v[0] / (60 / cpu))
        if ratios:
            name = peer + ('' if pp == base else ' ' + pp)
            print(f"{p:6} / {name:14} {statistics.median(ratios):.2f}x ({min(ratios):.2f} to {max(ratios):.2f}, {len(ratios)} rounds)")
EOF
