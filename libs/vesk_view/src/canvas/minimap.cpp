// The minimap's fitting, painting and picking, and a sketch painted.

#include "vesk_view/canvas/minimap.hpp"

#include <algorithm>

#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/canvas/sketch.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_view/paint/plate.hpp"
#include "vesk_view/canvas/descent.hpp"

namespace vesk::editor::canvas {

namespace {

// Touching edges count as inside, so bounds that exactly fill the view need no minimap.
bool holds(const Rect& outer, const Rect& inner) {
  return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

// A sketch point (canvas units) on the screen.
paint::Pt mapped(const MinimapGeometry& g, float x, float y) {
  return {g.screen.x0 + (x - g.world.x0) * g.scale, g.screen.y0 + (y - g.world.y0) * g.scale};
}

}  // namespace

// Blocks are painted first and cables afterwards, so the cables lie on top. Points outside
// `geometry.world` are not clipped here.
void paint_sketch(paint::Painter& painter, const Sketch& sketch, const MinimapGeometry& geometry,
                  std::span<const NodeId> highlighted) {
  for (const SketchBlock& b : sketch.blocks) {
    const bool lit = std::find(highlighted.begin(), highlighted.end(), b.id) != highlighted.end();
    // Muted wins over highlighted for the fill, and the veil then goes over it; a muted block that
    // is highlighted still gets its ring.
    const float tone = b.muted ? 1.0f : lit ? 0.92f : 0.72f;
    const paint::Pt a = mapped(geometry, b.rect.x0, b.rect.y0), c = mapped(geometry, b.rect.x1, b.rect.y1);
    paint::Rect r{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
    const paint::Pt centre = r.centre();
    // Keeps tiny blocks visible by widening them to 2 about the centre: 0.5 wide around 10 becomes
    // 9 to 11. The centre is taken before either side is changed.
    if (r.width() < 2.0f) r.x0 = centre.x - 1.0f, r.x1 = centre.x + 1.0f;
    if (r.height() < 2.0f) r.y0 = centre.y - 1.0f, r.y1 = centre.y + 1.0f;
    painter.rect_filled(r, 0.0f, paint::Color32::rgb(0x24272c).times(tone));
    if (b.muted) painter.rect_filled(r, 0.0f, kSketchVeil);
    if (lit) paint::plate::ring(painter, r, b.colour.times(0.7f), 0.0f, 1.0f);
  }
  for (const SketchCable& c : sketch.cables)
    painter.line(mapped(geometry, c.from.x, c.from.y), mapped(geometry, c.to.x, c.to.y), paint::Stroke{1.0f, c.colour});
}

std::optional<MinimapGeometry> map_for(const std::optional<Rect>& bounds, const Rect& view, const Rect& space) {
  // No map when there is nothing to show, or when the view already holds all of it.
  if (!bounds || holds(view, *bounds)) return std::nullopt;
  MinimapGeometry g;
  // Covers both the view and the blocks, with one cell of margin on each side, so the view frame
  // stays on the map even when scrolled far from the blocks.
  g.world = Rect{std::min(view.x0, bounds->x0) - kCell, std::min(view.y0, bounds->y0) - kCell,
                 std::max(view.x1, bounds->x1) + kCell, std::max(view.y1, bounds->y1) + kCell};
  const float right = space.x1 - kMinimapMargin, bottom = space.y1 - kMinimapMargin;
  // The tighter of the two ratios wins, so the map keeps its proportions and fits both limits.
  // Measuring the world as at least 1 avoids a division by zero.
  g.scale = std::min(kMinimapWidth / std::max(g.world.width(), 1.0f), kMinimapHeight / std::max(g.world.height(), 1.0f));
  // Holds the scale above zero, because minimap_target divides by it.
  g.scale = std::max(g.scale, 1.1920929e-7f);
  g.screen = Rect{right - g.world.width() * g.scale, bottom - g.world.height() * g.scale, right, bottom};
  return g;
}

Rect minimap_space(const Editor& editor, const Rect& canvas_rect) {
  Rect space = canvas_rect;
  if (editor.bindings_panel.open)
    space.x1 = std::max(canvas_rect.x0 + 0.4f * canvas_rect.width(), canvas_rect.x1 - (editor.bindings_panel.width + 16.0f));
  return space;
}

Rect sketch_view(const Editor& editor, const Rect& canvas_rect) {
  const Camera camera = camera_of(editor);
  const Pt a = to_canvas(camera, Pt{canvas_rect.x0, canvas_rect.y0});
  const Pt b = to_canvas(camera, Pt{canvas_rect.x1, canvas_rect.y1});
  // Takes the canvas origin off the converted corners, which puts the view in the sketch's
  // coordinates. minimap_target adds the same origin back, so the two must change together.
  return Rect{std::min(a.x, b.x) - canvas_rect.x0, std::min(a.y, b.y) - canvas_rect.y0,
              std::max(a.x, b.x) - canvas_rect.x0, std::max(a.y, b.y) - canvas_rect.y0};
}

std::optional<MinimapGeometry> minimap_geometry(Editor& editor, const Rect& canvas_rect) {
  const Sketch& sketch =
      editor.sketches.of(editor.builder.doc(), *editor.registry, editor.builder.history_position(), scope_of(editor));
  return map_for(sketch.extent(), sketch_view(editor, canvas_rect), minimap_space(editor, canvas_rect));
}

void paint_minimap(paint::Painter& painter, Editor& editor, const Rect& canvas_rect, const MinimapGeometry& geometry) {
  const paint::Rect screen{geometry.screen.x0, geometry.screen.y0, geometry.screen.x1, geometry.screen.y1};
  const std::vector<NodeId> highlighted = editor.selection.nodes();
  const Sketch& sketch =
      editor.sketches.of(editor.builder.doc(), *editor.registry, editor.builder.history_position(), scope_of(editor));
  // The ground and the sketch read nothing but the sketch's edition, the geometry and the
  // selection: while those stay, the painter draws again what it kept.
  paint::KeepKey key;
  // Whatever the drawing in `kept` reads has to be in this key, or an outdated picture would be
  // shown again. While the view moves inside the blocks' bounds, `geometry.world` does not change,
  // so the kept picture still fits.
  key.add(kMinimapKeyTag).add(sketch.edition).add(geometry.screen).add(geometry.world).add(geometry.scale);
  key.add(highlighted.size());
  for (const NodeId& node : highlighted) key.add(node);
  painter.kept(key, [&] {
    painter.rect_filled(screen, 0.0f, kSketchGround);
    paint_sketch(painter, sketch, geometry, highlighted);
  });
  // The view frame follows the camera, so it is drawn fresh outside the kept part, and after it so
  // that it lies on top.
  const Rect view = sketch_view(editor, canvas_rect);
  const auto map = [&](float x, float y) {
    return Pt{geometry.screen.x0 + (x - geometry.world.x0) * geometry.scale,
              geometry.screen.y0 + (y - geometry.world.y0) * geometry.scale};
  };
  const Pt a = map(view.x0, view.y0), b = map(view.x1, view.y1);
  paint::plate::ring(painter, {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)},
                     kMinimapView, 0.0f, 1.0f);
}

// Reverses the mapping used for painting and then adds the canvas origin. With the screen edge at
// 900, the world edge at -100, scale 0.1 and the origin at 40, a pick at 920 gives -100 + 200 + 40
// = 140. The result is not clamped, so a point off the map gives a target outside its world.
Pt minimap_target(const MinimapGeometry& geometry, const Rect& canvas_rect, Pt at) {
  return Pt{geometry.world.x0 + (at.x - geometry.screen.x0) / geometry.scale + canvas_rect.x0,
            geometry.world.y0 + (at.y - geometry.screen.y0) / geometry.scale + canvas_rect.y0};
}

}  // namespace vesk::editor::canvas
