// The probe window's readout: its status on and off the path, its tag, number, scale and time
// labels; where the window sits; what it paints; the live seam into the cable probe.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "live_fixture.hpp"
#include "vesk_editor/cables/signal.hpp"
#include "vesk_editor/canvas/colors.hpp"
#include "vesk_view/cables/readout.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::test {
namespace {

using cables::ProbeStatus;
using cables::Readout;
using cables::TracePair;
using paint::Pt;
using paint::Shape;

// saw → gain → audio_out, and saw → a second gain that reaches no output.
struct ReadoutPatch : LivePatch {
  // Members initialise in declaration order, so the four block ids must stay above the two edges
  // that are built from them.
  NodeId saw = block("saw_osc", "saw");
  NodeId gain = block("gain", "gain");
  NodeId spare = block("gain", "spare");
  NodeId sink = block("audio_out", "out");
  Edge live_edge{out(saw, "out"), in(gain, "in")};
  Edge dead_edge{out(saw, "out"), in(spare, "in")};

  ReadoutPatch() {
    cable(live_edge.from, live_edge.to);
    cable(dead_edge.from, dead_edge.to);
    cable(out(gain, "out"), in(sink, "in"));
    // Puts the probe seam in front of the fixture's own `bodies`. The tests still hold that inner
    // object and can check what gets through to it.
    e->bodies = std::make_shared<cables::ProbeLive>(bodies);
  }
  // Works out the active nodes anew on each call and returns a separate Readout, so call it after
  // `set_live` and `trace`. One taken earlier has to be taken again.
  Readout readout(const Edge& edge) const { return cables::probe_readout(*e, edge, cables::active_nodes(doc())); }
  void trace(PortId port, std::vector<float> flat) { e->set_trace(port, flat); }
};

// The rows also fix which reason wins: a dead cable reads NoPath although audio runs and a trace
// is there, and missing live readings beat a trace.
TEST(ProbeReadout, StatusSaysWhyNothingIsPlotted) {
  struct Row {
    const char* what;
    bool dead_cable;
    bool running;
    std::vector<float> trace;  // flat pairs; empty: no trace yet
    ProbeStatus status;
  };
  const std::vector<float> tone(2 * 400, 0.5f);
  const std::vector<float> zeros(2 * 400, 0.0f);
  const Row rows[] = {
      {"off the path, audio flowing", true, true, tone, ProbeStatus::NoPath},
      {"no live readings", false, false, tone, ProbeStatus::NotRunning},
      {"no trace yet", false, true, {}, ProbeStatus::Listening},
      {"all zeros", false, true, zeros, ProbeStatus::Silent},
      {"a signal", false, true, tone, ProbeStatus::Live},
  };
  for (const Row& row : rows) {
    // A new patch for each row, so no trace or live reading carries over from the row before.
    ReadoutPatch p;
    const Edge edge = row.dead_cable ? p.dead_edge : p.live_edge;
    // Both edges leave the saw's output, so the readings and the trace land on the same port
    // either way. Only where the cable leads tells the first row from the last.
    if (row.running) p.e->set_live({{edge.from, LivePatch::single(0.5f, 0.5f)}});
    if (!row.trace.empty()) p.trace(edge.from, row.trace);
    const Readout r = p.readout(edge);
    EXPECT_EQ(r.status, row.status) << row.what;
    EXPECT_EQ(r.reading(), row.status == ProbeStatus::Live ? r.number() : std::string(cables::status_words(row.status)))
        << row.what;
    EXPECT_EQ(r.kind, Signal::Audio) << row.what;
    EXPECT_EQ(r.colour, canvas::block_colour(*p.e->registry, *p.doc().node(p.saw))) << row.what;
    // Only these two statuses are checked for an empty number. Listening and Silent still give
    // one, such as −∞ dB for audio.
    if (row.status == ProbeStatus::NoPath || row.status == ProbeStatus::NotRunning) EXPECT_EQ(r.number(), "") << row.what;
  }
}

TEST(ProbeReadout, AnotherCablesTraceIsNotThisOnes) {
  ReadoutPatch p;
  p.e->set_live({{p.live_edge.from, LivePatch::single(0.5f, 0.5f)}});
  // This trace belongs to the gain's output, one block further on. If the readout did not compare
  // the bound port with the cable's own, it would take these 400 pairs for a signal and read Live.
  p.trace(p.out(p.gain, "out"), std::vector<float>(800, 0.5f));
  const Readout r = p.readout(p.live_edge);
  EXPECT_EQ(r.status, ProbeStatus::Listening);
  EXPECT_TRUE(r.history.empty());
  EXPECT_EQ(r.held, 0.0f);
}

TEST(ProbeReadout, TheLiveReadingGivesVoicesLastAndPeak) {
  ReadoutPatch p;
  shell::PortLive four = LivePatch::voiced({1, 2, 3, 4});
  // The last value is set on the first voice and the peak on the third, and both must show: a peak
  // in a voice other than the first still counts.
  four.voices[0].last = 0.25f;
  four.voices[2].peak = 0.9f;
  p.e->set_live({{p.live_edge.from, four}});
  Readout r = p.readout(p.live_edge);
  EXPECT_EQ(r.tag(), "AUDIO \u00b7 1 of 4");
  EXPECT_EQ(r.voices, 4u);
  EXPECT_TRUE(r.per_voice);
  EXPECT_FLOAT_EQ(r.last, 0.25f);
  EXPECT_FLOAT_EQ(r.peak, 0.9f);
  // A missing owner: kind 0, the text colour, zero readings.
  const Edge stray{PortId{900, 1}, p.live_edge.to};
  r = cables::probe_readout(*p.e, stray, cables::active_nodes(p.doc()));
  EXPECT_EQ(r.kind, Signal::Any);
  EXPECT_EQ(r.tag(), "SIGNAL");
  EXPECT_EQ(r.colour, paint::Color32::rgb(0xe8ecef));
  EXPECT_EQ(r.last, 0.0f);
}

TEST(ProbeReadout, TheLiveSeamFeedsTheCableProbe) {
  ReadoutPatch p;
  p.e->set_live({{p.live_edge.from, LivePatch::single(0.5f, 0.5f)}});
  p.trace(p.live_edge.from, std::vector<float>(2 * 60, 0.5f));
  const cables::Probe& probe = p.e->probe.trace.cable;
  EXPECT_EQ(probe.bound, p.live_edge.from);
  EXPECT_EQ(probe.history.size(), 2u);  // 60 pairs at 12 kHz: two buckets of 30
  EXPECT_TRUE(probe.has_level);
  // 0.25 is the square of the steady 0.5, so the probe keeps its level squared. A Readout's level
  // is an amplitude, where 0.1 reads as −20 dB, so the two must not be swapped without a square
  // root.
  EXPECT_FLOAT_EQ(probe.level, 0.25f);
  EXPECT_TRUE(p.e->probe.trace.samples.empty());  // nothing piles up beside it
  ASSERT_EQ(p.bodies->pushed.size(), 0u);         // the inner seam never sees the trace
  // Clearing has to drop the held peak along with the binding, or 0.5 from this cable would
  // outlive it.
  p.e->clear_trace();
  EXPECT_FALSE(p.e->probe.trace.cable.bound.has_value());
  EXPECT_EQ(p.e->probe.trace.cable.held, 0.0f);
}

// Sets the kind and status alone and leaves the rest at its defaults, so the label and drawing
// tests need no editor. The expected texts rely on those defaults being zero readings and an empty
// history.
Readout readout_of(Signal kind, ProbeStatus status = ProbeStatus::Live) {
  Readout r;
  r.kind = kind;
  r.status = status;
  return r;
}

TEST(ProbeReadout, NumbersByKind) {
  struct Row {
    Readout r;
    std::string text;
  };
  std::vector<Row> rows;
  rows.push_back({readout_of(Signal::Audio), "\u2212\u221e dB"});
  // Each push copies the Readout, so one variable serves several rows and its changes add up: the
  // rms rows below still hold the 0.5 peak, 20 × log10(0.5) = −6.0 dB.
  Readout audio = readout_of(Signal::Audio);
  audio.held = 0.5f;
  rows.push_back({audio, "-6.0 dB pk"});
  audio.has_level = true;
  audio.level = 0.1f;
  rows.push_back({audio, "-20.0 dB rms \u00b7 -6.0 pk"});
  // `has_level` stays set, so a level of zero reads as −∞ rms beside the peak, whereas without a
  // level the rms part is left out.
  audio.level = 0.0f;
  rows.push_back({audio, "\u2212\u221e dB rms \u00b7 -6.0 pk"});
  Readout control = readout_of(Signal::Control);
  // Rounds to zero at three decimals and then carries no sign, while 0.25 below gets a plus.
  control.last = 0.0004f;
  control.held = 0.5f;
  rows.push_back({control, "0.000 \u00b7 0.50 pk"});
  control.last = 0.25f;
  rows.push_back({control, "+0.250 \u00b7 0.50 pk"});
  Readout phase = readout_of(Signal::Phase);
  phase.last = -0.125f;
  phase.held = 1.0f;
  rows.push_back({phase, "-0.125 \u00b7 1.00 pk"});
  Readout pitch = readout_of(Signal::Pitch);
  pitch.last = 1.0f;
  // The expected text comes from the same units function, so these rows pin only when " · held" is
  // added: per voice and not sounding.
  rows.push_back({pitch, units::pitch_reading(1.0f)});
  pitch.per_voice = true;
  rows.push_back({pitch, units::pitch_reading(1.0f) + " \u00b7 held"});
  pitch.sounding = true;
  rows.push_back({pitch, units::pitch_reading(1.0f)});
  Readout gate = readout_of(Signal::Gate);
  rows.push_back({gate, "LOW"});
  // Either the peak or the last value is enough for HIGH; the next row clears the peak to show the
  // last value alone.
  gate.peak = 0.6f;
  rows.push_back({gate, "HIGH"});
  gate.peak = 0;
  gate.last = 1;
  rows.push_back({gate, "HIGH"});
  rows.push_back({readout_of(Signal::Gate, ProbeStatus::NotRunning), ""});
  rows.push_back({readout_of(Signal::Audio, ProbeStatus::Silent), "\u2212\u221e dB"});
  for (const Row& row : rows) EXPECT_EQ(row.r.number(), row.text) << row.r.tag();
}

TEST(ProbeReadout, ScaleAndTimeLabels) {
  Readout audio = readout_of(Signal::Audio);
  // A peak of 0.3 is about −10.5 dB. The scale steps up to −6 dB (0.501), since −12 dB (0.251)
  // would cut the trace off.
  audio.history = {{-0.3f, 0.3f}};
  EXPECT_NEAR(audio.scale(), std::pow(10.0f, -6.0f / 20.0f), 1e-6);
  EXPECT_EQ(audio.scale_label(), "-6 dB");
  audio.history = {{-1.0f, 1.0f}};
  EXPECT_EQ(audio.scale_label(), std::nullopt);
  audio.history = {{-0.0000001f, 0.0f}};
  EXPECT_NEAR(audio.scale(), 0.001f, 1e-6);  // no further down than −60 dB
  EXPECT_EQ(audio.scale_label(), "-60 dB");
  Readout control = readout_of(Signal::Control);
  control.held = 2.6f;
  EXPECT_EQ(control.scale_label(), "\u00b13");
  control.held = 0.3f;
  EXPECT_EQ(control.scale_label(), std::nullopt);  // only audio snaps down

  EXPECT_EQ(readout_of(Signal::Audio).time_label(), "0.5 s");
  EXPECT_EQ(readout_of(Signal::Any).time_label(), "0.5 s");
  EXPECT_EQ(readout_of(Signal::Control).time_label(), "3 s");
  EXPECT_EQ(readout_of(Signal::Pitch).time_label(), "3 s");
  EXPECT_EQ(readout_of(Signal::Gate).time_label(), "2 s");
  // An empty view is enough to switch the label from the kind's fixed time to `view_span`, given
  // in seconds: 0.0091 keeps its decimal as 9.1 ms, 0.0136 rounds to 14 ms.
  audio.view.emplace();
  audio.view_span = 0.0091f;
  EXPECT_EQ(audio.time_label(), "9.1 ms");
  audio.view_span = 0.0136f;
  EXPECT_EQ(audio.time_label(), "14 ms");
}

TEST(ProbeWindow, SitsBesideThePointerInsideTheCanvas) {
  const paint::Rect canvas{0, 0, 800, 600};
  struct Row {
    Pt pointer;
    paint::Rect window;
  };
  // The window is 212 by 58, its left edge 14 right of the pointer and its bottom 12 above it,
  // kept 4 inside the canvas. At x = 790 it would end at 1016, so its left edge moves to 800 − 4 −
  // 212 = 584; at y = 20 its top would be −50 and becomes 4.
  for (const Row& row : {Row{{100, 300}, {114, 230, 326, 288}}, Row{{790, 300}, {584, 230, 796, 288}},
                         Row{{100, 20}, {114, 4, 326, 62}}, Row{{795, 598}, {584, 528, 796, 586}}}) {
    EXPECT_EQ(cables::window_rect(canvas, row.pointer), row.window) << row.pointer.x << ", " << row.pointer.y;
  }
  // Too small for both margins: the left and top ones win.
  EXPECT_EQ(cables::window_rect(paint::Rect{10, 10, 100, 40}, Pt{50, 20}), (paint::Rect{14, 14, 226, 72}));
}

TEST(ProbeWindow, AStatusShowsItsWordsAndNoCorners) {
  paint::RecordingPainter painter;
  Readout r = readout_of(Signal::Audio, ProbeStatus::Listening);
  cables::draw(painter, paint::Rect{0, 0, 800, 600}, r, Pt{100, 300});
  std::vector<std::string> texts;
  for (const Shape& s : painter.of(Shape::Kind::Text)) texts.push_back(s.text);
  // The order is the drawing order: tag, number, then the status words. A scale or time label
  // would appear here as a further text.
  EXPECT_EQ(texts, (std::vector<std::string>{"AUDIO", "\u2212\u221e dB", "listening\u2026"}));
  EXPECT_TRUE(painter.of(Shape::Kind::Mesh).empty());
}

TEST(ProbeWindow, AHighGateIsASolidBlockOfColumnsAndAViewABand) {
  paint::RecordingPainter painter;
  Readout gate = readout_of(Signal::Gate);
  // The columns are picked out by this fill below, so no other filled rectangle may share the
  // colour.
  gate.colour = paint::Color32::rgb(0x40c0a0);
  // 202 pairs fill the plot exactly at one point a column: 212 less 5 on each side.
  gate.history.assign(202, TracePair{1, 1});
  cables::draw(painter, paint::Rect{0, 0, 800, 600}, gate, Pt{100, 300});
  std::vector<Shape> columns;
  for (const Shape& s : painter.of(Shape::Kind::RectFilled))
    if (s.fill == gate.colour) columns.push_back(s);
  ASSERT_EQ(columns.size(), 202u);
  for (size_t i = 1; i < columns.size(); ++i)
    EXPECT_NEAR(columns[i].points[0].x, columns[i - 1].points[1].x, 1e-3) << "column " << i;  // no gaps
  EXPECT_NEAR(columns.back().points[1].x, 114 + 212 - 5, 1e-3);  // the newest at the plot's right edge

  paint::RecordingPainter band;
  Readout audio = readout_of(Signal::Audio);
  audio.held = 0.8f;
  audio.history = {{-0.8f, 0.8f}};
  audio.view = std::vector<cables::ViewPoint>{{0.0f, -0.1f, 0.1f}, {0.5f, 0.5f, 0.8f}, {1.0f, -0.1f, 0.1f}};
  audio.view_span = 0.0136f;
  cables::draw(band, paint::Rect{0, 0, 800, 600}, audio, Pt{100, 300});
  ASSERT_EQ(band.of(Shape::Kind::Mesh).size(), 1u);
  EXPECT_EQ(band.of(Shape::Kind::Mesh)[0].indices.size(), 12u);  // two quads of the strip
  std::vector<std::string> texts;
  for (const Shape& s : band.of(Shape::Kind::Text)) texts.push_back(s.text);
  // Relies on the time label being the last text drawn.
  EXPECT_EQ(texts.back(), "14 ms");
}

}  // namespace
}  // namespace vesk::editor::test
