#pragma once
// `Outlet`: the control side's ends of the rings to one running plan, as a shell holds them while
// that plan plays: the `CallbackRings` (whose audio-side ends the shell's `CallbackCore` drains),
// the launch sender over the launch ring, the in-place index of the latest plan handed over, and
// the plan's transport and sample rate. A shell makes one at each audio start (the program) or
// activation (a plug-in) and hands it to its `Session`.
//
// `swap_plan` hands a compiled plan to the audio thread; a shell that keeps more in step with each
// plan (the program: the output routing and the audio input) does so in `follow`, called before the
// plan goes. `drain_retired` frees what the audio thread gave back. Dropping the outlet (after the
// shell stopped its audio thread) frees what is still in the rings it made.
//
// Threads: the control thread only.

#include <cstddef>
#include <memory>
#include <optional>

#include "vesk_engine/runtime/callback.hpp"
#include "vesk_engine/runtime/inplace.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_engine/runtime/transport.hpp"

namespace vesk::session {

class Outlet {
 public:
  Outlet();
  // Over rings the shell keeps for longer than one outlet (a plug-in's, made once per instance and
  // kept across activations). The outlet then leaves the new-plan ring to the audio side when it
  // goes.
  explicit Outlet(std::shared_ptr<CallbackRings> rings);
  virtual ~Outlet();
  Outlet(const Outlet&) = delete;
  Outlet& operator=(const Outlet&) = delete;

  // The plan the shell's core starts with: its in-place index, transport and rate become the
  // outlet's. It does not travel through the new-plan ring.
  void start_with(const Plan& first, float sample_rate);
  // Hands a compiled plan to the audio thread, which carries the running modules' state over: its
  // in-place index kept, `follow` told, the plan pushed into the new-plan ring; false, with the
  // plan freed here, when the ring is full.
  bool swap_plan(std::unique_ptr<Plan> plan);
  // The same, but a plan the full ring refused stays in `plan`, to be offered again.
  bool offer_plan(std::unique_ptr<Plan>& plan);
  // Frees what the audio thread handed back: retired plans, finished gestures, sample buffers;
  // answers how many objects went.
  virtual size_t drain_retired();

  CallbackRings& rings() { return *rings_; }
  LaunchSender& launches() { return *launches_; }
  const InPlace& in_place() const { return in_place_; }
  const std::shared_ptr<Transport>& transport() const { return transport_; }
  float sample_rate() const { return sample_rate_; }

 protected:
  // What the shell keeps in step with each plan handed over, before it goes.
  virtual void follow(const Plan& plan) { (void)plan; }

 private:
  std::shared_ptr<CallbackRings> rings_;
  bool owns_rings_ = true;
  std::optional<LaunchSender> launches_;
  InPlace in_place_;
  std::shared_ptr<Transport> transport_;
  float sample_rate_ = 0;
};

}  // namespace vesk::session
