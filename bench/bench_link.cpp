// The tempo link's hot paths: the host clock read on the audio thread, a discovery message handled
// by an engine that knows 64 peers, and an alive message encoded and decoded.

#include <benchmark/benchmark.h>

#include <chrono>

#include "dorvek_link/clock.hpp"
#include "dorvek_link/session.hpp"
#include "dorvek_link/wire.hpp"

namespace {

using namespace dorvek::link;

void BM_HostClockNow(benchmark::State& state) {
  const HostClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(clock.now());
}
BENCHMARK(BM_HostClockNow);

void BM_HostClockMicros(benchmark::State& state) {
  const HostClock clock;
  const auto t = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(clock.micros(t));
  }
}
BENCHMARK(BM_HostClockMicros);

NodeId numbered(int i) {
  NodeId id = NodeId::of("peer0000");
  id.bytes[6] = uint8_t('0' + i / 10);
  id.bytes[7] = uint8_t('0' + i % 10);
  return id;
}

Discovery alive_of(NodeId id, NodeId session) {
  return Discovery{{Timeline{500'000, 1'000'000, 2'000'000}, Session{session}, StartStop{true, 0, 5},
                    Endpoint{Ipv4::of(10, 0, 0, 2), 4000}},
                   id, 0, 1, 5};
}

// A joined member hears the next alive of one of its 64 peers (a refresh: the common case).
void BM_OnDiscovery64Peers(benchmark::State& state) {
  Engine e(SessionSettings{}, NodeId::of("self0000"), Endpoint{Ipv4::of(10, 0, 0, 1), 5000}, 0);
  e.tick(2'000'000);
  const SocketAddr from = SocketAddr::of(Ipv4::of(10, 0, 0, 2), 20808);
  std::vector<Discovery> messages;
  for (int i = 0; i < 64; ++i) {
    messages.push_back(alive_of(numbered(i), e.session()));
    e.on_discovery(from, messages.back(), 2'000'001);
  }
  int64_t now = 2'000'002;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(e.on_discovery(from, messages[i], now++));
    i = (i + 1) % messages.size();
  }
}
BENCHMARK(BM_OnDiscovery64Peers);

void BM_AliveEncode(benchmark::State& state) {
  const Discovery d = alive_of(NodeId::of("abcdefgh"), NodeId::of("abcdefgh"));
  std::vector<uint8_t> out;
  for (auto _ : state) {
    d.encode_into(out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AliveEncode);

void BM_AliveDecode(benchmark::State& state) {
  const std::vector<uint8_t> bytes = alive_of(NodeId::of("abcdefgh"), NodeId::of("abcdefgh")).encode();
  for (auto _ : state) benchmark::DoNotOptimize(Discovery::decode(bytes));
}
BENCHMARK(BM_AliveDecode);

}  // namespace
