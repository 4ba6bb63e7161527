/*
 * Feeds plans and launches towards the audio thread and frees what comes back.
 */
#include "vesk_session/outlet.hpp"

#include "dorvek_serial/fatal.hpp"

namespace vesk::session {

Outlet::Outlet() : rings_(std::make_shared<CallbackRings>()) { launches_.emplace(rings_->launches); }

Outlet::Outlet(std::shared_ptr<CallbackRings> rings) : rings_(std::move(rings)), owns_rings_(false) {
  DORVEK_ASSERT(rings_ != nullptr, "the rings an outlet feeds");
  launches_.emplace(rings_->launches);
}

Outlet::~Outlet() {
  drain_returns(*rings_);
  if (!owns_rings_) return;
  // Each popped plan is freed as its pointer goes out of scope.
  while (rings_->new_plans.pop()) {
  }
}

void Outlet::start_with(const Plan& first, float sample_rate) {
  in_place_ = InPlace::of(first);
  // Null until this call, which the session reads as a plan that has not started.
  transport_ = first.transport;
  sample_rate_ = sample_rate;
}

bool Outlet::swap_plan(std::unique_ptr<Plan> plan) {
  return offer_plan(plan);  // a refused plan is freed here, with `plan`
}

bool Outlet::offer_plan(std::unique_ptr<Plan>& plan) {
  DORVEK_ASSERT(plan != nullptr, "a plan to swap in");
  // The index and follow read the plan before the push, since afterwards it belongs to the audio
  // side.
  in_place_ = InPlace::of(*plan);
  follow(*plan);
  return rings_->new_plans.push(plan);
}

size_t Outlet::drain_retired() { return drain_returns(*rings_); }

}  // namespace vesk::session
