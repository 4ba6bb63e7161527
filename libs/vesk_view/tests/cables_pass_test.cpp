// The cable pass over small patches: which cables are drawn, halos, each cable's colour, width and
// intensity from its output's block, level, kind, path and mute, polyphonic strands, the ring of a
// socket insert target, and the preview of a cable being drawn.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

#include "vesk_editor/canvas/colors.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/cables/cable.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::cables {
namespace {

using paint::Color32;
using paint::RecordingPainter;
using paint::Shape;

// Holds the state the pass reads (document, socket positions, knob sockets, routes, live readings,
// active blocks, traced path) and hands it over through input(). A test builds its patch with add
// and wire, alters these members directly, then calls input() again for the next check.
struct CablePassRig : ::testing::Test {
  const Registry& reg = nodes::shared_registry();
  GraphBuilder b{reg};
  place::SocketTable sockets;
  // Inputs treated as knob sockets. Cables into them are the ones dropped when show_wires is
  // false; otherwise membership changes nothing in the drawn count.
  std::set<PortId> mod_sockets;
  // No test fills this, so each cable follows the default curve, which is why expected points can
  // be computed with sample(Curve{}, ...).
  RouteMap routes;
  std::map<PortId, shell::PortLive> live;
  // Blocks counted as reaching an output. add puts each new block here, so a cable has full
  // intensity until a test erases the block it runs into.
  NodeSet active;
  std::optional<Path> traced;

  NodeId add(std::string_view kind) {
    // The result is dereferenced unchecked, so kind has to be a name the builder accepts from the
    // shared registry.
    const NodeId id = *b.add_node_at(kRootId, kind, Pos{});
    active.insert(id);
    return id;
  }
  PortId port(NodeId node, std::string_view name, PortDir dir) const {
    const auto p = b.doc().port_by_name_and_dir(node, name, dir);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function must return one. A wrong name is reported here and the test goes on with a default
    // PortId.
    EXPECT_TRUE(p.has_value()) << name;
    return p.value_or(PortId{});
  }
  // A cable drawn from (x0, y0) to (x1, y1).
  Edge wire(NodeId from, std::string_view out, NodeId to, std::string_view in, Pt a, Pt z) {
    const Edge e{port(from, out, PortDir::Output), port(to, in, PortDir::Input)};
    EXPECT_TRUE(b.apply(cmd::Connect{e.from, e.to}));
    // Positions are stored per port, not per cable. Wiring a second cable to the same port moves
    // that end of the first one too; the flag is true for the output end and false for the input
    // end.
    sockets[e.from] = place::Socket{Pos{a.x, a.y}, true};
    sockets[e.to] = place::Socket{Pos{z.x, z.y}, false};
    return e;
  }
  // Zoom defaults to 1, so expected widths and radii can be read as unscaled values.
  CablePassInput input(float zoom = 1.0f) const {
    CablePassInput in{b.doc(), reg, sockets, mod_sockets, routes, live, active, traced};
    in.zoom = zoom;
    return in;
  }
  static size_t meshes(const RecordingPainter& p) { return p.of(Shape::Kind::Mesh).size(); }
};

TEST_F(CablePassRig, DrawsEveryCableWithBothSocketsExceptTheLiftedAndHiddenWires) {
  const NodeId osc = add("saw_osc"), lfo = add("lfo"), gain = add("gain");
  const Edge audio = wire(osc, "out", gain, "in", {0, 0}, {200, 0});
  const Edge mod = wire(lfo, "out", gain, "level", {0, 100}, {200, 40});
  mod_sockets.insert(mod.to);
  struct Case {
    const char* what;
    // Runs after the input has been built, so it may change either the input's options or the
    // socket table the input was given.
    std::function<void(CablePassInput&, place::SocketTable&)> change;
    size_t drawn;
  };
  const Case cases[] = {
      {"both drawn", [](CablePassInput&, place::SocketTable&) {}, 2},
      {"a socket not drawn", [&](CablePassInput&, place::SocketTable& s) { s.erase(audio.from); }, 1},
      {"a socket not a number", [&](CablePassInput&, place::SocketTable& s) {
         // The two non-finite cases differ in end and axis: x of an input here, y of an output in
         // the next. Either one must drop the whole cable.
         s[audio.to].at.x = std::numeric_limits<float>::quiet_NaN();
       }, 1},
      {"an infinite socket", [&](CablePassInput&, place::SocketTable& s) {
         s[mod.from].at.y = std::numeric_limits<float>::infinity();
       }, 1},
      {"the lifted cable", [&](CablePassInput& in, place::SocketTable&) { in.lifted = audio; }, 1},
      {"wires hidden: the knob socket's cable goes", [](CablePassInput& in, place::SocketTable&) {
         in.show_wires = false;
       }, 1},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so an erased or non-finite socket does not carry over. The edits
    // come after the input is built, so the cases rely on the input referring to this table rather
    // than copying it.
    place::SocketTable table = sockets;
    CablePassInput in{b.doc(), reg, table, mod_sockets, routes, live, active, traced};
    c.change(in, table);
    RecordingPainter painter;
    cable_pass(painter, in);
    EXPECT_EQ(meshes(painter), c.drawn) << c.what;
    // One filled arrowhead goes with each mesh, so a skipped cable must lose both.
    EXPECT_EQ(painter.of(Shape::Kind::ConvexFill).size(), c.drawn) << c.what;
    for (const Shape& s : painter.shapes)
      for (const paint::MeshVertex& v : s.vertices) EXPECT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y));
  }
  // With wires hidden it is the cable into the knob socket that goes.
  CablePassInput hidden = input();
  hidden.show_wires = false;
  RecordingPainter painter;
  cable_pass(painter, hidden);
  // ASSERT, since the next lines index the first mesh.
  ASSERT_EQ(meshes(painter), 1u);
  EXPECT_FLOAT_EQ(painter.of(Shape::Kind::Mesh)[0].vertices.back().pos.x, 200.0f);
  // Both cables end at x = 200, so only y tells them apart: 0 for the audio cable, 40 for the one
  // into the knob socket. The tolerance of 2 leaves room for the band's half width, as the last
  // vertex lies on its edge and not on the centre line.
  EXPECT_NEAR(painter.of(Shape::Kind::Mesh)[0].vertices.back().pos.y, 0.0f, 2.0f);
}

