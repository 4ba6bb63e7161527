// The sampler body on the built-in sampler kind, over a reduced view of a sine: its spans (slice,
// live window, warp), markers and texts, the empty picture, the waveform's columns, ticks and
// marker labels, the time ruler, playheads, handles with their hit areas, drags and hints.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "vesk_view/body/sampler.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_editor/samples/sample.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::body::sampler {
namespace {

using paint::Color32;
using paint::RecordingPainter;
using paint::Shape;

// The tests recognise parts of the picture by multiples of this ink: 0.15 for the window's fill,
// 0.5 for columns in the slice, 0.7 for warp markers, 0.8 for the slice's edges, 0.9 for the
// current slice's ticks, and the full ink for the window.
constexpr Color32 kSamplerInk = Color32::rgb(0x3fcbb4);

// A view of `cycles` periods of a sine over the whole file, 512 columns.
SampleView sine_view(float seconds, std::optional<std::string> name = "kick.wav", int cycles = 8) {
  SampleView v;
  v.name = std::move(name);
  v.seconds = seconds;
  v.peaks.reserve(kSampleViewColumns);
  for (size_t c = 0; c < kSampleViewColumns; ++c) {
    // The range starts inside out, so the first sample sets both ends.
    float lo = 1, hi = -1;
    // Seventeen samples take in both edges of a column, so neighbours share a value and the drawn
    // wave has no gaps. At 8 cycles a period covers 512 / 8 = 64 columns.
    for (int k = 0; k <= 16; ++k) {
      const double x = (double(c) + k / 16.0) / double(kSampleViewColumns);
      const auto y = static_cast<float>(std::sin(2 * std::numbers::pi * cycles * x));
      lo = std::min(lo, y), hi = std::max(hi, y);
    }
    v.peaks.push_back({lo, hi});
  }
  return v;
}

// Holds all that a sampler body reads. set(), store() and head() write to the node and the live
// readings, cx() bundles the present state, and draw() records the picture made from it. The spec
// is the shared registry's own, so tests vary the node, the view and the zoom but not the kind.
struct SamplerRig {
  const ModuleSpec& spec = *nodes::shared_registry().get("sampler");
  std::span<const ArraySpec> arrays = nodes::shared_registry().arrays("sampler");
  NodeRecord node;
  std::map<PortId, shell::PortLive> live;
  RecordingPainter painter;
  Rect rect{0, 0, 460, 112};
  std::optional<SampleView> view = sine_view(2.0f);
  // The visible part of the file as a start and a length, not a start and an end: {0.25, 0.5}
  // shows 0.25 to 0.75.
  std::pair<float, float> window{0.0f, 1.0f};

