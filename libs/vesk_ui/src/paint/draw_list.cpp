// The painter over a Dear ImGui draw list.

#include "vesk_ui/paint/draw_list.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <limits>
#include <optional>
#include <cstring>

#include <emmintrin.h>

#include "gl_core.h"
#include "vesk_ui/paint/textures.hpp"
#include "vesk_ui/paint/theme.hpp"

namespace vesk::ui::paint {

namespace {

ImVec2 v(editor::paint::Pt p) { return ImVec2(p.x, p.y); }

// The painter's points are laid out as Dear ImGui's: two floats, nothing else.
static_assert(sizeof(editor::paint::Pt) == sizeof(ImVec2) && alignof(editor::paint::Pt) == alignof(ImVec2));
const ImVec2* as_vec2(std::span<const editor::paint::Pt> points) { return reinterpret_cast<const ImVec2*>(points.data()); }

// Dear ImGui's anti-aliased stroke, vertex for vertex and index for index as its own
// AddPolyline makes it, in one pass over the points: the draw list's version works each
// segment's normal into one scratch table and each point's edge positions into another before
// it writes a vertex, which costs it more than the writing. Same sums in the same order, so the
// same numbers (a test holds the two side by side). Draw lists without anti-aliased lines take
// Dear ImGui's own.
ImVec2 normal_of(const ImVec2& a, const ImVec2& b) {
  float dx = b.x - a.x, dy = b.y - a.y;
  const float d2 = dx * dx + dy * dy;
  if (d2 > 0.0f) {
    const float inv_length = ImRsqrt(d2);
    dx *= inv_length;
    dy *= inv_length;
  }
  return {dy, -dx};
}

// The mean of two normals, lengthened at a sharp turn (at most 10 times).
ImVec2 joint(const ImVec2& n0, const ImVec2& n1) {
  float x = (n0.x + n1.x) * 0.5f, y = (n0.y + n1.y) * 0.5f;
  const float d2 = x * x + y * y;
  if (d2 > 0.000001f) {
    float inv_length2 = 1.0f / d2;
    if (inv_length2 > 100.0f) inv_length2 = 100.0f;
    x *= inv_length2;
    y *= inv_length2;
  }
  return {x, y};
}

// How a point's vertices lie across the line and how a segment's triangles join them.
enum class Profile { Textured, Thin, Thick };

template <Profile kProfile>
struct Edges {
  static constexpr unsigned kPerPoint = kProfile == Profile::Textured ? 2 : kProfile == Profile::Thin ? 3 : 4;
  float outer;  // Textured, Thin: the half width drawn; Thick: the core's half width plus the fringe
  float inner;  // Thick: the core's half width
  ImU32 col, col_trans;
  ImVec2 uv0, uv1;  // Textured: the two edges' texture points; otherwise both the white pixel

  // The point's vertices, `d` its normal (a segment's own at an open end, else the joint's).
  void point(ImDrawVert* v, const ImVec2& p, const ImVec2& d) const {
    if constexpr (kProfile == Profile::Thick) {
      const float out_x = d.x * outer, out_y = d.y * outer, in_x = d.x * inner, in_y = d.y * inner;
      v[0] = {{p.x + out_x, p.y + out_y}, uv0, col_trans};
      v[1] = {{p.x + in_x, p.y + in_y}, uv0, col};
      v[2] = {{p.x - in_x, p.y - in_y}, uv0, col};
      v[3] = {{p.x - out_x, p.y - out_y}, uv0, col_trans};
    } else {
      const float dx = d.x * outer, dy = d.y * outer;
      if constexpr (kProfile == Profile::Textured) {
        v[0] = {{p.x + dx, p.y + dy}, uv0, col};
        v[1] = {{p.x - dx, p.y - dy}, uv1, col};
      } else {
        v[0] = {p, uv0, col};
        v[1] = {{p.x + dx, p.y + dy}, uv0, col_trans};
        v[2] = {{p.x - dx, p.y - dy}, uv0, col_trans};
      }
    }
  }

