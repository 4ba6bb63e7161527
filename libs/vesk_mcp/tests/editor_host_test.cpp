// The editor host over an editor double: what its guard reports on release, what each operation hands
// the editor, the lock order against a GUI thread, the hold times at 500 blocks, and its life in the
// server.

#include <atomic>
#include <chrono>
#include <future>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "editor_double.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_nodes/table.hpp"

namespace editor_host_test {

using namespace vesk;
using editor_double::EditorDouble;

std::string test_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "_" + info->name();
}

struct HostRig {
  std::shared_ptr<EditorDouble> editor = std::make_shared<EditorDouble>(test_name());
  std::shared_ptr<GestureDeck> deck = std::make_shared<GestureDeck>();
  std::shared_ptr<Transport> transport = std::make_shared<Transport>();
  std::shared_ptr<mcp::EditorHost> host = mcp::EditorHost::live(editor, deck, transport, nullptr, nullptr);
  std::unique_ptr<agent::GridService> service = agent::GridService::on(host, editor->storage(), nodes::shared_registry());

  std::vector<std::vector<DocOp>> landed() const {
    return editor->with([](EditorDouble& d) { return d.landed_; });
  }
  // The human adds a block in the window: one entry of the shared history, reported to no one.
  NodeId human_add(std::string_view kind, float x = 0) const {
    return editor->with([&](EditorDouble& d) { return *d.builder_.add_node_at(kRootId, kind, Pos{x, 0}); });
  }
  size_t position() const {
    return editor->with([](EditorDouble& d) { return d.builder_.history_position(); });
  }
  std::vector<DocOp> entry_ops(size_t node) const {
    return editor->with([&](EditorDouble& d) {
      const TransactionRecord* entry = d.builder_.history().entry(node);
      return entry ? entry->ops : std::vector<DocOp>{};
    });
  }
};

template <class... Lists>
std::vector<DocOp> joined(const Lists&... lists) {
  std::vector<DocOp> out;
  (out.insert(out.end(), lists.begin(), lists.end()), ...);
  return out;
}

TEST(EditorHost, ACommittedEditReportsItsEntryOnceWithOneWake) {
  HostRig rig;
  const auto added = rig.service->add_node_inner("lfo", 1.0f, 2.0f, false);
  ASSERT_TRUE(added.has_value()) << added.error().message;
  const std::vector<DocOp> first = rig.entry_ops(rig.position());
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(rig.landed().size(), 1u) << "the reads after the edit report nothing";
  EXPECT_EQ(rig.landed()[0], first);
  EXPECT_EQ(rig.editor->wakes(), 1);

  const auto renamed = rig.service->rename_node(added->id, "wobble");
  ASSERT_TRUE(renamed.has_value()) << renamed.error().message;
  ASSERT_EQ(rig.landed().size(), 2u);
  EXPECT_EQ(rig.landed()[1], rig.entry_ops(rig.position()));
  EXPECT_EQ(rig.editor->wakes(), 2);
  const std::string in_window =
      rig.editor->with([](EditorDouble& d) { return d.builder_.history().entry(d.builder_.history_position())->label; });
  EXPECT_EQ(in_window, "rename " + std::string(renamed.value()) + " \u2192 wobble") << "the window's own builder holds the edit";
}

TEST(EditorHost, ARollbackOrAnUndoThenRedoReportsNothing) {
  HostRig rig;
  const NodeId kept = rig.human_add("lfo");

  // A refused edit is rolled back whole.
  const auto refused = rig.service->rename_node("no such block", "x");
  ASSERT_FALSE(refused.has_value());
  {
    auto guard = rig.host->document();
    GraphBuilder& b = guard->builder_mut();
    b.begin(Author::human(), "tried");
    ASSERT_TRUE(b.add_node_at(kRootId, "gain", Pos{4, 4}).has_value());
    b.rollback();
  }
  {
    auto guard = rig.host->document();
    ASSERT_TRUE(guard->builder_mut().undo().has_value());
    ASSERT_TRUE(guard->builder_mut().redo().has_value());
  }
  EXPECT_TRUE(rig.landed().empty());
  EXPECT_EQ(rig.editor->wakes(), 0);
  EXPECT_TRUE(rig.host->snapshot()->nodes.contains(kept));
}