  SamplerRig() { node.kind = "sampler"; }
  Cx cx() {
    BlockContent content;
    content.arrays = arrays;
    // An absent view is passed as a null sample. Otherwise the pointer leads into this rig, which
    // must outlive the context.
    return Cx{.rect = rect, .sample = view ? &*view : nullptr, .window = window, .painter = painter, .spec = spec,
              .node = node, .live = live, .content = content, .ink = kSamplerInk};
  }
  // An unknown name marks the test as failed and returns an empty id instead of stopping, so the
  // message tells which name was wrong.
  ControlId knob(std::string_view name) const {
    for (const PortSpec& p : spec.ports)
      if (p.name == name && p.knob) return ControlId{p.knob->control};
    ADD_FAILURE() << name;
    return {};
  }
  ControlId array(std::string_view name) const {
    for (const ArraySpec& a : arrays)
      if (a.name == name) return ControlId{a.control};
    ADD_FAILURE() << name;
    return {};
  }
  // Appends without looking for an earlier entry, so a knob should be set once per rig. The
  // chained return lets a case be written as one expression.
  SamplerRig& set(std::string_view name, float value) {
    node.params.push_back({knob(name), std::string(name), value});
    return *this;
  }
  // The slices array is flat pairs of start and length: slice i starts at index 2i and has its
  // length at 2i + 1. Step handles use the same indices.
  SamplerRig& store(std::string_view name, std::vector<float> values) {
    node.arrays.push_back({array(name), std::string(name), std::move(values)});
    return *this;
  }
  // Mode 4 is warp. Beat i belongs to slice i's start, so the slices array is twice as long as the
  // beats array when they match.
  SamplerRig& warp(std::vector<float> slices, std::vector<float> beats) {
    set("mode", 4);
    store("slices", std::move(slices));
    return store("beats", std::move(beats));
  }
  // The playhead position arrives through an output port, so the port is added to the node's list
  // under the same id as its reading. Call it once per rig, as a second call would list the port
  // twice.
  void head(std::vector<float> voices) {
    const PortId id{70, 1};
    node.ports.entries.push_back({id, "pos", PortDir::Output});
    shell::PortLive& l = live[id];
    l.per_voice = true;
    for (size_t i = 0; i < voices.size(); ++i) l.voices.push_back({i + 1, voices[i], 1.0f, false});
  }
  // Returned by value, so a test can keep one picture while it draws another.
  std::vector<Shape> draw() {
    painter.shapes.clear();
    sampler_body.draw(cx());
    return painter.shapes;
  }
};

// Keeps the drawing order, which some tests rely on to find the sample's name ahead of the ruler's
// labels.
std::vector<Shape> texts_of(const std::vector<Shape>& shapes) {
  std::vector<Shape> out;
  for (const Shape& s : shapes)
    if (s.kind == Shape::Kind::Text) out.push_back(s);
  return out;
}

// Vertical lines from y0 to y1 in the colour.
std::vector<float> ticks_of(const std::vector<Shape>& shapes, Color32 colour, float y0, float y1) {
  // The heights are compared exactly, so callers must write them as the body computes them, such
  // as 100 − 0.34f × 100. The result is in drawing order, not sorted by x.
  std::vector<float> xs;
  for (const Shape& s : shapes)
    if (s.kind == Shape::Kind::Line && s.colour() == colour && s.points[0].x == s.points[1].x &&
        s.points[0].y == y0 && s.points[1].y == y1)
      xs.push_back(s.points[0].x);
  return xs;
}

using Window = std::optional<std::pair<float, float>>;

TEST(SamplerBody, Spans) {
  struct Case {
    const char* what;
    std::function<void(SamplerRig&)> setup;
    Window window;
    std::pair<float, float> slice;
    bool warp;
  };
  // Begin and length are fractions of the slice, or of the whole loop in warp mode. A slice that
  // is missing, empty or negative gives way to the whole file, and a window that cannot be placed
  // is an empty optional, not a zero-width span.
  const Case cases[] = {
      {"defaults", [](SamplerRig&) {}, std::pair{0.0f, 1.0f}, {0, 1}, false},
      {"length 0", [](SamplerRig& r) { r.set("length", 0); }, std::nullopt, {0, 1}, false},
      {"a window in slice 1",
       [](SamplerRig& r) {
         // Slice 1 starts at 0.6 and is 0.2 long. Begin 0.5 puts the window's start at 0.6 + 0.5 ×
         // 0.2 = 0.7, and length 0.5 adds 0.1 for an end at 0.8.
         r.set("slice", 1).set("begin", 0.5f).set("length", 0.5f).store("slices", {0.2f, 0.4f, 0.6f, 0.2f});
       },
       std::pair{0.7f, 0.8f}, {0.6f, 0.8f}, false},
      {"an end past the slice's",
       [](SamplerRig& r) { r.set("begin", 0.5f).set("length", 0.9f).store("slices", {0.5f, 0.8f}); },
       std::pair{0.75f, 1.0f}, {0.5f, 1.0f}, false},
      {"a slice of length 0", [](SamplerRig& r) { r.set("begin", 0.5f).store("slices", {0.2f, 0.0f}); },
       std::pair{0.5f, 1.0f}, {0, 1}, false},
      {"a negative slice", [](SamplerRig& r) { r.store("slices", {0.2f, -0.1f}); }, std::pair{0.0f, 1.0f}, {0, 1},
       false},
      {"a slice past the array", [](SamplerRig& r) { r.set("slice", 3).store("slices", {0.2f, 0.3f}); },
       std::pair{0.0f, 1.0f}, {0, 1}, false},
      {"warp, one marker", [](SamplerRig& r) { r.warp({0.0f, 1.0f}, {0.0f}); }, std::nullopt, {0, 1}, true},
      {"warp, no beats", [](SamplerRig& r) { r.set("mode", 4); }, std::nullopt, {0, 1}, true},
      // Markers (0, 0) and (0.5, 2): four beats over the file, the last segment a quarter-file a beat.
      {"warp",
       [](SamplerRig& r) { r.set("begin", 0.25f).set("length", 0.5f).warp({0.0f, 0.5f, 0.5f, 0.5f}, {0.0f, 2.0f}); },
       std::pair{0.25f, 0.75f}, {0, 1}, true},
      {"mode 3.6 rounds to warp", [](SamplerRig& r) { r.set("mode", 3.6f); }, std::nullopt, {0, 1}, true},
      {"mode 9 is the last label", [](SamplerRig& r) { r.set("mode", 9); }, std::nullopt, {0, 1}, true},
      {"mode 3.4 is vocoder", [](SamplerRig& r) { r.set("mode", 3.4f); }, std::pair{0.0f, 1.0f}, {0, 1}, false},
  };
  for (const Case& c : cases) {
    SamplerRig r;
    c.setup(r);
    const Spans s = Spans::of(r.cx());
    EXPECT_EQ(s.warp, c.warp) << c.what;
    EXPECT_EQ(s.window.has_value(), c.window.has_value()) << c.what;
    // Guarded so that a case whose windows differ in presence fails on the check above without
    // reading an empty optional.
    if (s.window && c.window) {
      EXPECT_NEAR(s.window->first, c.window->first, 1e-6) << c.what;
      EXPECT_NEAR(s.window->second, c.window->second, 1e-6) << c.what;
    }
    EXPECT_NEAR(s.slice.first, c.slice.first, 1e-6) << c.what;
    EXPECT_NEAR(s.slice.second, c.slice.second, 1e-6) << c.what;
  }
}

TEST(SamplerBody, MarkersAndTexts) {
  SamplerRig r;
  EXPECT_TRUE(markers_of(r.cx()).empty()) << "no beats array stored: the declaration's empty default";
  // Slice 2 starts past the file's end: its marker sits at 1, where no slice starts.
  r.warp({0.0f, 0.25f, 0.25f, 0.25f, 1.5f, 0.1f}, {0.0f, 2.5f, 3.0f});
  const std::vector<MarkerEntry> m = markers_of(r.cx());
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], (MarkerEntry{0, 0.0f, 0.0f}));
  EXPECT_EQ(m[1], (MarkerEntry{1, 0.25f, 2.5f}));
  // None of the stored starts, 0, 0.25 and 1.5, equals the clamped position 1, so the first field
  // is 0 here and not 2.
  EXPECT_EQ(m[2], (MarkerEntry{0, 1.0f, 3.0f}));

  // At most two decimals, with trailing zeros dropped, so 2.999 rounds to a plain 3. NaN reads 0,
  // and a value too big for a 64-bit integer stops at the largest one instead of overflowing.
  const std::pair<float, const char*> beats[] = {
      {3, "3"},      {2.5f, "2.5"},         {2.25f, "2.25"},
      {0, "0"},      {2.999f, "3"},         {std::nanf(""), "0"},
      {1e30f, "9223372036854775807"}};
  for (const auto& [b, want] : beats) EXPECT_EQ(beat_label(b), want) << b;

  // The limit counts the ellipsis too: 6 leaves five characters of the name. The end is kept, as
  // that is where the extension is.
  EXPECT_EQ(tail_of("kick.wav", 8), "kick.wav");
  EXPECT_EQ(tail_of("long_kick.wav", 6), "…k.wav");
  // Cutting by bytes could split a two-byte letter and leave broken UTF-8.
  EXPECT_EQ(tail_of("größe_übel.wav", 7), "…el.wav") << "counted in characters, not bytes";
  EXPECT_EQ(tail_of("ääääääää", 4), "…äää");

  // The step is rounded up to a round number and an exact one is kept: 5 stays 5 while 5.1 becomes
  // 10. The floor of 0.0001 keeps a zero input from giving a zero step, with which a ruler would
  // never advance.
  const std::pair<double, double> steps[] = {{0.037, 0.05}, {0.0008, 0.001}, {0.0001, 0.0001},
                                             {5, 5},        {5.1, 10},        {0, 0.0001}};
  for (const auto& [s46, want] : steps) EXPECT_EQ(ruler_step(s46), want) << s46;
  // The step decides both the unit and the decimals, so labels on one ruler agree: 0.05 reads in
  // seconds, 0.001 in milliseconds. Only the label flagged by the last argument carries the unit.
  EXPECT_EQ(ruler_label(0, 0.05, true), "0 s");
  EXPECT_EQ(ruler_label(0.1, 0.05, false), "0.1");
  EXPECT_EQ(ruler_label(0.15, 0.05, false), "0.15");
  EXPECT_EQ(ruler_label(0, 0.001, true), "0 ms");
  EXPECT_EQ(ruler_label(0.003, 0.001, false), "3");
  EXPECT_EQ(ruler_label(0.0005, 0.00025, false), "0.5");
  EXPECT_EQ(ruler_label(-0.00001, 0.01, false), "0") << "\"-0\" reads 0";
  EXPECT_EQ(ruler_label(20, 10, false), "20");
}

