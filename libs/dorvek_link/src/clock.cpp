#include "dorvek_link/clock.hpp"

#include <limits>

namespace dorvek::link {

HostClock::Instant HostClock::instant(int64_t us) const noexcept {
  using Rep = Instant::duration::rep;
  static_assert(std::is_same_v<Instant::duration::period, std::nano>);
  // In 128 bits every sum below is exact; only the result's range is checked.
  const __int128 at = static_cast<__int128>(origin_.time_since_epoch().count()) + static_cast<__int128>(us) * 1000;
  if (at > std::numeric_limits<Rep>::max()) return Instant::max();
  if (at < std::numeric_limits<Rep>::min()) return origin_;
  return Instant(Instant::duration(static_cast<Rep>(at)));
}

}  // namespace dorvek::link
