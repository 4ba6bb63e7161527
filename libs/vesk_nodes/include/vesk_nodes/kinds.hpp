#pragma once
// The category directories' entry points: each fills its own row of the kind table.

#include "vesk_nodes/table.hpp"

namespace vesk::nodes {

namespace note_io { void declare(KindRow& row); }
namespace oscillator { void declare(KindRow& row); }
namespace phase { void declare(KindRow& row); }
namespace lfo { void declare(KindRow& row); }
namespace envelope { void declare(KindRow& row); }
namespace filter { void declare(KindRow& row); }
namespace shaper { void declare(KindRow& row); }
namespace delay { void declare(KindRow& row); }
namespace level { void declare(KindRow& row); }
namespace mix { void declare(KindRow& row); }
namespace math { void declare(KindRow& row); }
namespace pitch { void declare(KindRow& row); }
namespace logic { void declare(KindRow& row); }
namespace random { void declare(KindRow& row); }
namespace display { void declare(KindRow& row); }
namespace io { void declare(KindRow& row); }
namespace structure { void declare(KindRow& row); }

}  // namespace vesk::nodes
