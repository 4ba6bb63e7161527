// The Bindings panel's add form without a toolkit, over an editor whose mapping file lives in a
// scratch folder: the word match, the visible targets and their steps, the keys a frame reads,
// what a frame's outcome does, the mode switch, the controller's note, the add's failures and its
// success, the confirmation of the OSC learn popup's pick, and one target row's face.

#include "vesk_view/overlays/bindings_add.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "editor_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_view/editor/osc_pick.hpp"
#include "vesk_view/overlays/bindings_panel.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::bindings_add_test {
namespace {

namespace bp = overlays::bindings_panel;
namespace fs = std::filesystem;
using Mode = bp::BindingAdd::Mode;
using Focus = bp::BindingAdd::Focus;
using Target = midi::Bindable::Target;

midi::OscSeen heard_at(std::string address, std::optional<float> value) {
  midi::OscSeen s;
  s.address = std::move(address);
  s.value = value;
  s.activity = 0.5f;
  return s;
}

// An editor over a scratch machine: "Bass", a ladder, with nothing bound yet.
struct AddRig {
  test::Scratch scratch;
  test::QuietEnv quiet;
  dorvek::testkit::EnvVar map_var{"VESK_MIDI_CONFIG", (scratch / "midi.toml").string()};
  std::unique_ptr<Editor> e;
  NodeId bass;
  ParamRef cutoff, resonance;

