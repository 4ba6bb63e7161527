// The application's OSC input on 10,000 messages, each one float to a plain address bound to a
// knob (100 rows over 50 attenuverters): matched, pushed onto the MIDI-action ring and echoed to the
// interface (aim: under 5 µs a message).
// - BM_TenThousandMessagesToPlainAddresses: the input's own work, the parsed messages handed in as
//   the matcher hands on what it receives;
// - BM_TenThousandMessagesOverTheLoopback: end to end, each message a datagram to the input's port,
//   received, parsed and matched on the listener's and the matcher's threads. The sender keeps at
//   most 64 messages in flight, as the socket's receive buffer would drop a flood; each send and
//   receive is a system call, which is most of this case's time.
// The ring and the echoes are emptied as the audio thread and the frame would.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dorvek_osc/wire.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_gui/osc.hpp"
#include "vesk_midi/resolve.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using vesk::gui::osc::OscIn;

constexpr int kMessages = 10'000;
constexpr uint64_t kInFlight = 64;
constexpr int kRows = 100;

void put_str(std::vector<uint8_t>& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
  while (b.size() % 4 != 0) b.push_back(0);
}

// "/bench/{k}" with one float.
std::vector<uint8_t> message(int k, float value) {
  std::vector<uint8_t> b;
  put_str(b, "/bench/" + std::to_string(k));
  put_str(b, ",f");
  const uint32_t v = std::bit_cast<uint32_t>(value);
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

// The input with its 100 rows, listening on a free port with a ring of its own.
struct Bench {
  vesk::GraphBuilder builder{vesk::nodes::shared_registry()};
  std::shared_ptr<OscIn> in;
  std::shared_ptr<vesk::SpscRing<vesk::gui::MidiAction>> ring =
      std::make_shared<vesk::SpscRing<vesk::gui::MidiAction>>(1024);

  Bench() {
    vesk::midi::MidiMap rows;
    for (int k = 0; k < kRows; k += 2) {
      const std::string node = vesk::midi::node_id_str(*builder.add("attenuvert"));
      rows.osc.push_back(vesk::midi::OscBinding::knob("/bench/" + std::to_string(k), node, "gain"));
      rows.osc.push_back(vesk::midi::OscBinding::knob("/bench/" + std::to_string(k + 1), node, "gain"));
    }
    // Nothing here writes a setting.
    vesk::storage::Storage storage(std::make_shared<vesk::storage::Fs>(std::filesystem::temp_directory_path()));
    in = OscIn::create(storage, std::make_shared<vesk::Transport>(), true, 0);
    in->reload(rows, builder.doc(), vesk::nodes::shared_registry());
    in->set_ring(ring);
    while (!in->status().active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // What the audio thread and the frame take.
  void empty() {
    while (ring->pop()) {
    }
    (void)in->drain_writes();
  }
};

void BM_TenThousandMessagesToPlainAddresses(benchmark::State& state) {
  Bench bench;
  std::vector<dorvek::osc::Packet> packets;
  for (int i = 0; i < kMessages; ++i) {
    auto parsed = dorvek::osc::parse_at_depth(message(i % kRows, static_cast<float>(i % 128) / 127.0f), 0);
    packets.push_back(std::move(*parsed));
  }
  for (auto _ : state) {
    for (int i = 0; i < kMessages; i += 500) {
      for (int k = i; k < i + 500; ++k) bench.in->receive(packets[k]);
      bench.empty();
    }
  }
  if (bench.in->status().last_unbound) state.SkipWithError("a message matched nothing");
  state.SetItemsProcessed(state.iterations() * kMessages);  // a message's time: 1 / items_per_second
}
BENCHMARK(BM_TenThousandMessagesToPlainAddresses)->Unit(benchmark::kMillisecond);

void BM_TenThousandMessagesOverTheLoopback(benchmark::State& state) {
  Bench bench;
  OscIn* in = bench.in.get();
  if (in->status().state != "listening") {
    state.SkipWithError(in->status().line().c_str());
    return;
  }
  std::vector<std::vector<uint8_t>> datagrams;
  for (int i = 0; i < kMessages; ++i) datagrams.push_back(message(i % kRows, static_cast<float>(i % 128) / 127.0f));

  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(in->status().port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);

  uint64_t sent = 0;
  uint64_t counted = 0;  // as the input last said
  // Waits until at most `in_flight` messages are on their way; false when the input stops counting
  // (a datagram lost on the way).
  const auto wait_below = [&](uint64_t in_flight) {
    auto stalled = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (sent - counted > in_flight) {
      bench.empty();
      std::this_thread::yield();
      const uint64_t now = in->status().messages;
      if (now != counted) stalled = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      else if (std::chrono::steady_clock::now() > stalled) return false;
      counted = now;
    }
    return true;
  };
  for (auto _ : state) {
    for (const std::vector<uint8_t>& d : datagrams) {
      if (sent - counted >= kInFlight && !wait_below(kInFlight / 2)) break;
      sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      ++sent;
    }
    if (!wait_below(0)) {
      state.SkipWithError(("the input stopped counting: " + in->status().line()).c_str());
      break;
    }
  }
  close(fd);
  if (in->status().parse_errors != 0) state.SkipWithError("the listener dropped datagrams");
  state.SetItemsProcessed(state.iterations() * kMessages);  // a message's time: 1 / items_per_second
}
BENCHMARK(BM_TenThousandMessagesOverTheLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
