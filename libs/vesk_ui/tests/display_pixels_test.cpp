// A VU block in real pixels, drawn offscreen: at −6 dB RMS and −1 dB peak each meter shows a
// yellow bar to 0.9 of its height and a faded red band above it, over its scale; and a silent
// block's peak label "−inf" sets its minus sign as a real glyph, not the font's fallback; and a
// sheet of the plotting and display bodies (a two-voice saw LFO, a lowpass's response, a driven
// clip's transfer curve, a scope, an XY plot and a spectrum). Both pictures match their golden
// images.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "vesk_view/body/display.hpp"
#include "vesk_view/body/freq.hpp"
#include "vesk_view/body/transfer.hpp"
#include "vesk_view/body/wave.hpp"
#include "vesk_view/paint/meter.hpp"
#include "vesk_view/paint/spectrum.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_ui/paint/theme.hpp"

namespace vesk::ui::paint {
namespace {

namespace ep = editor::paint;

// Draws display bodies and a meter label from hand-made node records and telemetry, with no editor
// running, and checks the pixels that result. Each test makes its own harness, draws one frame and
// then probes it; they share nothing but the small helpers. Layout is given in points while pixels
// are read in device pixels, so probes multiply by the harness's scale of 2 or 4. The meter and
// sheet tests end by comparing the whole picture with a stored image, which they first rewrite
// when VESK_UI_WRITE_GOLDEN is set and not empty.
int vu_channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }

// Compares blue, green and red separately, the limit included: with tolerance 6, a red of 0xd4
// accepts 0xda but not 0xdb. Bits above the lowest 24 are ignored.
bool vu_near(uint32_t got, uint32_t want, int tolerance = 6) {
  for (int shift : {0, 8, 16})
    if (std::abs(vu_channel(got, shift) - vu_channel(want, shift)) > tolerance) return false;
  return true;
}

TEST(DisplayPixels, AVuBlockAtMinusSixAndMinusOneDecibels) {
  std::string why;
  const auto h = PixelHarness::make(100, 100, 2, why);
  if (!h) GTEST_SKIP() << why;
  const ModuleSpec& spec = *nodes::shared_registry().get("vu");
  NodeRecord node;
  node.kind = "vu";
  const std::map<PortId, editor::shell::PortLive> live;
  editor::DisplayState state;
  telemetry::DisplayFrame frame = telemetry::DisplayFrame::of(telemetry::DisplayKind::Levels);
  // Decibels to linear amplitude: −6 dB gives about 0.501 and −1 dB about 0.891.
  const float rms = std::pow(10.0f, -6.0f / 20), peak = std::pow(10.0f, -1.0f / 20);
  frame.content.levels = {{peak, rms}, {peak, rms}, 1};
  state.absorb(frame);
  const ep::Rect body{6, 6, 94, 94};  // 88 tall, centre 50: meters 29 … 39 and 61 … 71
  h->frame([&](ep::Painter& p) {
    editor::body::display::vu_body.draw(editor::body::Cx{.rect = body, .display = &state, .painter = p, .spec = spec,
                                                         .node = node, .live = live, .ink = ep::Color32::rgb(0x3fcbb4)});
  });
  // Takes x in points and a height as a fraction of the body, 0 at its bottom edge and 1 at its
  // top. A fraction of 0.5 is y = 94 − 44 = 50, which is pixel row 100 at scale 2.
  const auto at = [&](float x, float fraction) { return h->pixel(int(x * 2), int((94 - 88 * fraction) * 2)); };
  // The middle columns of the two meters, which were given the same levels and so must look the
  // same.
  for (const float x : {34.0f, 66.0f}) {
    EXPECT_TRUE(vu_near(at(x, 0.5f), 0xd4b943)) << std::hex << at(x, 0.5f) << ": the RMS bar, yellow";
    EXPECT_TRUE(vu_near(at(x, 0.88f), 0xd4b943));
    // The band: #e05a4e × 0.35 over the well.
    EXPECT_TRUE(vu_near(at(x, 0.935f), 0x704646)) << std::hex << at(x, 0.935f) << ": the faded red band";
    // This well colour is also what shows through the band: its red is 224 × 0.35 + 53 × 0.65,
    // about 113, against the 0x70 (112) expected above.
    EXPECT_TRUE(vu_near(at(x, 0.995f), 0x353b42)) << "the well above the hold";
  }
  EXPECT_TRUE(vu_near(at(50, 0.1f), 0x15171a)) << "the gap between the scale's labels is open ground";
  const std::filesystem::path golden = std::filesystem::path(VESK_UI_GOLDEN) / "vu_levels.png";
  // An empty variable counts as unset. The write comes before the comparison, so a run that
  // rewrites the image compares against the file it has just written.
  if (const char* out = std::getenv("VESK_UI_WRITE_GOLDEN"); out != nullptr && *out != '\0') {
    ASSERT_TRUE(h->write_png(golden));
  }
  const std::string differs = h->differs_from(golden);
  EXPECT_TRUE(differs.empty()) << differs;
}

// Works in two steps: first that the font holds the glyph, then that the pixels in the glyph's
// columns look like a dash. The second step takes its columns from the glyph's own extents.
TEST(DisplayPixels, TheSilentPeakLabelSetsARealMinusSign) {
  std::string why;
  const auto h = PixelHarness::make(60, 20, 4, why);
  if (!h) GTEST_SKIP() << why;
  ep::Rect box;
  // The label is drawn first, then the same string is set at the same point to learn its box. The
  // probes below are right only while peak_label centres its text there in the same 8 point face.
  h->frame([&](ep::Painter& p) {
    ep::meter::peak_label(p, std::nullopt, {30, 10});
    box = p.text({30, 10}, ep::kCentre, ep::proportional(8), ep::meter::peak_text(std::nullopt), ep::Color32{});
  });
  // GetIO reads the current context, so the harness's own must be current before its font atlas is
  // searched.
  ImGui::SetCurrentContext(h->context());
  const ImFont* f = font(*ImGui::GetIO().Fonts, ep::proportional(8));
  ASSERT_NE(f, nullptr);
  // The lookup without fallback returns null for a missing glyph; the plain lookup would hand back
  // the substitute and hide the gap.
  ASSERT_NE(f->FindGlyphNoFallback(0x2212), nullptr) << "the face has no minus sign";
  // The minus is the text's first glyph: a dash at mid height, nothing lit far above or below it
  // (the fallback glyph would fill its box).
  const ImFontGlyph* minus = f->FindGlyphNoFallback(0x2212);  // in pixels from the pen
  // Only the box is scaled by 4, as the glyph's extents are in pixels already. The left edge
  // rounds down and the right edge up, so partly covered columns are counted.
  const int x0 = int(box.x0 * 4 + minus->X0), x1 = int(std::ceil(box.x0 * 4 + minus->X1));
  // The mean of the two edges times the scale of 4, hence the sum times 2: edges at 5 and 15 give
  // row 40.
  const int mid = int((box.y0 + box.y1) * 2);
  // Counts the pixels of one row, within the minus's columns alone, whose green is above 0x60.
  const auto lit_row = [&](int y) {
    int lit = 0;
    for (int x = x0; x < x1; ++x) lit += vu_channel(h->pixel(x, y), 8) > 0x60;
    return lit;
  };
  // The dash may sit up to 3 pixels off the middle of the box, so the best of seven rows counts.
  int dash = 0;
  for (int dy = -3; dy <= 3; ++dy) dash = std::max(dash, lit_row(mid + dy));
  EXPECT_GE(dash, 3) << "the dash is drawn";
  // Rows 4 to 6 pixels from the middle are left unjudged, leaving room for the stroke's thickness
  // and soft edges.
  for (int y = int(box.y0 * 4); y < int(box.y1 * 4); ++y)
    if (std::abs(y - mid) > 6) EXPECT_EQ(lit_row(y), 0) << "row " << y << " lit: not a minus sign";
  // The search starts right of the minus, so the dash cannot pass for the letters; the return
  // leaves both loops at the first lit pixel.
  const bool inf_drawn = [&] {
    for (int x = x1; x < int(box.x1 * 4); ++x)
      for (int y = int(box.y0 * 4); y < int(box.y1 * 4); ++y)
        if (vu_channel(h->pixel(x, y), 8) > 0x60) return true;
    return false;
  }();
  EXPECT_TRUE(inf_drawn);
  // Reached after failed EXPECTs only, as a failed ASSERT has already returned from the test.
  if (::testing::Test::HasFailure()) (void)h->write_png(std::filesystem::temp_directory_path() / "vesk_minus_inf.png");
}

// A block of a shipped kind: its node with one port entry per port.
NodeRecord display_sheet_block(const ModuleSpec& spec) {
  NodeRecord node;
  node.kind = std::string(spec.id);
  // Ids count up from 1 in the order of the spec's ports. They repeat from one node to the next,
  // which works here because each sheet looks them up in its own live map.
  uint32_t next = 1;
  for (const PortSpec& p : spec.ports) node.ports.entries.push_back({PortId{next++, 0}, std::string(p.name), p.dir});
  return node;
}

// The knob must name a port knob of the spec, since the lookup's result is dereferenced at once.
// The value is appended, not replaced, so set each knob once per node.
void display_sheet_set(NodeRecord& node, const ModuleSpec& spec, std::string_view knob, float value) {
  node.params.push_back({ControlId{spec.port_knob(knob)->control}, std::string(knob), value});
}

TEST(DisplayPixels, ASheetOfThePlottingAndDisplayBodies) {
  std::string why;
  const auto h = PixelHarness::make(260, 200, 2, why);
  if (!h) GTEST_SKIP() << why;
  const Registry& registry = nodes::shared_registry();
  const ep::Color32 ink = ep::Color32::rgb(0x3fcbb4);
  struct Sheet {
    const ModuleSpec* spec;
    const editor::body::Body* body;
    ep::Rect rect;
    NodeRecord node;
    std::map<PortId, editor::shell::PortLive> live;
    editor::DisplayState display;
  };
  std::vector<Sheet> sheet;
  // Six is exactly the number of add calls below. A seventh would need a larger reserve, or the
  // vector would reallocate and leave lfo, filter and the others dangling.
  sheet.reserve(6);  // the references below stay good
  // The return type is spelled out because a deduced one would return a copy, and later changes to
  // it would never reach the sheet.
  const auto add = [&](std::string_view kind, const editor::body::Body& body, ep::Rect rect) -> Sheet& {
    const ModuleSpec* spec = registry.get(kind);
    sheet.push_back({spec, &body, rect, display_sheet_block(*spec), {}, {}});
    return sheet.back();
  };
  Sheet& lfo = add("lfo", editor::body::wave::wave_body, {10, 10, 120, 44});
  display_sheet_set(lfo.node, *lfo.spec, "shape", 2);
  editor::shell::PortLive voices;
  voices.per_voice = true;
  voices.voices = {{1, 0.2f, 0.2f, true}, {2, 0.7f, 0.7f, true}};
  // Direction is matched as well as name, so an input called phase would not receive the voices.
  for (const PortEntry& e : lfo.node.ports.entries)
    if (e.name == "phase" && e.dir == PortDir::Output) lfo.live[e.id] = voices;
  Sheet& filter = add("one_pole", editor::body::freq::freq_body, {140, 10, 250, 44});
  display_sheet_set(filter.node, *filter.spec, "cutoff", 800);
  Sheet& clip = add("hard_clip", editor::body::transfer::transfer_body, {10, 54, 120, 88});
  display_sheet_set(clip.node, *clip.spec, "drive", 3);
  editor::shell::PortLive in;
  in.last = 0.2f;
  for (const PortEntry& e : clip.node.ports.entries)
    if (e.name == "in") clip.live[e.id] = in;
  Sheet& scope = add("scope", editor::body::display::scope_body, {140, 54, 250, 122});
  telemetry::DisplayFrame s = telemetry::DisplayFrame::of(telemetry::DisplayKind::Scope);
  // Each column spans 0.04 either side of a sine, and columns 160 to 169 are lifted by 0.15, a
  // step that breaks the smooth curve.
  for (size_t i = 0; i < telemetry::kScopeColumns; ++i) {
    const float v = 0.8f * std::sin(float(i) * 0.05f) + (i >= 160 && i < 170 ? 0.15f : 0.0f);
    s.content.scope.columns[i] = {v - 0.04f, v + 0.04f};
  }
  s.content.scope.count = 1024;
  scope.display.absorb(s);
  Sheet& xy = add("xy", editor::body::display::xy_body, {10, 98, 120, 186});
  telemetry::DisplayFrame x = telemetry::DisplayFrame::of(telemetry::DisplayKind::Xy);
  for (size_t i = 0; i < telemetry::kXyPoints; ++i)
    x.content.xy.points_buf[i] = {0.8f * std::sin(float(i) * 0.031f), 0.6f * std::sin(float(i) * 0.047f + 0.5f)};
  x.content.xy.count = 600;
  xy.display.absorb(x);
  Sheet& spectrum = add("spectrum", editor::body::display::spectrum_body, {140, 130, 250, 198});
  telemetry::DisplayFrame f = telemetry::DisplayFrame::of(telemetry::DisplayKind::Spectrum);
  // Levels fall tenfold every 64 bins, with each bin divisible by 9 at full height and the others
  // at 0.6 of it. Bin 64 has a fall of 0.1 and so holds 0.06 and 0.04.
  for (size_t i = 6; i < 118; ++i) {
    const float fall = std::pow(10.0f, -float(i) / 64.0f);
    f.content.spectrum.bins[i] = {fall * (i % 9 == 0 ? 1.0f : 0.6f), fall * 0.4f};
  }
  // The range is half open and must agree with the loop above: bins 6 to 117 are filled.
  f.content.spectrum.first = 6;
  f.content.spectrum.end = 118;
  spectrum.display.absorb(f);
  spectrum.display.absorb(f);
  h->frame([&](ep::Painter& p) {
    for (Sheet& b : sheet)
      b.body->draw(editor::body::Cx{.rect = b.rect, .display = &b.display, .painter = p, .spec = *b.spec,
                                    .node = b.node, .live = b.live, .ink = ink});
  });
  // The saw's dots: at phase 0.2 of each of its three cycles, lit.
  const auto px = [&](float x, float y) { return h->pixel(int(x * 2), int(y * 2)); };
  // The plot is 110 wide and 34 high. Phase 0.2 in the first cycle lands at (17.3, 37.2), pixel
  // (34, 74); the next line looks for the second voice at phase 0.7 of the second cycle, pixel
  // (144, 40).
  EXPECT_TRUE(vu_near(px(10 + 0.2f / 3 * 110, 44 - 0.2f * 34), 0xf4f6f8, 10));
  EXPECT_TRUE(vu_near(px(10 + 1.7f / 3 * 110, 44 - 0.7f * 34), 0xf4f6f8, 10));
  // One image covers all six bodies, so a change in how one of them draws fails the whole sheet.
  const std::filesystem::path golden = std::filesystem::path(VESK_UI_GOLDEN) / "display_sheet.png";
  if (const char* out = std::getenv("VESK_UI_WRITE_GOLDEN"); out != nullptr && *out != '\0') {
    ASSERT_TRUE(h->write_png(golden));
  }
  const std::string differs = h->differs_from(golden);
  EXPECT_TRUE(differs.empty()) << differs;
}

}  // namespace
}  // namespace vesk::ui::paint
