// A Kavel score of 10,000 notes (about 1 MB of text, as an agent writes it: object and compact
// notes with names, controller, parameter and per-note lanes, raw events): read from text (most of
// it the parse), from a parsed value (as the tool layer holds an argument), from nodes parsed
// before (the reading alone), and compiled into its event list. Aims: read under 30 ms, compile
// under 3 ms.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "dorvek_kavel/composite.hpp"
#include "dorvek_serial/json_value.hpp"

namespace kavel = dorvek::kavel;
namespace serial = dorvek::serial;

namespace {

constexpr const char* kNames[] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

std::string big_score() {
  std::string s = "{\n  \"notes\": [\n";
  for (int i = 0; i < 10000; ++i) {
    const double beat = i * 0.25;
    const char* name = kNames[i % 12];
    const int octave = 1 + (i / 12) % 5;
    if (i) s += ",\n";
    if (i % 2)
      s += fmt::format("    {{\"beat\": {}, \"note\": \"{}{}\", \"duration\": 0.25, \"velocity\": {}, \"channel\": {}}}",
                       beat, name, octave, 60 + i % 60, i % 4);
    else
      s += fmt::format("    [{}, \"{}{}\", 0.5, {}, {}]", beat, name, octave, 64 + i % 50, i % 4);
  }
  s += "\n  ],\n  \"ccs\": {\n";
  for (int lane = 0; lane < 8; ++lane) {
    s += fmt::format("{}    \"{}:74\": [", lane ? ",\n" : "", lane);
    for (int i = 0; i < 2000; ++i)
      s += fmt::format("{}[{}, {}, \"linear\"]", i ? ", " : "", i * 2.5, (i * 7) % 128);
    s += "]";
  }
  s += "\n  },\n  \"params\": {\n    \"12\": [";
  for (int i = 0; i < 2000; ++i) s += fmt::format("{}[{}, {}, \"exp\"]", i ? ", " : "", i * 1.25, i * 0.001);
  s += "]\n  },\n  \"pitch_bends\": [\n";
  for (int lane = 0; lane < 20; ++lane) {
    s += fmt::format("{}    {{\"note\": \"C{}\", \"channel\": 1, \"interpolation\": \"linear\", \"points\": [",
                     lane ? ",\n" : "", lane % 6);
    for (int i = 0; i < 100; ++i) s += fmt::format("{}[{}, {}]", i ? ", " : "", lane * 100 + i, (i % 24) - 12);
    s += "]}";
  }
  s += "\n  ],\n  \"raw_events\": [\n";
  for (int i = 0; i < 500; ++i)
    s += fmt::format("{}    [{}, [\"pitch_bend\", 0, {}]]", i ? ",\n" : "", i * 5.0, i * 16 - 4000);
  s += "\n  ],\n  \"loop_mode\": \"forever\",\n  \"tag\": \"bench\"\n}\n";
  return s;
}

void BM_ReadScoreText(benchmark::State& st) {
  const std::string text = big_score();
  for (auto _ : st) {
    auto k = serial::from_json_text<kavel::CompositeKavel>(text);
    if (!k) st.SkipWithError(k.error().to_string().c_str());
    benchmark::DoNotOptimize(k);
  }
  st.counters["bytes"] = double(text.size());
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text.size()));
}

// The score as the tool layer holds it: already parsed into a value.
void BM_ReadScoreValue(benchmark::State& st) {
  const nlohmann::json value = nlohmann::json::parse(big_score());
  for (auto _ : st) {
    auto k = serial::from_json_value<kavel::CompositeKavel>(value);
    if (!k) st.SkipWithError(k.error().to_string().c_str());
    benchmark::DoNotOptimize(k);
  }
}

// The reading alone, from nodes parsed before.
void BM_ReadScoreParsed(benchmark::State& st) {
  const std::string text = big_score();
  const serial::Parsed parsed = serial::parse_json_partial(text);
  for (auto _ : st)
    benchmark::DoNotOptimize(serial::Serial<kavel::CompositeKavel>::read(serial::In{parsed.root}));
}

void BM_CompileScore(benchmark::State& st) {
  const auto k = serial::from_json_text<kavel::CompositeKavel>(big_score());
  if (!k) return st.SkipWithError(k.error().to_string().c_str());
  size_t events = 0;
  for (auto _ : st) {
    auto c = k->compile();
    events = c.events.size();
    benchmark::DoNotOptimize(c);
  }
  st.counters["events"] = double(events);
}

}  // namespace

BENCHMARK(BM_ReadScoreText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadScoreValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadScoreParsed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileScore)->Unit(benchmark::kMillisecond);
