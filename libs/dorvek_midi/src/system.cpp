/*
 * Tells from a message's first byte whether the enabled drop flags filter it out.
 */
#include "dorvek_midi/system.hpp"

namespace dorvek::midi {

bool DropKinds::drops(std::uint8_t status) const {
  if (sysex && (status == 0xF0 || status == 0xF7)) return true;
  if (timing && (status == 0xF8 || status == 0xF1)) return true;
  return active_sensing && status == 0xFE;
}

}  // namespace dorvek::midi
