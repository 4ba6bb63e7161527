// The Envelope row.
#include "envelope/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::envelope {

void declare(KindRow& row) {
  row.add(ad_env::AD_ENV);
  row.add(adsr_env::ADSR_ENV);
}

}  // namespace vesk::nodes::envelope
