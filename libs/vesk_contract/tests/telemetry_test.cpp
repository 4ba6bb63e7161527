// Telemetry cells: values, the load meter, the three-slot frame exchange and the display sizes;
// writes allocate nothing; one writer and one reader thread (run under the tsan preset too).

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_contract/telemetry/cells.hpp"
#include "vesk_contract/telemetry/frame.hpp"
#include "vesk_contract/telemetry/load.hpp"

using namespace vesk::telemetry;
using dorvek::testkit::AllocGuard;

TEST(Cells, ValuesAndClamping) {
  ScalarCell s;
  EXPECT_EQ(s.get(), 0.0f);
  s.set(-0.25f);
  EXPECT_EQ(s.get(), -0.25f);
  s.set(NAN);
  EXPECT_TRUE(std::isnan(s.get()));

  StatusCell st;
  EXPECT_EQ(st.get(), 0);
  st.set(7);
  EXPECT_EQ(st.get(), 3);
  st.set(2);
  EXPECT_EQ(st.get(), 2);
  st.set(255);
  EXPECT_EQ(st.get(), 3);

  ProbeGate g;
  EXPECT_FALSE(g.is_enabled());
  g.set_enabled(true);
  EXPECT_TRUE(g.is_enabled());
}

TEST(Cells, FreshProbeBlock) {
  const auto p = ProbeShared::make();
  for (const auto& v : p->voices) {
    EXPECT_EQ(v.peak.get(), 0.0f);
    EXPECT_EQ(v.last.get(), 0.0f);
    EXPECT_FALSE(v.live.is_enabled());
  }
  EXPECT_EQ(p->peak.get(), 0.0f);
  EXPECT_EQ(p->rms.get(), 0.0f);
  EXPECT_EQ(p->last.get(), 0.0f);
  EXPECT_TRUE(p->enabled.is_enabled());
  EXPECT_EQ(p->status.get(), 0);
  EXPECT_FALSE(p->per_voice.is_enabled());
}

TEST(Cells, WritingAllocatesNothing) {
  const auto p = ProbeShared::make();
  auto [tap, cell] = LoadTap::create();
  auto [writer, reader] = frame_exchange(XyFrame{});
  AllocGuard guard;
  p->voices[31].peak.set(0.5f);
  p->voices[31].live.set_enabled(true);
  p->peak.set(1.0f);
  p->rms.set(0.7f);
  p->status.set(2);
  tap.record(Elapsed{0, 5'000'000}, 480, 48000.0f);
  (void)cell.read();
  writer.write_with([](XyFrame& f) {
    f.points_buf[0] = {0.5f, -0.5f};
    f.count = 1;
  });
  EXPECT_EQ(reader.read().points().size(), 1u);
  EXPECT_EQ(guard.allocations(), 0u);
}