TEST_F(CablePassRig, HaloForTheSelectedAndTheInsertTargetCable) {
  const NodeId osc = add("saw_osc"), gain = add("gain"), other = add("gain");
  const Edge a = wire(osc, "out", gain, "in", {0, 0}, {300, 80});
  const Edge b2 = wire(gain, "out", other, "in", {0, 200}, {300, 200});
  struct Case {
    const char* what;
    std::optional<Edge> selected;
    place::DropTarget target;
    float zoom;
    size_t halos;
    float width;
  };
  // Halo width is 6 × zoom with a floor of 0.75: at zoom 0.1 the product is 0.6, so 0.75 is
  // expected. Selection and insert target each add a halo to their own cable, hence two in the
  // "both" case.
  const Case cases[] = {
      {"nothing chosen", std::nullopt, place::DropTarget::none(), 1, 0, 0},
      {"the selected cable", a, place::DropTarget::none(), 1, 1, 6},
      {"the insert target", std::nullopt, place::DropTarget::on_cable(b2, 3), 1, 1, 6},
      {"both", a, place::DropTarget::on_cable(b2, 3), 1, 2, 6},
      {"at a small zoom at least 0.75", a, place::DropTarget::none(), 0.1f, 1, 0.75f},
      {"a socket target is no halo", std::nullopt, place::DropTarget::on_socket(a.to, false), 1, 0, 0},
  };
  for (const Case& c : cases) {
    CablePassInput in = input(c.zoom);
    in.selected = c.selected;
    in.insert_target = c.target;
    RecordingPainter painter;
    cable_pass(painter, in);
    const std::vector<Shape> halos = painter.of(Shape::Kind::Polyline);
    ASSERT_EQ(halos.size(), c.halos) << c.what;
    for (const Shape& h : halos) {
      EXPECT_FLOAT_EQ(h.stroke.width, c.width) << c.what;
      EXPECT_EQ(h.stroke.colour, Color32::rgb(0xe8ecef)) << c.what;
      EXPECT_FALSE(h.closed);
    }
  }
  // The halo lies under its cable: stroked just before the cable's mesh, along the same line.
  CablePassInput in = input();
  // Only this cable has a halo, so finding it at index 0 also relies on this cable being drawn
  // before the other one.
  in.selected = a;
  RecordingPainter painter;
  cable_pass(painter, in);
  ASSERT_GE(painter.shapes.size(), 2u);
  EXPECT_EQ(painter.shapes[0].kind, Shape::Kind::Polyline);
  EXPECT_EQ(painter.shapes[1].kind, Shape::Kind::Mesh);
  EXPECT_EQ(painter.shapes[0].points, sample(Curve{}, {0, 0}, {300, 80}));
}