  // The segment's triangles from the vertices at `a` to those at `b`.
  static ImDrawIdx* segment(ImDrawIdx* i, unsigned a, unsigned b) {
    const auto at = [](unsigned v) { return static_cast<ImDrawIdx>(v); };
    if constexpr (kProfile == Profile::Textured) {
      const ImDrawIdx k[6] = {at(b), at(a), at(a + 1), at(b + 1), at(a + 1), at(b)};
      std::memcpy(i, k, sizeof k);
      return i + 6;
    } else if constexpr (kProfile == Profile::Thin) {
      const ImDrawIdx k[12] = {at(b),     at(a),     at(a + 2), at(a + 2), at(b + 2), at(b),
                               at(b + 1), at(a + 1), at(a),     at(a),     at(b),     at(b + 1)};
      std::memcpy(i, k, sizeof k);
      return i + 12;
    } else {
      const ImDrawIdx k[18] = {at(b + 1), at(a + 1), at(a + 2), at(a + 2), at(b + 2), at(b + 1),
                               at(b + 1), at(a + 1), at(a),     at(a),     at(b),     at(b + 1),
                               at(b + 2), at(a + 2), at(a + 3), at(a + 3), at(b + 3), at(b + 2)};
      std::memcpy(i, k, sizeof k);
      return i + 18;
    }
  }
};

// A segment's indices, moved on by one point's vertices from segment to segment: eight lanes at a
// time (16-bit indices wrap as the draw list's casts do).
static_assert(sizeof(ImDrawIdx) == 2, "Debian's Dear ImGui has 16-bit indices");
using Lanes = ImDrawIdx __attribute__((vector_size(16)));

template <Profile kProfile>
struct Walk {
  static constexpr size_t kCount = kProfile == Profile::Textured ? 6 : kProfile == Profile::Thin ? 12 : 18;
  Lanes lanes[(kCount + 7) / 8];

  explicit Walk(unsigned first) {
    ImDrawIdx k[sizeof lanes / sizeof(ImDrawIdx)] = {};
    Edges<kProfile>::segment(k, first, first + Edges<kProfile>::kPerPoint);
    std::memcpy(lanes, k, sizeof k);
  }
  ImDrawIdx* next(ImDrawIdx* i) {
    std::memcpy(i, lanes, kCount * sizeof(ImDrawIdx));
    for (Lanes& l : lanes) l += static_cast<ImDrawIdx>(Edges<kProfile>::kPerPoint);
    return i + kCount;
  }
};

template <Profile kProfile>
void stroke_with(ImDrawList& list, const Edges<kProfile>& e, const ImVec2* p, const int n, const bool closed) {
  constexpr unsigned kPer = Edges<kProfile>::kPerPoint;
  const int segments = closed ? n : n - 1;
  const int idx_count = segments * static_cast<int>(Walk<kProfile>::kCount);
  const int vtx_count = n * static_cast<int>(kPer);
  list.PrimReserve(idx_count, vtx_count);
  ImDrawVert* v = list._VtxWritePtr;
  ImDrawIdx* i = list._IdxWritePtr;
  const unsigned base = list._VtxCurrentIdx;
  Walk<kProfile> walk(base);
  if (closed) {
    const ImVec2 last = normal_of(p[n - 1], p[0]);
    ImVec2 before = last;
    for (int k = 0; k + 1 < n; ++k) {
      const ImVec2 after = normal_of(p[k], p[k + 1]);
      e.point(v + k * kPer, p[k], joint(before, after));
      i = walk.next(i);
      before = after;
    }
    // The last point, and the segment back to the first.
    e.point(v + (n - 1) * kPer, p[n - 1], joint(before, last));
    i = Edges<kProfile>::segment(i, base + (n - 1) * kPer, base);
  } else {
    // The first point takes its segment's own normal; the last the joint of its segment with
    // itself.
    ImVec2 before = normal_of(p[0], p[1]);
    e.point(v, p[0], before);
    for (int k = 1; k < n; ++k) {
      const ImVec2 after = k + 1 < n ? normal_of(p[k], p[k + 1]) : before;
      e.point(v + k * kPer, p[k], joint(before, after));
      i = walk.next(i);
      before = after;
    }
  }
  list._VtxWritePtr = v + vtx_count;
  list._IdxWritePtr = i;
  list._VtxCurrentIdx += static_cast<ImDrawIdx>(vtx_count);
}

void stroke(ImDrawList& list, const ImVec2* p, const int n, const ImU32 col, const bool closed, float thickness) {
  if (n < 2) return;
  if ((list.Flags & ImDrawListFlags_AntiAliasedLines) == 0) {
    list.AddPolyline(p, n, col, closed ? ImDrawFlags_Closed : ImDrawFlags_None, thickness);
    return;
  }
  const float fringe = list._FringeScale;
  const bool thick = thickness > fringe;
  thickness = ImMax(thickness, 1.0f);
  const int whole = static_cast<int>(thickness);
  const bool textured = (list.Flags & ImDrawListFlags_AntiAliasedLinesUseTex) != 0 && whole < IM_DRAWLIST_TEX_LINES_WIDTH_MAX &&
                        thickness - static_cast<float>(whole) <= 0.00001f && fringe == 1.0f;
  const ImU32 col_trans = col & ~IM_COL32_A_MASK;
  const ImVec2 white = list._Data->TexUvWhitePixel;
  if (textured) {
    const ImVec4 uv = list._Data->TexUvLines[whole];
    stroke_with<Profile::Textured>(list, {thickness * 0.5f + 1, 0, col, col_trans, {uv.x, uv.y}, {uv.z, uv.w}}, p, n, closed);
  } else if (!thick) {
    stroke_with<Profile::Thin>(list, {fringe, 0, col, col_trans, white, white}, p, n, closed);
  } else {
    const float inner = (thickness - fringe) * 0.5f;
    stroke_with<Profile::Thick>(list, {inner + fringe, inner, col, col_trans, white, white}, p, n, closed);
  }
}

// Premultiplied texels: source × 1, destination × (1 − source alpha).
void premultiplied_blending(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }

// What a kept drawing's vertices were made with besides its key: the draw list's context state.
struct ListState {
  const ImDrawListSharedData* data = nullptr;
  ImTextureID texture = nullptr;
  ImDrawListFlags flags = 0;
  float fringe = 0, circle_error = 0;
  ImVec2 white;
  ImVec4 line_uv;
  bool operator==(const ListState& o) const {
    return data == o.data && texture == o.texture && flags == o.flags && fringe == o.fringe &&
           circle_error == o.circle_error && white.x == o.white.x && white.y == o.white.y &&
           std::memcmp(&line_uv, &o.line_uv, sizeof line_uv) == 0;
  }
};

ListState state_of(const ImDrawList& list) {
  ListState s;
  s.data = list._Data;
  s.texture = list._CmdHeader.TextureId;
  s.flags = list.Flags;
  s.fringe = list._FringeScale;
  s.circle_error = list._Data->CircleSegmentMaxError;
  s.white = list._Data->TexUvWhitePixel;
  if (list._Data->TexUvLines != nullptr) s.line_uv = list._Data->TexUvLines[1];
  return s;
}


uint64_t hash_of(std::span<const std::byte> key) {
  // FNV-1a over eight bytes at a time, the tail bytes one by one; an entry's key is compared whole.
  uint64_t h = 1469598103934665603ull;
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, key.data() + i, sizeof word);
    h = (h ^ word) * 1099511628211ull;
    h ^= h >> 29;
  }
  for (; i < key.size(); ++i) h = (h ^ static_cast<uint64_t>(key[i])) * 1099511628211ull;
  return h;
}

}  // namespace

