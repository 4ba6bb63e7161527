// The block context menu: its entries for each state of a block, the OSC entries, the three roads
// from a pick to its effect (the block's record, the deferred action, OSC learn), refusals that
// leave the document alone; the colour row, the output menu, the scales and the randomize section.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "menu_script.hpp"
#include "value_fixture.hpp"
#include "vesk_view/body/choice.hpp"
#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/editor/frame.hpp"
#include "vesk_midi/resolve.hpp"
#include "vesk_view/canvas/apply.hpp"
#include "vesk_view/canvas/block/context.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::canvas::context_test {

using block::MenuInputs;
using block::MenuPicks;
using test::MenuScript;
namespace m = canvas::menu;

// Checks the block context menu at three depths. The menu functions are called alone with a script
// that logs entries and presses one by its label; or the menu is drawn from a block's facts and
// its picks are read; or the whole block menu runs and its record is applied. In the last case a
// pick takes effect in one of three ways: at once when the record is applied, in the editor's
// deferred action that run_deferred or the frame carries out, or as OSC learning. This surface
// supplies no input and skips block drawing.
struct QuietSurface final : Surface {
  std::optional<bool> device;
  paint::RecordingPainter background;
  double time() override { return 0; }
  bool buttons_down() override { return false; }
  Layer layer_under_pointer() override { return {}; }
  std::optional<bool>& scroll_device() override { return device; }
  paint::Painter& painter() override { return background; }
  AreaRun block_area(NodeId, std::optional<Pt>, Pt, bool,
                     const std::function<void(paint::Painter&, const Response&)>&) override {
    return {};
  }
};

// The view is built from the members declared above it, so their order matters.
struct BlockMenu : test::Values {
  QuietSurface surface;
  FrameInput input;
  std::vector<NodeId> blocks;
  Gathered gathered;
  std::vector<Rect> obstacles;
  FrameView view{surface, input, Rect{0, 0, 800, 600}, Detail{}, blocks, gathered, std::nullopt, obstacles};

  NodeId added(std::string_view kind, std::string name) { return block(kRootId, kind, std::move(name)); }

  // Gathered from the document at the time of the call, so facts taken before an edit go stale. A
  // kind the registry does not know leaves spec null and the content empty.
  Facts facts(NodeId node) const {
    Facts f;
    f.node = node;
    f.record = doc().node(node);
    f.spec = e->registry->get(f.record->kind);
    f.rect = Rect{0, 0, 72, 72};
    f.screen = to_screen(camera_of(*e), f.rect);
    f.scope = kRootId;
    f.is_shell = f.record->kind == "subgrid";
    f.selected = e->selection.contains(node);
    f.colour = paint::Color32::rgb(0x3a4047);
    if (f.spec) f.content = body::content_of(*e->registry, *f.record);
    return f;
  }

  // The menu of the block drawn once: its log, what it collected and its other picks.
  struct Drawn {
    MenuScript ui;
    Collected collected;
    MenuPicks picks;
  };
  // Draws and records only: the picks end up in the returned value and neither the document nor
  // the editor is changed, which is why this can be const. Without a click the script just logs
  // the entries.
  Drawn draw(const Facts& f, std::optional<std::string> click = std::nullopt) const {
    Drawn d{MenuScript(std::move(click)), {}, {}};
    block::context_ui(d.ui, block::menu_inputs(*e, f), d.collected, d.picks);
    return d;
  }
  Drawn draw(NodeId node, std::optional<std::string> click = std::nullopt) const { return draw(facts(node), click); }

  // The whole menu of a block as the block UI runs it, then its record applied.
  void run(const Facts& f, MenuScript& ui) {
    paint::RecordingPainter painter;
    block::Widgets widgets;
    Response response;
    response.rect = f.screen;
    Collected collected;
    block::Plate plate;
    std::optional<controls::field::OpenEntry> field;
    block::BlockTables tables;
    block::BlockCx cx{*e, view, painter, f, response, widgets, collected, plate, field, tables};
    // The menu fills the collected record, and the next call applies it. Structural picks are not
    // in that record: they are parked in the editor's deferred action, so a test that needs their
    // effect has to run it.
    block::block_menu(cx, ui);
    apply_block_frame(*e, view, f, collected, response);
  }
  // Takes a temporary script when a test does not need the log afterwards. Inside, ui is an
  // lvalue, so the call goes to the overload above and not back to this one.
  void run(const Facts& f, MenuScript&& ui) { run(f, ui); }

  void arity(NodeId node, uint64_t n) { ok(cmd::SetArity{node, n}); }
  PortId port_named(NodeId node, std::string_view name, PortDir dir) const {
    return *doc().port_by_name_and_dir(node, name, dir);
  }
};

// ---- Entries by the block's state ----

