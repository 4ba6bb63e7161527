// The binding set in force: the default written through at once, named sets edited in memory until
// saved, following the set a patch names, rows kept for a patch, stale and unscoped rows cleared,
// and store failures reported with the rows left as they were.

#include <gtest/gtest.h>

#include "patch_fixture.hpp"
#include "scratch.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_midi/active.hpp"

namespace vesk::midi {
namespace {

namespace fs = std::filesystem;
using testing::Scratch;
using testing::slurp;
using testing::test_patch;
using testing::test_registry;

const std::string P = "4be0a6d2-91c3-4f58-a7e1-30d9c5b2f864";
const std::string Q = "0c5d2e8a-7f41-4b9e-9a03-6e2d1f8b7c55";

CcMapping knob(std::uint16_t cc, std::string node, std::optional<std::string> patch = std::nullopt) {
  return CcMapping{std::nullopt, std::move(patch), cc, std::move(node), "cutoff", 1.0f, false};
}

// A machine of its own in a scratch folder: the mapping file among its machine-local files, the
// library in its data folder.
class Machine : public ::testing::Test {
 protected:
  Scratch t;
  testing::EnvVar no_map_path{store::kPathVariable, std::nullopt};
  testing::EnvVar no_library{"VESK_LIBRARY", std::nullopt};
  storage::Storage s{std::make_shared<storage::Fs>(t.root())};
  const fs::path file = *store::config_path(s);

  // Writes the mapping file by hand.
  void put_default(const MidiMap& m) { testing::put(file, write_map(m)); }
  fs::path set_path(std::string_view name) { return *persist::bindings_path(s, name); }
};

// One row of this patch on the filter that exists, one on a node that does not, one unscoped row,
// one row of another patch, and a take row (global).
MidiMap mixed() {
  MidiMap m;
  m.mapping = {knob(1, "2:0", P), knob(2, "6:0"), knob(3, "9:0", P), knob(4, "6:0", Q)};
  m.take = {{std::nullopt, std::nullopt, 64}};
  return m;
}

TEST_F(Machine, TheDefaultCutsTheOpenPatchsRowsAndWritesEditsAtOnce) {
  put_default(mixed());
  ActiveBindings b = ActiveBindings::load_default(s);
  EXPECT_EQ(b.label(), "bindings: default");
  EXPECT_EQ(b.cut(), b.map());  // no scope yet: every row
  EXPECT_EQ(b.effective(), BindingScope::all());
  EXPECT_TRUE(b.unscoped_rows(test_registry()).empty());

  b.set_scope(BindingScope::of_patch(P));
  ASSERT_EQ(b.cut().mapping.size(), 2u);
  EXPECT_EQ(b.cut().mapping[0].cc, 1);
  EXPECT_EQ(b.cut().mapping[1].cc, 3);
  EXPECT_EQ(b.cut().take.size(), 1u);

  auto replaced = b.edit([](MidiMap& m) { return m.set(knob(1, "6:0")); });
  ASSERT_TRUE(replaced) << replaced.error();
  ASSERT_TRUE(*replaced);
  EXPECT_EQ((*replaced)->node, "2:0");
  // On disk when the call returns, stamped for the patch, other patches' rows untouched.
  const MidiMap disk = store::load(s);
  EXPECT_EQ(disk, b.map());
  EXPECT_EQ(disk.mapping.size(), 4u);
  EXPECT_EQ(disk.mapping[0], knob(1, "6:0", P));
  EXPECT_FALSE(b.edited());
  EXPECT_EQ(b.label(), "bindings: default");

  // Another holder's write shows after a refresh.
  MidiMap theirs = disk;
  theirs.set(knob(9, "2:0", P));
  put_default(theirs);
  b.refresh();
  EXPECT_EQ(b.map(), theirs);
  EXPECT_EQ(b.cut().mapping.size(), 3u);
}

TEST_F(Machine, NamedSetsAreEditedInMemoryUntilSavedOrReverted) {
  put_default(mixed());
  ActiveBindings b = ActiveBindings::load_default(s);
  b.set_scope(BindingScope::of_patch(P));
  auto path = b.save_named("live-rig");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, set_path("live-rig"));
  EXPECT_EQ(b.label(), "bindings: live-rig");
  EXPECT_EQ(b.name(), "live-rig");
  EXPECT_EQ(b.cut(), mixed());  // every row of the set plays
  EXPECT_EQ(slurp(*path), write_map(mixed()));
  const std::string saved = slurp(*path);

