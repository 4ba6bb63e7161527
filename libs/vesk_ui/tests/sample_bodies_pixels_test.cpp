// The envelope, sampler and clip bodies in real pixels. An ADSR block with equal times and sustain 0.5:
// the area under its curve filled with the ink × 0.14 over the panel, open above it, and its
// handles as discs of the ink (the decay and sustain sharing the plateau's end). A sampler over a
// half-height sine with a live window in its slice: the window's fill where the wave is not, the
// panel beside it, the begin handle's triangle and a playhead. A clip with a note wrapping over
// its end lit by the phase, and one resting note.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>

#include "pixel_near.hpp"
#include "vesk_view/body/clip.hpp"
#include "vesk_view/body/envelope.hpp"
#include "vesk_view/body/sampler.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_editor/samples/sample.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/paint/pixels.hpp"

namespace vesk::ui::paint {
namespace {

namespace ep = editor::paint;
namespace eb = editor::body;

constexpr ep::Color32 kBodiesInk = ep::Color32::rgb(0x3fcbb4);
constexpr uint32_t kBodiesPanel = 0x15171a;

// A premultiplied colour over an opaque one, as 0xRRGGBB.
uint32_t bodies_over(ep::Color32 top, uint32_t below) {
  const float keep = 1.0f - float(top.a) / 255.0f;
  const auto ch = [&](uint8_t t, int shift) {
    return uint32_t(std::lround(float(t) + float((below >> shift) & 0xff) * keep)) << shift;
  };
  return ch(top.r, 16) | ch(top.g, 8) | ch(top.b, 0);
}

void bodies_shot(const PixelHarness& h, const char* name) {
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h.write_png(std::filesystem::path(dir) / name);
}

TEST(SampleBodiesPixels, AnAdsrFillsUnderItsCurveAndShowsItsHandles) {
  std::string why;
  const auto h = PixelHarness::make(220, 50, 2, why);
  if (!h) GTEST_SKIP() << why;
  const Registry& registry = nodes::shared_registry();
  const ModuleSpec& spec = *registry.get("adsr_env");
  NodeRecord node;
  for (const PortSpec& p : spec.ports) {
    if (!p.knob) continue;
    const float v = p.name == "sustain" ? 0.5f : 0.2f;
    node.params.push_back({ControlId{p.knob->control}, std::string(p.name), v});
  }
  const std::map<PortId, editor::shell::PortLive> live;
  const ep::Rect body{10, 8, 210, 42};
  h->frame([&](ep::Painter& p) {
    eb::envelope::envelope_body.draw(
        eb::Cx{.rect = body, .painter = p, .spec = spec, .node = node, .live = live, .ink = kBodiesInk});
  });
  bodies_shot(*h, "envelope_adsr.png");
  const auto at = [&](float x, float y) { return h->pixel(int(x * 2), int(y * 2)); };
  // Equal stages: attack to 66, decay to 122, the plateau at half height to 154, release to 210.
  const uint32_t fill = bodies_over(kBodiesInk.times(0.14f), kBodiesPanel);
  EXPECT_TRUE(pixel_checks::near(at(138, 38), fill, 4))
      << std::hex << at(138, 38) << " want " << fill << ": under the plateau";
  EXPECT_TRUE(pixel_checks::near(at(40, 38), fill, 4)) << std::hex << at(40, 38) << ": under the attack";
  EXPECT_TRUE(pixel_checks::near(at(138, 12), kBodiesPanel, 3)) << std::hex << at(138, 12) << ": open above the curve";
  EXPECT_TRUE(pixel_checks::near(at(205, 12), kBodiesPanel, 3)) << std::hex << at(205, 12) << ": and above the release";
  // The decay and sustain disc at the plateau's end, the release disc at the curve's end.
  EXPECT_TRUE(pixel_checks::near(at(154, 25), 0x3fcbb4, 6)) << std::hex << at(154, 25);
  EXPECT_TRUE(pixel_checks::near(at(154 - 2.5f, 25), 0x3fcbb4, 6))
      << std::hex << at(154 - 2.5f, 25) << ": a disc, not a dot";
  EXPECT_TRUE(pixel_checks::near(at(208, 40.5f), 0x3fcbb4, 10)) << std::hex << at(208, 40.5f);
}

TEST(SampleBodiesPixels, ASamplerLightsItsWindow) {
  std::string why;
  const auto h = PixelHarness::make(480, 124, 2, why);
  if (!h) GTEST_SKIP() << why;
  const Registry& registry = nodes::shared_registry();
  const ModuleSpec& spec = *registry.get("sampler");
  const std::span<const ArraySpec> arrays = registry.arrays("sampler");
  NodeRecord node;
  node.kind = "sampler";
  for (const PortSpec& p : spec.ports) {
    if (!p.knob) continue;
    if (p.name == "begin") node.params.push_back({ControlId{p.knob->control}, "begin", 0.25f});
    if (p.name == "length") node.params.push_back({ControlId{p.knob->control}, "length", 0.5f});
  }
  // Slices (0.2, 0.6) and (0.6, 0.9): the window of slice 0 is (0.3, 0.5).
  node.arrays.push_back({ControlId{arrays[0].control}, "slices", {0.2f, 0.4f, 0.6f, 0.3f}});
  const PortId pos{9, 1};
  node.ports.entries.push_back({pos, "pos", PortDir::Output});
  std::map<PortId, editor::shell::PortLive> live;
  live[pos].last = 0.5f;  // half way through the window: 0.4 of the file
  editor::SampleView view;
  view.name = "break_loop.wav";
  view.seconds = 0.37f;
  for (size_t c = 0; c < editor::kSampleViewColumns; ++c) {
    float lo = 1, hi = -1;
    for (int k = 0; k <= 8; ++k) {
      const double x = (double(c) + k / 8.0) / double(editor::kSampleViewColumns);
      const auto y = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 12 * x));
      lo = std::min(lo, y), hi = std::max(hi, y);
    }
    view.peaks.push_back({lo, hi});
  }
  eb::BlockContent content;
  content.arrays = arrays;
  const ep::Rect body{10, 6, 470, 118};
  h->frame([&](ep::Painter& p) {
    p.rect_filled(body, 0, ep::Color32::rgb(0x1c1f23));  // the canvas's opaque band
    eb::sampler::sampler_body.draw(eb::Cx{.rect = body, .sample = &view, .painter = p, .spec = spec, .node = node,
                                          .live = live, .content = content, .ink = kBodiesInk});
  });
  bodies_shot(*h, "sampler_window.png");
  const auto at = [&](float x, float y) { return h->pixel(int(x * 2), int(y * 2)); };
  // Wave area 6 … 106; the half-height sine stays within 31 … 81.
  const uint32_t band = 0x1c1f23;
  const auto x = [&](float file) { return 10.0f + file * 460.0f; };
  EXPECT_TRUE(pixel_checks::near(at(x(0.45f), 20), bodies_over(kBodiesInk.times(0.15f), band), 4))
      << std::hex << at(x(0.45f), 20) << ": the window's fill";
  EXPECT_TRUE(pixel_checks::near(at(x(0.7f), 20), band, 3)) << std::hex << at(x(0.7f), 20) << ": no fill outside it";
  EXPECT_TRUE(pixel_checks::near(at(x(0.3f), 10.5f), 0x3fcbb4, 8))
      << std::hex << at(x(0.3f), 10.5f) << ": the begin handle";
  // The playhead, a 1-point line of #f4f6f8 smoothed over its pixels: its brightest pixel is light.
  uint32_t head = 0;
  for (int px = int(x(0.4f) * 2) - 2; px <= int(x(0.4f) * 2) + 2; ++px)
    head = std::max(head, h->pixel(px, 44) & 0xff);
  EXPECT_GE(head, 0xb0u) << std::hex << head << ": the playhead";
  EXPECT_TRUE(pixel_checks::near(at(x(0.4f) + 3, 22), bodies_over(kBodiesInk.times(0.15f), band), 4))
      << "only there";
}