TEST_F(CablePassRig, StyleFromTheOutputsBlockKindLevelPathAndMute) {
  const NodeId osc = add("saw_osc"), keys = add("keyboard"), phase = add("phase_scaler");
  const NodeId gain = add("gain"), sink = add("gain");
  const Edge audio = wire(osc, "out", sink, "in", {0, 0}, {100, 0});
  const Edge gate = wire(keys, "gate", gain, "in", {0, 0}, {100, 0});
  const Edge pitch = wire(keys, "pitch", phase, "phase", {0, 0}, {100, 0});
  const Edge velocity = wire(keys, "velocity", gain, "level", {0, 0}, {100, 0});
  const Edge phased = wire(phase, "out", sink, "level", {0, 0}, {100, 0});
  // The gain's output declares no kind, so this cable covers the fallback width of 2.2.
  const Edge any = wire(gain, "out", add("gain"), "in", {0, 0}, {100, 0});
  const Color32 saw = canvas::block_colour(reg, *b.doc().node(osc));
  const Color32 keyboard = canvas::block_colour(reg, *b.doc().node(keys));

  struct Case {
    const char* what;
    Edge cable;
    float width, intensity;
  };
  // The kind comes from the output end: gate and audio both run into a gain's "in", yet differ in
  // width and intensity. Widths are listed for zoom 1.
  const Case kinds[] = {
      {"audio", audio, 2.8f, 1.0f},        {"gate", gate, 1.8f, 0.62f},     {"pitch", pitch, 1.6f, 1.0f},
      {"control", velocity, 2.0f, 1.0f},  {"phase", phased, 1.6f, 0.62f},  {"no declared kind", any, 2.2f, 1.0f},
  };
  for (const Case& c : kinds) {
    // Zoom scales the width but not the intensity: audio gives 2.8 × 1.5 = 4.2 and stays at 1.0.
    const CableStyle s = style_of(input(1.5f), c.cable);
    EXPECT_FLOAT_EQ(s.width, c.width * 1.5f) << c.what;
    EXPECT_FLOAT_EQ(s.intensity, c.intensity) << c.what;
  }
  EXPECT_EQ(style_of(input(), audio).colour, saw);
  EXPECT_EQ(style_of(input(), gate).colour, keyboard);
  // 2.8 × 0.1 = 0.28 is raised to the same 0.75 floor the halo has.
  EXPECT_FLOAT_EQ(style_of(input(0.1f), audio).width, 0.75f);

  // The output's own colour wins over its category's; a port nobody owns is drawn in the text colour.
  {
    // A copy, so the custom colour and the stray port id do not reach the later checks, which
    // still compare against the block's category colour.
    Document doc = b.doc();
    doc.nodes.at(osc).color = Color{10, 200, 30};
    // An id is allocated but attached to no block, so looking up its owner finds nothing. The
    // style then falls back to the text colour and to the width and intensity of an output with no
    // declared kind.
    const PortId stray = doc.alloc_port_id();
    CablePassInput in{doc, reg, sockets, mod_sockets, routes, live, active, traced};
    EXPECT_EQ(style_of(in, audio).colour, Color32::rgb(0x0ac81e));
    const CableStyle lost = style_of(in, Edge{stray, audio.to});
    EXPECT_EQ(lost.colour, Color32::rgb(0xe8ecef));
    EXPECT_FLOAT_EQ(lost.width, 2.2f);
    EXPECT_FLOAT_EQ(lost.intensity, 1.0f);
  }

  // Level: the live peak (a per-voice reading's largest voice) brightens and widens the cable.
  {
    // A peak of 1 is 0 dB, the top of the 60 dB meter range, so the full effect applies: 0.8 more
    // width and a colour 28% of the way to (244, 246, 248).
    live[audio.from].peak = 1.0f;
    const CableStyle loud = style_of(input(), audio);
    const float t = 0.28f;
    // The casts truncate, so the pass must round the same way for the exact match. A channel of
    // 100 would become 100 + 144 × 0.28 = 140.32, stored as 140.
    EXPECT_EQ(loud.colour, (Color32{static_cast<uint8_t>(saw.r + (244 - saw.r) * t),
                                    static_cast<uint8_t>(saw.g + (246 - saw.g) * t),
                                    static_cast<uint8_t>(saw.b + (248 - saw.b) * t), 255}));
    EXPECT_FLOAT_EQ(loud.width, 2.8f + 0.8f);

    shell::PortLive voices;
    voices.per_voice = true;
    // Left at zero so that a style reading this field instead of the voices would show no level
    // and fail the check.
    voices.peak = 0.0f;
    voices.voices.resize(2);
    voices.voices[0].peak = 0.1f;
    voices.voices[1].peak = 0.5f;
    live[audio.from] = voices;
    // The larger voice, 0.5, is about -6.02 dB, so the meter is 53.98 / 60 ≈ 0.9 and the width
    // about 3.52.
    const float meter = (20.0f * std::log10(0.5f) + 60.0f) / 60.0f;
    EXPECT_NEAR(style_of(input(), audio).width, 2.8f + 0.8f * meter, 1e-5f);

    live[audio.from] = shell::PortLive{};
    // 1e-6 is -120 dB, which the meter formula would turn into -1. It must count as 0, or the
    // cable would become thinner than its resting 2.8.
    live[audio.from].peak = 1e-6f;  // below the floor: no level
    EXPECT_EQ(style_of(input(), audio), (CableStyle{saw, 2.8f, 1.0f}));

    // A held reading draws its held level, not this frame's burst: a low tone's block peak of a
    // third draws as loud as the full peak the frame before.
    shell::PortLive before, now;
    before.peak = 1.0f;
    // No earlier reading to carry over, so the hold starts from this peak of 1.
    before.hold_shown(nullptr);
    now.peak = 0.33f;
    // Takes the previous frame's reading, so it must follow the hold on that one. Drawn from 0.33
    // alone, the width would be about 3.47 instead of the 3.6 in loud.
    now.hold_shown(&before);
    live[audio.from] = now;
    EXPECT_EQ(style_of(input(), audio), loud);
    live.clear();
  }

  // Intensity: off the traced path or into a block that reaches no output, and from a muted block.
  {
    // Being on the path is judged by the block a cable runs into: the audio cable keeps full
    // intensity though its source is not listed, while the gate cable ends in another gain and
    // gets 0.62 × 0.3 = 0.186.
    traced = Path{{sink}, {sink}};  // the sink's own path: the audio cable feeds it
    EXPECT_FLOAT_EQ(style_of(input(), audio).intensity, 1.0f);
    EXPECT_FLOAT_EQ(style_of(input(), gate).intensity, 0.62f * 0.3f);
    // Cleared so that the next factor of 0.3 can only come from the block missing in active.
    traced.reset();
    active.erase(sink);
    EXPECT_FLOAT_EQ(style_of(input(), audio).intensity, 0.3f);
    // Restored before muting, so 0.34 is the mute factor alone and not multiplied by 0.3.
    active.insert(sink);
    ASSERT_TRUE(b.apply(cmd::SetMuted{osc, true}));
    EXPECT_FLOAT_EQ(style_of(input(), audio).intensity, 0.34f);
  }
}

