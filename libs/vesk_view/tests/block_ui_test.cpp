// Block drawing through the canvas frame: the plate's colours, outlines, tide, grip bar, notation
// and veil; the OSC-learn flash; clicks that select, open a shell's name field or enter it, and ask
// for the output rig; the sockets' places, pick-ups and looks; the pattern chips; and the hover
// lines of blocks and sockets with their facts, harmonics and one-line texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launch_fixture.hpp"
#include "vesk_view/body/choice.hpp"
#include "vesk_view/body/glyph.hpp"
#include "vesk_view/paint/plate.hpp"
#include "vesk_engine/graph/latency.hpp"
#include "vesk_view/canvas/block/block.hpp"
#include "vesk_view/canvas/hover.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::canvas::block {
namespace {

using paint::Color32;
using paint::RecordingPainter;
using paint::Shape;

// The toolkit as a block sees it: each item's scripted response by its salt and id, and every
// item and tooltip asked for.
struct FakeWidgets final : Widgets {
  std::map<std::pair<std::string, uint64_t>, Item> script;
  std::vector<std::pair<std::string, paint::Rect>> items;
  std::vector<std::string> tips;
  // The request is recorded before the script is consulted, so items without a scripted response
  // are listed too and answer with a default Item. A scripted response is not used up: it repeats
  // in each frame until the test clears it.
  Item item(std::string_view salt, uint64_t id, const paint::Rect& rect) override {
    items.emplace_back(std::string(salt), rect);
    const auto it = script.find({std::string(salt), id});
    return it == script.end() ? Item{} : it->second;
  }
  void tooltip(std::string_view text) override { tips.emplace_back(text); }
};

// Puts the generation in the upper 32 bits and the index in the lower: index 3 of generation 0
// gives 3, of generation 1 gives 4294967299. It has to agree with the id under which the sockets
// ask for their items, or a scripted response is not found.
uint64_t port_key(PortId p) { return (uint64_t{p.generation} << 32) | p.index; }

// Gives each block its own recording painter and its own scripted pointer response, so a test can
// look at one block's shapes without the others mixed in. The clock stands still unless a test
// moves it.
struct FakeSurface final : Surface {
  double now = 1.0;
  std::optional<bool> device;
  RecordingPainter background;
  std::map<NodeId, RecordingPainter> painters;
  std::map<NodeId, Response> responses;
  double time() override { return now; }
  bool buttons_down() override { return false; }
  Layer layer_under_pointer() override { return {}; }
  std::optional<bool>& scroll_device() override { return device; }
  paint::Painter& painter() override { return background; }
  // Runs the contents at once, at the pinned place or at the origin without a pin. The response is
  // copied before its rectangle is filled in, so the script in `responses` keeps just what the
  // test set. The painter is not cleared here; BlockUi::frame does that.
  AreaRun block_area(NodeId node, std::optional<Pt> pin, Pt size, bool,
                     const std::function<void(paint::Painter&, const Response&)>& contents) override {
    Response r = responses[node];
    const Pt at = pin.value_or(Pt{});
    r.rect = Rect{at.x, at.y, at.x + size.x, at.y + size.y};
    contents(painters[node], r);
    return AreaRun{true, r};
  }
};

// Runs the real canvas frame and the real block drawing over the fake surface and widgets. A test
// sets up the document and the scripted responses, calls frame(), then reads the shapes, the facts
// and what each block collected.
struct BlockUi : test::Performance {
  FakeSurface surface;
  FakeWidgets widgets;
  // Kept from one frame to the next, as are the script and the responses. A scripted click
  // therefore counts as a new click in each further frame.
  CanvasTables tables;
  FrameInput input;
  BlockSeams block_seams;
  std::map<NodeId, Collected> collected;
  std::map<NodeId, Facts> facts;
  const Rect rect{0, 0, 1000, 800};

  // With no pan and a zoom of 1, block coordinates are screen points, and the tests compare them
  // directly. A test that changes the zoom has to allow for the scale itself.
  BlockUi() {
    e->set_viewport(rect);
    e->pan = {0, 0};
    e->zoom = 1.0f;
  }

  void frame() {
    CanvasSeams seams;
    // Notes the facts the canvas worked out for the block before handing over to the real drawing,
    // so tests can compare the shapes with the rectangle and colour actually used.
    seams.block_ui = [this](Editor& ed, FrameView& view, paint::Painter& p, const Facts& f, const Response& r) {
      facts[f.node] = f;
      return block_ui(ed, view, p, f, r, widgets, block_seams);
    };
    // Stores what the block collected in place of carrying it out. A pattern pick or a name field
    // can then be inspected, but it has no effect on the document.
    seams.apply_block_frame = [this](Editor&, FrameView&, const Facts& f, Collected& c, const Response&) {
      collected[f.node] = std::move(c);
    };
    // Results of the previous frame go before the new one is drawn; `facts` is left alone and
    // holds the last entry for a block that is no longer drawn. References taken from shapes() or
    // `collected` do not survive this call.
    collected.clear();
    surface.painters.clear();
    widgets.items.clear();
    widgets.tips.clear();
    canvas(*e, input, rect, surface, seams, tables);
  }

