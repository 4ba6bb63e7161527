// The clip editor over an open clip: a note, a selected note (lighter), the playhead and the
// bottom strip's separator; a note on the pitch window's top C drawn whole.
//
// The pitch keyboard body with C major allowed and C sounding: C lit white, the other white keys
// in the block's colour, the black keys dark, the gap between the rows open.
//
// A gate lane of the step lanes body in real pixels: step 0 at 0 a thin grey strip on the bottom
// (#e8ecef × 0.22 over the panel),
// step 1 at 0.5 an outlined cell with an inset bar, step 2 at 1 lit by the phase: a full bar in the
// light colour with its cap, over the lit step's faint backdrop.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "editor_rig.hpp"
#include "vesk_view/body/steps.hpp"
#include "vesk_editor/canvas/colors.hpp"
#include "vesk_view/body/pitchkeys.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_view/canvas/clip_edit.hpp"

namespace vesk::ui::paint {
namespace {

namespace ep = editor::paint;

int steps_channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }

bool steps_near(uint32_t got, uint32_t want, int tolerance = 8) {
  for (int shift : {0, 8, 16})
    if (std::abs(steps_channel(got, shift) - steps_channel(want, shift)) > tolerance) return false;
  return true;
}

TEST(StepsPixels, AGateLaneWithItsThirdStepLit) {
  std::string why;
  const auto h = PixelHarness::make(96, 67, 2, why);
  if (!h) GTEST_SKIP() << why;
  ModuleSpec spec;
  ArraySpec gate;
  gate.name = "gate", gate.min = 0, gate.max = 1, gate.min_len = 1, gate.max_len = 16, gate.control = 1;
  const ArraySpec arrays[] = {gate};
  NodeRecord node;
  node.arrays.push_back({ControlId{1}, "gate", {0.0f, 0.5f, 1.0f}});
  node.ports.entries.push_back({PortId{1, 0}, "phase", PortDir::Output});
  std::map<PortId, editor::shell::PortLive> live;
  live[PortId{1, 0}].last = 0.7f;  // 0.7 × 3 steps: step 2
  editor::body::BlockContent content;
  content.arrays = arrays;
  const ep::Rect body{0, 0, 96, 67};
  h->frame([&](ep::Painter& p) {
    editor::body::steps::steps_body.draw(editor::body::Cx{
        .rect = body, .painter = p, .spec = spec, .node = node, .live = live, .content = content,
        .ink = ep::Color32::rgb(0x3fcbb4)});
  });
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dir) / "steps_gate.png");
  // 32 points a step, bars 0 … 59, the band 60 … 67.
  const auto at = [&](float x, float y) { return h->pixel(int(x * 2), int(y * 2)); };
  EXPECT_TRUE(steps_near(at(15, 58.6f), 0x434649)) << std::hex << at(15, 58.6f) << ": step 0's grey strip";
  EXPECT_TRUE(steps_near(at(15, 30), 0x15171a)) << "nothing above it";
  EXPECT_TRUE(steps_near(at(1.2f, 30), 0x15171a));
  EXPECT_TRUE(steps_near(at(47, 50), 0x319082)) << std::hex << at(47, 50) << ": step 1's inset bar";
  EXPECT_TRUE(steps_near(at(47, 10), 0x15171a)) << "the cell's inside above the bar is open";
  EXPECT_TRUE(steps_near(at(80, 30), 0xf4f6f8)) << std::hex << at(80, 30) << ": the lit bar";
  EXPECT_TRUE(steps_near(at(48, 63.25f), 0x353b42, 12) || steps_near(at(48, 63.75f), 0x353b42, 12))
      << std::hex << at(48, 63.25f) << " " << at(48, 63.75f) << ": the length band's line";
}

bool keys_near(uint32_t got, uint32_t want, int tolerance = 8) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