struct KeptMeshes::Store {
  // What an entry's bytes begin with: what its vertices were made with besides the key, how many
  // there are, and the draw list's index of its first vertex when it was drawn.
  struct Header {
    ListState state;
    uint32_t key_size = 0, vertex_count = 0, index_count = 0;
    uint32_t first_index = 0;
  };
  // One drawing: header, key, vertices (Dear ImGui's own, so that a replay copies them in one run)
  // and indices (as drawn, from `first_index` on) in one block of bytes, which the table's slot
  // points at, so that finding and replaying it reads memory in one run.
  // Where a replay wrote the drawing into a list's buffers, and when: the frame, the buffers (by
  // their memory and room), the vertex and index counts in front of it and the list's index of
  // its first vertex. A list whose buffers are emptied for a new frame keeps their memory and what
  // it holds; the next frame's writing starts at their beginning and runs on from there.
  struct Held {
    const ImDrawList* list = nullptr;
    const ImDrawVert* vertices = nullptr;
    const ImDrawIdx* indices = nullptr;
    int vertex_room = 0, index_room = 0;
    int vertex_at = 0, index_at = 0;
    unsigned current = 0;
    int frame = std::numeric_limits<int>::min();
  };
  struct Entry {
    uint64_t hash = 0;
    std::vector<std::byte> bytes;
    int used = std::numeric_limits<int>::min();  // the frame that last kept or drew it
    Held held;                                    // where the last replay wrote it
  };
  // An entry's bytes, read.
  struct View {
    Header header;
    const std::byte* at = nullptr;
    Held* held = nullptr;
    static size_t vertex_at(size_t key_size) {
      const size_t end = sizeof(Header) + key_size;
      return (end + alignof(ImDrawVert) - 1) / alignof(ImDrawVert) * alignof(ImDrawVert);
    }
    const std::byte* vertices() const { return at + vertex_at(header.key_size); }
    const ImDrawIdx* indices() const {
      return reinterpret_cast<const ImDrawIdx*>(vertices() + header.vertex_count * sizeof(ImDrawVert));
    }
  };
  std::vector<Entry> entries;
  // Open addressing over `entries`: each slot free (index 0) or an entry's index + 1 with its hash,
  // its bytes and the frame that last used it.
  struct Slot {
    uint64_t hash = 0;
    const std::byte* bytes = nullptr;
    uint32_t index = 0;
    int used = std::numeric_limits<int>::min();
  };
  std::vector<Slot> slots;
  int frame = -1;
  size_t used_before = 0, used_now = 0;  // entries the last and this frame touched
  size_t held = 0;                       // replays that found their drawing in place

