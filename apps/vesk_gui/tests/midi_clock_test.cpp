// The MIDI clock: the audio thread's tap on synthetic sub-blocks (start, ticks at the frames they
// fall on, stop, song positions, continue, jumps, a full ring), and the sender thread over the
// fake MIDI service (the status lines, a port chosen or changed mid-song, Stop when dropped,
// messages in order and never ahead of their instants), and the clock inside a running audio.
#include "vesk_gui/midi_clock.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio_fixture.hpp"
#include "dorvek_midi/fake.hpp"
#include "dorvek_testkit/alloc_guard.hpp"

namespace vesk::gui::midi_clock {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Kind = ClockEvent::Kind;

constexpr float kRate = 48000.0f;

// One sub-block as the output sink tells it.
struct Step {
  // The beats at the start and the end of the sub-block; at is the stream instant of its first
  // frame, in nanoseconds.
  double b0, b1;
  bool playing = true;
  uint64_t frames = 512;
  int64_t at = 0;
};

// Step has its fields in another order than ClockChunk, so that a case can write {beat, beat,
// false} and leave the frame count and the instant at their defaults.
ClockChunk chunk_of(const Step& s) { return ClockChunk{s.b0, s.b1, s.frames, s.at, kRate, s.playing}; }

// A tap over its own ring, and what it pushed.
struct Tap {
  // The tap is bound to the ring and the counter, so both have to be declared, and thus built,
  // before it.
  SpscRing<ClockStamp> ring;
  std::atomic<uint32_t> dropped{0};
  ClockTap tap{ring, dropped};

