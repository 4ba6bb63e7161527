// OSC rows and binding sets through the binding access, on a host without an editor or a listener:
// what a bind notes, how unbind finds rows (a deleted block's included), the row builder's and the
// row edits' refusals leaving midi.toml, the named set and its mark as they were, the fixed
// answers of a host without the application, the Bindings panel's rows, changes and goto (the
// agent's own view only), and saving and loading named sets. The mapping file is a temporary one
// named by VESK_MIDI_CONFIG.

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent_rig.hpp"
#include "vesk_agent/view.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_midi/osc_table.hpp"
#include "vesk_midi/store.hpp"

namespace vesk::agent::osc_rows_test {

using testing::AgentRig;

// A path that cannot be opened reads as "<missing>", so a comparison of the text before and after
// a call also catches a file that was created or removed. Binary mode keeps the bytes exactly as
// they are on disk.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The agent rig with the mapping file at a temporary path, two level knobs and a sequencer.
struct OscRig : AgentRig {
  // The base class is constructed before this member, so home is ready when the path is built from
  // it. Nothing is created here: the file stays absent until a test writes it or a bind does.
  std::filesystem::path file = home.path / "midi.toml";
  NodeId amp, amp2, seq;

  // The variable belongs to the whole process and is set only after the base rig is built. A test
  // that wants rows in the file writes them after constructing the rig and before its first
  // bindings call.
  OscRig() {
    ::setenv(midi::store::kPathVariable, file.c_str(), 1);
    amp = add("vca", "amp");
    amp2 = add("vca", "amp2");
    seq = add("step_seq", "seq");
  }
  // The variable is removed, not put back to an earlier value, so two rigs alive at the same time
  // would disturb each other.
  ~OscRig() { ::unsetenv(midi::store::kPathVariable); }