TEST(SamplerBody, WithoutFramesALabelOnItsPlate) {
  struct Case {
    std::optional<std::string> name;
    float width;
    std::string label;
  };
  // Even in a body only 20 points wide the name keeps its last five characters behind an ellipsis.
  const Case cases[] = {{std::nullopt, 460, "no sample"},
                        {"a_rather_long_file_name.wav", 20, "…e.wav"},
                        {"loop.wav", 460, "loop.wav"}};
  for (const Case& c : cases) {
    SamplerRig r;
    r.rect = {0, 0, c.width, 112};
    r.view = SampleView{};
    r.view->name = c.name;
    // Two kinds of emptiness are covered: no sample at all, which is a null pointer in the
    // context, and a named sample whose peaks are missing. Both must give the same four shapes.
    if (!c.name) r.view.reset();
    const std::vector<Shape> shapes = r.draw();
    ASSERT_EQ(shapes.size(), 4u) << c.label;
    EXPECT_EQ(shapes[0].kind, Shape::Kind::Line);
    EXPECT_EQ(shapes[0].colour(), Color32::stored(0x20, 0x21, 0x21, 0x24));
    // Of the 112 points of height the wave takes the upper 100, so its middle is 50; the remaining
    // 12 below the axis are the ruler's.
    EXPECT_EQ(shapes[0].points[0].y, 50.0f) << "the wave area's middle";
    EXPECT_EQ(shapes[1].colour(), Color32::stored(0x25, 0x26, 0x26, 0x29));
    EXPECT_EQ(shapes[1].points[0].y, 100.0f) << "the axis";
    EXPECT_EQ(shapes[2].kind, Shape::Kind::RectFilled);
    EXPECT_EQ(shapes[2].fill, Color32::rgb(0x1c1f23));
    EXPECT_EQ(shapes[2].radius, 2.0f);
    EXPECT_EQ(shapes[3].text, c.label);
    EXPECT_EQ(shapes[3].font, paint::proportional(9.0f));
    EXPECT_EQ(shapes[3].fill, Color32::rgb(0x9aa2ab));
    // The plate: 4 points beyond the text on each side, 1 above and below.
    EXPECT_FLOAT_EQ(shapes[3].points[0].x - shapes[2].points[0].x, 4.0f);
    EXPECT_FLOAT_EQ(shapes[3].points[0].y - shapes[2].points[0].y, 1.0f);
    // With no waveform on show there is nothing to place a handle against, so none may be offered.
    EXPECT_TRUE(sampler_body.handles(r.cx()).empty());
  }
}

