#pragma once
// The one painter all of the editor's drawing goes through: filled and stroked rectangles with a
// corner radius, circles, segments, open and closed polylines, convex fills, triangle meshes
// (plain or textured), and text set in a family at a size, anchored at a point and measured; a
// clip rectangle and a transform, each a stack.
//
// Coordinates are in the current transform's units: a point p lands on the screen at offset +
// scale × p, and radii, stroke widths and text sizes are multiplied by the scale with it (so a
// picture in canvas units follows the zoom; with no transform pushed, units are screen points).
// Colours are premultiplied (`Color32`).
//
// `Painter` does the shared work once and hands each shape to its backend in screen points: it
// applies the transform and drops every shape with a coordinate, radius, width or text size that
// is not a finite number (a zoom of NaN, an empty box divided by), every stroke of width 0 or
// less and every circle of radius 0 or less, so that no backend ever sees them. Transparent
// colours are handed on (a backend draws nothing for them); skipping them is the caller's choice.
// Backends: the Dear ImGui draw list (the GUI library) and `RecordingPainter`, which keeps the
// shapes for tests.
//
// GUI thread, inside one frame; a painter is not shared between threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vesk_editor/paint/color.hpp"
#include "vesk_editor/paint/font.hpp"
#include "vesk_editor/paint/geometry.hpp"

namespace vesk::editor::paint {

struct Stroke {
  float width = 1.0f;  // points, before the transform
  Color32 colour;
  bool operator==(const Stroke&) const = default;
};

// Where a text's box sits against the point it is drawn at.
enum class Align : uint8_t { Start = 0, Centre = 1, End = 2 };
struct Anchor {
  Align x = Align::Start;  // Start: the point is the box's left edge
  Align y = Align::Start;  // Start: the point is the box's top edge
  bool operator==(const Anchor&) const = default;
};
inline constexpr Anchor kLeftTop{Align::Start, Align::Start};
inline constexpr Anchor kCentre{Align::Centre, Align::Centre};
inline constexpr Anchor kLeftCentre{Align::Start, Align::Centre};
inline constexpr Anchor kRightCentre{Align::End, Align::Centre};

// A texture the backend knows; 0 is none (the mesh is filled with its vertex colours).
using TextureId = uint64_t;

struct MeshVertex {
  Pt pos;
  Pt uv;  // texture coordinates, 0 … 1 across the texture; unused without a texture
  Color32 colour;
  bool operator==(const MeshVertex&) const = default;
};

// Canvas units to screen points: screen = offset + scale × p.
struct Transform {
  Pt offset;
  float scale = 1.0f;
  Pt apply(Pt p) const { return {offset.x + scale * p.x, offset.y + scale * p.y}; }
  // This transform after `inner`: points go through `inner` first.
  Transform then(const Transform& inner) const { return {apply(inner.offset), scale * inner.scale}; }
  bool operator==(const Transform&) const = default;
};

// What a kept drawing is made from, as bytes: everything the drawing reads (its rectangle, colours,
// values), added by the caller in a fixed order. Two keys are the same drawing only when their
// bytes are the same, so a value that changed in any bit (−0 for 0 included) draws afresh. A key
// past its room is full and keeps nothing.
class KeepKey {
 public:
  template <class T>
  KeepKey& add(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return add_bytes(&value, sizeof value);
  }
  KeepKey& add_text(std::string_view text) {
    add(text.size());
    return add_bytes(text.data(), text.size());
  }
  std::span<const std::byte> bytes() const { return {bytes_.data(), size_}; }
  bool full() const { return full_; }

 private:
  KeepKey& add_bytes(const void* data, size_t n) {
    if (full_ || n > bytes_.size() - size_) {
      full_ = true;
      return *this;
    }
    if (n > 0) std::memcpy(bytes_.data() + size_, data, n);
    size_ += n;
    return *this;
  }
  std::array<std::byte, 448> bytes_;
  size_t size_ = 0;
  bool full_ = false;
};

class Painter {
 public:
  virtual ~Painter() = default;

  void rect_filled(Rect r, float radius, Color32 fill);
  void rect_stroked(Rect r, float radius, Stroke stroke);
  void circle_filled(Pt centre, float radius, Color32 fill);
  void circle_stroked(Pt centre, float radius, Stroke stroke);
  void line(Pt a, Pt b, Stroke stroke);
  // An open (or, with `closed`, closed) path through the points; nothing for fewer than two.
  void polyline(std::span<const Pt> points, bool closed, Stroke stroke);
  // A filled convex polygon; nothing for fewer than three points.
  void convex_fill(std::span<const Pt> points, Color32 fill);
  // Triangles: each three indices of `indices` into `vertices` (indices past the end and a last
  // incomplete triangle are assertion failures).
  void mesh(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices, TextureId texture = 0);

  // A mesh written in place, for callers that build large meshes every frame (the cable strokes):
  // `mesh_room` hands out room for `vertex_count` vertices in the painter's own list (valid until
  // the next `mesh_room` or `end_mesh`), the caller writes every one of them, and `end_mesh` hands
  // them on with their indices exactly as `mesh` would hand on the same vertices. Nothing is built
  // twice.
  std::span<MeshVertex> mesh_room(size_t vertex_count);
  // What the writer of a room knows of its vertices: nothing (they are checked like `mesh`'s), or
  // that every position and texture coordinate is a finite number, which it has made sure of from
  // what it built them from (the painter takes that on trust; a debug build checks it). Under a
  // transform the moved positions are checked whatever the writer says.
  enum class Written : uint8_t { Unchecked, Finite };
  void end_mesh(std::span<const uint32_t> indices, Written written, TextureId texture = 0);