  // The block is given by its id text and not by its name, so the same arguments still spell the
  // target after the block has been deleted.
  OscRowArgs knob(std::string address, NodeId node, std::string control = "level") const {
    return OscRowArgs{.address = std::move(address), .node = node.text(), .control = std::move(control)};
  }
  Served<api::OscBindingsView> bind(const OscRowArgs& args) { return service->bind_osc(args); }
  // The dereference makes no check, so a bindings call or use_named has to have put a set in place
  // first.
  const midi::ActiveBindings& own_set() const { return *service->service_bindings; }
  // Makes a named set, saved clean, the service's set in force.
  void use_named(const midi::MidiMap& rows, std::string_view name) {
    // The set is built and saved on its own, and only the swap into the service happens under the
    // mutex. ASSERT returns from this helper alone: if the save fails, the calling test carries on
    // with the earlier set in force.
    midi::ActiveBindings set = midi::ActiveBindings::from_map(storage, rows);
    ASSERT_TRUE(set.save_named(name).has_value());
    std::lock_guard lock(service->bindings_mutex);
    service->service_bindings = std::move(set);
  }
  // A shell named `name` in `scope`.
  NodeId shell(NodeId scope, std::string name) {
    // The guard lives until the return expression has been evaluated, so the shell is inserted
    // while the document is held.
    auto guard = host->document();
    return guard->builder_mut().insert_subgrid_shell(scope, std::move(name), Pos{});
  }
  // The result of add_node_at is dereferenced unchecked, so the kind has to be one that can be
  // added in that scope. A rename that fails would go unnoticed.
  NodeId add_in(NodeId scope, std::string_view kind, std::string name) {
    auto guard = host->document();
    GraphBuilder& b = guard->builder_mut();
    const NodeId id = *b.add_node_at(scope, kind, Pos{});
    (void)b.apply(cmd::Rename{id, std::move(name)});
    return id;
  }
  // The block is removed by a document command that does not pass through the binding access. This
  // is how the tests get rows whose target no longer exists.
  void remove(NodeId node) {
    auto guard = host->document();
    ASSERT_TRUE(guard->builder_mut().apply(cmd::RemoveNode{node}).has_value());
  }
};

// The view's order is kept and repeats are not merged, so comparing the result checks the order
// and the number of rows as well as the addresses.
std::vector<std::string> addresses(const api::OscBindingsView& view) {
  std::vector<std::string> out;
  for (const auto& row : view.rows) out.push_back(row.address);
  return out;
}

// ---- Bind and unbind ----

TEST(OscRows, ABindSaysWhatElseTheAddressDrivesAndTheSameTargetIsReplacedInPlace) {
  OscRig rig;
  auto first = rig.bind(rig.knob("/x", rig.amp));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_FALSE(first->note.has_value()) << "a fresh address drives nothing else";
  ASSERT_TRUE(rig.bind(OscRowArgs{.address = "/x", .launch = "seq"}));
  // The count in the note includes the row just written: amp's level, the launch of seq and now
  // amp2's level make 3.
  auto third = rig.bind(rig.knob("/x", rig.amp2));
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_EQ(third->note, std::string("/x now drives 3 targets"));
  ASSERT_EQ(third->rows.size(), 3u);

  // The launch row was stored by the block's id, its state the default toggle.
  bool launch_row = false;
  // The flag matters because the expectations inside the branch would never run if no row carried
  // a launch target.
  for (const auto& row : third->rows)
    if (row.launch) {
      launch_row = true;
      EXPECT_EQ(*row.launch, rig.seq.text());
      EXPECT_EQ(row.state, std::string("toggle"));
    }
  EXPECT_TRUE(launch_row);

  // The same target again with a new range replaces its row, which is not counted as another.
  OscRowArgs again = rig.knob("/x", rig.amp);
  // A row is matched by address and target, and the range is not part of that match. The set
  // therefore stays at 3 rows and the note still says 3 targets, where an appended row would have
  // made both 4.
  again.range = std::vector<float>{0.0f, 127.0f};
  auto replaced = rig.bind(again);
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_EQ(replaced->note, std::string("/x now drives 3 targets"));
  ASSERT_EQ(rig.own_set().map().osc.size(), 3u);
  // On an address that drives that target alone, nothing is worth a note.
  ASSERT_TRUE(rig.bind(rig.knob("/solo", rig.amp)));
  // Binding the same knob twice leaves one row on /solo, hence no note. With the three rows on /x
  // the set now holds 4.
  auto solo = rig.bind(rig.knob("/solo", rig.amp));
  ASSERT_TRUE(solo) << solo.error().message;
  EXPECT_FALSE(solo->note.has_value());
  ASSERT_EQ(rig.own_set().map().osc.size(), 4u);
  // The file is parsed and compared as rows, so the check does not depend on how the text is laid
  // out.
  const auto on_disk = midi::read_map(file_text(rig.file));
  ASSERT_TRUE(on_disk.has_value());
  EXPECT_EQ(*on_disk, rig.own_set().map()) << "the default set is midi.toml";
  for (const midi::OscBinding& row : on_disk->osc)
    if (row.address == "/x" && row.node == rig.amp.text()) EXPECT_EQ(row.range, (std::array<float, 2>{0.0f, 127.0f}));

  // Slot 7 is the last macro; a macro row reads back with its player's name.
  auto macro = rig.bind(OscRowArgs{.address = "/m", .slot = 7u});
  ASSERT_TRUE(macro) << macro.error().message;
  // The row on /m was bound last and still comes first, so the view sorts by address and does not
  // follow the order of binding.
  EXPECT_EQ(addresses(*macro), (std::vector<std::string>{"/m", "/solo", "/x", "/x", "/x"})) << "rows in address order";
  // Slots count from zero while the names count from one, so slot 7 reads back as Macro 8.
  EXPECT_EQ(macro->rows[0].slot, std::optional<uint8_t>(7));
  EXPECT_EQ(macro->rows[0].macro_name, std::string("Macro 8"));
  EXPECT_FALSE(macro->server.has_value()) << "no listener on this host";
  EXPECT_FALSE(macro->learning.has_value());
}

TEST(OscRows, UnbindTakesEveryRowOnAnAddressOrTheOneRowOfATargetEvenOfADeletedBlock) {
  OscRig rig;
  EXPECT_EQ(rig.service->unbind_osc("/x", std::nullopt).error().message, "there are no OSC bindings to remove");
  ASSERT_TRUE(rig.bind(rig.knob("/one", rig.amp)));
  // This puts three rows on /x, two knobs and one launch. The removals below count down from them:
  // one by target leaves 2, then the bare address takes both.
  for (NodeId n : {rig.amp, rig.amp2, rig.seq})
    ASSERT_TRUE(rig.bind(n == rig.seq ? OscRowArgs{.address = "/x", .launch = n.text()} : rig.knob("/x", n)));

  // Without a target every row on the address goes. The note has one wording for a single row and
  // another for several, and /one covers the first.
  auto one = rig.service->unbind_osc("/one", std::nullopt);
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(one->note, std::string("removed the one row on /one"));

  // A target no row on the address drives: refused with the target and the rows in play.
  auto missing = rig.service->unbind_osc("/x", rig.service->osc_target(rig.knob("/x", rig.seq, "step 1")));
  ASSERT_FALSE(missing);
  // Calling rfind with position 0 can only match at the start, so a result of 0 means the message
  // begins with this text.
  EXPECT_EQ(missing.error().message.rfind("no OSC binding on /x driving ", 0), 0u) << missing.error().message;
  EXPECT_NE(missing.error().message.find(" \u2014 the bindings are: /x -> " + rig.amp.text() + ".level; "),
            std::string::npos)
      << missing.error().message;

  // The block of a row is deleted: the row is still named by the text it was stored with.
  rig.remove(rig.amp2);
  // The block can no longer be looked up in the document, so the target is spelled from the id
  // text given. That is the spelling the row was stored with, which is why the unbind below finds
  // it.
  const std::string spelled = rig.service->osc_target(rig.knob("/x", rig.amp2));
  EXPECT_EQ(spelled, rig.amp2.text() + ".level");
  auto gone = rig.service->unbind_osc("/x", spelled);
  ASSERT_TRUE(gone) << gone.error().message;
  EXPECT_FALSE(gone->note.has_value()) << "a named target removes one row and says nothing more";
  ASSERT_EQ(gone->rows.size(), 2u);

  auto all = rig.service->unbind_osc("/x", std::nullopt);
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(all->note, std::string("removed all 2 rows on /x \u2014 name a target to remove one"));
  EXPECT_TRUE(all->rows.empty());
}

// ---- Refusals leave everything as it was ----

struct Refusal {
  std::string what;
  // The rig is passed in at call time and not captured, so one table serves every test that builds
  // its own rig.
  std::function<Served<std::string>(OscRig&)> call;
  std::string text;  // the whole message, or its start when `prefix`
  // With an empty text this accepts any message, since every string starts with the empty one.
  // Entries of that kind check only that the call is refused.
  bool prefix = false;
};

// The calls in the table return different view types. Reducing each success to a fixed word and
// passing the error through gives them one signature.
template <class T>
Served<std::string> text_of(Served<T> out) {
  if (!out) return dorvek::unexpected(std::move(out.error()));
  return std::string("answered");
}

std::vector<Refusal> refusals() {
  // The arguments are captured by copy because the returned callable outlives this function.
  const auto bind = [](OscRowArgs a) {
    return [a](OscRig& r) { return text_of(r.service->bind_osc(a)); };
  };
  // The goto key and the panel switch are left empty, so a refusal can only come from the change
  // itself.
  const auto change = [](BindingChange c) {
    return [c](OscRig& r) { return text_of(r.service->bindings_view(std::nullopt, std::nullopt, c)); };
  };
  using Kind = BindingChange::Kind;
  // Several entries depend on what the rig holds. The panel changes need the rows keyed "/kept"
  // and "cc3" from kept_rows, or they would be refused for an unknown key instead of the bad
  // value. The unknown param entry needs a block named amp.
  return {
      {"range of one", bind({.address = "/x", .slot = 1u, .range = std::vector<float>{0.5f}}),
       "range is [low, high] \u2014 exactly two numbers"},
      {"range of three", bind({.address = "/x", .slot = 1u, .range = std::vector<float>{0, 1, 2}}),
       "range is [low, high] \u2014 exactly two numbers"},
      {"slot 8", bind({.address = "/x", .slot = 8u}), midi::macro_slot_rule() + ", got 8"},
      {"invalid address", bind({.address = "x", .slot = 1u}), "x -> Macro 2: ", true},
      {"two targets", bind({.address = "/x", .slot = 1u, .take = true}),
       "/x -> Macro 2: a row names exactly one target", true},
      {"unknown block", bind({.address = "/x", .node = "ghost", .control = "level"}),
       "no node named \"ghost\" in the graph (see get_graph; ids are \"index:generation\")"},
      {"unknown param", bind({.address = "/x", .node = "amp", .control = "nope"}), "node amp has no param \"nope\"",
       true},
      {"unbind nothing there", [](OscRig& r) { return text_of(r.service->unbind_osc("/nothing", std::nullopt)); },
       "no OSC binding on /nothing \u2014 the bindings are: ", true},
      {"panel range without width", change({.kind = Kind::Range, .key = "/kept", .low = 0.5f, .high = 0.5f}),
       "/kept: range [0.5, 0.5] has no width"},
      {"panel cc 200", change({.kind = Kind::Controller, .key = "cc3", .cc = uint16_t{200}}),
       "200 is not a MIDI source", true},
      {"panel key nobody has", change({.kind = Kind::Remove, .key = "/nope"}), "nothing is bound as \"/nope\""},
      {"save outside the shelf", [](OscRig& r) { return text_of(r.service->save_bindings("../x")); }, "", true},
      {"load a set never saved", [](OscRig& r) { return text_of(r.service->load_bindings("never")); }, "", true},
  };
}

// A call that wrongly succeeds ends only this helper, so the caller still goes on to compare the
// state and shows whether anything was changed.
void expect_refused(OscRig& rig, const Refusal& r) {
  auto out = r.call(rig);
  ASSERT_FALSE(out) << r.what;
  if (r.prefix) EXPECT_EQ(out.error().message.rfind(r.text, 0), 0u) << r.what << ": " << out.error().message;
  else EXPECT_EQ(out.error().message, r.text) << r.what;
}

// The rows name a block of the given rig, so they are not stale in it. One OSC row and one
// controller row on the same knob let the refused edits be tried on both kinds.
midi::MidiMap kept_rows(const OscRig& rig) {
  midi::MidiMap rows;
  rows.osc.push_back(midi::OscBinding::knob("/kept", rig.amp.text(), "level"));
  rows.mapping.push_back(midi::CcMapping{.cc = 3, .node = rig.amp.text(), .control = "level"});
  return rows;
}

TEST(OscRows, EveryRefusalLeavesTheMappingFileAsItWas) {
  OscRig rig;
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // service reads it.
  std::ofstream(rig.file, std::ios::binary) << midi::write_map(kept_rows(rig));
  (void)rig.service->osc_bindings();
  // The text is taken after the service has loaded the set, so any difference found later comes
  // from a refused call and not from loading.
  const std::string before = file_text(rig.file);
  for (const Refusal& r : refusals()) {
    expect_refused(rig, r);
    EXPECT_EQ(file_text(rig.file), before) << r.what;
    EXPECT_FALSE(rig.own_set().name().has_value()) << r.what;
  }
  // The name "a" serves only to find the shelf. Going up two parents from its file gives the
  // directory above the shelf, which is where a save to "../x" would land.
  const auto shelf = persist::bindings_path(rig.storage, "a");
  ASSERT_TRUE(shelf.has_value());
  EXPECT_FALSE(std::filesystem::exists(shelf->parent_path().parent_path() / "x.veskmap"))
      << "nothing is written beside the bindings shelf";
}

TEST(OscRows, EveryRefusalLeavesTheNamedSetAndItsMarkAsTheyWere) {
  OscRig rig;
  // A stale knob row too: a refused save must not drop it.
  midi::MidiMap named = kept_rows(rig);
  // No block of this rig has index 40. Saving prunes such rows, so a save that pruned before
  // refusing its name would show up in the comparison with rows below.
  named.mapping.push_back(midi::CcMapping{.cc = 4, .node = "40:0", .control = "level"});
  rig.use_named(named, "live");
  const auto shelf = persist::bindings_path(rig.storage, "live");
  ASSERT_TRUE(shelf.has_value());
  // The shelf file and the rows in memory are recorded separately, because an edit to a named set
  // changes memory and leaves the file alone until a save.
  const std::string saved = file_text(*shelf);
  const midi::MidiMap rows = rig.own_set().map();
  for (const Refusal& r : refusals()) {
    expect_refused(rig, r);
    EXPECT_EQ(rig.own_set().map(), rows) << r.what;
    EXPECT_EQ(rig.own_set().name(), std::string("live")) << r.what;
    EXPECT_FALSE(rig.own_set().edited()) << r.what;
    EXPECT_EQ(file_text(*shelf), saved) << r.what;
  }
  EXPECT_FALSE(std::filesystem::exists(rig.file)) << "a named set never writes midi.toml";
  // A bind then writes into the named set in memory only, and marks it.
  auto bound = rig.bind(rig.knob("/y", rig.amp));
  ASSERT_TRUE(bound) << bound.error().message;
  EXPECT_TRUE(bound->unsaved);
  EXPECT_EQ(bound->bindings, std::string("live"));
  EXPECT_EQ(file_text(*shelf), saved);
  EXPECT_FALSE(std::filesystem::exists(rig.file));
}

TEST(OscRows, AHostWithoutTheApplicationAnswersItsFixedTexts) {
  OscRig rig;
  const std::string no_input =
      "OSC input runs in the standalone app \u2014 this server has no listener to start; bindings written here are "
      "played there";
  // Switching off is refused in the same words as switching on, although nothing is running here
  // that could be switched off.
  EXPECT_EQ(rig.service->osc_set_enabled(true).error().message, no_input);
  EXPECT_EQ(rig.service->osc_set_enabled(false).error().message, no_input);
  EXPECT_EQ(rig.service->osc_learn(OscLearnArgs{.take = true}).error().message,
            "OSC learn needs the running app \u2014 this server has no listener; use osc(action: bind) with an "
            "address instead");
  EXPECT_EQ(rig.service->osc_cancel_learn().error().message,
            "OSC learn runs in the app \u2014 this server has none pending");
  EXPECT_EQ(rig.service->osc_seen(std::nullopt).error().message,
            "seen needs the running app \u2014 this server has no listener");
  EXPECT_FALSE(std::filesystem::exists(rig.file));
}

// ---- The Bindings panel ----

TEST(BindingsView, APlainCallReadsTheRowsAndAChangeEditsOneRow) {
  OscRig rig;
  midi::MidiMap rows = kept_rows(rig);
  rows.osc.push_back(midi::OscBinding::for_transport("/play", "play"));
  // This row is scoped to another patch. It still appears in the list as cc9, because the host has
  // no patch scope to filter by.
  midi::CcMapping elsewhere{.patch = std::string("other"), .cc = 9, .node = "1:0", .control = "level"};
  rows.mapping.push_back(elsewhere);
  // A two-digit controller shows that the keys are not sorted as text, which would put cc10 ahead
  // of cc3.
  rows.mapping.push_back(midi::CcMapping{.cc = 10, .node = rig.amp.text(), .control = "level"});
  std::ofstream(rig.file, std::ios::binary) << midi::write_map(rows);

  auto read = rig.service->bindings_view(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(read) << read.error().message;
  // The set's name is absent because the rows come from midi.toml, the unnamed default set.
  EXPECT_FALSE(read->went || read->changed || read->bindings);
  EXPECT_FALSE(read->panel);
  std::vector<std::string> keys;
  for (const auto& row : read->rows) keys.push_back(row.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"/kept", "/play", "cc3", "cc9", "cc10"}))
      << "without a patch scope every row plays; OSC rows first";
  const auto& kept = read->rows[0];
  EXPECT_EQ(kept.input, "osc");
  EXPECT_EQ(kept.action, "knob");
  EXPECT_EQ(kept.node, rig.amp.text());
  EXPECT_FALSE(kept.device.has_value());
  EXPECT_EQ(read->rows[1].action, "transport");
  EXPECT_FALSE(read->rows[1].node.has_value());
  EXPECT_EQ(read->rows[2].scale, 1.0f);
  EXPECT_FALSE(read->rows[2].range.has_value());