  size_t mask() const { return slots.size() - 1; }

  // The frames the slots hold, back into their entries.
  void gather_used() {
    for (const Slot& slot : slots)
      if (slot.index != 0) entries[slot.index - 1].used = slot.used;
  }

  // Every entry placed again, in a table at least four times their number.
  void rebuild() {
    gather_used();
    size_t n = 64;
    while (n < 4 * entries.size()) n *= 2;
    slots.assign(n, Slot{});
    for (size_t i = 0; i < entries.size(); ++i) {
      size_t at = entries[i].hash & mask();
      while (slots[at].index != 0) at = (at + 1) & mask();
      slots[at] = {entries[i].hash, entries[i].bytes.data(), static_cast<uint32_t>(i + 1), entries[i].used};
    }
  }

  // Turns to a new frame when Dear ImGui's count moved. When the entries have grown well past what
  // a frame touches (a pan keeps every block afresh), those the last frame did not touch go.
  void on_frame(int count) {
    if (count == frame) return;
    used_before = used_now;
    used_now = 0;
    if (entries.size() > 2 * used_before + 64) {
      gather_used();
      std::erase_if(entries, [&](const Entry& e) { return e.used != frame; });
      slots.clear();
      rebuild();
    }
    frame = count;
  }

  // The slot of the entry with the hash, or the free slot where it would go.
  size_t slot_of(uint64_t hash) const {
    size_t at = hash & mask();
    while (slots[at].index != 0 && slots[at].hash != hash) at = (at + 1) & mask();
    return at;
  }

  // The entry kept under the key, read; none when nothing or something else is kept under its hash.
  std::optional<View> find(uint64_t hash, std::span<const std::byte> key) {
    if (slots.empty()) return std::nullopt;
    Slot& slot = slots[slot_of(hash)];
    if (slot.index == 0) return std::nullopt;
    View v;
    v.at = slot.bytes;
    v.held = &entries[slot.index - 1].held;
    std::memcpy(&v.header, v.at, sizeof v.header);
    if (v.header.key_size != key.size() || std::memcmp(v.at + sizeof(Header), key.data(), key.size()) != 0)
      return std::nullopt;
    touch(slot);
    return v;
  }

  // Keeps `e` under its hash, in place of what was kept under it.
  void keep(Entry&& e) {
    size_t at = 0;
    if (!slots.empty()) {
      at = slot_of(e.hash);
      if (slots[at].index != 0) {
        Entry& old = entries[slots[at].index - 1];
        old = std::move(e);
        slots[at].bytes = old.bytes.data();
        touch(slots[at]);
        return;
      }
    }
    entries.push_back(std::move(e));
    if (2 * entries.size() > slots.size()) {
      entries.back().used = frame;
      ++used_now;
      rebuild();
    } else {
      slots[at] = {entries.back().hash, entries.back().bytes.data(), static_cast<uint32_t>(entries.size())};
      touch(slots[at]);
    }
  }

  void touch(Slot& slot) {
    if (slot.used != frame) ++used_now;
    slot.used = frame;
  }
};

KeptMeshes::KeptMeshes() : store_(std::make_unique<Store>()) {}
KeptMeshes::~KeptMeshes() = default;
KeptMeshes::KeptMeshes(KeptMeshes&&) noexcept = default;
KeptMeshes& KeptMeshes::operator=(KeptMeshes&&) noexcept = default;
size_t KeptMeshes::size() const { return store_->entries.size(); }
size_t KeptMeshes::held() const { return store_->held; }