  // A block that was not drawn yields an empty list rather than an error, so a count of zero alone
  // does not prove that the block was on screen.
  const std::vector<Shape>& shapes(NodeId node) { return surface.painters[node].shapes; }
  // The shapes filled in exactly this colour.
  size_t filled(NodeId node, Color32 colour) {
    // An outline is painted as four filled strips, so one ring in a colour counts as 4 here, while
    // a veil or a bar counts as 1.
    return std::count_if(shapes(node).begin(), shapes(node).end(), [&](const Shape& s) {
      return s.kind == Shape::Kind::RectFilled && s.fill == colour;
    });
  }
  // Works on the builder directly and not through a command. The kind must be one the registry
  // knows, since the result is dereferenced unchecked.
  NodeId at(std::string_view kind, Pos pos, std::string name) {
    const NodeId n = *e->builder.add_node_at(kRootId, kind, pos);
    e->builder.doc_mut().set_name(n, std::move(name));
    return n;
  }
  // The port must exist: the optional is dereferenced without a check.
  PortId port(NodeId node, std::string_view name, PortDir dir) { return *doc().port_by_name_and_dir(node, name, dir); }
  void connect(PortId from, PortId to) { ok(cmd::Connect{from, to}); }
};

// ---- The look as pure functions ----------------------------------------------------------------

TEST(BlockLook, PlateFactorVeilNotationChipsAndFlash) {
  // The first argument is the selection and the second the mute. Muting wins over both selection
  // states, giving a fully opaque plate under the veil.
  EXPECT_FLOAT_EQ(plate_factor(false, false), 0.72f);
  EXPECT_FLOAT_EQ(plate_factor(true, false), 0.92f);
  EXPECT_FLOAT_EQ(plate_factor(true, true), 1.0f);
  EXPECT_FLOAT_EQ(plate_factor(false, true), 1.0f);

  struct VeilRow {
    bool faulted, muted, pending;
    Veil veil;
  };
  // A fault outranks the rest and a pending change outranks the mute. A muted block with a change
  // pending is therefore light, but a faulted one stays dark whatever else holds.
  for (const VeilRow& v : {VeilRow{false, false, false, Veil::None}, VeilRow{false, true, false, Veil::Dark},
                           VeilRow{true, false, false, Veil::Dark}, VeilRow{true, true, true, Veil::Dark},
                           VeilRow{false, true, true, Veil::Light}, VeilRow{false, false, true, Veil::Light}})
    EXPECT_EQ(veil_of(v.faulted, v.muted, v.pending), v.veil) << v.faulted << v.muted << v.pending;

  using paint::marks::Notation;
  // Tall room: 20 high, 26 wide (1.3) or 30 (1.5), centred; narrow room: the width rules.
  const paint::Rect face{0, 0, 100, 60};
  // The face's centre is (50, 30), so a width of 20 × 1.3 = 26 runs from 37 to 63 and one of 20 ×
  // 1.5 = 30 from 35 to 65. The flag for an output takes 16 off the right first, which moves the
  // centre to 42 and the box to 27 to 57.
  EXPECT_EQ(*notation_box(face, false, Notation::SumSign), (paint::Rect{37, 20, 63, 40}));
  EXPECT_EQ(*notation_box(face, false, Notation::FloorSign), (paint::Rect{35, 20, 65, 40}));
  EXPECT_EQ(*notation_box(face, true, Notation::RoundSign), (paint::Rect{27, 20, 57, 40}));
  // The proportion holds when the width is the limit: 13 / 1.3 = 10 high. A face of 6 by 6 is too
  // small for a sign, and no box is returned.
  const paint::Rect narrow = *notation_box({0, 0, 19, 60}, false, Notation::SumSign);
  EXPECT_FLOAT_EQ(narrow.width(), 13.0f);
  EXPECT_FLOAT_EQ(narrow.height(), 10.0f);
  EXPECT_FALSE(notation_box({0, 0, 6, 6}, false, Notation::SumSign));
  EXPECT_EQ(notation_of(paint::identity::Identity::Round), Notation::RoundSign);
  EXPECT_EQ(notation_of(paint::identity::Identity::VoiceSum), Notation::SumPlain);
  EXPECT_FALSE(notation_of(paint::identity::Identity::Body));
  EXPECT_FALSE(notation_of(paint::identity::Identity::Plain));

  // Widths count characters, not bytes: "Fête" takes five bytes in UTF-8 but measures four
  // characters, 5.4 × 4 + 10 = 31.6. An empty name keeps the padding of 10.
  EXPECT_FLOAT_EQ(chip_width("Fête"), chip_width("Fete"));
  EXPECT_FLOAT_EQ(chip_width("Fete"), 5.4f * 4 + 10);
  EXPECT_FLOAT_EQ(chip_width(""), 10.0f);
  // The flash starts at 0.8 and peaks at 1 after π/12 seconds, a quarter period of a sine at 6
  // radians per second: 6 × π/12 = π/2.
  EXPECT_FLOAT_EQ(flash_level(0.0), 0.8f);
  EXPECT_NEAR(flash_level(3.14159265 / 12), 1.0f, 1e-6);
}

// ---- Hover texts ---------------------------------------------------------------------------------

TEST(HoverText, OrdinalsAndHarmonics) {
  // The endings follow the last digit except for 11, 12 and 13, and that exception goes by the
  // last two digits: 111 is "111th" while 101 is "101st".
  for (const auto& [n, text] : std::vector<std::pair<uint32_t, std::string>>{
           {1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {11, "11th"}, {12, "12th"}, {13, "13th"},
           {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {111, "111th"}, {112, "112th"}, {101, "101st"}})
    EXPECT_EQ(hover::ordinal(n), text);
  // The frequency behind the text is the sample rate over twice the number, 48000 / (2 × 3) = 8000
  // Hz. The first harmonic has no text, and the third names no note.
  EXPECT_EQ(hover::harmonic_text(1, 48000), std::nullopt);
  EXPECT_EQ(hover::harmonic_text(3, 48000), "3rd harmonic");  // 8000 Hz
  // 6000 Hz: the semitone at or below it is F#8 (5919.9 Hz).
  EXPECT_EQ(hover::harmonic_text(4, 48000), "4th harmonic, exact to " + units::note_name(45.0f / 12.0f));
  EXPECT_EQ(hover::harmonic_text(4, 48000), "4th harmonic, exact to F#8");
}

TEST(HoverText, SocketFacts) {
  PortSpec stereo;
  stereo.signal = Signal::Audio;
  PortSpec mono;
  mono.signal = Signal::Gate;
  mono.channels = 1;
  VariadicSpec tail;
  tail.signal = Signal::Control;
  // A PortDecl points at its spec and does not hold a copy, so the specs above must stay alive as
  // long as these declarations are used.
  const PortDecl fixed{PortDecl::Kind::Fixed, &stereo, nullptr};
  const PortDecl gate{PortDecl::Kind::Fixed, &mono, nullptr};
  const PortDecl grown{PortDecl::Kind::Tail, nullptr, &tail};
  // After the direction and the declaration come the poly flag, the summed flag and the cable
  // count. The stereo and the tail spec set no channel count and read as 2 channels by default;
  // the count is worded as "no cable", "1 cable" or "2 cables".
  EXPECT_EQ(hover::socket_facts(false, fixed, false, false, 2), "\u2039 in, audio, 2 ch, 2 cables");
  EXPECT_EQ(hover::socket_facts(true, gate, false, false, 0), "out \u203a, gate, 1 ch, no cable");
  EXPECT_EQ(hover::socket_facts(false, grown, false, false, 1), "\u2039 in, control, 2 ch, 1 cable");
  // Without a declaration there is no signal or channel count to report, so those parts are left
  // out rather than guessed.
  EXPECT_EQ(hover::socket_facts(false, PortDecl{}, true, true, 0),
            "\u2039 in, poly, hears all voices \u2014 summed here, no cable");
}

TEST(HoverText, OneLineEscapesControlsAndCutsAtFourHundredCharacters) {
  // Quotes stay as they are. Newline and tab become their two-character escapes, and another
  // control character is written as its code in hexadecimal.
  EXPECT_EQ(hover::one_line("say \"hi\"\nthen\tgo\x1b"), "say \"hi\"\\nthen\\tgo\\u{1b}");
  const std::string long_name(10000, 'x');
  const std::string cut = hover::one_line(long_name);
  EXPECT_EQ(cut, std::string(400, 'x') + "\u2026");
  // Each ê is two bytes, so a cut after 400 bytes would leave 200 of them and could split one
  // elsewhere. The limit counts characters, and a text of exactly 400 gets no ellipsis.
  std::string accented;
  for (int i = 0; i < 500; ++i) accented += "\u00ea";
  std::string want;
  for (int i = 0; i < 400; ++i) want += "\u00ea";
  EXPECT_EQ(hover::one_line(accented), want + "\u2026");
  EXPECT_EQ(hover::one_line(std::string(400, 'y')), std::string(400, 'y'));
}

// ---- Through the canvas frame --------------------------------------------------------------------

TEST_F(BlockUi, PlateColourBySelectionAndMuteOutlineByHoverAndSelection) {
  const NodeId a = at("gain", {1, 1}, "a"), b = at("gain", {5, 1}, "b"), c = at("gain", {9, 1}, "c");
  ok(cmd::SetMuted{c, true});
  // Three states in one frame: a is hovered, b selected and hovered, c selected and muted. The
  // plate is the first shape a block paints, which is why front() finds its colour.
  const NodeId only[] = {b, c};
  e->selection.set_nodes(only);
  surface.responses[a].hovered = true;
  surface.responses[b].hovered = true;
  frame();
  const Color32 block = facts.at(a).colour;
  EXPECT_EQ(shapes(a).front().fill, kPlate.times(0.72f));
  EXPECT_EQ(shapes(b).front().fill, kPlate.times(0.92f));
  EXPECT_EQ(shapes(c).front().fill, kPlate.times(1.0f));
  // The hovered unselected block: the 1-wide outline at × 0.55 (four strips); the selected one only
  // the halo, whose crisp edge is at × 0.7.
  EXPECT_EQ(filled(a, block.times(0.55f)), 4u);
  EXPECT_EQ(filled(b, block.times(0.55f)), 0u);
  EXPECT_GT(filled(b, block.times(0.7f)), 0u);
  // The muted block with nothing pending: the dark veil and the grey bar, and the ring of a selected
  // block under a veil.
  EXPECT_EQ(filled(c, kDarkVeil), 1u);
  EXPECT_EQ(filled(c, kMutedBar), 1u);
  EXPECT_EQ(filled(a, kDarkVeil), 0u);
}

TEST_F(BlockUi, VeilsByFaultMuteAndPendingChange) {
  const NodeId faulted = at("gain", {1, 1}, "f"), pending = at("gain", {5, 1}, "p"), both = at("gain", {9, 1}, "m");
  ok(cmd::SetMuted{both, true});
  e->set_faults({{faulted, {"no signal reaches it"}}});
  // The value is the mute state to come: `pending` is to be muted and `both` to be unmuted. Each
  // shows the light veil in the meantime, and the mute already in force on the second draws no
  // bar.
  e->set_pending_mutes({{pending, true}, {both, false}});
  frame();
  EXPECT_EQ(filled(faulted, kDarkVeil), 1u);
  EXPECT_EQ(filled(faulted, kFaultBar), 1u);
  for (const NodeId n : {pending, both}) {
    EXPECT_EQ(filled(n, kLightVeil), 1u);
    EXPECT_EQ(filled(n, kDarkVeil), 0u);
    EXPECT_EQ(filled(n, kMutedBar) + filled(n, kFaultBar), 0u);
  }
  // The bar is 1.5 high across the block, centred on the rule.
  for (const Shape& s : shapes(faulted))
    if (s.kind == Shape::Kind::RectFilled && s.fill == kFaultBar) {
      // A filled rectangle records two opposite corners, top left and bottom right, so their
      // difference is its size.
      EXPECT_FLOAT_EQ(s.points[1].y - s.points[0].y, 1.5f);
      EXPECT_FLOAT_EQ(s.points[1].x - s.points[0].x, facts.at(faulted).screen.width());
    }
}

TEST_F(BlockUi, GripBarAtHalfZoomTideAtFourTenthsEachOnItsOwn) {
  const NodeId lfo = at("lfo", {1, 1}, "wobble");
  // The tide's hairlines have no tag of their own and are recognised by the block's colour at
  // strength 0.14.
  const auto tide_lines = [&] {
    return std::count_if(shapes(lfo).begin(), shapes(lfo).end(), [&](const Shape& s) {
      return s.kind == Shape::Kind::RectFilled && s.fill == facts.at(lfo).colour.strength(0.14f);
    });
  };
  struct Row {
    float zoom;
    bool grip, tide;
  };
  // 0.45 lies between the two limits, above 0.4 for the tide and below 0.5 for the grip, which
  // shows that one does not depend on the other.
  for (const Row& row : {Row{1.0f, true, true}, Row{0.45f, false, true}, Row{0.38f, false, false}}) {
    e->zoom = row.zoom;
    frame();
    EXPECT_EQ(filled(lfo, kGripRest) == 1, row.grip) << row.zoom;
    EXPECT_EQ(tide_lines() > 0, row.tide) << row.zoom;
  }
  // The grip bar of the block whose drag began, lit.
  e->zoom = 1.0f;
  e->drag_begun = lfo;
  frame();
  EXPECT_EQ(filled(lfo, kGripHeld), 1u);
  EXPECT_EQ(filled(lfo, kGripRest), 0u);
}

TEST_F(BlockUi, AnUnknownKindDrawsPlateOutlinesGripAndSocketsOnly) {
  const NodeId gone = at("gain", {1, 1}, "relic");
  // The kind is swapped after the block was added, because adding needs a known kind. The node
  // keeps its ports, and so there are still sockets to draw.
  e->builder.doc_mut().node_mut(gone)->kind = "retired_kind";
  surface.responses[gone].hovered = true;
  frame();
  const std::vector<Shape>& s = shapes(gone);
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.front().fill, kPlate.times(0.72f));
  EXPECT_EQ(filled(gone, kGripRest), 1u);
  EXPECT_EQ(filled(gone, kShelfBacking) + filled(gone, kRule), 0u);
  // Its sockets are circles on its edges, and no text, notation or chip is drawn.
  EXPECT_GT(std::count_if(s.begin(), s.end(), [](const Shape& x) { return x.kind == Shape::Kind::CircleFilled; }), 0);
  EXPECT_EQ(std::count_if(s.begin(), s.end(), [](const Shape& x) { return x.kind == Shape::Kind::Text; }), 0);
  EXPECT_EQ(std::count_if(s.begin(), s.end(), [](const Shape& x) { return x.kind == Shape::Kind::Polyline; }), 0);
  ASSERT_TRUE(e->hover_text);
  // With no spec there is no description, and the hover line falls back to the kind as stored in
  // the document.
  EXPECT_EQ(*e->hover_text, "relic \u2014 retired_kind");
}

TEST_F(BlockUi, ClicksSelectThisBlockShiftTogglesAndAMissingNodeIsNeverSelected) {
  const NodeId a = at("gain", {1, 1}, "a"), b = at("gain", {5, 1}, "b");
  const NodeId both[] = {a, b};
  // Starts with both selected, so the plain click on a has to drop b and not merely add a.
  e->selection.set_nodes(both);
  surface.responses[a].clicked = true;
  frame();
  EXPECT_EQ(e->selection.nodes(), std::vector<NodeId>{a});
  input.held.shift = true;
  surface.responses[a].clicked = false;
  surface.responses[b].clicked = true;
  frame();
  EXPECT_EQ(e->selection.nodes(), (std::vector<NodeId>{a, b}));
  // The click on b is still scripted, so this second frame with shift held toggles it off again.
  frame();
  EXPECT_EQ(e->selection.nodes(), std::vector<NodeId>{a});

  // A block the document no longer holds when its click comes: nothing is selected.
  input.held.shift = false;
  e->selection.clear();
  // The facts point at a record inside the document. Removing the node ends that record's life, so
  // it is copied first and the facts are pointed at the copy.
  Facts gone = facts.at(a);
  NodeRecord kept = *gone.record;
  gone.record = &kept;
  (void)e->builder.doc_mut().remove_node(a);
  Response click;
  click.clicked = true;
  RecordingPainter p;
  std::vector<Rect> obstacles;
  Gathered gathered;
  // The block is drawn directly because the canvas draws blocks the document holds and would not
  // reach this one. The view is put together by hand with just enough for the drawing to run.
  FrameView view{surface, input, rect, Detail{}, tables.blocks, gathered, std::nullopt, obstacles};
  (void)block_ui(*e, view, p, gone, click, widgets, block_seams);
  EXPECT_TRUE(e->selection.empty());
  // Shift takes the toggling path, which has to check for the node just as the plain click does.
  input.held.shift = true;
  (void)block_ui(*e, view, p, gone, click, widgets, block_seams);
  EXPECT_TRUE(e->selection.empty());
}

TEST_F(BlockUi, DoubleClickOnAShellOpensItsNameOrEntersItANormalBlockDoesNeither) {
  const NodeId plain = at("gain", {12, 1}, "g");
  // Stands in for the shelf and reports a name area 12 high along the block's top, so a press 6
  // below the top lands on the name.
  block_seams.shelf = [&](BlockCx& cx) {
    ShelfFrame shelf;
    const paint::Rect r{cx.facts.rect.x0, cx.facts.rect.y0, cx.facts.rect.x1, cx.facts.rect.y0 + 12};
    shelf.name_rect = r;
    return shelf;
  };
  frame();
  const Rect r = facts.at(drums).rect;
  for (const NodeId n : {drums, plain}) {
    surface.responses[n].double_clicked = true;
    surface.responses[n].press = Pt{r.x0 + 4, r.y0 + 6};
  }
  // The loop gave both blocks a press measured from the shell; the plain block gets one at the
  // same spot on its own face.
  surface.responses[plain].press = Pt{facts.at(plain).rect.x0 + 4, facts.at(plain).rect.y0 + 6};
  frame();
  ASSERT_TRUE(collected.at(drums).field);
  EXPECT_EQ(collected.at(drums).field->text, "Drums");
  EXPECT_EQ(collected.at(drums).field->node, drums);
  EXPECT_TRUE(collected.at(drums).field->focus_request);
  EXPECT_TRUE(std::holds_alternative<controls::field::Target::NodeName>(collected.at(drums).field->target.what));
  EXPECT_FALSE(collected.at(plain).field);
  EXPECT_FALSE(e->open_clip);
  EXPECT_TRUE(e->scope_path.empty());

  // 3 above the bottom edge is outside the name area. The same double-click now enters the shell
  // and opens no name field.
  surface.responses[drums].press = Pt{r.x0 + 4, r.y1 - 3};
  frame();
  EXPECT_FALSE(collected.at(drums).field);
  EXPECT_EQ(e->scope_path, std::vector<NodeId>{drums});  // entered at the frame's end
}

TEST_F(BlockUi, SecondaryClickOnATopLevelOutputAsksForTheRigOncePerClickOnlyWithARig) {
  const NodeId out = at("audio_out", {1, 1}, "main");
  surface.responses[out].secondary_clicked = true;
  // Reading the count empties the outbox, so each call counts just the requests posted since the
  // one before.
  const auto rigs = [&] {
    size_t n = 0;
    for (const EditorEvent& ev : e->take_outbox()) n += ev.get<EditorEvent::PublishRig>() != nullptr;
    return n;
  };
  (void)rigs();
  // Without an output rig the click asks for nothing. An empty rig is enough to enable it, and
  // each of the two later frames, with the click still scripted, posts one request.
  frame();
  EXPECT_EQ(rigs(), 0u);
  e->set_output_rig(shell::OutputRig{});
  frame();
  EXPECT_EQ(rigs(), 1u);
  frame();
  EXPECT_EQ(rigs(), 1u);
  ASSERT_TRUE(facts.at(out).exterior);
  EXPECT_EQ(facts.at(out).exterior->second, 0u);
}

TEST_F(BlockUi, TheBlockLineNamesVoiceHarmonicDescriptionRoutingAndLatency) {
  const NodeId out = at("audio_out", {1, 1}, "main");
  e->set_output_rig(shell::OutputRig{});
  surface.responses[out].hovered = true;
  surface.responses[drums].hovered = true;
  CanvasSeams seams;
  std::map<NodeId, std::string> lines;
  // The editor holds a single hover text, and two blocks are hovered at once. Each block's line is
  // taken and cleared right after that block is drawn, before the next one can overwrite it.
  seams.block_ui = [&](Editor& ed, FrameView& view, paint::Painter& p, const Facts& f, const Response& r) {
    Collected c = block_ui(ed, view, p, f, r, widgets, block_seams);
    if (ed.hover_text) lines[f.node] = *ed.hover_text;
    ed.hover_text.reset();
    return c;
  };
  canvas(*e, input, rect, surface, seams, tables);
  const NodeRecord& root = *doc().node(kRootId);
  // Finds the name of the output port that the new block gave the root grid. The line must use
  // that outer name and not the block's own.
  std::string exterior;
  for (const PortEntry& entry : root.ports.entries)
    if (entry.dir == PortDir::Output) exterior = entry.name;
  const ModuleSpec& spec = *e->registry->get("audio_out");
  // An output port without a row in the rig reads as the default device's first pair, 0–1. The row
  // below that starts at channel 4 reads as the pair 4–5.
  EXPECT_EQ(lines.at(out), "main \u2014 " + std::string(spec.description) + " \u00b7 " + exterior + " \u2192 default 0\u20131");
  EXPECT_EQ(lines.at(drums), "Drums \u2014 a subgrid; double-click opens it");
  // A rig row that binds the port names its device and pair.
  e->set_output_rig(shell::OutputRig{{"Desk"}, {shell::OutputBinding{exterior, "Desk", 4}}, std::nullopt});
  canvas(*e, input, rect, surface, seams, tables);
  EXPECT_EQ(lines.at(out), "main \u2014 " + std::string(spec.description) + " \u00b7 " + exterior + " \u2192 Desk 4\u20135");
  // The latency was measured for this frame and is measured anew the next.
  EXPECT_TRUE(e->latency);
}

TEST_F(BlockUi, NamesWithQuotesBreaksOrTenThousandCharactersStayOnOneLine) {
  const NodeId g = at("gain", {1, 1}, "a \"quoted\"\nname" + std::string(10000, 'z'));
  surface.responses[g].hovered = true;
  frame();
  ASSERT_TRUE(e->hover_text);
  EXPECT_EQ(e->hover_text->find('\n'), std::string::npos);
  EXPECT_EQ(e->hover_text->rfind("a \"quoted\"\\nname", 0), 0u);
  // 400 characters of the line and one for the ellipsis.
  EXPECT_EQ(characters(*e->hover_text), 401u);
}

TEST_F(BlockUi, SocketsSitInColumnsAndAPressPicksUpTheLaterCable) {
  const NodeId one = at("gain", {1, 1}, "g");
  frame();
  const Facts& f = facts.at(one);
  const Collected& c = collected.at(one);
  std::vector<Collected::Socket> inputs, outputs;
  // Divides the sockets by direction while keeping their order, which the even spacing checked
  // below depends on.
  for (const Collected::Socket& s : c.sockets) (s.output ? outputs : inputs).push_back(s);
  ASSERT_FALSE(inputs.empty());
  ASSERT_FALSE(outputs.empty());
  const float h = f.rect.y1 - f.rect.y0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_FLOAT_EQ(inputs[i].at.x, f.rect.x0 - 3);
    // n sockets divide the height into n + 1 equal gaps, so none sits on a corner. In the 80-high
    // block below, three land at 20, 40 and 60.
    EXPECT_FLOAT_EQ(inputs[i].at.y, f.rect.y0 + (i + 1) * h / (inputs.size() + 1));
  }
  EXPECT_FLOAT_EQ(outputs[0].at.x, f.rect.x1 + 3);

  // One input at mid-height, three at the quarters, by the layout alone.
  PortTable table;
  for (uint32_t i = 1; i <= 3; ++i) table.entries.push_back({PortId{i, 0}, "in " + std::to_string(i), PortDir::Input});
  std::vector<Socket> placed;
  layout({0, 0, 40, 80}, table, {}, false, {}, placed);
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0].centre, (Pt{-3, 20}));
  EXPECT_EQ(placed[1].centre, (Pt{-3, 40}));
  EXPECT_EQ(placed[2].centre, (Pt{-3, 60}));
  // The third argument lists ports to hide. With two left the second sits at 80 × 2 / 3 = 160 / 3,
  // so hidden ports leave no gap. The flag after it reveals them again. Each call replaces the
  // contents of `placed`.
  layout({0, 0, 40, 80}, table, {PortId{2, 0}}, false, {}, placed);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[1].centre, (Pt{-3, 160.0f / 3}));
  layout({0, 0, 40, 80}, table, {PortId{2, 0}}, true, {}, placed);
  EXPECT_EQ(placed.size(), 3u);
  // A knob's socket brings its own centre. It comes after the edge sockets, keeps its place and
  // kind, and takes no share of the column, so the single input stays at mid-height.
  const KnobSocket knob{PortId{9, 0}, "mod", Pt{12, 70}, 2};
  layout({0, 0, 40, 80}, PortTable{{table.entries[0]}}, {}, false, std::span(&knob, 1), placed);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].centre, (Pt{-3, 40}));
  EXPECT_EQ(placed[1].centre, (Pt{12, 70}));
  EXPECT_EQ(placed[1].kind, 2);

  // Two cables into the input: a press lifts the later one; an empty input starts a new cable.
  const NodeId src1 = at("lfo", {8, 1}, "s1"), src2 = at("lfo", {8, 5}, "s2");
  const PortId in = *doc().port_by_name_and_dir(one, "in", PortDir::Input);
  PortId o1{}, o2{};
  for (const PortEntry& p : doc().node(src1)->ports.entries)
    if (p.dir == PortDir::Output) {
      o1 = p.id;
      break;
    }
  for (const PortEntry& p : doc().node(src2)->ports.entries)
    if (p.dir == PortDir::Output) {
      o2 = p.id;
      break;
    }
  // The order matters: the cable from o2 is connected second and is therefore the one a press has
  // to lift.
  connect(o1, in);
  connect(o2, in);
  widgets.script[{"sock", port_key(in)}].drag_started = true;
  frame();
  ASSERT_TRUE(e->pointer.has_value());
  // The drag holds the lifted cable, the end that stays attached and whether that end is an
  // output. The free end is the one at the input that was pressed.
  EXPECT_EQ(std::any_cast<CableDrag>(e->pointer), (CableDrag{Edge{o2, in}, o2, true}));
  // A press on an output begins a new cable even though o1 already has one, since an output may
  // feed several inputs. An input without a cable begins one from its own side, which is the
  // false.
  EXPECT_EQ(pick_up(doc(), o1, PortDir::Output), (CableDrag{std::nullopt, o1, true}));
  const PortId free_in = *doc().port_by_name_and_dir(src1, doc().node(src1)->ports.entries.front().name, PortDir::Input);
  EXPECT_EQ(pick_up(doc(), free_in, PortDir::Input), (CableDrag{std::nullopt, free_in, false}));
}

