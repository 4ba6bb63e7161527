// The Mix row. `mixer` and `switch` grow a tail of inputs; `voice_sum` hears the voices summed.
#include "mix/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::mix {

void declare(KindRow& row) {
  row.add(crossfade::CROSSFADE);
  row.add(mix2::MIX2);
  row.add(mixer::MIXER);
  row.add(pan::PAN);
  row.add(pan_cv::PAN_CV);
  row.add(select2::SELECT2);
  row.add(stereo_merge::STEREO_MERGE);
  row.add(stereo_split::STEREO_SPLIT);
  row.add(phase_switch::SWITCH);
  row.add(voice_sum::VOICE_SUM);
  row.add(width::WIDTH);
  row.side.summing.push_back(&voice_sum::VOICE_SUM);
  row.side.variadic.push_back({&mixer::MIXER, &mixer::MIXER_TAIL});
  row.side.variadic.push_back({&phase_switch::SWITCH, &phase_switch::SWITCH_TAIL});
}

}  // namespace vesk::nodes::mix