  // The switch and the change travel in one call. The removal that follows leaves the switch
  // empty, and the panel must then still be open.
  auto ranged = rig.service->bindings_view(std::nullopt, true,
                                           BindingChange{.kind = BindingChange::Kind::Range, .key = "/kept",
                                                         .low = 0.25f, .high = 0.75f});
  ASSERT_TRUE(ranged) << ranged.error().message;
  ASSERT_TRUE(ranged->changed.has_value());
  EXPECT_TRUE(ranged->panel);
  EXPECT_EQ(ranged->rows[0].range, (std::array<float, 2>{0.25f, 0.75f}));
  auto removed = rig.service->bindings_view(std::nullopt, std::nullopt,
                                            BindingChange{.kind = BindingChange::Kind::Remove, .key = "cc10"});
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_EQ(removed->changed, std::string("Unbound cc10"));
  EXPECT_TRUE(removed->panel) << "the panel switch stays as it was set";
  const auto on_disk = midi::read_map(file_text(rig.file));
  ASSERT_TRUE(on_disk.has_value());
  // Three controller rows were written and cc10 was removed, which leaves cc3 and cc9.
  EXPECT_EQ(on_disk->mapping.size(), 2u) << "the change went to midi.toml";
  EXPECT_EQ(on_disk->osc[0].range, (std::array<float, 2>{0.25f, 0.75f}));
}