TEST_F(BlockMenu, AnUnselectedBlockOffersItsOwnEntriesAndASelectionOfThreeMovesTogether) {
  // The block is not part of a selection, so entries that need several blocks are missing and
  // Containerize counts one. Inline belongs to shells.
  const Drawn alone = draw(bass);
  EXPECT_TRUE(alone.ui.starting("button Pack").empty());
  EXPECT_TRUE(alone.ui.starting("button Auto-layout").empty());
  // The log writes an entry as its kind and label, then a bar and the hover text. has() compares
  // the whole line, starting() its beginning.
  EXPECT_TRUE(alone.ui.has("button Containerize 1 block | \u2318G \u2014 move into a new subgrid, cables re-wired through its ports"));
  EXPECT_TRUE(alone.ui.has("button Swap kind\u2026 | retype in place \u2014 cables and knobs kept by name"));
  EXPECT_TRUE(alone.ui.starting("button Inline").empty());
  // The colour row comes first, limited to 132 points.
  ASSERT_GE(alone.ui.log.size(), 14u);
  // The order of the log is the order on screen: the width limit, twelve swatches at 1 to 12, then
  // Default at 13.
  EXPECT_EQ(alone.ui.log[0], "width 132");
  EXPECT_EQ(alone.ui.log[1], "swatch 0");
  EXPECT_EQ(alone.ui.log[13], "button Default");

  e->select_nodes(std::array{lfo1, lfo2, lfo3});
  // The menu is opened on one of the three selected blocks, so its entries speak for the whole
  // selection.
  const Drawn three = draw(lfo2);
  EXPECT_TRUE(three.ui.has("button Pack 3 blocks"));
  EXPECT_TRUE(three.ui.has("button Auto-layout 3 blocks"));
  const std::string containerize = "Containerize 3 blocks";
  Drawn picked = draw(lfo2, containerize);
  // Drawing with a click only records the pick. after_menu hands it to the editor as the deferred
  // action, and run_deferred carries it out; the owners change in that last step.
  ASSERT_TRUE(picked.picks.structural);
  EXPECT_EQ(picked.picks.structural->kind, DeferredAction::Kind::Containerize);
  block::after_menu(*e, lfo2, picked.picks);
  ASSERT_TRUE(e->deferred);
  run_deferred(*e);
  const std::optional<NodeId> shell = node(lfo1).owner;
  ASSERT_TRUE(shell && *shell != kRootId);
  EXPECT_EQ(node(lfo2).owner, shell);
  EXPECT_EQ(node(lfo3).owner, shell);
  // The unselected block stays on the root grid.
  EXPECT_EQ(node(bass).owner, std::optional<NodeId>(kRootId));
}

TEST_F(BlockMenu, AShellInlinesAndSavesWithoutLoading) {
  // A shell offers Inline, which an ordinary block does not, and cannot be retyped. It can be
  // saved but has no Load entry, unlike the sequencer below.
  const Drawn d = draw(drums);
  EXPECT_TRUE(d.ui.has("button Inline subgrid | \u21e7\u2318G \u2014 dissolve the shell back into this grid"));
  EXPECT_TRUE(d.ui.starting("button Swap kind").empty());
  EXPECT_TRUE(d.ui.has("button Save to library\u2026"));
  EXPECT_TRUE(d.ui.starting("button Load").empty());
  // A sequencer holds patterns: it saves and loads.
  const Drawn seq = draw(lead);
  EXPECT_TRUE(seq.ui.has("button Save to library\u2026"));
  EXPECT_TRUE(seq.ui.has("button Load\u2026 | replace this block's pattern with one from the shelf"));
}

