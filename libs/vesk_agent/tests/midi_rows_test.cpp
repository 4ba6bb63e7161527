// The controller rows through the binding access: the edit step on the default set (the locked
// mapping file, re-read first) and on a named set (memory and the unsaved mark), the hand-over to a
// host that keeps its own set, the row checks and the refusals that leave everything as it was.
// The mapping file is a temporary one named by VESK_MIDI_CONFIG.

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent_rig.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_midi/store.hpp"

namespace vesk::agent {
namespace {

using testing::AgentRig;

// Binary mode keeps the bytes as they are, so two results can be compared exactly. A file that
// cannot be opened reads as an empty string.
std::string slurp_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A host that keeps a binding set of its own, as the application's editor does; the document is a
// headless host's. `runs` says how often it runs an operation it is offered (0: it declines), and
// `answer` what it says it did.
class SetKeepingHost final : public DocumentHost {
 public:
  SetKeepingHost(const Registry& registry, midi::ActiveBindings set)
      : inner(std::make_shared<HeadlessHost>(registry)), set(std::move(set)) {}

  // Holds the real document. Only document() and replace_document() are passed on to it; the other
  // overrides answer with nothing or false, apart from with_bindings(), which works on `set`.
  std::shared_ptr<HeadlessHost> inner;
  midi::ActiveBindings set;
  int runs = 1;
  bool answer = true;
  // Counts the calls to with_bindings, whatever `runs` is, so a declined offer is counted too.
  int offered = 0;

  std::unique_ptr<DocGuard> document() override { return inner->document(); }
  void replace_document(GraphBuilder builder, PatchMeta meta, std::optional<std::filesystem::path> folder,
                        std::string status) override {
    inner->replace_document(std::move(builder), std::move(meta), std::move(folder), std::move(status));
  }
  std::optional<std::filesystem::path> document_dir() override { return std::nullopt; }
  std::shared_ptr<GestureDeck> gesture_deck() override { return nullptr; }
  std::shared_ptr<Transport> transport() override { return nullptr; }
  std::shared_ptr<MacroBank> macros() override { return nullptr; }
  std::optional<RecordArmSetting> record_arm() override { return std::nullopt; }
  bool set_record_arm(RecordArmSetting) override { return false; }
  std::optional<LaunchQuantize> launch_quantize() override { return std::nullopt; }
  bool set_launch_quantize(LaunchQuantize) override { return false; }
  std::shared_ptr<LinkHandle> link() override { return nullptr; }
  std::shared_ptr<OscHandle> osc() override { return nullptr; }
  bool macro_turned(size_t, float) override { return false; }
  // The action gets the host's set by reference and has finished before this returns. A consistent
  // host pairs one run with true, or no run with false; `runs` and `answer` are separate so that a
  // test can break that pairing.
  bool with_bindings(const std::function<void(midi::ActiveBindings&)>& action) override {
    ++offered;
    for (int i = 0; i < runs; ++i) action(set);
    return answer;
  }
  bool with_editor(const std::function<void(editor::Editor&)>&) override { return false; }
};

// The agent rig with the mapping file at a temporary path, a level knob ("amp") and a step
// sequencer ("seq").
struct MidiRig : AgentRig {
  // `home` belongs to the AgentRig base, which is built before this member, so the path is ready
  // when the constructor body puts it in the environment.
  std::filesystem::path file = home.path / "midi.toml";
  NodeId amp;
  NodeId seq;

  MidiRig() {
    ::setenv(midi::store::kPathVariable, file.c_str(), 1);
    amp = add("vca", "amp");
    seq = add("step_seq", "seq");
  }
  // The variable belongs to the whole process, so it is removed here to keep a later test from
  // picking up this rig's path.
  ~MidiRig() { ::unsetenv(midi::store::kPathVariable); }