unsigned im_colour(editor::paint::Color32 c) {
  const editor::paint::Straight s = c.straight();
  return IM_COL32(s.r, s.g, s.b, s.a);
}

DrawListPainter::DrawListPainter(ImDrawList& list, const ImFontAtlas& atlas, KeptMeshes* kept)
    : list_(list), atlas_(atlas), kept_(kept) {}

// Room left under the draw list's 16-bit indices: a drawing goes in again only where all of it
// fits before the list would start a new vertex offset, as its own shapes would have.
constexpr unsigned kIndexRoom = 1u << 16;

DrawListPainter::Header DrawListPainter::header_of(const ImDrawList& list) {
  const ImDrawCmdHeader& h = list._CmdHeader;
  return {{h.ClipRect.x, h.ClipRect.y, h.ClipRect.z, h.ClipRect.w}, h.TextureId, h.VtxOffset};
}

bool DrawListPainter::same_header(const Header& a, const Header& b) {
  return std::memcmp(a.clip, b.clip, sizeof a.clip) == 0 && a.texture == b.texture && a.vertex_offset == b.vertex_offset;
}

bool DrawListPainter::do_replay(std::span<const std::byte> key) {
  if (kept_ == nullptr) return false;
  KeptMeshes::Store& store = *kept_->store_;
  store.on_frame(ImGui::GetFrameCount());
  const std::optional<KeptMeshes::Store::View> e = store.find(hash_of(key), key);
  if (!e || !(e->header.state == state_of(list_))) return false;
  const int vertex_count = static_cast<int>(e->header.vertex_count), index_count = static_cast<int>(e->header.index_count);
  if (list_._VtxCurrentIdx + static_cast<unsigned>(vertex_count) >= kIndexRoom) return false;
  if (vertex_count == 0) return true;
  // The indices move by the distance from where the drawing was drawn; a drawing that lands where
  // it was drawn (a frame drawn as the last one was) takes them as they are.
  const ImDrawIdx moved = static_cast<ImDrawIdx>(list_._VtxCurrentIdx - e->header.first_index);
  const ImDrawIdx* from = e->indices();
  // Whether the list's buffers still hold what the last frame's replay wrote there, at the place
  // this one writes it: the same list and buffers, the next frame, the same counts in front (so
  // everything written since the buffers were emptied lies in front of it) and the same index of
  // the first vertex (so the same indices). A split list swaps buffers and writes them out of
  // order: never held.
  const KeptMeshes::Store::Held& h = *e->held;
  const bool in_place = h.list == &list_ && h.frame == store.frame - 1 && list_._Splitter._Count <= 1 &&
                        h.vertices == list_.VtxBuffer.Data && h.indices == list_.IdxBuffer.Data &&
                        h.vertex_room == list_.VtxBuffer.Capacity && h.index_room == list_.IdxBuffer.Capacity &&
                        h.vertex_at == list_.VtxBuffer.Size && h.index_at == list_.IdxBuffer.Size &&
                        h.current == list_._VtxCurrentIdx && list_.VtxBuffer.Size + vertex_count <= h.vertex_room &&
                        list_.IdxBuffer.Size + index_count <= h.index_room;
  // The first and last vertex and index as well, as a check on all that.
  const bool held = in_place && index_count > 0 &&
                    std::memcmp(list_.VtxBuffer.Data + list_.VtxBuffer.Size, e->vertices(), sizeof(ImDrawVert)) == 0 &&
                    std::memcmp(list_.VtxBuffer.Data + list_.VtxBuffer.Size + vertex_count - 1,
                                e->vertices() + (vertex_count - 1) * sizeof(ImDrawVert), sizeof(ImDrawVert)) == 0 &&
                    list_.IdxBuffer.Data[list_.IdxBuffer.Size] == static_cast<ImDrawIdx>(from[0] + moved) &&
                    list_.IdxBuffer.Data[list_.IdxBuffer.Size + index_count - 1] ==
                        static_cast<ImDrawIdx>(from[index_count - 1] + moved);
  const int vertex_at = list_.VtxBuffer.Size, index_at = list_.IdxBuffer.Size;
  const unsigned current = list_._VtxCurrentIdx;
  list_.PrimReserve(index_count, vertex_count);
  *e->held = {list_._Splitter._Count <= 1 ? &list_ : nullptr,
              list_.VtxBuffer.Data,
              list_.IdxBuffer.Data,
              list_.VtxBuffer.Capacity,
              list_.IdxBuffer.Capacity,
              vertex_at,
              index_at,
              current,
              store.frame};
  if (held) {
    // The buffers hold the drawing where it goes already: only the list's counts move on.
    ++store.held;
    list_._VtxWritePtr += vertex_count;
    list_._IdxWritePtr += index_count;
    list_._VtxCurrentIdx += static_cast<unsigned>(vertex_count);
    return true;
  }
  std::memcpy(list_._VtxWritePtr, e->vertices(), static_cast<size_t>(vertex_count) * sizeof(ImDrawVert));
  ImDrawIdx* idx = list_._IdxWritePtr;
  if (moved == 0) {
    std::memcpy(idx, from, static_cast<size_t>(index_count) * sizeof(ImDrawIdx));
  } else {
    // Eight at a time: 16-bit sums wrap as the cast below does.
    const __m128i shift = _mm_set1_epi16(static_cast<short>(moved));
    int k = 0;
    for (; k + 8 <= index_count; k += 8)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(idx + k),
                       _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)), shift));
    for (; k < index_count; ++k) idx[k] = static_cast<ImDrawIdx>(moved + from[k]);
  }
  list_._VtxWritePtr += vertex_count;
  list_._IdxWritePtr += index_count;
  list_._VtxCurrentIdx += static_cast<unsigned>(vertex_count);
  return true;
}