TEST_F(CablePassRig, APolyphonicOutputIsThreeStrandsWithThreeArrowheads) {
  const NodeId keys = add("keyboard"), gain = add("gain");
  const Edge cable = wire(keys, "pitch", gain, "in", {0, 0}, {100, 0});
  b.doc_mut().set_poly(cable.from, true);
  RecordingPainter painter;
  cable_pass(painter, input(2.0f));
  const std::vector<Shape> strands = painter.of(Shape::Kind::Mesh);
  ASSERT_EQ(strands.size(), 3u);
  EXPECT_EQ(painter.of(Shape::Kind::ConvexFill).size(), 3u);
  // Each strand is the centre line moved 2 × zoom along the miters (the left normal is +y here),
  // its band 0.6 as wide. Thick mode's second vertex is the core's edge, (width − 1) / 2 out.
  const float width = 1.6f * 2.0f;
  // Strands come in this order: centre, then the negative side, then the positive. At zoom 2 the
  // offset is 2 × 2 = 4.
  const float centres[] = {0.0f, -4.0f, 4.0f};
  const float widths[] = {width, width * 0.6f, width * 0.6f};
  for (size_t k = 0; k < 3; ++k) {
    const paint::MeshVertex& core = strands[k].vertices[1];
    // With a width of 3.2 the core's edge is 1.1 from the centre line; the side strands are 1.92
    // wide, so theirs lie at -4 + 0.46 = -3.54 and 4.46.
    EXPECT_NEAR(core.pos.y, centres[k] + (widths[k] - 1.0f) / 2.0f, 1e-4f) << k;
    EXPECT_FLOAT_EQ(core.pos.x, 0.0f);
  }
}