  // Another program writes the file whole.
  void write_file(const midi::MidiMap& map) const {
    // Opening the stream truncates the file, so the old rows are replaced and not merged. The
    // temporary stream closes at the end of the statement, so the text is on disk before the next
    // call reads it.
    std::ofstream(file, std::ios::binary) << midi::write_map(map);
  }
  midi::MidiMap read_file() const {
    auto read = midi::read_map(slurp_file(file));
    // A fatal ASSERT cannot be used in a function that returns a value, so a parse failure is
    // recorded here and the caller goes on with an empty map.
    EXPECT_TRUE(read.has_value());
    return read ? *read : midi::MidiMap{};
  }
  // Makes a named set, saved clean, the service's set in force.
  void use_named(const midi::MidiMap& rows, std::string_view name) {
    // The set is built and saved before the lock is taken; bindings_mutex covers only the moment
    // it replaces the service's set. Saving under a name is what makes the set start without the
    // unsaved mark.
    midi::ActiveBindings set = midi::ActiveBindings::from_map(storage, rows);
    ASSERT_TRUE(set.save_named(name).has_value());
    std::lock_guard lock(service->bindings_mutex);
    service->service_bindings = std::move(set);
  }
  // The service's set is optional and is dereferenced unchecked, so call this only after
  // use_named() or a binding operation has put one there.
  const midi::ActiveBindings& own_set() const { return *service->service_bindings; }
};

// Scale, invert and patch keep their defaults, so the row belongs to no particular patch unless
// the caller sets one.
midi::CcMapping knob_row(std::optional<std::string> device, uint16_t cc, std::string node, std::string control) {
  return midi::CcMapping{.device = std::move(device), .cc = cc, .node = std::move(node), .control = std::move(control)};
}

// ---- The edit step ----

TEST(MidiRows, TheDefaultSetIsReadAgainAndEditedUnderTheFileLockKeepingOtherWriters) {
  MidiRig rig;
  const size_t position = rig.position();
  midi::MidiMap other;
  other.mapping.push_back(knob_row(std::nullopt, 1, rig.amp.text(), "level"));
  rig.write_file(other);
  // This read leaves the service holding a one-row set. Without it the later edit would have no
  // outdated copy to work from, and the test would not show that the file is read again.
  EXPECT_EQ(rig.service->midi_map().mapping.size(), 1u);

  // Another program adds a row after the service read the file; the service's edit keeps it.
  other.take.push_back(midi::TakeMapping{.cc = 64});
  rig.write_file(other);
  auto mapped = rig.service->map_cc(74, rig.amp.text(), "level", 0.5f, true, std::string("MPK"));
  ASSERT_TRUE(mapped) << mapped.error().message;
  const midi::MidiMap on_disk = rig.read_file();
  ASSERT_EQ(on_disk.mapping.size(), 2u);
  EXPECT_EQ(on_disk.take.size(), 1u) << "the other program's row survives";
  // The new row is appended after the other program's cc 1 row, hence index 1. The whole row is
  // compared, so the fields not named here must still have their defaults.
  EXPECT_EQ(on_disk.mapping[1], (midi::CcMapping{.device = "MPK", .cc = 74, .node = rig.amp.text(),
                                                 .control = "level", .scale = 0.5f, .invert = true}));
  EXPECT_EQ(mapped->mappings.size(), 2u);
  EXPECT_EQ(mapped->takes.size(), 1u);
  EXPECT_FALSE(mapped->unsaved);
  EXPECT_EQ(rig.own_set().map(), on_disk) << "the set mirrors the file it wrote";
  EXPECT_EQ(rig.position(), position) << "bindings are no patch edit";
}

TEST(MidiRows, ANamedSetChangesInMemoryAndIsMarkedUnsavedOnlyWhenARowChanged) {
  MidiRig rig;
  midi::MidiMap rows;
  rows.take.push_back(midi::TakeMapping{.cc = 64});
  rig.use_named(rows, "live");

  // The same row again, and a removal that finds nothing, change nothing: the set stays clean.
  auto same = rig.service->map_take(64, std::nullopt);
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_FALSE(same->unsaved);
  // A removal that finds nothing is an error, while mapping an identical row succeeds; neither may
  // set the mark.
  EXPECT_FALSE(rig.service->unmap_take(65, std::nullopt).has_value());
  EXPECT_FALSE(rig.own_set().edited());

  auto added = rig.service->map_take(65, std::string("pads"));
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_TRUE(added->unsaved);
  EXPECT_EQ(added->bindings, std::string("live"));
  EXPECT_EQ(added->takes.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(rig.file)) << "a named set writes nothing";
  // Taking a row away again leaves the mark up: only a save lowers it.
  ASSERT_TRUE(rig.service->unmap_take(65, std::string("pads")));
  EXPECT_TRUE(rig.own_set().edited());
}

TEST(MidiRows, AHostThatKeepsASetGetsTheEditAndTheServiceKeepsNoneOfItsOwn) {
  MidiRig rig;
  midi::MidiMap file_rows;
  // This row is tagged with another patch. The host's set below starts empty, so the row can reach
  // it only by way of the file.
  file_rows.mapping.push_back(knob_row(std::nullopt, 9, "1:0", "level"));
  file_rows.mapping.back().patch = "elsewhere";
  rig.write_file(file_rows);
  midi::ActiveBindings live = midi::ActiveBindings::from_map(rig.storage, {});
  live.set_scope(midi::BindingScope::of_patch("this-patch"));
  auto host = std::make_shared<SetKeepingHost>(rig.reg, std::move(live));
  // The lambda limits the guard's life: the document is released again before map_cc needs it to
  // look the node up.
  const NodeId amp = [&] {
    auto guard = host->document();
    return *guard->builder_mut().add_node_at(kRootId, "vca", Pos{});
  }();
  auto service = GridService::on(host, rig.storage, rig.reg);

  auto mapped = service->map_cc(7, amp.text(), "level", std::nullopt, false, std::nullopt);
  ASSERT_TRUE(mapped) << mapped.error().message;
  EXPECT_EQ(host->offered, 1);
  // The host accepted the operation, so the service must not have created a set of its own beside
  // it.
  EXPECT_FALSE(service->service_bindings.has_value());
  // The host's set was read again first, so the other patch's row is still in the file; the new row
  // carries the open patch's id and is the only one in play.
  const midi::MidiMap on_disk = rig.read_file();
  // Two rows on disk are the "elsewhere" row for cc 9 and the new one for cc 7. The scope filters
  // what is shown and played, not what is saved.
  ASSERT_EQ(on_disk.mapping.size(), 2u);
  EXPECT_EQ(host->set.map(), on_disk);
  ASSERT_EQ(mapped->mappings.size(), 1u) << "the view shows the rows in play, not another patch's";
  EXPECT_EQ(mapped->mappings[0].cc, 7u);
  const midi::MidiMap in_play = service->midi_map();
  ASSERT_EQ(in_play.mapping.size(), 1u);
  EXPECT_EQ(in_play.mapping[0].patch, std::string("this-patch"));

  // A host that declines leaves the service to its own set.
  host->runs = 0;
  host->answer = false;
  EXPECT_EQ(service->midi_map().mapping.size(), 2u) << "the service's own set is unscoped";
  EXPECT_TRUE(service->service_bindings.has_value());
}

using MidiRowsDeathTest = ::testing::Test;

// GoogleTest runs suites whose names end in DeathTest before the others, which keeps the forked
// child processes away from threads that other tests may start.
TEST(MidiRowsDeathTest, AnOperationHandedOverRunsOnce) {
  MidiRig rig;
  auto twice = std::make_shared<SetKeepingHost>(rig.reg, midi::ActiveBindings::from_map(rig.storage, {}));
  twice->runs = 2;
  auto service = GridService::on(twice, rig.storage, rig.reg);
  // The statement runs in a child process, so the abort ends only that child and this test can go
  // on to the second host.
  EXPECT_DEATH((void)service->midi_map(), "a binding operation runs once");

  // The opposite mismatch: the action has run once but the host says it declined. Believing it
  // would mean a second run on the service's own set, so this must abort too.
  auto ran_and_denied = std::make_shared<SetKeepingHost>(rig.reg, midi::ActiveBindings::from_map(rig.storage, {}));
  ran_and_denied->answer = false;
  auto other = GridService::on(ran_and_denied, rig.storage, rig.reg);
  EXPECT_DEATH((void)other->midi_map(), "a binding operation runs once");
}

// ---- Rows and their checks ----

TEST(MidiRows, SourcesScalesAndKeys) {
  MidiRig rig;
  const std::string amp = rig.amp.text();
  const std::string amp2 = rig.add("vca", "amp2").text();
  EXPECT_TRUE(rig.service->map_take(128, std::nullopt));
  EXPECT_TRUE(rig.service->map_take(129, std::nullopt));
  const std::string not_source = "130 is not a MIDI source (0..=127 are CCs, 128 = pitch bend, 129 = aftertouch)";
  EXPECT_EQ(rig.service->map_take(130, std::nullopt).error().message, not_source);
  EXPECT_EQ(rig.service->map_cc(130, amp, "level", std::nullopt, false, std::nullopt).error().message, not_source);
  // The range is checked before the rows are searched: no knob row exists yet, but the error is
  // about the source number and not about an empty table.
  EXPECT_EQ(rig.service->unmap_cc(200, std::nullopt).error().message,
            "200 is not a MIDI source (0..=127 are CCs, 128 = pitch bend, 129 = aftertouch)");

  EXPECT_TRUE(rig.service->map_cc(1, amp, "level", 0.0f, false, std::nullopt)) << "scale 0 is a row";
  // One value above the range, one below, and NaN, which compares false with both bounds and so
  // needs a check that does not rely on finding it outside them.
  for (const auto& [scale, text] : std::vector<std::pair<float, std::string>>{
           {1.5f, "1.5"}, {-0.5f, "-0.5"}, {std::numeric_limits<float>::quiet_NaN(), "NaN"}}) {
    EXPECT_EQ(rig.service->map_cc(2, amp, "level", scale, false, std::nullopt).error().message,
              "scale must be in [0, 1], got " + text);
  }

  // The key is (source, device): the same key replaces, another device adds.
  ASSERT_TRUE(rig.service->map_cc(74, amp, "level", std::nullopt, false, std::string("MPK")));
  ASSERT_TRUE(rig.service->map_cc(74, amp2, "level", std::nullopt, false, std::string("MPK")));
  ASSERT_TRUE(rig.service->map_cc(74, amp, "level", std::nullopt, false, std::nullopt));
  midi::MidiMap rows = rig.read_file();
  // Four successful map_cc calls leave three rows: cc 1 on any device, cc 74 on MPK, now pointing
  // at amp2, and cc 74 on any device.
  ASSERT_EQ(rows.mapping.size(), 3u);
  size_t on_mpk = 0;
  for (const midi::CcMapping& r : rows.mapping) {
    if (r.cc == 74 && r.device == std::string("MPK")) {
      ++on_mpk;
      EXPECT_EQ(r.node, amp2) << "the second map replaced the first";
    }
  }
  // The check inside the loop would pass unnoticed if no row matched; the count proves that
  // exactly one MPK row was there.
  EXPECT_EQ(on_mpk, 1u);
  EXPECT_EQ(rows.take.size(), 2u);

  // Removal takes the key exactly: another case, or no filter, leaves the MPK row.
  auto other_case = rig.service->unmap_cc(74, std::string("mpk"));
  ASSERT_FALSE(other_case);
  EXPECT_EQ(other_case.error().message.rfind("no mapping on mpk for cc74 \u2014 the mappings are: ", 0), 0u)
      << other_case.error().message;
  // No filter means the row stored without a device, not a wildcard. The first call removes that
  // row; the second finds nothing, although cc 74 on MPK is still there, and the error lists it.
  ASSERT_TRUE(rig.service->unmap_cc(74, std::nullopt));
  auto no_filter = rig.service->unmap_cc(74, std::nullopt);
  ASSERT_FALSE(no_filter);
  EXPECT_NE(no_filter.error().message.find("MPK cc74 -> " + amp2 + ".level"), std::string::npos)
      << no_filter.error().message;
  ASSERT_TRUE(rig.service->unmap_cc(74, std::string("MPK")));
  ASSERT_TRUE(rig.service->unmap_cc(1, std::nullopt));
  // With the last knob row gone the message changes, since there is nothing left to list. The two
  // take rows still exist, so emptiness is judged per table.
  EXPECT_EQ(rig.service->unmap_cc(1, std::nullopt).error().message, "there are no MIDI mappings to remove");
}

TEST(MidiRows, KnobRowsTakeIdsOnlyAndStoreTheParamName) {
  MidiRig rig;
  // A block's name is refused here even though "amp" exists; launch and randomize rows do accept
  // names.
  EXPECT_EQ(rig.service->map_cc(3, "amp", "level", std::nullopt, false, std::nullopt).error().message,
            "malformed node id \"amp\" (expected \"index:generation\", e.g. \"3:0\")");
  // This id is well formed, so it passes the parser and fails only at the lookup in the graph.
  EXPECT_EQ(rig.service->map_cc(3, "40:0", "level", std::nullopt, false, std::nullopt).error().message,
            "no node 40:0 in the graph (see get_graph)");
  auto no_param = rig.service->map_cc(3, rig.amp.text(), "nope", std::nullopt, false, std::nullopt);
  ASSERT_FALSE(no_param);
  EXPECT_EQ(no_param.error().message.rfind("node amp has no param \"nope\"; its params are: ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(rig.file)) << "refusals write nothing";

  // The numeric control id is looked up in the registry rather than written out, so the test does
  // not depend on how the params are numbered.
  const auto level = rig.reg.control_named(*rig.doc().node(rig.amp), "level");
  ASSERT_TRUE(level.has_value());
  auto by_number = rig.service->map_cc(3, rig.amp.text(), std::to_string(*level), std::nullopt, false, std::nullopt);
  ASSERT_TRUE(by_number) << by_number.error().message;
  ASSERT_EQ(by_number->mappings.size(), 1u);
  EXPECT_EQ(by_number->mappings[0].control, "level") << "a control id is stored as the param's name";
  // An absent scale is stored as 1.0. The row is not dangling because its node and its param both
  // exist.
  EXPECT_EQ(by_number->mappings[0].scale, 1.0f);
  EXPECT_FALSE(by_number->mappings[0].dangling.has_value());
}

TEST(MidiRows, LaunchRowsResolveBlocksByNameAndCheckScenesPatternsAndGrids) {
  MidiRig rig;
  // Both a block and a scene are given. The patch has no scene "verse", yet the call succeeds, so
  // the scene is not even checked once a block is named.
  auto by_name = rig.service->map_launch(36, std::string("amp"), std::string("verse"), std::nullopt, std::nullopt,
                                         std::nullopt, false, std::nullopt);
  ASSERT_TRUE(by_name) << by_name.error().message;
  ASSERT_EQ(by_name->launches.size(), 1u);
  EXPECT_EQ(by_name->launches[0].node.value_or(""), rig.amp.text()) << "the block wins and is stored by id";
  EXPECT_FALSE(by_name->launches[0].scene.has_value());
  EXPECT_EQ(by_name->launches[0].state, "toggle");
  EXPECT_FALSE(by_name->launches[0].quantize.has_value());

  // Fixes source 37, state on and from_top, so each call below varies only the target, the pattern
  // and the grid.
  const auto launch = [&](std::optional<std::string> node, std::optional<std::string> scene,
                          std::optional<std::string> pattern, std::optional<std::string> quantize) {
    return rig.service->map_launch(37, node, scene, std::nullopt, LaunchState::Kind::On, pattern, true, quantize);
  };
  EXPECT_EQ(launch(std::nullopt, std::nullopt, std::nullopt, std::nullopt).error().message,
            "map_launch needs `node` or `scene`");
  EXPECT_EQ(launch(std::nullopt, std::string("verse"), std::nullopt, std::nullopt).error().message,
            "no scene \"verse\" \u2014 this patch has no scenes");
  // With a block as the target, the pattern must exist on that block.
  EXPECT_EQ(launch(std::string("amp"), std::nullopt, std::string("x"), std::nullopt).error().message,
            "no pattern \"x\" on that block");
  EXPECT_EQ(launch(std::string("nobody"), std::nullopt, std::nullopt, std::nullopt).error().message,
            "no node named \"nobody\" in the graph (see get_graph; ids are \"index:generation\")");
  // The grid text is checked when the row is made, so a bad one never reaches the file.
  auto grid = launch(std::string("amp"), std::nullopt, std::nullopt, std::string("Bar"));
  ASSERT_FALSE(grid);
  EXPECT_EQ(grid.error().message.rfind("\"Bar\" is not a grid", 0), 0u) << grid.error().message;

  {
    // The inner scope ends the guard before the next launch call needs the document. Once a scene
    // exists, the same request for "verse" lists the known names instead of saying there are none.
    auto guard = rig.host->document();
    ASSERT_TRUE(guard->builder_mut().apply(cmd::SetScene{"chorus", {Launch::off(rig.amp)}}));
  }
  EXPECT_EQ(launch(std::nullopt, std::string("verse"), std::nullopt, std::nullopt).error().message,
            "no scene \"verse\" \u2014 the scenes here are: chorus");
  // A scene row keeps its pattern unchecked, and the grid text as written.
  auto scene = launch(std::nullopt, std::string("chorus"), std::string("x"), std::string("2 bars"));
  ASSERT_TRUE(scene) << scene.error().message;
  const midi::MidiMap rows = rig.read_file();
  ASSERT_EQ(rows.launch.size(), 2u);
  // Index 0 is the cc 36 row from the start of the test; the refusals in between added nothing.
  // The node is left unset because this row targets a scene.
  EXPECT_EQ(rows.launch[1], (midi::LaunchMapping{.cc = 37, .scene = "chorus", .state = LaunchState::on(),
                                                 .pattern = "x", .from_top = true, .quantize = "2 bars"}));
}

TEST(MidiRows, RandomizeRowsAreRefusedAsControllerInputWouldRefuseThem) {
  MidiRig rig;
  // The name "amp" is resolved to its id first, and the error opens with the row as it would have
  // been stored. The block is found but has no step pattern, so the row is refused.
  auto flat = rig.service->map_randomize(2, "amp", std::nullopt, false, std::nullopt);
  ASSERT_FALSE(flat);
  EXPECT_EQ(flat.error().message,
            "any device cc2 -> randomize " + rig.amp.text() + ": amp (vca) draws no step pattern to randomize");
  // With an array named, the row's text gains ".nope" after the node id, and the error blames the
  // array, not the block.
  auto lane = rig.service->map_randomize(2, "seq", std::string("nope"), false, std::string("pads"));
  ASSERT_FALSE(lane);
  EXPECT_EQ(lane.error().message.rfind("pads cc2 -> randomize " + rig.seq.text() + ".nope: seq has no array \"nope\"", 0),
            0u)
      << lane.error().message;
  // The same block without an array name is accepted, so the refusal above came from the name
  // alone.
  auto made = rig.service->map_randomize(2, "seq", std::nullopt, true, std::nullopt);
  ASSERT_TRUE(made) << made.error().message;
  ASSERT_EQ(made->randomizes.size(), 1u);
  EXPECT_EQ(made->randomizes[0].node, rig.seq.text());
  EXPECT_TRUE(made->randomizes[0].full_range);
}

TEST(MidiRows, UnmapFailuresListTheRowsOfTheirTable) {
  MidiRig rig;
  EXPECT_EQ(rig.service->unmap_launch(7, std::nullopt).error().message, "there are no launch bindings to remove");
  EXPECT_EQ(rig.service->unmap_randomize(7, std::nullopt).error().message,
            "there are no randomize bindings to remove");
  EXPECT_EQ(rig.service->unmap_take(7, std::nullopt).error().message, "there are no take bindings to remove");
  ASSERT_TRUE(rig.service->map_launch(36, std::string("amp"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      false, std::nullopt));
  ASSERT_TRUE(rig.service->map_randomize(3, "seq", std::nullopt, false, std::string("pads")));
  ASSERT_TRUE(rig.service->map_take(64, std::string("pedal")));
  // One row now stands in each table, and each error lists only its own table: the launch error
  // shows cc 36 and neither the randomize nor the take row.
  EXPECT_EQ(rig.service->unmap_launch(7, std::nullopt).error().message,
            "no launch binding on any device for cc7 \u2014 the bindings are: any device cc36 -> launch " +
                rig.amp.text());
  // The number matches the stored row but the device does not: the row is on "pads" and the
  // request is for no device, so nothing is removed.
  EXPECT_EQ(rig.service->unmap_randomize(3, std::nullopt).error().message,
            "no randomize binding on any device for cc3 \u2014 the bindings are: pads cc3 -> randomize " +
                rig.seq.text());
  EXPECT_EQ(rig.service->unmap_take(64, std::nullopt).error().message,
            "no take binding on that device+cc \u2014 the bindings are: pedal cc64 -> take");
  auto gone = rig.service->unmap_take(64, std::string("pedal"));
  ASSERT_TRUE(gone) << gone.error().message;
  // Both the returned view and the file are checked, since the edit has to reach the two of them.
  EXPECT_TRUE(gone->takes.empty());
  EXPECT_TRUE(rig.read_file().take.empty());
}

TEST(MidiRows, AFileThatCannotBeWrittenIsReportedAndTheSetStaysAsItWas) {
  MidiRig rig;
  ::unsetenv(midi::store::kPathVariable);
  // A machine with no configuration folder.
  struct NoFolders : storage::Fs {
    std::optional<std::filesystem::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
  };
  // With the variable unset and no platform folder to fall back on, there is no path for the
  // mapping file, so the edit fails at saving.
  auto service = GridService::on(rig.host, storage::Storage(std::make_shared<NoFolders>()), rig.reg);
  EXPECT_EQ(service->map_take(64, std::nullopt).error().message,
            "could not save the MIDI mappings: no platform config directory");
  const api::MidiMappingsView view = service->midi_mappings();
  // The row that could not be saved must not stay in memory, or the view would show a binding that
  // is nowhere on disk.
  EXPECT_TRUE(view.takes.empty());
  EXPECT_FALSE(view.config_path.has_value());
}

// Every refusal leaves the mapping file, the named set and its mark as they were; Python's own TOML
// reader reads the file back after each.
TEST(MidiRows, RefusalsLeaveTheFileAndTheSetAsTheyWere) {
  MidiRig rig;
  // Only the last stage needs Python. The answer is taken now and used at the end, so the byte
  // comparisons run on every machine.
  const bool python = std::system("python3 -c 'import tomllib' >/dev/null 2>&1") == 0;
  // The rows are chosen as near misses for the removals below: cc 10 on "Kéys" against "kéys" and
  // no device, and cc 64 on no device against "pedal". The accented letter also tests the
  // encoding.
  ASSERT_TRUE(rig.service->map_cc(10, rig.amp.text(), "level", 0.25f, false, std::string("K\u00e9ys")));
  ASSERT_TRUE(rig.service->map_take(64, std::nullopt));
  const std::string before = slurp_file(rig.file);
  // The file as it stands after each case, for Python to read back all at once.
  std::vector<std::filesystem::path> kept;
  const auto keep = [&] {
    // The name uses the count before the push, so the untouched file becomes case0.toml and the
    // copy made after refusal i becomes case(i+1).toml.
    kept.push_back(rig.home.path / ("case" + std::to_string(kept.size()) + ".toml"));
    std::filesystem::copy_file(rig.file, kept.back());
  };
  keep();

  GridService& s = *rig.service;
  const std::string amp = rig.amp.text();
  // Each entry returns true when its call is refused. They hold the service by reference, so the
  // same list serves again after the service's set has been swapped for a named one.
  const std::vector<std::function<bool()>> refusals = {
      [&] { return !s.map_cc(130, amp, "level", std::nullopt, false, std::nullopt); },
      [&] { return !s.map_cc(10, amp, "level", 1.5f, false, std::nullopt); },
      [&] { return !s.map_cc(10, amp, "level", std::nanf(""), false, std::nullopt); },
      [&] { return !s.map_cc(10, "amp", "level", std::nullopt, false, std::nullopt); },
      [&] { return !s.map_cc(10, amp, "nope", std::nullopt, false, std::nullopt); },
      [&] { return !s.map_launch(5, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                                 std::nullopt); },
      [&] { return !s.map_launch(5, std::nullopt, std::string("nope"), std::nullopt, std::nullopt, std::nullopt,
                                 false, std::nullopt); },
      [&] { return !s.map_launch(5, std::string("amp"), std::nullopt, std::nullopt, std::nullopt, std::string("x"),
                                 false, std::nullopt); },
      [&] { return !s.map_launch(5, std::string("amp"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                                 std::string("0 bars")); },
      [&] { return !s.map_randomize(5, "amp", std::nullopt, false, std::nullopt); },
      [&] { return !s.map_randomize(5, "seq", std::string("nope"), false, std::nullopt); },
      [&] { return !s.map_take(131, std::nullopt); },
      [&] { return !s.unmap_cc(10, std::string("k\u00e9ys")); },
      [&] { return !s.unmap_cc(10, std::nullopt); },
      [&] { return !s.unmap_launch(5, std::nullopt); },
      [&] { return !s.unmap_randomize(5, std::nullopt); },
      [&] { return !s.unmap_take(64, std::string("pedal")); },
      [&] { return !s.unmap_take(999, std::nullopt); },
  };
  for (size_t i = 0; i < refusals.size(); ++i) {
    EXPECT_TRUE(refusals[i]()) << "case " << i << " was not refused";
    // Compared after every case, not once at the end, so a failure names the refusal that changed
    // the file.
    EXPECT_EQ(slurp_file(rig.file), before) << "case " << i;
    keep();
  }

  // The same refusals on a named set: its rows and its clean mark stay.
  midi::MidiMap rows = rig.read_file();
  // The named set gets the same rows as the file, so each refusal meets the same near misses as in
  // the first round.
  rig.use_named(rows, "stage");
  for (size_t i = 0; i < refusals.size(); ++i) {
    EXPECT_TRUE(refusals[i]()) << "case " << i << " was not refused";
    EXPECT_EQ(rig.own_set().map(), rows) << "case " << i;
    EXPECT_FALSE(rig.own_set().edited()) << "case " << i;
  }
  // The file is checked once more because a refusal on a named set must not write to the default
  // file either.
  EXPECT_EQ(slurp_file(rig.file), before);

  // The skip returns from the test here; failures recorded earlier still count.
  if (!python) GTEST_SKIP() << "python3 with tomllib is not on this machine: the file was compared byte for byte only";
  // One line of JSON per kept file, keys sorted: every line must be the first.
  const std::filesystem::path lines = rig.home.path / "read.jsonl";
  // The first argument is the output file and the rest are the copies. The shell wraps the script
  // in single quotes, so the Python code uses double quotes only. Sorted keys make equal content
  // give equal lines.
  std::string cmd = "python3 -c 'import json, sys, tomllib\n"
                    "with open(sys.argv[1], \"w\") as out:\n"
                    "    for p in sys.argv[2:]: out.write(json.dumps(tomllib.load(open(p, \"rb\")), sort_keys=True) + \"\\n\")' '" +
                    lines.string() + "'";
  for (const auto& p : kept) cmd += " '" + p.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::istringstream read(slurp_file(lines));
  std::vector<std::string> readings;
  for (std::string line; std::getline(read, line);) readings.push_back(line);
  // Eighteen refusals and the starting copy make nineteen lines. A missing line would shift the
  // case numbers reported below.
  ASSERT_EQ(readings.size(), kept.size());
  EXPECT_NE(readings[0].find("\"cc\": 10"), std::string::npos) << readings[0];
  EXPECT_NE(readings[0].find("\"device\": \"K\\u00e9ys\""), std::string::npos) << readings[0];
  for (size_t i = 1; i < readings.size(); ++i) EXPECT_EQ(readings[i], readings[0]) << "case " << i - 1;
}

}  // namespace
}  // namespace vesk::agent