TEST_F(BlockUi, SocketLooksByConnectionActivityAndHover) {
  RecordingPainter p;
  const Color32 base = Color32::rgb(0x3fcbb4);
  const Socket edge{PortId{1, 0}, "in", PortDir::Input, Pt{0, 0}, 0};
  struct Row {
    const char* what;
    SocketLook look;
    Color32 fill;
    float radius;
    float ring;
  };
  SocketLook connected_live;
  connected_live.connected = connected_live.live = true;
  SocketLook connected_idle;
  connected_idle.connected = true;
  SocketLook hovered;
  hovered.hovered = true;
  // A connected socket is a plain disc, full in colour when live and × 0.28 when idle. One without
  // a cable is a hole with a 1.2 ring, and hovering enlarges it by 1.4, from 3 to 4.2.
  for (const Row& row : {Row{"live", connected_live, base, 3.5f, 0.0f}, Row{"idle", connected_idle, base.times(0.28f), 3.5f, 0.0f},
                         Row{"empty", SocketLook{}, kSocketHole, 3.0f, 1.2f}, Row{"hovered", hovered, kSocketHole, 4.2f, 1.2f}}) {
    p.shapes.clear();
    paint(p, edge, row.look, base);
    ASSERT_GE(p.shapes.size(), 1u) << row.what;
    EXPECT_EQ(p.shapes[0].kind, Shape::Kind::CircleFilled) << row.what;
    EXPECT_EQ(p.shapes[0].fill, row.fill) << row.what;
    EXPECT_FLOAT_EQ(p.shapes[0].radius, row.radius) << row.what;
    const bool ringed = p.shapes.size() > 1 && p.shapes[1].kind == Shape::Kind::CircleStroked;
    EXPECT_EQ(ringed, row.ring > 0) << row.what;
    if (ringed) {
      EXPECT_EQ(p.shapes[1].stroke, (paint::Stroke{1.2f, base.times(0.28f)})) << row.what;
    }
  }
  // A lit gate: the glow under it, the core over it; a mono dot; the poly ring; the fork; Σ outside.
  SocketLook lit;
  lit.connected = lit.live = lit.lit = lit.mono = lit.poly = lit.fork = lit.summed = true;
  lit.signal = Signal::Gate;
  p.shapes.clear();
  paint(p, edge, lit, base);
  ASSERT_GE(p.shapes.size(), 8u);
  // The glow is #efe9df × 0.25: 239 × 0.25 = 59.75 is stored as 60 and the alpha 63.75 as 64.
  // Indices count in painting order: the glow lies at 0, the socket itself at 1, the core at 2,
  // the mono dot at 3 and the poly ring at 4.
  EXPECT_EQ(p.shapes[0].fill, Color32::stored(60, 58, 56, 64));
  EXPECT_EQ(p.shapes[0].kind, Shape::Kind::RectFilled);  // a gate is a square
  EXPECT_EQ(p.shapes[2].fill, Color32::rgb(0xefe9df));
  EXPECT_FLOAT_EQ(p.shapes[3].radius, 0.38f * 3.5f);
  EXPECT_EQ(p.shapes[3].fill, kSocketHole);
  EXPECT_FLOAT_EQ(p.shapes[4].radius, 5.5f);
  const Shape& sigma = p.shapes.back();
  EXPECT_EQ(sigma.text, "\u03a3");
  EXPECT_LT(sigma.points[0].x, -7.0f);  // left of an input
  // A grouped knob socket, not connected: 2.25, ringed in its base colour.
  p.shapes.clear();
  // Kind 2 is drawn at three quarters of the size of an empty edge socket, 3 × 0.75 = 2.25. Its
  // ring keeps the full colour where an edge socket's is dimmed to 0.28.
  paint(p, Socket{PortId{2, 0}, "m", PortDir::Input, Pt{}, 2}, SocketLook{}, kKnobSocketBase);
  EXPECT_FLOAT_EQ(p.shapes[0].radius, 2.25f);
  EXPECT_EQ(p.shapes[1].stroke, (paint::Stroke{1.2f, kKnobSocketBase}));
}

