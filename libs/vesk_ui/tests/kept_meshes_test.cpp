// Kept drawings on the Dear ImGui painter: a drawing replayed from `KeptMeshes` leaves the draw
// list exactly as drawing it afresh leaves it (vertices, indices, commands), after other shapes
// that move its first vertex; anything in its key that changes draws it afresh; drawings with text
// or a clip are never kept; and what frames stop asking for is forgotten.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "vesk_view/controls/knob/face.hpp"
#include "vesk_view/body/portrait.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/lock.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/paint/theme.hpp"

namespace vesk::ui::paint {
namespace {

namespace ep = editor::paint;

struct Context {
  std::unique_lock<std::mutex> gui{gui_mutex()};
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* context = ImGui::CreateContext();
  Context() {
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().IniFilename = nullptr;
    apply(context);
  }
  ~Context() {
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
  }
};

// One frame's background draw list as bytes: its vertices, indices and commands' counts.
struct ListCopy {
  std::vector<ImDrawVert> vertices;
  std::vector<ImDrawIdx> indices;
  std::vector<std::pair<unsigned, unsigned>> commands;  // element count, vertex offset
  bool operator==(const ListCopy& o) const {
    return vertices.size() == o.vertices.size() &&
           std::memcmp(vertices.data(), o.vertices.data(), vertices.size() * sizeof(ImDrawVert)) == 0 &&
           indices == o.indices && commands == o.commands;
  }
};

// A frame in which `draw` paints on the background list after `lead` filled circles (which move
// the first vertex of what follows) and before one more; the list afterwards. `before` first does
// what it does to the list.
ListCopy frame(KeptMeshes* kept, int lead, const std::function<void(ep::Painter&)>& draw,
               const std::function<void(ImDrawList&)>& before = {}) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(400, 300);
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  ImDrawList& list = *ImGui::GetBackgroundDrawList();
  if (before) before(list);
  {
    DrawListPainter p(list, *io.Fonts, kept);
    for (int i = 0; i < lead; ++i) p.circle_filled({10.0f + float(i), 10.0f}, 3.0f, ep::Color32::rgb(0x808080));
    draw(p);
    p.circle_stroked({300, 200}, 8.0f, {1.2f, ep::Color32::rgb(0x707882)});
  }
  ListCopy copy;
  copy.vertices.assign(list.VtxBuffer.begin(), list.VtxBuffer.end());
  copy.indices.assign(list.IdxBuffer.begin(), list.IdxBuffer.end());
  for (const ImDrawCmd& c : list.CmdBuffer) copy.commands.push_back({c.ElemCount, c.VtxOffset});
  ImGui::EndFrame();
  return copy;
}

// A picture of strokes, circles and a fill under a transform, kept under a key of its colour.
struct Picture {
  int drawn = 0;
  void operator()(ep::Painter& p, ep::Color32 ink, ep::Transform at) {
    ep::KeepKey key;
    key.add_text("picture").add(ink);
    p.push_transform(at);
    p.kept(key, [&] {
      ++drawn;
      const ep::Pt zig[] = {{0, 0}, {12, 7}, {20, -3}, {31, 9}, {40, 0}};
      p.polyline(zig, false, {1.5f, ink});
      p.circle_stroked({20, 20}, 6, {1.0f, ink.times(0.5f)});
      p.circle_filled({5, 25}, 2.4f, ink);
      const ep::Pt tri[] = {{30, 20}, {36, 20}, {33, 26}};
      p.convex_fill(tri, ink);
      p.line({0, 30}, {40, 30}, {2.6f, ink});
    });
    p.pop_transform();
  }
};

TEST(KeptMeshes, AReplayLeavesTheListAsDrawingAfreshAndChangesDrawAfresh) {
  Context c;
  KeptMeshes kept;
  Picture picture;
  const ep::Color32 ink = ep::Color32::rgb(0x3fcbb4);
  const ep::Transform at{{50.25f, 40.5f}, 0.35f};
  Picture plain;
  const ListCopy first = frame(&kept, 0, [&](ep::Painter& p) { picture(p, ink, at); });
  EXPECT_EQ(first, frame(nullptr, 0, [&](ep::Painter& p) { plain(p, ink, at); }));
  EXPECT_EQ(picture.drawn, 1);
  EXPECT_EQ(kept.size(), 1u);
  // Replayed after other shapes, over frames: the list is the one drawn afresh each time.
  for (int lead : {3, 0, 7}) {
    const ListCopy replayed = frame(&kept, lead, [&](ep::Painter& p) { picture(p, ink, at); });
    EXPECT_EQ(replayed, frame(nullptr, lead, [&](ep::Painter& p) { plain(p, ink, at); })) << lead;
  }
  EXPECT_EQ(picture.drawn, 1);
  // A key that differs in one bit, or another transform, draws afresh.
  const ep::Color32 other = ep::Color32::stored(0x3f, 0xcb, 0xb4, 0xfe);
  const ep::Transform moved{{50.25f, 40.5f + 1.0f / 64}, 0.35f}, zoomed{{50.25f, 40.5f}, 0.3501f};
  for (const auto& [colour, transform] :
       {std::pair{other, at}, std::pair{ink, moved}, std::pair{ink, zoomed}}) {
    const int before = picture.drawn;
    const ListCopy drawn = frame(&kept, 2, [&](ep::Painter& p) { picture(p, colour, transform); });
    EXPECT_EQ(picture.drawn, before + 1);
    EXPECT_EQ(drawn, frame(nullptr, 2, [&](ep::Painter& p) { plain(p, colour, transform); }));
  }
}

TEST(KeptMeshes, AReplayWhereTheLastFrameLeftItTakesItFromTheBuffersElseWritesTheCopy) {
  Context c;
  KeptMeshes kept;
  Picture picture, plain;
  const ep::Color32 ink = ep::Color32::rgb(0x3fcbb4);
  const ep::Transform at{{50.25f, 40.5f}, 0.35f};
  const auto ours = [&](ep::Painter& p) { picture(p, ink, at); };
  const auto afresh = [&](ep::Painter& p) { plain(p, ink, at); };
  const ListCopy after_two = frame(nullptr, 2, afresh), after_three = frame(nullptr, 3, afresh);
  ASSERT_FALSE(after_two == after_three);
  // Kept, written from the copy, then taken from the buffers, frame after frame.
  EXPECT_EQ(frame(&kept, 2, ours), after_two);
  EXPECT_EQ(frame(&kept, 2, ours), after_two);
  EXPECT_EQ(kept.held(), 0u) << "the first replay writes the copy";
  for (int f = 0; f < 2; ++f) EXPECT_EQ(frame(&kept, 2, ours), after_two);
  EXPECT_EQ(kept.held(), 2u);

  struct Upset {
    const char* what;
    int lead = 2;                                  // the frame's shapes in front of the drawing
    std::function<void(ImDrawList&)> before;       // done to the list first
    bool plain_last = false;                       // the last frame drew it afresh, without the kept ones
  };
  const std::vector<Upset> upsets = {
      {"the list's buffers moved", 2,
       [](ImDrawList& list) {
         list.VtxBuffer.reserve(list.VtxBuffer.Capacity * 2 + 64);
         list.IdxBuffer.reserve(list.IdxBuffer.Capacity * 2 + 64);
       }},
      {"one more shape in front", 3},
      {"one shape fewer in front", 2},
      // Vertices and indices written over the buffers' whole room (where the drawing lay), and
      // taken back: the buffers stay where they were.
      {"written over since emptied", 2,
       [](ImDrawList& list) {
         const int vertices = list.VtxBuffer.Capacity, indices = list.IdxBuffer.Capacity;
         list.PrimReserve(indices, vertices);
         for (int i = 0; i < vertices; ++i)
           list.VtxBuffer.Data[i] = ImDrawVert{ImVec2(float(i % 64), float(i / 64)), ImVec2(0, 0), IM_COL32_WHITE};
         for (int i = 0; i < indices; ++i) list.IdxBuffer.Data[i] = static_cast<ImDrawIdx>(i % vertices);
         list.PrimUnreserve(indices, vertices);
       }},
      {"the last frame did not replay it", 2, {}, true},
  };
  for (const Upset& u : upsets) {
    if (u.plain_last) (void)frame(nullptr, 2, afresh);
    const size_t held = kept.held();
    const ListCopy& expected = u.lead == 2 ? after_two : after_three;
    EXPECT_EQ(frame(&kept, u.lead, ours, u.before), expected) << u.what;
    EXPECT_EQ(kept.held(), held) << u.what << ": the copy written";
    EXPECT_EQ(frame(&kept, u.lead, ours), expected) << u.what << ": the frame after";
    EXPECT_EQ(kept.held(), held + 1) << u.what << ": the frame after, from the buffers";
  }
  EXPECT_EQ(picture.drawn, 1) << "kept once, never drawn again";
}

TEST(KeptMeshes, DrawingsWithTextOrAClipAreNeverKeptAndUnaskedOnesAreForgotten) {
  Context c;
  KeptMeshes kept;
  int drawn = 0;
  const auto with = [&](bool text, bool clip) {
    return [&drawn, text, clip](ep::Painter& p) {
      ep::KeepKey key;
      key.add_text("odd").add(text).add(clip);
      p.kept(key, [&] {
        ++drawn;
        if (clip) p.push_clip({0, 0, 100, 100});
        p.circle_filled({30, 30}, 5, ep::Color32::rgb(0xe8ecef));
        if (text) p.text({30, 50}, ep::kLeftTop, ep::proportional(10), "440 Hz", ep::Color32::rgb(0xe8ecef));
        if (clip) p.pop_clip();
      });
    };
  };
  for (bool text : {false, true})
    for (bool clip : {false, true}) {
      if (!text && !clip) continue;
      drawn = 0;
      for (int f = 0; f < 3; ++f) {
        const ListCopy ours = frame(&kept, 1, with(text, clip));
        EXPECT_EQ(ours, frame(nullptr, 1, with(text, clip)));
      }
      EXPECT_EQ(drawn, 6) << text << clip;  // each frame, ours and the plain one
    }
  EXPECT_EQ(kept.size(), 0u);
  // Three hundred drawings kept in one frame, then frames asking for one: the rest go.
  Picture picture;
  frame(&kept, 0, [&](ep::Painter& p) {
    for (int i = 0; i < 300; ++i) picture(p, ep::Color32::rgb(0x3fcbb4), {{float(i), 0}, 1.0f});
  });
  EXPECT_EQ(kept.size(), 300u);
  for (int f = 0; f < 3; ++f) frame(&kept, 0, [&](ep::Painter& p) { picture(p, ep::Color32::rgb(0x3fcbb4), {}); });
  EXPECT_LE(kept.size(), 2u);
}

// The editor's kept pictures, a knob face with a modulation and a portrait, replayed as drawn.
TEST(KeptMeshes, KnobFacesAndPortraitsReplayAsDrawn) {
  Context c;
  KeptMeshes kept;
  const ModuleSpec& spec = *nodes::shared_registry().get("compressor");
  NodeRecord node;
  node.kind = "compressor";
  for (const PortSpec& p : spec.ports)
    if (p.knob && (p.name == "threshold" || p.name == "ratio"))
      node.params.push_back({ControlId{p.knob->control}, std::string(p.name), p.name == "ratio" ? 4.0f : -20.0f});
  const std::map<PortId, editor::shell::PortLive> live;
  KnobSpec knob;
  knob.min = 20;
  knob.max = 20000;
  knob.default_value = 1000;
  knob.taper = Taper::Log;
  const editor::controls::knob::ModIn mod{{}, ep::Color32::rgb(0xf06292), 0.3f, 0.5f};
  float value = 440;
  const auto draw = [&](ep::Painter& p) {
    p.push_transform({{100.5f, 60.25f}, 0.35f});
    editor::controls::knob::paint_knob_face(p, {0, 0, 16, 16}, knob, ep::Color32::rgb(0x3fcbb4), {&mod, 1}, value);
    editor::paint::portrait::portrait_body.draw(editor::body::Cx{
        .rect = {20, 0, 90, 30}, .painter = p, .spec = spec, .node = node, .live = live, .ink = ep::Color32::rgb(0x3fcbb4)});
    p.pop_transform();
  };
  for (float v : {440.0f, 440.0f, 441.0f, 441.0f}) {
    value = v;
    EXPECT_EQ(frame(&kept, 2, draw), frame(nullptr, 2, draw)) << v;
  }
  EXPECT_GE(kept.size(), 2u);
  // The ratio turned: the portrait draws afresh and shows it.
  node.params.back().value = 8.0f;
  EXPECT_EQ(frame(&kept, 2, draw), frame(nullptr, 2, draw));
}

}  // namespace
}  // namespace vesk::ui::paint