TEST(BindingsView, GotoMovesTheAgentsViewIntoTheShellsAroundTheBlock) {
  OscRig rig;
  // The renderer is installed before any goto, so it would also record a view drawn by one of
  // those calls.
  auto renderer = std::make_shared<RecordingRenderer>();
  rig.host->set_view_renderer(renderer);
  const NodeId outer = rig.shell(kRootId, "outer");
  const NodeId inner = rig.shell(outer, "inner");
  const NodeId deep = rig.add_in(inner, "vca", "deep");
  ASSERT_TRUE(rig.bind(rig.knob("/deep", deep)));
  ASSERT_TRUE(rig.bind(OscRowArgs{.address = "/play", .transport = "play"}));
  // A selection and a camera that differ from what the goto will produce make it visible if a
  // refused goto touches either.
  rig.service->session.selection = {rig.amp};
  rig.service->session.camera = Camera{3, 4, 2};

  // A transport row has no block: refused, the view where it was.
  auto transport = rig.service->bindings_view(std::string("/play"), std::nullopt, std::nullopt);
  ASSERT_FALSE(transport);
  EXPECT_EQ(transport.error().message, "/play \u2192 transport \u00b7 play has no block to show");
  EXPECT_EQ(rig.service->session.selection, std::vector<NodeId>{rig.amp});
  EXPECT_EQ(rig.service->session.camera, (Camera{3, 4, 2}));
  EXPECT_EQ(rig.service->bindings_view(std::string("/nope"), std::nullopt, std::nullopt).error().message,
            "nothing is bound as \"/nope\"");

  auto went = rig.service->bindings_view(std::string("/deep"), std::nullopt, std::nullopt);
  ASSERT_TRUE(went) << went.error().message;
  EXPECT_EQ(went->went.value_or("").rfind("/deep \u2192 ", 0), 0u) << went->went.value_or("");
  const ViewSession& view = rig.service->session;
  EXPECT_EQ(view.scopes, (std::vector<NodeId>{outer, inner}));
  // Two saved entries go with the two shells entered on the way down from the root.
  EXPECT_EQ(view.saved.size(), 2u);
  EXPECT_EQ(view.selection, std::vector<NodeId>{deep});
  EXPECT_GT(view.camera.zoom, 0.0f);
  EXPECT_LE(view.camera.zoom, 1.0f) << "the view editor frames one block at 100% at most";

  // The next screenshot shows it: both shells entered, the block alone selected.
  ASSERT_TRUE(rig.service->screenshot());
  const auto shown = renderer->shown();
  // A single recorded view means that the gotos, refused or not, only changed the session and left
  // the drawing to the screenshot.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].scope_path, (std::vector<NodeId>{outer, inner}));
  EXPECT_EQ(shown[0].selection, std::vector<NodeId>{deep});
  EXPECT_FALSE(shown[0].bindings_panel);
}