TEST_F(BlockUi, AKnobSocketNeitherConnectedNorRevealedIsNotDrawn) {
  const NodeId g = at("gain", {1, 1}, "g");
  const PortId in = *doc().port_by_name_and_dir(g, "in", PortDir::Input);
  block_seams.shelf = [&](BlockCx& cx) {
    ShelfFrame shelf;
    // The shelf decides where a knob's socket would sit; whether it is drawn is decided by the
    // block. The port has no cable here, so hovering the block is what reveals it.
    shelf.knob_sockets.push_back(KnobSocket{in, "in", Pt{cx.facts.rect.x0 + 10, cx.facts.rect.y1 - 4}, 2});
    return shelf;
  };
  // The ring's colour is the mark to look for, since the edge sockets of the same block are also
  // stroked circles.
  const auto knob_socket_drawn = [&] {
    for (const Shape& s : shapes(g))
      if (s.kind == Shape::Kind::CircleStroked && s.stroke.colour == kKnobSocketBase) return true;
    return false;
  };
  frame();
  EXPECT_FALSE(knob_socket_drawn());
  surface.responses[g].hovered = true;
  frame();
  EXPECT_TRUE(knob_socket_drawn());
}

TEST_F(BlockUi, PatternChipsByCharactersWithTheirFramesTipsAndPicks) {
  ok(cmd::AddPattern{lead, "F\u00eate"});
  // Three different slots get the three states: slot 0 is the saved selection, slot 1 waits in the
  // queue and slot 2 has landed and plays. A mix-up between them would show in the frames below.
  ok(cmd::SelectPattern{lead, "1"});
  e->set_pending_patterns({{lead, 1}});
  e->pattern_landed(lead, 2);
  frame();
  std::vector<paint::Rect> chips;
  for (const auto& [salt, r] : widgets.items)
    if (salt == "chip") chips.push_back(r);
  const Rect r = facts.at(lead).rect;
  const auto slots = doc().node(lead)->pattern_slots();
  // One chip for each slot and one more for the "+".
  ASSERT_EQ(chips.size(), slots.size() + 1);
  float x = r.x0 + 2;
  for (size_t i = 0; i < slots.size(); ++i) {
    EXPECT_FLOAT_EQ(chips[i].x0, x);
    // Chips follow one another with a gap of 3, each as wide as its name needs, so "Fête" with its
    // two-byte letter would push the "+" out of place if bytes were counted.
    EXPECT_FLOAT_EQ(chips[i].width(), chip_width(slots[i].second));
    EXPECT_FLOAT_EQ(chips[i].y0, r.y1 + 4);
    EXPECT_FLOAT_EQ(chips[i].y1, r.y1 + 18);
    x += chips[i].width() + 3;
  }
  EXPECT_FLOAT_EQ(chips.back().x0, x);
  EXPECT_FLOAT_EQ(chips.back().width(), 16.0f);
  // Slot 1 is queued (amber frame), slot 0 saved (grey frame), slot 2 plays (lit label).
  const std::vector<Shape>& s = shapes(lead);
  const auto framed = [&](Color32 c) {
    return std::count_if(s.begin(), s.end(), [&](const Shape& x) { return x.kind == Shape::Kind::RectStroked && x.stroke.colour == c; });
  };
  EXPECT_EQ(framed(kQueuedChip), 1);
  EXPECT_EQ(framed(kSavedChip), 1);
  for (const Shape& x : s)
    if (x.kind == Shape::Kind::Text && x.text == slots[2].second) {
      EXPECT_EQ(x.fill, kPlayingChip);
    }

  // Hovered and clicked at once: the hover gives the tip and the click the pick. The chip's id is
  // the slot's index, and the "+" takes the next number, slots.size().
  widgets.script[{"chip", 1}] = Item{true, true, false};
  frame();
  EXPECT_EQ(widgets.tips, std::vector<std::string>{std::string(kQueuedTip)});
  // Points into `collected`, which the next frame() clears, so the name is compared before drawing
  // again.
  const auto* select = std::get_if<Collected::PatternSelect>(&collected.at(lead).pattern_pick);
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(select->name, slots[1].second);
  widgets.script.clear();
  widgets.script[{"chip", slots.size()}] = Item{true, true, false};
  frame();
  EXPECT_EQ(widgets.tips, std::vector<std::string>{std::string(kDuplicateTip)});
  EXPECT_TRUE(std::holds_alternative<Collected::PatternDuplicate>(collected.at(lead).pattern_pick));

  // No slots: no chip and no "+".
  widgets.script.clear();
  const NodeId plain = at("gain", {20, 1}, "plain");
  frame();
  // Items carry no block, so the chips are assigned by their position: one would have to start
  // between this block's left and right edges.
  size_t under_plain = 0;
  for (const auto& [salt, rect] : widgets.items)
    if (salt == "chip" && rect.x0 >= facts.at(plain).rect.x0 && rect.x0 <= facts.at(plain).rect.x1) ++under_plain;
  EXPECT_EQ(under_plain, 0u);
}