  AddRig() {
    fs::create_directories(scratch / "home");
    e = test::editor_on(test::home_at(scratch / "home"));
    bass = e->builder.add("ladder").value();
    e->builder.doc_mut().node_mut(bass)->name = "Bass";
    for (const ParamValue& p : e->builder.doc().node(bass)->params) {
      if (p.name == "cutoff") cutoff = {bass, p.control};
      if (p.name == "resonance") resonance = {bass, p.control};
    }
    e->bindings_panel.open = true;
    bp::open_binding_add(*e);
  }
  bp::BindingAdd& form() {
    bp::BindingAdd* f = bp::binding_add_form(*e);
    EXPECT_NE(f, nullptr);
    static bp::BindingAdd none;
    return f ? *f : none;
  }
  std::vector<midi::BindingRow> rows() const { return midi::rows(e->bindings.cut(), e->builder.doc(), *e->registry); }
  std::vector<midi::Bindable> visible() {
    return bp::visible_targets(midi::bindable_targets(e->builder.doc(), *e->registry), form());
  }
  std::string label_of(const ParamRef& knob) const { return *midi::knob_name(e->builder.doc(), knob); }
};

Target knob(const ParamRef& k) { return {Target::Kind::Knob, k, 0}; }
Target macro(uint8_t slot) { return {Target::Kind::Macro, {}, slot}; }

TEST(BindingAdd, EveryWordOfTheQueryInAnyOrderCaseIgnored) {
  const struct {
    const char* label;
    const char* query;
    bool matches;
  } cases[] = {
      {"Bass / Ladder \u203a cutoff", "lad cut", true},
      {"Bass / Ladder \u203a resonance", "lad cut", false},
      {"Bass / Ladder \u203a cutoff", "cut lad", true},
      {"Bass / Ladder \u203a cutoff", "LADDER  Cut", true},
      {"Bass / Ladder \u203a cutoff", "", true},
      {"Bass / Ladder \u203a cutoff", "   ", true},
      {"\u00c9cho \u203a mix", "\u00e9cho", true},
      {"Macro 3 (unassigned)", "macro 4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bp::add::matches(c.label, c.query), c.matches) << c.label << " | " << c.query;
}

TEST(BindingAdd, VisibleTargetsTheChoiceAndItsSteps) {
  AddRig r;
  const std::vector<midi::Bindable> osc = r.visible();
  ASSERT_GT(osc.size(), 9u);
  EXPECT_EQ(osc[0].target, macro(0));
  r.form().mode = Mode::Midi;
  const std::vector<midi::Bindable> midi_only = r.visible();
  EXPECT_EQ(midi_only.size(), osc.size() - 8);  // no macros over MIDI
  for (const midi::Bindable& b : midi_only) EXPECT_EQ(b.target.kind, Target::Kind::Knob);
  r.form().mode = Mode::Osc;

  // The search narrows; a choice the search hides counts as the first row.
  r.form().query = "bass";
  const std::vector<midi::Bindable> knobs = r.visible();
  ASSERT_GE(knobs.size(), 2u);
  EXPECT_EQ(bp::binding_add_chosen(*r.e)->target, knobs[0].target);  // nothing chosen: the first
  r.form().chosen = macro(2);
  EXPECT_EQ(bp::chosen_index(knobs, r.form()), 0u);
  EXPECT_EQ(bp::binding_add_chosen(*r.e)->target, knobs[0].target);

  // ↑ at the first stays; ↓ walks to the last and stays there.
  bp::step_binding_add_target(*r.e, false);
  EXPECT_EQ(r.form().chosen, knobs[0].target);
  for (size_t i = 0; i < knobs.size() + 2; ++i) bp::step_binding_add_target(*r.e, true);
  EXPECT_EQ(r.form().chosen, knobs.back().target);
  bp::step_binding_add_target(*r.e, false);
  EXPECT_EQ(r.form().chosen, knobs[knobs.size() - 2].target);

  // An empty list: no choice and no step.
  r.form().query = "no such knob";
  r.form().chosen.reset();
  EXPECT_FALSE(bp::binding_add_chosen(*r.e));
  bp::step_binding_add_target(*r.e, true);
  EXPECT_FALSE(r.form().chosen);
}

TEST(BindingAdd, KeysAreReadOnlyWhileAFieldHoldsTheKeyboard) {
  AddRig r;
  const auto press = [](Key k) { return KeyEvent{k, true, false, mods::kNone, false}; };
  r.e->osc_seen = {heard_at("/a", 0.5f), heard_at("/b", 0.5f)};

  // No field focused: the keys stay for others.
  FrameInput idle;
  idle.keys = {press(Key::ArrowDown), press(Key::Enter), press(Key::Escape)};
  const bp::AddKeys none = bp::binding_add_keys(*r.e, idle, bp::AddField::None);
  EXPECT_FALSE(none.down || none.enter || none.closed);
  EXPECT_TRUE(idle.unconsumed_press());
  EXPECT_NE(bp::binding_add_form(*r.e), nullptr);

  // The source field in OSC mode: ↓ steps the heard addresses and is consumed.
  FrameInput source;
  source.keys = {press(Key::ArrowDown), press(Key::ArrowDown)};
  (void)bp::binding_add_keys(*r.e, source, bp::AddField::Source);
  EXPECT_EQ(r.form().pick.chosen, "/b");  // ↓ from no highlight: the second row
  EXPECT_TRUE(source.unconsumed_press());  // one ↓ a frame; the other waits
  FrameInput again;
  again.keys = {press(Key::ArrowUp)};
  (void)bp::binding_add_keys(*r.e, again, bp::AddField::Source);
  EXPECT_EQ(r.form().pick.chosen, "/a");
  EXPECT_FALSE(again.unconsumed_press());

  // Enter in the source field sends the keyboard to the search and adds nothing.
  FrameInput enter;
  enter.keys = {press(Key::Enter)};
  const bp::AddKeys in_source = bp::binding_add_keys(*r.e, enter, bp::AddField::Source);
  bp::after_binding_add(*r.e, bp::AddField::Source, in_source, {});
  EXPECT_EQ(r.form().focus, Focus::Target);
  EXPECT_TRUE(r.rows().empty());
  EXPECT_TRUE(r.e->take_outbox().empty());

  // The search field: ↓ steps the targets, consumed.
  FrameInput down;
  down.keys = {press(Key::ArrowDown)};
  (void)bp::binding_add_keys(*r.e, down, bp::AddField::Target);
  EXPECT_EQ(r.form().chosen, macro(1));
  EXPECT_FALSE(down.unconsumed_press());

  // Escape discards the form, and nothing else happens in that frame.
  FrameInput escape;
  escape.keys = {press(Key::Escape), press(Key::Enter)};
  const bp::AddKeys gone = bp::binding_add_keys(*r.e, escape, bp::AddField::Target);
  EXPECT_TRUE(gone.closed);
  EXPECT_FALSE(gone.enter);
  EXPECT_EQ(bp::binding_add_form(*r.e), nullptr);
}

TEST(BindingAdd, EnterInTheSearchAddsTheFirstMatchOfTheSearchAsEdited) {
  AddRig r;
  r.form().pick.typed = "/y";
  r.form().chosen = knob(r.resonance);
  // The search edited in this frame drops the choice: Enter adds the first knob it matches.
  r.form().query = "cutoff";
  bp::AddOutcome edited;
  edited.query_edited = true;
  FrameInput enter;
  enter.keys = {KeyEvent{Key::Enter, true, false, mods::kNone, false}};
  const bp::AddKeys keys = bp::binding_add_keys(*r.e, enter, bp::AddField::Target);
  bp::after_binding_add(*r.e, bp::AddField::Target, keys, edited);
  EXPECT_EQ(bp::binding_add_form(*r.e), nullptr);
  const std::vector<midi::BindingRow> rows = r.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].source, "/y");
  EXPECT_EQ(rows[0].knob, r.cutoff);
}

TEST(BindingAdd, OutcomesPickedAddressClickedRowCancelAndModeSwitch) {
  AddRig r;
  r.e->osc_seen = {heard_at("/deck/1", 0.5f)};
  bp::AddOutcome picked;
  picked.picked = "/deck/1";
  bp::after_binding_add(*r.e, bp::AddField::None, {}, picked);
  EXPECT_EQ(r.form().pick.typed, "/deck/1");
  EXPECT_EQ(r.form().focus, Focus::Target);

  r.form().focus = Focus::Done;
  bp::AddOutcome clicked;
  clicked.clicked = macro(3);
  bp::after_binding_add(*r.e, bp::AddField::None, {}, clicked);
  EXPECT_EQ(r.form().chosen, macro(3));
  EXPECT_EQ(r.form().focus, Focus::Target);

  // OSC → MIDI: a chosen macro goes, the search stays, the source starts empty.
  r.form().query = "x";
  r.form().controller = "cc1";
  bp::AddOutcome to_midi;
  to_midi.mode = Mode::Midi;
  bp::after_binding_add(*r.e, bp::AddField::None, {}, to_midi);
  EXPECT_EQ(r.form().mode, Mode::Midi);
  EXPECT_FALSE(r.form().chosen);
  EXPECT_EQ(r.form().query, "x");
  EXPECT_TRUE(r.form().pick.typed.empty());
  EXPECT_TRUE(r.form().controller.empty());
  EXPECT_EQ(r.form().focus, Focus::Source);

  // A chosen knob survives the switch back.
  r.form().chosen = knob(r.cutoff);
  r.form().controller = "74";
  bp::switch_binding_add_mode(r.form(), Mode::Osc);
  EXPECT_EQ(r.form().chosen, knob(r.cutoff));
  EXPECT_TRUE(r.form().controller.empty());

  bp::AddOutcome cancel;
  cancel.cancel = true;
  bp::after_binding_add(*r.e, bp::AddField::None, {}, cancel);
  EXPECT_EQ(bp::binding_add_form(*r.e), nullptr);
  EXPECT_TRUE(r.e->take_outbox().empty());
}

TEST(BindingAdd, TheControllerNoteAndTheRepaintOfOscMode) {
  for (const char* readable : {"", "   ", "74", "cc74", "pitch_bend"}) {
    const bp::SourceNote note = bp::controller_note(readable);
    EXPECT_FALSE(note.error) << readable;
    EXPECT_EQ(note.text, "on any device \u00b7 takes the controller over from what it drove");
  }
  const bp::SourceNote bad = bp::controller_note("cc 74");
  EXPECT_TRUE(bad.error);
  EXPECT_EQ(bad.text, "\"cc 74\" is not a MIDI source \u2014 a CC number 0\u2013127, pitch_bend or aftertouch");
  EXPECT_EQ(bp::kErrorText, paint::Color32::rgb(0xe05a4e));

  AddRig r;
  FrameInput input;
  r.e->bindings_panel.repaint_ms.reset();
  (void)bp::binding_add_keys(*r.e, input, bp::AddField::None);
  EXPECT_EQ(r.e->bindings_panel.repaint_ms, 100u);
  r.e->bindings_panel.repaint_ms = 33u;  // a lit row asks sooner: kept
  (void)bp::binding_add_keys(*r.e, input, bp::AddField::None);
  EXPECT_EQ(r.e->bindings_panel.repaint_ms, 33u);
  r.form().mode = Mode::Midi;
  r.e->bindings_panel.repaint_ms.reset();
  (void)bp::binding_add_keys(*r.e, input, bp::AddField::None);
  EXPECT_FALSE(r.e->bindings_panel.repaint_ms);
}

TEST(BindingAdd, AFailedAddIsPostedOnceAndKeepsTheForm) {
  struct Case {
    const char* name;
    Mode mode;
    const char* typed;
    const char* query;
    const char* message;
  };
  const Case cases[] = {
      {"nothing typed or heard", Mode::Osc, "", "", "can't bind OSC: type an OSC address \u2014 it starts with /"},
      {"a lone slash", Mode::Osc, "/", "", "can't bind OSC: an OSC address names something after the /"},
      {"no target", Mode::Osc, "/x", "no such knob", "no target matches the filter"},
      {"an unreadable controller", Mode::Midi, "cc", "",
       "\"cc\" is not a MIDI source \u2014 a CC number 0\u2013127, pitch_bend or aftertouch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddRig r;
    r.form().mode = c.mode;
    (c.mode == Mode::Osc ? r.form().pick.typed : r.form().controller) = c.typed;
    r.form().query = c.query;
    const bp::BindingAdd before = r.form();
    const midi::Line added = bp::confirm_binding_add(*r.e);
    const std::vector<std::string> lines = test::take_statuses(*r.e);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), c.message);
    EXPECT_EQ(lines, std::vector<std::string>{c.message});
    const bp::BindingAdd& after = r.form();
    EXPECT_EQ(after.pick, before.pick);
    EXPECT_EQ(after.controller, before.controller);
    EXPECT_EQ(after.query, before.query);
    EXPECT_TRUE(r.rows().empty());
  }