TEST(LoadMeter, AMeasuredBlockIsRecordedIntoTheCellATapWasMadeFor) {
  auto made = LoadTap::create();
  LoadCell cell = made.second;
  LoadTap tap = LoadTap::writing(cell);
  int runs = 0;
  // 10 ms of work for 48 frames at 48 kHz (1 ms of audio): an overrun.
  tap.measure(48, 48000.0f, [&] {
    ++runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  EXPECT_EQ(runs, 1);
  const LoadCell::Reading r = cell.read();
  EXPECT_GE(r.peak, 10.0f);
  EXPECT_FLOAT_EQ(r.current, r.peak * 0.1f);
  EXPECT_EQ(r.overruns, 1u);
  // No frames: the block still runs, nothing is recorded.
  tap.measure(0, 48000.0f, [&] { ++runs; });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(cell.read().peak, 0.0f);
}

TEST(LoadMeter, Records) {
  auto [tap, cell] = LoadTap::create();
  EXPECT_EQ(cell.read(), (LoadCell::Reading{0.0f, 0.0f, 0}));
  // Nothing for no frames or no rate.
  tap.record(Elapsed{1, 0}, 0, 48000.0f);
  tap.record(Elapsed{1, 0}, 480, 0.0f);
  tap.record(Elapsed{1, 0}, 480, -1.0f);
  tap.record(Elapsed{1, 0}, 480, NAN);
  EXPECT_EQ(cell.read(), (LoadCell::Reading{0.0f, 0.0f, 0}));

  // Half the budget: 5 ms for 480 frames at 48 kHz.
  tap.record(Elapsed{0, 5'000'000}, 480, 48000.0f);
  EXPECT_EQ(cell.read(), (LoadCell::Reading{0.05f, 0.5f, 0}));
  // The second read in a row: peak taken, overruns kept.
  EXPECT_EQ(cell.read(), (LoadCell::Reading{0.05f, 0.0f, 0}));

  // Exactly the budget is load 1.0 and an overrun.
  tap.record(Elapsed{0, 10'000'000}, 480, 48000.0f);
  const auto r = cell.read();
  EXPECT_EQ(r.peak, 1.0f);
  EXPECT_EQ(r.current, 0.05f + (1.0f - 0.05f) * 0.1f);
  EXPECT_EQ(r.overruns, 1u);
  EXPECT_EQ(cell.read().overruns, 1u);
  // The peak is the highest since the last read, not the last.
  tap.record(Elapsed{0, 20'000'000}, 480, 48000.0f);
  tap.record(Elapsed{0, 1'000'000}, 480, 48000.0f);
  const auto r2 = cell.read();
  EXPECT_EQ(r2.peak, 2.0f);
  EXPECT_EQ(r2.overruns, 2u);
  EXPECT_EQ(Elapsed::of(std::chrono::milliseconds(2500)), (Elapsed{2, 500'000'000}));
}

namespace {
struct Tagged {
  uint32_t seq = 0;
  std::array<uint32_t, 64> copies{};  // every copy equals seq in a complete frame
};
void fill(Tagged& t, uint32_t seq) {
  t.seq = seq;
  t.copies.fill(seq);
}
}  // namespace

TEST(FrameExchange, NewestFrameWins) {
  Tagged initial;
  fill(initial, 100);
  auto [writer, reader] = frame_exchange(initial);
  EXPECT_EQ(reader.read().seq, 100u);  // before any write: the initial frame
  EXPECT_EQ(reader.read().seq, 100u);
  for (uint32_t i = 1; i <= 3; ++i) writer.write_with([&](Tagged& t) { fill(t, i); });
  EXPECT_EQ(reader.read().seq, 3u);
  EXPECT_EQ(reader.read().seq, 3u);  // nothing new: the same frame again
  writer.write_with([&](Tagged& t) { fill(t, 4); });
  EXPECT_EQ(reader.read().seq, 4u);
  // A callback that leaves its slot alone still publishes it: here slot 0, never written since the
  // reader gave it up, still holding the initial frame.
  writer.write_with([](Tagged&) {});
  EXPECT_EQ(reader.read().seq, 100u);
  // Long runs keep the three slots distinct.
  for (uint32_t i = 10; i < 40; ++i) {
    writer.write_with([&](Tagged& t) { fill(t, i); });
    if (i % 3 == 0) {
      EXPECT_EQ(reader.read().seq, i);
    }
  }
}

TEST(FrameExchange, OneWriterOneReaderThread) {
  constexpr uint32_t kFrames = 20000;
  Tagged initial;
  auto [writer, reader] = frame_exchange(initial);
  std::thread audio([&w = writer] {
    for (uint32_t i = 1; i <= kFrames; ++i) w.write_with([&](Tagged& t) { fill(t, i); });
  });
  // The reader sees complete frames in increasing order, and at last the final one.
  uint32_t seen = 0;
  bool torn = false;
  bool backwards = false;
  while (seen != kFrames) {
    const Tagged& t = reader.read();
    for (uint32_t c : t.copies) torn |= c != t.seq;
    backwards |= t.seq < seen;
    seen = t.seq;
  }
  audio.join();
  EXPECT_FALSE(torn);
  EXPECT_FALSE(backwards);
}

TEST(Cells, OneWriterOneReaderThread) {
  constexpr uint32_t kRecords = 20000;
  const auto probe = ProbeShared::make();
  auto [tap, cell] = LoadTap::create();
  std::thread audio([&, &t = tap] {
    for (uint32_t i = 1; i <= kRecords; ++i) {
      probe->peak.set(static_cast<float>(i));
      probe->voices[i % kProbeVoices].live.set_enabled(i % 2 == 0);
      t.record(Elapsed{0, 10'000'000}, 480, 48000.0f);  // every record is an overrun
    }
  });
  float last_peak = 0;
  uint32_t overruns = 0;
  bool backwards = false;
  while (overruns != kRecords) {
    const float peak = probe->peak.get();
    backwards |= peak < last_peak;
    last_peak = peak;
    const auto r = cell.read();
    backwards |= r.overruns < overruns;
    overruns = r.overruns;
  }
  audio.join();
  EXPECT_FALSE(backwards);
  EXPECT_EQ(probe->peak.get(), static_cast<float>(kRecords));
}

TEST(DisplaySizes, Tables) {
  const std::pair<float, uint32_t> scope[] = {{0.0f, 5},  {1.0f, 10}, {2.4f, 20}, {2.5f, 50},  {3.0f, 50},
                                              {4.0f, 100}, {9.0f, 100}, {-3.0f, 5}, {NAN, 5}, {0.49f, 5}};
  for (const auto& [setting, ms] : scope) EXPECT_EQ(scope_millis_at(setting), ms) << setting;
  const std::pair<float, uint32_t> sizes[] = {{0.0f, 512}, {1.0f, 1024}, {1.5f, 2048}, {3.0f, 4096},
                                              {10.0f, 4096}, {-1.0f, 512}, {NAN, 512}};
  for (const auto& [setting, n] : sizes) EXPECT_EQ(size_at(setting), n) << setting;
}

TEST(DisplaySizes, XyPoints) {
  XyFrame f;
  EXPECT_TRUE(f.points().empty());
  f.count = 600;
  EXPECT_EQ(f.points().size(), 512u);
  f.points_buf[511] = {1.0f, 2.0f};
  f.count = 512;
  EXPECT_EQ(f.points().back(), (XyPoint{1.0f, 2.0f}));
  f.count = 3;
  EXPECT_EQ(f.points().size(), 3u);
  SpectrumFrame s;
  EXPECT_EQ(s.bins[127], (SpectrumBin{}));
}

TEST(DisplayFrames, KindFirstAndContentOnlyAsItsKind) {
  for (auto kind : {DisplayKind::Spectrum, DisplayKind::Scope, DisplayKind::Xy, DisplayKind::Levels}) {
    DisplayFrame f = DisplayFrame::of(kind);
    EXPECT_EQ(f.kind, kind);
    EXPECT_EQ(f.as<SpectrumFrame>() != nullptr, kind == DisplayKind::Spectrum);
    EXPECT_EQ(f.as<ScopeFrame>() != nullptr, kind == DisplayKind::Scope);
    EXPECT_EQ(f.as<XyFrame>() != nullptr, kind == DisplayKind::Xy);
    EXPECT_EQ(f.as<LevelsFrame>() != nullptr, kind == DisplayKind::Levels);
  }
  auto [writer, reader] = frame_exchange(DisplayFrame::of(DisplayKind::Xy));
  writer.write_with([](DisplayFrame& f) { f.as<XyFrame>()->count = 3; });
  EXPECT_EQ(reader.read().as<XyFrame>()->points().size(), 3u);
  EXPECT_EQ(DisplayFrame::of(DisplayKind::Levels).as<LevelsFrame>()->valid, 0);
}
