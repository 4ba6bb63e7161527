// The Bindings panel without a toolkit: the filter, the two lists, the pill's and headers' texts,
// where the panel hangs and how the grip sizes it, the remembered open flag and width, the typed
// fields of a row and the acts a frame performs.

#include "vesk_view/overlays/bindings_panel.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "editor_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/binding_edits.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_midi/resolve.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::bindings_panel_test {
namespace {

namespace bp = overlays::bindings_panel;
namespace fs = std::filesystem;
using controls::field::FieldOutcome;
using controls::field::Target;

// Span, drives, dangling, node and action stay at their defaults here; a test that needs one sets
// it on the returned row, as the layout and painting tests below do.
midi::BindingRow row(std::string key, midi::RowInput input, std::string source, std::string target,
                     std::optional<std::string> device = std::nullopt, std::optional<std::string> detail = std::nullopt) {
  midi::BindingRow r;
  r.key = std::move(key);
  r.input = input;
  r.source = std::move(source);
  r.target = std::move(target);
  r.device = std::move(device);
  r.detail = std::move(detail);
  return r;
}

// Keeps the order in which the events were posted and passes over other kinds of event. A test
// that wants to know nothing at all was posted therefore checks that take_outbox() is empty
// instead of using this.
std::vector<std::string> statuses_of(const std::vector<EditorEvent>& events) {
  std::vector<std::string> out;
  for (const EditorEvent& e : events)
    if (const auto* s = e.get<EditorEvent::Status>()) out.push_back(s->text);
  return out;
}

// The filter is trimmed and both sides are compared without regard to case, so "/fader" finds
// "/Fader/1". The key and the device are not searched: "cc74@" and "keys" find nothing although
// the first row has the key "cc74@Keys" and the device "Keys".
TEST(BindingsPanel, TheFilterReadsSourceTargetAndDetailInLowerCase) {
  const midi::BindingRow cc = row("cc74@Keys", midi::RowInput::Midi, "CC 74", "Bass / Ladder \u203a cutoff", "Keys",
                                  "inverted");
  const midi::BindingRow osc = row("/Fader/1", midi::RowInput::Osc, "/Fader/1", "\u00c9cho \u203a mix");
  struct Case {
    const char* filter;
    bool cc, osc;
  };
  // " LADDER " also proves the trimming, and three blanks count as no filter. "ÉCHO" finds "Écho"
  // because the plain letters are folded; the accented capital is the same on both sides, so this
  // case says nothing about folding accents.
  const Case cases[] = {
      {"", true, true},          {"   ", true, true},     {"cc 7", true, false},  {" LADDER ", true, false},
      {"invert", true, false},   {"keys", false, false}, {"/fader", false, true}, {"\u00c9CHO", false, true},
      {"cc74@", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(bp::shows(cc, c.filter), c.cc);
    EXPECT_EQ(bp::shows(osc, c.filter), c.osc);
  }
}

// Two sections come back whatever the rows are, OSC first, and their headers count the rows before
// the filter is applied. With "cutoff" the MIDI header still says 2 while one of its rows is kept.
TEST(BindingsPanel, OscListsAboveMidiCountedBeforeFilteringWithEmptyTextsOnlyForEmptySections) {
  const std::vector<midi::BindingRow> rows = {
      row("cc74", midi::RowInput::Midi, "CC 74", "cutoff"),
      row("cc1", midi::RowInput::Midi, "CC 1", "resonance"),
      row("/x", midi::RowInput::Osc, "/x", "cutoff"),
  };
  std::vector<bp::Section> s = bp::sections(rows, "cutoff");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_FALSE(s[0].midi);
  EXPECT_EQ(s[0].header, "OSC \u00b7 1");
  // The kept numbers are indices into the whole row list, not positions within the section: the
  // OSC row is first in its section but third in the list, hence 2.
  EXPECT_EQ(s[0].kept, std::vector<size_t>{2});
  EXPECT_EQ(s[1].header, "MIDI \u00b7 2");
  EXPECT_EQ(s[1].kept, std::vector<size_t>{0});
  EXPECT_FALSE(s[0].empty);
  EXPECT_FALSE(s[1].empty);

  s = bp::sections(rows, "nothing like it");
  EXPECT_TRUE(s[0].kept.empty());
  EXPECT_FALSE(s[0].empty);  // all filtered out: no empty text

  // A single MIDI row leaves the OSC section without rows of its own, which is the case where the
  // empty text appears. The next call turns it round with the OSC row.
  s = bp::sections({rows[0]}, "");
  EXPECT_EQ(s[0].header, "OSC \u00b7 0");
  EXPECT_EQ(s[0].empty, "nothing bound \u2014 + add, or right-click a knob \u203a Bind OSC\u2026");
  s = bp::sections({rows[2]}, "");
  EXPECT_EQ(s[1].empty, "nothing mapped \u2014 + add, or right-click a knob \u203a MIDI learn");
}

// The share mark counts the rows one source drives, so a source with a single row gets none rather
// than "×1".
TEST(BindingsPanel, TextsOfThePillTheUnscopedHeaderAndSharedSources) {
  EXPECT_EQ(bp::pill_text({}), "bindings \u00b7 0");
  EXPECT_EQ(bp::pill_text(std::vector<midi::BindingRow>(3)), "bindings \u00b7 3");
  EXPECT_EQ(bp::unscoped_header(2, false), "From other patches (unscoped) \u00b7 2  (show)");
  EXPECT_EQ(bp::unscoped_header(2, true), "From other patches (unscoped) \u00b7 2  (hide)");
  EXPECT_EQ(bp::share_text(1), std::nullopt);
  EXPECT_EQ(bp::share_text(3), "\u00d73");
}

// The top right corner is 8 in from the canvas's right edge, 1010 − 8 = 1002, and 52 below its
// top, 20 + 52 = 72. The largest height then runs to 8 above the canvas's bottom: 820 − 8 − 72 =
// 740.
TEST(BindingsPanel, ItHangsFromTheCanvasTopRightAndTheGripKeepsItsWidthInBounds) {
  const bp::Rect canvas{10, 20, 1010, 820};
  EXPECT_EQ(bp::anchor(canvas), (std::pair<float, float>{1002, 72}));
  EXPECT_FLOAT_EQ(bp::largest_height(canvas), 820 - 8 - 72);
  // The room here would be 219 − 8 − 52 = 159, one short of the floor, so the floor of 160 is
  // returned.
  EXPECT_FLOAT_EQ(bp::largest_height({0, 0, 500, 219}), 160);
  // The panel hangs by its right edge, so a grip moved left, a negative distance, widens it. The
  // two huge moves run into the limits 640 and 220. The third argument multiplies the move: 300 +
  // 10 × 2 = 320.
  EXPECT_FLOAT_EQ(bp::dragged_width(300, -5000), 640);
  EXPECT_FLOAT_EQ(bp::dragged_width(300, 5000), 220);
  EXPECT_FLOAT_EQ(bp::dragged_width(300, -10, 2), 320);
}

// An editor over a scratch machine whose patch "Bass" has cc74 on its cutoff (scale 1) and OSC
// /x on it with the range 0 to 127.
struct Rig {
  // The environment members stand before the editor on purpose: members are built in this order
  // and destroyed in reverse, so the editor is created, used and torn down while the variables
  // point into the scratch folder.
  test::QuietEnv quiet;
  dorvek::testkit::EnvVar map_var;
  dorvek::testkit::EnvVar home_var;
  dorvek::testkit::EnvVar prefs_var;
  fs::path prefs;
  std::unique_ptr<Editor> e;
  ParamRef cutoff;

  // Creating the "home" folder also creates `at` itself, the folder in which the preferences file
  // will be written. Without it the tests of the remembered flag would fail on a path that does
  // not exist.
  explicit Rig(const fs::path& at)
      : map_var("VESK_MIDI_CONFIG", (at / "midi.toml").string()),
        home_var("VESK_HOME", (at / "home").string()),
        prefs_var("VESK_PREFS", (at / "prefs.toml").string()),
        prefs(at / "prefs.toml") {
    fs::create_directories(at / "home");
    e = test::editor_on(test::home_at(at / "home"));
    const NodeId bass = e->builder.add("ladder").value();
    // The row's target text and the status lines are built from the document, so the block gets
    // its name there before anything is bound to it.
    e->builder.doc_mut().node_mut(bass)->name = "Bass";
    for (const ParamValue& p : e->builder.doc().node(bass)->params)
      if (p.name == "cutoff") cutoff = {bass, p.control};
    // No device is given, so the row's key is plain "cc74" with no "@device" part. The outbox is
    // emptied after both bindings, which leaves a test with just the events its own calls post.
    e->bind_learned(cutoff, std::nullopt, 74);
    (void)e->write_osc_row(e->osc_knob_row("/x", cutoff, true, 100.0f), "Bound /x");
    (void)e->take_outbox();
  }
  // Built anew from the current bindings at each call. A row or list taken before an edit is a
  // snapshot and does not follow it.
  std::vector<midi::BindingRow> rows() const { return midi::rows(e->bindings.cut(), e->builder.doc(), *e->registry); }
  // Returns a copy, because the list it searches is a temporary. An unknown key records a failure
  // without stopping the test and gives back a blank row.
  midi::BindingRow row(std::string_view key) const {
    for (const midi::BindingRow& r : rows())
      if (r.key == key) return r;
    ADD_FAILURE() << "no row " << key;
    return {};
  }
};

// The preferences file as python3's tomllib reads it: "open width", the width "-" when absent.
std::optional<std::string> read_by_python(const fs::path& file) {
  // The import is tried first so that two outcomes stay apart: nullopt means this machine cannot
  // check the file, and "unreadable" means Python was there but the file was absent or did not
  // parse.
  if (std::system("python3 -c 'import tomllib' >/dev/null 2>&1") != 0) return std::nullopt;
  // std::system gives back a status and no output, so the printed line goes through a file beside
  // the one being read.
  const fs::path out = file.string() + ".read";
  // A flag that is absent prints as False and an absent width as "-". A whole number prints
  // without a decimal point, so the expected "413" also shows that the width is stored as a TOML
  // integer and not as a float.
  const std::string cmd = "python3 -c \"import tomllib,sys; d=tomllib.load(open(sys.argv[1],'rb')); "
                          "print(d.get('bindings_panel', False), d.get('bindings_panel_width', '-'))\" '" +
                          file.string() + "' > '" + out.string() + "'";
  if (std::system(cmd.c_str()) != 0) return "unreadable";
  std::ifstream in(out);
  std::string text;
  std::getline(in, text);
  return text;
}

// The last argument of the open and persist calls is the remember flag. Without it the panel's
// state changes in memory and no preferences file appears.
TEST(BindingsPanel, OpeningClosingAndTheGripAreRememberedOnlyWithTheRememberFlag) {
  test::Scratch t;
  Rig r(t / "m");
  bp::set_bindings_panel_open(*r.e, true, false);
  EXPECT_TRUE(r.e->bindings_panel.open);
  EXPECT_FALSE(fs::exists(r.prefs));

  struct Case {
    float width;
    const char* read;
  };
  // The width is written as a rounded whole number, 412.5 becoming 413, while 300.6 leaves no
  // width key in the file at all.
  for (const Case& c : {Case{300.6f, "True -"}, Case{412.5f, "True 413"}, Case{640.0f, "True 640"}}) {
    SCOPED_TRACE(c.width);
    r.e->bindings_panel.width = c.width;
    bp::persist_bindings_panel(*r.e, true);
    const std::optional<std::string> read = read_by_python(r.prefs);
    // GTEST_SKIP returns from the test, so on a machine without tomllib the closing and the failed
    // write further down are not checked either.
    if (!read) GTEST_SKIP() << "python3 with tomllib is missing; the preferences file is not read back";
    EXPECT_EQ(*read, c.read);
  }
  // Closing drops a binding field being typed and the typing key, and is written.
  ASSERT_TRUE(begin_binding_source_edit(*r.e, "/x", false));
  bp::set_bindings_panel_open(*r.e, false, true);
  EXPECT_FALSE(r.e->entry);
  EXPECT_FALSE(r.e->bindings_panel.typing);
  // Closing rewrites the open flag and keeps the width of the last case, 640. A write that
  // succeeds posts no status, which the next line checks.
  EXPECT_EQ(read_by_python(r.prefs), "False 640");
  EXPECT_TRUE(r.e->take_outbox().empty());

  // A preferences file that cannot be written: the status, the flag kept in memory.
  std::ofstream(t / "blocker") << "a file, not a folder";
  // "blocker" is a regular file, so a path that goes through it cannot be opened or created and
  // the write must fail. This variable overrides the Rig's own until the test ends.
  dorvek::testkit::EnvVar blocked("VESK_PREFS", (t / "blocker" / "prefs.toml").string());
  bp::set_bindings_panel_open(*r.e, true, true);
  EXPECT_TRUE(r.e->bindings_panel.open);
  const std::vector<std::string> lines = statuses_of(r.e->take_outbox());
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 tests for a prefix. The rest of the line is the reason for the failure,
  // which may differ between systems.
  EXPECT_EQ(lines[0].rfind("couldn't remember the bindings panel: ", 0), 0u) << lines[0];
}

// commit_span changes the typing state but not the binding; the edit comes back as an Act for the
// caller to perform. That is why the row x taken at the start stays correct through the whole
// test.
TEST(BindingsPanel, ASpanFieldAsksForTheEditItsTextReads) {
  test::Scratch t;
  Rig r(t / "m");
  const midi::BindingRow x = r.row("/x");
  ASSERT_EQ(x.span, midi::RowSpan::range(0, 127));

  // Tab on the low end: the edit, and straight on to the high end.
  ASSERT_TRUE(begin_binding_range_edit(*r.e, "/x", false));
  r.e->entry->text = "10";
  // A Range act carries both ends. The typed low end 10 is joined with the high end 127 taken from
  // the row, so editing one end cannot lose the other.
  EXPECT_EQ(bp::commit_span(*r.e, x, false, FieldOutcome::CommitTab), (bp::Act{bp::Act::Range{"/x", 10, 127}}));
  EXPECT_TRUE(bp::typing_binding(*r.e, "/x", {Target::BindingSpan{true}}));
  EXPECT_FALSE(bp::typing_binding(*r.e, "/x", {Target::BindingSpan{false}}));
  // The field for the high end starts from the row's value, which makes the next commit an
  // unchanged one.
  EXPECT_EQ(r.e->entry->text, "127");

  // An unchanged value asks for nothing and ends the typing.
  EXPECT_EQ(bp::commit_span(*r.e, x, true, FieldOutcome::Commit), std::nullopt);
  EXPECT_FALSE(r.e->entry);
  EXPECT_FALSE(r.e->bindings_panel.typing);

  // A text that does not read: its message, the entry kept with its focus asked for again.
  ASSERT_TRUE(begin_binding_range_edit(*r.e, "/x", true));
  r.e->entry->text = "abc";
  // Cleared by hand so that finding it set afterwards proves commit_span asked for the focus
  // again.
  r.e->entry->focus_request = false;
  const std::optional<bp::Act> bad = bp::commit_span(*r.e, x, true, FieldOutcome::Commit);
  ASSERT_TRUE(bad && std::holds_alternative<bp::Act::Status>(bad->what));
  EXPECT_EQ(std::get<bp::Act::Status>(bad->what).message.rfind("/x range: ", 0), 0u);
  ASSERT_TRUE(r.e->entry);
  EXPECT_TRUE(r.e->entry->focus_request);
  // Cancel drops the entry without reading it: "abc" is still in the field, and no message comes
  // back.
  EXPECT_EQ(bp::commit_span(*r.e, x, true, FieldOutcome::Cancel), std::nullopt);
  EXPECT_FALSE(r.e->entry);

  // A scale row reads percent.
  const midi::BindingRow cc = r.row("cc74");
  // The stored scale 1 is shown as "100 %". Committing that text unchanged ends the typing, so the
  // field has to be opened again for the next step. The sign may be left out when typing: "25"
  // becomes 25 / 100 = 0.25.
  ASSERT_TRUE(begin_binding_range_edit(*r.e, "cc74", false));
  EXPECT_EQ(r.e->entry->text, "100 %");
  EXPECT_EQ(bp::commit_span(*r.e, cc, false, FieldOutcome::CommitTab), std::nullopt);
  ASSERT_TRUE(begin_binding_range_edit(*r.e, "cc74", false));
  r.e->entry->text = "25";
  EXPECT_EQ(bp::commit_span(*r.e, cc, false, FieldOutcome::CommitTab), (bp::Act{bp::Act::Scale{"cc74", 0.25f}}));
  EXPECT_FALSE(r.e->entry);  // no high end for a scale
}

TEST(BindingsPanel, ASourceFieldAsksForAMoveOnlyWhenTheTextChanged) {
  test::Scratch t;
  Rig r(t / "m");
  struct Case {
    const char* key;
    bool midi;
    const char* typed;
    std::optional<bp::Act> act;
  };
  // The text is trimmed before it is compared with the key, so " cc74 " is no change and "/y "
  // asks for "/y". Apart from the trimming it is handed on as typed: "CC75@Keys" keeps its
  // capitals and its device part for the edit to read.
  const Case cases[] = {
      {"cc74", true, " cc74 ", std::nullopt},
      {"cc74", true, "CC75@Keys", bp::Act{bp::Act::Controller{"cc74", "CC75@Keys"}}},
      {"/x", false, "/x", std::nullopt},
      {"/x", false, "/y ", bp::Act{bp::Act::Address{"/x", "/y"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(begin_binding_source_edit(*r.e, c.key, c.midi));
    r.e->entry->text = c.typed;
    // While the field is still being edited nothing is asked for and the entry stays, even when
    // the text already differs from the key.
    EXPECT_EQ(bp::commit_source(*r.e, r.row(c.key), FieldOutcome::Editing), std::nullopt);
    EXPECT_TRUE(r.e->entry);
    // The act is returned, not performed, so the row still has its old key and both cases for it
    // can look it up.
    EXPECT_EQ(bp::commit_source(*r.e, r.row(c.key), FieldOutcome::Commit), c.act);
    EXPECT_FALSE(r.e->entry);
    EXPECT_FALSE(r.e->bindings_panel.typing);
  }
}

// check_typing compares the typing key with the rows that are visible now. A field whose row has
// vanished would otherwise hold the entry with nowhere to draw it.
TEST(BindingsPanel, TypingEndsWhenItsRowIsFilteredOutOrGone) {
  test::Scratch t;
  Rig r(t / "m");
  ASSERT_TRUE(begin_binding_source_edit(*r.e, "/x", false));
  bp::check_typing(*r.e, r.rows());
  EXPECT_TRUE(r.e->entry);

  r.e->bindings_panel.filter = "cc 7";
  bp::check_typing(*r.e, r.rows());
  EXPECT_FALSE(r.e->entry);
  EXPECT_FALSE(r.e->bindings_panel.typing);

  // "cc 7" would let the cc74 row through, but the filter is cleared all the same so that the
  // removal alone ends the typing in the next step.
  r.e->bindings_panel.filter.clear();
  ASSERT_TRUE(begin_binding_range_edit(*r.e, "cc74", false));
  ASSERT_TRUE(remove_binding(*r.e, "cc74"));
  bp::check_typing(*r.e, r.rows());
  EXPECT_FALSE(r.e->entry);
  EXPECT_FALSE(r.e->bindings_panel.typing);

  // Another owner's entry is left alone; only the typing key goes.
  r.e->bindings_panel.typing = "/x";
  r.e->entry = controls::field::OpenEntry{"120", {Target::Tempo{}}, NodeId{}, true};
  bp::check_typing(*r.e, r.rows());
  EXPECT_TRUE(r.e->entry);
  EXPECT_FALSE(r.e->bindings_panel.typing);
}

TEST(BindingsPanel, ActsRunTheirEditsAndAGoneRevealPostsNothing) {
  test::Scratch t;
  Rig r(t / "m");
  bp::perform(*r.e, {bp::Act::Reveal{"cc9"}});
  EXPECT_TRUE(r.e->take_outbox().empty());
  // The braces must come out unchanged: a status message is plain text and is not used as a format
  // string.
  bp::perform(*r.e, {bp::Act::Status{"{} stays as typed"}});
  EXPECT_EQ(statuses_of(r.e->take_outbox()), std::vector<std::string>{"{} stays as typed"});
  // Neither act's result is read in between. The last status belongs to the removal, and the scale
  // is checked on a freshly built row.
  bp::perform(*r.e, {bp::Act::Scale{"cc74", 0.5f}});
  bp::perform(*r.e, {bp::Act::Remove{"/x"}});
  EXPECT_EQ(statuses_of(r.e->take_outbox()).back(), "Unbound /x");
  EXPECT_EQ(r.row("cc74").span, midi::RowSpan::scale(0.5f));
  EXPECT_EQ(r.rows().size(), 1u);
}


using paint::Color32;

TEST(BindingsPanel, KindBarsRevealFillsAndLights) {
  struct Case {
    bool midi, refused;
    float s;
    Color32 bar;
  };
  // Colours are stored with the strength multiplied into all four channels: 0xe0 is 224, and 224 ×
  // 0.9 = 201.6 gives 202. The light blends from the already dimmed bar: for the refused MIDI bar
  // at 0.5 the red is (78 + 244) / 2 = 161 and the alpha (89 + 255) / 2 = 172.
  const Case cases[] = {
      {true, false, 0.0f, Color32::stored(202, 148, 54, 230)},   // #e0a43c × 0.9
      {false, false, 0.0f, Color32::stored(57, 183, 162, 230)},  // #3fcbb4 × 0.9
      {true, true, 0.0f, Color32::stored(78, 57, 21, 89)},       // × 0.35
      {false, true, 0.0f, Color32::stored(22, 71, 63, 89)},
      {true, false, 1.0f, Color32::rgb(0xf4f6f8)},               // lit all the way
      {true, true, 0.5f, Color32::stored(161, 152, 135, 172)},   // halfway to #f4f6f8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.midi << c.refused << c.s);
    EXPECT_EQ(bp::kind_bar(c.midi, c.refused, c.s), c.bar);
  }
  // The reveal fill is the kind's hue × 0.18, for example 224 × 0.18 = 40.3, stored as 40. The
  // light fill at full strength is #f4f6f8 × 0.24, with alpha 255 × 0.24 = 61.2, stored as 61.
  EXPECT_EQ(bp::reveal_fill(true), Color32::stored(40, 30, 11, 46));
  EXPECT_EQ(bp::reveal_fill(false), Color32::stored(11, 37, 32, 46));
  EXPECT_TRUE(bp::light_fill(0.0f).transparent());
  EXPECT_EQ(bp::light_fill(1.0f), Color32::stored(59, 59, 60, 61));
}

// The parts are laid out from the right so that the source gets whatever width is left. The last
// argument is the measured width of the dash, which is passed in because the layout has no font.
TEST(BindingsPanel, ARowsPartsSitFromItsRightEdge) {
  midi::BindingRow r = row("/x", midi::RowInput::Osc, "/x", "cutoff");
  r.span = midi::RowSpan::range(0, 127);
  bp::RowRects at = bp::row_rects(r, 10, 100, 310, 5);
  EXPECT_EQ(at.row, (paint::Rect{10, 100, 310, 134}));
  EXPECT_EQ(at.lower, (paint::Rect{10, 117, 310, 134}));
  EXPECT_EQ(at.unbind, (paint::Rect{293, 103, 307, 117}));
  ASSERT_EQ(at.spans, 2u);
  EXPECT_EQ(at.span[1], (paint::Rect{249, 103, 289, 117}));  // the high end, 21 in from the right
  EXPECT_FLOAT_EQ(at.dash_right, 246);
  EXPECT_EQ(at.span[0], (paint::Rect{198, 103, 238, 117}));  // 3 left of the 5-point dash
  // The source starts 6 in from the left and ends 9 before the leftmost box, 198 − 9 = 189. With
  // one box it ends at 249 − 9 = 240, and with none 6 before the unbind button, 293 − 6 = 287.
  EXPECT_EQ(at.source, (paint::Rect{16, 100, 189, 117}));

  r.span = midi::RowSpan::scale(0.5f);
  at = bp::row_rects(r, 10, 100, 310, 5);
  ASSERT_EQ(at.spans, 1u);
  EXPECT_EQ(at.span[0], (paint::Rect{249, 103, 289, 117}));
  EXPECT_FLOAT_EQ(at.source.x1, 240);
  EXPECT_EQ(bp::span_text(r, 0), "50 %");

  r.span = {};
  EXPECT_FLOAT_EQ(bp::row_rects(r, 10, 100, 310, 5).source.x1, 287);
  // A narrow row keeps 20 points for its source.
  r.span = midi::RowSpan::range(0, 1);
  // Counting from the right, the source would end at −61, left of its own start at 6. The minimum
  // width puts the end at 6 + 20 = 26 instead.
  EXPECT_FLOAT_EQ(bp::row_rects(r, 0, 0, 60, 5).source.x1, 26);
}

// The texts and colours of the shapes a row paints.
std::vector<std::pair<std::string, Color32>> texts_of(const paint::RecordingPainter& p) {
  std::vector<std::pair<std::string, Color32>> out;
  for (const paint::Shape& s : p.of(paint::Shape::Kind::Text)) out.emplace_back(s.text, s.fill);
  return out;
}

TEST(BindingsPanel, ARowsFaceShowsItsStateAndItsRefusal) {
  midi::BindingRow refused = row("/a", midi::RowInput::Osc, "/a", "3:0 \u203a cutoff", std::nullopt, "inverted");
  refused.dangling = "no block 3:0 in this patch";
  refused.drives = 3;
  refused.span = midi::RowSpan::range(0, 127);
  const bp::RowRects rects = bp::row_rects(refused, 0, 0, 300, 5);

  paint::RecordingPainter quiet;
  bp::paint_row(quiet, refused, rects, {});
  const std::vector<std::pair<std::string, Color32>> texts = texts_of(quiet);
  // The list is in painting order, so it also fixes that the span comes before the source and the
  // target line last. The target takes the warning colour because the row is dangling, and the
  // detail is appended to it after a dot.
  const std::vector<std::pair<std::string, Color32>> expected = {
      {"0", paint::theme::kText.times(217.0f / 255.0f)},
      {"127", paint::theme::kText.times(217.0f / 255.0f)},
      {"\u2013", paint::theme::kText.times(115.0f / 255.0f)},
      {"/a", Color32::rgb(0x9aa2ab)},
      {"\u00d73", bp::kOscHue.times(204.0f / 255.0f)},
      {"\u2192 3:0 \u203a cutoff  \u00b7  inverted", Color32::rgb(0xd97a5b)},
  };
  EXPECT_EQ(texts, expected);
  // No light, no hover: the span boxes and the dimmed bar are the only fills.
  const std::vector<paint::Shape> fills = quiet.of(paint::Shape::Kind::RectFilled);
  ASSERT_EQ(fills.size(), 3u);
  EXPECT_EQ(fills[0].fill, bp::kind_bar(false, true, 0));
  // The bar is 2 wide and inset by 6 at the top and bottom of the 34-high row: 34 − 6 = 28.
  EXPECT_EQ(fills[0].points, (std::vector<paint::Pt>{{0, 6}, {2, 28}}));

  // Lit and hovered: the hover and light fills first, the bar brightened, the "×" drawn; an open
  // entry on the high end leaves that box to the field.
  midi::BindingRow knob = row("cc74", midi::RowInput::Midi, "CC 74", "Bass \u203a cutoff");
  knob.action = midi::RowAction::Macro;
  paint::RecordingPainter lit;
  bp::RowState state;
  state.strength = 0.5f;
  state.hovered = true;
  state.unbind_hovered = true;
  bp::paint_row(lit, knob, bp::row_rects(knob, 0, 0, 300, 5), state);
  const std::vector<paint::Shape> lit_fills = lit.of(paint::Shape::Kind::RectFilled);
  ASSERT_EQ(lit_fills.size(), 3u);
  EXPECT_EQ(lit_fills[0].fill, Color32::stored(8, 8, 8, 8));
  EXPECT_EQ(lit_fills[1].fill, bp::light_fill(0.5f));
  EXPECT_EQ(lit_fills[2].fill, bp::kind_bar(true, false, 0.5f));
  const std::vector<std::pair<std::string, Color32>> lit_texts = texts_of(lit);
  // This row has no span, so its texts are the source, the action's word, the target and the
  // unbind sign. The sign was absent from the row painted above without hover.
  ASSERT_EQ(lit_texts.size(), 4u);
  EXPECT_EQ(lit_texts[0], (std::pair<std::string, Color32>{"CC 74", paint::theme::kText}));
  EXPECT_EQ(lit_texts[1].first, "macro");
  EXPECT_EQ(lit_texts[2].second, paint::theme::kText.times(191.0f / 255.0f));
  EXPECT_EQ(lit_texts[3], (std::pair<std::string, Color32>{"\u00d7", Color32::rgb(0xd97a5b)}));

  paint::RecordingPainter typing;
  bp::RowState typed;
  typed.span_typed[1] = true;
  typed.source_typed = true;
  bp::paint_row(typing, refused, rects, typed);
  EXPECT_EQ(texts_of(typing).front().first, "0");
  // Leaving the source to its field also drops the "×3" mark beside it. With the high end gone
  // too, six texts become three.
  EXPECT_EQ(texts_of(typing).size(), 3u);  // the low end, the dash, the target line
}

// The second line depends on the row: none without a node, the invitation to click with one, and
// the refusal in its place once the row is dangling, even though the node is still set. The braces
// pass through unformatted here as well.
TEST(BindingsPanel, HoverTextsOfARow) {
  midi::BindingRow r = row("cc74@Keys", midi::RowInput::Midi, "CC 74", "Bass \u203a cutoff", "Keys");
  EXPECT_EQ(bp::goto_tooltip(r), "CC 74 \u2192 Bass \u203a cutoff");
  r.node = NodeId{1, 0};
  EXPECT_EQ(bp::goto_tooltip(r), "CC 74 \u2192 Bass \u203a cutoff\nclick to go there");
  r.dangling = "no block {} here";
  EXPECT_EQ(bp::goto_tooltip(r), "CC 74 \u2192 Bass \u203a cutoff\ndoes nothing in this patch: no block {} here");
  EXPECT_EQ(bp::source_tooltip(r), "CC 74 only from Keys \u2014 double-click to type another controller, @device to "
                                   "listen to one device only");
  // The source text reads the device field and the unbind text the key, so with the device cleared
  // the first says any input while the second still names "cc74@Keys".
  r.device.reset();
  EXPECT_EQ(bp::source_tooltip(r).rfind("CC 74 from any MIDI input \u2014 ", 0), 0u);
  EXPECT_EQ(bp::unbind_tooltip(r), "unbind cc74@Keys \u2014 bindings are not undoable");
  EXPECT_EQ(bp::source_tooltip(row("/x", midi::RowInput::Osc, "/x", "t")),
            "the address the sender speaks \u2014 double-click to type another");
}

TEST(BindingsPanel, AfterTheBodyOneActTheLastAskedAndTheFlags) {
  test::Scratch t;
  Rig r(t / "m");
  const std::vector<midi::BindingRow> rows = r.rows();
  r.e->bindings_panel.open = true;

  // Two acts in one frame: only the later one runs.
  bp::BodyResults results;
  bp::ask(results, bp::Act{bp::Act::Remove{"/x"}});
  // Asking for nothing leaves an earlier request in place, so a part of the panel can pass on its
  // result without checking it first.
  bp::ask(results, std::nullopt);
  bp::ask(results, bp::Act{bp::Act::Status{"the last word"}});
  results.lit = true;
  bp::after_body(*r.e, rows, results, false);
  EXPECT_EQ(statuses_of(r.e->take_outbox()), std::vector<std::string>{"the last word"});
  // Both rows are still there, which shows that the removal asked for first was replaced and not
  // merely run earlier.
  EXPECT_EQ(r.rows().size(), 2u);
  // A lit row fades with time, so a further frame is requested about 30 times a second while one
  // is lit.
  EXPECT_EQ(r.e->bindings_panel.repaint_ms, 33u);

  // Unlit: no repaint asked (the frame clears it first); close drops the typed field.
  r.e->bindings_panel.repaint_ms.reset();
  ASSERT_TRUE(begin_binding_range_edit(*r.e, "/x", true));
  bp::BodyResults closing;
  closing.close = true;
  bp::after_body(*r.e, rows, closing, false);
  EXPECT_FALSE(r.e->bindings_panel.repaint_ms);
  EXPECT_FALSE(r.e->bindings_panel.open);
  EXPECT_FALSE(r.e->entry);

  // "+ add" opens a closed panel, and discards an open add form.
  bp::BodyResults adding;
  adding.add = true;
  bp::after_body(*r.e, rows, adding, false);
  EXPECT_TRUE(r.e->bindings_panel.open);
  // Stands for an add form already open. The second press takes back the form and leaves the panel
  // itself open.
  r.e->bindings_panel.add = 1;
  bp::after_body(*r.e, rows, adding, false);
  EXPECT_FALSE(r.e->bindings_panel.add.has_value());
  EXPECT_TRUE(r.e->bindings_panel.open);
  EXPECT_TRUE(r.e->take_outbox().empty());
}

}  // namespace
}  // namespace vesk::editor::bindings_panel_test