bool DrawListPainter::do_begin_keep() {
  if (kept_ == nullptr) return false;
  keep_start_ = {list_.VtxBuffer.Size, list_.IdxBuffer.Size, list_.CmdBuffer.Size, list_._VtxCurrentIdx};
  keep_header_ = header_of(list_);
  return true;
}

void DrawListPainter::do_end_keep(std::span<const std::byte> key, bool spoiled) {
  // One draw command, one vertex offset, every index within the drawing's own vertices.
  if (spoiled || list_.CmdBuffer.Size != keep_start_.commands || !same_header(header_of(list_), keep_header_)) return;
  const int vertices = list_.VtxBuffer.Size - keep_start_.vertices, indices = list_.IdxBuffer.Size - keep_start_.indices;
  if (vertices < 0 || indices < 0 || list_._VtxCurrentIdx - keep_start_.first_index != static_cast<unsigned>(vertices))
    return;
  KeptMeshes::Store& store = *kept_->store_;
  store.on_frame(ImGui::GetFrameCount());
  using Store = KeptMeshes::Store;
  Store::Header header;
  header.state = state_of(list_);
  header.key_size = static_cast<uint32_t>(key.size());
  header.vertex_count = static_cast<uint32_t>(vertices);
  header.index_count = static_cast<uint32_t>(indices);
  header.first_index = static_cast<ImDrawIdx>(keep_start_.first_index);
  // Every index within the drawing's own vertices.
  const ImDrawIdx* from = list_.IdxBuffer.Data + keep_start_.indices;
  for (int k = 0; k < indices; ++k)
    if (static_cast<ImDrawIdx>(from[k] - static_cast<ImDrawIdx>(header.first_index)) >= static_cast<unsigned>(vertices))
      return;
  Store::Entry e;
  e.hash = hash_of(key);
  const size_t vertex_at = Store::View::vertex_at(key.size());
  const size_t vertex_bytes = header.vertex_count * sizeof(ImDrawVert);
  e.bytes.resize(vertex_at + vertex_bytes + header.index_count * sizeof(ImDrawIdx));
  std::memcpy(e.bytes.data(), &header, sizeof header);
  std::memcpy(e.bytes.data() + sizeof header, key.data(), key.size());
  std::memcpy(e.bytes.data() + vertex_at, list_.VtxBuffer.Data + keep_start_.vertices, vertex_bytes);
  std::memcpy(e.bytes.data() + vertex_at + vertex_bytes, from, header.index_count * sizeof(ImDrawIdx));
  store.keep(std::move(e));
}

