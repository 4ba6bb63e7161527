// One instance: its default patch, extensions, ports, parameters and latency reports.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dorvek_testkit/alloc_guard.hpp"
#include "plugin_rig.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"

namespace vesk::clap {
namespace {

using testing::patch;
using testing::PluginRig;

// Compares patches by their nodes alone, whatever their ids. A multiset keeps duplicates, so two
// nodes of one kind differ from a single one; connections are not looked at.
std::multiset<std::string> kinds_of(const Document& doc) {
  std::multiset<std::string> kinds;
  for (const auto& [id, node] : doc.nodes) kinds.insert(node.kind);
  return kinds;
}

TEST(PluginInstance, InitStartsOnTheShippedInitPatchOrTheDefaultGrid) {
  const Registry& registry = nodes::shared_registry();
  const std::optional<presets::ShippedPatch> init = presets::shipped_document(LibraryKind::presets, "init");
  ASSERT_TRUE(init);
  const auto grid = kinds_of(default_patch::empty_grid(registry).doc());
  presets::ShippedPatch broken = *init;
  // Renames the kind of every node in the copy. The lookup then succeeds and hands over a
  // document, but that document cannot be built.
  for (auto& [id, node] : broken.document.nodes) node.kind = "no_such_kind";

  const struct {
    const char* name;
    ShippedLookup shipped;
    std::optional<std::multiset<std::string>> kinds;  // none: init fails
  } cases[] = {{"shipped", shipped_init(), kinds_of(init->document)},
               {"nothing shipped or unreadable", [] { return std::optional<presets::ShippedPatch>(); }, grid},
               {"does not load", [broken] { return std::optional(broken); }, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginRig rig(PluginVariant::Instrument, c.shipped);
    EXPECT_EQ(rig.initialised, c.kinds.has_value());
    // After a failed `init` there is no main thread object and no shared state, so the loop must
    // go on before `rig.core()` or `rig.main()` would dereference null.
    if (!c.kinds) {
      EXPECT_EQ(rig.host.errors, std::vector<std::string>{"default patch failed to build"});
      EXPECT_EQ(main_thread_of(rig.plugin), nullptr);
      EXPECT_EQ(shared_of(rig.plugin), nullptr);
      continue;  // destroyed by the rig
    }
    EXPECT_TRUE(rig.host.errors.empty());
    EXPECT_EQ(kinds_of(rig.core().editor.builder.doc()), *c.kinds);
    // The ring ends stay with the main thread until an activation takes them.
    EXPECT_TRUE(rig.main().halves.has_value());
    EXPECT_EQ(rig.main().reported_latency, 0u);
  }
}

TEST(PluginInstance, AnswersItsExtensionsAndNoOther) {
  PluginRig rig;
  ASSERT_TRUE(rig.initialised);
  // The ids are matched exactly: below, a trailing space, other letter case, an empty string and a
  // null pointer all find nothing. "clap.log" is an extension of the host, so a plug-in does not
  // answer it.
  for (const char* id : {"clap.params", "clap.latency", "clap.note-ports", "clap.audio-ports", "clap.state",
                         "clap.gui", "clap.timer-support"})
    EXPECT_NE(rig.plugin->get_extension(rig.plugin, id), nullptr) << id;
  for (const char* id : {"clap.gui ", "clap.params ", "CLAP.STATE", "clap.log", "clap.posix-fd-support", "",
                         static_cast<const char*>(nullptr)})
    EXPECT_EQ(rig.plugin->get_extension(rig.plugin, id), nullptr) << (id ? id : "null");
}

TEST(PluginInstance, ActivationHandsTheRingEndsOverAndDestroyingAnActiveInstanceDeactivatesIt) {
  PluginRig rig;
  const abi::Plugin* p = rig.plugin;
  ASSERT_TRUE(p->activate(p, 44100.0, 32, 256));
  // Activation takes the ring ends out of the main thread object, and `deactivate` puts them back,
  // which is what makes the second activation possible.
  EXPECT_FALSE(rig.main().halves);
  EXPECT_TRUE(rig.core().is_active());
  // Refused with one error, and the running activation is left as it was for `deactivate` to end.
  EXPECT_FALSE(p->activate(p, 44100.0, 32, 256));
  EXPECT_EQ(rig.host.errors, std::vector<std::string>{"plugin already active"});
  p->deactivate(p);
  EXPECT_TRUE(rig.main().halves);
  EXPECT_FALSE(rig.core().is_active());
  ASSERT_TRUE(p->activate(p, 48000.0, 1, 512));
  // The rig destroys it active.
}

TEST(PluginInstance, NullPluginsAndCallsBeforeInitGiveFalseOrNothing) {
  PluginRig rig;
  const abi::Plugin* p = rig.plugin;
  const auto& params = rig.ext<abi::PluginParams>("clap.params");
  const auto& state = rig.ext<abi::PluginState>("clap.state");
  double v = 0;
  // A null plug-in, output pointer or stream gives false instead of being dereferenced.
  EXPECT_FALSE(params.get_value(nullptr, 0, &v));
  EXPECT_FALSE(params.get_value(p, 0, nullptr));
  EXPECT_FALSE(state.save(p, nullptr));
  EXPECT_FALSE(state.load(p, nullptr));
  EXPECT_FALSE(p->init(p));  // once is all
  EXPECT_EQ(p->get_extension(nullptr, "clap.params"), nullptr);
  EXPECT_FALSE(p->activate(nullptr, 48000.0, 1, 256));

  testing::ScratchHome home;
  Descriptor d;
  describe(PluginVariant::Effect, d);
  // This instance is created but never initialised, so it stands for a host that calls too early.
  const abi::Plugin* fresh = create_instance(rig.host.record(), &d.record, PluginVariant::Effect);
  EXPECT_FALSE(fresh->activate(fresh, 48000.0, 1, 256));
  // The function table came from the rig's instance. It serves this one as well, because each call
  // finds its instance through the pointer it is given.
  EXPECT_FALSE(params.get_value(fresh, 0, &v));
  // These return nothing to check; they only have to come back without having any state from
  // `init` to work on.
  fresh->deactivate(fresh);
  fresh->on_main_thread(fresh);
  fresh->destroy(fresh);
}

TEST(PluginPorts, OneStereoOutputAnInputForTheEffectOnlyAndOneNoteInput) {
  for (PluginVariant variant : {PluginVariant::Instrument, PluginVariant::Effect}) {
    PluginRig rig(variant);
    SCOPED_TRACE(static_cast<int>(variant));
    const auto& audio = rig.ext<abi::PluginAudioPorts>("clap.audio-ports");
    const bool effect = variant == PluginVariant::Effect;
    EXPECT_EQ(audio.count(rig.plugin, false), 1u);
    EXPECT_EQ(audio.count(rig.plugin, true), effect ? 1u : 0u);
    for (bool input : {false, true}) {
      abi::AudioPortInfo info{};
      // Port 0 exists for the output of both variants, but as an input only for the effect. Port 1
      // never exists.
      ASSERT_EQ(audio.get(rig.plugin, 0, input, &info), !input || effect);
      EXPECT_FALSE(audio.get(rig.plugin, 1, input, &info));
      if (input && !effect) continue;
      EXPECT_EQ(info.id, 0u);
      EXPECT_STREQ(info.name, input ? "Main In" : "Main Out");
      EXPECT_EQ(info.flags, abi::kAudioPortIsMain);
      EXPECT_EQ(info.channel_count, 2u);
      EXPECT_STREQ(info.port_type, "stereo");
      // The invalid id means no port is paired for in-place processing, not even in the effect,
      // which has both an input and an output.
      EXPECT_EQ(info.in_place_pair, abi::kInvalidId);
    }
    const auto& notes = rig.ext<abi::PluginNotePorts>("clap.note-ports");
    EXPECT_EQ(notes.count(rig.plugin, true), 1u);
    EXPECT_EQ(notes.count(rig.plugin, false), 0u);
    abi::NotePortInfo info{};
    // Notes only come in: the output side has no port 0, and the input side ends after it.
    EXPECT_FALSE(notes.get(rig.plugin, 0, false, &info));
    EXPECT_FALSE(notes.get(rig.plugin, 1, true, &info));
    ASSERT_TRUE(notes.get(rig.plugin, 0, true, &info));
    EXPECT_EQ(info.id, 0u);
    EXPECT_STREQ(info.name, "Notes");
    EXPECT_EQ(info.supported_dialects, abi::kNoteDialectClap | abi::kNoteDialectMidi);
    EXPECT_EQ(info.preferred_dialect, abi::kNoteDialectClap);
  }
}

TEST(PluginParams, EightAutomatableMacrosReadFromTheHostBank) {
  PluginRig rig;
  const auto& params = rig.ext<abi::PluginParams>("clap.params");
  ASSERT_EQ(params.count(rig.plugin), 8u);
  // A parameter's id is its index, while its name counts from one: id 0 is "Macro 1" and id 7 is
  // "Macro 8".
  for (uint32_t i = 0; i < 8; ++i) {
    abi::ParamInfo info{};
    ASSERT_TRUE(params.get_info(rig.plugin, i, &info));
    EXPECT_EQ(info.id, i);
    EXPECT_EQ(info.flags, abi::kParamIsAutomatable);
    EXPECT_EQ(info.cookie, nullptr);
    EXPECT_EQ(std::string(info.name), "Macro " + std::to_string(i + 1));
    EXPECT_STREQ(info.module, "");
    EXPECT_EQ(info.min_value, 0.0);
    EXPECT_EQ(info.max_value, 1.0);
    EXPECT_EQ(info.default_value, 0.0);
  }
  abi::ParamInfo info{};
  EXPECT_FALSE(params.get_info(rig.plugin, 8, &info));

  // Written straight into the bank to show that `get_value` reads from there. 0.25 is exact in a
  // float, so it compares equal as a double.
  shared_of(rig.plugin)->host_bank->set(3, 0.25f);
  double v = -1;
  ASSERT_TRUE(params.get_value(rig.plugin, 3, &v));
  EXPECT_EQ(v, 0.25);
  EXPECT_FALSE(params.get_value(rig.plugin, 8, &v));
  EXPECT_FALSE(params.get_value(rig.plugin, abi::kInvalidId, &v));
}

TEST(PluginParams, ValuesAndTextsConvertBothWays) {
  PluginRig rig;
  const auto& params = rig.ext<abi::PluginParams>("clap.params");
  const struct {
    // The text conversion does not ask whether the macro exists: id 42 is formatted like any
    // other, and only the invalid id is refused.
    abi::Id id;
    double value;
    // The room includes the terminating zero. "0.500" has five characters, so 6 is just enough and
    // 5 makes the call fail.
    uint32_t room;
    const char* text;  // none: the call fails
  } to_text[] = {{3, 0.25, 64, "0.250"},       {42, 0.1, 64, "0.100"}, {0, 1.0, 64, "1.000"},
                 {0, 0.5, 6, "0.500"},         {0, 0.5, 5, nullptr},   {abi::kInvalidId, 0.5, 64, nullptr}};
  for (const auto& c : to_text) {
    char out[64] = "untouched";
    const bool ok = params.value_to_text(rig.plugin, c.id, c.value, out, c.room);
    SCOPED_TRACE(c.text ? c.text : "fails");
    ASSERT_EQ(ok, c.text != nullptr);
    if (c.text) {
      EXPECT_STREQ(out, c.text);
    }
  }
  const struct {
    abi::Id id;
    // Spaces, tabs and line ends around the number are dropped, and values outside 0 to 1 pass
    // unclamped, such as 1.5 and -0.25. Trailing letters, an empty text, "nan", "inf" and a stray
    // byte are refused. That byte stands in a literal of its own because the hex escape would
    // otherwise take in the 0 after it.
    const char* text;
    std::optional<double> value;
  } to_value[] = {{0, " 0.7 ", 0.7},        {0, "1.5", 1.5},          {5, "\t-0.25\n", -0.25},
                  {0, "loud", std::nullopt}, {0, "0.7x", std::nullopt}, {0, "", std::nullopt},
                  {0, "nan", std::nullopt},  {0, "inf", std::nullopt},  {0, "\xff" "0.5", std::nullopt},
                  {abi::kInvalidId, "0.5", std::nullopt}};
  for (const auto& c : to_value) {
    // A refused text must leave the output alone, so -9 is both the starting value and the one
    // expected after a failure.
    double v = -9;
    SCOPED_TRACE(c.text);
    ASSERT_EQ(params.text_to_value(rig.plugin, c.id, c.text, &v), c.value.has_value());
    EXPECT_EQ(v, c.value.value_or(-9));
  }
}

TEST(PluginParams, AnInactiveFlushSetsTheHostBankClampedAndIgnoresOtherEvents) {
  PluginRig rig;
  const auto& params = rig.ext<abi::PluginParams>("clap.params");
  MacroBank& bank = *shared_of(rig.plugin)->host_bank;
  minihost::Events events;
  // Clamped from 1.3 to 1.0 in slot 2. Id 9 lies past the eight macros and changes nothing, while
  // 0.375 reaches slot 1 exactly, which shows that the flush goes on after events it skips.
  events.param(2, 1.3);
  events.param(9, 0.5);
  events.param(4, 0.5, 7);  // another event space
  events.param(1, 0.375);
  params.flush(rig.plugin, events.in(), events.out());
  EXPECT_EQ(bank.values(), (std::array<float, 8>{0, 0.375f, 1.0f, 0, 0, 0, 0, 0}));
  // The flush sends nothing back to the host, not even for the clamped value.
  EXPECT_EQ(events.pushed, 0);
}

// What a host calls on its audio thread or in a tight loop: no lock, no allocation.
TEST(PluginParams, PortParameterAndInactiveFlushCallsTakeNoLockAndAllocateNothing) {
  PluginRig rig;
  const auto& params = rig.ext<abi::PluginParams>("clap.params");
  const auto& audio = rig.ext<abi::PluginAudioPorts>("clap.audio-ports");
  const auto& notes = rig.ext<abi::PluginNotePorts>("clap.note-ports");
  minihost::Events events;
  // The events are built before the guard starts, so the list's own memory is not held against the
  // plug-in.
  for (int i = 0; i < 8; ++i) events.param(i, 0.1 * i);
  abi::ParamInfo info{};
  abi::AudioPortInfo port{};
  abi::NotePortInfo note{};
  char text[32];
  double v = 0;
  // The counter covers this thread. Equal readings before and after mean that none of the calls
  // took a mutex.
  const size_t locks = dorvek::testkit::thread_mutex_locks();
  {
    // The inner block ends the guard before the final check, so the test framework's own memory
    // use stays outside it.
    dorvek::testkit::AllocGuard guard;
    // `round % 9` runs from 0 to 8, so the refused index 8 is tried as well as the eight valid
    // ones.
    for (int round = 0; round < 100; ++round) {
      (void)params.get_info(rig.plugin, round % 9, &info);
      (void)params.get_value(rig.plugin, round % 9, &v);
      (void)params.value_to_text(rig.plugin, 0, 0.001 * round, text, sizeof text);
      (void)params.text_to_value(rig.plugin, 0, " 0.25 ", &v);
      params.flush(rig.plugin, events.in(), events.out());
      (void)audio.get(rig.plugin, 0, false, &port);
      (void)notes.get(rig.plugin, 0, true, &note);
    }
  }
  EXPECT_EQ(dorvek::testkit::thread_mutex_locks(), locks);
}

TEST(PluginLatency, AChangeIsReportedOnlyWhileActiveOnceAndAtActivation) {
  PluginRig rig;
  const abi::Plugin* p = rig.plugin;
  const auto& latency = rig.ext<abi::PluginLatency>("clap.latency");
  VeskMainThread& m = rig.main();
  EXPECT_EQ(latency.get(p), 0u);

  // Inactive: a latency change asks nothing of the host.
  ASSERT_FALSE(m.install_document(patch("lag_delay")));
  // `install_document` returns an error only on failure, hence the ASSERT_FALSE around it. The
  // patch's latency is kept in a variable, so the test does not depend on its exact figure.
  const uint32_t delayed = latency.get(p);
  EXPECT_GT(delayed, 0u);
  // Gives a request put off to the main thread its chance to run, so that zero restarts really
  // means none.
  p->on_main_thread(p);
  EXPECT_EQ(rig.host.restarts, 0);

  // Activation tells the host through its latency extension.
  ASSERT_TRUE(p->activate(p, 48000.0, 1, 512));
  // The host hears of the new latency exactly once, and no restart is asked for, since the
  // activation itself carries the change.
  EXPECT_EQ(rig.host.latency_changes, 1);
  EXPECT_EQ(m.reported_latency, delayed);
  p->on_main_thread(p);
  ASSERT_FALSE(m.install_document(patch("lag_delay")));
  EXPECT_EQ(rig.host.restarts, 0);  // unchanged: nothing

  // Active and changed: one restart request.
  ASSERT_FALSE(m.install_document(patch()));
  // The latency falls from `delayed` to 0 while active, which needs a restart. `reported_latency`
  // takes the new value at once, so the `on_main_thread` call that follows finds nothing more to
  // report.
  EXPECT_EQ(rig.host.restarts, 1);
  EXPECT_EQ(m.reported_latency, 0u);
  p->on_main_thread(p);
  EXPECT_EQ(rig.host.restarts, 1);
  // A host without the latency extension is not called.
  p->deactivate(p);
  ASSERT_FALSE(m.install_document(patch("lag_delay")));
  // The count of 1 further down is still the one from the first activation. `reported_latency`
  // moves to `delayed` all the same, so what the plug-in remembers does not depend on the host
  // having the extension.
  rig.host.offers_latency = false;
  ASSERT_TRUE(p->activate(p, 48000.0, 1, 512));
  EXPECT_EQ(rig.host.latency_changes, 1);
  EXPECT_EQ(m.reported_latency, delayed);
}

}  // namespace
}  // namespace vesk::clap