  // No form at all.
  AddRig r;
  r.e->bindings_panel.add.reset();
  const midi::Line none = bp::confirm_binding_add(*r.e);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "nothing is being added");
  EXPECT_EQ(test::take_statuses(*r.e), std::vector<std::string>{"nothing is being added"});
}

TEST(BindingAdd, AnUnwritableMappingFileIsReportedOnceAndTheFormStays) {
  AddRig r;
  // The mapping file's folder is a plain file: nothing can be written under it.
  std::ofstream(r.scratch / "blocked") << "x";
  dorvek::testkit::EnvVar blocked{"VESK_MIDI_CONFIG", (r.scratch / "blocked" / "midi.toml").string()};
  r.form().pick.typed = "/x";
  r.form().chosen = knob(r.cutoff);
  const midi::Line added = bp::confirm_binding_add(*r.e);
  ASSERT_FALSE(added);
  const std::vector<std::string> lines = test::take_statuses(*r.e);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], added.error());
  EXPECT_NE(bp::binding_add_form(*r.e), nullptr);
  EXPECT_EQ(r.form().pick.typed, "/x");
}

TEST(BindingAdd, ASuccessfulAddIsPostedOnceRevealedAndClearsAFilterThatHidesIt) {
  AddRig r;
  r.e->osc_seen = {heard_at("/fader/1", 100.0f)};
  r.e->bindings_panel.filter = "resonance";
  r.form().pick.typed = "/fader/1";
  r.form().query = "cutoff";
  const midi::Line added = bp::confirm_binding_add(*r.e);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, "/fader/1");
  EXPECT_EQ(test::take_statuses(*r.e), std::vector<std::string>{"Bound /fader/1 to cutoff"});
  EXPECT_EQ(bp::binding_add_form(*r.e), nullptr);
  EXPECT_EQ(r.e->bindings_panel.reveal, "/fader/1");
  EXPECT_TRUE(r.e->bindings_panel.scroll_once);
  EXPECT_TRUE(r.e->bindings_panel.filter.empty());
  // The heard value (100) set the row's range: 0 to 127.
  const std::vector<midi::BindingRow> rows = r.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].span, midi::RowSpan::range(0, 127));

  // A filter that shows the new row stays; MIDI adds "cc74" and reveals it.
  bp::open_binding_add(*r.e);
  r.e->bindings_panel.filter = "bass";
  r.form().mode = Mode::Midi;
  r.form().controller = " CC74 ";
  r.form().chosen = knob(r.resonance);
  const midi::Line mapped = bp::confirm_binding_add(*r.e);
  ASSERT_TRUE(mapped) << mapped.error();
  EXPECT_EQ(*mapped, "cc74");
  EXPECT_EQ(r.e->bindings_panel.filter, "bass");
  EXPECT_EQ(r.e->bindings_panel.reveal, "cc74");
  EXPECT_EQ(test::take_statuses(*r.e).size(), 1u);
  EXPECT_EQ(bp::bound_knobs(r.rows(), Mode::Midi), std::vector<ParamRef>{r.resonance});
  EXPECT_EQ(bp::bound_knobs(r.rows(), Mode::Osc), std::vector<ParamRef>{r.cutoff});
}