TEST(SamplerBody, TheWaveformLightsTheWindowInsideTheSlice) {
  SamplerRig r;
  r.set("slice", 0).set("begin", 0.25f).set("length", 0.5f).store("slices", {0.2f, 0.4f, 0.7f, 0.2f});
  const std::vector<Shape> shapes = r.draw();
  // Slice (0.2, 0.6), window (0.3, 0.5): on 460 points, x = 92 … 276 and 138 … 230.
  std::vector<Shape> columns;
  // Waveform columns stand at half points, 0.5, 1.5 and so on, while this setup puts the slice and
  // window edges at whole ones such as 92 and 138. That fraction is what keeps the ticks out of
  // the count.
  for (const Shape& s : shapes)
    if (s.kind == Shape::Kind::Line && s.points[0].x == s.points[1].x && s.points[0].y < 100.0f &&
        s.points[0].x - std::floor(s.points[0].x) == 0.5f)
      columns.push_back(s);
  ASSERT_EQ(columns.size(), 460u) << "one column a point";
  const Color32 outside = Color32::stored(0x33, 0x34, 0x35, 0x38);
  for (size_t i = 0; i < columns.size(); ++i) {
    // A column is coloured by its middle. Column 137 is at 0.2989, just before the window, and
    // column 138 at 0.3011, just inside it.
    const float m = (float(i) + 0.5f) / 460.0f;
    const Color32 want = m >= 0.3f && m <= 0.5f   ? kSamplerInk
                         : m >= 0.2f && m <= 0.6f ? kSamplerInk.times(0.5f)
                                                  : outside;
    ASSERT_EQ(columns[i].colour(), want) << i;
    // Even where the wave is flat a column keeps a height of 0.8, so silence stays visible as a
    // thin line.
    ASSERT_GE(columns[i].points[1].y - columns[i].points[0].y, 0.8f - 1e-5f) << i;
    ASSERT_GE(columns[i].points[0].y, 1.0f - 1e-4f) << "inside the wave area";
    ASSERT_LE(columns[i].points[1].y, 99.8f + 1e-4f) << "at most 0.8 below the wave's floor";
  }
  EXPECT_EQ(shapes[0].kind, Shape::Kind::RectFilled) << "the window's fill first";
  EXPECT_EQ(shapes[0].fill, kSamplerInk.times(0.15f));
  EXPECT_NEAR(shapes[0].points[0].x, 138.0f, 1e-3);
  EXPECT_NEAR(shapes[0].points[1].x, 230.0f, 1e-3);
  // Ticks are told apart by length as well as colour: 5 points for the current slice's edges, 9
  // for the window's, 3 for the edges of the stored slices.
  EXPECT_EQ(ticks_of(shapes, kSamplerInk.times(0.8f), 0, 5).size(), 2u) << "the slice's edges, top";
  EXPECT_EQ(ticks_of(shapes, kSamplerInk.times(0.8f), 95, 100).size(), 2u) << "and bottom";
  EXPECT_EQ(ticks_of(shapes, kSamplerInk, 0, 9).size(), 2u) << "the window's edges";
  // Two positive slices: their edges ticked, the current one brighter.
  EXPECT_EQ(ticks_of(shapes, kSamplerInk.times(0.9f), 0, 3).size(), 2u);
  const std::vector<float> others = ticks_of(shapes, Color32::stored(0x46, 0x47, 0x48, 0x4d), 0, 3);
  ASSERT_EQ(others.size(), 2u);
  EXPECT_NEAR(others[0], 0.7f * 460, 1e-3);
  EXPECT_NEAR(others[1], 0.9f * 460, 1e-3);
  const std::vector<Shape> texts = texts_of(shapes);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front().text, "kick.wav") << "the name, before the ruler's labels";
  // The text is measured at 4.25 points a character, so the eight characters of the name are 34
  // wide and start at 426.
  EXPECT_EQ(texts.front().points[0].x + 8 * 4.25f, 460.0f) << "its right edge at the body's";
  EXPECT_EQ(texts.front().points[0].y + 8.5f, 112.0f) << "its bottom at the body's";

  // One slice only: no slice ticks.
  SamplerRig one;
  // The second pair has length 0 and does not count as a slice, which leaves a single one.
  one.store("slices", {0.2f, 0.4f, 0.7f, 0.0f});
  EXPECT_TRUE(ticks_of(one.draw(), Color32::stored(0x46, 0x47, 0x48, 0x4d), 0, 3).empty());
  EXPECT_TRUE(ticks_of(one.draw(), kSamplerInk.times(0.9f), 0, 3).empty());
}

