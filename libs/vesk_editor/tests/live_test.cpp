// Live telemetry: port readings and their edges, what is on screen, what the view watches, and
// the stores the shell's readings land in.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "live_fixture.hpp"
#include "vesk_engine/runtime/probe.hpp"

namespace vesk::editor::test {
namespace {

using shell::Instant;
using shell::PortLive;
using shell::VoiceReading;

// An arbitrary origin for the clock. Tests add offsets to it, so no result depends on the real
// time.
const Instant kFrame0{};
constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();

TEST(PortLiveOf, PerVoiceProbesGiveVoicesAndSingleProbesTheirLevels) {
  auto shared = telemetry::ProbeShared::make();
  shared->last.set(0.25f);
  shared->peak.set(0.9f);
  shared->rms.set(0.4f);
  // Slots 3 and 5 are switched on while the probe as a whole is still in single mode. The first
  // reading must ignore them.
  shared->voices[3].live.set_enabled(true);
  shared->voices[3].last.set(0.7f);
  shared->voices[3].peak.set(0.8f);
  shared->voices[5].live.set_enabled(true);
  shared->voices[5].peak.set(0.1f);
  // The handle shares the probe state, so a later change to `shared` shows in the next
  // PortLive::of on the same handle.
  const ProbeHandle handle(1, PortId{2, 0}, shared, std::make_shared<TraceInbox>(), std::make_shared<FrameInbox>());

  const PortLive single = PortLive::of(handle);
  EXPECT_FALSE(single.per_voice);
  EXPECT_TRUE(single.voices.empty());
  EXPECT_EQ(single.rms, 0.4f);
  EXPECT_EQ(single.last, 0.25f);
  EXPECT_EQ(single.peak, 0.9f);
  EXPECT_EQ(single.edges, 0u);

  // The same stored levels now read differently: `last` is kept at 0.25, the peak reads 0 and the
  // rms is absent, since the voices carry the levels.
  shared->per_voice.set_enabled(true);
  const PortLive voiced = PortLive::of(handle);
  EXPECT_TRUE(voiced.per_voice);
  // The slot index becomes the voice key, and slots that are not live are left out. The last field
  // is false because PortLive::of does not compare with an earlier reading; mark_rising does that.
  EXPECT_EQ(voiced.voices, (std::vector<VoiceReading>{{3, 0.7f, 0.8f, false}, {5, 0.0f, 0.1f, false}}));
  EXPECT_EQ(voiced.last, 0.25f);
  EXPECT_EQ(voiced.peak, 0.0f);
  EXPECT_FALSE(voiced.rms.has_value());
}

// Marks each reading against the one before and gives the last.
PortLive run(std::vector<PortLive> frames) {
  // Needs at least one frame, since the last one is returned through this optional. The first
  // frame is marked against nullptr, meaning no earlier reading.
  std::optional<PortLive> before;
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i].mark_rising(before ? &*before : nullptr, kFrame0 + std::chrono::milliseconds(16 * i));
    // Copied after marking, so the edge count and the rise stamp carry on from frame to frame.
    before = frames[i];
  }
  return *before;
}

// A single reading: per_voice is left unset, so mark_rising works on `last` and `peak` themselves.
PortLive gate(float last, float peak) {
  PortLive p;
  p.last = last;
  p.peak = peak;
  return p;
}

PortLive voices(std::vector<VoiceReading> v) {
  PortLive p;
  p.per_voice = true;
  p.voices = std::move(v);
  return p;
}

