// The editor host over the application's real editor (a shared editor behind `editor_port`): an
// agent edit lands in the window's own history and is announced to its shell as an undo or redo
// would be, the human's undo and Open reach the agent's change feed, a macro turned goes down the
// editor's value path, and the record arm is refused while a take runs. An undo that brings a
// sampler back reads its file off every lock.

// The tool table's headers come first: its reply names are then looked up before the edit layer's
// names of the same spelling are seen.
#include "tools_rig.hpp"

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "gated_storage.hpp"

#include "vesk_editor/editor.hpp"
#include "vesk_editor/shell/shared.hpp"
#include "vesk_editor_testkit/shell.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_library/samples/loader.hpp"
#include "vesk_library/wav.hpp"
#include "vesk_mcp/server/editor_host.hpp"
#include "vesk_mcp/server/editor_port.hpp"
#include "vesk_session/outlet.hpp"
#include "vesk_session/session.hpp"
#include "vesk_shipped/default_patch.hpp"

namespace editor_port_test {

using namespace vesk;
using tools_rig::Out;

struct RealEditor {
  tools_rig::Home home;
  const Registry& reg = nodes::shared_registry();
  // The start-up patch (a keyboard and an audio output), which a shell can play.
  editor::shell::SharedEditor shared{std::make_unique<editor::Editor>(
      default_patch::empty_grid(reg), reg, storage::Storage(std::make_shared<storage::Fs>(home.path)))};
  std::shared_ptr<GestureDeck> deck = std::make_shared<GestureDeck>();
  std::shared_ptr<Transport> transport = std::make_shared<Transport>();
  std::shared_ptr<mcp::EditorHost> host =
      mcp::EditorHost::live(mcp::editor_port(shared), deck, transport, nullptr, nullptr);
  asio::thread_pool workers{2};
  asio::thread_pool blocking{1};
  std::shared_ptr<mcp::SharedGrid> grid = mcp::service_on(
      host, mcp::Runtime{workers.get_executor(), blocking.get_executor(),
                         std::make_shared<mcp::RenderSlots>(1, workers.get_executor())});

  RealEditor() = default;
  // The editor over a storage backend of the test's own: `make(home)` gives it.
  template <class Make>
  explicit RealEditor(Make make)
      : shared{std::make_unique<editor::Editor>(default_patch::empty_grid(reg), reg, storage::Storage(make(home.path)))} {}

  ~RealEditor() {
    workers.join();
    blocking.join();
  }