TEST(SamplerBody, WarpMarkersCarryTheirBeats) {
  SamplerRig r;
  r.warp({0.0f, 0.25f, 0.25f, 0.25f, 0.5f, 0.25f, 0.75f, 0.25f}, {0.0f, 2.25f, 2.5f, 3.0f});
  const std::vector<Shape> shapes = r.draw();
  std::vector<std::string> labels;
  // The colour and a position above the axis at 100 single out the beats from the other texts in
  // the picture.
  for (const Shape& t : texts_of(shapes))
    if (t.fill == paint::theme::kSecondary && t.points[0].y < 100) labels.push_back(t.text);
  EXPECT_EQ(labels, (std::vector<std::string>{"0", "2.25", "2.5", "3"}));
  // A warp marker rises from the axis through the lowest 34 % of the wave area, from y 100 up to
  // 66.
  EXPECT_EQ(ticks_of(shapes, kSamplerInk.times(0.7f), 100 - 0.34f * 100, 100).size(), 4u);
  const std::vector<BodyHandle> h = sampler_body.handles(r.cx());
  std::vector<size_t> steps;
  for (const BodyHandle& b : h)
    if (b.id.kind == HandleId::Kind::Step) steps.push_back(b.id.index);
  // Only the even indices appear: in warp mode each marker has one handle, on its slice's start,
  // and the lengths have none.
  EXPECT_EQ(steps, (std::vector<size_t>{0, 2, 4, 6})) << "index 2 × slice";
  const ControlId slices = r.array("slices");
  EXPECT_EQ(sampler_body.hint(r.cx(), HandleId::step(slices, 4)),
            "warp marker on beat 2.5 — drag to move it; ⌥ snaps to a zero crossing");
  // Index 12 would be slice 6, which has no marker, so the beat is shown as a question mark
  // instead of being read past the array.
  EXPECT_EQ(sampler_body.hint(r.cx(), HandleId::step(slices, 12)),
            "warp marker on beat ? — drag to move it; ⌥ snaps to a zero crossing");
  // Index 5 is the length of slice 2, yet it moves marker 2, since an index is halved to find its
  // slice. 115 of 460 points is 0.25 of the file.
  EXPECT_EQ(sampler_body.drag(r.cx(), HandleId::step(slices, 5), {115, 50}),
            (BodyEdit{BodyEdit::MoveMarker{slices, 0.25f, 2}}));
}

TEST(SamplerBody, TheRulerPicksItsStepAndLabelsWhatFits) {
  struct Case {
    float seconds;
    std::vector<std::string> first_labels;
    size_t ticks;
  };
  // At 0.37 s a step of 0.05 gives ticks from 0 to 0.35, eight of them. At 8 ms a step of 1 ms
  // gives nine, as the one on the body's right edge counts.
  const Case cases[] = {
      {0.37f, {"0 s", "0.05", "0.1", "0.15"}, 8},  // 0 … 0.35
      {0.008f, {"0 ms", "1", "2", "3"}, 9},        // 0 … 8 ms
  };
  for (const Case& c : cases) {
    SamplerRig r;
    // With no name the ruler's labels are the only texts in the picture.
    r.view = sine_view(c.seconds, std::nullopt);
    const std::vector<Shape> shapes = r.draw();
    std::vector<std::string> labels;
    for (const Shape& t : texts_of(shapes)) labels.push_back(t.text);
    ASSERT_GE(labels.size(), c.first_labels.size());
    labels.resize(c.first_labels.size());
    EXPECT_EQ(labels, c.first_labels) << c.seconds;
    EXPECT_EQ(ticks_of(shapes, paint::theme::kText.times(0.3f), 100, 104).size(), c.ticks) << c.seconds;
  }
  // Labels keep clear of the name and of each other: 24 ticks at 10 ms on 46 points leave room
  // for every other label only.
  SamplerRig dense;
  // 24 ticks of 46 points each: 0.24 s over 1104 points puts 10 ms on every 46.
  dense.rect = {0, 0, 46 * 24, 112};
  dense.view = sine_view(0.24f, "a_long_name_for_a_sample.wav");
  const std::vector<Shape> shapes = dense.draw();
  const std::vector<Shape> texts = texts_of(shapes);
  ASSERT_GE(texts.size(), 2u);
  const Shape& name = texts.front();
  EXPECT_EQ(name.text, "a_long_name_for_a_sample.wav");
  // The leftmost place the next label may start. It moves on by a label's width and 8 points of
  // air after each, so labels that overlap or run out of order fail.
  float free_x = 0;
  for (size_t i = 1; i < texts.size(); ++i) {
    // A label's text is set 2 points right of its tick, so this is the tick's own x.
    const float x = texts[i].points[0].x - 2;
    const float w = 4.25f * float(texts[i].text.size());
    EXPECT_GE(x, free_x) << texts[i].text;
    // The last label must also end at least 6 points before the name that shares the strip.
    EXPECT_LE(x + w + 2, name.points[0].x - 6) << texts[i].text;
    free_x = x + w + 8;
  }
}