TEST_F(BlockMenu, TheTailGrowsAndShrinksWithinItsBounds) {
  const NodeId mix = added("mixer", "mix");
  const NodeId curve = added("cv_curve", "curve");
  struct Case {
    NodeId node;
    uint64_t length;
    std::optional<std::string> add;     // the Add entry, with its hover
    std::optional<std::string> remove;  // the Remove entry's label
  };
  // The cases stand at both ends of the range. A mixer goes from 2 to 16 inputs, so at 16 there is
  // no Add and at 2 no Remove, while 4 shows both. The curve goes down to a single lane, and its
  // entries say "lane" where the mixer's say "in".
  const Case cases[] = {
      {mix, 4, "button Add in 5 | or drop a cable on the block \u2014 5 ins", "button Remove in 4 | nothing is plugged into it"},
      {mix, 16, std::nullopt, "button Remove in 16 | nothing is plugged into it"},
      {mix, 2, "button Add in 3 | or drop a cable on the block \u2014 3 ins", std::nullopt},
      {curve, 1, "button Add lane 2 | or drop a cable on the block \u2014 2 lanes", std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case resizes the block before the menu is drawn, since the entries follow the length in
    // the document.
    arity(c.node, c.length);
    const Drawn d = draw(c.node);
    SCOPED_TRACE(c.length);
    // On a failure the whole log is printed, because a missing entry alone does not show which
    // text came out instead.
    if (c.add) EXPECT_TRUE(d.ui.has(*c.add)) << fmt::format("{}", fmt::join(d.ui.log, "\n"));
    else EXPECT_TRUE(d.ui.starting("button Add").empty());
    if (c.remove) EXPECT_TRUE(d.ui.has(*c.remove)) << fmt::format("{}", fmt::join(d.ui.log, "\n"));
    else EXPECT_TRUE(d.ui.starting("button Remove").empty());
  }
  // Picking Add defers the resize; the editor's frame runs it.
  arity(mix, 4);
  Drawn add = draw(mix, "Add in 5");
  ASSERT_TRUE(add.picks.structural);
  EXPECT_EQ(add.picks.structural->kind, DeferredAction::Kind::SetArity);
  // The count is the new total, 5, and not the number of ports to add.
  EXPECT_EQ(add.picks.structural->count, 5u);
}

TEST_F(BlockMenu, RemovesHoverCountsTheCablesAtTheLastPort) {
  const NodeId mix = added("mixer", "mix");
  arity(mix, 4);
  // Looked up once and used for the three connections: one input takes several cables, and the
  // port that Remove would drop is the last one.
  const PortId last = port_named(mix, "in 4", PortDir::Input);
  const NodeId sources[] = {lfo1, lfo2, lfo3};
  const char* expected[] = {"button Remove in 4 | 1 cable goes with it", "button Remove in 4 | 2 cables goes with it",
                            "button Remove in 4 | 3 cables goes with it"};
  for (size_t i = 0; i < 3; ++i) {
    const NodeRecord& lfo = node(sources[i]);
    // The cable starts at the first output of each source; the modulator's other ports do not
    // matter here.
    const auto out = std::find_if(lfo.ports.entries.begin(), lfo.ports.entries.end(),
                                  [](const PortEntry& p) { return p.dir == PortDir::Output; });
    ok(cmd::Connect{out->id, last});
    // Drawn anew after each connection, so the hover text has to follow the document: one cable,
    // then two, then three.
    EXPECT_TRUE(draw(mix).ui.has(expected[i])) << fmt::format("{}", fmt::join(draw(mix).ui.log, "\n"));
  }
}

TEST_F(BlockMenu, AnOutputShowsItsSubmenuOnlyWithAPublishedRig) {
  Facts f = facts(bass);
  // Gives the block the first output port, "main" at index 0. That alone is not enough: the
  // submenu also needs a rig that says which devices and channels there are.
  f.exterior = std::pair{std::string("main"), size_t{0}};
  EXPECT_TRUE(draw(f).ui.starting("menu Output").empty());
  // The rig lists one device, has no bindings, and names that device as open with two channels,
  // which make the single pair 0–1 pressed below.
  e->set_output_rig(shell::OutputRig{{"default"}, {}, std::pair{std::string("default"), 2u}});
  const Drawn d = draw(f, "0\u20131");
  EXPECT_TRUE(d.ui.has("menu Output"));
  EXPECT_TRUE(std::holds_alternative<Collected::OutputChannel>(d.collected.output_pick));
}

TEST_F(BlockMenu, AKindTheRegistryLacksKeepsTheEntriesThatNeedNoSpec) {
  // The same facts are drawn twice, once whole and once with the spec and content taken out, so a
  // missing entry can be put down to the spec alone.
  Facts known = facts(lead);
  const Drawn full = draw(known);
  EXPECT_FALSE(full.ui.starting("menu Randomize").empty());  // a sequencer has several lanes
  EXPECT_FALSE(full.ui.starting("button Bind OSC randomize").empty());
  Facts unknown = known;
  unknown.spec = nullptr;
  unknown.content = {};
  const Drawn bare = draw(unknown);
  EXPECT_EQ(bare.ui.log[0], "width 132");
  EXPECT_FALSE(bare.ui.starting("button Containerize").empty());
  // Launching needs nothing but the block itself, so its OSC entry stays. Randomizing needs to
  // know the step lanes, and its menus and OSC entries go.
  EXPECT_TRUE(bare.ui.has("button Bind OSC launch... | the next OSC address nothing is bound to toggles this block on the bar"));
  EXPECT_TRUE(bare.ui.starting("button Randomize").empty());
  EXPECT_TRUE(bare.ui.starting("menu Randomize").empty());
  EXPECT_TRUE(bare.ui.starting("menu Scale").empty());
  EXPECT_TRUE(bare.ui.starting("button Bind OSC randomize").empty());
  EXPECT_TRUE(bare.ui.starting("button Unbind OSC randomize").empty());
}

TEST_F(BlockMenu, APitchQuantizerOffersScalesAndASamplerWarps) {
  const NodeId quant = added("pitch_quantize", "q");
  // The script presses the first entry with the label, and "C" occurs once under each scale.
  const Drawn d = draw(quant, "C");  // the first root "C" is under "chromatic"
  EXPECT_TRUE(d.ui.has("menu Scale"));
  EXPECT_TRUE(d.ui.has("menu mixolydian"));
  ASSERT_TRUE(d.collected.array_replace);
  // A chromatic scale allows all twelve pitches, so the replacement is twelve ones whatever the
  // root.
  EXPECT_EQ(d.collected.array_replace->second, std::vector<float>(12, 1.0f));

  const NodeId sampler = added("sampler", "s");
  const Drawn s = draw(sampler);
  EXPECT_FALSE(s.ui.starting("button Warp | listen for the beats").empty());
  EXPECT_TRUE(s.ui.starting("menu Scale").empty());
}

// ---- OSC entries, from the inputs ----

TEST(ContextMenuOsc, BoundAndUnboundEntries) {
  // The inputs hold pointers to the lanes, so the lane must outlive them.
  static const ArraySpec steps{.name = "steps"};
  const ArraySpec* lanes[] = {&steps};
  // The inputs are filled by hand, without an editor or a mapping file, so bound and unbound
  // states can be set directly.
  MenuInputs in;
  in.spec = nodes::shared_registry().get("sequencer");
  in.step_lanes.assign(std::begin(lanes), std::end(lanes));
  {
    // Nothing is bound at first: there is one launch entry and a pair for randomize, the plain
    // range and the full one.
    MenuScript ui;
    Collected c;
    MenuPicks p;
    block::context_ui(ui, in, c, p);
    EXPECT_TRUE(ui.has("button Bind OSC launch... | the next OSC address nothing is bound to toggles this block on the bar"));
    EXPECT_TRUE(ui.has("button Bind OSC randomize... | the next OSC address nothing is bound to rolls this block's "
                       "step lanes \u2014 one undo entry per press"));
    EXPECT_TRUE(ui.has("button Bind OSC randomize (full range)... | the next OSC address nothing is bound to rolls "
                       "this block's step lanes \u2014 one undo entry per press"));
  }
  in.launch_address = "/x";
  // Index 1 is the full-range binding and index 0 the plain one, as the pick below shows: its
  // value is true.
  in.randomize_addresses[1] = "/r";
  MenuScript ui("Unbind OSC randomize (full range)");
  Collected c;
  MenuPicks p;
  block::context_ui(ui, in, c, p);
  EXPECT_TRUE(ui.has("small 8.5 #9aa2ab OSC launch: /x"));
  EXPECT_TRUE(ui.has("button Unbind OSC launch"));
  EXPECT_TRUE(ui.has("button Re-bind OSC launch..."));
  // A bound launch shows its address, Unbind and Re-bind in place of the plain Bind entry.
  EXPECT_TRUE(ui.starting("button Bind OSC launch").empty());
  EXPECT_TRUE(ui.has("button Unbind OSC randomize (full range) | bound to /r"));
  // The pick is an optional flag: empty means not pressed, and the value tells the full range from
  // the plain one. Testing the flag without testing for presence would mix the two up.
  EXPECT_EQ(p.unbind_randomize, std::optional<bool>(true));
  EXPECT_FALSE(p.bind_randomize);
}

// A mapping file of the test's own, so that OSC rows can be written.
struct OscMenu : ::testing::Test {
  // The variable naming the mapping file has to be set before the editor is created, and it refers
  // to the scratch folder. The declaration order does both: folder, environment, variable, editor.
  test::Scratch scratch;
  test::QuietEnv quiet;
  test::EnvVar map{"VESK_MIDI_CONFIG", (scratch / "midi.toml").string()};
  std::unique_ptr<Editor> e = test::editor_on(test::home_at(scratch.path));
  NodeId seq = *e->builder.add_in(kRootId, "sequencer");
  NodeId other = *e->builder.add_in(kRootId, "sequencer");

  // Writes a launch row through the editor's own bindings, with the node's id as text, the form in
  // which a mapping row names its block.
  void bind_launch(NodeId node, std::string address) {
    e->with_bindings([&](midi::ActiveBindings& b) {
      (void)b.edit([&](midi::MidiMap& rows) {
        midi::OscBinding row;
        row.address = address;
        row.launch = midi::node_id_str(node);
        rows.set_osc(row);
      });
    });
  }
};

TEST_F(OscMenu, UnbindRemovesExactlyThatRowAndBindStartsLearningAtOnce) {
  // Two rows for two blocks of the same kind, so removing too much would show in the second.
  bind_launch(seq, "/x");
  bind_launch(other, "/y");
  MenuPicks unbind;
  unbind.unbind_launch = true;
  // Handing the picks over directly leaves the menu out. An OSC pick acts inside this call, with
  // no deferred action to run.
  block::after_menu(*e, seq, unbind);
  EXPECT_EQ(e->osc_launch_binding(seq), std::nullopt);
  ASSERT_TRUE(e->osc_launch_binding(other));
  EXPECT_EQ(e->osc_launch_binding(other)->address, "/y");

  MenuPicks bind;
  // The value true asks for the full range; false would still be a request, for the plain one.
  bind.bind_randomize = true;
  block::after_menu(*e, seq, bind);
  ASSERT_TRUE(e->osc_learn);
  EXPECT_EQ(e->osc_learn->kind, OscLearnTarget::Kind::Randomize);
  EXPECT_EQ(e->osc_learn->node, seq);
  EXPECT_TRUE(e->osc_learn->full_range);
}

// ---- The three roads, end to end ----

TEST_F(BlockMenu, ASwatchIsOneRecolourEntryAppliedRightAfterTheBlock) {
  // One press makes one history entry, closes the menu and colours the block as soon as its record
  // is applied, with no frame in between.
  const size_t before = history_position();
  MenuScript ui;
  ui.click_swatch = 4;
  run(facts(bass), ui);
  EXPECT_TRUE(ui.closed);
  EXPECT_EQ(history_position(), before + 1);
  EXPECT_EQ(last_label(), "recolour 1 block");
  EXPECT_EQ(node(bass).color, std::optional<Color>(Color{0x3f, 0xcb, 0xb4}));
}

TEST_F(BlockMenu, ContainerizeWaitsForTheEditorsFrame) {
  const size_t before = history_position();
  // Stays empty unless the canvas function ran, so the comparison below also proves that it was
  // called.
  std::optional<size_t> during;  // the history while the canvas ran
  FrameSeams seams;
  seams.canvas = [&](FrameInput&) {
    // The pick is made in the middle of the frame. Moving the block now would change the grid
    // while it is being drawn, so the owner is still the root when the canvas is done.
    run(facts(bass), MenuScript("Containerize 1 block"));
    during = history_position();
    EXPECT_TRUE(e->deferred);
    EXPECT_EQ(node(bass).owner, std::optional<NodeId>(kRootId));
  };
  KeyHooks hooks;
  // Runs the canvas function first and the deferred action after it, within the same frame.
  run_frame(*e, input, hooks, CanvasArea{Rect{0, 0, 800, 600}, Pos{0, 0}}, seams);
  EXPECT_EQ(during, std::optional<size_t>(before));  // the canvas only recorded the pick
  EXPECT_FALSE(e->deferred);
  EXPECT_NE(node(bass).owner, std::optional<NodeId>(kRootId));
  EXPECT_EQ(history_position(), before + 1);
}

TEST_F(BlockMenu, AnOscPickStartsLearningBeforeTheNextBlockIsDrawn) {
  // No frame is run here: learning has begun by the time the block's menu returns.
  run(facts(lead), MenuScript("Bind OSC launch..."));
  ASSERT_TRUE(e->osc_learn);
  EXPECT_EQ(e->osc_learn->kind, OscLearnTarget::Kind::Launch);
  EXPECT_EQ(e->osc_learn->node, lead);
}

// ---- Refusals change nothing but the status ----

TEST_F(BlockMenu, APickWhoseCommandRefusesLeavesTheDocumentAndHistory) {
  // Through the block's record: warping a sampler with nothing loaded.
  const NodeId sampler = added("sampler", "s");
  e->mark_saved();
  // A full copy of the document, so that the comparison covers more than the fields this pick
  // might touch.
  const Document kept = doc();
  const size_t before = history_position();
  run(facts(sampler), MenuScript("Warp"));
  EXPECT_EQ(doc(), kept);
  EXPECT_EQ(history_position(), before);
  bool warned = false;
  // The refusal is told through an event and not through a return value, so the test looks for its
  // exact text among the drained events.
  for (const EditorEvent& ev : drain())
    if (const auto* w = ev.get<EditorEvent::StatusWarning>())
      warned = warned || w->text == "nothing to listen to \u2014 load a file into the block first";
  EXPECT_TRUE(warned);

  // Through the deferred action: a tail resized past its bounds.
  const NodeId mix = added("mixer", "mix");
  const Document held = doc();
  const size_t at = history_position();
  // Set directly, because a menu does not offer a size above the mixer's limit of 16.
  e->deferred = DeferredAction{DeferredAction::Kind::SetArity, mix, 17};
  run_deferred(*e);
  EXPECT_EQ(doc(), held);
  EXPECT_EQ(history_position(), at);
  const std::vector<std::string> lines = statuses(drain());
  // One message and no more; the block is named in it, and the rest of the text is left open.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("can't resize mix: ")) << lines[0];
}

// ---- The colour row ----

TEST(ColourRow, TheCurrentSwatchIsOutlinedAndAnOffPaletteColourOnlyWhenHovered) {
  struct Case {
    paint::Color32 current;
    std::optional<size_t> hovered;
    std::vector<size_t> outlined;
  };
  const Case cases[] = {
      {m::kSwatches[2], std::nullopt, {2}},
      {paint::Color32::rgb(0x123456), std::nullopt, {}},
      {paint::Color32::rgb(0x123456), 7, {7}},
      {paint::Color32::stored(0xe8, 0xbe, 0x4a, 0x80), std::nullopt, {}},  // all four channels must match
  };
  // Draws the row without a click. The first case is on the palette and outlined. The second is
  // off it and gets no outline; the third differs from it in nothing but the hovered swatch, which
  // is then outlined.
  for (const Case& c : cases) {
    MenuScript ui;
    ui.hover_swatch = c.hovered;
    std::optional<Collected::Recolor> pick;
    m::recolor_menu(ui, c.current, pick);
    std::vector<size_t> outlined;
    std::vector<paint::Color32> fills;
    for (const paint::Shape& s : ui.recorder.shapes) {
      if (s.kind == paint::Shape::Kind::RectFilled) fills.push_back(s.fill);
      if (s.kind == paint::Shape::Kind::RectStroked) {
        EXPECT_EQ(s.stroke, m::kSwatchOutline);
        // An outline is painted after the fill of its own swatch, so the latest fill gives the
        // swatch's index. With three fills seen, the outline belongs to swatch 2.
        outlined.push_back(fills.size() - 1);
      }
    }
    EXPECT_EQ(fills, std::vector<paint::Color32>(m::kSwatches.begin(), m::kSwatches.end()));
    EXPECT_EQ(outlined, c.outlined);
    // Drawing and hovering must leave the pick empty; a click alone fills it.
    EXPECT_FALSE(pick);
  }
  MenuScript ui("Default");
  std::optional<Collected::Recolor> pick;
  m::recolor_menu(ui, m::kSwatches[0], pick);
  ASSERT_TRUE(pick);
  // The pick is there but holds no colour, which means going back to the default. An empty pick
  // would mean that nothing was pressed.
  EXPECT_EQ(pick->colour, std::nullopt);
}

// ---- The output menu ----

TEST(OutputMenu, EntriesAndSelectionsByBindingAndDevice) {
  using shell::OutputBinding;
  using shell::OutputRig;
  struct Case {
    const char* what;
    OutputRig rig;
    std::string port;
    uint64_t index;
    std::vector<std::string> lines;  // the menu, from its header
  };
  // Names the open device "Card" with a given number of channels; the cases vary the count while
  // the device stays the same.
  const auto active = [](uint32_t channels) { return std::pair{std::string("Card"), channels}; };
  const std::string note = std::string("small 9 #9aa2ab ") + std::string(m::kOtherDevice);
  // Unbound, the port index picks the pair: port 1 gets channels 2 and 3. Seven channels give
  // three pairs and one gives none. With the port bound to a device that is not the open one, the
  // pairs of the open device are listed but disabled, and a note follows. Of two rows that match
  // the port, the first decides: channel 4 wins over 0.
  const Case cases[] = {
      {"unbound, 8 channels, port 1",
       {{"Card", "USB"}, {}, active(8)},
       "main", 1,
       {"text main \u2192 default device \u00b7 2\u20133", "sep", "select Default [on]", "select Card", "select USB", "sep",
        "text channels on Card", "select 0\u20131", "select 2\u20133 [on]", "select 4\u20135", "select 6\u20137"}},
      {"7 channels: the odd one gets no pair",
       {{"Card"}, {}, active(7)},
       "main", 0,
       {"text main \u2192 default device \u00b7 0\u20131", "sep", "select Default [on]", "select Card", "sep",
        "text channels on Card", "select 0\u20131 [on]", "select 2\u20133", "select 4\u20135"}},
      {"1 channel: no pair",
       {{"Card"}, {}, active(1)},
       "main", 0,
       {"text main \u2192 default device \u00b7 0\u20131", "sep", "select Default [on]", "select Card", "sep",
        "text channels on Card"}},
      {"bound to another device",
       {{"Card", "USB"}, {OutputBinding{"main", "USB", 2}}, active(4)},
       "main", 0,
       {"text main \u2192 USB \u00b7 2\u20133", "sep", "select Default", "select Card", "select USB [on]", "sep",
        "text channels on Card", "select 0\u20131 [off]", "select 2\u20133 [off]", note}},
      {"a port text \"0\" binds port 0; the first matching row wins",
       {{"Card"}, {OutputBinding{"0", "Card", 4}, OutputBinding{"main", "Card", 0}}, active(6)},
       "main", 0,
       {"text main \u2192 Card \u00b7 4\u20135", "sep", "select Default", "select Card [on]", "sep",
        "text channels on Card", "select 0\u20131", "select 2\u20133", "select 4\u20135 [on]"}},
      {"no open device: the menu ends after the devices",
       {{"Card"}, {OutputBinding{"main", "Gone", 0}}, std::nullopt},
       "main", 0,
       {"text main \u2192 Gone \u00b7 0\u20131", "sep", "select Default", "select Card"}},
      {"no channels at all",
       {{}, {}, active(0)},
       "main", 0,
       {"text main \u2192 default device \u00b7 0\u20131", "sep", "select Default [on]", "sep", "text channels on Card"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The script presses nothing, so the pick has to stay empty however the menu looks.
    MenuScript ui;
    Collected::OutputPick pick;
    m::output_menu(ui, c.rig, c.port, c.index, pick);
    EXPECT_EQ(ui.log, c.lines);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(pick));
  }
  // Picks: a device by its name, a pair by its first channel; a disabled pair takes no click.
  const OutputRig rig{{"Card", "USB"}, {}, active(8)};
  struct Pick {
    std::string click;
    Collected::OutputPick want;
  };
  const Pick picks[] = {{"Default", Collected::OutputDefault{}},
                        {"USB", Collected::OutputDevice{"USB"}},
                        {"6\u20137", Collected::OutputChannel{6}}};
  for (const Pick& p : picks) {
    MenuScript ui(p.click);
    Collected::OutputPick pick;
    m::output_menu(ui, rig, "main", 0, pick);
    // The index compares which kind of pick was made; the name or channel inside is checked below,
    // for the kinds that have one.
    EXPECT_EQ(pick.index(), p.want.index()) << p.click;
    if (const auto* ch = std::get_if<Collected::OutputChannel>(&pick)) {
      // A pair stands for its first channel: 6 for "6–7".
      EXPECT_EQ(ch->first, 6u);
    }
    if (const auto* dev = std::get_if<Collected::OutputDevice>(&pick)) {
      EXPECT_EQ(dev->name, "USB");
    }
  }
  MenuScript ui("0\u20131");
  Collected::OutputPick pick;
  // The port is bound to USB while Card is open, so its pair is disabled and the scripted click on
  // it has no effect.
  m::output_menu(ui, OutputRig{{"USB"}, {OutputBinding{"main", "USB", 0}}, active(2)}, "main", 0, pick);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(pick));
}

TEST(OutputMenu, HugeNumbersNeitherWrapNorListWithoutEnd) {
  // The largest 64-bit number plus one does not fit in 64 bits. The text has to show
  // 18446744073709551616 and not wrap round to 0.
  EXPECT_EQ(m::pair_text(18446744073709551615ull), "18446744073709551615\u201318446744073709551616");
  const shell::OutputRig rig{{}, {}, std::pair{std::string("Big"), 4294967295u}};
  // Port 2^63 starts at channel 2^64, so doubling the index must not overflow either.
  EXPECT_EQ(m::output_header(rig, "main", 9223372036854775808ull),
            "main \u2192 default device \u00b7 18446744073709551616\u201318446744073709551617");
  MenuScript ui;
  Collected::OutputPick pick;
  m::output_menu(ui, rig, "main", 0, pick);
  const std::vector<std::string> pairs = ui.starting("select ");
  // Over four billion channels would give more than two billion pairs. The list stops at
  // kMaxPairs, and the last pair starts at channel 2 × (kMaxPairs - 1).
  ASSERT_EQ(pairs.size(), 1 + m::kMaxPairs);  // "Default" and the pairs
  EXPECT_EQ(pairs.back(), fmt::format("select {}", m::pair_text(2 * (m::kMaxPairs - 1))));
}

// ---- Scales ----

TEST(Scales, CellsOfAScaleOnARoot) {
  const auto major = m::kScales[1], minor = m::kScales[2], chromatic = m::kScales[0];
  // Cell 0 is A, so C is cell 3. C major takes the steps 0, 2, 4, 5, 7, 9 and 11 from there, which
  // wrap round to the cells 3, 5, 7, 8, 10, 0 and 2. A minor has the same notes, so both scales
  // give this one array.
  const std::array<float, 12> c_major{1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0};
  EXPECT_EQ(m::scale_cells(major.mask, 3), c_major);  // C
  EXPECT_EQ(m::scale_cells(minor.mask, 0), c_major);  // A
  for (size_t root = 0; root < 12; ++root) {
    std::array<float, 12> ones;
    ones.fill(1.0f);
    EXPECT_EQ(m::scale_cells(chromatic.mask, root), ones) << root;
  }
  EXPECT_EQ(m::kRoots[3], "C");
  // A root outside 0 to 11 ends the program with a message; callers have to keep within the
  // twelve.
  EXPECT_DEATH((void)m::scale_cells(major.mask, 12), "one of the twelve pitch classes");
}

TEST(Scales, OnlyATwelveCellArrayWithinZeroToOneQualifiesAndTheFirstWins) {
  // Both of these qualify, with different controls, so the result tells which one was taken.
  const ArraySpec good{.name = "scale", .min_len = 12, .max_len = 12, .min = 0, .max = 1, .control = 7};
  const ArraySpec second{.name = "other", .min_len = 12, .max_len = 12, .min = 0, .max = 1, .control = 8};
  const ArraySpec loud{.name = "loud", .min_len = 12, .max_len = 12, .min = 0, .max = 2.0f, .control = 1};
  const ArraySpec loose{.name = "loose", .min_len = 1, .max_len = 12, .min = 0, .max = 1, .control = 2};
  const ArraySpec odd{.name = "nan", .min_len = 12, .max_len = 12, .min = std::nanf(""), .max = 1, .control = 3};
  // Each misses one condition: a maximum above 1, a length that may vary, a minimum that is not a
  // number. NaN compares as false, so that range cannot pass as 0 to 1.
  const ArraySpec none[] = {loud, loose, odd};
  EXPECT_EQ(m::scale_array(none), nullptr);
  const ArraySpec two[] = {loud, good, second};
  ASSERT_NE(m::scale_array(two), nullptr);
  EXPECT_EQ(m::scale_array(two)->control, 7);

  // The label occurs under each scale and the script presses the first. Eight scales with twelve
  // roots make the 96 buttons.
  MenuScript ui("C#");
  m::ArrayPick pick;
  m::scale_menu(ui, good, pick);
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->first, ControlId{7});
  EXPECT_EQ(ui.starting("menu ").size(), 8u);
  EXPECT_EQ(ui.starting("button ").size(), 96u);
}

