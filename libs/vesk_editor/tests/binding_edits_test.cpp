// The Bindings panel's row edits on a bare editor: each one's reload event and status line on the
// machine default, a mapping file that cannot be written, a named set, the controller texts, the
// patch identity minted by the first edit, and the openers of a row's typed fields.

#include "vesk_editor/editor/binding_edits.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>

#include "editor_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_midi/resolve.hpp"
#include "vesk_midi/store.hpp"

namespace vesk::editor::binding_edits_test {
namespace {

using test::QuietEnv;
namespace fs = std::filesystem;
using controls::field::Target;

std::vector<std::string> kinds_of(const std::vector<EditorEvent>& events) {
  std::vector<std::string> out;
  for (const EditorEvent& e : events) out.emplace_back(e.kind_name());
  return out;
}

// Gives the first status only, and an empty text when there is none.
std::string status_of(const std::vector<EditorEvent>& events) {
  for (const EditorEvent& e : events)
    if (const auto* s = e.get<EditorEvent::Status>()) return s->text;
  return {};
}

// A file that cannot be opened reads as empty.
std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An editor whose default set holds, for its patch "Bass": cc74 and cc20 on the cutoff, OSC /x on
// the cutoff; and two rows made in no patch, cc2 and cc3. The mapping file is root/midi.toml;
// `rows` false leaves the set empty and the patch without an identity.
struct Rig {
  // The environment members stand before the editor, so they are set when the constructor body
  // makes it, and the editor is destroyed before they are.
  QuietEnv quiet;
  dorvek::testkit::EnvVar map_var;
  dorvek::testkit::EnvVar home_var;
  std::unique_ptr<Editor> e;
  NodeId bass;
  ParamRef cutoff;

