#pragma once
// The painter over a Dear ImGui draw list: each shape becomes the draw list's own call, colours
// turned from premultiplied into Dear ImGui's straight alpha as they are submitted, text set in
// the theme's baked fonts (`font`). The painter's shared side has already dropped every shape
// with a number that is not finite, which the draw list would turn into NaN vertices.
//
// Meshes: Dear ImGui blends vertex colours in straight alpha, so a transparent vertex (0, 0, 0, 0)
// of an untextured mesh would fade its neighbours toward black across each triangle; it is
// submitted as its nearest coloured neighbour's colour at alpha 0 instead, which blends as the
// premultiplied mesh means. Dear ImGui's indices are 16 bits wide, so a mesh of more than 65,535 vertices is drawn
// as separate triangles in batches; texture 0 fills with the vertex colours (the atlas's white
// pixel), any other is a texture id of the renderer.
//
// Threads: the GUI thread, inside a frame of the draw list's context, under `gui_mutex`.

#include <cstdint>
#include <span>
#include <vector>

#include "vesk_editor/paint/painter.hpp"

struct ImDrawList;
struct ImFontAtlas;
struct ImVec2;

namespace vesk::ui::paint {

class DrawListPainter final : public editor::paint::Painter {
 public:
  // Both must outlive the painter; `atlas` holds the theme's fonts (else its first font serves).
  DrawListPainter(ImDrawList& list, const ImFontAtlas& atlas);

 protected:
  using Pt = editor::paint::Pt;
  using Rect = editor::paint::Rect;
  using Stroke = editor::paint::Stroke;
  using Color32 = editor::paint::Color32;
  using MeshVertex = editor::paint::MeshVertex;
  using TextureId = editor::paint::TextureId;
  using FontChoice = editor::paint::FontChoice;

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

 private:
  // The colour in Dear ImGui's form; the last two colours used are kept, as shapes come in runs of
  // a few colours (a picture's main and ghost strokes, a mesh's edge and its colour).
  unsigned colour(Color32 c);

  // The straight colours of an untextured mesh's vertices, with its transparent ones filled in.
  void straight_colours(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices);
  // The same for a band of `points` points (`Painter::band_of`), `per_point` 3 or 4 vertices each,
  // without walking its triangles; false, leaving the work to the general rule, unless every
  // point's first and last vertices are transparent and its others are not.
  bool band_colours(std::span<const MeshVertex> vertices, size_t points, uint32_t per_point);

  ImDrawList& list_;
  const ImFontAtlas& atlas_;
  std::vector<unsigned> straight_;
  std::vector<uint8_t> clear_;  // 1 for a transparent vertex
  std::vector<float> nearest_;
  struct Converted {
    Color32 from;
    unsigned to = 0;  // transparent black, which `from` starts as
  };
  Converted converted_[2];
  unsigned char next_ = 0;
};

// A premultiplied colour as Dear ImGui's packed straight-alpha colour.
unsigned im_colour(editor::paint::Color32 c);

}  // namespace vesk::ui::paint