// ---- Randomize ----

TEST(Randomize, OneLaneIsTwoButtonsSeveralAreTwoSubmenus) {
  // The picks identify a lane by its control, so the two lanes get different ones.
  static const ArraySpec steps{.name = "steps", .control = 5};
  static const ArraySpec gates{.name = "gates", .control = 6};
  const ArraySpec* one[] = {&steps};
  {
    // With a single lane there is no submenu: the lane's name is part of the two labels, and a
    // press names that lane by its control.
    MenuScript ui("Randomize (full range) steps");
    std::optional<Collected::Randomize> pick;
    m::randomize_section(ui, one, pick);
    EXPECT_EQ(ui.log, (std::vector<std::string>{
                          "button Randomize steps | \u2325D \u2014 gates at their density, values inside their own span",
                          "button Randomize (full range) steps | \u2325\u21e7D \u2014 gates at 50 %, values anywhere in the "
                          "declared range"}));
    ASSERT_TRUE(pick);
    EXPECT_FALSE(pick->all);
    EXPECT_EQ(pick->lane, ControlId{5});
    EXPECT_TRUE(pick->full_range);
  }
  const ArraySpec* two[] = {&steps, &gates};
  MenuScript ui;
  std::optional<Collected::Randomize> none;
  m::randomize_section(ui, two, none);
  const std::string tip(m::kRandomizeTip), full(m::kFullRangeTip);
  // Several lanes give the same list twice, once for each range. The tooltip is what tells equal
  // labels apart, and "all lanes" stands last, behind a separator.
  EXPECT_EQ(ui.log, (std::vector<std::string>{"menu Randomize", "button steps | " + tip, "button gates | " + tip, "sep",
                                              "button all lanes | " + tip, "end", "menu Randomize (full range)",
                                              "button steps | " + full, "button gates | " + full, "sep",
                                              "button all lanes | " + full, "end"}));
  // "all lanes" of the full-range submenu: every lane, that submenu's flag.
  std::optional<Collected::Randomize> pick;
  MenuScript full_ui;
  m::lanes_menu(full_ui, two, m::kFullRangeTip, true, pick);
  // Presses the entry for all lanes. The range flag comes from the caller of lanes_menu and not
  // from the entry.
  MenuScript all("all lanes");
  m::lanes_menu(all, two, m::kFullRangeTip, true, pick);
  ASSERT_TRUE(pick);
  EXPECT_TRUE(pick->all);
  EXPECT_TRUE(pick->full_range);
}

}  // namespace vesk::editor::canvas::context_test
