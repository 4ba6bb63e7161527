// The editor's binding commands on a bare editor: the bookkeeping after every change of the set in
// force, the rows user actions become and their status lines, OSC learn, the panel's add form,
// binding sets saved, loaded, cleared and followed, and the look-ups the canvas makes. The mapping
// file and the library live in a scratch folder; the outbox is what is checked.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "dorvek_testkit/pattern.hpp"
#include "editor_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_midi/resolve.hpp"
#include "vesk_midi/store.hpp"

namespace vesk::editor {
namespace {

using test::QuietEnv;
using Target = midi::Bindable::Target;
namespace fs = std::filesystem;

// Gives the event kinds in the order they were queued, which lets a test pin the sequence the
// shell will see and not just the set of events.
std::vector<std::string> kinds_of(const std::vector<EditorEvent>& events) {
  std::vector<std::string> out;
  for (const EditorEvent& e : events) out.emplace_back(e.kind_name());
  return out;
}

// Lists the texts of the status events alone. Tests that also care about reloads or the end of a
// learn compare the kinds separately.
std::vector<std::string> statuses_of(const std::vector<EditorEvent>& events) {
  std::vector<std::string> out;
  for (const EditorEvent& e : events)
    if (const auto* s = e.get<EditorEvent::Status>()) out.push_back(s->text);
  return out;
}

// A file that cannot be opened gives an empty text and no error, so a caller that needs the file
// to exist has to check that by other means.
std::string slurp_file(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An editor on a machine of its own under `root`: the mapping file at root/midi.toml (or where
// `map_path` says), the library in the machine's data folder. The patch holds a ladder "Bass", an
// LFO "Wob" (which has a setting knob) and a block "Seq".
struct Rig {
  // Declaration order matters: the root and the variables come before the editor, so they are set
  // when the editor is created and are destroyed only after it.
  QuietEnv quiet;
  fs::path root;
  dorvek::testkit::EnvVar map_var;
  dorvek::testkit::EnvVar home_var;
  std::unique_ptr<Editor> e;
  NodeId bass, wob, seq;
  ParamRef cutoff, setting;

  explicit Rig(const fs::path& at, std::optional<fs::path> map_path = std::nullopt)
      : root(at),
        map_var("VESK_MIDI_CONFIG", (map_path ? *map_path : at / "midi.toml").string()),
        home_var("VESK_HOME", (at / "home").string()) {
    fs::create_directories(at / "home");
    e = test::editor_on(test::home_at(at / "home"));
    bass = added("ladder", "Bass");
    wob = added("lfo", "Wob");
    // This block is a second ladder, so it has a cutoff of its own. That gives the tests two knobs
    // with the same name on different nodes.
    seq = added("ladder", "Seq");
    cutoff = knob(bass, "cutoff");
    // The registry decides which control is a setting, and the first one it reports is taken. The
    // tests therefore do not depend on the name or the number of that control.
    for (const ParamValue& p : e->builder.doc().node(wob)->params)
      if (e->registry->is_structural("lfo", p.control.value)) {
        setting = {wob, p.control};
        break;
      }
    // A default node id means that the loop found nothing. Without this check the add form test
    // would be working on an empty reference.
    EXPECT_NE(setting.node, NodeId{}) << "the LFO has a setting knob";
  }

  NodeId added(std::string_view kind, std::string name) {
    NodeId id = e->builder.add(kind).value();
    e->builder.doc_mut().node_mut(id)->name = std::move(name);
    return id;
  }
  ParamRef knob(NodeId node, std::string_view name) const {
    for (const ParamValue& p : e->builder.doc().node(node)->params)
      if (p.name == name) return {node, p.control};
    // The failure is recorded but the test runs on with an empty reference, since a function that
    // returns a value cannot use the fatal assertions.
    ADD_FAILURE() << "no knob " << name;
    return {};
  }
  // Taking empties the outbox, so each call returns just the events queued since the one before.
  // Many tests call it only to discard the events of their setup.
  std::vector<EditorEvent> take() { return e->take_outbox(); }
  // The result is used without a check, so pass only names that the library accepts for a binding
  // set.
  fs::path set_file(std::string_view name) const {
    return *persist::bindings_path(e->storage, name);
  }
};

// A mapping file whose folder cannot be made: a plain file stands where the folder should be.
fs::path unwritable_map(const fs::path& root) {
  // The root has to be made here, because this runs while the arguments for the rig are still
  // being worked out, before its constructor creates any folder.
  fs::create_directories(root);
  std::ofstream(root / "blocker") << "a file, not a folder";
  // The parent of this path is the plain file, so neither the folder nor the mapping file can ever
  // be created there.
  return root / "blocker" / "midi.toml";
}

// Lower-case hexadecimal in groups of 8, 4, 4, 4 and 12. Only this shape is checked, not the
// meaning of single digits.
constexpr const char* kPatchId = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";

TEST(EditorBindings, EveryChangeMintsTheIdentityRenamesTheSetMarksDirtyAndAsksTheShellToReload) {
  test::Scratch t;
  struct Case {
    const char* what;
    std::function<void(Rig&)> op;
    bool dirty;                         // rows of this patch now exist
    std::optional<std::string> set;     // the set name the metadata follows afterwards
    bool unwritable = false;            // the mapping file cannot be written
  };
  // Each entry runs on a fresh rig with an empty set. The cases that change nothing, such as
  // unbinding an address that was never bound, are there because they too must mint the identity
  // and ask for a reload.
  const std::vector<Case> cases = {
      {"unbind_osc, nothing bound", [](Rig& r) { r.e->unbind_osc("/x", "1:0.cutoff"); }, false, {}},
      {"unmap_midi, nothing mapped", [](Rig& r) { r.e->unmap_midi(r.cutoff); }, false, {}},
      {"bind_learned", [](Rig& r) { r.e->bind_learned(r.cutoff, std::nullopt, 74); }, true, {}},
      {"write_osc_row",
       [](Rig& r) { (void)r.e->write_osc_row(r.e->osc_knob_row("/x", r.cutoff, false, 0), "Bound /x to cutoff"); },
       true, {}},
      {"with_bindings, a row",
       [](Rig& r) {
         // The callback gets the set in force and may edit it freely. The bookkeeping follows when
         // it returns, even if it did nothing, as the case after this one shows.
         r.e->with_bindings([&](midi::ActiveBindings& b) {
           (void)b.edit([&](midi::MidiMap& m) { m.set_osc(midi::OscBinding::knob("/y", "1:0", "cutoff")); });
         });
       },
       true, {}},
      {"with_bindings, nothing", [](Rig& r) { r.e->with_bindings([](midi::ActiveBindings&) {}); }, false, {}},
      {"save", [](Rig& r) { (void)r.e->save_bindings_as("live-rig"); }, false, "live-rig"},
      {"save with a row",
       [](Rig& r) {
         // The events of the binding are thrown away, so that the first kind checked below belongs
         // to the save.
         r.e->bind_learned(r.cutoff, std::nullopt, 7);
         (void)r.take();
         (void)r.e->save_bindings_as("live-rig");
       },
       true, "live-rig"},
      {"load",
       [](Rig& r) {
         // The set is saved on the bindings directly and its name is then dropped, so "stage" can
         // only reach the metadata through the load. A fatal assertion in here leaves just this
         // lambda, and the common checks still run.
         ASSERT_TRUE(r.e->bindings.save_named("stage").has_value());
         r.e->bindings.follow(std::nullopt);
         ASSERT_TRUE(r.e->load_bindings_named("stage").has_value());
       },
       false, "stage"},
      {"clear", [](Rig& r) { (void)r.e->clear_stale_bindings(); }, false, {}},
      {"bind_learned, unwritable", [](Rig& r) { r.e->bind_learned(r.cutoff, std::nullopt, 74); }, false, {}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path at = t / std::to_string(n++);
    // Each case gets a numbered folder of its own, so that rows or sets written by one cannot be
    // found by the next.
    Rig r(at, c.unwritable ? std::optional(unwritable_map(at)) : std::nullopt);
    // The patch must start without an identity, or the checks below could not tell a minted one
    // from one that was there before.
    ASSERT_FALSE(r.e->document_meta.patch_id);
    c.op(r);
    ASSERT_TRUE(r.e->document_meta.patch_id);
    const std::string id = *r.e->document_meta.patch_id;
    EXPECT_TRUE(dorvek::testkit::regex_match(id, kPatchId)) << id;
    EXPECT_EQ(r.e->binding_patch_id(), id);
    EXPECT_TRUE(r.e->patch_id_minted);
    // The scope has to carry the same id as the metadata. If the two differed, the patch would not
    // see the rows just written for it.
    EXPECT_EQ(r.e->bindings.scope(), midi::BindingScope::of_patch(id));
    EXPECT_EQ(r.e->document_meta.bindings, c.set);
    // Dirty means that rows now refer to an identity which the saved patch does not carry yet.
    // With no row, or with a failed write, nothing would be lost, so the flag stays down.
    EXPECT_EQ(r.e->bindings_dirty, c.dirty);
    const std::vector<std::string> kinds = kinds_of(r.take());
    ASSERT_FALSE(kinds.empty());
    // Only the first event is compared, since many of the operations add a status line after the
    // reload.
    EXPECT_EQ(kinds.front(), "BindingsChanged");
  }

  // An identity the patch already has is kept, and rows of it do not make the patch dirty: the
  // saved patch already carries it.
  Rig r(t / "known");
  r.e->document_meta.patch_id = "4be0a6d2-91c3-4f58-a7e1-30d9c5b2f864";
  // The rig scoped its bindings before the patch had this id, so the default set is put in force
  // again to take the id up.
  r.e->set_bindings(midi::ActiveBindings::load_default(r.e->storage));
  r.e->bind_learned(r.cutoff, std::nullopt, 74);
  EXPECT_EQ(r.e->binding_patch_id(), "4be0a6d2-91c3-4f58-a7e1-30d9c5b2f864");
  EXPECT_FALSE(r.e->patch_id_minted);
  EXPECT_FALSE(r.e->bindings_dirty);
  ASSERT_EQ(midi::store::load(r.e->storage).mapping.size(), 1u);
  // Read back from the file, the row carries the id the patch already had, so the two still belong
  // together when the patch is opened again.
  EXPECT_EQ(midi::store::load(r.e->storage).mapping[0].patch, r.e->document_meta.patch_id);
}

TEST(EditorBindings, RowEditsSayWhatHappenedAndLearnedControllersEndMidiLearn) {
  test::Scratch t;
  Rig r(t / "m");
  EXPECT_EQ(r.e->param_name(r.cutoff), "cutoff");
  // A control that the node lacks, or a node that the patch lacks, is shown by its bare control
  // number, so a status line can still be written for a stale reference.
  EXPECT_EQ(r.e->param_name(ParamRef{r.bass, ControlId{7}}), "7");
  EXPECT_EQ(r.e->param_name(ParamRef{NodeId{40, 0}, ControlId{7}}), "7");

  // The second argument names the target as node id, dot, control. An address can drive several
  // targets, so both parts are needed to pick a row.
  r.e->unbind_osc("/x", "1:0.cutoff");
  r.e->unmap_midi(r.cutoff);
  EXPECT_EQ(statuses_of(r.take()), (std::vector<std::string>{"/x was not bound", "cutoff was not mapped"}));

  r.e->bind_learned(r.cutoff, std::nullopt, 74);
  // The number 128 lies past the last MIDI controller, 127, and stands for pitch bend, as the
  // status line below shows.
  r.e->bind_learned(r.cutoff, "Keys", 128);
  EXPECT_EQ(statuses_of(r.take()),
            (std::vector<std::string>{"Mapped cc74 (any device) to cutoff", "Mapped pitch_bend (Keys) to cutoff"}));
  const midi::MidiMap& rows = r.e->bindings.map();
  // The second controller is added next to the first. Learning another source for a knob does not
  // replace the one it has.
  ASSERT_EQ(rows.mapping.size(), 2u);
  const midi::CcMapping& keys = rows.mapping[1];
  EXPECT_EQ(keys, (midi::CcMapping{"Keys", r.e->document_meta.patch_id, 128, midi::node_id_str(r.bass), "cutoff",
                                   1.0f, false}));
  EXPECT_EQ(midi::store::load(r.e->storage), rows);  // the default set is written at once

  (void)r.e->write_osc_row(r.e->osc_knob_row("/x", r.cutoff, false, 0), "Bound /x to cutoff");
  r.e->unbind_osc("/x", midi::node_id_str(r.bass) + ".cutoff");
  // One call removes both rows on this knob, the one for any device and the one for "Keys", and
  // posts a single line. The empty store below depends on that.
  r.e->unmap_midi(r.cutoff);
  EXPECT_EQ(statuses_of(r.take()), (std::vector<std::string>{"Unbound OSC /x", "Unmapped MIDI on cutoff"}));
  EXPECT_EQ(midi::store::load(r.e->storage), midi::MidiMap{});

  // A controller learned while MIDI learn is armed: the reload, the disarm, then the line.
  r.e->midi_learn = MidiLearn{true, r.cutoff};
  r.e->bind_learned(r.cutoff, std::nullopt, 20);
  const std::vector<EditorEvent> learned = r.take();
  // The reload comes first, so that the shell has the new row before learn is switched off and the
  // user is told.
  EXPECT_EQ(kinds_of(learned), (std::vector<std::string>{"BindingsChanged", "MidiLearnDisarm", "Status"}));
  EXPECT_FALSE(r.e->midi_learn.armed);
}

TEST(EditorBindings, AFailedWriteIsReportedAndStillReloadsTheShell) {
  test::Scratch t;
  Rig r(t / "m", unwritable_map(t / "m"));
  const midi::MidiMap before = r.e->bindings.map();
  // Nothing is bound here, yet the answer is the save error and not "was not bound". The write is
  // attempted in any case, and its failure takes precedence.
  r.e->unbind_osc("/x", "1:0.cutoff");
  r.e->unmap_midi(r.cutoff);
  r.e->bind_learned(r.cutoff, std::nullopt, 74);
  // This call hands its error back and queues no line. That is why the list of kinds below ends in
  // a reload without a status.
  auto osc = r.e->write_osc_row(r.e->osc_knob_row("/x", r.cutoff, false, 0), "Bound /x to cutoff");
  ASSERT_FALSE(osc);
  const std::vector<EditorEvent> events = r.take();
  EXPECT_EQ(kinds_of(events), (std::vector<std::string>{"BindingsChanged", "Status", "BindingsChanged", "Status",
                                                        "BindingsChanged", "Status", "BindingsChanged"}));
  const std::vector<std::string> lines = statuses_of(events);
  // In the order of the three calls that post their own line: unbind, unmap, learn.
  const std::vector<std::string> heads = {"could not save the OSC bindings: ", "could not save the MIDI mappings: ",
                                          "could not save the MIDI mapping: "};
  for (size_t i = 0; i < heads.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(heads[i], 0), 0u) << lines[i];
    // Something has to follow the head, so the user also gets the cause of the failure.
    EXPECT_GT(lines[i].size(), heads[i].size());
  }
  EXPECT_EQ(osc.error().rfind("could not save the OSC binding: ", 0), 0u) << osc.error();
  // The rows in memory are the same as before the failed writes, so the editor never shows a
  // binding that the file does not hold.
  EXPECT_EQ(r.e->bindings.map(), before);
  EXPECT_FALSE(r.e->bindings_dirty);
}

TEST(EditorBindings, AnOscKnobRowTakesItsRangeFromTheLastValueHeard) {
  test::Scratch t;
  Rig r(t / "m");
  using Range = std::optional<std::array<float, 2>>;
  const Range none;
  // A value counts only if one was heard and it is a number. From 0 to 1, both ends included, no
  // range is set. Below 0 the range is -1 to 1, above 1 and up to 127 it is 0 to 127, and beyond
  // that the value itself becomes the top, so 1000 gives 0 to 1000.
  const struct {
    bool heard;
    float last;
    Range range;
  } cases[] = {
      {false, 500.0f, none},
      {true, std::nanf(""), none},
      {true, 0.5f, none},
      {true, 1.0f, none},
      {true, 0.0f, none},
      {true, -0.2f, Range({-1.0f, 1.0f})},
      {true, 64.0f, Range({0.0f, 127.0f})},
      {true, 127.0f, Range({0.0f, 127.0f})},
      {true, 1000.0f, Range({0.0f, 1000.0f})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    const midi::OscBinding row = r.e->osc_knob_row("/x", r.cutoff, c.heard, c.last);
    // The expected row is a plain knob row with just the range filled in. Comparing whole rows
    // shows that the heard value affects nothing else.
    midi::OscBinding want = midi::OscBinding::knob("/x", midi::node_id_str(r.bass), "cutoff");
    want.range = c.range;
    EXPECT_EQ(row, want);
  }

  // A second target on an address says how many it drives now; binding the same target again does
  // not.
  auto first = r.e->write_osc_row(r.e->osc_knob_row("/x", r.cutoff, false, 0), "Bound /x to cutoff");
  // This has the same address and target as the first call and differs only in its range, so it
  // replaces that row and the address still drives one target.
  auto again = r.e->write_osc_row(r.e->osc_knob_row("/x", r.cutoff, true, 64), "Bound /x to cutoff");
  auto second = r.e->write_osc_row(r.e->osc_knob_row("/x", r.knob(r.seq, "cutoff"), false, 0), "Bound /x to cutoff");
  ASSERT_TRUE(first && again && second);
  EXPECT_EQ(*first, "Bound /x to cutoff");
  EXPECT_EQ(*again, "Bound /x to cutoff");
  EXPECT_EQ(*second, "Bound /x to cutoff \u2014 /x now drives 2 targets");
  // Three writes leave two rows, one for each ladder's cutoff.
  ASSERT_EQ(r.e->bindings.cut().osc.size(), 2u);
  EXPECT_EQ(statuses_of(r.take()), std::vector<std::string>{});  // the callers queue the line
}

TEST(EditorBindings, OscLearnBindsWhatItWaitsForThenEnds) {
  test::Scratch t;
  Rig r(t / "m");
  // Nothing waits: nothing happens.
  EXPECT_FALSE(r.e->bind_osc_learned("/x", true, 0.5f));
  EXPECT_TRUE(r.take().empty());
  EXPECT_EQ(r.e->osc_learn_label(), std::nullopt);

  // A refused address keeps the learn.
  r.e->osc_learn = OscLearnTarget::of_knob(r.cutoff);
  // The address lacks the leading slash. It is refused before anything is written, so no reload is
  // queued, and the learn goes on waiting for a usable one.
  EXPECT_FALSE(r.e->bind_osc_learned("x", true, 0.5f));
  const std::vector<std::string> refused = statuses_of(r.take());
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].rfind("can't bind OSC: ", 0), 0u) << refused[0];
  EXPECT_TRUE(r.e->osc_learn);

  // No node has this id, so the label and the status line have to fall back on the id as text,
  // "60:0".
  const NodeId gone{60, 0};
  // The label is shown while the learn waits and the line once it is bound. They differ for a
  // knob, which loses its block's name, for a launch, which gains "next bar", and for a randomise,
  // which puts the verb first.
  const struct {
    OscLearnTarget target;
    const char* address;
    const char* label;
    const char* line;
  } cases[] = {
      {OscLearnTarget::of_knob(r.cutoff), "/k", "Bass \u2014 cutoff", "Bound /k to cutoff"},
      {OscLearnTarget::launch(r.bass), "/l", "Bass (launch)", "Bound /l to Bass (launch, next bar)"},
      {OscLearnTarget::randomize(r.seq, true), "/r", "Seq (randomize, full range)",
       "Bound /r to Randomize (full range) Seq"},
      {OscLearnTarget::randomize(r.seq, false), "/s", "Seq (randomize)", "Bound /s to Randomize Seq"},
      {OscLearnTarget::transport(OscLearnTarget::Verb::Play), "/p", "transport \u00b7 play",
       "Bound /p to transport \u00b7 play"},
      {OscLearnTarget::transport(OscLearnTarget::Verb::Tempo), "/t", "transport \u00b7 tempo",
       "Bound /t to transport \u00b7 tempo"},
      {OscLearnTarget::take(), "/a", "the take arm (\u2325R's twin)", "Bound /a to the take arm (\u2325R's twin)"},
      {OscLearnTarget::launch(gone), "/g", "60:0 (launch)", "Bound /g to 60:0 (launch, next bar)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    r.e->osc_learn = c.target;
    EXPECT_EQ(r.e->osc_learn_label(), c.label);
    // No value is passed as heard, so these cases are about the target alone and not about ranges.
    EXPECT_TRUE(r.e->bind_osc_learned(c.address, false, 0));
    const std::vector<EditorEvent> events = r.take();
    // The learn is cleared before the status is queued, so the line about the new binding comes
    // last.
    EXPECT_EQ(kinds_of(events), (std::vector<std::string>{"BindingsChanged", "OscLearnCleared", "Status"}));
    EXPECT_EQ(statuses_of(events), std::vector<std::string>{c.line});
    EXPECT_FALSE(r.e->osc_learn);
  }
  // The rows as stored: a launch on the next bar, a randomise with its range flag, a transport
  // verb, the take arm.
  const midi::MidiMap& rows = r.e->bindings.map();
  // True if at least one stored row satisfies the predicate. The position of a row in the list is
  // not part of what is checked here.
  auto with = [&](auto pred) { return std::find_if(rows.osc.begin(), rows.osc.end(), pred) != rows.osc.end(); };
  const std::string bass_id = midi::node_id_str(r.bass);
  // An absent quantize is how "next bar" is stored, and the absent node keeps a launch row apart
  // from a knob row.
  EXPECT_TRUE(with([&](const midi::OscBinding& b) {
    return b.launch == bass_id && b.state == LaunchState::toggle() && !b.quantize && !b.node;
  }));
  // Two rows randomise this block, "/r" with the full range and "/s" without, so the flag has to
  // be part of the test to find the first.
  EXPECT_TRUE(with([&](const midi::OscBinding& b) { return b.randomize == midi::node_id_str(r.seq) && b.full_range; }));
  EXPECT_TRUE(with([](const midi::OscBinding& b) { return b.transport == "tempo"; }));
  EXPECT_TRUE(with([](const midi::OscBinding& b) { return b.take; }));

  // A failed write ends the learn all the same.
  Rig broken(t / "b", unwritable_map(t / "b"));
  broken.e->osc_learn = OscLearnTarget::take();
  // The address was accepted and the store failed, so the learn is over. Only a refused address,
  // as above, leaves it waiting. The error that the row write returns is posted here as the status
  // line.
  EXPECT_FALSE(broken.e->bind_osc_learned("/x", false, 0));
  const std::vector<EditorEvent> events = broken.take();
  EXPECT_EQ(kinds_of(events), (std::vector<std::string>{"BindingsChanged", "OscLearnCleared", "Status"}));
  EXPECT_EQ(statuses_of(events)[0].rfind("could not save the OSC binding: ", 0), 0u);
  EXPECT_FALSE(broken.e->osc_learn);
}

TEST(EditorBindings, ThePanelsAddFormChecksTheTargetAndTheSourceAndAnswersTheNewKey) {
  test::Scratch t;
  Rig r(t / "m");
  // A setting knob is refused whatever the source.
  for (bool midi : {true, false}) {
    // Both sources are well formed, so the refusal can only come from the target.
    auto refused = r.e->add_binding(midi, midi ? "cc1" : "/x", Target{Target::Kind::Knob, r.setting, 0});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("can't bind: Wob's ", 0), 0u) << refused.error();
  }
  // Macros are numbered from 0 in the code and from 1 in texts, so index 0 is called "Macro 1" in
  // the message.
  auto macro_midi = r.e->add_binding(true, "cc1", Target{Target::Kind::Macro, {}, 0});
  ASSERT_FALSE(macro_midi);
  EXPECT_EQ(macro_midi.error(),
            "a MIDI controller drives a knob \u2014 bind Macro 1 over OSC, or MIDI-map the knob it is assigned to");
  // A blank inside the source is an error, even though the panel itself shows such a row as "CC
  // 74". The parser's message is passed on unchanged.
  auto bad = r.e->add_binding(true, "cc 74", Target{Target::Kind::Knob, r.cutoff, 0});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), midi::parse_midi_source("cc 74").error());
  auto bad_osc = r.e->add_binding(false, "  ", Target{Target::Kind::Knob, r.cutoff, 0});
  ASSERT_FALSE(bad_osc);
  // The address is trimmed before it is checked, so blanks alone give the same message as an empty
  // address.
  EXPECT_EQ(bad_osc.error(), "can't bind OSC: " + *midi::osc_address_error(""));
  EXPECT_TRUE(r.take().empty());  // refusals change nothing and queue nothing