  ASSERT_TRUE(b.edit([](MidiMap& m) { m.set(knob(5, "2:0")); }));
  EXPECT_TRUE(b.edited());
  EXPECT_EQ(b.label(), "bindings: live-rig *");
  EXPECT_EQ(slurp(*path), saved);              // the set's file waits for a save
  EXPECT_EQ(store::load(s), mixed());          // and the default never sees it
  EXPECT_EQ(b.cut().mapping.size(), 5u);

  // Following the set in force keeps its edits.
  EXPECT_EQ(b.follow("live-rig"), std::nullopt);
  EXPECT_EQ(b.label(), "bindings: live-rig *");

  ASSERT_TRUE(b.save_named("live-rig"));
  EXPECT_EQ(b.label(), "bindings: live-rig");
  EXPECT_EQ(slurp(*path), write_map(b.map()));

  // An edit that changes nothing leaves the set clean; a revert drops a real one.
  ASSERT_TRUE(b.edit([](MidiMap& m) { return m.remove(std::nullopt, 100); }));
  EXPECT_FALSE(b.edited());
  ASSERT_TRUE(b.remove_row("cc5"));
  EXPECT_EQ(b.label(), "bindings: live-rig *");
  b.revert();
  EXPECT_EQ(b.label(), "bindings: live-rig");
  EXPECT_EQ(b.map().mapping.size(), 5u);

  // The scope is kept while the set plays, and cuts again once the default returns.
  b.set_scope(BindingScope::of_patch(Q));
  EXPECT_EQ(b.cut(), b.map());
  EXPECT_EQ(b.follow(std::nullopt), "bindings: default");
  EXPECT_EQ(b.scope(), BindingScope::of_patch(Q));
  EXPECT_EQ(b.map(), mixed());
  ASSERT_EQ(b.cut().mapping.size(), 1u);
  EXPECT_EQ(b.cut().mapping[0].cc, 4);
  EXPECT_EQ(b.follow(std::nullopt), std::nullopt);

  EXPECT_EQ(b.follow("live-rig"), "bindings: live-rig");
  EXPECT_FALSE(b.edited());
  EXPECT_EQ(b.cut().mapping.size(), 5u);

  // A revert whose file is gone falls back to the default.
  ASSERT_TRUE(b.edit([](MidiMap& m) { m.set(knob(6, "2:0")); }));
  fs::remove(*path);
  b.revert();
  EXPECT_EQ(b.label(), "bindings: default");
  EXPECT_EQ(b.map(), mixed());
  EXPECT_EQ(b.cut().mapping.size(), 1u);
}

TEST_F(Machine, AMissingOrBrokenSetFallsBackToTheDefault) {
  put_default(mixed());
  ActiveBindings b = ActiveBindings::load_default(s);
  const std::string line = "bindings \"x\" not on this machine \u2014 using the default set";
  EXPECT_EQ(b.follow("x"), line);
  EXPECT_EQ(b.label(), "bindings: default");

  testing::put(set_path("live-rig"), write_map(MidiMap{}));
  ASSERT_EQ(b.follow("live-rig"), "bindings: live-rig");
  ASSERT_TRUE(b.edit([](MidiMap& m) { m.set(knob(5, "2:0")); }));
  EXPECT_EQ(b.follow("x"), line);
  EXPECT_EQ(b.name(), std::nullopt);
  EXPECT_EQ(b.map(), mixed());
  EXPECT_FALSE(b.edited());

  const fs::path broken = set_path("folder/broken");
  testing::put(broken, "[[take]]\ncc = \"x\"\n");
  auto loaded = ActiveBindings::load_named(s, "folder/broken");
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with(broken.string() + " is not a valid binding set: ")) << loaded.error();
  EXPECT_EQ(b.follow("folder/broken"), "bindings \"folder/broken\" not on this machine \u2014 using the default set");