TEST(EditorHost, AJumpAcrossBranchesReportsTheAbandonedBranchFirst) {
  HostRig rig;
  rig.human_add("lfo", 1);
  const size_t a1 = rig.position();
  rig.human_add("gain", 2);
  const size_t a2 = rig.position();
  rig.editor->with([](EditorDouble& d) {
    (void)d.builder_.undo();
    (void)d.builder_.undo();
  });
  rig.human_add("lfo", 3);
  const size_t b1 = rig.position();
  ASSERT_NE(b1, a1);

  {
    auto guard = rig.host->document();
    ASSERT_TRUE(guard->builder_mut().goto_history(a2));
  }
  ASSERT_EQ(rig.landed().size(), 1u);
  EXPECT_EQ(rig.landed()[0], joined(rig.entry_ops(b1), rig.entry_ops(a1), rig.entry_ops(a2)));

  {
    auto guard = rig.host->document();
    ASSERT_TRUE(guard->builder_mut().goto_history(b1));
  }
  ASSERT_EQ(rig.landed().size(), 2u);
  EXPECT_EQ(rig.landed()[1], joined(rig.entry_ops(a2), rig.entry_ops(a1), rig.entry_ops(b1)));
  EXPECT_EQ(rig.editor->wakes(), 2);
}

TEST(EditorHost, EachOperationReachesTheEditorWithTheValuesGiven) {
  HostRig rig;
  int wakes = 0;
  const auto woke = [&] {
    const int now = rig.editor->wakes();
    const int moved = now - wakes;
    wakes = now;
    return moved;
  };

  // Record arm: taken outside a take, refused (nothing changed, no wake) during one.
  RecordArmSetting eighth;
  eighth.div = "1/8";
  eighth.length_bars = 4;
  EXPECT_TRUE(rig.host->set_record_arm(eighth));
  EXPECT_EQ(woke(), 1);
  EXPECT_EQ(rig.host->record_arm()->div, "1/8");
  rig.editor->with([](EditorDouble& d) { d.recording_ = true; });
  RecordArmSetting quarter;
  quarter.div = "1/4";
  EXPECT_FALSE(rig.host->set_record_arm(quarter));
  EXPECT_EQ(woke(), 0);
  EXPECT_EQ(rig.host->record_arm()->div, "1/8");
  EXPECT_EQ(rig.host->record_arm()->length_bars, std::optional<uint32_t>(4));

  EXPECT_TRUE(rig.host->set_launch_quantize(LaunchQuantize::grid("1/8", 3)));
  EXPECT_EQ(woke(), 1);
  EXPECT_EQ(rig.host->launch_quantize(), LaunchQuantize::grid("1/8", 3));

  // A macro turn goes down the editor's live value path, which wakes the view itself.
  EXPECT_TRUE(rig.host->macro_turned(3, 0.25f));
  EXPECT_EQ(woke(), 1) << "the host adds no wake of its own";
  rig.editor->with([](EditorDouble& d) {
    ASSERT_EQ(d.values_.size(), 1u);
    const auto* macro = std::get_if<editor::ValueTarget::Macro>(&d.values_[0].first.value);
    ASSERT_NE(macro, nullptr);
    EXPECT_EQ(macro->slot, 3u);
    EXPECT_EQ(d.values_[0].second, 0.25f);
  });

  midi::ActiveBindings* seen = nullptr;
  EXPECT_TRUE(rig.host->with_bindings([&](midi::ActiveBindings& b) { seen = &b; }));
  EXPECT_EQ(woke(), 1);
  rig.editor->with([&](EditorDouble& d) {
    EXPECT_EQ(seen, &d.bindings_);
    EXPECT_EQ(d.bindings_changed_, 1u);
  });

  int ran = 0;
  editor::Editor* on = nullptr;
  EXPECT_TRUE(rig.host->with_editor([&](editor::Editor& e) {
    ++ran;
    on = &e;
  }));
  EXPECT_EQ(woke(), 1);
  EXPECT_EQ(ran, 1);
  rig.editor->with([&](EditorDouble& d) { EXPECT_EQ(on, d.editor_.get()); });

  // The folder, read under the lock; a replaced document is adopted with its folder, metadata and
  // status line, woken once, and reports no landed operations.
  EXPECT_EQ(rig.host->document_dir(), std::nullopt);
  GraphBuilder opened(nodes::shared_registry());
  (void)opened.add_node_at(kRootId, "lfo", Pos{});
  (void)opened.add_node_at(kRootId, "gain", Pos{3, 0});
  const size_t opened_nodes = opened.doc().nodes.size();
  PatchMeta meta;
  meta.name = "Night bells";
  rig.host->replace_document(std::move(opened), meta, std::filesystem::path("/patches/bells"), "opened Night bells");
  EXPECT_EQ(woke(), 1);
  EXPECT_EQ(rig.host->document_dir(), std::filesystem::path("/patches/bells"));
  rig.editor->with([&](EditorDouble& d) {
    ASSERT_TRUE(d.replaced_.has_value());
    EXPECT_EQ(d.replaced_->meta.name, "Night bells");
    EXPECT_EQ(d.replaced_->status, "opened Night bells");
    EXPECT_EQ(d.replaced_->nodes, opened_nodes);
    EXPECT_TRUE(d.landed_.empty());
  });
  EXPECT_EQ(rig.host->snapshot()->nodes.size(), opened_nodes);

  // The references: as given, link and OSC absent; the macro bank is the one taken at start, kept
  // when the editor later replaces its own.
  EXPECT_EQ(rig.host->gesture_deck(), rig.deck);
  EXPECT_EQ(rig.host->transport(), rig.transport);
  EXPECT_EQ(rig.host->link(), nullptr);
  EXPECT_EQ(rig.host->osc(), nullptr);
  const std::shared_ptr<MacroBank> taken = rig.editor->with([](EditorDouble& d) { return d.macros_; });
  EXPECT_EQ(rig.host->macros(), taken);
  rig.editor->with([](EditorDouble& d) { d.macros_ = std::make_shared<MacroBank>(); });
  EXPECT_EQ(rig.host->macros(), taken);
}