  auto cc = r.e->add_binding(true, " CC74 ", Target{Target::Kind::Knob, r.cutoff, 0});
  ASSERT_TRUE(cc) << cc.error();
  // The answer is the key of the new row, trimmed and in lower case, and not the text that was
  // typed.
  EXPECT_EQ(*cc, "cc74");
  EXPECT_EQ(statuses_of(r.take()), std::vector<std::string>{"Mapped cc74 (any device) to cutoff"});

  // The last values heard set the ranges of the rows added below: 64 on "/fader" gives 0 to 127
  // and -0.5 on "/y" gives -1 to 1. The rule is the same as for a learned knob, and it holds for a
  // macro too.
  r.e->osc_seen = {midi::OscSeen{"/fader", 64.0f}, midi::OscSeen{"/y", -0.5f}};
  auto knob = r.e->add_binding(false, "  /y ", Target{Target::Kind::Knob, r.cutoff, 0});
  ASSERT_TRUE(knob) << knob.error();
  EXPECT_EQ(*knob, "/y");
  auto macro = r.e->add_binding(false, "/fader", Target{Target::Kind::Macro, {}, 2});
  ASSERT_TRUE(macro) << macro.error();
  EXPECT_EQ(*macro, "/fader");
  // A second row on "/y" gives both rows the long key.
  auto second = r.e->add_binding(false, "/y", Target{Target::Kind::Macro, {}, 0});
  ASSERT_TRUE(second) << second.error();
  // The short key would now fit two rows, so the target is added to it. A caller that kept "/y"
  // from the earlier answer no longer has the key of that row.
  EXPECT_EQ(*second, "/y -> Macro 1");
  EXPECT_EQ(statuses_of(r.take()),
            (std::vector<std::string>{"Bound /y to cutoff", "Bound /fader to Macro 3",
                                      "Bound /y to Macro 1 \u2014 /y now drives 2 targets"}));
  const std::vector<midi::OscBinding>& osc = r.e->bindings.cut().osc;
  ASSERT_EQ(osc.size(), 3u);
  // The "/fader" row comes first although "/y" was bound before it, so the order of the list is
  // not the order of binding.
  EXPECT_EQ(osc[0].address, "/fader");
  EXPECT_EQ(osc[0].macro, 2);
  EXPECT_EQ(osc[0].range, (std::array<float, 2>{0.0f, 127.0f}));
  EXPECT_EQ(osc[1].range, (std::array<float, 2>{-1.0f, 1.0f}));
}

TEST(EditorBindings, BindingSetsAreSavedLoadedClearedAndFollowed) {
  test::Scratch t;
  Rig r(t / "m");
  // Saving the machine default asks for a name and writes nothing.
  r.e->save_bindings();
  // The default set has no name to save under, so the prompt opens with an empty one and nothing
  // is written until the user has given it.
  EXPECT_EQ(r.e->save_prompt, (SavePrompt{true, SavePrompt::Form::BindingSet, ""}));
  EXPECT_FALSE(fs::exists(r.set_file("live-rig")));
  EXPECT_TRUE(r.take().empty());

  // Three knob rows of this patch and two of blocks it lacks.
  r.e->with_bindings([&](midi::ActiveBindings& b) {
    (void)b.edit([&](midi::MidiMap& m) {
      // Different controller numbers make separate rows, even on one knob. No patch is named in
      // them, so whether they are stale depends on their node.
      for (uint16_t cc : {1, 2, 3}) m.set({std::nullopt, std::nullopt, cc, midi::node_id_str(r.bass), "cutoff"});
      // The patch has no node 77:0, so these two rows are the ones to be cleared.
      for (uint16_t cc : {8, 9}) m.set({std::nullopt, std::nullopt, cc, "77:0", "cutoff"});
    });
  });
  (void)r.take();
  EXPECT_EQ(r.e->clear_stale_bindings(), 2u);
  // With nothing left to clear the call still asks for a reload and posts a line, which is why
  // four events follow.
  EXPECT_EQ(r.e->clear_stale_bindings(), 0u);
  const std::vector<EditorEvent> cleared = r.take();
  EXPECT_EQ(kinds_of(cleared), (std::vector<std::string>{"BindingsChanged", "Status", "BindingsChanged", "Status"}));
  EXPECT_EQ(statuses_of(cleared),
            (std::vector<std::string>{"cleared 2 stale binding(s) \u2014 rows this patch had nothing for",
                                      "every binding resolves against this patch"}));

  auto saved = r.e->save_bindings_as("live-rig");
  ASSERT_TRUE(saved) << saved.error();
  // The five rows less the two cleared ones.
  EXPECT_EQ(*saved, "saved bindings live-rig \u2014 3 row(s)");
  EXPECT_EQ(statuses_of(r.take()), std::vector<std::string>{*saved});
  EXPECT_TRUE(fs::exists(r.set_file("live-rig")));
  EXPECT_EQ(r.e->document_meta.bindings, "live-rig");

  // A named set saves under its own name.
  r.e->unmap_midi(r.cutoff);
  // Rows of a named set are changed in memory and count as edited until they are saved. The
  // default set differs in this: it is written at once.
  EXPECT_TRUE(r.e->bindings.edited());
  (void)r.take();
  r.e->save_bindings();
  EXPECT_EQ(statuses_of(r.take()), std::vector<std::string>{"saved bindings live-rig \u2014 0 row(s)"});
  EXPECT_FALSE(r.e->bindings.edited());
  // The file is parsed again, because the status line alone would not prove that the empty set
  // reached the disk.
  EXPECT_EQ(midi::read_map(slurp_file(r.set_file("live-rig"))).value().mapping.size(), 0u);

  // An unusable name writes nothing off the shelf.
  auto escaped = r.e->save_bindings_as("../x");
  ASSERT_FALSE(escaped);
  EXPECT_EQ(statuses_of(r.take()), std::vector<std::string>{escaped.error()});
  EXPECT_NE(escaped.error().find("is not a usable binding set name"), std::string::npos) << escaped.error();
  // This is where "../x" would end up, one folder above the binding sets.
  EXPECT_FALSE(fs::exists(r.set_file("live-rig").parent_path().parent_path() / "x.veskmap"));
  EXPECT_EQ(r.e->bindings.name(), "live-rig");

  // A load that fails changes nothing; one that works names the set.
  const midi::ActiveBindings before = r.e->bindings;
  auto missing = r.e->load_bindings_named("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(statuses_of(r.take()), std::vector<std::string>{missing.error()});
  // The name and the rows are compared with a copy taken before the failed load, so a
  // half-finished load would show.
  EXPECT_EQ(r.e->bindings.name(), before.name());
  EXPECT_EQ(r.e->bindings.map(), before.map());
  // Both places that hold the name are cleared, so finding "live-rig" again can only be the work
  // of the load.
  r.e->document_meta.bindings.reset();
  r.e->bindings.follow(std::nullopt);
  auto loaded = r.e->load_bindings_named("live-rig");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, "bindings: live-rig");
  EXPECT_EQ(kinds_of(r.take()), (std::vector<std::string>{"BindingsChanged", "Status"}));
  EXPECT_EQ(r.e->document_meta.bindings, "live-rig");

  // Loading over unsaved rows drops them, and says so on standard error.
  r.e->bind_learned(r.cutoff, std::nullopt, 5);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(r.e->load_bindings_named("live-rig"));
  // The dropped row is the one for controller 5, bound just above and not saved. The warning names
  // the set whose rows are lost.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "vesk: dropped unsaved rows of bindings live-rig\n");
  EXPECT_FALSE(r.e->bindings.edited());
  (void)r.take();

  // Following: the set in force already, nothing; a missing set, the default with a notice.
  r.e->follow_document_bindings();
  // Refreshing a set that is already up to date is silent too, so calling either of the two again
  // causes no reload.
  r.e->refresh_bindings();
  EXPECT_TRUE(r.take().empty());
  // No set of this name was saved, as happens when a patch comes from another machine.
  r.e->document_meta.bindings = "x";
  r.e->follow_document_bindings();
  const std::vector<EditorEvent> followed = r.take();
  EXPECT_EQ(kinds_of(followed), (std::vector<std::string>{"BindingsChanged", "Status"}));
  EXPECT_EQ(statuses_of(followed),
            std::vector<std::string>{"bindings \"x\" not on this machine \u2014 using the default set"});
  // The default set is the one without a name, so the save prompt below opens empty instead of
  // offering the missing set's name.
  EXPECT_FALSE(r.e->bindings.name());
  r.e->open_bindings_save_prompt();
  EXPECT_EQ(r.e->save_prompt.name, "");
}

TEST(EditorBindings, ClearingStaleRowsReportsAStoreFailureInsteadOfSuccess) {
  test::Scratch t;
  Rig r(t / "m");
  // The stale row is added while the mapping file can still be written, so there is something to
  // clear when the write fails later.
  r.e->with_bindings([&](midi::ActiveBindings& b) {
    (void)b.edit([](midi::MidiMap& m) { m.set({std::nullopt, std::nullopt, 8, "77:0", "cutoff"}); });
  });
  (void)r.take();
  // The mapping file's folder turns into a file: the write cannot happen.
  const fs::path blocked = unwritable_map(t / "m2");
  // The variable changes after the editor was built. That works because the path is looked up when
  // the file is written and not kept from the start.
  test::EnvVar moved("VESK_MIDI_CONFIG", blocked.string());
  // Zero is the answer both when nothing is stale and when the write fails, so only the status
  // line tells the two apart.
  EXPECT_EQ(r.e->clear_stale_bindings(), 0u);
  const std::vector<EditorEvent> events = r.take();
  EXPECT_EQ(kinds_of(events), (std::vector<std::string>{"BindingsChanged", "Status"}));
  const std::string line = statuses_of(events).at(0);
  EXPECT_NE(line, "every binding resolves against this patch");
  // The message names the folder that could not be used, which gives the user a place to look.
  EXPECT_NE(line.find(blocked.parent_path().string()), std::string::npos) << line;
  // The stale row is still in memory. Since the file was not changed, the set in force must not
  // lose it either.
  EXPECT_EQ(r.e->bindings.map().mapping.size(), 1u);
}

TEST(EditorBindings, TheCanvasFindsTheOscRowOfAKnobABlockAndTheTakeArm) {
  test::Scratch t;
  Rig r(t / "m");
  const std::string bass = midi::node_id_str(r.bass);
  const NodeId gone{60, 0};
  EXPECT_EQ(r.e->osc_knob_binding(r.cutoff), std::nullopt);
  EXPECT_EQ(r.e->take_binding_label(), std::nullopt);
  r.e->with_bindings([&](midi::ActiveBindings& b) {
    (void)b.edit([&](midi::MidiMap& m) {
      m.set_osc(midi::OscBinding::knob("/by-id", bass, "cutoff"));
      midi::OscBinding launch;
      launch.address = "/launch-gone";
      // A launch row can name a node that the patch lacks. The look-up below compares ids and
      // finds it all the same.
      launch.launch = "60:0";
      m.set_osc(launch);
      midi::OscBinding by_name;
      by_name.address = "/dice";
      // This row names its block by name and not by id, and the look-up has to accept either.
      by_name.randomize = "Seq";
      by_name.full_range = true;
      m.set_osc(by_name);
      midi::OscBinding take;
      take.address = "/take";
      take.take = true;
      m.set_osc(take);
    });
  });
  EXPECT_EQ(r.e->osc_knob_binding(r.cutoff)->address, "/by-id");
  EXPECT_EQ(r.e->osc_launch_binding(gone)->address, "/launch-gone");
  EXPECT_EQ(r.e->osc_launch_binding(r.bass), std::nullopt);
  EXPECT_EQ(r.e->osc_randomize_binding(r.seq, true)->address, "/dice");
  // The flag is part of the match, so a binding for the full range is not offered for the plain
  // randomise.
  EXPECT_EQ(r.e->osc_randomize_binding(r.seq, false), std::nullopt);
  EXPECT_EQ(r.e->take_binding_label(), "/take");
  // A knob row naming the control by its id also counts.
  r.e->unbind_osc("/by-id", bass + ".cutoff");
  r.e->with_bindings([&](midi::ActiveBindings& b) {
    (void)b.edit([&](midi::MidiMap& m) {
      // The control is written as its number in decimal. The row by name is removed first, so the
      // look-up below can only succeed through this one.
      m.set_osc(midi::OscBinding::knob("/by-index", bass, std::to_string(r.cutoff.control.value)));
      m.set_take({std::nullopt, std::nullopt, 20});
    });
  });
  EXPECT_EQ(r.e->osc_knob_binding(r.cutoff)->address, "/by-index");
  // The OSC row "/take" is still bound, so this checks which of the two wins and not just that one
  // is found.
  EXPECT_EQ(r.e->take_binding_label(), "cc20");  // a MIDI take row comes first
}

TEST(EditorBindings, SetBindingsScopesToThePatchMirrorBindingsTakesTheSetAsItIs) {
  test::Scratch t;
  Rig r(t / "m");
  // With an identity already in place nothing has to be minted, which the last check of the test
  // relies on.
  r.e->document_meta.patch_id = "4be0a6d2-91c3-4f58-a7e1-30d9c5b2f864";
  midi::MidiMap rows;
  // The row belongs to some other patch, so it shows whether a set is narrowed to this patch or
  // left whole.
  rows.mapping.push_back({std::nullopt, std::string("someone-else"), 3, "1:0", "cutoff"});
  r.e->set_bindings(midi::ActiveBindings::from_map(r.e->storage, rows));
  EXPECT_EQ(r.e->bindings.scope(), midi::BindingScope::of_patch(r.e->document_meta.patch_id));
  // After scoping, the rows in force leave out the other patch's row.
  EXPECT_TRUE(r.e->bindings.cut().mapping.empty());
  r.e->mirror_bindings(midi::ActiveBindings::from_map(r.e->storage, rows));
  EXPECT_EQ(r.e->bindings.scope(), midi::BindingScope::all());
  // The mirrored set keeps the scope it came with, all patches, so the same foreign row is now in
  // force.
  EXPECT_EQ(r.e->bindings.cut(), rows);
  // Putting a whole set in force asks for no reload, unlike the edits made through the editor's
  // commands.
  EXPECT_TRUE(r.take().empty());
  EXPECT_FALSE(r.e->patch_id_minted);
}

}  // namespace
}  // namespace vesk::editor