// ---- Named sets ----

TEST(BindingSets, SaveDropsStaleKnobRowsNamesTheSetAndSaysSoOnStderr) {
  OscRig rig;
  midi::MidiMap rows;
  // Four controllers share one live knob and a fifth drives amp2. Once amp2 is gone only the fifth
  // row is stale: 5 rows less 1 gives the 4 reported, so sharing a knob is no reason to drop a
  // row.
  for (uint16_t cc : {1, 2, 3, 4}) rows.mapping.push_back(midi::CcMapping{.cc = cc, .node = rig.amp.text(), .control = "level"});
  rows.mapping.push_back(midi::CcMapping{.cc = 5, .node = rig.amp2.text(), .control = "level"});
  std::ofstream(rig.file, std::ios::binary) << midi::write_map(rows);
  // The block goes before the first bindings call, so the service reads a file that already holds
  // a row without its block.
  rig.remove(rig.amp2);

  ::testing::internal::CaptureStderr();
  auto saved = rig.service->save_bindings("x");
  // The capture is ended before any assertion, because an early return would leave stderr
  // redirected for the tests that follow.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(err, "vesk: saved bindings x \u2014 4 row(s), 1 stale row(s) dropped\n");
  EXPECT_EQ(saved->bindings, std::string("x"));
  EXPECT_FALSE(saved->unsaved);
  EXPECT_EQ(saved->mappings.size(), 4u);
  const auto path = persist::bindings_path(rig.storage, "x");
  ASSERT_TRUE(path.has_value());
  // After a save under a name, the reported path is the set's file on the shelf and no longer
  // midi.toml.
  EXPECT_EQ(saved->config_path.value_or(""), path->string());
  EXPECT_TRUE(std::filesystem::exists(*path));
  EXPECT_EQ(rig.own_set().name(), std::string("x"));
  EXPECT_FALSE(rig.own_set().edited());
}

