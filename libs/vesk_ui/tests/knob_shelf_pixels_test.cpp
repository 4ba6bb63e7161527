// The knob shelf in real pixels: a block's knob just mapped to a controller, half a second into its
// flash, shows the ring solid in the accent colour around the knob row.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dorvek_testkit/env_var.hpp"
#include "vesk_editor/canvas/colors.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_view/canvas/block/shelf.hpp"

namespace vesk::ui::knob_shelf_pixels {
namespace {

namespace ec = editor::canvas;
namespace eb = editor::canvas::block;
namespace ep = editor::paint;
namespace knob = editor::controls::knob;

struct NoFolders : storage::Fs {
  std::optional<std::filesystem::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
};

struct ClockSurface final : ec::Surface {
  double now = 0;
  std::optional<bool> device;
  double time() override { return now; }
  bool buttons_down() override { return false; }
  ec::Layer layer_under_pointer() override { return {}; }
  std::optional<bool>& scroll_device() override { return device; }
  // The block is painted through the painter held in BlockCx, so a call that asks the surface for
  // one ends the run at once.
  ep::Painter& painter() override { std::abort(); }
  // The callback is dropped without being run, so anything drawn through a block area would be
  // absent from the image.
  ec::AreaRun block_area(NodeId, std::optional<ep::Pt>, ep::Pt, bool,
                         const std::function<void(ep::Painter&, const ec::Response&)>&) override {
    return {};
  }
};

// area must be set before the shelf is drawn, because knobs() dereferences it unchecked. The other
// answers hold still: the field stays in editing and the menu picks nothing.
struct Quiet final : eb::shelf::ShelfWidgets {
  knob::Area* area = nullptr;
  knob::Area& knobs() override { return *area; }
  float pointer_dy() override { return 0; }
  editor::controls::field::FieldOutcome field(const ep::Rect&, uint8_t, editor::controls::field::OpenEntry&) override {
    return editor::controls::field::FieldOutcome::Editing;
  }
  std::optional<size_t> knob_menu(const knob::Response&, std::span<const eb::shelf::MenuItem>) override {
    return std::nullopt;
  }
};

TEST(ShelfPixels, TheJustMappedRingHalfASecondIn) {
  std::string why;
  const auto h = paint::PixelHarness::make(120, 160, 2, why);
  if (!h) GTEST_SKIP() << why;
  // These four are named locals declared ahead of the editor, so they outlive it.
  dorvek::testkit::EnvVar library{"VESK_LIBRARY", std::nullopt};
  dorvek::testkit::EnvVar prefs{"VESK_PREFS", std::nullopt};
  dorvek::testkit::EnvVar midi{"VESK_MIDI_CONFIG", std::nullopt};
  dorvek::testkit::EnvVar home{"VESK_HOME", std::nullopt};
  const Registry& registry = nodes::shared_registry();
  editor::Editor e(GraphBuilder(registry), registry, storage::Storage(std::make_shared<NoFolders>()));
  const NodeId osc = *e.builder.add_node_at(kRootId, "sine_osc", Pos{});
  e.builder.doc_mut().set_name(osc, "Osc");
  const NodeRecord& r = *e.builder.doc().node(osc);
  const ModuleSpec& spec = *registry.get("sine_osc");
  // Uses the control behind the freq port's knob if the port has one, otherwise the block's first
  // parameter.
  const ControlId freq{spec.port_knob("freq") ? spec.port_knob("freq")->control : spec.params[0].control};
  e.just_mapped = editor::Editor::JustMapped{ParamRef{osc, freq}, 1, 0.0};

  ec::Facts facts;
  facts.node = osc;
  facts.record = &r;
  facts.spec = &spec;
  facts.rect = editor::layout::block_rect_as(registry, r, 0, Pos{});
  facts.colour = ec::block_colour(registry, r);
  const editor::layout::Regions reg =
      editor::layout::regions_of(spec, editor::layout::content_of(registry, r), facts.rect);
  eb::Plate plate;
  plate.r = {facts.rect.x0, facts.rect.y0, facts.rect.x1, facts.rect.y1};
  plate.face = {reg.face.x0, reg.face.y0, reg.face.x1, reg.face.y1};
  plate.shelf = {reg.shelf.x0, reg.shelf.y0, reg.shelf.x1, reg.shelf.y1};

  ClockSurface surface;
  surface.now = 0.5;
  editor::FrameInput input;
  std::vector<NodeId> blocks;
  ec::Gathered gathered;
  std::vector<editor::Rect> obstacles;
  eb::Widgets widgets;
  eb::BlockTables tables;
  eb::ShelfFrame out;
  // The block is laid out at the origin and its ring reaches outside the shelf, so the drawing is
  // shifted 20 each way to leave room.
  const ep::Pt offset{20, 20};
  h->frame([&](ep::Painter& p) {
    p.push_transform(ep::Transform{offset, 1.0f});
    p.rect_filled(plate.r, 0.0f, eb::kPlate.times(0.72f));
    // The area is bound to this frame's painter, so it is made inside the callback and never
    // outlives it.
    knob::HeadlessArea area(p);
    area.frame({std::nullopt, false, {}, surface.now});
    Quiet quiet;
    quiet.area = &area;
    ec::FrameView view{surface, input, editor::Rect{0, 0, 120, 120}, ec::Detail{true, true, true}, blocks, gathered,
                       std::nullopt, obstacles};
    ec::Collected collected;
    std::optional<editor::controls::field::OpenEntry> field;
    const ec::Response response;
    eb::BlockCx cx{e, view, p, facts, response, widgets, collected, plate, field, tables};
    out = eb::shelf::shelf_ui(cx, quiet);
    p.pop_transform();
  });
  // The freq row is the shelf's first row; its ring is 3 outside it, 2 wide.
  const float row_y = plate.shelf.y0 + 10, ring_x = plate.shelf.x0 - 3;
  // Turns layout points into image pixels: add the shift, then double for the harness scale. Point
  // (0, 10) becomes pixel (40, 60).
  const auto at = [&](float x, float y) { return h->pixel(int((x + offset.x) * 2), int((y + offset.y) * 2)); };
  EXPECT_EQ(at(ring_x, row_y), 0x3fcbb4u);
  EXPECT_EQ(at((plate.shelf.x0 + plate.shelf.x1) / 2, plate.shelf.y0 - 3), 0x3fcbb4u);  // its top edge
  // Seven outside the shelf is beyond the ring, which shows that the accent colour has not simply
  // filled the surroundings.
  EXPECT_NE(at(ring_x - 4, row_y), 0x3fcbb4u);
  // Half a second is too early for the flash to move on, so drawing must leave the phase as it was
  // set.
  EXPECT_EQ(e.just_mapped->phase, 1);
  if (const char* dir = std::getenv("VESK_UI_SHOT_DIR"); dir != nullptr && *dir != '\0')
    ASSERT_TRUE(h->write_png(std::filesystem::path(dir) / "shelf_flash.png"));
}

}  // namespace
}  // namespace vesk::ui::knob_shelf_pixels