TEST(PitchKeysPixels, CMajorWithCSounding) {
  std::string why;
  const auto h = PixelHarness::make(140, 36, 2, why);
  if (!h) GTEST_SKIP() << why;
  ModuleSpec spec;
  PortSpec in;
  in.name = "in", in.signal = Signal::Pitch;
  const PortSpec ports[] = {in};
  spec.ports = ports;
  ArraySpec scale;
  scale.name = "scale", scale.min = 0, scale.max = 1, scale.min_len = 12, scale.max_len = 12, scale.control = 2;
  const ArraySpec arrays[] = {scale};
  NodeRecord node;
  node.arrays.push_back({ControlId{2}, "scale", {1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0}});  // A B C D E F G
  node.ports.entries.push_back({PortId{1, 0}, "in", PortDir::Input});
  std::map<PortId, editor::shell::PortLive> live;
  live[PortId{1, 0}].last = 0.25f;  // three semitones above A4: C
  editor::body::BlockContent content;
  content.arrays = arrays;
  h->frame([&](ep::Painter& p) {
    editor::controls::pitchkeys::keyboard_body.draw(editor::body::Cx{
        .rect = {0, 0, 140, 36}, .painter = p, .spec = spec, .node = node, .live = live, .content = content,
        .ink = ep::Color32::rgb(0x3fcbb4)});
  });
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dir) / "pitch_keys.png");
  // Columns of 20, keys 18.5 wide; the black row 0 … 17, the white row 19 … 36.
  const auto at = [&](float x, float y) { return h->pixel(int(x * 2), int(y * 2)); };
  EXPECT_TRUE(keys_near(at(10, 27.5f), 0xf4f6f8)) << std::hex << at(10, 27.5f) << ": C sounding";
  EXPECT_TRUE(keys_near(at(30, 27.5f), 0x3fcbb4)) << std::hex << at(30, 27.5f) << ": D allowed";
  EXPECT_TRUE(keys_near(at(110, 27.5f), 0x3fcbb4)) << std::hex << at(110, 27.5f) << ": A allowed";
  EXPECT_TRUE(keys_near(at(20.75f, 8.5f), 0x232629)) << std::hex << at(20.75f, 8.5f) << ": C# dark";
  EXPECT_TRUE(keys_near(at(10, 18), 0x15171a)) << std::hex << at(10, 18) << ": the gap";
  EXPECT_TRUE(keys_near(at(60, 8.5f), 0x15171a)) << std::hex << at(60, 8.5f) << ": no black key between E and F";
}


uint32_t over_panel(ep::Color32 c) {
  const auto mix = [&](int shift, uint8_t v) {
    const int bg = int((0x15171a >> shift) & 0xFF);
    return uint32_t(std::min(255, int(v) + bg * (255 - c.a) / 255)) << shift;
  };
  return mix(16, c.r) | mix(8, c.g) | mix(0, c.b);
}

// A clip block holding `notes`, opened in the clip editor.
NodeId open_clip(editor::Editor& e, std::vector<NoteEvent> notes) {
  const NodeId clip = *e.builder.add_node_at(kRootId, "clip", Pos{});
  NoteLane lane = editor::clip_facts(e, clip)->lane;
  lane.notes = std::move(notes);
  const uint16_t control = editor::clip_facts(e, clip)->control;
  EXPECT_TRUE(e.builder.apply(cmd::SetNotes{ParamRef{clip, ControlId{control}}, lane}).has_value());
  e.enter_clip(clip);
  return clip;
}

