#pragma once
// The dorvek_machine library: what the machine tells about the running process.
//
// `Resident` is the process's resident memory size for a memory gauge, read from the system at
// most once a second, so a frame loop may ask for it every frame at no cost. On Linux the reading
// is the second field of /proc/self/statm (resident pages) times the page size. The reader and the
// clock are injected for tests; the default ones are the real system's.
//
// Threads: one `Resident` belongs to one thread (the interface thread); nothing here locks.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace dorvek::machine {

// Resident bytes from the text of /proc/self/statm: the second field times `page_size`; nothing
// when the text does not hold two unsigned decimal fields or the product overflows.
std::optional<uint64_t> parse_statm(std::string_view text, uint64_t page_size);

// The process's resident bytes now, or nothing when the system does not tell.
std::optional<uint64_t> resident_bytes();

class Resident {
 public:
  using Clock = std::chrono::steady_clock;
  using Reader = std::function<std::optional<uint64_t>()>;
  using Now = std::function<Clock::time_point()>;

  // Samples at once, with the system's reader and clock.
  Resident();
  // The same with a reader and a clock of the caller's.
  Resident(Reader reader, Now now);

  // The stored sample while less than one whole second has passed since it was taken; otherwise
  // a new one (nothing when the reading failed; the next one a second later tries again).
  std::optional<uint64_t> sample();

 private:
  void take();

  Reader reader_;
  Now now_;
  std::optional<uint64_t> value_;
  Clock::time_point taken_;
};

}  // namespace dorvek::machine
