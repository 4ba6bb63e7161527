// Block windows' drawings kept and written again into their draw lists.

#include "vesk_ui/paint/kept_area.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "vesk_view/canvas/by_node.hpp"

namespace vesk::ui::paint {

namespace {

bool same(const ImVec4& a, const ImVec4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(const ImVec2& a, const ImVec2& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same(const ImDrawCmdHeader& a, const ImDrawCmdHeader& b) {
  return same(a.ClipRect, b.ClipRect) && a.TextureId == b.TextureId && a.VtxOffset == b.VtxOffset;
}

template <class T>
void assign(ImVector<T>& to, const std::vector<T>& from) {
  to.resize(static_cast<int>(from.size()));
  if (!from.empty()) std::memcpy(to.Data, from.data(), from.size() * sizeof(T));
}

template <class T>
std::vector<T> copied(const ImVector<T>& from) {
  return std::vector<T>(from.Data, from.Data + from.Size);
}

// What a fresh list's drawing is made with besides the drawing itself: its one empty command and
// stacks, its shared data, flags and fringe, the font and atlas of the context.
struct Fresh {
  ImDrawCmdHeader header{};
  std::vector<ImVec4> clips;
  std::vector<ImTextureID> textures;
  const ImDrawListSharedData* data = nullptr;
  ImDrawListFlags flags = 0;
  float fringe = 0;
  const ImFont* font = nullptr;
  float font_size = 0, circle_error = 0;
  const ImFontAtlas* atlas = nullptr;
  ImTextureID atlas_texture = nullptr;
  int atlas_width = 0, atlas_height = 0;
  ImVec2 white;

};

// Whether the list is fresh: one command with nothing in it, no vertex, no path, not split.
bool fresh(const ImDrawList& list) {
  if (list.CmdBuffer.Size != 1 || list.VtxBuffer.Size != 0 || list.IdxBuffer.Size != 0 || list._VtxCurrentIdx != 0 ||
      list._Path.Size != 0 || list._Splitter._Count > 1)
    return false;
  const ImDrawCmd& cmd = list.CmdBuffer[0];
  return cmd.ElemCount == 0 && cmd.IdxOffset == 0 && cmd.UserCallback == nullptr && same(cmd.ClipRect, list._CmdHeader.ClipRect) &&
         cmd.TextureId == list._CmdHeader.TextureId && cmd.VtxOffset == list._CmdHeader.VtxOffset;
}

// Whether a fresh list is as `f` found its list.
bool as_found(const Fresh& f, const ImDrawList& list) {
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  const ImDrawListSharedData* data = list._Data;
  return same(f.header, list._CmdHeader) && f.clips.size() == static_cast<size_t>(list._ClipRectStack.Size) &&
         std::equal(f.clips.begin(), f.clips.end(), list._ClipRectStack.Data, [](const ImVec4& a, const ImVec4& b) { return same(a, b); }) &&
         f.textures.size() == static_cast<size_t>(list._TextureIdStack.Size) &&
         std::equal(f.textures.begin(), f.textures.end(), list._TextureIdStack.Data) && f.data == data &&
         f.flags == list.Flags && f.fringe == list._FringeScale && data != nullptr && f.font == data->Font &&
         f.font_size == data->FontSize && f.circle_error == data->CircleSegmentMaxError && same(f.white, data->TexUvWhitePixel) &&
         f.atlas == atlas && atlas != nullptr && f.atlas_texture == atlas->TexID && f.atlas_width == atlas->TexWidth &&
         f.atlas_height == atlas->TexHeight;
}

// The state of a fresh list, as `as_found` compares it.
Fresh found(const ImDrawList& list) {
  Fresh f;
  f.header = list._CmdHeader;
  f.clips = copied(list._ClipRectStack);
  f.textures = copied(list._TextureIdStack);
  f.data = list._Data;
  f.flags = list.Flags;
  f.fringe = list._FringeScale;
  if (list._Data != nullptr) {
    f.font = list._Data->Font;
    f.font_size = list._Data->FontSize;
    f.circle_error = list._Data->CircleSegmentMaxError;
    f.white = list._Data->TexUvWhitePixel;
  }
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  f.atlas = atlas;
  if (atlas != nullptr) {
    f.atlas_texture = atlas->TexID;
    f.atlas_width = atlas->TexWidth;
    f.atlas_height = atlas->TexHeight;
  }
  return f;
}

template <class T>
bool same_bytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

struct KeptAreas::Store {
  struct Entry {
    std::vector<std::byte> key;
    Fresh fresh;
    std::vector<ImDrawCmd> commands;
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
    std::vector<ImVec4> clips;
    std::vector<ImTextureID> textures;
    ImDrawCmdHeader header{};
    unsigned current = 0;
    int used = std::numeric_limits<int>::min();
    // The list that ended the frame `frame` holding the kept drawing from its first vertex and
    // index on, with the buffers it held them in (as long as `in_place` finds them).
    struct Held {
      const ImDrawList* list = nullptr;
      const ImDrawVert* vertices = nullptr;
      const ImDrawIdx* indices = nullptr;
      int vertex_room = 0, index_room = 0;
      int frame = std::numeric_limits<int>::min();
    } held;
  };
  editor::canvas::ByNode<Entry> entries;
  int frame = std::numeric_limits<int>::min();
  size_t used_before = 0, used_now = 0;

  // Turns to a new frame when Dear ImGui's count moved; the blocks the last frame did not draw go
  // once the kept ones outnumber twice those it drew.
  void on_frame(int count) {
    if (count == frame) return;
    used_before = used_now;
    used_now = 0;
    if (entries.size() > 2 * used_before + 16) {
      const int last = frame;
      entries.erase_if([&](NodeId, const Entry& e) { return e.used != last; });
    }
    frame = count;
  }

  void touch(Entry& e) {
    if (e.used != frame) ++used_now;
    e.used = frame;
  }

  // Notes that `list` holds the entry's drawing now, as it ends this frame's writing.
  void hold(Entry& e, const ImDrawList& list) const {
    e.held = {&list, list.VtxBuffer.Data, list.IdxBuffer.Data, list.VtxBuffer.Capacity, list.IdxBuffer.Capacity, frame};
  }

  // Whether the fresh `list` still holds the entry's drawing in its buffers. Dear ImGui starts a
  // window's list each frame by emptying its buffers, keeping their memory and what it holds: a list
  // that held the drawing at the end of the last frame still holds it when its buffers are the same
  // and nothing has been written into them since (all writing after the emptying starts at the
  // first vertex and index, which are still the drawing's).
  bool in_place(const Entry& e, const ImDrawList& list) const {
    const Entry::Held& h = e.held;
    const int vertices = static_cast<int>(e.vertices.size()), indices = static_cast<int>(e.indices.size());
    if (h.list != &list || h.frame != frame - 1 || h.vertices != list.VtxBuffer.Data ||
        h.indices != list.IdxBuffer.Data || h.vertex_room != list.VtxBuffer.Capacity ||
        h.index_room != list.IdxBuffer.Capacity || vertices > h.vertex_room || indices > h.index_room)
      return false;
    if (vertices == 0 || indices == 0) return vertices == 0 && indices == 0;
    return same_bytes(list.VtxBuffer.Data[0], e.vertices.front()) &&
           same_bytes(list.VtxBuffer.Data[vertices - 1], e.vertices.back()) &&
           list.IdxBuffer.Data[0] == e.indices.front() && list.IdxBuffer.Data[indices - 1] == e.indices.back();
  }
};

KeptAreas::KeptAreas() : store_(std::make_unique<Store>()) {}
KeptAreas::~KeptAreas() = default;
KeptAreas::KeptAreas(KeptAreas&&) noexcept = default;
KeptAreas& KeptAreas::operator=(KeptAreas&&) noexcept = default;
size_t KeptAreas::size() const { return store_->entries.size(); }

KeptAreas::Drawn KeptAreas::draw(NodeId node, std::span<const std::byte> key, bool again, ImDrawList& list,
                                 const std::function<void()>& draw) {
  Store& store = *store_;
  store.on_frame(ImGui::GetFrameCount());
  Store::Entry* kept = store.entries.find(node);
  if (!fresh(list)) {
    if (kept) kept->held = {};
    draw();
    return Drawn::Afresh;
  }
  if (again && kept && kept->key.size() == key.size() &&
      (key.empty() || std::memcmp(key.data(), kept->key.data(), key.size()) == 0) &&
      as_found(kept->fresh, list)) {
    store.touch(*kept);
    const bool held = store.in_place(*kept, list);
    assign(list.CmdBuffer, kept->commands);
    if (held) {
      list.VtxBuffer.Size = static_cast<int>(kept->vertices.size());
      list.IdxBuffer.Size = static_cast<int>(kept->indices.size());
    } else {
      assign(list.VtxBuffer, kept->vertices);
      assign(list.IdxBuffer, kept->indices);
    }
    assign(list._ClipRectStack, kept->clips);
    assign(list._TextureIdStack, kept->textures);
    list._CmdHeader = kept->header;
    list._VtxCurrentIdx = kept->current;
    list._VtxWritePtr = list.VtxBuffer.Data + list.VtxBuffer.Size;
    list._IdxWritePtr = list.IdxBuffer.Data + list.IdxBuffer.Size;
    store.hold(*kept, list);
    return held ? Drawn::Held : Drawn::Again;
  }
  Fresh before = found(list);
  draw();
  if (list._Path.Size != 0 || list._Splitter._Count > 1) {
    if (kept) {
      kept->key.clear();
      kept->held = {};
    }
    return Drawn::Afresh;
  }
  Store::Entry& e = store.entries[node];
  e.key.assign(key.begin(), key.end());
  e.fresh = std::move(before);
  e.commands.assign(list.CmdBuffer.Data, list.CmdBuffer.Data + list.CmdBuffer.Size);
  e.vertices.assign(list.VtxBuffer.Data, list.VtxBuffer.Data + list.VtxBuffer.Size);
  e.indices.assign(list.IdxBuffer.Data, list.IdxBuffer.Data + list.IdxBuffer.Size);
  e.clips.assign(list._ClipRectStack.Data, list._ClipRectStack.Data + list._ClipRectStack.Size);
  e.textures.assign(list._TextureIdStack.Data, list._TextureIdStack.Data + list._TextureIdStack.Size);
  e.header = list._CmdHeader;
  e.current = list._VtxCurrentIdx;
  store.touch(e);
  store.hold(e, list);
  return Drawn::Kept;
}

}  // namespace vesk::ui::paint
