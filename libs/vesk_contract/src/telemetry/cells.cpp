/*
 * Creates a fresh probe state under shared ownership.
 */
#include "vesk_contract/telemetry/cells.hpp"

namespace vesk::telemetry {

std::shared_ptr<ProbeShared> ProbeShared::make() { return std::make_shared<ProbeShared>(); }

}  // namespace vesk::telemetry