TEST_F(BlockUi, OscLearnFlashAroundTheBlockAndTheAnchor) {
  const NodeId g = at("gain", {1, 1}, "g");
  e->osc_learn = OscLearnTarget::launch(g);
  // At time 0 the flash level is 0.8, so the expected colour can be given as fixed numbers.
  surface.now = 0.0;
  frame();
  const Rect r = facts.at(g).rect;
  bool found = false;
  for (const Shape& s : shapes(g))
    if (s.kind == Shape::Kind::RectStroked && s.stroke.width == 1.5f) {
      found = true;
      EXPECT_EQ(s.stroke.colour, Color32::stored(204, 144, 50, 255));
      EXPECT_FLOAT_EQ(s.radius, 3.0f);
      // The ring lies 2 points outside the block on each side.
      EXPECT_FLOAT_EQ(s.points[0].x, r.x0 - 2);
      EXPECT_FLOAT_EQ(s.points[1].y, r.y1 + 2);
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(e->osc_pick_anchor, facts.at(g).screen);
  // A learn target that is a knob must not claim the block as its anchor. The anchor is cleared
  // first, or the one from the frame before would still be there.
  e->osc_learn = OscLearnTarget::of_knob(ParamRef{g, ControlId{0}});
  e->osc_pick_anchor.reset();
  frame();
  EXPECT_FALSE(e->osc_pick_anchor);
}

TEST_F(BlockUi, TheHarmonicLineIsAskedOnceAFrameAndNode) {
  // An invented answer is planted in the cache; getting it back proves that the line was not
  // worked out again.
  e->harmonic_cache.emplace(bass, std::optional<std::string>("cached"));
  EXPECT_EQ(hover::harmonic_line(*e, bass), "cached");
  // The canvas frame drops the cached line, so a change in the document can show in the next
  // frame. The call after it computes the real line and stores it under the node.
  frame();  // the frame empties the cache
  EXPECT_FALSE(e->harmonic_cache);
  const std::optional<std::string> first = hover::harmonic_line(*e, bass);
  ASSERT_TRUE(e->harmonic_cache);
  EXPECT_EQ(e->harmonic_cache->first, bass);
  EXPECT_EQ(e->harmonic_cache->second, first);
}

}  // namespace
}  // namespace vesk::editor::canvas::block