  // The indices of a band of `points` points, `per_point` vertices each (2 … 4), point i's vertices
  // at i × per_point …: from the second point on, per strip k between a point's vertices k and k + 1,
  // the triangles (a + k, a + k + 1, b + k) and (a + k + 1, b + k, b + k + 1), a and b the previous
  // and this point's first vertex. Kept by the painters of a thread and grown to the longest band
  // asked for, valid until the next call; `mesh` and `end_mesh` know them within their vertices
  // without reading them.
  static std::span<const uint32_t> band_indices(uint32_t per_point, size_t points);
  // The vertices a point of the band when `indices` are a whole band of `band_indices` within
  // `vertex_count` vertices (known from where they lie and how many they are), else 0: a backend
  // may then take the triangles' pattern as known.
  static uint32_t band_of(std::span<const uint32_t> indices, size_t vertex_count);
  // The text set in the font, its box placed by the anchor against `at`; the box drawn, in
  // current units (empty at `at` when nothing was drawn).
  Rect text(Pt at, Anchor anchor, FontChoice font, std::string_view text, Color32 colour);
  // The size of the text's box in current units (width, height).
  Pt measure(FontChoice font, std::string_view text);

  // Shapes are cut to the rectangle (in current units) within the current clip, until the
  // matching pop.
  void push_clip(Rect r);
  void pop_clip();
  // Points go through `t` and then through the current transform, until the matching pop.
  void push_transform(const Transform& t);
  void pop_transform();
  const Transform& transform() const { return transform_; }

  // Kept drawings, for pictures drawn the same frame after frame: `kept(key, draw)` draws again
  // what the painter kept under the key (with the current transform, which is part of the key),
  // exactly as `draw` drew it, or runs `draw` and keeps what it drew. A painter that keeps nothing
  // (the default, and `RecordingPainter`) runs `draw` every time. A drawing that pushes a clip or
  // sets text is never kept (the backend may lay text out ahead).
  template <class Draw>
  void kept(const KeepKey& key, Draw&& draw) {
    if (!key.full() && replay(key)) return;
    const bool keeping = !key.full() && begin_keep();
    draw();
    if (keeping) end_keep();
  }

 protected:
  // The backend's side: screen points, finite numbers, widths and radii above 0.
  virtual void draw_rect_filled(Rect r, float radius, Color32 fill) = 0;
  virtual void draw_rect_stroked(Rect r, float radius, Stroke stroke) = 0;
  virtual void draw_circle_filled(Pt centre, float radius, Color32 fill) = 0;
  virtual void draw_circle_stroked(Pt centre, float radius, Stroke stroke) = 0;
  virtual void draw_line(Pt a, Pt b, Stroke stroke) = 0;
  virtual void draw_polyline(std::span<const Pt> points, bool closed, Stroke stroke) = 0;
  virtual void draw_convex_fill(std::span<const Pt> points, Color32 fill) = 0;
  virtual void draw_mesh(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices,
                         TextureId texture) = 0;
  // `font.size` is in screen points; `top_left` the box's corner.
  virtual void draw_text(Pt top_left, FontChoice font, std::string_view text, Color32 colour) = 0;
  // In screen points, for `font.size` in screen points.
  virtual Pt text_size(FontChoice font, std::string_view text) = 0;
  virtual void do_push_clip(Rect screen) = 0;
  virtual void do_pop_clip() = 0;
  // Kept drawings, in screen points: `do_replay` draws what was kept under the key and answers
  // true, or answers false; `do_begin_keep` answers whether the backend can keep what follows,
  // and `do_end_keep` keeps it under the key unless `spoiled`. By default nothing is kept.
  virtual bool do_replay(std::span<const std::byte> key);
  virtual bool do_begin_keep();
  virtual void do_end_keep(std::span<const std::byte> key, bool spoiled);

 private:
  bool replay(const KeepKey& key);
  bool begin_keep();
  void end_keep();
  // The caller's key with the transform added: what the backend keeps the drawing under.
  KeepKey keep_key_;
  bool keeping_ = false;
  bool spoiled_ = false;

  // The points on the screen (the points themselves where no transform is pushed), or none when
  // one of them is not a finite number.
  std::span<const Pt> on_screen(std::span<const Pt> points);
  // The shared end of `mesh` and `end_mesh`: the vertices (the room's, or the caller's) moved by
  // the transform and checked as `written` asks, handed to the backend.
  void hand_on(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices, Written written,
               TextureId texture);

  std::vector<Pt> scratch_;
  std::vector<MeshVertex> mesh_scratch_;
  std::vector<MeshVertex> room_;  // grown, never shrunk: its first `room_size_` are the room
  size_t room_size_ = 0;
  std::vector<Transform> transforms_;
  Transform transform_;
  int clips_ = 0;
};

}  // namespace vesk::editor::paint
