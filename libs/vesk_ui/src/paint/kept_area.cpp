// Block windows' drawings kept and written again into their draw lists.

#include "vesk_ui/paint/kept_area.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "vesk_editor/canvas/by_node.hpp"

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
  if (!fresh(list)) {
    draw();
    return Drawn::Afresh;
  }
  Store::Entry* kept = store.entries.find(node);
  if (again && kept && kept->key.size() == key.size() && std::equal(key.begin(), key.end(), kept->key.begin()) &&
      as_found(kept->fresh, list)) {
    store.touch(*kept);
    assign(list.CmdBuffer, kept->commands);
    assign(list.VtxBuffer, kept->vertices);
    assign(list.IdxBuffer, kept->indices);
    assign(list._ClipRectStack, kept->clips);
    assign(list._TextureIdStack, kept->textures);
    list._CmdHeader = kept->header;
    list._VtxCurrentIdx = kept->current;
    list._VtxWritePtr = list.VtxBuffer.Data + list.VtxBuffer.Size;
    list._IdxWritePtr = list.IdxBuffer.Data + list.IdxBuffer.Size;
    return Drawn::Again;
  }
  Fresh before = found(list);
  draw();
  if (list._Path.Size != 0 || list._Splitter._Count > 1) {
    if (kept) kept->key.clear();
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
  return Drawn::Kept;
}

}  // namespace vesk::ui::paint