namespace vesk::editor::canvas::block {
namespace {

TEST_F(BlockUi, SocketLinesNameTheBlockPortFactsAndDescription) {
  const NodeId g = at("gain", {1, 1}, "amp");
  const NodeId s1 = at("lfo", {8, 1}, "s1"), s2 = at("lfo", {8, 5}, "s2");
  const PortId in = port(g, "in", PortDir::Input);
  const auto first_out = [&](NodeId n) {
    for (const PortEntry& p : doc().node(n)->ports.entries)
      if (p.dir == PortDir::Output) return p.id;
    return PortId{};
  };
  connect(first_out(s1), in);
  // Two cables into the same input make the count in the text plural, which the last check of this
  // part looks for.
  connect(first_out(s2), in);
  widgets.script[{"sock", port_key(in)}].hovered = true;
  frame();
  const PortDecl decl = e->registry->port_decl("gain", "in", PortDir::Input);
  ASSERT_TRUE(decl.fixed);
  // The expected line is built from the registry's own declaration, so it follows the spec if the
  // port's description changes; the dash appears only when there is one.
  std::string want = "amp \u00b7 in (" + hover::socket_facts(false, decl, false, false, 2) + ")";
  if (!decl.fixed->description.empty()) want += " \u2014 " + std::string(decl.fixed->description);
  EXPECT_EQ(e->hover_text, want);
  EXPECT_NE(want.find("2 cables"), std::string::npos);

  // A shell's exterior port: the interior terminal that grows it.
  const NodeId terminal = block(drums, "port_in", "in 1");
  // The terminal inside the shell records which outer port it grows. That port's id is what the
  // shell's socket is drawn under, so the hover is scripted with it.
  const NodeRecord& t = *doc().node(terminal);
  ASSERT_TRUE(t.terminal_port);
  const std::string_view name = *doc().node(drums)->ports.name_of(*t.terminal_port);
  widgets.script.clear();
  widgets.script[{"sock", port_key(*t.terminal_port)}].hovered = true;
  frame();
  ASSERT_TRUE(e->hover_text);
  EXPECT_EQ(e->hover_text->rfind("Drums \u00b7 " + std::string(name) + " (", 0), 0u) << *e->hover_text;
  const std::string tail = " \u2014 grown by interior port_in \"in 1\"";
  EXPECT_EQ(e->hover_text->substr(e->hover_text->size() - tail.size()), tail);
}

}  // namespace
}  // namespace vesk::editor::canvas::block