  auto refused = ActiveBindings::load_named(s, "../escape");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), persist::bindings_path(s, "../escape").error());
}

TEST_F(Machine, UnscopedRowsAreListedRemovedKeptAndCleared) {
  MidiMap m = mixed();
  m.mapping.insert(m.mapping.begin() + 1, knob(1, "6:0"));  // unscoped, on the same source as the patch's cc1
  put_default(m);
  ActiveBindings b = ActiveBindings::load_default(s);
  b.set_scope(BindingScope::of_patch(P));
  const auto listed = b.unscoped_rows(test_registry());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].key, "unscoped cc1");
  EXPECT_EQ(listed[1].key, "unscoped cc2");
  for (const BindingRow& r : listed) {
    EXPECT_EQ(r.dangling, "made in another patch, before bindings were kept per patch");
    EXPECT_EQ(r.node, std::nullopt);
    EXPECT_EQ(r.knob, std::nullopt);
  }

  // The unscoped cc1 goes; the patch's own cc1 stays.
  EXPECT_EQ(b.remove_row("unscoped cc1").value(), "Unbound cc1");
  EXPECT_EQ(store::load(s).mapping, mixed().mapping);
  EXPECT_EQ(b.remove_row("unscoped cc1").error(), "nothing is bound as \"cc1\"");

  for (std::string_view key : {"unscoped cc2", "cc2"}) {
    put_default(mixed());
    b.refresh();
    auto kept = b.keep_for_patch(key);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(*kept, "Kept cc2 for this patch");
    const MidiMap disk = store::load(s);
    EXPECT_EQ(disk, b.map());
    ASSERT_EQ(disk.mapping.size(), 4u);
    EXPECT_EQ(disk.mapping[1], knob(2, "6:0", P));
    EXPECT_EQ(b.cut().mapping.size(), 3u);
    EXPECT_TRUE(b.unscoped_rows(test_registry()).empty());
    EXPECT_EQ(b.keep_for_patch(key).error(), "nothing is bound as \"cc2\"");
  }

  put_default(mixed());
  b.refresh();
  EXPECT_EQ(b.clear_unscoped().value(), "Cleared 1 binding(s) from other patches");
  EXPECT_EQ(b.clear_unscoped().value(), "Cleared 0 binding(s) from other patches");
  EXPECT_EQ(store::load(s).mapping.size(), 3u);

  // Without a patch id, or under a named set, there is no patch to keep a row for.
  put_default(mixed());
  b.refresh();
  for (const BindingScope& scope : {BindingScope::all(), BindingScope::of_patch(std::nullopt)}) {
    b.set_scope(scope);
    EXPECT_EQ(b.keep_for_patch("cc2").error(), "no patch is open to keep a binding for");
  }
  b.set_scope(BindingScope::of_patch(P));
  ASSERT_TRUE(b.save_named("live-rig"));
  EXPECT_EQ(b.keep_for_patch("cc2").error(), "no patch is open to keep a binding for");
  EXPECT_TRUE(b.unscoped_rows(test_registry()).empty());
  EXPECT_EQ(store::load(s), mixed());
}

TEST_F(Machine, KeepingARowIsOneWriteSoAFailedWriteLosesNothing) {
  put_default(mixed());
  const std::string before = slurp(file);
  {
    // No write succeeds: the store's text, the file and the rows as they were.
    const storage::Storage failing(std::make_shared<testing::FailingCreates>(t.root(), 0));
    ActiveBindings b = ActiveBindings::load_default(failing);
    b.set_scope(BindingScope::of_patch(P));
    auto kept = b.keep_for_patch("unscoped cc2");
    ASSERT_FALSE(kept);
    EXPECT_TRUE(kept.error().starts_with("can't write " + file.string())) << kept.error();
    EXPECT_EQ(slurp(file), before);
    EXPECT_EQ(b.map(), mixed());
  }
  {
    // Only one write succeeds: taking the row out and stamping it for the patch both land in it.
    const storage::Storage once(std::make_shared<testing::FailingCreates>(t.root(), 1));
    ActiveBindings b = ActiveBindings::load_default(once);
    b.set_scope(BindingScope::of_patch(P));
    auto kept = b.keep_for_patch("cc2");
    ASSERT_TRUE(kept) << kept.error();
    const MidiMap disk = store::load(s);
    ASSERT_EQ(disk.mapping.size(), 4u);
    EXPECT_EQ(disk.mapping[1], knob(2, "6:0", P));
  }
}