TEST_F(CablePassRig, ASocketInsertTargetIsRinged) {
  const NodeId osc = add("saw_osc"), gain = add("gain");
  const Edge cable = wire(osc, "out", gain, "in", {0, 0}, {100, 20});
  struct Case {
    const char* what;
    place::DropTarget target;
    float zoom;
    std::optional<Pt> ring;
    float radius, width;
  };
  // The radius is 8 × zoom and the stroke 2 × zoom, but only the stroke has a floor: at zoom 0.2
  // the radius shrinks to 1.6 while the stroke stops at 0.75 instead of 0.4.
  const Case cases[] = {
      {"an input", place::DropTarget::on_socket(cable.to, false), 1, Pt{100, 20}, 8, 2},
      {"an output, zoomed", place::DropTarget::on_socket(cable.from, true), 2, Pt{0, 0}, 16, 4},
      {"a small zoom keeps the stroke visible", place::DropTarget::on_socket(cable.to, false), 0.2f, Pt{100, 20},
       1.6f, 0.75f},
      {"a cable target", place::DropTarget::on_cable(cable, 1), 1, std::nullopt, 0, 0},
      {"none", place::DropTarget::none(), 1, std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    CablePassInput in = input(c.zoom);
    in.insert_target = c.target;
    RecordingPainter painter;
    cable_pass(painter, in);
    const std::vector<Shape> rings = painter.of(Shape::Kind::CircleStroked);
    ASSERT_EQ(rings.size(), c.ring ? 1u : 0u) << c.what;
    // Cases without a ring end here, before the list is indexed.
    if (!c.ring) continue;
    EXPECT_EQ(painter.shapes.back().kind, Shape::Kind::CircleStroked) << "after the cables";
    EXPECT_EQ(rings[0].points[0], *c.ring) << c.what;
    EXPECT_FLOAT_EQ(rings[0].radius, c.radius) << c.what;
    EXPECT_FLOAT_EQ(rings[0].stroke.width, c.width) << c.what;
    EXPECT_EQ(rings[0].stroke.colour, Color32::rgb(0xe8ecef));
  }
}

TEST(CableDragPreview, TheCurveBetweenTheFixedSocketAndThePointer) {
  const Pt socket{10, 10}, pointer{300, 120};
  RecordingPainter from_output;
  // The flag says the fixed socket is an output, so the curve starts there and ends at the
  // pointer.
  draw_drag_preview(from_output, socket, true, pointer, 1.0f);
  ASSERT_EQ(from_output.shapes.size(), 1u);
  EXPECT_EQ(from_output.shapes[0].points, sample(Curve{}, socket, pointer));
  EXPECT_FLOAT_EQ(from_output.shapes[0].stroke.width, 2.0f);
  EXPECT_EQ(from_output.shapes[0].stroke.colour, Color32::rgb(0xe8ecef));

  RecordingPainter from_input;
  draw_drag_preview(from_input, socket, false, pointer, 0.25f);
  // With an input as the fixed end the points swap, so the preview still runs from output to input
  // as a finished cable does.
  EXPECT_EQ(from_input.shapes[0].points, sample(Curve{}, pointer, socket));
  // 2 × 0.25 = 0.5 is raised to the 0.75 floor.
  EXPECT_FLOAT_EQ(from_input.shapes[0].stroke.width, 0.75f);
}

}  // namespace
}  // namespace vesk::editor::cables