namespace vesk::editor::canvas::block {
namespace {

// The shapes `draw` paints, found in order among `shapes`.
bool contains_run(const std::vector<Shape>& shapes, const std::function<void(paint::Painter&)>& draw,
                  const paint::Transform& layer) {
  // The expected shapes are recorded under the same transform the frame used, so that the points
  // can be compared exactly and not within a tolerance.
  RecordingPainter alone;
  alone.push_transform(layer);
  draw(alone);
  // A drawing without shapes would match anywhere, so it counts as not found.
  if (alone.shapes.empty()) return false;
  // Adding on the left keeps the test valid when the wanted run is longer than the whole list;
  // subtracting the unsigned sizes would wrap round. The run must be unbroken. Radius and text
  // take no part in the comparison.
  for (size_t i = 0; i + alone.shapes.size() <= shapes.size(); ++i) {
    bool same = true;
    for (size_t k = 0; k < alone.shapes.size() && same; ++k) {
      const Shape &a = shapes[i + k], &b = alone.shapes[k];
      same = a.kind == b.kind && a.points == b.points && a.fill == b.fill && a.stroke == b.stroke;
    }
    if (same) return true;
  }
  return false;
}

TEST_F(BlockUi, VoiceTintNotationCornerMarkAndTheVeilsRing) {
  const NodeId voiced = at("gain", {1, 1}, "v");
  e->builder.doc_mut().voice[voiced] = lead;
  const NodeId add = at("add", {5, 1}, "sum");
  const NodeId out = at("audio_out", {9, 1}, "main");
  const NodeId keys = at("keyboard", {13, 1}, "keys");
  frame();
  const paint::Transform layer{};  // zoom 1, no pan: block-layer units are screen points
  // The voice tint: a 1.5-wide ring in the tint × 0.6.
  const Facts& v = facts.at(voiced);
  ASSERT_TRUE(v.ring);
  const paint::Rect vr{v.rect.x0, v.rect.y0, v.rect.x1, v.rect.y1};
  EXPECT_TRUE(contains_run(shapes(voiced), [&](paint::Painter& p) { paint::plate::ring(p, vr, v.ring->times(0.6f), 0, 1.5f); }, layer));
  // An operator's notation in its face; an output's leaves 16 on the right for its meter.
  for (const NodeId n : {add, out}) {
    const Facts& f = facts.at(n);
    const std::optional<paint::marks::Notation> sign = notation_of(f.identity);
    ASSERT_TRUE(sign) << f.record->kind;
    // Takes the same way to the face as the drawing is expected to: content, then regions, then
    // the box. The box for the output is asked for with its flag set, which keeps the meter's room
    // free.
    layout::SeatContent content = layout::content_of(*e->registry, *f.record);
    const layout::Regions regions = layout::regions_of(*f.spec, content, f.rect);
    const paint::Rect face{regions.face.x0, regions.face.y0, regions.face.x1, regions.face.y1};
    const std::optional<paint::Rect> box = notation_box(face, n == out, *sign);
    ASSERT_TRUE(box);
    EXPECT_TRUE(contains_run(shapes(n), [&](paint::Painter& p) { paint::marks::draw_with(*sign, p, *box, f.colour, 2.4f); }, layer))
        << f.record->kind;
  }
  // The keyboard's corner mark; the gain block has none.
  const Facts& k = facts.at(keys);
  const paint::Rect kr{k.rect.x0, k.rect.y0, k.rect.x1, k.rect.y1};
  const auto mark = [&](paint::Painter& p) { body::glyph::paint_corner_mark(p, kr, body::glyph::Glyph::Keyboard, k.colour); };
  EXPECT_TRUE(contains_run(shapes(keys), mark, layer));
  e->zoom = 0.45f;
  frame();
  // The mark is looked for at the new scale; with the old transform it would not be found even if
  // it had been drawn.
  const paint::Transform small{{0, 0}, 0.45f};
  EXPECT_FALSE(contains_run(shapes(keys), mark, small));

  // A selected muted block: the veil's ring at × 0.7 over the halo's crisp edge.
  e->zoom = 1.0f;
  ok(cmd::SetMuted{voiced, true});
  const NodeId sel[] = {voiced, add};
  e->selection.set_nodes(sel);
  frame();
  const auto ring07 = [&](NodeId n) { return filled(n, facts.at(n).colour.times(0.7f)); };
  // Both blocks are selected, so each has the halo's strips in its colour × 0.7. The muted one has
  // four more, the strips of the ring that keeps its selection visible over the veil.
  EXPECT_EQ(ring07(voiced), ring07(add) + 4);
}

TEST_F(BlockUi, TheTideSkipsArraysDrawnLaneTailsDisplaysAndOpaqueBodies) {
  const Detail wide = detail_at(1.0f);
  const ModuleSpec* lfo = e->registry->get("lfo");
  const ModuleSpec* seq = e->registry->get("sequencer");
  ASSERT_TRUE(lfo && seq);
  // Empty content stands for a block with neither arrays nor a lane tail, so the first three
  // checks turn on the spec and the zoom alone. At 0.39 the zoom is just under the limit of 0.4.
  body::BlockContent none;
  EXPECT_TRUE(shows_tide(lfo, none, nullptr, wide));
  EXPECT_FALSE(shows_tide(lfo, none, nullptr, detail_at(0.39f)));
  EXPECT_FALSE(shows_tide(nullptr, none, nullptr, wide));
  const NodeRecord& s = *doc().node(lead);
  EXPECT_FALSE(shows_tide(seq, body::content_of(*e->registry, s), nullptr, wide));
  VariadicSpec drawn;
  drawn.control_base = 100;
  body::BlockContent lanes;
  // `lanes` points at `drawn`, so giving the tail a lane knob template below changes what the next
  // call sees. Lanes that have a knob template leave the face free for the tide.
  lanes.tail = &drawn;
  EXPECT_FALSE(shows_tide(lfo, lanes, nullptr, wide));
  drawn.lane_knob_template = LaneKnob{};
  EXPECT_TRUE(shows_tide(lfo, lanes, nullptr, wide));
  for (const ModuleSpec* spec : e->registry->specs())
    if (spec->category == Category::Display) {
      EXPECT_FALSE(shows_tide(spec, none, nullptr, wide)) << spec->id;
    }
}

TEST_F(BlockUi, HitSquaresOfEdgeAndKnobSockets) {
  const NodeId g = at("gain", {1, 1}, "g");
  const PortId in = port(g, "in", PortDir::Input);
  block_seams.shelf = [&](BlockCx& cx) {
    ShelfFrame shelf;
    if (cx.facts.node == g)
      shelf.knob_sockets.push_back(KnobSocket{in, "in", Pt{cx.facts.rect.x0 + 10, cx.facts.rect.y1 - 4}, 1});
    return shelf;
  };
  // Moves the fixture's own blocks far off, so that their sockets cannot fall within the area
  // searched around g.
  for (const NodeId n : {bass, lead, drums}) e->builder.doc_mut().node_mut(n)->pos = Pos{40, 40};
  frame();
  size_t edge = 0, knob = 0;
  const Rect& b = facts.at(g).rect;
  for (const auto& [salt, r] : widgets.items) {
    // Items know nothing of their block, so those more than 20 beyond g's right or bottom edge are
    // passed over. The size then tells the two kinds apart: 14 square on the edge and 10 square at
    // a knob.
    if (salt != "sock" || r.x0 > b.x1 + 20 || r.y0 > b.y1 + 20) continue;
    if (r.width() == 14.0f && r.height() == 14.0f) ++edge;
    if (r.width() == 10.0f && r.height() == 10.0f) ++knob;
  }
  EXPECT_EQ(knob, 1u);
  // The input offered as a knob socket is still counted on the edge as well: placing it at a knob
  // takes nothing out of the column.
  EXPECT_EQ(edge, doc().node(g)->ports.entries.size());
}

TEST_F(BlockUi, TheBlockLineCarriesTheVoiceLineAndTheLatencyBehind) {
  const NodeId g = at("gain", {1, 1}, "g");
  // Assigns the block to lead's voices directly in the document, the source of the "runs on" part
  // of its line.
  e->builder.doc_mut().voice[g] = lead;
  const NodeId late = at("lag_delay", {5, 1}, "late");
  for (const NodeId n : {g, late}) surface.responses[n].hovered = true;
  std::map<NodeId, std::string> lines;
  CanvasSeams seams;
  seams.block_ui = [&](Editor& ed, FrameView& view, paint::Painter& p, const Facts& f, const Response& r) {
    Collected c = block_ui(ed, view, p, f, r, widgets, block_seams);
    if (ed.hover_text) lines[f.node] = *ed.hover_text;
    ed.hover_text.reset();
    return c;
  };
  canvas(*e, input, rect, surface, seams, tables);
  EXPECT_EQ(lines.at(g).rfind("g \u00b7 runs on \"lead\"'s voices \u2014 ", 0), 0u) << lines.at(g);
  // Measured here apart from the canvas, and the delay must be more than zero or there would be no
  // "behind" part to compare.
  const graph::Latency latency = graph::of_document(doc(), *e->registry);
  const std::optional<uint32_t> frames = latency.node(late);
  ASSERT_TRUE(frames && *frames > 0);
  const std::string behind = " \u00b7 " + graph::label(*frames, e->sample_rate) + " behind";
  ASSERT_GE(lines.at(late).size(), behind.size());
  // The latency comes last in the line, so the end is compared without repeating the description
  // that stands before it.
  EXPECT_EQ(lines.at(late).substr(lines.at(late).size() - behind.size()), behind);
}

}  // namespace
}  // namespace vesk::editor::canvas::block

