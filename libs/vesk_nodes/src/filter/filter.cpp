// The Filter row. None of its kinds declares a side fact.
#include "filter/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::filter {

void declare(KindRow& row) {
  row.add(acid_filter::ACID_FILTER);
  row.add(dc_block::DC_BLOCK);
  row.add(dj_filter::DJ_FILTER);
  row.add(eq_bell::EQ_BELL);
  row.add(eq_shelf::EQ_SHELF);
  row.add(ladder::LADDER);
  row.add(lag::LAG);
  row.add(notch::NOTCH);
  row.add(one_pole::ONE_POLE);
  row.add(svf::SVF);
}

}  // namespace vesk::nodes::filter
