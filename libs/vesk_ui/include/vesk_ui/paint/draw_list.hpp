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
#include <memory>
#include <span>
#include <vector>

#include "vesk_view/paint/painter.hpp"

struct ImDrawList;
struct ImFontAtlas;
struct ImVec2;

namespace vesk::ui::paint {

// The kept drawings of painters over draw lists (`Painter::kept`): each the vertices and indices a
// drawing wrote into a draw list, under its key. A drawing is kept only when it wrote into one
// draw command (no clip, texture or vertex-offset change within it) and is drawn again only into
// a draw list of the same context state (shared data, texture, flags, fringe, atlas points), so
// the list ends the same, vertex for vertex, as if it had been drawn. What a frame neither kept
// nor drew again is forgotten after the next frame (frames counted by Dear ImGui's frame count).
//
// A drawing replayed into the same list at the same place as in the last frame is usually still
// there: Dear ImGui empties a list for the new frame keeping its buffers' memory, and each frame
// writes them from the start on. Then only the list's counts move on past it. That is taken only
// for the next frame, the same list, buffers (memory and room), vertices and indices in front and
// first vertex index, and an unsplit list; otherwise the kept copy is written.
class KeptMeshes {
 public:
  KeptMeshes();
  ~KeptMeshes();
  KeptMeshes(KeptMeshes&&) noexcept;
  KeptMeshes& operator=(KeptMeshes&&) noexcept;
  // How many drawings are kept now.
  size_t size() const;
  // How many replays found their drawing still in the list's buffers.
  size_t held() const;

 private:
  friend class DrawListPainter;
  struct Store;
  std::unique_ptr<Store> store_;
};

class DrawListPainter final : public editor::paint::Painter {
 public:
  // Both must outlive the painter; `atlas` holds the theme's fonts (else its first font serves).
  // With `kept`, drawings asked to be kept are kept there (and it must outlive the painter too).
  DrawListPainter(ImDrawList& list, const ImFontAtlas& atlas, KeptMeshes* kept = nullptr);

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
  bool do_replay(std::span<const std::byte> key) override;
  bool do_begin_keep() override;
  void do_end_keep(std::span<const std::byte> key, bool spoiled) override;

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
  KeptMeshes* kept_ = nullptr;
  // Where the drawing being kept began in the list.
  struct KeepStart {
    int vertices = 0, indices = 0, commands = 0;
    unsigned first_index = 0;
  } keep_start_;
  struct Header {
    float clip[4] = {};
    void* texture = nullptr;
    unsigned vertex_offset = 0;
  } keep_header_;
  static Header header_of(const ImDrawList& list);
  static bool same_header(const Header& a, const Header& b);
};

// A premultiplied colour as Dear ImGui's packed straight-alpha colour.
unsigned im_colour(editor::paint::Color32 c);

}  // namespace vesk::ui::paint