namespace vesk::editor::canvas::block {
namespace {

TEST_F(BlockUi, TheTideFollowsTheLivePhaseAndRestsAtZeroWhenMuted) {
  const NodeId lfo = at("lfo", {1, 1}, "wobble");
  const ModuleSpec& spec = *e->registry->get("lfo");
  // The first phase output in the spec's order is the one that gets the reading; later ones are
  // passed over.
  std::optional<PortId> phase;
  for (const PortSpec& p : spec.ports)
    if (p.dir == PortDir::Output && p.signal == Signal::Phase && !phase) phase = port(lfo, p.name, PortDir::Output);
  ASSERT_TRUE(phase);
  shell::PortLive reading;
  reading.last = 0.5f;
  reading.single.last = 0.5f;
  e->live[*phase] = reading;
  // The lowest hairline's top: 4 × phase above the face's bottom, less the line's own point.
  const auto lowest = [&] {
    // Screen y grows downwards, so the lowest line has the largest y. Without a tide the far
    // negative start value remains and the comparison fails.
    float y = -1e9f;
    for (const Shape& s : shapes(lfo))
      if (s.kind == Shape::Kind::RectFilled && s.fill == facts.at(lfo).colour.strength(0.14f)) y = std::max(y, s.points[0].y);
    return y;
  };
  const auto expected = [&](float p) {
    const Facts& f = facts.at(lfo);
    layout::SeatContent content = layout::content_of(*e->registry, *f.record);
    const float bottom = layout::regions_of(*f.spec, content, f.rect).face.y1;
    // With the bottom at 60 and a phase of 0.5 the line's top is floor(60 − 2) − 1 = 57, and at
    // rest it is 59.
    return std::floor(bottom - 4.0f * p) - 1.0f;
  };
  const std::optional<float> live = paint::plate::tide_phase(spec, *doc().node(lfo), e->live);
  ASSERT_TRUE(live);
  // Above 0.25 the tide rises by more than 4 × 0.25 = 1 point, so rounding down cannot make the
  // live position equal to the one at rest.
  EXPECT_GT(*live, 0.25f);
  frame();
  EXPECT_FLOAT_EQ(lowest(), expected(*live));
  // The live reading is still in place, so the drop to zero comes from the mute and not from a
  // lost value.
  ok(cmd::SetMuted{lfo, true});
  frame();
  EXPECT_FLOAT_EQ(lowest(), expected(0.0f));
}

}  // namespace
}  // namespace vesk::editor::canvas::block