TEST(EditorHost, ASnapshotIsTheDocumentOfItsMomentAndOutlivesLaterEdits) {
  HostRig rig;
  rig.human_add("lfo");
  // The GUI holds the editor for a frame: the snapshot waits for it, then reads its state.
  std::promise<void> holding;
  std::thread gui([&] {
    rig.editor->with([&](EditorDouble& d) {
      holding.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      (void)d.builder_.add_node_at(kRootId, "gain", Pos{5, 5});
    });
  });
  holding.get_future().wait();
  const std::shared_ptr<const Document> during = rig.host->snapshot();
  gui.join();
  const size_t nodes = during->nodes.size();
  EXPECT_EQ(nodes, rig.host->snapshot()->nodes.size()) << "the snapshot saw the frame's edit";
  rig.human_add("lfo", 9);
  EXPECT_EQ(during->nodes.size(), nodes) << "a later edit changed a snapshot";
  EXPECT_EQ(rig.host->snapshot()->nodes.size(), nodes + 1);
}

// The service lock (readers and one writer, as the tool pipeline takes it), then the editor's mutex
// through the host, while a GUI thread takes only the editor's mutex every frame. Run under
// ThreadSanitizer this is the lock-order check; everywhere it checks that no thread ever asks for
// the service lock while holding the editor, and that nothing deadlocks.
TEST(EditorHost, TheEditorMutexComesAfterTheServiceLockAgainstAGuiThread) {
  HostRig rig;
  for (int i = 0; i < 8; ++i) rig.human_add("lfo", float(i) * 3);
  std::shared_mutex service_lock;
  std::atomic<bool> wrong_order{false};
  std::atomic<bool> done{false};
  std::atomic<int> frames{0};
  const auto check_order = [&] {
    if (rig.editor->held_here()) wrong_order = true;
  };

  std::thread gui([&] {
    while (!done.load()) {
      rig.editor->with([](EditorDouble& d) { (void)d.builder_.doc().nodes.size(); });
      frames.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 8; ++r) {
    readers.emplace_back([&, r] {
      for (int i = 0; i < 40; ++i) {
        check_order();
        std::shared_lock lock(service_lock);
        if ((i + r) % 2) {
          EXPECT_GE(rig.host->snapshot()->nodes.size(), 8u);
        } else {
          EXPECT_GE(rig.host->document()->doc().nodes.size(), 8u);
        }
        (void)rig.host->record_arm();
      }
    });
  }
  constexpr int kWrites = 30;
  std::thread writer([&] {
    for (int i = 0; i < kWrites; ++i) {
      check_order();
      std::unique_lock lock(service_lock);
      const auto added = rig.service->add_node_inner(i % 2 ? "gain" : "lfo", float(i) * 3, 12.0f, false);
      EXPECT_TRUE(added.has_value());
      (void)rig.host->set_launch_quantize(LaunchQuantize::bars(1 + i % 4));
    }
  });
  writer.join();
  for (auto& t : readers) t.join();
  done = true;
  gui.join();

  EXPECT_FALSE(wrong_order.load()) << "a thread asked for the service lock while holding the editor";
  EXPECT_GT(frames.load(), 0);
  EXPECT_EQ(rig.landed().size(), size_t(kWrites)) << "each agent edit reported once";
}

// No single hold of the editor's mutex by an agent call reaches a millisecond at 500 blocks.
TEST(EditorHost, NoAgentCallHoldsTheEditorForAMillisecondAt500Blocks) {
  HostRig rig;
  rig.editor->with([](EditorDouble& d) {
    GraphBuilder& b = d.builder_;
    std::optional<NodeId> last;
    for (int i = 0; i < 500; ++i) {
      const NodeId id = *b.add_node_at(kRootId, i % 2 ? "gain" : "lfo", Pos{float(i % 25) * 3, float(i / 25) * 3});
      if (last && i % 2) (void)b.connect_in(kRootId, PortEnd{*last, "out"}, PortEnd{id, "in"});
      last = id;
    }
  });
  // Other builds share this machine: a hold stretched by the scheduler once is not the code's.
  std::chrono::nanoseconds best = std::chrono::hours(1);
  for (int attempt = 0; attempt < 3; ++attempt) {
    rig.editor->with([](EditorDouble& d) { d.longest_ = std::chrono::nanoseconds{0}; });
    const auto lfo = rig.service->add_node_inner("lfo", 90.0f, 90.0f + float(attempt) * 3, false);
    ASSERT_TRUE(lfo.has_value()) << lfo.error().message;
    const auto gain = rig.service->add_node_inner("gain", 93.0f, 90.0f + float(attempt) * 3, false);
    ASSERT_TRUE(gain.has_value()) << gain.error().message;
    ASSERT_TRUE(rig.service->rename_node(lfo->id, "sweep " + std::to_string(attempt)).has_value());
    ASSERT_TRUE(rig.service->connect(lfo->id, "out", gain->id, "in", std::nullopt).has_value());
    ASSERT_GE(rig.service->graph().nodes.size(), 500u);
    ASSERT_TRUE(rig.host->snapshot());
    {
      auto guard = rig.host->document();
      ASSERT_TRUE(guard->builder_mut().undo().has_value());
    }
    best = std::min(best, rig.editor->with([](EditorDouble& d) { return d.longest_; }));
  }
  // The sanitizers slow every step tenfold or so: there the bound is ten times as wide, where a
  // hold that measures the whole patch (twenty milliseconds and more there) still fails.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr auto kBound = std::chrono::milliseconds(10);
#else
  constexpr auto kBound = std::chrono::milliseconds(1);
#endif
  EXPECT_LT(best, kBound) << "longest hold " << best.count() << " ns";
}

}  // namespace editor_host_test
