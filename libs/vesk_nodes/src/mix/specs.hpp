#pragma once
// The mix kinds' declarations.

#include "vesk_node/spec.hpp"

namespace vesk::nodes::mix {
namespace crossfade { extern const ModuleSpec CROSSFADE; }
namespace mix2 { extern const ModuleSpec MIX2; }
namespace mixer { extern const ModuleSpec MIXER; extern const VariadicSpec MIXER_TAIL; }
namespace pan { extern const ModuleSpec PAN; }
namespace pan_cv { extern const ModuleSpec PAN_CV; }
namespace select2 { extern const ModuleSpec SELECT2; }
namespace stereo_merge { extern const ModuleSpec STEREO_MERGE; }
namespace stereo_split { extern const ModuleSpec STEREO_SPLIT; }
namespace phase_switch { extern const ModuleSpec SWITCH; extern const VariadicSpec SWITCH_TAIL; }
namespace voice_sum { extern const ModuleSpec VOICE_SUM; }
namespace width { extern const ModuleSpec WIDTH; }
}  // namespace vesk::nodes::mix