  template <class T, class Call>
  Out<T> run(Call call) {
    auto p = std::make_shared<std::promise<Out<T>>>();
    auto f = p->get_future();
    call(*grid, [p](Out<T> r) { p->set_value(std::move(r)); });
    return f.get();
  }
  Out<api::NodeAdded> add_node(std::string kind) {
    api::VeskApiAddNodeParams p;
    p.kind = std::move(kind);
    p.with_companion = false;
    return run<api::NodeAdded>([&](mcp::SharedGrid& g, auto done) { g.add_node(p, done); });
  }
  api::ChangesView changes(std::optional<uint64_t> cursor) {
    api::VeskApiChangesSinceParams p;
    p.cursor = cursor;
    auto r = run<api::ChangesView>([&](mcp::SharedGrid& g, auto done) { g.changes_since(p, done); });
    EXPECT_TRUE(r);
    return *r;
  }
  bool woken() { return shared.repaint()->take_requested(); }
};

template <class E>
size_t count(const std::vector<editor::EditorEvent>& events) {
  size_t n = 0;
  for (const editor::EditorEvent& e : events) n += e.is<E>() ? 1 : 0;
  return n;
}

TEST(RealEditorHost, AnAgentEditLandsInTheWindowsHistoryAndItsShellRecompilesOnce) {
  RealEditor rig;
  editor::testkit::TestShell shell(*rig.shared.lock());
  rig.woken();
  const size_t blocks = rig.shared.lock()->builder.doc().nodes.size();
  auto added = rig.add_node("lfo");
  ASSERT_TRUE(added) << added.error().message;
  {
    auto editor = rig.shared.lock();
    EXPECT_EQ(editor->builder.doc().nodes.size(), blocks + 1) << "the window's own document holds the block";
    EXPECT_EQ(editor->builder.history_position(), 1u);
    EXPECT_TRUE(editor->dirty());
  }
  EXPECT_TRUE(rig.woken());
  {
    // The GUI's next frame: one recompile, which the shell plays.
    auto editor = rig.shared.lock();
    EXPECT_EQ(count<editor::EditorEvent::Recompile>(editor->outbox()), 1u);
    const editor::testkit::Batch batch = shell.handle(*editor);
    EXPECT_TRUE(batch.compiled) << batch.compile_error.value_or("");
  }

  // The human undoes it in the window: the agent's feed shows it undone.
  const uint64_t cursor = rig.changes(std::nullopt).cursor;
  rig.shared.lock()->undo();
  const api::ChangesView undone = rig.changes(cursor);
  ASSERT_EQ(undone.changes.size(), 1u);
  EXPECT_EQ(undone.changes[0].direction, "undone");
  EXPECT_EQ(undone.changes[0].label, "add_node lfo");
  EXPECT_FALSE(undone.resync);
}

TEST(RealEditorHost, AnAgentEditReachesThePlanThroughTheSessionAloneWithNoFrame) {
  RealEditor rig;
  // The shell's side of a running plan, as an audio start makes it: no window, no frame.
  session::Outlet outlet;
  std::unique_ptr<Plan> first;
  {
    auto editor = rig.shared.lock();
    auto compiled = compile::compile_with(editor->builder.doc(), rig.reg, {}, nullptr, editor->sample_store);
    ASSERT_TRUE(compiled) << compiled.error().text();
    first = std::make_unique<Plan>(std::move(*compiled));
  }
  outlet.start_with(*first, 48000);
  session::Session session(rig.shared.lock()->macros, rig.deck);
  session.attach(&outlet);
  auto added = rig.add_node("sine_osc");
  ASSERT_TRUE(added) << added.error().message;
  ASSERT_TRUE(outlet.rings().new_plans.empty());
  session::Batch batch;
  std::optional<std::string> refused;
  {
    auto editor = rig.shared.lock();
    batch = session.take(*editor, editor->take_outbox());
    EXPECT_TRUE(editor->outbox().empty());
    if (batch.recompile) {
      auto plan = session.compile(*editor);
      refused = plan ? session.hand_over(std::move(*plan)) : std::move(plan.error());
    }
  }
  EXPECT_TRUE(batch.recompile);
  EXPECT_FALSE(refused) << refused.value_or("");
  ASSERT_EQ(outlet.rings().new_plans.size(), 1u);
  EXPECT_GT(outlet.in_place().params.size(), InPlace::of(*first).params.size()) << "the plan holds the new block's knobs";
  session.attach(nullptr);
}

TEST(RealEditorHost, AnOpenInTheWindowMakesACursorFromBeforeItStale) {
  RealEditor rig;
  ASSERT_TRUE(rig.add_node("gain"));
  ASSERT_TRUE(rig.add_node("gain"));
  const api::ChangesView before = rig.changes(std::nullopt);
  EXPECT_EQ(uint64_t{before.cursor}, 2u);

  // The human opens a patch whose history also reaches node 2.
  GraphBuilder opened(rig.reg);
  ASSERT_TRUE(opened.add("sine_osc").has_value());
  ASSERT_TRUE(opened.add("sine_osc").has_value());
  rig.shared.lock()->adopt_opened(std::move(opened), std::nullopt, PatchMeta{}, "opened");

  const api::ChangesView after = rig.changes(uint64_t{before.cursor});
  EXPECT_TRUE(after.changes.empty());
  EXPECT_TRUE(after.resync) << "node 2 of the old tree is not node 2 of the opened one";
  EXPECT_EQ(uint64_t{after.cursor}, (uint64_t{1} << 32) + 2);
  const api::ChangesView again = rig.changes(uint64_t{after.cursor});
  EXPECT_TRUE(again.changes.empty());
  EXPECT_FALSE(again.resync);
}

TEST(RealEditorHost, TheServiceReadsSamplesThroughTheEditorsStorage) {
  RealEditor rig;
  const storage::Storage editors = rig.shared.lock()->sample_store.storage();
  EXPECT_EQ(&rig.grid->grid()->unguarded().storage().backend(), &editors.backend());
  EXPECT_TRUE(rig.grid->grid()->unguarded().journal.recording);
}

TEST(RealEditorHost, AMacroTurnGoesDownTheEditorsValuePath) {
  RealEditor rig;
  editor::testkit::TestShell shell(*rig.shared.lock());
  rig.woken();
  EXPECT_TRUE(rig.host->macro_turned(2, 0.75f));
  EXPECT_EQ(rig.host->macros()->get(2), 0.75f);
  EXPECT_TRUE(rig.woken());
  auto editor = rig.shared.lock();
  EXPECT_EQ(editor->builder.history_position(), 0u) << "no undo entry";
  const editor::testkit::Batch batch = shell.handle(*editor);
  EXPECT_EQ(batch.events, 1u);
  EXPECT_EQ(batch.sent, 1u) << "the macro value reached the plan's side";
}

TEST(RealEditorHost, TheRecordArmIsRefusedWhileATakeRuns) {
  RealEditor rig;
  RecordArmSetting armed;
  armed.div = "1/8";
  armed.length_bars = 4;
  rig.shared.lock()->recording = 1;
  rig.woken();
  EXPECT_FALSE(rig.host->set_record_arm(armed));
  EXPECT_FALSE(rig.woken());
  EXPECT_EQ(rig.host->record_arm()->div, "1/16") << "the old setting stays";
  EXPECT_FALSE(rig.host->record_arm()->length_bars);

  rig.shared.lock()->recording = 0;
  EXPECT_TRUE(rig.host->set_record_arm(armed));
  EXPECT_TRUE(rig.woken());
  EXPECT_EQ(rig.host->record_arm()->div, "1/8");
  EXPECT_EQ(rig.host->record_arm()->length_bars, 4u);
}

// The agent's view is its own: framing, selecting, entering and screenshots leave the window's
// camera, selection, scope and wire switch where the human put them, and add no history entry
// and no journal entry. Without the window's GPU renderer a screenshot says so.
TEST(RealEditorHost, TheAgentsViewNeverMovesTheWindowsView) {
  RealEditor rig;
  auto shell = rig.add_node("subgrid");
  auto lfo = rig.add_node("lfo");
  ASSERT_TRUE(shell && lfo);
  std::vector<NodeId> picked;
  {
    auto editor = rig.shared.lock();
    for (const auto& [id, record] : editor->builder.doc().nodes)
      if (record.kind == "lfo") picked.push_back(id);
    editor->pan = {12.0f, 34.0f};
    editor->zoom = 0.75f;
    editor->select_nodes(picked);
  }
  const size_t position = rig.shared.lock()->builder.history_position();
  const size_t journaled = rig.grid->grid()->unguarded().journal.entries.size();

  api::VeskApiCameraParams camera;
  camera.x = 3;
  camera.fit = api::CameraFit::Graph;
  ASSERT_TRUE(rig.run<api::CameraView>([&](mcp::SharedGrid& g, auto done) { g.camera(camera, done); }));
  api::VeskApiSelectParams select;
  select.nodes = {lfo->id};
  ASSERT_TRUE(rig.run<std::string>([&](mcp::SharedGrid& g, auto done) { g.select(select, done); }));
  ASSERT_TRUE(rig.run<std::string>([&](mcp::SharedGrid& g, auto done) { g.show_modulation_wires({false}, done); }));
  api::VeskApiEnterScopeParams enter;
  enter.node = shell->id;
  auto entered = rig.run<std::string>([&](mcp::SharedGrid& g, auto done) { g.enter_scope(enter, done); });
  ASSERT_TRUE(entered) << entered.error().message;
  EXPECT_EQ(*entered, "viewing subgrid '" + shell->name + "' (depth 1)");
  auto shot = rig.run<api::ScreenshotView>([&](mcp::SharedGrid& g, auto done) { g.screenshot({}, done); });
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error().message,
            "can't render the editor offscreen \u2014 this server has no GPU renderer; get_graph describes the patch "
            "instead");

