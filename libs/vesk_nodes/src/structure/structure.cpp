// The Structure row. Flattening joins cables through these terminals; their own steps do next to
// nothing.
#include "structure/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::structure {

void declare(KindRow& row) {
  row.add(port_in::PORT_IN);
  row.add(port_out::PORT_OUT);
}

}  // namespace vesk::nodes::structure
