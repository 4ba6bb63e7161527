// The painter over a Dear ImGui draw list.

#include "vesk_ui/paint/draw_list.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>

#include "vesk_ui/paint/theme.hpp"

namespace vesk::ui::paint {

namespace {

ImVec2 v(editor::paint::Pt p) { return ImVec2(p.x, p.y); }

// The painter's points are laid out as Dear ImGui's: two floats, nothing else.
static_assert(sizeof(editor::paint::Pt) == sizeof(ImVec2) && alignof(editor::paint::Pt) == alignof(ImVec2));
const ImVec2* as_vec2(std::span<const editor::paint::Pt> points) { return reinterpret_cast<const ImVec2*>(points.data()); }

}  // namespace

unsigned im_colour(editor::paint::Color32 c) {
  const editor::paint::Straight s = c.straight();
  return IM_COL32(s.r, s.g, s.b, s.a);
}

DrawListPainter::DrawListPainter(ImDrawList& list, const ImFontAtlas& atlas) : list_(list), atlas_(atlas) {}

unsigned DrawListPainter::colour(Color32 c) {
  for (const Converted& k : converted_)
    if (k.from == c) return k.to;
  Converted& slot = converted_[next_];
  next_ ^= 1;
  slot = {c, im_colour(c)};
  return slot.to;
}

void DrawListPainter::draw_rect_filled(Rect r, float radius, Color32 fill) {
  list_.AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), colour(fill), radius);
}

void DrawListPainter::draw_rect_stroked(Rect r, float radius, Stroke stroke) {
  list_.AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), colour(stroke.colour), radius, 0, stroke.width);
}

void DrawListPainter::draw_circle_filled(Pt centre, float radius, Color32 fill) {
  list_.AddCircleFilled(v(centre), radius, colour(fill));
}

void DrawListPainter::draw_circle_stroked(Pt centre, float radius, Stroke stroke) {
  list_.AddCircle(v(centre), radius, colour(stroke.colour), 0, stroke.width);
}

void DrawListPainter::draw_line(Pt a, Pt b, Stroke stroke) {
  list_.AddLine(v(a), v(b), colour(stroke.colour), stroke.width);
}

void DrawListPainter::draw_polyline(std::span<const Pt> points, bool closed, Stroke stroke) {
  list_.AddPolyline(as_vec2(points), static_cast<int>(points.size()), colour(stroke.colour),
                    closed ? ImDrawFlags_Closed : ImDrawFlags_None, stroke.width);
}

void DrawListPainter::draw_convex_fill(std::span<const Pt> points, Color32 fill) {
  list_.AddConvexPolyFilled(as_vec2(points), static_cast<int>(points.size()), colour(fill));
}

void DrawListPainter::draw_mesh(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices,
                                TextureId texture) {
  const bool textured = texture != 0;
  if (textured) list_.PushTextureID(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture)));
  const ImVec2 white = list_._Data->TexUvWhitePixel;
  const auto uv = [&](const MeshVertex& m) { return textured ? v(m.uv) : white; };
  constexpr size_t kMaxVertices = 65535;
  if (vertices.size() <= kMaxVertices) {
    list_.PrimReserve(static_cast<int>(indices.size()), static_cast<int>(vertices.size()));
    const ImDrawIdx base = static_cast<ImDrawIdx>(list_._VtxCurrentIdx);
    for (const MeshVertex& m : vertices) list_.PrimWriteVtx(v(m.pos), uv(m), colour(m.colour));
    for (uint32_t i : indices) list_.PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
  } else {
    // Each triangle's own three vertices, a batch at a time within the index width.
    constexpr size_t kBatch = kMaxVertices / 3 * 3;
    for (size_t start = 0; start < indices.size(); start += kBatch) {
      const size_t n = std::min(kBatch, indices.size() - start);
      list_.PrimReserve(static_cast<int>(n), static_cast<int>(n));
      const ImDrawIdx base = static_cast<ImDrawIdx>(list_._VtxCurrentIdx);
      for (size_t k = 0; k < n; ++k) {
        const MeshVertex& m = vertices[indices[start + k]];
        list_.PrimWriteVtx(v(m.pos), uv(m), colour(m.colour));
        list_.PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
      }
    }
  }
  if (textured) list_.PopTextureID();
}

void DrawListPainter::draw_text(Pt top_left, FontChoice font, std::string_view text, Color32 colour) {
  ImFont* f = paint::font(atlas_, font);
  if (f == nullptr) return;
  list_.AddText(f, font.size, v(top_left), this->colour(colour), text.data(), text.data() + text.size());
}

editor::paint::Pt DrawListPainter::text_size(FontChoice font, std::string_view text) {
  ImFont* f = paint::font(atlas_, font);
  if (f == nullptr) return {};
  const ImVec2 size = f->CalcTextSizeA(font.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  return {size.x, size.y};
}

void DrawListPainter::do_push_clip(Rect screen) {
  list_.PushClipRect(ImVec2(screen.x0, screen.y0), ImVec2(screen.x1, screen.y1), true);
}

void DrawListPainter::do_pop_clip() { list_.PopClipRect(); }

}  // namespace vesk::ui::paint
