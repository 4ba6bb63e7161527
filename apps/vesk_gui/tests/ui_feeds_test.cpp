/*
 * Checks the channels that carry values to the UI, first alone and then bundled as UiFeeds with
 * its matching drains. Values sent on a feed wait until the drain of the same name collects them.
 * The repaint and pulse slots sit beside the channels and keep the first object they are given.
 */
#include "vesk_gui/ui_feeds.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "vesk_editor/shell/shared.hpp"
#include "vesk_midi/pulse.hpp"

namespace vesk::gui {
namespace {

TEST(UiFeeds, ValuesArriveInOrderFromEverySenderAndTheReceiverSeesThemGo) {
  auto [tx, rx] = channel<int>();
  EXPECT_FALSE(rx.try_receive());
  {
    Sender<int> other = tx;
    std::thread a([&] {
      for (int i = 0; i < 1000; ++i) tx.send(i);
    });
    // The lambda holds its own copy of the sender, so this copy and `other` are both gone once the
    // thread is joined and the block ends, leaving `tx` as the last sender.
    std::thread b([other] {
      for (int i = 1000; i < 2000; ++i) other.send(i);
    });
    a.join();
    b.join();
  }
  EXPECT_FALSE(rx.disconnected());
  std::vector<int> got = rx.drain();
  ASSERT_EQ(got.size(), 2000u);
  // Each sender's values keep their order.
  int last_a = -1, last_b = 999;
  for (int v : got) {
    // The trackers start one below each sender's first value, so 0 > -1 and 1000 > 999 pass, while
    // a repeated or reordered value fails.
    int& last = v < 1000 ? last_a : last_b;
    EXPECT_GT(v, last);
    last = v;
  }
  // Assigning an empty sender drops the last live one, which is what disconnects the receiver.
  tx = Sender<int>{};
  EXPECT_TRUE(rx.disconnected());
}

TEST(UiFeeds, ASendToAGoneReceiverIsRefused) {
  auto [tx, rx] = channel<std::string>();
  EXPECT_TRUE(tx.send("a"));
  { Receiver<std::string> gone = std::move(rx); }
  EXPECT_FALSE(tx.send("b"));
  EXPECT_FALSE(Sender<std::string>{}.send("c"));
}

TEST(UiFeeds, TheFourChannelsReachTheirDrainsAndTheSlotsAreSetOnce) {
  auto [feeds, drains] = UiFeeds::create();
  feeds->notify();  // nothing set yet: no effect
  EXPECT_EQ(feeds->pulse(), nullptr);
  feeds->values.send({42, ParamRef{NodeId{3, 0}, ControlId{1}}, 0.5f});
  feeds->values.send({std::nullopt, ValueEcho::Macro{7}, 1.0f});
  feeds->launches.send({NodeId{4, 0}, {3, 2}, LaunchQuantize{}, true});
  feeds->randomizes.send({NodeId{5, 0}, ControlId{2}, true});
  feeds->takes.send({});
  feeds->takes.send({});
  const auto values = drains.values.drain();
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].stamp, 42u);
  EXPECT_EQ(std::get<ValueEcho::Macro>(values[1].target).slot, 7);
  EXPECT_EQ(drains.launches.drain().at(0).state.pattern, 2u);
  EXPECT_TRUE(drains.randomizes.drain().at(0).full_range);
  EXPECT_EQ(drains.takes.drain().size(), 2u);

  auto repaint = editor::shell::RepaintNotifier::create();
  int woken = 0;
  repaint->set_waker([&] { ++woken; });
  feeds->set_repaint(repaint);
  // This notifier has no waker, so had it replaced the first, `woken` would stay 0 below.
  feeds->set_repaint(editor::shell::RepaintNotifier::create());  // ignored
  feeds->notify();
  EXPECT_EQ(woken, 1);
  auto pulse = midi::BindingPulse::create();
  feeds->set_pulse(pulse);
  feeds->set_pulse(midi::BindingPulse::create());
  EXPECT_EQ(feeds->pulse(), pulse);
}

}  // namespace
}  // namespace vesk::gui
