/*
 * Keeps one atomic on/off flag, initially on, accessed with relaxed ordering across threads.
 */
#include "mono.hpp"

#include <atomic>

namespace vesk::nodes::mono {

namespace {
std::atomic<bool> g_enabled{true};
}  // namespace

bool enabled() noexcept { return g_enabled.load(std::memory_order_relaxed); }
void set_enabled(bool on) noexcept { g_enabled.store(on, std::memory_order_relaxed); }

}  // namespace vesk::nodes::mono