TEST(ClipPixels, NotesTheSelectionThePlayheadAndTheStrip) {
  std::string why;
  const auto h = PixelHarness::make(354, 200, 2, why);
  if (!h) GTEST_SKIP() << why;
  test::QuietEnv env;
  auto e = test::quiet_editor();
  const NodeId clip = open_clip(*e, {NoteEvent{0.1f, 0.2f, 0.0f, 1.0f, {}}, NoteEvent{0.5f, 0.2f, 0.0f, 1.0f, {}}});
  e->clip_view.selection = {1};
  const PortId phase = *e->builder.doc().port_by_name_and_dir(clip, "phase", PortDir::Output);
  e->live[phase].last = 0.8f;
  h->frame([&](ep::Painter& p) { editor::canvas::clip_edit::clip_frame(*e, clip, {0, 0, 354, 200}, {}, p); });
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dir) / "clip_editor.png");
  const auto at = [&](float x, float y) { return h->pixel(int(x * 2), int(y * 2)); };
  // Lanes from x 34, 320 wide; A4 at y 80.4 in the window C3 … C5.
  const ep::Color32 colour = editor::canvas::block_colour(*e->registry, *e->builder.doc().node(clip));
  namespace cs = editor::canvas::clip_scope;
  const uint32_t plain = over_panel(cs::plain_colour(colour));
  const uint32_t picked = over_panel(cs::selected_colour(colour));
  EXPECT_TRUE(steps_near(at(98, 80.4f), plain, 10)) << std::hex << at(98, 80.4f) << " want " << plain;
  EXPECT_TRUE(steps_near(at(226, 80.4f), picked, 10)) << std::hex << at(226, 80.4f) << " want " << picked;
  // The playhead, a light 1-point line softened by the edge feather: its brightest pixel across.
  uint32_t brightest = 0;
  for (int px = 576; px <= 584; ++px) brightest = std::max(brightest, h->pixel(px, 240) & 0xFF);
  EXPECT_GE(brightest, 0xb0u) << "the playhead at x 290";
  EXPECT_TRUE(steps_near(at(280, 120), 0x15171a, 12)) << std::hex << at(280, 120) << ": dark beside it";
  EXPECT_TRUE(steps_near(at(150, 172.6f), 0x2d3238, 10)) << std::hex << at(150, 172.6f) << ": the strip's separator";
  EXPECT_TRUE(steps_near(at(150, 186), 0x15171a)) << "the strip below it";
}

// C4 and C5 open the window C3 … C5: the C5 note stands on its top line, the grid's top edge half
// a note (and a point) above it, and is drawn its full height there.
TEST(ClipPixels, ANoteOnTheWindowsTopCIsDrawnWhole) {
  std::string why;
  const auto h = PixelHarness::make(354, 200, 2, why);
  if (!h) GTEST_SKIP() << why;
  test::QuietEnv env;
  auto e = test::quiet_editor();
  const NodeId clip = open_clip(*e, {NoteEvent{0.1f, 0.2f, -0.75f, 1.0f, {}}, NoteEvent{0.5f, 0.2f, 0.25f, 1.0f, {}}});
  ASSERT_FLOAT_EQ(e->clip_window.high, 0.25f) << "C5 is the window's top line";
  h->frame([&](ep::Painter& p) { editor::canvas::clip_edit::clip_frame(*e, clip, {0, 0, 354, 200}, {}, p); });
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dir) / "clip_top_c.png");
  namespace cs = editor::canvas::clip_scope;
  const cs::Geom g = cs::Geom::of({0, 0, 354, 200}, e->clip_window.low, e->clip_window.high, 1.0f);
  const float top = g.y_of(0.25f);
  ASSERT_FLOAT_EQ(top, g.lanes.y0);
  const ep::Color32 colour = editor::canvas::block_colour(*e->registry, *e->builder.doc().node(clip));
  const uint32_t plain = over_panel(cs::plain_colour(colour));
  const auto at = [&](float x, float y) { return h->pixel(int(x * 2), int(y * 2)); };
  const float x = g.x_of(0.6f);
  // The upper half, a point inside the note's top edge, and the lower half alike.
  for (const float y : {top - g.note_height / 2.0f + 1.0f, top - 1.0f, top + g.note_height / 2.0f - 1.0f})
    EXPECT_TRUE(steps_near(at(x, y), plain, 10)) << std::hex << at(x, y) << " at y " << y << " want " << plain;
  EXPECT_FALSE(steps_near(at(x, g.grid.y0 - 3.0f), plain, 10)) << "the ruler above the grid is no note";
}

}  // namespace
}  // namespace vesk::ui::paint
