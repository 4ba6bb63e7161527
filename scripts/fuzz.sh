#!/usr/bin/env bash
# Runs one fuzz target under AddressSanitizer and UndefinedBehaviorSanitizer (clang, libFuzzer) for
# SECONDS or RUNS executions, whichever ends first. Not part of the tests: a long, benchmark-like run.
#   bash scripts/fuzz.sh TARGET SECONDS [RUNS]
# TARGET: a reader (document, ops, commands, gestures, sequence_docs, note_lanes or settings_toml)
# the sample decoder (samples) or the MCP endpoint's HTTP transport and message reader (mcp_http).
# The corpus (build-fuzz/corpus/TARGET) is seeded from the texts in the tests' own sources (for
# samples, from small sound files scripts/fuzz_seeds.py makes; for mcp_http, from requests it
# makes) and kept between runs; a crash leaves
# its input in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:?usage: fuzz.sh TARGET SECONDS [RUNS]}"
seconds="${2:-60}"
runs="${3:--1}"
bash scripts/setup.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build build-fuzz --target "fuzz_$target" -j"${FUZZ_BUILD_JOBS:-4}"
corpus="build-fuzz/corpus/$target"
mkdir -p "$corpus" build-fuzz/artifacts
python3 scripts/fuzz_seeds.py "$target" "$corpus"
# A crash's stack names its functions and lines: the sanitizers symbolize with the llvm-symbolizer of
# the clang that built the target (setup.sh fuzz installs it), not whichever one is first on PATH.
symbolizer=/usr/lib/llvm-16/bin/llvm-symbolizer
export ASAN_SYMBOLIZER_PATH="$symbolizer"
export ASAN_OPTIONS="symbolize=1:external_symbolizer_path=$symbolizer${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="symbolize=1:print_stacktrace=1:external_symbolizer_path=$symbolizer${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# Leaks inside system libraries that no caller can free (fuzz/lsan_suppressions.txt names each
# library); every other leak stops the run.
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan_suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
exec "build-fuzz/fuzz/fuzz_$target" "$corpus" -max_total_time="$seconds" -runs="$runs" -max_len=4096 \
  -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-"
