// The shared editor and its repaint notifier: the window context set once, notifies from any
// thread while the editor is held, and the poisoned editor after an escaping exception.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "editor_fixture.hpp"
#include "vesk_editor/shell/shared.hpp"

namespace vesk::editor::shell {
namespace {

struct CountingContext final : RepaintContext {
  std::atomic<int> repaints{0};
  void request_repaint() override { repaints.fetch_add(1, std::memory_order_relaxed); }
};

TEST(RepaintNotifier, KeepsTheFirstContextAndRunsTheWakerOnEveryNotify) {
  auto notifier = RepaintNotifier::create();
  int woken = 0;
  notifier->set_waker([&] { ++woken; });
  // Before the window exists a notify raises the flag and runs the waker, nothing else.
  notifier->notify();
  EXPECT_TRUE(notifier->take_requested());
  EXPECT_FALSE(notifier->requested());
  EXPECT_EQ(woken, 1);

  auto first = std::make_shared<CountingContext>();
  auto second = std::make_shared<CountingContext>();
  notifier->set_context(first);
  notifier->set_context(second);
  EXPECT_EQ(notifier->context(), first);
  notifier->notify();
  EXPECT_EQ(first->repaints.load(), 1);
  EXPECT_EQ(second->repaints.load(), 0);
  EXPECT_EQ(woken, 2);

  notifier->set_waker(nullptr);
  notifier->notify();
  EXPECT_EQ(woken, 2);
  EXPECT_EQ(first->repaints.load(), 2);
}

TEST(SharedEditor, CopiesShareOneEditorAndItsNotifier) {
  test::QuietEnv env;
  auto editor = test::editor_on(test::no_folders());
  const auto notifier = editor->repaint;
  SharedEditor shared(std::move(editor));
  const SharedEditor copy = shared;
  EXPECT_EQ(shared.repaint(), notifier);
  shared.lock()->zoom = 2.0f;
  EXPECT_EQ(copy.lock()->zoom, 2.0f);
  EXPECT_EQ(copy.repaint(), notifier);
}

// Other threads notify while the GUI thread holds the editor: the notifier never waits for the
// editor's mutex (a deadlock here would hang the test; run under the tsan preset for races).
TEST(SharedEditor, NotifiesFromOtherThreadsWhileTheEditorIsHeld) {
  test::QuietEnv env;
  SharedEditor shared(test::editor_on(test::no_folders()));
  auto context = std::make_shared<CountingContext>();
  shared.repaint()->set_context(context);
  std::atomic<int> woken{0};
  shared.repaint()->set_waker([&] { woken.fetch_add(1, std::memory_order_relaxed); });
  constexpr int kPerThread = 500;
  {
    auto guard = shared.lock();
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < kPerThread; ++i) shared.repaint()->notify();
      });
    for (int i = 0; i < 100; ++i) guard->emit(EditorEvent::Status{"frame"});
    for (std::thread& t : threads) t.join();
  }
  EXPECT_EQ(context->repaints.load(), 3 * kPerThread);
  EXPECT_EQ(woken.load(), 3 * kPerThread);
  EXPECT_TRUE(shared.repaint()->take_requested());
  EXPECT_EQ(shared.lock()->take_outbox().size(), 100u);
}

TEST(SharedEditorDeathTest, AnExceptionThroughAGuardPoisonsTheEditor) {
  test::QuietEnv env;
  SharedEditor shared(test::editor_on(test::no_folders()));
  try {
    auto guard = shared.lock();
    guard->zoom = 3.0f;
    throw std::runtime_error("edit failed halfway");
  } catch (const std::runtime_error&) {
  }
  // A guard released normally leaves nothing behind, so only the throw above poisons.
  EXPECT_DEATH(shared.lock(), "shared editor poisoned");
  EXPECT_DEATH(
      {
        std::thread other([&] { shared.lock(); });
        other.join();
      },
      "shared editor poisoned");
}

TEST(SharedEditor, AGuardReleasedNormallyInsideACatchLeavesTheEditorUsable) {
  test::QuietEnv env;
  SharedEditor shared(test::editor_on(test::no_folders()));
  try {
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
    shared.lock()->zoom = 0.5f;  // taken and released while the exception is handled
  }
  EXPECT_EQ(shared.lock()->zoom, 0.5f);
}

}  // namespace
}  // namespace vesk::editor::shell