unsigned DrawListPainter::colour(Color32 c) {
  // The one used longest ago makes room: a mesh's vertices alternate between the transparent edge
  // and the colour of the moment.
  for (unsigned char k = 0; k < 2; ++k) {
    if (converted_[k].from == c) {
      next_ = k ^ 1;
      return converted_[k].to;
    }
  }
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

// Circles, segments and paths are stroked as the draw list's AddCircle, AddLine and AddPolyline
// stroke them (the circle on the draw list's own points, a segment through pixel centres).
void DrawListPainter::draw_circle_stroked(Pt centre, float radius, Stroke stroke) {
  const ImU32 col = colour(stroke.colour);
  if ((col & IM_COL32_A_MASK) == 0) return;
  list_._PathArcToFastEx(v(centre), radius - 0.5f, 0, IM_DRAWLIST_ARCFAST_SAMPLE_MAX, 0);
  list_._Path.Size--;  // the first point again
  paint::stroke(list_, list_._Path.Data, list_._Path.Size, col, true, stroke.width);
  list_._Path.Size = 0;
}

void DrawListPainter::draw_line(Pt a, Pt b, Stroke stroke) {
  const ImU32 col = colour(stroke.colour);
  if ((col & IM_COL32_A_MASK) == 0) return;
  const ImVec2 ends[2] = {ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x + 0.5f, b.y + 0.5f)};
  paint::stroke(list_, ends, 2, col, false, stroke.width);
}

void DrawListPainter::draw_polyline(std::span<const Pt> points, bool closed, Stroke stroke) {
  paint::stroke(list_, as_vec2(points), static_cast<int>(points.size()), colour(stroke.colour), closed, stroke.width);
}

void DrawListPainter::draw_convex_fill(std::span<const Pt> points, Color32 fill) {
  list_.AddConvexPolyFilled(as_vec2(points), static_cast<int>(points.size()), colour(fill));
}

// In a band, the triangles of the segment between points a and b meet the point's vertices in a
// fixed order (see `Painter::band_indices`): point i's first vertex (transparent) meets the first
// coloured vertex of point i − 1 and then that of point i, its last vertex the last coloured vertex
// of point i and then that of point i + 1, each once or twice in a row, and nothing else. So the
// general rule below comes down to two candidates a transparent vertex, met in that order, the
// earlier winning a tie; that is what this computes, with the same distances.
bool DrawListPainter::band_colours(std::span<const MeshVertex> vertices, size_t points, uint32_t per_point) {
  const size_t n = vertices.size();
  const size_t band = points * per_point;
  straight_.resize(n);
  for (size_t p = 0; p < points; ++p) {
    const size_t first = p * per_point, last = first + per_point - 1;
    if (!vertices[first].colour.transparent() || !vertices[last].colour.transparent()) return false;
    for (size_t k = first + 1; k < last; ++k) {
      if (vertices[k].colour.transparent()) return false;
      straight_[k] = colour(vertices[k].colour);
    }
  }
  // Vertices past the band belong to no triangle: only converted.
  for (size_t i = band; i < n; ++i) straight_[i] = vertices[i].colour.transparent() ? 0u : colour(vertices[i].colour);
  const auto nearest = [&](size_t i, size_t j, bool second, size_t k) {
    float best = std::numeric_limits<float>::infinity();
    unsigned taken = 0u;  // transparent black when no distance is a number below infinity
    const auto take = [&](size_t c) {
      const float dx = vertices[c].pos.x - vertices[i].pos.x, dy = vertices[c].pos.y - vertices[i].pos.y;
      const float d2 = dx * dx + dy * dy;
      if (d2 < best) {
        best = d2;
        taken = straight_[c] & ~IM_COL32_A_MASK;
      }
    };
    take(j);
    if (second) take(k);
    straight_[i] = taken;
  };
  for (size_t p = 0; p < points; ++p) {
    const size_t first = p * per_point, last = first + per_point - 1;
    // The first vertex: point p − 1's first coloured one, then point p's.
    if (p > 0) nearest(first, first - per_point + 1, true, first + 1);
    else nearest(first, first + 1, false, 0);
    // The last vertex: point p's last coloured one, then point p + 1's.
    nearest(last, last - 1, p + 1 < points, last - 1 + per_point);
  }
  return true;
}