TEST(MarkRising, CountsEdgesThatAFrameWouldMiss) {
  struct Case {
    const char* name;
    std::vector<PortLive> frames;
    uint32_t edges;
  };
  // High from the first frame on. With nothing before it, that frame counts as a rise, and the
  // nine after it add nothing.
  std::vector<PortLive> held(10, gate(1, 1));
  // A peak above the threshold counts even where `last` is low in both frames, which is how a
  // short pulse is caught. In "two pulses" the first frame gives 1, the low frame re-arms, and the
  // third gives 2. A level of exactly 0.5 is still low.
  const std::vector<Case> cases = {
      {"a pulse between two frames", {gate(0, 0), gate(0, 1)}, 1},
      {"held high for ten frames", held, 1},
      {"two pulses", {gate(0, 1), gate(0, 0), gate(1, 1)}, 2},
      {"low stays low", {gate(0, 0.5f), gate(0.5f, 0.5f)}, 0},
      {"a voice rising", {voices({{1, 0, 0}}), voices({{1, 0.9f, 0.9f}})}, 1},
      {"a voice pulse between frames", {voices({{1, 0, 0}}), voices({{1, 0, 1}})}, 1},
      {"not a number never rises", {gate(kNotANumber, kNotANumber), voices({{1, kNotANumber, kNotANumber}, {2, 0, 0}})}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.frames).edges, c.edges) << c.name;

  // The edge count stops at the largest uint32_t instead of wrapping to 0, while the stamp of the
  // rise is still renewed.
  PortLive full = gate(0, 0);
  full.edges = std::numeric_limits<uint32_t>::max();
  PortLive next = gate(1, 1);
  next.mark_rising(&full, kFrame0);
  EXPECT_EQ(next.edges, std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(next.rose_at, kFrame0);
}

TEST(MarkRising, FlagsThePeaksThatRose) {
  PortLive first = voices({{1, 0, 0.2f}, {2, 0, 0.3f}});
  first.mark_rising(nullptr, kFrame0);
  EXPECT_TRUE(first.voices[0].peak_rose && first.voices[1].peak_rose);  // no previous: all set

  // Voices are matched by key with the frame before. The flag needs a strictly greater peak or a
  // key that was not there, so voice 7 is flagged even with a peak of 0.
  PortLive second = voices({{1, 0, 0.2f}, {2, 0, 0.4f}, {7, 0, 0.0f}});
  second.mark_rising(&first, kFrame0);
  EXPECT_FALSE(second.voices[0].peak_rose);  // equal peak
  EXPECT_TRUE(second.voices[1].peak_rose);   // greater
  EXPECT_TRUE(second.voices[2].peak_rose);   // a new voice key

  // For a single port the flag lands in `single`, a reading under key 0 that repeats the port's
  // last and peak. The fall from 0.3 to 0.2 then clears it.
  PortLive a = gate(0.1f, 0.3f);
  a.mark_rising(nullptr, kFrame0);
  EXPECT_EQ(a.single, (VoiceReading{0, 0.1f, 0.3f, true}));
  PortLive b = gate(0.1f, 0.2f);
  b.mark_rising(&a, kFrame0);
  EXPECT_EQ(b.single, (VoiceReading{0, 0.1f, 0.2f, false}));
  // The stamp stays with the last rise.
  PortLive c = gate(1, 1);
  c.mark_rising(&b, kFrame0 + std::chrono::seconds(1));
  PortLive d = gate(1, 1);
  // The port was already high in `c`, so this is no new rise: `d` takes over the stamp of one
  // second and not its own two.
  d.mark_rising(&c, kFrame0 + std::chrono::seconds(2));
  EXPECT_EQ(d.rose_at, kFrame0 + std::chrono::seconds(1));
}

// A display's level: a steady sound's wandering block peaks read as one level; a real fall shows
// after eight readings in a row; silence, NaN and the floor read as 0.
TEST(PeakHold, HoldsASteadySoundAndFollowsARealChange) {
  struct Row {
    const char* what;
    std::vector<float> readings;
    float held;
  };
  // `a`, then `n` readings of `x`, then `b`.
  auto with = [](std::vector<float> a, size_t n, float x, const std::vector<float>& b = {}) {
    a.insert(a.end(), n, x);
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The rows sit close to the limits. 1.5 dB up is a factor of about 1.19, so 1.18 is held; 6 dB
  // down is about 0.50, so 0.51 is held however long it lasts. In the 0.4 row the eight low
  // readings are 0.1, 0.1, 0.4 and five more of 0.1, and the hold drops to the largest of them.
  // The 0.6 after seven low readings restarts the count, so seven more are too few.
  const std::vector<Row> rows = {
      {"the first reading as it is", {0.3f}, 0.3f},
      {"a rise at once", {0.3f, 1.0f}, 1.0f},
      {"within 1.5 dB above: held", {1.0f, 1.18f}, 1.0f},
      {"a low saw's block peaks", {1.0f, 0.33f, 1.08f, 0.3f, 1.18f, 0.89f, 0.35f, 0.6f, 0.31f, 0.95f}, 1.0f},
      {"within 6 dB below, as long as it lasts", with({1.0f}, 20, 0.51f), 1.0f},
      {"seven readings well below: held", with({1.0f}, 7, 0.1f), 1.0f},
      {"eight: down to the largest of them", with({1.0f, 0.1f, 0.1f, 0.4f}, 5, 0.1f), 0.4f},
      {"a reading back near it counts again", with(with({1.0f}, 7, 0.1f, {0.6f}), 7, 0.1f), 1.0f},
      {"silence after sound", with({1.0f}, 8, 0.0f), 0.0f},
      {"silence held", {0.0f, 0.0f, 0.0f}, 0.0f},
      {"sound after silence", {0.0f, 0.0f, 0.2f}, 0.2f},
      {"at the floor is silence", {1e-5f}, 0.0f},
      {"NaN is silence", with({1.0f}, 8, kNotANumber), 0.0f},
  };
  for (const Row& row : rows) {
    // A fresh hold for each row, as the result depends on all readings before it. The starting -1
    // matches no expected value, so a row without readings could not pass by chance.
    shell::PeakHold hold;
    float held = -1.0f;
    for (const float r : row.readings) held = hold.take(r);
    EXPECT_EQ(held, row.held) << row.what;
    // held() must agree with what the last take() returned.
    EXPECT_EQ(hold.held(), row.held) << row.what;
  }
}

TEST(ScreenShows, RectanglesThatMeetTheView) {
  // A default Screen has no rectangle map at all, and then every block counts as shown.
  Screen all;
  EXPECT_TRUE(all.shows(NodeId{9, 0}));
  Screen s;
  s.view = Rect{0, 0, 100, 100};
  // From here on the map exists, and a block without an entry is not shown. An empty map and an
  // absent one mean opposite things.
  s.rects.emplace();
  (*s.rects)[NodeId{1, 0}] = Rect{100, 20, 150, 60};   // touches the right edge
  (*s.rects)[NodeId{2, 0}] = Rect{101, 20, 150, 60};   // just past it
  (*s.rects)[NodeId{3, 0}] = Rect{-80, -80, 0, 0};     // touches a corner
  (*s.rects)[NodeId{4, 0}] = Rect{-200, 40, -150, 60};  // left, outside
  (*s.rects)[NodeId{5, 0}] = Rect{250, 40, 300, 60};    // right, outside
  // Edges are inclusive: a block that starts at x 100 meets a view that ends at 100, and one that
  // starts at 101 does not.
  EXPECT_TRUE(s.shows(NodeId{1, 0}));
  EXPECT_FALSE(s.shows(NodeId{2, 0}));
  EXPECT_TRUE(s.shows(NodeId{3, 0}));
  EXPECT_FALSE(s.shows(NodeId{4, 0}));
  EXPECT_FALSE(s.shows(NodeId{6, 0}));  // no rectangle: another scope
}

// TEST_F needs a class derived from ::testing::Test. The patch comes in as a second base, so tests
// reach its helpers directly, while the table tests build a plain LivePatch for each row.
struct Live : ::testing::Test, LivePatch {};

using Patch = LivePatch;

TEST_F(Live, TheScreenFollowsTheCameraAndTheScope) {
  const NodeId a = block("dice", "a", Pos{2, 1});
  const NodeId sub = block("subgrid", "sub", Pos{8, 1});
  const NodeId inner = block("dice", "inner", Pos{0, 0}, sub);
  EXPECT_FALSE(e->screen().has_value());  // no viewport yet
  e->set_viewport(Rect{10, 20, 810, 620});
  e->pan = {5, -3};
  e->zoom = 0.5f;
  const std::optional<Screen> s = e->screen();
  ASSERT_TRUE(s.has_value());
  // The view is the viewport grown by 18 on each side, so a block just outside it still counts as
  // shown.
  EXPECT_EQ(s->view, (Rect{10 - 18, 20 - 18, 810 + 18, 620 + 18}));
  const Rect canvas = BlockGeometry(*e->registry, *e->seats).block_rect_as(*doc().node(a), 0, Pos{10, 20});
  // Canvas to screen is pan + zoom * canvas. With pan x 5 and zoom 0.5, a canvas x of 100 lands at
  // 55.
  EXPECT_EQ(s->rects->at(a), (Rect{5 + 0.5f * canvas.x0, -3 + 0.5f * canvas.y0, 5 + 0.5f * canvas.x1,
                                   -3 + 0.5f * canvas.y1}));
  EXPECT_TRUE(s->rects->contains(sub));
  EXPECT_FALSE(s->shows(inner));
  // Rectangles are made for the blocks of the current scope alone. Entering the subgrid brings
  // `inner` in and takes `a` out, and screen() has to be asked again because `s` is a snapshot.
  e->enter_subgrid(sub);
  EXPECT_TRUE(e->screen()->shows(inner));
  EXPECT_FALSE(e->screen()->rects->contains(a));
}

TEST_F(Live, ACableIsShownByTheBoundingBoxOfItsBlocks) {
  // The first cable runs from left of the view to right of it, so its box crosses the view though
  // neither block does. The second joins two blocks that are both to the right, so its box misses.
  const NodeId left = block("dice", "left", Pos{-40, 2});
  const NodeId right = block("dice", "right", Pos{60, 2});
  const NodeId below = block("dice", "below", Pos{60, 40});
  cable(out(left, "out"), in(right, "trig"));
  cable(out(right, "out"), in(below, "trig"));
  e->set_viewport(Rect{0, 0, 800, 600});
  const Screen s = *e->screen();
  EXPECT_FALSE(s.shows(left));
  EXPECT_FALSE(s.shows(right));
  EXPECT_TRUE(s.shows_cable(doc(), doc().edges[0]));
  EXPECT_FALSE(s.shows_cable(doc(), doc().edges[1]));
  // A cable whose source port has no block gives no box and is not shown.
  EXPECT_FALSE(s.shows_cable(doc(), Edge{PortId{900, 0}, in(right, "trig")}));
  EXPECT_TRUE(Screen{}.shows_cable(doc(), doc().edges[1]));
  // Only the shown cable's source is watched; nothing else is on screen.
  EXPECT_EQ(watched(), std::vector<PortId>{out(left, "out")});
}

// Each row's function returns the expected ports itself, since the ids are not known until its
// blocks have been placed.
TEST(Watched, PortsInTheirOrder) {
  struct Case {
    const char* name;
    std::function<std::vector<PortId>(Patch&)> build;  // builds the patch, gives the ports expected
  };
  const std::vector<Case> cases = {
      {"the pinned probe first, once although a body probes it",
       [](Patch& t) {
         const NodeId d = t.block("dice", "d");
         t.bodies->probe_names["dice"] = {"out"};
         // No viewport is set, so the block counts as shown and its body asks for "out" as well,
         // which must not appear twice. The hovered port comes after the pinned one.
         t.e->probe.pinned = t.out(d, "out");
         t.e->probe.hovered = t.in(d, "trig");
         return std::vector{t.out(d, "out"), t.in(d, "trig")};
       }},
      {"the hovered probe without a pinned one",
       [](Patch& t) {
         const NodeId d = t.block("dice", "d", Pos{200, 200});
         // The block lies outside this view, so its trig input is not watched. The hovered port is
         // watched regardless of the view.
         t.e->set_viewport(Rect{0, 0, 100, 100});
         t.e->probe.hovered = t.out(d, "out");
         return std::vector{t.out(d, "out")};
       }},
      {"each voice owner's first poly output",
       [](Patch& t) {
         const NodeId keys = t.block("clip", "Keys", Pos{200, 200});
         const NodeId other = t.block("clip", "other", Pos{200, 200});
         // Both clips are voiced by `keys`, which makes it the one owner. The poly ports of
         // `other` add nothing, and of the owner's two poly outputs just the first, "gate", is
         // taken.
         t.doc_mut().set_voiced_by(keys, keys);
         t.doc_mut().set_voiced_by(other, keys);
         for (const char* name : {"gate", "velocity"}) {
           t.doc_mut().poly[t.out(keys, name)] = true;
           t.doc_mut().poly[t.out(other, name)] = true;
         }
         t.e->set_viewport(Rect{0, 0, 100, 100});
         return std::vector{t.out(keys, "gate")};
       }},
      {"shown blocks: probes by output name, else by name, then gate inputs",
       [](Patch& t) {
         const NodeId seq = t.block("sequencer", "seq");
         const NodeId d = t.block("dice", "d");
         // The sequencer has no output called "clock", so the name is found among its inputs
         // instead. A name that matches no port is skipped.
         t.bodies->probe_names["sequencer"] = {"clock", "nothing here"};
         t.bodies->probe_names["dice"] = {"out"};
         t.e->set_viewport(Rect{0, 0, 2000, 2000});
         return std::vector{t.in(seq, "clock"), t.out(d, "out"), t.in(d, "trig")};
       }},
      {"off screen: only a probed clock; the open clip's block counts as shown",
       [](Patch& t) {
         const NodeId seq = t.block("sequencer", "seq", Pos{200, 200});
         t.block("dice", "d", Pos{200, 200});
         const NodeId clip = t.block("clip", "c", Pos{200, 200});
         t.block("sequencer", "unprobed", Pos{200, 200});
         // Keyed by block name, so the sequencer called "unprobed" gets no probes and its clock
         // stays out. For "seq", "clock" is kept off screen and "out 1" is dropped.
         t.bodies->probe_names["seq"] = {"clock", "out 1"};
         t.bodies->probe_names["dice"] = {"out"};
         t.bodies->probe_names["clip"] = {"phase"};
         t.e->set_viewport(Rect{0, 0, 100, 100});
         t.e->open_clip = clip;
         return std::vector{t.in(seq, "clock"), t.out(clip, "phase")};
       }},
  };
  for (const Case& c : cases) {
    // Watched ports are read after the build, because the rows also set the probe, the viewport
    // and the open clip.
    Patch t;
    const std::vector<PortId> expected = c.build(t);
    EXPECT_EQ(t.watched(), expected) << c.name;
  }
}

TEST_F(Live, AtMost4096PortsAndDisplaysInTheirOrder) {
  const NodeId d = block("dice", "d");
  std::vector<std::string> names;
  std::vector<PortId> ports;
  for (int i = 0; i < 5000; ++i) {
    names.push_back("p" + std::to_string(i));
    // These ports are added straight to the document, beyond those the block's kind declares.
    // Probes are looked up by name in the document, so the fake body can ask for them.
    ports.push_back(doc_mut().alloc_port_id());
    doc_mut().add_port(d, ports.back(), names.back(), PortDir::Output);
  }
  bodies->probe_names["dice"] = names;
  // This port lies past the limit in the body's own order, but a pinned probe comes first. It
  // takes one of the 4096 places and leaves 4095 for the ports from the start of the list.
  e->probe.pinned = ports[4500];
  std::vector<PortId> expected{ports[4500]};
  expected.insert(expected.end(), ports.begin(), ports.begin() + 4095);
  EXPECT_EQ(watched(), expected);

  std::vector<NodeId> meters;
  // The port list is already full, yet displays still get their own 4096 places. Of 4100 meters
  // the last four are cut.
  for (int i = 0; i < 4100; ++i) meters.push_back(block("vu", "m"));
  const std::vector<DisplayRequest> displays = e->watched().displays;
  ASSERT_EQ(displays.size(), kMaxWatched);
  EXPECT_EQ(displays.front().node, meters.front());
  EXPECT_EQ(displays.back().node, meters[kMaxWatched - 1]);
}

TEST(TraceStride, FromTheSignalAndTheRate) {
  struct Case {
    Signal signal;
    float rate;
    uint32_t stride;
  };
  constexpr uint32_t kTop = std::numeric_limits<uint32_t>::max();
  // At 48 kHz, a stride of 4 gives 12000 points a second, 475 about 101 and 713 about 67. The
  // stride is at least 1, which also covers a rate of zero, a negative one and NaN; a result too
  // large for uint32_t becomes its maximum.
  const std::vector<Case> cases = {
      {Signal::Audio, 48000, 4},   {Signal::Any, 48000, 4},       {Signal::Gate, 48000, 475},
      {Signal::Control, 48000, 713}, {Signal::Phase, 48000, 713}, {Signal::Pitch, 48000, 713},
      {Signal::Gate, 44100, 437},  {Signal::Audio, 100, 1},       {Signal::Gate, 0, 1},
      {Signal::Gate, -5, 1},       {Signal::Gate, kNotANumber, 1},       {Signal::Control, 1e30f, kTop},
      {Signal::Audio, std::numeric_limits<float>::infinity(), kTop},
  };
  for (const Case& c : cases) EXPECT_EQ(trace_stride(c.signal, c.rate), c.stride) << c.rate;
}

TEST_F(Live, TheTraceRequestFollowsTheProbedPortsSignal) {
  const NodeId d = block("dice", "d");
  // Without a pinned or hovered port there is nothing to trace.
  EXPECT_FALSE(e->watched().trace.has_value());
  e->probe.hovered = in(d, "trig");
  EXPECT_EQ(e->watched().trace, (TraceRequest{in(d, "trig"), 475}));
  // The pinned port wins over the hovered one, and the stride changes with the signal of the port
  // chosen.
  e->probe.pinned = out(d, "out");
  EXPECT_EQ(e->watched().trace, (TraceRequest{out(d, "out"), 713}));
  e->probe.pinned = PortId{999, 0};  // no owner: traced as audio
  EXPECT_EQ(e->watched().trace, (TraceRequest{PortId{999, 0}, 4}));
  e->sample_rate = 44100;
  // With the pin gone the hovered gate input is traced again, now with the stride for 44100.
  e->probe.pinned.reset();
  EXPECT_EQ(e->watched().trace->stride, 437u);
}

TEST_F(Live, DisplayRequestsOfTheDisplayBlocksOnScreen) {
  const NodeId scope = block("scope", "scope");
  const NodeId spectrum = block("spectrum", "spectrum");
  const NodeId xy = block("xy", "xy");
  const NodeId vu = block("vu", "vu");
  const NodeId away = block("vu", "away", Pos{300, 300});
  const NodeId portless = block("vu", "portless");
  // A display request names the block's output, so a meter without one asks for nothing.
  doc_mut().remove_port(portless, out(portless, "out"));
  block("dice", "not a display");
  // Looks up the kind's structural knob, the one that holds the display setting, and writes its
  // value straight into the document. Call it just for kinds that have such a knob: the pointer is
  // used without a check.
  const auto setting = [&](NodeId n, float v) {
    const KnobSpec* knob = nullptr;
    for (const PortSpec& p : e->registry->get(doc().node(n)->kind)->ports)
      if (p.knob && p.knob->modulation == Modulation::Structural) knob = &*p.knob;
    doc_mut().set_param_value(ParamRef{n, ControlId{knob->control}}, v);
  };
  // The setting is a choice and not the amount itself: 2 comes out as Scope{20} and 3 as
  // Spectrum{4096}.
  setting(scope, 2);
  setting(spectrum, 3);
  e->set_viewport(Rect{0, 0, 2000, 2000});
  using R = DisplayRequest;
  // Requests keep the order in which the blocks were added. The meter at 300, 300 is out of view,
  // and the dice is no display.
  EXPECT_EQ(e->watched().displays,
            (std::vector<R>{{R::Scope{20}, scope, out(scope, "out")},
                            {R::Spectrum{4096}, spectrum, out(spectrum, "out")},
                            {R::Xy{}, xy, out(xy, "out")},
                            {R::Vu{}, vu, out(vu, "out")}}));
  (void)away;
}

TEST(DisplayRequest, ASpectrumKindWithoutASettingAsks1024) {
  constexpr PortSpec kPorts[] = {{.name = "in", .dir = PortDir::Input}, {.name = "out", .dir = PortDir::Output}};
  // A display kind made for this test, with no knob. It asks for a spectrum, and with no setting
  // to read the size is 1024.
  const ModuleSpec plain{.id = "analyser", .ports = kPorts, .primary_in = "in", .primary_out = "out",
                         .category = Category::Display};
  Registry registry;
  registry.register_with_arrays(plain);
  QuietEnv env;
  // Built directly rather than with editor_on, so that the editor works on the registry holding
  // the new kind. No viewport is set, so the block counts as shown.
  Editor e(GraphBuilder(registry), registry, no_folders());
  const NodeId n = *e.builder.add_node_at(kRootId, "analyser", Pos{});
  const PortId port = *e.builder.doc().port_by_name_and_dir(n, "out", PortDir::Output);
  EXPECT_EQ(e.watched().displays, (std::vector<DisplayRequest>{{DisplayRequest::Spectrum{1024}, n, port}}));
}

TEST_F(Live, NewReadingsAreMarkedAgainstTheFrameBefore) {
  const NodeId d = block("dice", "d");
  const PortId trig = in(d, "trig");
  e->set_live_at({{trig, single(0, 0)}}, kFrame0);
  // The pulse shows in the peak alone, as `last` is 0 in both frames. One edge is counted, stamped
  // with the time of this frame.
  e->set_live_at({{trig, single(0, 1)}}, kFrame0 + std::chrono::milliseconds(16));
  EXPECT_EQ(e->live.at(trig).edges, 1u);
  EXPECT_EQ(e->live.at(trig).rose_at, kFrame0 + std::chrono::milliseconds(16));
  // Each call replaces the whole set of readings. An empty one forgets the ports together with
  // their edge counts.
  e->set_live_at({}, kFrame0);
  EXPECT_TRUE(e->live.empty());
  e->set_live_at({{trig, single(1, 1)}}, kFrame0);
  EXPECT_EQ(e->live.at(trig).edges, 1u);  // no previous reading: counted afresh
}

TEST_F(Live, ALevelDisplayHoldsEachPortsPeakFromFrameToFrame) {
  const NodeId d = block("dice", "d");
  const PortId trig = in(d, "trig"), o = out(d, "out");
  EXPECT_EQ(single(0, 0.7f).shown_burst(), 0.7f) << "a reading not yet held shows its burst";
  e->set_live_at({{trig, single(0, 1.0f)}, {o, single(0, 0.2f)}}, kFrame0);
  // Each port has its own hold: `trig` keeps 1.0, as one low reading is far from the eight a fall
  // needs, while `o` rises to 0.6 at once.
  e->set_live_at({{trig, single(0, 0.3f)}, {o, single(0, 0.6f)}}, kFrame0 + std::chrono::milliseconds(16));
  EXPECT_EQ(e->live.at(trig).shown_burst(), 1.0f);
  EXPECT_EQ(e->live.at(o).shown_burst(), 0.6f);
  // `trig` is absent from this frame, so its hold is lost, and its next reading of 0.3 is taken as
  // it is.
  e->set_live_at({{o, single(0, 0.1f)}}, kFrame0);
  e->set_live_at({{trig, single(0, 0.3f)}}, kFrame0);
  EXPECT_EQ(e->live.at(trig).shown_burst(), 0.3f) << "no previous reading: held afresh";
}

TEST_F(Live, TheTraceGoesToTheProbeWithItsPaceAndLevel) {
  const NodeId d = block("dice", "d");
  const PortId trig = in(d, "trig");
  e->probe.pinned = trig;
  e->probe.hovered = out(d, "out");
  // This reading supplies the trace's level: the helper sets the rms to half the peak, so 0.8
  // gives the 0.4 expected below.
  e->set_live_at({{trig, single(0.2f, 0.8f)}}, kFrame0);
  const std::vector<float> samples{0.1f, 0.2f};
  e->set_trace(trig, samples);
  ASSERT_EQ(bodies->pushed.size(), 1u);
  EXPECT_EQ(bodies->pushed[0].port, trig);
  EXPECT_EQ(bodies->pushed[0].signal, Signal::Gate);
  EXPECT_EQ(bodies->pushed[0].samples, samples);
  // Time per point is stride over rate: 475 / 48000 is about 9.9 ms.
  EXPECT_FLOAT_EQ(bodies->pushed[0].seconds_per_point, 475.0f / 48000.0f);
  EXPECT_EQ(bodies->pushed[0].level, 0.4f);
  e->sample_rate = 0.5f;  // below 1 counts as 1; the stride is then 1
  e->set_trace(out(d, "out"), samples);
  EXPECT_EQ(bodies->pushed[1].seconds_per_point, 1.0f);
  // No reading is held for this port, so the trace goes out without a level.
  EXPECT_FALSE(bodies->pushed[1].level.has_value());
  EXPECT_EQ(e->probe.trace.port, out(d, "out"));
  // Clearing drops the samples but keeps both probe choices, so the next trace can follow the same
  // port.
  e->clear_trace();
  EXPECT_TRUE(e->probe.trace.samples.empty());
  EXPECT_EQ(e->probe.pinned, trig);
  EXPECT_EQ(e->probe.hovered, out(d, "out"));
}

TEST_F(Live, DisplaysAndOutputLevelsAreKeptUntilCleared) {
  const NodeId scope = block("scope", "scope");
  const NodeId left = block("audio_out", "left");
  const NodeId right = block("audio_out", "right");
  e->set_display(scope, telemetry::DisplayFrame::of(telemetry::DisplayKind::Scope));
  e->set_display(scope, telemetry::DisplayFrame::of(telemetry::DisplayKind::Scope));
  EXPECT_EQ(e->displays.at(scope).frames, 2u);
  // The plain seam folds a frame in: a levels frame holds its peaks.
  telemetry::DisplayFrame levels = telemetry::DisplayFrame::of(telemetry::DisplayKind::Levels);
  levels.content.levels = {{0.5f, 0.2f}, {0.25f, 0.1f}, 1};
  e->set_display(scope, levels);
  levels.content.levels.left.peak = 0.1f;
  e->set_display(scope, levels);
  // The second frame's peak of 0.1 is below the held 0.5, so the held value falls by a factor of
  // 0.97 to 0.485 instead of dropping to the new peak.
  EXPECT_FLOAT_EQ(e->displays.at(scope).levels.left.held, 0.5f * 0.97f);
  EXPECT_TRUE(e->displays.at(scope).levels.sticky);
  e->clear_displays();
  EXPECT_TRUE(e->displays.empty());

  e->set_output_levels(left, 0.5f, 0.1f);
  EXPECT_EQ(e->output_levels.at(left), (OutputLevel{0.5f, 0.1f, 0.5f}));
  // Output levels decay by the same factor: 0.2 is below the held 0.5, which falls to 0.485.
  e->set_output_levels(left, 0.2f, 0.1f);
  EXPECT_FLOAT_EQ(e->output_levels.at(left).held, 0.485f);
  // A NaN peak must not get into the held value, which just decays once more, to about 0.47.
  e->set_output_levels(left, kNotANumber, 0.1f);
  EXPECT_FLOAT_EQ(e->output_levels.at(left).held, 0.485f * 0.97f);
  e->set_output_levels(right, 0.3f, 0.2f);
  // The left output still holds about 0.47 against 0.3 on the right, yet the right one wins: the
  // held value does not decide which is loudest.
  EXPECT_EQ(e->loudest_output()->first, right);
  e->clear_output_levels();
  EXPECT_FALSE(e->loudest_output().has_value());
}

}  // namespace
}  // namespace vesk::editor::test