TEST(SamplerBody, ALengthThatIsNoNumberDrawsNoRulerAndAHugeOneStaysBounded) {
  // None of these lengths can be divided into steps. The wave may still be drawn, but no label or
  // tick can be.
  for (const float seconds : {std::numeric_limits<float>::infinity(), std::nanf(""), -1.0f, 0.0f}) {
    SamplerRig r;
    r.view = sine_view(seconds, std::nullopt);
    const std::vector<Shape> shapes = r.draw();
    EXPECT_TRUE(texts_of(shapes).empty()) << seconds;
    EXPECT_TRUE(ticks_of(shapes, paint::theme::kText.times(0.3f), 100, 104).empty()) << seconds;
  }
  // Ten-second steps over 1e30 seconds: far more ticks than points, cut at the body's width.
  SamplerRig r;
  r.view = sine_view(1e30f, std::nullopt);
  // The bound is the 460 points of width with a little room for the ends; without such a cut the
  // loop would run for about 1e29 steps.
  EXPECT_LE(ticks_of(r.draw(), paint::theme::kText.times(0.3f), 100, 104).size(), 462u);
  // The view now starts at 5e29 seconds, where neighbouring doubles lie far more than ten seconds
  // apart. Adding a step gives the same number again, so a loop that waits for the time to pass
  // the end would never finish.
  r.window = {0.5f, 1e-20f};  // a start too far out for the step to move
  EXPECT_LE(ticks_of(r.draw(), paint::theme::kText.times(0.3f), 100, 104).size(), 462u);
}

TEST(SamplerBody, OnePlayheadPerVoice) {
  SamplerRig r;
  r.set("begin", 0.2f).set("length", 0.4f);  // window (0.2, 0.6)
  // A voice's position is wrapped to 0 … 1 and then laid over the window: 1.25 and −0.75 both
  // become 0.25, and 0.2 + 0.25 × 0.4 = 0.3 of the file.
  r.head({1.25f, -0.75f, 0.5f});
  std::vector<float> xs = ticks_of(r.draw(), paint::theme::kLit, 0, 100);
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_NEAR(xs[0], 0.3f * 460, 1e-3) << "a quarter of the window";
  EXPECT_NEAR(xs[1], 0.3f * 460, 1e-3);
  EXPECT_NEAR(xs[2], 0.4f * 460, 1e-3);

  SamplerRig none;
  // A length of 0 leaves no live window, so there is no span to lay the voice's 0.5 over.
  none.set("length", 0);
  none.window = {0.0f, 0.5f};
  none.head({0.5f});
  const std::vector<Shape> shapes = none.draw();
  xs = ticks_of(shapes, paint::theme::kLit, 0, 100);
  EXPECT_EQ(xs, (std::vector<float>{0.0f})) << "no window: the head sits at file 0";
  EXPECT_TRUE(ticks_of(shapes, kSamplerInk, 0, 9).empty()) << "no window ticks";
  for (const Shape& s : shapes) EXPECT_NE(s.kind, Shape::Kind::RectFilled) << "no window fill";
  // The begin and length handles mark the window's edges, so they go with it.
  for (const BodyHandle& h : sampler_body.handles(none.cx())) EXPECT_NE(h.id.kind, HandleId::Kind::Knob);
}

