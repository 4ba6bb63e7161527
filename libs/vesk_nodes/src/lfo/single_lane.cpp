// The array and shape operations the single-lane step sequencers share.

#include <memory>

#include "vesk_nodes/steps.hpp"

namespace vesk::nodes::lfo {

// The control number acts as an address: an array meant for another control leaves the lane as it
// was.
void SingleLane::set_array(uint16_t control, std::span<const float> values) noexcept {
  if (control == control_) lane_.set_values(values);
}

void SingleLane::set_sequence(uint16_t control, const Sequence& shape) {
  if (control == control_) lane_.set_shape(shape);
}

// Does the allocating half of a shape change, so that apply_prepared can be noexcept; a null
// result means the control is not this lane's.
std::unique_ptr<Prepared> SingleLane::prepare_sequence(uint16_t control, const Sequence& shape) const {
  if (control != control_) return nullptr;
  return std::make_unique<seq::PreparedShape>(control, shape);
}

// The cast yields null for an empty pointer or another Prepared type, and both are ignored. The
// caller still owns the object afterwards.
void SingleLane::apply_prepared(std::unique_ptr<Prepared>& prepared) noexcept {
  auto* p = dynamic_cast<seq::PreparedShape*>(prepared.get());
  if (p && p->control() == control_) lane_.swap_shape(*p);
}

}  // namespace vesk::nodes::lfo
