// The OSC parser on a bundle of 16 messages (aim: under 1 µs a message), and the matcher on a
// pattern with many "*" against a 200-byte address that it does not match (aim: under 50 µs).
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "dorvek_osc/pattern.hpp"
#include "dorvek_osc/wire.hpp"

namespace {

void put_str(std::vector<std::uint8_t>& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
  while (b.size() % 4 != 0) b.push_back(0);
}

void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int k = 3; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// A bundle of 16 messages such as a control surface sends: "/mixer/N/gain" with one float.
std::vector<std::uint8_t> sixteen_message_bundle() {
  std::vector<std::uint8_t> b;
  put_str(b, "#bundle");
  put_u32(b, 0);
  put_u32(b, 1);
  for (int k = 0; k < 16; ++k) {
    std::vector<std::uint8_t> m;
    put_str(m, "/mixer/" + std::to_string(k + 1) + "/gain");
    put_str(m, ",f");
    put_u32(m, std::bit_cast<std::uint32_t>(0.05f * static_cast<float>(k)));
    put_u32(b, static_cast<std::uint32_t>(m.size()));
    b.insert(b.end(), m.begin(), m.end());
  }
  return b;
}

void BM_ParseBundleOf16(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = sixteen_message_bundle();
  for (auto _ : state) {
    auto packet = dorvek::osc::parse_at_depth(bytes, 0);
    benchmark::DoNotOptimize(packet);
  }
  state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_ParseBundleOf16);

void BM_MatchStarsAgainst200Bytes(benchmark::State& state) {
  const std::string address = "/" + std::string(199, 'a');
  bool matched = false;
  for (auto _ : state) {
    matched = dorvek::osc::matches("/*a*a*a*a*b", address);
    benchmark::DoNotOptimize(matched);
  }
  if (matched) state.SkipWithError("the pattern must not match");
}
BENCHMARK(BM_MatchStarsAgainst200Bytes)->Unit(benchmark::kMicrosecond);

}  // namespace