TEST(SamplerBody, HandlesAndTheirAreas) {
  SamplerRig r;
  r.set("slice", 1).set("begin", 0.5f).set("length", 0.25f).store("slices", {0.0f, 0.2f, 0.2f, 0.4f});
  // Slice (0.2, 0.6), window (0.4, 0.5).
  const ControlId begin = r.knob("begin"), length = r.knob("length"), slices = r.array("slices");
  // The order is fixed: the two knobs, then the current slice's start and length. The other slice,
  // at indices 0 and 1, offers no handles.
  const std::vector<BodyHandle> h = sampler_body.handles(r.cx());
  ASSERT_EQ(h.size(), 4u);
  EXPECT_EQ(h[0].id, HandleId::knob(begin));
  EXPECT_EQ(h[1].id, HandleId::knob(length));
  EXPECT_EQ(h[2].id, HandleId::step(slices, 2));
  EXPECT_EQ(h[3].id, HandleId::step(slices, 3));
  EXPECT_NEAR(h[0].anchor.x, 184.0f, 1e-3);
  EXPECT_EQ(h[0].anchor.y, 6.0f);
  EXPECT_NEAR(h[1].anchor.x, 230.0f, 1e-3);
  EXPECT_NEAR(h[3].anchor.x, 276.0f, 1e-3);
  EXPECT_EQ(h[3].anchor.y, 97.0f);
  // Knob areas cover the upper 60 points and step areas the lower 60, so two handles at the same x
  // can each be reached, though they overlap from 40 to 60. Sideways the area reaches 5 points
  // from the anchor, 184 − 5 = 179.
  const Rect knob_area = *sampler_body.hit(r.cx(), h[0].id);
  EXPECT_NEAR(knob_area.x0, 179.0f, 1e-3);
  EXPECT_EQ(knob_area.y0, 0.0f);
  EXPECT_NEAR(knob_area.y1, 60.0f, 1e-4);
  const Rect step_area = *sampler_body.hit(r.cx(), h[2].id);
  EXPECT_NEAR(step_area.y0, 40.0f, 1e-4);
  EXPECT_EQ(step_area.y1, 100.0f);
  // Index 4 lies past the four stored values, so it has no area.
  EXPECT_EQ(sampler_body.hit(r.cx(), HandleId::step(slices, 4)), std::nullopt);

  // Triangles: knob handles point down from the top, step handles up from the axis.
  std::vector<Shape> tri;
  // The triangles come in the order of the handles: two knobs, then two steps. The third point is
  // the tip, and the first lies on the base, 0.35 of the size behind the anchor.
  for (const Shape& s : r.draw())
    if (s.kind == Shape::Kind::ConvexFill) tri.push_back(s);
  ASSERT_EQ(tri.size(), 4u);
  EXPECT_NEAR(tri[0].points[2].y, 6 + 4.8f, 1e-4);
  EXPECT_NEAR(tri[0].points[0].y, 6 - 0.35f * 4.8f, 1e-4);
  EXPECT_NEAR(tri[2].points[2].y, 97 - 4.8f, 1e-4);

  // Zoomed onto (0.45, 0.7): the begin handle and the slice's start are out of view.
  r.window = {0.45f, 0.25f};
  std::vector<HandleId> ids;
  for (const BodyHandle& b : sampler_body.handles(r.cx())) ids.push_back(b.id);
  EXPECT_EQ(ids, (std::vector<HandleId>{HandleId::knob(length), HandleId::step(slices, 3)}));
}