TEST_F(Machine, StaleRowsAreClearedAndAFailedWriteIsReported) {
  put_default(mixed());
  const Document doc = test_patch();
  ActiveBindings b = ActiveBindings::load_default(s);
  b.set_scope(BindingScope::of_patch(Q));
  const auto aged = fs::last_write_time(file) - std::chrono::hours(1);
  fs::last_write_time(file, aged);
  auto none = b.clear_stale(doc, test_registry());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  EXPECT_EQ(fs::last_write_time(file), aged);

  b.set_scope(BindingScope::of_patch(P));
  {
    const storage::Storage failing(std::make_shared<testing::FailingCreates>(t.root(), 0));
    ActiveBindings f = ActiveBindings::load_default(failing);
    f.set_scope(BindingScope::of_patch(P));
    auto r = f.clear_stale(doc, test_registry());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("can't write " + file.string())) << r.error();
    EXPECT_EQ(f.map(), mixed());
    EXPECT_EQ(store::load(s), mixed());
  }
  auto cleared = b.clear_stale(doc, test_registry());
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(*cleared, 1u);  // 9:0 of this patch; the other patch's and the unscoped rows stay
  const MidiMap disk = store::load(s);
  EXPECT_EQ(disk, b.map());
  ASSERT_EQ(disk.mapping.size(), 3u);
  EXPECT_EQ(disk.mapping[0].cc, 1);
  EXPECT_EQ(disk.mapping[1].cc, 2);
  EXPECT_EQ(disk.mapping[2].cc, 4);

  // On a named set the same clear marks it edited and leaves its file alone.
  put_default(mixed());
  b.refresh();
  ASSERT_TRUE(b.save_named("live-rig"));
  const std::string saved = slurp(set_path("live-rig"));
  ASSERT_EQ(b.clear_stale(doc, test_registry()).value(), 1u);  // every row plays: 9:0 is the one gone
  EXPECT_EQ(b.label(), "bindings: live-rig *");
  EXPECT_EQ(slurp(set_path("live-rig")), saved);
}

TEST_F(Machine, SaveAsDropsThisPatchsStaleRowsAndCountsKnobRows) {
  MidiMap m = mixed();
  m.launch = {{std::nullopt, P, 36, "9:0", std::nullopt, LaunchState::toggle(), std::nullopt, false, std::nullopt}};
  put_default(m);
  ActiveBindings b = ActiveBindings::load_default(s);
  b.set_scope(BindingScope::of_patch(P));
  EXPECT_EQ(b.save_as("live-rig", test_patch(), test_registry()).value(),
            "saved bindings live-rig — 3 row(s), 1 stale row(s) dropped");
  EXPECT_EQ(b.label(), "bindings: live-rig");
  EXPECT_EQ(store::load(s), m);  // the default keeps every row
  auto again = ActiveBindings::load_named(s, "live-rig");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->map(), b.map());
  EXPECT_EQ(again->map().launch.size(), 1u);  // launch rows are never stale here

  EXPECT_EQ(b.save_as("folder/copy", test_patch(), test_registry()).value(),
            "saved bindings folder/copy — 3 row(s)");
  EXPECT_EQ(b.name(), "folder/copy");
  EXPECT_EQ(b.save_as("/abs", test_patch(), test_registry()).error(),
            persist::bindings_path(s, "/abs").error());
  EXPECT_EQ(b.name(), "folder/copy");
}

}  // namespace
}  // namespace vesk::midi