TEST(BindingAdd, TheLearnPopupsPickBindsWithTheHeardValueOrSaysWhyNot) {
  AddRig r;
  // The heard list reaches the editor as it is, order kept.
  const std::vector<midi::OscSeen> heard = {heard_at("/z", std::nullopt), heard_at("/m", 300.0f),
                                            heard_at("/a", 0.5f)};
  set_osc_seen(*r.e, heard);
  EXPECT_EQ(r.e->osc_seen, heard);

  // Nothing typed, nothing heard: the empty text's address error.
  set_osc_seen(*r.e, {});
  r.e->start_osc_learn(OscLearnTarget::of_knob(r.cutoff));
  (void)r.e->take_outbox();
  EXPECT_FALSE(confirm_osc_pick(*r.e));
  EXPECT_EQ(test::take_statuses(*r.e),
            std::vector<std::string>{"can't bind OSC: type an OSC address \u2014 it starts with /"});
  EXPECT_TRUE(r.e->osc_learn);

  // A heard address with a value of 300: the range runs 0 to 300.
  set_osc_seen(*r.e, heard);
  r.e->osc_picker.chosen = "/m";
  EXPECT_TRUE(confirm_osc_pick(*r.e));
  EXPECT_FALSE(r.e->osc_learn);
  std::vector<midi::BindingRow> rows = r.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].source, "/m");
  EXPECT_EQ(rows[0].span, midi::RowSpan::range(0, 300));

  // A heard bang passes no value: the knob's plain range.
  r.e->start_osc_learn(OscLearnTarget::of_knob(r.resonance));
  r.e->osc_picker.typed = "/z";
  EXPECT_TRUE(confirm_osc_pick(*r.e));
  rows = r.rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].source, "/z");
  EXPECT_EQ(rows[1].span, midi::RowSpan::range(0, 1));
}

