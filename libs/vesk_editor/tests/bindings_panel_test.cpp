// The Bindings panel without a toolkit: the filter, the two lists, the pill's and headers' texts,
// where the panel hangs and how the grip sizes it, the remembered open flag and width, the typed
// fields of a row and the acts a frame performs.

#include "vesk_editor/overlays/bindings_panel.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "editor_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/binding_edits.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_midi/resolve.hpp"

namespace vesk::editor::bindings_panel_test {
namespace {

namespace bp = overlays::bindings_panel;
namespace fs = std::filesystem;
using controls::field::FieldOutcome;
using controls::field::Target;

// Only these six fields are filled and the rest keep their defaults, so rows built here suit the
// filter and section checks but not checks that read a span.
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

// Keeps the order of the outbox and drops the other event kinds, so an empty result does not prove
// that the outbox was empty.
std::vector<std::string> statuses_of(const std::vector<EditorEvent>& events) {
  std::vector<std::string> out;
  for (const EditorEvent& e : events)
    if (const auto* s = e.get<EditorEvent::Status>()) out.push_back(s->text);
  return out;
}

TEST(BindingsPanel, TheFilterReadsSourceTargetAndDetailInLowerCase) {
  // The device "Keys" stands both in the key and in the device field, and in none of the three
  // texts that the filter reads, so that a match on either would show up.
  const midi::BindingRow cc = row("cc74@Keys", midi::RowInput::Midi, "CC 74", "Bass / Ladder \u203a cutoff", "Keys",
                                  "inverted");
  const midi::BindingRow osc = row("/Fader/1", midi::RowInput::Osc, "/Fader/1", "\u00c9cho \u203a mix");
  struct Case {
    const char* filter;
    bool cc, osc;
  };
  // Blanks around the filter are trimmed and case is ignored, so " LADDER " finds "Ladder", and a
  // filter of blanks alone shows everything. "keys" and "cc74@" find nothing because they occur
  // only in the device or the key. The accented case has the same capital on both sides, so it
  // passes with or without folding of such letters.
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

TEST(BindingsPanel, OscListsAboveMidiCountedBeforeFilteringWithEmptyTextsOnlyForEmptySections) {
  // The OSC row is put last on purpose: the order of the sections must come from the kind of
  // input, not from the order of the rows.
  const std::vector<midi::BindingRow> rows = {
      row("cc74", midi::RowInput::Midi, "CC 74", "cutoff"),
      row("cc1", midi::RowInput::Midi, "CC 1", "resonance"),
      row("/x", midi::RowInput::Osc, "/x", "cutoff"),
  };
  std::vector<bp::Section> s = bp::sections(rows, "cutoff");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_FALSE(s[0].midi);
  EXPECT_EQ(s[0].header, "OSC \u00b7 1");
  // The kept numbers index the full list handed in, not the section. The only OSC row is third in
  // that list, hence 2.
  EXPECT_EQ(s[0].kept, std::vector<size_t>{2});
  // Two MIDI rows are counted although the filter leaves just "cutoff", row 0. A count taken after
  // filtering would read 1.
  EXPECT_EQ(s[1].header, "MIDI \u00b7 2");
  EXPECT_EQ(s[1].kept, std::vector<size_t>{0});
  EXPECT_FALSE(s[0].empty);
  EXPECT_FALSE(s[1].empty);

  s = bp::sections(rows, "nothing like it");
  EXPECT_TRUE(s[0].kept.empty());
  EXPECT_FALSE(s[0].empty);  // all filtered out: no empty text

  // With one MIDI row alone the OSC section has no rows at all, so it still appears, with a count
  // of 0 and its hint.
  s = bp::sections({rows[0]}, "");
  EXPECT_EQ(s[0].header, "OSC \u00b7 0");
  EXPECT_EQ(s[0].empty, "nothing bound \u2014 + add, or right-click a knob \u203a Bind OSC\u2026");
  s = bp::sections({rows[2]}, "");
  EXPECT_EQ(s[1].empty, "nothing mapped \u2014 + add, or right-click a knob \u203a MIDI learn");
}

TEST(BindingsPanel, TextsOfThePillTheUnscopedHeaderAndSharedSources) {
  EXPECT_EQ(bp::pill_text({}), "bindings \u00b7 0");
  EXPECT_EQ(bp::pill_text(std::vector<midi::BindingRow>(3)), "bindings \u00b7 3");
  EXPECT_EQ(bp::unscoped_header(2, false), "From other patches (unscoped) \u00b7 2  (show)");
  EXPECT_EQ(bp::unscoped_header(2, true), "From other patches (unscoped) \u00b7 2  (hide)");
  // A source with a single row gets no mark at all, which is an absent value and not an empty
  // text.
  EXPECT_EQ(bp::share_text(1), std::nullopt);
  EXPECT_EQ(bp::share_text(3), "\u00d73");
}

TEST(BindingsPanel, ItHangsFromTheCanvasTopRightAndTheGripKeepsItsWidthInBounds) {
  // The four numbers are edges: left, top, right, bottom. The anchor is the panel's top right
  // corner, 8 in from the right edge (1010 - 8 = 1002) and 52 below the top (20 + 52 = 72).
  const bp::Rect canvas{10, 20, 1010, 820};
  EXPECT_EQ(bp::anchor(canvas), (std::pair<float, float>{1002, 72}));
  EXPECT_FLOAT_EQ(bp::largest_height(canvas), 820 - 8 - 72);
  // Here the room left is 219 - 8 - 52 = 159, just under the floor, so the answer is 160. On a
  // very low canvas the panel may therefore be taller than the space it has.
  EXPECT_FLOAT_EQ(bp::largest_height({0, 0, 500, 219}), 160);
  // The right edge is fixed, so a drag to the left, a negative distance, widens the panel. The
  // result is held between 220 and 640.
  EXPECT_FLOAT_EQ(bp::dragged_width(300, -5000), 640);
  EXPECT_FLOAT_EQ(bp::dragged_width(300, 5000), 220);
  // The last argument multiplies the drag before it is applied: 300 + 10 * 2 = 320.
  EXPECT_FLOAT_EQ(bp::dragged_width(300, -10, 2), 320);
}

// An editor over a scratch machine whose patch "Bass" has cc74 on its cutoff (scale 1) and OSC
// /x on it with the range 0 to 127.
struct Rig {
  // Members are built in this order and destroyed in reverse, so the variables are set before the
  // editor is created and are still in place while it is destroyed.
  test::QuietEnv quiet;
  dorvek::testkit::EnvVar map_var;
  dorvek::testkit::EnvVar home_var;
  dorvek::testkit::EnvVar prefs_var;
  fs::path prefs;
  std::unique_ptr<Editor> e;
  ParamRef cutoff;

  explicit Rig(const fs::path& at)
      : map_var("VESK_MIDI_CONFIG", (at / "midi.toml").string()),
        home_var("VESK_HOME", (at / "home").string()),
        prefs_var("VESK_PREFS", (at / "prefs.toml").string()),
        prefs(at / "prefs.toml") {
    fs::create_directories(at / "home");
    e = test::editor_on(test::home_at(at / "home"));
    const NodeId bass = e->builder.add("ladder").value();
    e->builder.doc_mut().node_mut(bass)->name = "Bass";
    for (const ParamValue& p : e->builder.doc().node(bass)->params)
      if (p.name == "cutoff") cutoff = {bass, p.control};
    // No device is given, so the row's key is plain "cc74". The OSC row that follows is made as if
    // 100 had been heard, which gives the range 0 to 127. The outbox is then emptied, so a test
    // sees only the events it causes itself.
    e->bind_learned(cutoff, std::nullopt, 74);
    (void)e->write_osc_row(e->osc_knob_row("/x", cutoff, true, 100.0f), "Bound /x");
    (void)e->take_outbox();
  }
  // The rows are worked out afresh from the bindings in force on each call, so a list fetched
  // before an edit does not show that edit.
  std::vector<midi::BindingRow> rows() const { return midi::rows(e->bindings.cut(), e->builder.doc(), *e->registry); }
  midi::BindingRow row(std::string_view key) const {
    for (const midi::BindingRow& r : rows())
      if (r.key == key) return r;
    // This marks the test as failed but does not stop it, so an empty row is still returned and
    // later checks may fail as a consequence.
    ADD_FAILURE() << "no row " << key;
    return {};
  }
};

// The preferences file as python3's tomllib reads it: "open width", the width "-" when absent.
std::optional<std::string> read_by_python(const fs::path& file) {
  // An absent result means that Python or its tomllib module cannot be used here, which the caller
  // turns into a skip. A file that fails to parse gives "unreadable" instead and fails the
  // comparison.
  if (std::system("python3 -c 'import tomllib' >/dev/null 2>&1") != 0) return std::nullopt;
  const fs::path out = file.string() + ".read";
  // The exit status is all that std::system hands back, so the output goes through a file next to
  // the preferences. Python prints its booleans as True and False, which is why the expected texts
  // are capitalised.
  const std::string cmd = "python3 -c \"import tomllib,sys; d=tomllib.load(open(sys.argv[1],'rb')); "
                          "print(d.get('bindings_panel', False), d.get('bindings_panel_width', '-'))\" '" +
                          file.string() + "' > '" + out.string() + "'";
  if (std::system(cmd.c_str()) != 0) return "unreadable";
  std::ifstream in(out);
  std::string text;
  std::getline(in, text);
  return text;
}

TEST(BindingsPanel, OpeningClosingAndTheGripAreRememberedOnlyWithTheRememberFlag) {
  test::Scratch t;
  Rig r(t / "m");
  bp::set_bindings_panel_open(*r.e, true, false);
  // Without the flag the panel opens in memory only, and the preferences file is not even created.
  EXPECT_TRUE(r.e->bindings_panel.open);
  EXPECT_FALSE(fs::exists(r.prefs));

  struct Case {
    float width;
    const char* read;
  };
  // The first width, 300.6, is written as no width at all. The others are stored as whole numbers
  // with a half rounded up, so 412.5 becomes 413.
  for (const Case& c : {Case{300.6f, "True -"}, Case{412.5f, "True 413"}, Case{640.0f, "True 640"}}) {
    SCOPED_TRACE(c.width);
    r.e->bindings_panel.width = c.width;
    bp::persist_bindings_panel(*r.e, true);
    const std::optional<std::string> read = read_by_python(r.prefs);
    // The skip leaves the whole test, so without Python the closing and failure checks below do
    // not run either.
    if (!read) GTEST_SKIP() << "python3 with tomllib is missing; the preferences file is not read back";
    EXPECT_EQ(*read, c.read);
  }
  // Closing drops a binding field being typed and the typing key, and is written.
  ASSERT_TRUE(begin_binding_source_edit(*r.e, "/x", false));
  bp::set_bindings_panel_open(*r.e, false, true);
  EXPECT_FALSE(r.e->entry);
  EXPECT_FALSE(r.e->bindings_panel.typing);
  // Closing changes the open flag and leaves the stored width at 640, so the panel can come back
  // at the size it had.
  EXPECT_EQ(read_by_python(r.prefs), "False 640");
  EXPECT_TRUE(r.e->take_outbox().empty());

  // A preferences file that cannot be written: the status, the flag kept in memory.
  std::ofstream(t / "blocker") << "a file, not a folder";
  // The path runs through a plain file, so the folder for the preferences cannot be made. This
  // variable overrides the one set by the rig until the end of the test.
  dorvek::testkit::EnvVar blocked("VESK_PREFS", (t / "blocker" / "prefs.toml").string());
  bp::set_bindings_panel_open(*r.e, true, true);
  EXPECT_TRUE(r.e->bindings_panel.open);
  const std::vector<std::string> lines = statuses_of(r.e->take_outbox());
  ASSERT_EQ(lines.size(), 1u);
  // A search from position 0 that answers 0 means "starts with". The text after the colon is the
  // cause of the failure and is left open.
  EXPECT_EQ(lines[0].rfind("couldn't remember the bindings panel: ", 0), 0u) << lines[0];
}

TEST(BindingsPanel, ASpanFieldAsksForTheEditItsTextReads) {
  test::Scratch t;
  Rig r(t / "m");
  const midi::BindingRow x = r.row("/x");
  // This row is a snapshot. The acts below are only returned and not performed, so its span stays
  // true for the whole test.
  ASSERT_EQ(x.span, midi::RowSpan::range(0, 127));

  // Tab on the low end: the edit, and straight on to the high end.
  ASSERT_TRUE(begin_binding_range_edit(*r.e, "/x", false));
  r.e->entry->text = "10";
  // The act carries both ends: the low end as typed and the high end from the row, since a range
  // is replaced as a whole.
  EXPECT_EQ(bp::commit_span(*r.e, x, false, FieldOutcome::CommitTab), (bp::Act{bp::Act::Range{"/x", 10, 127}}));
  EXPECT_TRUE(bp::typing_binding(*r.e, "/x", {Target::BindingSpan{true}}));
  EXPECT_FALSE(bp::typing_binding(*r.e, "/x", {Target::BindingSpan{false}}));
  // The high field opens with the row's present value, because the new low end has been asked for
  // but not written yet.
  EXPECT_EQ(r.e->entry->text, "127");

  // An unchanged value asks for nothing and ends the typing.
  EXPECT_EQ(bp::commit_span(*r.e, x, true, FieldOutcome::Commit), std::nullopt);
  EXPECT_FALSE(r.e->entry);
  EXPECT_FALSE(r.e->bindings_panel.typing);

  // A text that does not read: its message, the entry kept with its focus asked for again.
  ASSERT_TRUE(begin_binding_range_edit(*r.e, "/x", true));
  r.e->entry->text = "abc";
  // The request is cleared by hand so that finding it set again can only be the work of the failed
  // commit.
  r.e->entry->focus_request = false;
  const std::optional<bp::Act> bad = bp::commit_span(*r.e, x, true, FieldOutcome::Commit);
  ASSERT_TRUE(bad && std::holds_alternative<bp::Act::Status>(bad->what));
  EXPECT_EQ(std::get<bp::Act::Status>(bad->what).message.rfind("/x range: ", 0), 0u);
  ASSERT_TRUE(r.e->entry);
  EXPECT_TRUE(r.e->entry->focus_request);
  // Cancel drops the text without reading it, so the same "abc" that was refused above now raises
  // no message.
  EXPECT_EQ(bp::commit_span(*r.e, x, true, FieldOutcome::Cancel), std::nullopt);
  EXPECT_FALSE(r.e->entry);

  // A scale row reads percent.
  const midi::BindingRow cc = r.row("cc74");
  ASSERT_TRUE(begin_binding_range_edit(*r.e, "cc74", false));
  // The scale of 1 is shown as a percentage. The text is accepted back with its sign, and since
  // 100 % is still 1 the commit below asks for nothing.
  EXPECT_EQ(r.e->entry->text, "100 %");
  EXPECT_EQ(bp::commit_span(*r.e, cc, false, FieldOutcome::CommitTab), std::nullopt);
  ASSERT_TRUE(begin_binding_range_edit(*r.e, "cc74", false));
  r.e->entry->text = "25";
  // A bare number in this field is a percentage too: 25 becomes 0.25.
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
  // The typed text is trimmed before it is compared, so blanks alone are no change. A changed
  // source is passed on in the letters typed, "CC75@Keys", and not brought to the form of a key
  // here.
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
    // While typing goes on nothing is asked for and the entry stays open. Only the commit below
    // ends it.
    EXPECT_EQ(bp::commit_source(*r.e, r.row(c.key), FieldOutcome::Editing), std::nullopt);
    EXPECT_TRUE(r.e->entry);
    // The act is returned and not run, so both rows keep their keys and the next case can look
    // them up again.
    EXPECT_EQ(bp::commit_source(*r.e, r.row(c.key), FieldOutcome::Commit), c.act);
    EXPECT_FALSE(r.e->entry);
    EXPECT_FALSE(r.e->bindings_panel.typing);
  }
}

TEST(BindingsPanel, TypingEndsWhenItsRowIsFilteredOutOrGone) {
  test::Scratch t;
  Rig r(t / "m");
  ASSERT_TRUE(begin_binding_source_edit(*r.e, "/x", false));
  bp::check_typing(*r.e, r.rows());
  EXPECT_TRUE(r.e->entry);

  // This filter matches "CC 74" and not "/x", so the row being typed in is still bound but no
  // longer shown.
  r.e->bindings_panel.filter = "cc 7";
  bp::check_typing(*r.e, r.rows());
  EXPECT_FALSE(r.e->entry);
  EXPECT_FALSE(r.e->bindings_panel.typing);

  r.e->bindings_panel.filter.clear();
  ASSERT_TRUE(begin_binding_range_edit(*r.e, "cc74", false));
  // The filter is empty at this point, so only the row's disappearance can end the typing.
  ASSERT_TRUE(remove_binding(*r.e, "cc74"));
  bp::check_typing(*r.e, r.rows());
  EXPECT_FALSE(r.e->entry);
  EXPECT_FALSE(r.e->bindings_panel.typing);

  // Another owner's entry is left alone; only the typing key goes.
  r.e->bindings_panel.typing = "/x";
  // The "/x" row is still listed and not filtered out, so it is the mismatch between the typing
  // key and the tempo entry that clears the key.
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
  // The braces show that the message is passed on as it is and is never used as a format string.
  bp::perform(*r.e, {bp::Act::Status{"{} stays as typed"}});
  EXPECT_EQ(statuses_of(r.e->take_outbox()), std::vector<std::string>{"{} stays as typed"});
  bp::perform(*r.e, {bp::Act::Scale{"cc74", 0.5f}});
  bp::perform(*r.e, {bp::Act::Remove{"/x"}});
  // Only the last line is checked, because the scale edit before it may post a line of its own
  // into the same outbox.
  EXPECT_EQ(statuses_of(r.e->take_outbox()).back(), "Unbound /x");
  EXPECT_EQ(r.row("cc74").span, midi::RowSpan::scale(0.5f));
  // Of the rig's two rows the controller is left, which shows that the removal took "/x" alone.
  EXPECT_EQ(r.rows().size(), 1u);
}

}  // namespace
}  // namespace vesk::editor::bindings_panel_test