void DrawListPainter::straight_colours(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices) {
  const size_t n = vertices.size();
  if (const uint32_t per_point = Painter::band_of(indices, n); per_point == 3 || per_point == 4) {
    if (band_colours(vertices, indices.size() / ((per_point - 1) * 6) + 1, per_point)) return;
  }
  straight_.resize(n);
  clear_.resize(n);
  bool any_clear = false;
  for (size_t i = 0; i < n; ++i) {
    const bool clear = vertices[i].colour.transparent();
    straight_[i] = clear ? 0u : colour(vertices[i].colour);  // transparent black is 0 either way
    clear_[i] = clear;
    any_clear = any_clear || clear;
  }
  if (!any_clear) return;
  // Each transparent vertex takes the colour of the nearest coloured vertex it shares a triangle
  // with, at alpha 0: the first such vertex met, triangle by triangle and corner by corner, among
  // those equally near.
  nearest_.assign(n, std::numeric_limits<float>::infinity());
  const auto take = [&](uint32_t i, uint32_t j) {
    const float dx = vertices[j].pos.x - vertices[i].pos.x, dy = vertices[j].pos.y - vertices[i].pos.y;
    const float d2 = dx * dx + dy * dy;
    if (d2 < nearest_[i]) {
      nearest_[i] = d2;
      straight_[i] = straight_[j] & ~IM_COL32_A_MASK;
    }
  };
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const uint32_t v0 = indices[t], v1 = indices[t + 1], v2 = indices[t + 2];
    // Which corners are transparent, one bit each; each transparent corner in order meets each
    // coloured one in order. A triangle all of one kind gives nothing.
    switch (clear_[v0] | clear_[v1] << 1 | clear_[v2] << 2) {
      case 1: take(v0, v1), take(v0, v2); break;
      case 2: take(v1, v0), take(v1, v2); break;
      case 3: take(v0, v2), take(v1, v2); break;
      case 4: take(v2, v0), take(v2, v1); break;
      case 5: take(v0, v1), take(v2, v1); break;
      case 6: take(v1, v0), take(v2, v0); break;
      default: break;
    }
  }
}

void DrawListPainter::draw_mesh(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices,
                                TextureId texture) {
  const bool textured = texture != 0;
  const bool stored = textured && premultiplied(texture);
  if (stored) list_.AddCallback(premultiplied_blending, nullptr);
  if (textured) list_.PushTextureID(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture)));
  const ImVec2 white = list_._Data->TexUvWhitePixel;
  const auto uv = [&](const MeshVertex& m) { return textured ? v(m.uv) : white; };
  if (textured) {
    straight_.resize(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) straight_[i] = colour(vertices[i].colour);
  } else {
    straight_colours(vertices, indices);
  }
  constexpr size_t kMaxVertices = 65535;
  if (vertices.size() <= kMaxVertices) {
    // Written through local pointers, as PrimWriteVtx and PrimWriteIdx would write them.
    const int vertex_count = static_cast<int>(vertices.size());
    list_.PrimReserve(static_cast<int>(indices.size()), vertex_count);
    const ImDrawIdx base = static_cast<ImDrawIdx>(list_._VtxCurrentIdx);
    ImDrawVert* out = list_._VtxWritePtr;
    for (size_t i = 0; i < vertices.size(); ++i) out[i] = {v(vertices[i].pos), uv(vertices[i]), straight_[i]};
    ImDrawIdx* idx = list_._IdxWritePtr;
    size_t k = 0;
    // Eight at a time: each index plus the base, cut to its low 16 bits (as the cast below cuts
    // it), sign-extended so that the saturating pack keeps those bits as they are.
    const __m128i shift = _mm_set1_epi32(base);
    for (; k + 8 <= indices.size(); k += 8) {
      const auto low16 = [&](size_t at) {
        const __m128i sum = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices.data() + at)), shift);
        return _mm_srai_epi32(_mm_slli_epi32(sum, 16), 16);
      };
      _mm_storeu_si128(reinterpret_cast<__m128i*>(idx + k), _mm_packs_epi32(low16(k), low16(k + 4)));
    }
    for (; k < indices.size(); ++k) idx[k] = static_cast<ImDrawIdx>(base + indices[k]);
    list_._VtxWritePtr = out + vertices.size();
    list_._IdxWritePtr = idx + indices.size();
    list_._VtxCurrentIdx += static_cast<unsigned>(vertex_count);
  } else {
    // Each triangle's own three vertices, a batch at a time within the index width.
    constexpr size_t kBatch = kMaxVertices / 3 * 3;
    for (size_t start = 0; start < indices.size(); start += kBatch) {
      const size_t n = std::min(kBatch, indices.size() - start);
      list_.PrimReserve(static_cast<int>(n), static_cast<int>(n));
      const ImDrawIdx base = static_cast<ImDrawIdx>(list_._VtxCurrentIdx);
      for (size_t k = 0; k < n; ++k) {
        const uint32_t i = indices[start + k];
        list_.PrimWriteVtx(v(vertices[i].pos), uv(vertices[i]), straight_[i]);
        list_.PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
      }
    }
  }
  if (textured) list_.PopTextureID();
  if (stored) list_.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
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
