#pragma once
// Included ahead of every benchmark file (bench/CMakeLists.txt adds it): a file's benchmarks are
// held under its name, VESK_BENCH_UNIT, and the area program that links it registers them when it
// runs under that name or under its own (main.cpp). A file whose benchmarks can only be made at run
// time names the function that registers them with VESK_BENCH_AT_START.

#include <benchmark/benchmark.h>

namespace benchmark::internal {
// Takes the place of the library's registration in the BENCHMARK macros: keeps `family` under
// `unit` until the program knows which files it runs.
Benchmark* vesk_hold(const char* unit, Benchmark* family);
}  // namespace benchmark::internal

namespace vesk::bench {
// Runs `registers` (which calls benchmark::RegisterBenchmark) when `unit`'s benchmarks are picked.
bool at_start(const char* unit, void (*registers)());
}  // namespace vesk::bench

#define RegisterBenchmarkInternal(family) vesk_hold(VESK_BENCH_UNIT, family)
// Named by line, so that files compiled together in one unit (bench/CMakeLists.txt) each keep theirs.
#define VESK_BENCH_AT_START(registers) VESK_BENCH_AT_START_(registers, __LINE__)
#define VESK_BENCH_AT_START_(registers, line) VESK_BENCH_AT_START__(registers, line)
#define VESK_BENCH_AT_START__(registers, line) \
  [[maybe_unused]] static const bool vesk_bench_at_start_##line = ::vesk::bench::at_start(VESK_BENCH_UNIT, registers)
