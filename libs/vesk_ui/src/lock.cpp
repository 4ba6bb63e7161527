/*
 * Hands every caller the same mutex, built on first use.
 */
#include "vesk_ui/lock.hpp"

namespace vesk::ui {

std::mutex& gui_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace vesk::ui