TEST(BindingSets, LoadKeepsTheSetInForceOnARefusalAndRecordsDroppedRows) {
  OscRig rig;
  rig.use_named(kept_rows(rig), "live");
  // This bind marks the live set as edited, so the test can show that a refused load keeps the
  // mark and that a successful one reports the loss.
  ASSERT_TRUE(rig.bind(rig.knob("/new", rig.amp2)));
  ASSERT_TRUE(rig.own_set().edited());

  // A broken file on the shelf: refused with its path; the set in force and its rows stay.
  const auto broken = persist::bindings_path(rig.storage, "broken");
  ASSERT_TRUE(broken.has_value());
  // Opening a stream does not create directories, so this relies on use_named having already saved
  // a set on the shelf. The unclosed brackets make the text unparsable.
  std::ofstream(*broken, std::ios::binary) << "mapping = [[[";
  auto refused = rig.service->load_bindings("broken");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.rfind(broken->string() + " is not a valid binding set: ", 0), 0u)
      << refused.error().message;
  EXPECT_EQ(rig.own_set().name(), std::string("live"));
  EXPECT_TRUE(rig.own_set().edited());

  // This set is saved from a separate object and never put in force, so the load below has to take
  // it from disk.
  midi::ActiveBindings other = midi::ActiveBindings::from_map(rig.storage, {});
  ASSERT_TRUE(other.save_named("other").has_value());
  ::testing::internal::CaptureStderr();
  auto loaded = rig.service->load_bindings("other");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded) << loaded.error().message;
  // The message names the set being left, whose unsaved /new row is lost, and not the one being
  // loaded.
  EXPECT_EQ(err, "vesk: dropped unsaved rows of bindings live\n");
  EXPECT_EQ(loaded->bindings, std::string("other"));
  EXPECT_FALSE(loaded->unsaved);
  EXPECT_TRUE(loaded->mappings.empty());
  // A separate call afterwards shows that the load changed the service's own set and not just the
  // view it returned.
  EXPECT_EQ(rig.service->osc_bindings().bindings, std::string("other"));
}

}  // namespace vesk::agent::osc_rows_test