  auto editor = rig.shared.lock();
  EXPECT_EQ(editor->pan, std::make_pair(12.0f, 34.0f));
  EXPECT_EQ(editor->zoom, 0.75f);
  EXPECT_EQ(editor->selection.nodes(), picked);
  EXPECT_TRUE(editor->scope_path.empty());
  EXPECT_TRUE(editor->show_wires);
  EXPECT_EQ(editor->builder.history_position(), position);
  EXPECT_EQ(rig.grid->grid()->unguarded().journal.entries.size(), journaled);
}

// An agent's load_sample on the window's own document reaches the running engine as a sample swap:
// the editor takes the file into its own store and asks its shell for the slot's buffer (sent on
// the sample ring), with no recompile.
TEST(RealEditorHost, AnAgentsLoadSampleIsASampleSwapForTheShellNotARecompile) {
  RealEditor rig;
  const std::filesystem::path kick = rig.home.path / "data" / "dorvek-vesk" / "samples" / "kick.wav";
  std::filesystem::create_directories(kick.parent_path());
  {
    const std::vector<float> frames(4800, 0.25f);
    const std::vector<uint8_t> bytes = wav::stereo_bytes(frames, frames, 48000);
    std::ofstream(kick, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  NodeId sampler;
  {
    auto editor = rig.shared.lock();
    sampler = *editor->builder.add_node_at(kRootId, "sampler", Pos{});
    (void)editor->take_outbox();
  }
  api::VeskApiLoadSampleParams p;
  p.node = sampler.text();
  p.name = "kick";
  auto loaded = rig.run<std::string>([&](mcp::SharedGrid& g, auto done) { g.load_sample(p, done); });
  ASSERT_TRUE(loaded) << loaded.error().message;
  const uint16_t slot = rig.reg.samples("sampler").front().control;
  auto editor = rig.shared.lock();
  const std::vector<editor::EditorEvent> events = editor->take_outbox();
  EXPECT_EQ(count<editor::EditorEvent::Recompile>(events), 0u);
  ASSERT_EQ(count<editor::EditorEvent::SampleChanged>(events), 1u);
  for (const editor::EditorEvent& e : events)
    if (const auto* changed = e.get<editor::EditorEvent::SampleChanged>()) {
      EXPECT_EQ(changed->node, sampler);
      EXPECT_EQ(changed->slot, slot);
    }
  const SampleRef* held = editor->builder.doc().node(sampler)->sample(ControlId{slot});
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(editor->sample_store.buffer(*held)->frames(), 4800u) << "the buffer the shell sends is in the editor's store";
}

// In the application the agent's load_sample decodes its file once, before the write lock, for the
// service's store and the window's alike: another session's graph read is answered while it
// decodes, the editor's renewal after the edit finds the very buffer the service holds (one copy of
// the audio), and clearing the block gives that copy back from both stores.
TEST(RealEditorHost, AnAgentsLoadDecodesOnceOffTheLockAndAClearGivesTheAudioBack) {
  auto gate = std::make_shared<gated_storage::Gate>("slow.wav");
  RealEditor rig([&](const std::filesystem::path& home) { return std::make_shared<gated_storage::GatedFs>(home, gate); });
  const std::filesystem::path slow = rig.home.path / "data" / "dorvek-vesk" / "samples" / "slow.wav";
  std::filesystem::create_directories(slow.parent_path());
  {
    const std::vector<float> frames(48000, 0.25f);
    const std::vector<uint8_t> bytes = wav::stereo_bytes(frames, frames, 48000);
    std::ofstream(slow, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  NodeId sampler;
  {
    auto editor = rig.shared.lock();
    sampler = *editor->builder.add_node_at(kRootId, "sampler", Pos{});
  }
  const auto load = [&](std::optional<std::string> name, std::promise<Out<std::string>>& answer) {
    rig.grid->load_sample(api::VeskApiLoadSampleParams{sampler.text(), std::move(name)},
                          [&answer](Out<std::string> r) { answer.set_value(std::move(r)); });
  };
  std::promise<Out<std::string>> loaded;
  std::future<Out<std::string>> answer = loaded.get_future();
  // A call let in at once runs on the thread that made it: the load gets a thread of its own. The
  // gate opens before that thread is joined, whatever fails.
  std::jthread caller([&] { load("slow", loaded); });
  struct Opens {
    gated_storage::Gate& gate;
    ~Opens() { gate.open(); }
  } opens{*gate};
  gate->wait_arrived();

  std::promise<Out<api::GraphView>> read;
  std::future<Out<api::GraphView>> graph = read.get_future();
  rig.grid->get_graph({}, [&read](Out<api::GraphView> r) { read.set_value(std::move(r)); });
  EXPECT_TRUE(gated_storage::answered_while_shut(graph, *gate, rig.grid->grid()->lock()));
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the load is still decoding";

  gate->open();
  const Out<std::string> landed = answer.get();
  ASSERT_TRUE(landed) << landed.error().message;
  const uint16_t slot = rig.reg.samples("sampler").front().control;
  std::optional<SampleRef> held;
  SampleBufferRef shown;
  {
    auto editor = rig.shared.lock();
    if (const SampleRef* r = editor->builder.doc().node(sampler)->sample(ControlId{slot})) held = *r;
    ASSERT_TRUE(held);
    shown = editor->sample_store.buffer(*held);
  }
  EXPECT_EQ(shown->frames(), 48000u);
  // The service's store is locked with the editor let go: the graph read takes them the other way.
  EXPECT_EQ(shown, rig.grid->grid()->unguarded().lock_samples()->buffer(*held)) << "one decode for both stores";
  std::weak_ptr<const SampleBuffer> audio = shown;
  shown.reset();

  std::promise<Out<std::string>> cleared;
  load(std::nullopt, cleared);
  ASSERT_TRUE(cleared.get_future().get());
  EXPECT_TRUE(audio.expired()) << "neither store keeps the audio of a cleared block";
}

// In the application an undo that brings back a sampler whose audio was given back reads its file
// holding no lock: the undo is answered, and another session's graph read within half a second,
// while the file is read; once read, the slot holds it in the window's store (with the sample
// change its shell sends to the plan) and in the service's.
TEST(RealEditorHost, AnUndoThatBringsASamplerBackReadsItsFileOffTheLocksAndItsSlotHoldsItOnceRead) {
  using namespace std::chrono_literals;
  auto gate = std::make_shared<gated_storage::Gate>("slow.wav");
  RealEditor rig([&](const std::filesystem::path& home) { return std::make_shared<gated_storage::GatedFs>(home, gate); });
  const std::filesystem::path slow = rig.home.path / "data" / "dorvek-vesk" / "samples" / "slow.wav";
  std::filesystem::create_directories(slow.parent_path());
  {
    const std::vector<float> frames(48000, 0.25f);
    const std::vector<uint8_t> bytes = wav::stereo_bytes(frames, frames, 48000);
    std::ofstream(slow, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  NodeId sampler;
  {
    auto editor = rig.shared.lock();
    editor->sample_loader = std::make_shared<samples::Loader>();  // as the application gives it
    sampler = *editor->builder.add_node_at(kRootId, "sampler", Pos{});
  }
  const uint16_t slot = rig.reg.samples("sampler").front().control;
  gate->open();
  ASSERT_TRUE(rig.run<std::string>([&](mcp::SharedGrid& g, auto done) {
    g.load_sample(api::VeskApiLoadSampleParams{sampler.text(), std::string("slow")}, done);
  }));
  std::optional<SampleRef> held;
  {
    auto editor = rig.shared.lock();
    held = *editor->builder.doc().node(sampler)->sample(ControlId{slot});
  }
  ASSERT_TRUE(rig.run<std::string>(
      [&](mcp::SharedGrid& g, auto done) { g.remove_node(api::VeskApiRemoveNodeParams{sampler.text()}, done); }));
  {
    auto editor = rig.shared.lock();
    ASSERT_EQ(editor->sample_store.entry(*held), nullptr) << "the removed block's audio was given back";
    (void)editor->take_outbox();
  }

  gate->close();
  struct Opens {
    gated_storage::Gate& gate;
    ~Opens() { gate.open(); }
  } opens{*gate};
  std::promise<Out<api::UndoRedoResult>> undone;
  std::future<Out<api::UndoRedoResult>> undo_answer = undone.get_future();
  // A call let in at once runs on the thread that made it: the undo gets a thread of its own.
  std::jthread caller([&] { rig.grid->undo({}, [&undone](Out<api::UndoRedoResult> r) { undone.set_value(std::move(r)); }); });
  gate->wait_arrived();
  // The undo is answered while its file is still being read (a bound for one that waits on it).
  const bool answered = undo_answer.wait_for(10s) == std::future_status::ready;
  if (!answered) gate->open();
  ASSERT_TRUE(answered) << "the undo waited on its file";
  EXPECT_TRUE(gate->shut()) << "the undo was answered only once its file was read";
  const Out<api::UndoRedoResult> back = undo_answer.get();
  ASSERT_TRUE(back) << back.error().message;

  const auto asked = std::chrono::steady_clock::now();
  std::promise<Out<api::GraphView>> read;
  std::future<Out<api::GraphView>> graph = read.get_future();
  rig.grid->get_graph({}, [&read](Out<api::GraphView> r) { read.set_value(std::move(r)); });
  EXPECT_TRUE(gated_storage::answered_while_shut(graph, *gate, rig.grid->grid()->lock()));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms) << "another session's graph read waited on the file";
  {
    auto editor = rig.shared.lock();
    EXPECT_FALSE(editor->land_samples()) << "nothing is read while the gate is shut";
    ASSERT_NE(editor->builder.doc().node(sampler), nullptr) << "the undo brought the block back";
    EXPECT_EQ(editor->sample_store.buffer(*held)->frames(), 0u);
  }

  gate->open();
  // The shell lands what was read once a frame; here, until it has landed.
  std::vector<editor::EditorEvent> events;
  for (bool landed = false; !landed; std::this_thread::sleep_for(1ms)) {
    auto editor = rig.shared.lock();
    (void)editor->land_samples();
    for (editor::EditorEvent& e : editor->take_outbox()) events.push_back(std::move(e));
    landed = editor->sample_store.buffer(*held)->frames() == 48000u;
  }
  bool sent = false;
  for (const editor::EditorEvent& e : events)
    if (const auto* changed = e.get<editor::EditorEvent::SampleChanged>())
      sent = sent || (changed->node == sampler && changed->slot == slot);
  EXPECT_TRUE(sent) << "the slot's buffer goes to the plan once it landed";
  // The service's store gets its own read (the graph read asked for it) the same way.
  for (bool landed = false; !landed; std::this_thread::sleep_for(1ms))
    landed = rig.grid->grid()->unguarded().lock_samples()->buffer(*held)->frames() == 48000u;
}

}  // namespace editor_port_test
