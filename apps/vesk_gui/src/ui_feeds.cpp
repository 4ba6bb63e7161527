/*
 * Holds the interface's end of four event channels, with a repaint notifier and a binding pulse
 * that are supplied later and guarded by one mutex.
 */
#include "vesk_gui/ui_feeds.hpp"

#include "vesk_editor/shell/shared.hpp"
#include "vesk_midi/pulse.hpp"

namespace vesk::gui {

// Splits each channel: one end stays in the shared feeds, the other goes to the drains.
std::pair<std::shared_ptr<UiFeeds>, UiDrains> UiFeeds::create() {
  auto feeds = std::make_shared<UiFeeds>();
  UiDrains drains;
  std::tie(feeds->values, drains.values) = channel<ValueEcho>();
  std::tie(feeds->launches, drains.launches) = channel<LaunchPress>();
  std::tie(feeds->randomizes, drains.randomizes) = channel<RandomizePress>();
  std::tie(feeds->takes, drains.takes) = channel<TakePress>();
  return {std::move(feeds), std::move(drains)};
}

void UiFeeds::set_repaint(std::shared_ptr<editor::shell::RepaintNotifier> repaint) {
  std::lock_guard lock(mu_);
  // The first notifier stays; later calls change nothing.
  if (!repaint_) repaint_ = std::move(repaint);
}

void UiFeeds::set_pulse(std::shared_ptr<midi::BindingPulse> pulse) {
  std::lock_guard lock(mu_);
  if (!pulse_) pulse_ = std::move(pulse);
}

void UiFeeds::notify() const {
  // Copied out so that notify runs without the mutex.
  std::shared_ptr<editor::shell::RepaintNotifier> repaint;
  {
    std::lock_guard lock(mu_);
    repaint = repaint_;
  }
  if (repaint) repaint->notify();
}

std::shared_ptr<midi::BindingPulse> UiFeeds::pulse() const {
  std::lock_guard lock(mu_);
  return pulse_;
}

}  // namespace vesk::gui