TEST(BindingAdd, TheHeardListIsWantedWhileLearningOrTheFormListens) {
  AddRig r;
  EXPECT_TRUE(wants_osc_seen(*r.e));  // the form is open in OSC mode
  r.form().mode = Mode::Midi;
  EXPECT_FALSE(wants_osc_seen(*r.e));
  r.e->bindings_panel.add.reset();
  EXPECT_FALSE(wants_osc_seen(*r.e));
  r.e->start_osc_learn(OscLearnTarget::of_knob(r.cutoff));
  EXPECT_TRUE(wants_osc_seen(*r.e));
}

TEST(BindingAdd, ATargetRowsFaceTagAndCutLabel) {
  using paint::Shape;
  const midi::Bindable knob_target{"Bass / Ladder \u203a cutoff", {Target::Kind::Knob, {}, 0}};
  const midi::Bindable macro_target{"Macro 1 (unassigned)", {Target::Kind::Macro, {}, 0}};
  EXPECT_EQ(bp::target_tag(macro_target, true), "macro");  // macro beats bound
  EXPECT_EQ(bp::target_tag(knob_target, true), "bound");
  EXPECT_FALSE(bp::target_tag(knob_target, false));

  struct Case {
    bool chosen, hovered;
    std::optional<paint::Color32> fill;
  };
  for (const Case& c : {Case{true, true, bp::kTargetChosen}, Case{false, true, bp::kTargetHovered},
                        Case{false, false, std::nullopt}}) {
    paint::RecordingPainter p;
    bp::paint_target_row(p, paint::Rect{10, 20, 310, 38}, knob_target, c.chosen, false, c.hovered);
    const std::vector<Shape> fills = p.of(Shape::Kind::RectFilled);
    ASSERT_EQ(fills.size(), c.fill ? 1u : 0u);
    if (c.fill) {
      EXPECT_EQ(fills[0].fill, *c.fill);
      EXPECT_EQ(fills[0].radius, 3.0f);
      EXPECT_EQ(fills[0].points, (std::vector<paint::Pt>{{10, 20}, {310, 38}}));
    }
    EXPECT_EQ(p.shapes.front().kind, Shape::Kind::PushClip);
    EXPECT_EQ(p.shapes.back().kind, Shape::Kind::PopClip);
  }
  EXPECT_EQ(bp::kTargetChosen, paint::Color32::stored(15, 49, 43, 61));
  EXPECT_EQ(bp::kTargetHovered, paint::Color32::stored(12, 12, 12, 12));

  // The tag right-aligned 6 in; the label from 6 in, whole when it fits.
  paint::RecordingPainter tagged;
  bp::paint_target_row(tagged, paint::Rect{0, 0, 300, 18}, macro_target, false, false, false);
  std::vector<Shape> texts = tagged.of(Shape::Kind::Text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "macro");
  EXPECT_EQ(texts[0].font, paint::proportional(8.0f));
  EXPECT_FLOAT_EQ(texts[0].points[0].x, 300.0f - 6.0f - 5 * 4.0f);
  EXPECT_EQ(texts[0].fill, bp::kTargetTag);
  EXPECT_EQ(texts[1].text, "Macro 1 (unassigned)");
  EXPECT_FLOAT_EQ(texts[1].points[0].x, 6.0f);
  EXPECT_EQ(texts[1].fill, bp::kTargetLabel);

  // A long label is cut with "…" to the room before the tag; a narrow row keeps 10 points.
  const midi::Bindable long_target{std::string(200, 'w'), {Target::Kind::Knob, {}, 0}};
  paint::RecordingPainter cut;
  bp::paint_target_row(cut, paint::Rect{0, 0, 120, 18}, long_target, false, true, false);
  texts = cut.of(Shape::Kind::Text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[1].text.ends_with("\u2026"));
  const float room = (120.0f - 6.0f - 5 * 4.0f - 6.0f) - 6.0f;  // the tag "bound" is 5 × 4 wide
  EXPECT_LE(cut.measure(paint::proportional(10.0f), texts[1].text).x, room);
  EXPECT_GT(texts[1].text.size(), 4u);

  paint::RecordingPainter narrow;
  bp::paint_target_row(narrow, paint::Rect{0, 0, 30, 18}, long_target, false, true, false);
  texts = narrow.of(Shape::Kind::Text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_FALSE(texts[1].text.empty());  // cut to 10 points, not to nothing
}

}  // namespace
}  // namespace vesk::editor::bindings_add_test
