#pragma once
// The OSC input's two tables and their locks: the bindings (`OscTable`) behind one mutex and the
// learning table (`OscSeenTable`) behind another, always taken in that order. The OSC thread hands
// every received message to `handle`: with the table locked it is matched, stamped and fired into
// the sink; a message that matched no bound address is then recorded for learning. The GUI thread
// replaces the table after each rebuild (its hits go to the pulse) and lists the learning table.
// The sink runs with the table locked and must not call back into the router (a debug build stops
// with a message when it does).

#include <memory>
#include <mutex>
#include <vector>

#include "dorvek_osc/types.hpp"
#include "vesk_midi/learn.hpp"
#include "vesk_midi/osc_table.hpp"
#include "vesk_midi/pulse.hpp"

namespace vesk::midi {

class OscRouter {
 public:
  explicit OscRouter(std::shared_ptr<BindingPulse> pulse = nullptr);

  // Gives a router made without a pulse its pulse, which takes the current table's hits at once;
  // a router that has one keeps it.
  void set_pulse(std::shared_ptr<BindingPulse> pulse);
  // Replaces the table and hands its hits to the pulse.
  void replace(OscTable table);
  // One received message at pulse time `now`: fired, or recorded at `seen_time` seconds. Whether
  // any bound address matched.
  bool handle(const dorvek::osc::Message& message, OscSink& sink, std::uint64_t now, double seen_time);
  std::vector<OscSeen> ranked(double now) const;
  void clear_seen();

 private:
  void lock_table();

  std::shared_ptr<BindingPulse> pulse_;
  std::mutex table_mutex_;
  OscTable table_;
  mutable std::mutex seen_mutex_;
  OscSeenTable seen_;
};

}  // namespace vesk::midi
