#pragma once
// The LFO category's declarations: clock, LFO, curve lanes, step sequencers and the note sequencer.

#include <array>

#include "vesk_node/spec.hpp"

namespace vesk::nodes::lfo {
namespace clock { extern const ModuleSpec CLOCK; }
namespace cv_curve {
extern const ModuleSpec CV_CURVE;
// 1 to 8 output lanes "lane 1" …, lane n owning control 16 + n.
extern const VariadicSpec CURVE_TAIL;
}  // namespace cv_curve
namespace cv_steps {
extern const ModuleSpec CV_STEPS;
extern const std::array<ArraySpec, 1> ARRAYS;
}  // namespace cv_steps
namespace gate_steps {
extern const ModuleSpec GATE_STEPS;
extern const std::array<ArraySpec, 1> ARRAYS;
}  // namespace gate_steps
namespace lfo { extern const ModuleSpec LFO; }
namespace note_seq {
extern const ModuleSpec NOTE_SEQ;
extern const std::array<ArraySpec, 1> ARRAYS;
}  // namespace note_seq
namespace pitch_steps {
extern const ModuleSpec PITCH_STEPS;
extern const std::array<ArraySpec, 1> ARRAYS;
}  // namespace pitch_steps
namespace sequencer {
extern const ModuleSpec SEQUENCER;
extern const std::array<ArraySpec, 3> ARRAYS;
}  // namespace sequencer
namespace step_seq {
extern const ModuleSpec STEP_SEQ;
extern const std::array<ArraySpec, 1> ARRAYS;
}  // namespace step_seq
}  // namespace vesk::nodes::lfo
