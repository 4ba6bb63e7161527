// The entry of the area programs (vesk_bench_engine and the others, bench/CMakeLists.txt). Each
// links the benchmark files of one area; each file keeps a name of its own, a link to the program
// beside it (build/bench/bench_compile → vesk_bench_engine). Run under a file's name, the program
// registers that file's benchmarks alone; under its own name, every file's. Google Benchmark's
// flags then work as in a program of one file (--benchmark_filter picks among what is registered).
// Compiled without bench/unit.hpp, so the library's own registration is the one called here.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Unit {
  std::vector<benchmark::internal::Benchmark*> families;
  std::vector<void (*)()> at_start;
};

// Filled during static initialisation, from the files' own initialisers: built on first use.
std::map<std::string, Unit>& units() {
  static std::map<std::string, Unit> all;
  return all;
}

}  // namespace

namespace benchmark::internal {
Benchmark* vesk_hold(const char* unit, Benchmark* family) {
  units()[unit].families.push_back(family);
  return family;
}
}  // namespace benchmark::internal

namespace vesk::bench {
bool at_start(const char* unit, void (*registers)()) {
  units()[unit].at_start.push_back(registers);
  return true;
}
}  // namespace vesk::bench

#ifdef VESK_BENCH_CHECK
// Built with VESK_BENCH=CHECK (scripts/test.sh): compiled at -Og or -O0 to show that it builds, so any
// figure would mislead. Listing what is registered times nothing and stays allowed.
bool lists_only(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--benchmark_list_tests" || arg == "--benchmark_list_tests=true" || arg == "--benchmark_list_tests=1")
      return true;
  }
  return false;
}
#endif

int main(int argc, char** argv) {
  std::string_view called = argc > 0 ? argv[0] : "";
  if (const size_t slash = called.rfind('/'); slash != std::string_view::npos) called.remove_prefix(slash + 1);
#ifdef VESK_BENCH_CHECK
  if (!lists_only(argc, argv)) {
    std::fprintf(stderr,
                 "%.*s was built to be compiled and linked only (VESK_BENCH=CHECK, not optimised for speed), not for timing — "
                 "build the benchmarks for timing with `bash scripts/build.sh` (or `cmake --preset default`, "
                 "then `cmake --build --preset default`)\n",
                 static_cast<int>(called.size()), called.data());
    return 2;
  }
#endif
  const auto only = units().find(std::string(called));
  for (auto& [name, unit] : units()) {
    if (only != units().end() && only->first != name) {
      for (benchmark::internal::Benchmark* family : unit.families) delete family;
      continue;
    }
    for (benchmark::internal::Benchmark* family : unit.families) benchmark::internal::RegisterBenchmarkInternal(family);
    for (void (*registers)() : unit.at_start) registers();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
