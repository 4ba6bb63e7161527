// The recompile and plan swap of the application object over the scripted device layer, with the
// probes, the findings and the controller inputs recorded: the order of its steps, where the
// editor's lock is held, the status line it leaves, and the tap's synchronisation.
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_fixture.hpp"
#include "gui_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_shipped/default_patch.hpp"

namespace vesk::gui {
namespace {

using namespace std::chrono_literals;
using dorvek::audio::FakeLayer;
using dorvek::audio::StreamConfig;
using testing::one_output;
using testing::ScratchHome;

struct SwapRig {
  ScratchHome home;
  editor::shell::SharedEditor shared{std::make_unique<editor::Editor>(
      default_patch::empty_grid(nodes::shared_registry()), nodes::shared_registry(), home.storage)};
  std::shared_ptr<GestureDeck> deck = std::make_shared<GestureDeck>();
  FakeLayer layer;
  std::unique_ptr<App> app;
  std::vector<std::string> steps;
  std::optional<Document> midi_doc;
  MidiRefresh midi;  // what the MIDI input answers
  // Whether another thread got the editor's lock while the probes, MIDI and OSC were refreshed.
  bool check_lock = false;
  std::vector<bool> lock_free_in;

  explicit SwapRig(bool with_audio = true) {
    one_output(layer);
    layer.add({.name = "Mic", .output = false, .input = true, .default_output = std::nullopt,
               .default_input = StreamConfig{2, 48000}},
              false, true);
    app = App::base(shared, deck, std::make_shared<Transport>(), nodes::shared_registry(), OpenPatch{});
    app->use_devices(layer);
    if (with_audio) app->restart_audio();
    RecompileParts& parts = app->recompile_parts;
    parts.refresh_silence = [this](App&) { steps.push_back("silence"); };
    parts.follow_probes = [this](editor::Editor&, std::chrono::steady_clock::time_point) {
      steps.push_back("probes");
      if (check_lock) lock_free_in.push_back(lock_free());
    };
    parts.refresh_midi = [this](const midi::MidiMap&, const Document& doc) {
      steps.push_back("midi");
      midi_doc = doc;
      if (check_lock) lock_free_in.push_back(lock_free());
      return midi;
    };
    parts.reload_osc = [this](const midi::MidiMap&, const Document&) {
      steps.push_back("osc");
      if (check_lock) lock_free_in.push_back(lock_free());
    };
  }
  // Whether another thread gets the editor's lock now. It waits up to 2 s: where the lock is held
  // that is what the probe costs, where it is free a busy machine's thread has long taken it.
  bool lock_free() {
    auto other = std::async(std::launch::async, [this] { auto guard = shared.lock(); });
    const bool got = other.wait_for(2s) == std::future_status::ready;
    held.push_back(std::move(other));  // joined once the lock is released
    return got;
  }
  size_t pending_plans() { return app->audio()->rings().new_plans.size(); }
  template <class Edit>
  void edit(Edit&& step) {
    auto editor = shared.lock();
    step(editor->builder);
  }
  NodeId block_of(std::string_view kind) {
    auto editor = shared.lock();
    for (const auto& [id, node] : editor->builder.doc().nodes)
      if (node.kind == kind) return id;
    ADD_FAILURE() << "no " << kind;
    return kRootId;
  }
  std::vector<std::future<void>> held;
  ~SwapRig() {
    for (auto& f : held) f.wait();
  }
};

TEST(RecompileAndSwap, SwapsInTheStepsOrderWithTheLockOnlyAroundTheCompile) {
  SwapRig rig;
  ASSERT_NE(rig.app->audio(), nullptr);
  rig.app->set_status("before");
  // A new audio input block feeds the output: the swap opens the input and says so, whatever
  // the MIDI ports did.
  rig.edit([](GraphBuilder& b) {
    const NodeId in = *b.add("audio_in");
    const NodeId out = [&] {
      for (const auto& [id, node] : b.doc().nodes)
        if (node.kind == "audio_out") return id;
      return kRootId;
    }();
    ASSERT_TRUE(b.connect_in(kRootId, {in, "out"}, {out, "in"}).has_value());
  });
  rig.midi = {"MIDI port Keys connected", "MIDI: Keys"};
  rig.check_lock = true;
  rig.app->recompile_and_swap();
  rig.check_lock = false;
  EXPECT_EQ(rig.steps, (std::vector<std::string>{"silence", "probes", "midi", "osc"}));
  EXPECT_EQ(rig.lock_free_in, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(rig.pending_plans(), 1u);
  EXPECT_EQ(rig.app->status().text, "listening to Mic");
  EXPECT_FALSE(rig.app->status().warning);
  EXPECT_EQ(rig.app->audio()->input_name(), "Mic");
  // The controllers were refreshed against the edited document.
  ASSERT_TRUE(rig.midi_doc);
  bool has_input = false;
  for (const auto& [id, node] : rig.midi_doc->nodes) has_input = has_input || node.kind == "audio_in";
  EXPECT_TRUE(has_input);

  // No input notice: the MIDI port change and status, or nothing when no ports changed.
  rig.app->recompile_and_swap();
  EXPECT_EQ(rig.app->status().text, "MIDI port Keys connected \u2014 MIDI: Keys");
  rig.app->set_status("kept");
  rig.midi = {std::nullopt, "MIDI: Keys"};
  rig.app->recompile_and_swap();
  EXPECT_EQ(rig.app->status().text, "kept");
  EXPECT_EQ(rig.pending_plans(), 3u);

  // Removing the input block closes the input, and the swap says so.
  const NodeId in = rig.block_of("audio_in");
  rig.edit([&](GraphBuilder& b) { ASSERT_TRUE(b.apply(cmd::RemoveNode{in})); });
  rig.app->recompile_and_swap();
  EXPECT_EQ(rig.app->status().text, "no audio_in on the top grid \u2014 nothing is being captured");
  EXPECT_EQ(rig.layer.last_input(), nullptr);
}

TEST(RecompileAndSwap, AnEditThatDoesNotCompileKeepsTheLastPlan) {
  SwapRig rig;
  ASSERT_NE(rig.app->audio(), nullptr);
  rig.app->set_status("before", true);
  const NodeId out = rig.block_of("audio_out");
  rig.edit([&](GraphBuilder& b) { ASSERT_TRUE(b.apply(cmd::RemoveNode{out})); });
  rig.app->recompile_and_swap();
  const std::string& text = rig.app->status().text;
  EXPECT_EQ(text.rfind("edit did not compile (", 0), 0u) << text;
  EXPECT_NE(text.find(") \u2014 still playing the last patch"), std::string::npos) << text;
  EXPECT_GT(text.size(), std::string("edit did not compile () \u2014 still playing the last patch").size());
  EXPECT_FALSE(rig.app->status().warning);
  EXPECT_EQ(rig.pending_plans(), 0u);
  EXPECT_EQ(rig.steps, (std::vector<std::string>{"silence", "probes"}));
  // The lock is free again.
  EXPECT_TRUE(rig.lock_free());
}

TEST(RecompileAndSwap, WithoutAudioOnlyTheFindingsAndProbesRefresh) {
  SwapRig rig(false);
  ASSERT_EQ(rig.app->audio(), nullptr);
  rig.app->set_status("no audio (none) \u2014 UI only");
  rig.app->recompile_and_swap();
  EXPECT_EQ(rig.steps, (std::vector<std::string>{"silence", "probes"}));
  EXPECT_EQ(rig.app->status().text, "no audio (none) \u2014 UI only");
}

TEST(SyncTap, RecompilesOnlyWhenTheTapComesOrGoes) {
  SwapRig rig;
  ASSERT_NE(rig.app->audio(), nullptr);
  auto recompiles = [&] { return std::count(rig.steps.begin(), rig.steps.end(), "silence"); };
  rig.app->sync_tap();
  EXPECT_EQ(recompiles(), 0);
  // A sampler into the output, and a take armed on its sound.
  std::optional<PortId> sound;
  rig.edit([&](GraphBuilder& b) {
    const NodeId sampler = *b.add("sampler");
    const NodeId out = [&] {
      for (const auto& [id, node] : b.doc().nodes)
        if (node.kind == "audio_out") return id;
      return kRootId;
    }();
    ASSERT_TRUE(b.connect_in(kRootId, {sampler, "out"}, {out, "in"}).has_value());
    sound = b.doc().port_by_name(sampler, "out");
  });
  ASSERT_TRUE(sound);
  rig.app->recompile_and_swap();
  ASSERT_EQ(recompiles(), 1);
  ASSERT_TRUE(rig.deck->tap().arm(*sound, 0));
  // Arming recompiles once; the next frame's sync does nothing.
  rig.app->sync_tap();
  EXPECT_EQ(recompiles(), 2);
  EXPECT_EQ(rig.pending_plans(), 2u);
  rig.app->sync_tap();
  EXPECT_EQ(recompiles(), 2);
  // Removing the tap recompiles once more, and only once.
  rig.deck->tap().cancel();
  rig.app->sync_tap();
  EXPECT_EQ(recompiles(), 3);
  rig.app->sync_tap();
  EXPECT_EQ(recompiles(), 3);
}

}  // namespace
}  // namespace vesk::gui