TEST(SampleBodiesPixels, AClipLightsTheNoteUnderItsPhase) {
  std::string why;
  const auto h = PixelHarness::make(220, 63, 2, why);
  if (!h) GTEST_SKIP() << why;
  const Registry& registry = nodes::shared_registry();
  const ModuleSpec& spec = *registry.get("clip");
  const std::span<const ArraySpec> arrays = registry.arrays("clip");
  NodeRecord node;
  node.kind = "clip";
  NoteLane lane{16, {}, Positions::Free};
  lane.notes.push_back(NoteEvent{0.9f, 0.3f, -1.0f, 1.0f, std::nullopt});  // wraps to 0.2, lit at 0.1
  lane.notes.push_back(NoteEvent{0.4f, 0.2f, -0.25f, 1.0f, std::nullopt});
  node.notes.push_back({ControlId{arrays[0].control}, "notes", lane});
  node.params.push_back({ControlId{*arrays[0].cycle_knob}, "bars", 4});
  const PortId phase{3, 1};
  node.ports.entries.push_back({phase, "phase", PortDir::Output});
  std::map<PortId, editor::shell::PortLive> live;
  live[phase].last = 0.1f;
  eb::BlockContent content;
  content.arrays = arrays;
  const ep::Rect body{10, 4, 210, 59};  // the face 10 … 210 by 4 … 52
  h->frame([&](ep::Painter& p) {
    eb::clip::clip_body.draw(eb::Cx{.rect = body, .painter = p, .spec = spec, .node = node, .live = live,
                                    .content = content, .ink = kBodiesInk});
  });
  bodies_shot(*h, "clip_wrapping.png");
  const auto at = [&](float x, float y) { return h->pixel(int(x * 2), int(y * 2)); };
  // Pitches −1.75 … 0.25 over the face's 48 points: −1 at 34, −0.25 at 16.
  EXPECT_TRUE(pixel_checks::near(at(14, 34), 0xf4f6f8, 6)) << std::hex << at(14, 34) << ": the wrapped piece, lit";
  EXPECT_TRUE(pixel_checks::near(at(200, 34), 0xf4f6f8, 6)) << std::hex << at(200, 34) << ": its first piece, lit";
  EXPECT_TRUE(pixel_checks::near(at(110, 16), bodies_over(kBodiesInk.times(0.75f), kBodiesPanel), 6))
      << std::hex << at(110, 16) << ": the resting note";
  EXPECT_TRUE(pixel_checks::near(at(90, 40), kBodiesPanel, 3)) << std::hex << at(90, 40) << ": open face";
}

}  // namespace
}  // namespace vesk::ui::paint
