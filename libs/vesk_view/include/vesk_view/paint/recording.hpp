#pragma once
// A painter that draws nothing and keeps every shape it is handed, in screen points, in order:
// what tests compare. Text is measured by a fixed rule (each character 0.5 × the size wide, one
// size tall), so that layouts come out the same on every machine without a font.
//
// One thread, like every painter.

#include <string>
#include <vector>

#include "vesk_view/paint/painter.hpp"

namespace vesk::editor::paint {

struct Shape {
  enum class Kind : uint8_t {
    RectFilled, RectStroked, CircleFilled, CircleStroked, Line, Polyline, ConvexFill, Mesh, Text,
    PushClip, PopClip,
  };
  Kind kind = Kind::Line;
  std::vector<Pt> points;      // rectangles and clips: two corners; circles: the centre; lines and
                               // polylines and fills: their points; text: the box's corner
  float radius = 0;            // rectangles' corners and circles
  Stroke stroke{0.0f, {}};     // stroked shapes (width 0 for fills)
  Color32 fill;                // filled shapes and text
  bool closed = false;         // polylines
  std::vector<MeshVertex> vertices;  // meshes
  std::vector<uint32_t> indices;
  TextureId texture = 0;
  FontChoice font;             // text, its size in screen points
  std::string text;

  // The stroke's or the fill's colour, whichever the shape has.
  Color32 colour() const { return stroke.width > 0 ? stroke.colour : fill; }
};

class RecordingPainter final : public Painter {
 public:
  std::vector<Shape> shapes;

  // The shapes of one kind.
  std::vector<Shape> of(Shape::Kind kind) const;

 protected:
  void draw_rect_filled(Rect r, float radius, Color32 fill) override;
  void draw_rect_stroked(Rect r, float radius, Stroke stroke) override;
  void draw_circle_filled(Pt centre, float radius, Color32 fill) override;
  void draw_circle_stroked(Pt centre, float radius, Stroke stroke) override;
  void draw_line(Pt a, Pt b, Stroke stroke) override;
  void draw_polyline(std::span<const Pt> points, bool closed, Stroke stroke) override;
  void draw_convex_fill(std::span<const Pt> points, Color32 fill) override;
  void draw_mesh(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices,
                 TextureId texture) override;
  void draw_text(Pt top_left, FontChoice font, std::string_view text, Color32 colour) override;
  Pt text_size(FontChoice font, std::string_view text) override;
  void do_push_clip(Rect screen) override;
  void do_pop_clip() override;
};

}  // namespace vesk::editor::paint