  explicit Tap(size_t capacity = 1024) : ring(capacity) {}
  std::vector<ClockStamp> take() {
    std::vector<ClockStamp> out;
    while (auto stamp = ring.pop()) out.push_back(*stamp);
    return out;
  }
  // The tap remembers where the last sub-block ended, so a second run() on the same Tap goes on
  // from the first one and is not a new start.
  std::vector<ClockStamp> run(std::initializer_list<Step> steps) {
    for (const Step& s : steps) tap.chunk(chunk_of(s));
    return take();
  }
};

// Drops the instants, for tests that compare just the kinds and positions of the events.
std::vector<ClockEvent> events(const std::vector<ClockStamp>& stamps) {
  std::vector<ClockEvent> out;
  for (const ClockStamp& s : stamps) out.push_back(s.event);
  return out;
}

const ClockEvent kStart = ClockEvent::start(), kTick = ClockEvent::tick(), kContinue = ClockEvent::resume(),
                 kStop = ClockEvent::stop();
ClockEvent spp(uint16_t sixteenths) { return ClockEvent::song_position(sixteenths); }
std::vector<ClockEvent> ticks(size_t n) { return std::vector<ClockEvent>(n, kTick); }
std::vector<ClockEvent> operator+(std::vector<ClockEvent> a, const std::vector<ClockEvent>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Turns the events into words, so a failed comparison can be read. The song position is part of
// the text, so comparing two texts compares the positions too.
std::string describe(const std::vector<ClockEvent>& list) {
  std::string out;
  for (const ClockEvent& e : list) {
    switch (e.kind) {
      case Kind::Tick: out += "tick "; break;
      case Kind::Start: out += "start "; break;
      case Kind::Continue: out += "continue "; break;
      case Kind::Stop: out += "stop "; break;
      case Kind::SongPosition: out += "spp" + std::to_string(e.position) + " "; break;
    }
  }
  return out;
}

TEST(MidiClockTap, SubBlocksGiveTheClockEvents) {
  struct Case {
    const char* what;
    std::vector<Step> before;  // played first; their events are not checked
    std::vector<Step> steps;
    // Tick n falls on beat n/24, and a sub-block owns its first beat but not its last. From 0 to
    // 0.03 there is tick 0 alone, as tick 1 is at 0.0417; from 0 to 0.05 there are both. From 0 to
    // 4.0 there are ticks 0 to 95, which makes 96, and tick 96 belongs to the next sub-block.
    std::vector<ClockEvent> want;
  };
  // Song positions count whole sixteenths, four to a beat: beat 5 is 20, and beat 3.2 is 12.8 and
  // is sent as 12. Beat 5000 would be 20000, more than the 14 bits of the MIDI message can hold,
  // so it is sent as 16383. A jump inside a sub-block reports where the sub-block ends: 9.0 gives
  // 36, 0.25 gives 1.
  const Case cases[] = {
      {"stopped from the start: nothing", {}, {{0, 0, false}, {0, 0, false}}, {}},
      {"play from beat 0: start, then the tick on beat 0", {}, {{0, 0.03}}, {kStart, kTick}},
      {"play away from 0: song position, continue", {}, {{5, 5.01}}, {spp(20), kContinue, kTick}},
      {"1.0 to 1.04 after a sub-block ending on 1.0: tick 24 only", {{0.96, 1.0}}, {{1.0, 1.04}}, {kTick}},
      {"stop at 3.2 and play: stop, then song position 12 and continue",
       {{3.1, 3.2}},
       {{3.2, 3.2, false}, {3.2, 3.2, false}, {3.2, 3.25}},
       {kStop, spp(12), kContinue, kTick}},
      {"moved to 0 while stopped: song position 0 at once, play sends start",
       {{3.1, 3.2}, {3.2, 3.2, false}},
       {{0, 0, false}, {0, 0.05}},
       {spp(0), kStart, kTick, kTick}},
      {"moved to 3000 beats while stopped", {{0, 0, false}}, {{3000, 3000, false}}, {spp(12000)}},
      {"past 16383 sixteenths the position stays there", {{0, 0, false}}, {{5000, 5000, false}}, {spp(16383)}},
      {"a move between sub-blocks while playing is told", {{0, 0.02}}, {{8, 8.02}}, {spp(32), kTick}},
      {"a move inside a sub-block: song position at the sub-block, ticks on from its end",
       {{0, 0.02}},
       {{0.02, 9.0}, {9.0, 9.02}},
       {spp(36), kTick}},
      {"a move back inside a sub-block", {{0, 0.5}}, {{0.5, 0.25}, {0.25, 0.27}}, {spp(1), kTick}},
      {"four beats in one sub-block are played", {}, {{0, 4.0}}, std::vector<ClockEvent>{kStart} + ticks(96)},
      {"over four beats is a jump", {}, {{0, 4.5}}, {kStart, spp(18)}},
      {"a tempo past any reason gives a song position, not a storm of ticks",
       {{0, 0.02}},
       {{0.02, 1e15}},
       {spp(16383)}},
      {"no frames: no ticks", {{0, 0.02}}, {{0.02, 0.5, true, 0}}, {}},
      {"stopped and moved at once: stop; the position follows on play",
       {{0, 0.5}},
       {{2, 2, false}, {2, 2.02}},
       {kStop, spp(8), kContinue, kTick}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tap t;
    for (const Step& s : c.before) t.tap.chunk(chunk_of(s));
    (void)t.take();
    for (const Step& s : c.steps) t.tap.chunk(chunk_of(s));
    const auto got = events(t.take());
    EXPECT_EQ(describe(got), describe(c.want));
    // Nothing was dropped, so the lists above are the tap's whole output and were not cut short by
    // a full ring.
    EXPECT_EQ(t.dropped.load(), 0u);
  }
}

TEST(MidiClockTap, At120BpmTheTicksFallEvery20Point8MsOfStreamTime) {
  // 512 frames at 48 kHz and 120 BPM are 0.021333 beats and 10.667 ms.
  Tap t;
  const int64_t t0 = 7'000'000'000;
  for (int k = 0; k < 10; ++k) {
    // At 120 BPM a beat lasts 24000 frames. Ten sub-blocks reach beat 0.2133, which takes in ticks
    // 0 to 5 (tick 5 is at 0.2083) but not tick 6 at 0.25.
    Step s{k * 512.0 / 24000.0, (k + 1) * 512.0 / 24000.0};
    s.at = audio::frame_instant(t0, k * 512.0, kRate);
    t.tap.chunk(chunk_of(s));
  }
  const auto got = t.take();
  ASSERT_EQ(describe(events(got)), describe(std::vector<ClockEvent>{kStart} + ticks(6)));
  // Start carries the same instant as the tick on beat 0 that follows it, which is why the loop
  // below counts ticks from i - 1.
  EXPECT_EQ(got[0].instant_ns, t0);
  for (size_t i = 1; i < got.size(); ++i) {
    const double want = static_cast<double>(t0) + static_cast<double>(i - 1) * 1e9 / 48.0;  // 20.833 ms apart
    EXPECT_NEAR(static_cast<double>(got[i].instant_ns), want, 2.0) << "tick " << i - 1;
  }
  // After a sub-block ending on beat 1.0, tick 24 sits on the first frame of 1.0 → 1.04, and tick
  // 25 (beat 1.0417) in the sub-block after.
  Tap u;
  u.run({{0.96, 1.0}});
  // 960 frames are 20 ms, and 0.04 beats in 20 ms is again 120 BPM.
  const auto at_one = u.run({{1.0, 1.04, true, 960, 9'000'000'000}});
  ASSERT_EQ(at_one.size(), 1u);
  EXPECT_EQ(at_one[0].instant_ns, 9'000'000'000);
  const auto next = u.run({{1.04, 1.08, true, 960, 9'020'000'000}});
  ASSERT_EQ(next.size(), 1u);
  // Tick 25 lies 0.00167 beats into a sub-block of 0.04 beats, so it is due about 0.833 ms after
  // the first frame. The tolerance of 2 ns is for rounding.
  EXPECT_NEAR(static_cast<double>(next[0].instant_ns), 9'020'000'000 + (25.0 / 24 - 1.04) / 0.04 * 20e6, 2.0);
}

TEST(MidiClockTap, NoSubBlockGivesMoreThan96TicksWhateverTheBeats) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // Spans and positions around the limit of four beats, and values that no integer tick can
  // represent.
  const double odd[] = {0, 1e-9, 3.999999, 4.0, 4.000001, 100, 1e6, 1e18, 1e300, inf, -inf, nan, -7.5, -1e300};
  Tap t(4096);
  double at = 0;
  size_t total = 0;
  for (int i = 0; i < 2000; ++i) {
    // One sub-block in seven starts at a position from the list, as after a jump; the others go on
    // from where the last one ended.
    const double from = (i % 7 == 0) ? odd[(i / 7) % std::size(odd)] : at;
    const double span = odd[(i * 5) % std::size(odd)];
    const double to = from + span;
    t.tap.chunk(chunk_of({from, to, i % 13 != 0, static_cast<uint64_t>(i % 3 == 0 ? 1 : 512)}));
    // An infinite or NaN end would stay in the position and spoil the sub-blocks after it, so the
    // walk goes back to 0.
    at = std::isfinite(to) ? to : 0;
    const auto got = t.take();
    size_t n = 0;
    for (const ClockStamp& s : got) n += s.event.kind == Kind::Tick;
    ASSERT_LE(n, 96u) << "from " << from << " to " << to;
    // The 96 ticks of four beats and at most three other messages, such as a stop, a song position
    // and a continue.
    ASSERT_LE(got.size(), 99u);
    total += got.size();
  }
  EXPECT_GT(total, 0u);
  // Converting a NaN or an infinity to an integer is undefined in C++, so tick_at() has to give
  // these cases fixed results: 0 for NaN and the ends of the range for the infinities.
  EXPECT_EQ(tick_at(nan), 0);
  EXPECT_EQ(tick_at(inf), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(tick_at(-inf), std::numeric_limits<int64_t>::min());
  // 3.2 beats are 76.8 ticks, and the result is 77, the first whole tick not before that beat. A
  // beat that lies on a tick gives that tick: 1.0 is 24.
  EXPECT_EQ(tick_at(3.2), 77);
  EXPECT_EQ(tick_at(1.0), 24);
}

// ---- The sender ----

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 20000ms) {
  // The sender works on its own thread, so its effects are polled for. The condition is tried
  // before the clock is read, so one that already holds succeeds without a sleep.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The one-byte MIDI messages: F8 is the clock tick, FA start, FB continue and FC stop.
const Bytes kF8{0xF8}, kFA{0xFA}, kFB{0xFB}, kFC{0xFC};
// The position goes out as two 7-bit halves, the low one first: 5 becomes F2 05 00, and 200
// becomes 72 and then 1.
Bytes spp_bytes(uint16_t v) { return {0xF2, static_cast<uint8_t>(v % 128), static_cast<uint8_t>(v / 128)}; }

// The fake service with two clock boxes, and a clock over its own ring.
struct Gear {
  // A clock made here works on these members from its own thread, so the Gear has to outlive it.
  dorvek::midi::FakeMidiSystem midi;
  SpscRing<ClockStamp> ring{audio::kClockEvents};
  std::atomic<uint32_t> dropped{0};

  Gear() {
    midi.add_output({"20:0", std::string("USB MIDI Clock")});
    midi.add_output({"24:0", std::string("Drum Machine")});
  }
  std::unique_ptr<MidiClock> clock(std::optional<std::string> port) {
    return MidiClock::start(&monotonic_ns, ring, dropped, std::move(port), midi);
  }
  // Events due at once, as the audio thread pushes them.
  void push(std::initializer_list<ClockEvent> list) {
    // The ring takes one producer and one consumer. The sender's thread is the consumer, so while
    // a clock runs, events may be pushed from one thread only.
    for (const ClockEvent& e : list) ASSERT_TRUE(ring.push(ClockStamp{e, 0}));
  }
  void push_ticks(int n) {
    for (int i = 0; i < n; ++i) push({kTick});
  }
  std::vector<Bytes> usb() const { return midi.sent_to("20:0"); }
  std::vector<Bytes> drums() const { return midi.sent_to("24:0"); }
};

TEST(MidiClockSender, StatusSaysWhereTheClockGoes) {
  struct Case {
    std::optional<std::string> port;
    std::string refuse_port, refuse_clients;
    std::string want;
  };
  const Case cases[] = {
      {std::nullopt, "", "", "MIDI clock off"},
      {"usb midi", "", "", "MIDI clock \u2192 usb midi"},
      {"Drum Machine", "", "", "MIDI clock \u2192 Drum Machine"},
      {"Synth", "", "", "MIDI clock: Synth not found \u2014 off"},
      {"USB", "busy", "", "MIDI clock: could not open USB MIDI Clock: busy \u2014 off"},
      {"USB", "", "no sequencer", "MIDI clock: no MIDI client: no sequencer \u2014 off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    dorvek::midi::FakeMidiSystem midi;
    midi.add_output({"20:0", std::string("USB MIDI Clock"), c.refuse_port});
    midi.add_output({"24:0", std::string("Drum Machine")});
    midi.refuse_clients(c.refuse_clients);
    SpscRing<ClockStamp> ring(4);
    std::atomic<uint32_t> dropped{0};
    auto clock = MidiClock::start(&monotonic_ns, ring, dropped, c.port, midi);
    // True in each row, also where the status ends in "off": sending() does not tell whether a
    // port is open.
    EXPECT_TRUE(clock->sending());
    // A found port is shown by the text that was asked for, as in "usb midi", but a port that
    // would not open is shown by its full name.
    EXPECT_EQ(clock->status(), c.want);
  }
}

TEST(MidiClockSender, AFullRingIsCountedInTheStatus) {
  Gear g;
  SpscRing<ClockStamp> small(4);
  std::atomic<uint32_t> dropped{0};
  ClockTap tap(small, dropped);
  tap.chunk(chunk_of({0, 0.5}));  // start and 12 ticks into 4 slots
  // Half a beat holds 12 ticks, so with the start there are 13 events; 4 fit and 9 are counted as
  // dropped.
  EXPECT_EQ(dropped.load(), 9u);
  auto clock = MidiClock::start(&monotonic_ns, small, dropped, std::string("USB"), g.midi);
  EXPECT_EQ(clock->status(), "MIDI clock \u2192 USB \u2014 9 ticks dropped");
  // What fitted still goes out.
  EXPECT_TRUE(eventually([&] { return g.usb().size() == 4; }));
  // The events that did not fit are the later ones, so the start is still the first message out.
  EXPECT_EQ(g.usb().front(), kFA);
}

TEST(MidiClockSender, WithoutAPortThePositionIsFollowedAndAPortChosenMidSongJoinsIt) {
  Gear g;
  auto clock = g.clock(std::nullopt);
  g.push({kStart});
  g.push_ticks(30);  // 30 clocks: 5 sixteenths
  // An empty ring shows that the sender takes events without a port too. If it left them there, it
  // would not know the position to join at.
  ASSERT_TRUE(eventually([&] { return g.ring.empty(); }));
  EXPECT_TRUE(g.usb().empty());
  clock->set_port("USB");
  ASSERT_TRUE(eventually([&] { return g.usb().size() == 2; }));
  EXPECT_EQ(g.usb(), (std::vector<Bytes>{spp_bytes(5), kFB}));
  // The status is polled as well, because it may change a little after the messages have gone out.
  EXPECT_TRUE(eventually([&] { return clock->status() == "MIDI clock \u2192 USB"; }));
  g.push({kTick});
  ASSERT_TRUE(eventually([&] { return g.usb().size() == 3; }));
  EXPECT_EQ(g.usb().back(), kF8);
}

TEST(MidiClockSender, APortChangeMidSongStopsTheOldPortAndJoinsTheNew) {
  Gear g;
  {
    auto clock = g.clock(std::string("USB"));
    g.push({kStart});
    g.push_ticks(12);
    ASSERT_TRUE(eventually([&] { return g.usb().size() == 13; }));
    clock->set_port("drum");
    // The song position and the continue arrive at the new port after the old one got its stop, so
    // the next line can read the old port without waiting.
    ASSERT_TRUE(eventually([&] { return g.drums().size() == 2; }));
    EXPECT_EQ(g.usb().back(), kFC);
    // 12 ticks at 6 to a sixteenth are 2 sixteenths.
    EXPECT_EQ(g.drums(), (std::vector<Bytes>{spp_bytes(2), kFB}));
    EXPECT_TRUE(eventually([&] { return clock->status() == "MIDI clock \u2192 drum"; }));
    // Off: Stop to the port it leaves, nothing more anywhere.
    clock->set_port(std::nullopt);
    ASSERT_TRUE(eventually([&] { return clock->status() == "MIDI clock off"; }));
    // The song position, the continue and now the stop.
    EXPECT_EQ(g.drums().size(), 3u);
    EXPECT_EQ(g.drums().back(), kFC);
    g.push_ticks(3);
    // The ring has to be drained before the port changes, or the three ticks might not be counted
    // in the position that is sent.
    ASSERT_TRUE(eventually([&] { return g.ring.empty(); }));
    // Back on while still playing: the new position (15 clocks: 2 sixteenths), then Continue.
    clock->set_port("USB");
    // The 13 messages from before, the stop at the first port change, and now the song position
    // and the continue.
    ASSERT_TRUE(eventually([&] { return g.usb().size() == 16; }));
    EXPECT_EQ(g.usb()[14], spp_bytes(2));
    EXPECT_EQ(g.usb()[15], kFB);
  }
  // Dropped while playing: Stop.
  EXPECT_EQ(g.usb().size(), 17u);
  // The drop adds one stop, the 17th message, to the port in use. The other port had its stop when
  // it was left and gets no second one.
  EXPECT_EQ(g.usb().back(), kFC);
  EXPECT_EQ(g.drums().size(), 3u);
}

TEST(MidiClockSender, DroppedWhileStoppedSendsNothingMore) {
  Gear g;
  {
    auto clock = g.clock(std::string("USB"));
    g.push({kStart, kTick, kStop});
    // Waiting inside the block makes sure that the stop has gone out before the clock is dropped,
    // so the drop finds the song already stopped.
    ASSERT_TRUE(eventually([&] { return g.usb().size() == 3; }));
  }
  EXPECT_EQ(g.usb(), (std::vector<Bytes>{kFA, kF8, kFC}));
}

// An output port that notes the stream clock at every message.
struct TimedOutput final : dorvek::midi::MidiSystem {
  struct Sent {
    Bytes bytes;
    int64_t at;
  };
  // Guards sent, which the sender's thread fills while the test reads it.
  std::mutex mu;
  std::vector<Sent> sent;

  struct Connection final : dorvek::midi::OutputConnection {
    TimedOutput* out;
    explicit Connection(TimedOutput* o) : out(o) {}
    dorvek::Result<dorvek::Ok, std::string> send(std::span<const uint8_t> bytes) override {
      // The time is read before the lock is taken. Time spent waiting for the mutex would
      // otherwise make a message look later than it was and could hide one that went out early.
      const int64_t at = monotonic_ns();
      std::lock_guard lock(out->mu);
      out->sent.push_back({Bytes(bytes.begin(), bytes.end()), at});
      return dorvek::Ok{};
    }
  };
  struct Client final : dorvek::midi::OutputClient {
    TimedOutput* out;
    explicit Client(TimedOutput* o) : out(o) {}
    std::vector<dorvek::midi::PortEntry> ports() override { return {{"1:0", std::string("Timed")}}; }
    dorvek::Result<std::unique_ptr<dorvek::midi::OutputConnection>, std::string> connect(
        const dorvek::midi::PortEntry&, std::string_view) override {
      return std::unique_ptr<dorvek::midi::OutputConnection>(std::make_unique<Connection>(out));
    }
  };
  dorvek::Result<std::unique_ptr<dorvek::midi::InputClient>, std::string> input_client(std::string_view) override {
    return dorvek::unexpected(std::string("no inputs here"));
  }
  dorvek::Result<std::unique_ptr<dorvek::midi::OutputClient>, std::string> output_client(std::string_view) override {
    return std::unique_ptr<dorvek::midi::OutputClient>(std::make_unique<Client>(this));
  }
  // Returns a copy and empties nothing, unlike Tap::take(), so the test can call it again and
  // again while it waits.
  std::vector<Sent> take() {
    std::lock_guard lock(mu);
    return sent;
  }
};

TEST(MidiClockSender, MessagesLeaveInOrderAndNeverBeforeTheirInstant) {
  TimedOutput out;
  SpscRing<ClockStamp> ring(64);
  std::atomic<uint32_t> dropped{0};
  auto clock = MidiClock::start(&monotonic_ns, ring, dropped, std::string("Timed"), out);
  // Start 3 ms ahead, then a tick every 2.5 ms, some nearer than the spun stretch, some further.
  const int64_t t0 = monotonic_ns() + 3'000'000;
  // The start and the first tick share one instant, so this also checks that messages due together
  // keep the order they were pushed in.
  std::vector<ClockStamp> stamps{{kStart, t0}};
  for (int i = 0; i < 12; ++i) stamps.push_back({kTick, t0 + i * 2'500'000});
  for (ClockStamp& s : stamps) ASSERT_TRUE(ring.push(s));
  ASSERT_TRUE(eventually([&] { return out.take().size() == stamps.size(); }));
  const auto sent = out.take();
  for (size_t i = 0; i < sent.size(); ++i) {
    const auto want = stamps[i].event.bytes();
    EXPECT_EQ(sent[i].bytes, Bytes(want.span().begin(), want.span().end())) << "message " << i;
    // Only earliness is checked. How late a message leaves depends on the system's scheduling, so
    // a limit on that side could fail by chance.
    EXPECT_GE(sent[i].at, stamps[i].instant_ns) << "message " << i << " went out early";
  }
}

// ---- The audio thread's budget ----

TEST(MidiClockTap, TenThousandSubBlocksWithJumpsAndPortChangesAllocateAndLockNothing) {
  Gear g;
  auto clock = g.clock(std::string("USB"));
  ClockTap tap(g.ring, g.dropped);
  const std::optional<std::string> ports[] = {std::string("drum"), std::nullopt, std::string("USB"),
                                              std::string("Synth")};
  // Each status belongs to the port with the same index above.
  const std::string statuses[] = {"MIDI clock \u2192 drum", "MIDI clock off", "MIDI clock \u2192 USB",
                                  "MIDI clock: Synth not found \u2014 off"};
  double beats = 0;
  bool playing = true;
  int64_t at = 1'000'000;  // long past: every event is due at once
  size_t locks = 0;
  for (int batch = 0; batch < 10; ++batch) {
    clock->set_port(ports[batch % std::size(ports)]);  // the interface thread's change
    // Compares just the beginning, because the status may go on with a count of dropped ticks. The
    // wait stays outside the guard below, since status() returns a string and may allocate.
    ASSERT_TRUE(eventually([&] { return clock->status().starts_with(statuses[batch % std::size(ports)]); }));
    // The count is for this thread, which plays the audio thread here; locks taken by the sender
    // are not part of it.
    const size_t locks_before = dorvek::testkit::thread_mutex_locks();
    {
      dorvek::testkit::AllocGuard guard;
      for (int i = 0; i < 1000; ++i) {
        // Numbers the sub-blocks from 0 to 9999 across the batches, so the jumps below fall on
        // different places in each batch.
        const int n = batch * 1000 + i;
        double from = beats;
        if (n % 97 == 0) from = static_cast<double>(n % 64);  // moved between sub-blocks
        double to = playing ? from + 512.0 / 24000.0 : from;
        if (n % 211 == 0) to = from + 37.0;  // moved while the sub-block rendered
        if (n % 389 == 0) to = from - 3.0;
        // The flip comes after the end beat is worked out, so a sub-block that has just stopped
        // can still cover a stretch of beats.
        if (n % 150 == 0) playing = !playing;
        tap.chunk(ClockChunk{from, to, 512, at, kRate, playing});
        beats = to;
        // 512 frames at 48 kHz in nanoseconds.
        at += 10'666'667;
      }
    }
    locks += dorvek::testkit::thread_mutex_locks() - locks_before;
  }
  EXPECT_EQ(locks, 0u);
  // The sender kept up with some of it on every port it was given.
  EXPECT_TRUE(eventually([&] { return g.ring.empty(); }));
  EXPECT_FALSE(g.usb().empty());
  EXPECT_FALSE(g.drums().empty());
}

// ---- Inside the running audio ----

TEST(MidiClockAudio, EveryAudioStartRunsAClockOnTheConfiguredPort) {
  testing::TonePatch patch;
  dorvek::audio::FakeLayer layer;
  testing::one_output(layer);
  samples::NoSamples samples;
  Gear g;
  audio::StartInputs in;
  // The inputs are pointers to locals declared before the inner block, so these are still there
  // when the audio ends with that block.
  in.builder = &patch.builder;
  in.registry = &nodes::shared_registry();
  in.samples = &samples;
  in.devices = &layer;
  in.clock_port = "usb";
  in.midi = &g.midi;
  {
    auto started = audio::Audio::start(in);
    ASSERT_TRUE(started.has_value()) << started.error();
    audio::Audio& a = **started;
    EXPECT_EQ(a.midi_clock().status(), "MIDI clock \u2192 usb");
    ASSERT_TRUE(a.transport()->playing());
    // The fake layer renders when it is told to, so the amount played is exact: 4096 frames reach
    // beat 0.1707, past tick 4 at 0.1667. That gives five ticks and the start, the 6 messages
    // awaited below.
    for (int i = 0; i < 8; ++i) layer.last_output()->render(512);  // 0.17 beats at 120 BPM
    // Start and the ticks of beats 0 to 4/24, each sent at its instant: all of them out before the
    // port changes, so that none is left to reach the new port after its Continue.
    ASSERT_TRUE(eventually([&] { return g.usb().size() >= 6; }));
    EXPECT_EQ(g.usb()[0], kFA);
    for (size_t i = 1; i < g.usb().size(); ++i) EXPECT_EQ(g.usb()[i], kF8) << i;
    // The settings' port change goes to the running sender.
    a.midi_clock().set_port("drum");
    ASSERT_TRUE(eventually([&] { return g.drums().size() == 2; }));
    // The new port gets a song position first and then this continue, as at a port change without
    // the audio around it.
    EXPECT_EQ(g.drums()[1], kFB);
  }
  // The audio's end stops the gear.
  EXPECT_EQ(g.drums().back(), kFC);
  // This stop dates from the port change, while the one on the other port comes from the end of
  // the audio.
  EXPECT_EQ(g.usb().back(), kFC);
}

}  // namespace
}  // namespace vesk::gui::midi_clock