TEST(SamplerBody, DragsAndHints) {
  SamplerRig r;
  r.set("slice", 1).set("begin", 0.5f).set("length", 0.25f).store("slices", {0.0f, 0.2f, 0.2f, 0.4f});
  const ControlId begin = r.knob("begin"), length = r.knob("length"), slices = r.array("slices");
  struct Case {
    const char* what;
    HandleId id;
    float x;
    BodyEdit want;
  };
  // A pixel becomes a file position, then the knob's fraction of the slice. Begin at 138 is 0.3,
  // and (0.3 − 0.2) / 0.4 = 0.25. Length at 253 is 0.55, measured from the window's start: (0.55 −
  // 0.4) / 0.4 = 0.375. Steps stay in file units: 322 is 0.7, less the start at 0.2, so 0.5. Index
  // 9 has no stored start and is measured from 0.
  const Case cases[] = {
      {"begin at 0.3 of the file", HandleId::knob(begin), 138, {BodyEdit::SetKnob{begin, 0.25f}}},
      {"length to 0.55", HandleId::knob(length), 253, {BodyEdit::SetKnob{length, 0.375f}}},
      {"length left of the start", HandleId::knob(length), 100, {BodyEdit::SetKnob{length, 0.0f}}},
      {"begin past the body", HandleId::knob(begin), 900, {BodyEdit::SetKnob{begin, 1.0f}}},
      {"the slice's start", HandleId::step(slices, 2), 46, {BodyEdit::SetStep{slices, 0.1f, 2}}},
      {"its length", HandleId::step(slices, 3), 322, {BodyEdit::SetStep{slices, 0.5f, 3}}},
      {"its length before its start", HandleId::step(slices, 3), -40, {BodyEdit::SetStep{slices, 0.0f, 3}}},
      {"a length past the array", HandleId::step(slices, 9), 92, {BodyEdit::SetStep{slices, 0.2f, 9}}},
      {"another handle", HandleId::note(slices, 0), 92, {}},
  };
  for (const Case& c : cases) {
    const BodyEdit got = sampler_body.drag(r.cx(), c.id, {c.x, 50});
    // The kinds of edit must agree before the values are read, since std::get throws on the wrong
    // alternative.
    ASSERT_EQ(got.tag(), c.want.tag()) << c.what;
    if (const auto* k = std::get_if<BodyEdit::SetKnob>(&got.what)) {
      EXPECT_EQ(k->control, std::get<BodyEdit::SetKnob>(c.want.what).control) << c.what;
      EXPECT_NEAR(k->value, std::get<BodyEdit::SetKnob>(c.want.what).value, 1e-5) << c.what;
    } else if (const auto* s = std::get_if<BodyEdit::SetStep>(&got.what)) {
      EXPECT_EQ(s->index, std::get<BodyEdit::SetStep>(c.want.what).index) << c.what;
      EXPECT_NEAR(s->value, std::get<BodyEdit::SetStep>(c.want.what).value, 1e-5) << c.what;
    }
  }
  // Zoomed: a drag beyond the body stops at the visible part's ends.
  r.window = {0.25f, 0.5f};
  const BodyEdit far_right = sampler_body.drag(r.cx(), HandleId::step(slices, 2), {2000, 50});
  EXPECT_NEAR(std::get<BodyEdit::SetStep>(far_right.what).value, 0.75f, 1e-6);
  const BodyEdit far_left = sampler_body.drag(r.cx(), HandleId::step(slices, 2), {-2000, 50});
  EXPECT_NEAR(std::get<BodyEdit::SetStep>(far_left.what).value, 0.25f, 1e-6);

  EXPECT_EQ(sampler_body.hint(r.cx(), HandleId::knob(begin)),
            "begin — the live window, inside the slice · scroll to zoom, drag past the edge to follow it");
  // The end of the hint depends on the zoom: with the whole file in view it offers scrolling in,
  // and once zoomed it tells how to follow the edge.
  r.window = {0.0f, 1.0f};
  EXPECT_EQ(sampler_body.hint(r.cx(), HandleId::knob(length)),
            "length — the live window, inside the slice · scroll the waveform to zoom in on it");
  // A control that is neither begin nor length gets no hint rather than a wrong one.
  EXPECT_EQ(sampler_body.hint(r.cx(), HandleId::knob(ControlId{999})), std::nullopt);
  EXPECT_EQ(sampler_body.hint(r.cx(), HandleId::step(slices, 3)), "slice length — the authored span, in the file");
  EXPECT_EQ(sampler_body.hint(r.cx(), HandleId::step(slices, 2)), "slice start — the authored span, in the file");
  EXPECT_EQ(sampler_body.hint(r.cx(), HandleId::note(slices, 2)), std::nullopt);
}

TEST(SamplerBody, InWarpModeAWindowDragThatStaysPutWritesItsValueBack) {
  struct Case {
    float begin, length;
  };
  // Dropping a handle exactly on its own anchor must give back the knob's value. This holds only
  // if the drag undoes the mapping from beats to file that placed the handle; a plain linear
  // inverse would make the window jump when it is merely picked up.
  for (const Case c : {Case{0.25f, 0.5f}, Case{0.1f, 0.3f}, Case{0.6f, 0.4f}, Case{0.0f, 1.0f}}) {
    SamplerRig r;
    r.set("begin", c.begin).set("length", c.length);
    // Uneven markers: the file moves at three speeds through the loop.
    r.warp({0.0f, 0.1f, 0.1f, 0.5f, 0.6f, 0.4f}, {0.0f, 1.0f, 2.5f});
    const std::vector<BodyHandle> h = sampler_body.handles(r.cx());
    // Both handles are read by index below, so the test has to stop here if warp mode offers fewer
    // than two or the second is no knob.
    ASSERT_EQ(h.size() >= 2 && h[1].id.kind == HandleId::Kind::Knob, true);
    const BodyEdit b = sampler_body.drag(r.cx(), h[0].id, h[0].anchor);
    const BodyEdit l = sampler_body.drag(r.cx(), h[1].id, h[1].anchor);
    EXPECT_NEAR(std::get<BodyEdit::SetKnob>(b.what).value, c.begin, 1e-4);
    EXPECT_NEAR(std::get<BodyEdit::SetKnob>(l.what).value, c.length, 1e-4);
  }
  SamplerRig one;
  one.warp({0.0f, 1.0f}, {0.0f});
  // A single marker gives no tempo, so no window exists and the drag must yield no edit at all.
  EXPECT_TRUE(sampler_body.drag(one.cx(), HandleId::knob(one.knob("begin")), {100, 50}).none())
      << "one marker: no window to drag";
}

TEST(SamplerBody, AxisBandAndProbes) {
  Rect body{10, 20, 300, 132};
  // The body is passed by reference and trimmed: the ruler's 12 points come off its bottom, from
  // 132 to 120, and the returned band equals what is left.
  EXPECT_EQ(sampler_body.axis_band(body), (Rect{10, 20, 300, 120}));
  EXPECT_EQ(body, (Rect{10, 20, 300, 120}));
  EXPECT_TRUE(sampler_body.opaque_band());
  // The wave area's 100 points and the ruler's 12 together.
  EXPECT_EQ(sampler_body.height({}), 112.0f);
}

}  // namespace
}  // namespace vesk::editor::body::sampler