  explicit Rig(const fs::path& at, bool rows = true)
      : map_var("VESK_MIDI_CONFIG", (at / "midi.toml").string()),
        home_var("VESK_HOME", (at / "home").string()) {
    fs::create_directories(at / "home");
    e = test::editor_on(test::home_at(at / "home"));
    bass = e->builder.add("ladder").value();
    e->builder.doc_mut().node_mut(bass)->name = "Bass";
    // `cutoff` is found by name and kept as the block's id with the control's id; tests pass it to
    // bind_learned.
    for (const ParamValue& p : e->builder.doc().node(bass)->params)
      if (p.name == "cutoff") cutoff = {bass, p.control};
    if (!rows) return;
    const std::string node = midi::node_id_str(bass);
    // Goes straight to the store, before the patch has an identity, so cc2 and cc3 belong to no
    // patch. The "keep" and "clear" cases need such rows.
    auto stray = midi::store::update(e->storage, midi::BindingScope::all(), [&](midi::MidiMap& m) {
      for (uint16_t cc : {2, 3}) m.set({std::nullopt, std::nullopt, cc, node, "cutoff"});
    });
    // A constructor cannot use ASSERT_TRUE, which returns a value-less `return`, so a failure here
    // is reported and the setup goes on.
    EXPECT_TRUE(stray) << stray.error();
    (void)e->binding_patch_id();
    // The editor was made before the stray rows were stored, so the default set is loaded again to
    // bring them in.
    e->set_bindings(midi::ActiveBindings::load_default(e->storage));
    // Runs after the identity is minted, so these rows belong to the patch. The outbox is drained
    // afterwards, and a test sees only the events of its own edit.
    e->with_bindings([&](midi::ActiveBindings& b) {
      (void)b.edit([&](midi::MidiMap& m) {
        for (uint16_t cc : {20, 74}) m.set({std::nullopt, std::nullopt, cc, node, "cutoff"});
        m.set_osc(midi::OscBinding::knob("/x", node, "cutoff"));
      });
    });
    (void)e->take_outbox();
  }
};

// The parent of the returned path is a plain file, so the mapping file can be neither created nor
// opened there.
fs::path unwritable_map(const fs::path& root) {
  fs::create_directories(root);
  std::ofstream(root / "blocker") << "a file, not a folder";
  return root / "blocker" / "midi.toml";
}

// One edit with its expected outcome. `status` is the returned line when `ok` is true and the
// error text when it is false.
struct EditCase {
  const char* name;
  std::function<midi::Line(Editor&)> edit;
  std::string status;
  bool ok;
};

// Shared by two tests. Each case runs on a fresh Rig, so no case depends on what another one
// changed, and their order is free.
const std::vector<EditCase>& edit_cases() {
  static const std::vector<EditCase> cases = {
      {"remove", [](Editor& e) { return remove_binding(e, "cc74"); }, "Unbound cc74", true},
      {"remove, nothing there", [](Editor& e) { return remove_binding(e, "cc9"); }, "nothing is bound as \"cc9\"",
       false},
      {"range", [](Editor& e) { return set_binding_range(e, "/x", 0, 127); }, "/x sweeps 0 \u2013 127", true},
      {"scale", [](Editor& e) { return set_binding_scale(e, "cc74", 0.5f); }, "cc74 sweeps 50 % of its knob", true},
      {"address", [](Editor& e) { return set_binding_address(e, "/x", "/y"); }, "/x \u2192 /y", true},
      {"controller", [](Editor& e) { return set_binding_controller(e, "cc74", "CC75"); }, "cc74 \u2192 cc75", true},
      {"controller taken", [](Editor& e) { return set_binding_controller(e, "cc74", "20"); },
       "cc20 already drives Bass \u203a cutoff \u2014 unbind it first, or pick another controller", false},
      {"keep", [](Editor& e) { return keep_binding_for_patch(e, "cc2"); }, "Kept cc2 for this patch", true},
      {"clear", [](Editor& e) { return clear_unscoped_bindings(e); }, "Cleared 2 binding(s) from other patches", true},
  };
  return cases;
}

// The returned line and the status event must carry the same text, whether the edit succeeds or is
// refused.
TEST(BindingEdits, EachEditReloadsTheShellThenSaysWhatHappened) {
  for (const EditCase& c : edit_cases()) {
    SCOPED_TRACE(c.name);
    test::Scratch t;
    Rig r(t / "m");
    // A copy, since the edit changes the map it comes from.
    const midi::MidiMap before = r.e->bindings.map();
    const midi::Line line = c.edit(*r.e);
    const std::vector<EditorEvent> events = r.e->take_outbox();
    // Compares the order too: the reload comes before the status, even for a refused edit such as
    // removing cc9.
    EXPECT_EQ(kinds_of(events), (std::vector<std::string>{"BindingsChanged", "Status"}));
    const std::string text = line ? *line : line.error();
    EXPECT_EQ(line.has_value(), c.ok) << text;
    EXPECT_EQ(status_of(events), text);
    EXPECT_EQ(text, c.status);
    // The default set is written at once; a refusal changes nothing.
    EXPECT_EQ(midi::store::load(r.e->storage), r.e->bindings.map());
    if (!c.ok) EXPECT_EQ(r.e->bindings.map(), before);
    else EXPECT_NE(r.e->bindings.map(), before);
  }
}

// Runs the edits that would succeed, so the failure can only come from saving.
TEST(BindingEdits, AnUnwritableMappingFileChangesNothing) {
  for (const EditCase& c : edit_cases()) {
    // Refused cases fail for reasons of their own and would say nothing about the file.
    if (!c.ok) continue;
    SCOPED_TRACE(c.name);
    test::Scratch t;
    Rig r(t / "m");
    // Must come after the Rig, whose constructor points the same variable at a writable file and
    // stores its rows there. Set earlier, it would be overridden.
    dorvek::testkit::EnvVar blocked("VESK_MIDI_CONFIG", unwritable_map(t / "blocked").string());
    const midi::MidiMap before = r.e->bindings.map();
    const midi::Line line = c.edit(*r.e);
    ASSERT_FALSE(line);
    const std::vector<EditorEvent> events = r.e->take_outbox();
    // The shell is told to reload although the map ends up as it was.
    EXPECT_EQ(kinds_of(events), (std::vector<std::string>{"BindingsChanged", "Status"}));
    EXPECT_EQ(status_of(events), line.error());
    const std::string_view name = c.name;
    // These four must start with the save message. For the other edits it is enough that they fail
    // and that the status repeats their error.
    if (name == "range" || name == "scale" || name == "address" || name == "controller") {
      EXPECT_EQ(line.error().rfind("could not save the bindings: ", 0), 0u) << line.error();
    }
    EXPECT_EQ(r.e->bindings.map(), before);
  }
}

// Unlike the default set, a named set is not written by an edit: the file keeps its bytes and the
// label gains a star.
TEST(BindingEdits, ANamedSetChangesInMemoryAndItsLabelSaysSo) {
  test::Scratch t;
  Rig r(t / "m");
  ASSERT_TRUE(r.e->save_bindings_as("live-rig"));
  const fs::path file = *persist::bindings_path(r.e->storage, "live-rig");
  // Read after the save and before the edit, so the later comparison shows whether the edit
  // touched the file.
  const std::string saved = slurp(file);
  (void)r.e->take_outbox();
  ASSERT_TRUE(set_binding_scale(*r.e, "cc74", 0.25f));
  EXPECT_EQ(slurp(file), saved);
  EXPECT_EQ(r.e->bindings.label(), "bindings: live-rig *");
  // The four CC rows: cc2, cc3, cc20 and cc74. The OSC row is not counted among them.
  EXPECT_EQ(r.e->bindings.map().mapping.size(), 4u);
  EXPECT_EQ(kinds_of(r.e->take_outbox()), (std::vector<std::string>{"BindingsChanged", "Status"}));
}

// Each text replaces the source of cc74. Case and surrounding blanks do not matter, and a device
// name may follow an @.
TEST(BindingEdits, ControllerTextsReadWithoutCaseAndRefuseWhatIsNoSource) {
  struct Case {
    const char* text;
    // The outer optional tells accepted from refused; the inner one is the device, empty when the
    // text names none.
    std::optional<std::pair<uint16_t, std::optional<std::string>>> row;  // nothing: refused
  };
  const Case cases[] = {
      {"CC75", std::pair<uint16_t, std::optional<std::string>>{75, std::nullopt}},
      {"75@Keys", std::pair<uint16_t, std::optional<std::string>>{75, "Keys"}},
      {" 128 ", std::pair<uint16_t, std::optional<std::string>>{128, std::nullopt}},
      {"cc", std::nullopt},
      {"130", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::Scratch t;
    Rig r(t / "m");
    const midi::MidiMap before = r.e->bindings.map();
    const midi::Line line = set_binding_controller(*r.e, "cc74", c.text);
    const std::vector<EditorEvent> events = r.e->take_outbox();
    // A text that cannot be read stops earlier than a refused edit: it gives a status alone,
    // without the reload that a controller already taken still causes.
    if (!c.row) {
      ASSERT_FALSE(line);
      std::string shown = c.text;
      EXPECT_EQ(line.error(), fmt::format("\"{}\" is not a MIDI source \u2014 a CC number 0\u2013127, pitch_bend or "
                                          "aftertouch", shown));
      EXPECT_EQ(kinds_of(events), std::vector<std::string>{"Status"});
      EXPECT_EQ(r.e->bindings.map(), before);
      continue;
    }
    ASSERT_TRUE(line) << line.error();
    // Number and device must match in the same row, so "75@Keys" does not pass with a cc75 row
    // that lost its device.
    bool found = false;
    for (const midi::CcMapping& m : r.e->bindings.map().mapping)
      if (m.cc == c.row->first && m.device == c.row->second) found = true;
    EXPECT_TRUE(found);
  }
}

// Follows one editor through three steps: an unreadable text, a refused edit and a successful one.
// The order matters, since each step checks the state left by the one before.
TEST(BindingEdits, AFailedControllerTextMintsNoIdentityAndTheFirstEditDoes) {
  test::Scratch t;
  // Without rows the setup does not ask for the patch identity, so it is still unset here.
  Rig r(t / "m", false);
  ASSERT_FALSE(r.e->document_meta.patch_id);
  EXPECT_FALSE(set_binding_controller(*r.e, "cc74", "cc"));
  EXPECT_FALSE(r.e->document_meta.patch_id);
  EXPECT_FALSE(r.e->patch_id_minted);

  // A refused edit mints the identity but names it in no row: nothing unsaved.
  EXPECT_FALSE(remove_binding(*r.e, "cc74"));
  ASSERT_TRUE(r.e->document_meta.patch_id);
  EXPECT_TRUE(r.e->patch_id_minted);
  EXPECT_FALSE(r.e->bindings_dirty);
  const std::string id = *r.e->document_meta.patch_id;

  // The set is empty until now; this adds the cc74 row that the next edit scales.
  r.e->bind_learned(r.cutoff, std::nullopt, 74);
  ASSERT_TRUE(set_binding_scale(*r.e, "cc74", 0.5f));
  EXPECT_EQ(r.e->document_meta.patch_id, id);  // one identity, not a second
  // Now a row carries the identity, so there is something to save, unlike after the refused edit
  // above.
  EXPECT_TRUE(r.e->bindings_dirty);
}

// Opening a field only prepares the typing: the entry gets the row's current value as text, and no
// binding changes.
TEST(BindingEdits, TheOpenersSeedTheEntryAndMarkTheRowBeingTyped) {
  test::Scratch t;
  Rig r(t / "m");
  // The values give the seeds something to show: -1 without decimals, 2.5 with one, a scale of 0.5
  // as "50 %", and cc20 with a device, so its row is now called "cc20@Keys".
  ASSERT_TRUE(set_binding_range(*r.e, "/x", -1, 2.5f));
  ASSERT_TRUE(set_binding_scale(*r.e, "cc74", 0.5f));
  ASSERT_TRUE(set_binding_controller(*r.e, "cc20", "20@Keys"));
  (void)r.e->take_outbox();

  // The last flag of an opener picks the high end for a range and MIDI rather than OSC for a
  // source. A row of the other sort is refused like a missing one.
  struct Case {
    const char* name;
    std::function<bool(Editor&)> open;
    std::optional<std::string> seed;  // nothing: refused
    Target target;
  };
  const Case cases[] = {
      {"low end", [](Editor& e) { return begin_binding_range_edit(e, "/x", false); }, "-1", {Target::BindingSpan{false}}},
      {"high end", [](Editor& e) { return begin_binding_range_edit(e, "/x", true); }, "2.5", {Target::BindingSpan{true}}},
      {"scale", [](Editor& e) { return begin_binding_range_edit(e, "cc74", false); }, "50 %", {Target::BindingSpan{false}}},
      {"controller", [](Editor& e) { return begin_binding_source_edit(e, "cc20@Keys", true); }, "cc20@Keys",
       {Target::BindingSource{}}},
      {"address", [](Editor& e) { return begin_binding_source_edit(e, "/x", false); }, "/x", {Target::BindingSource{}}},
      {"gone row", [](Editor& e) { return begin_binding_range_edit(e, "cc9", false); }, std::nullopt, {}},
      {"gone row, source", [](Editor& e) { return begin_binding_source_edit(e, "cc9", true); }, std::nullopt, {}},
      {"OSC row as MIDI", [](Editor& e) { return begin_binding_source_edit(e, "/x", true); }, std::nullopt, {}},
      {"MIDI row as OSC", [](Editor& e) { return begin_binding_source_edit(e, "cc74", false); }, std::nullopt, {}},
  };
  // All cases share one Rig, since opening an entry leaves the rows as they are.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before opened; otherwise a refused case would find an entry that is not
    // its own.
    r.e->entry.reset();
    r.e->bindings_panel.typing.reset();
    const bool opened = c.open(*r.e);
    EXPECT_EQ(opened, c.seed.has_value());
    if (!c.seed) {
      EXPECT_FALSE(r.e->entry);
      EXPECT_FALSE(r.e->bindings_panel.typing);
      continue;
    }
    ASSERT_TRUE(r.e->entry);
    EXPECT_EQ(r.e->entry->text, *c.seed);
    EXPECT_EQ(r.e->entry->target, c.target);
    // The entry belongs to a row of the panel, not to a block, so its node stays at the default.
    EXPECT_EQ(r.e->entry->node, NodeId{});
    EXPECT_TRUE(r.e->entry->focus_request);
    EXPECT_TRUE(r.e->bindings_panel.typing);
  }
  // The outbox was drained before the loop, so this covers every case, opened or refused.
  EXPECT_TRUE(r.e->take_outbox().empty());
}

}  // namespace
}  // namespace vesk::editor::binding_edits_test
