#pragma once
// Launches and mutes. A launch switches a target of the running patch (a block, or the modules a
// block stands for) on, off, to its opposite or to another pattern, at once or exactly on a grid
// line of the transport. Switching on and off is a mute: the target's modules fade out over one
// block and stop, or fade in. Targets count per module, so a module covered by two muted targets
// stays silent until both are unmuted.
//
// The audio side works on a `Plan` and never allocates. The interface side turns requests into
// commands (`resolve`), carries them to the audio thread through a ring with an overflow queue
// (`LaunchSender`) and keeps the armed launches it shows (`PendingLaunches`).

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "vesk_contract/division.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_engine/runtime/ring.hpp"

namespace vesk {

namespace launch_kind {
inline constexpr uint32_t kOn = 0, kOff = 1, kToggle = 2, kPattern = 3, kNone = 4;
}

// ---- Audio side (the plan's owner: no lock, no allocation) ----

// Arms a command. False when its node has no mute target. A pending command for the same node and
// class (pattern or not) is replaced in place; otherwise it is appended, and when the list is full
// an immediate command fires at once (true) and a quantised one is dropped (false).
bool launch(Plan& plan, const LaunchCommand& command) noexcept;
// The controller form: period = bar length × bars + beats; a negative or non-finite period is refused.
bool launch_in(Plan& plan, NodeId node, uint32_t kind, uint32_t pattern, bool from_top, double bars,
               double beats) noexcept;
// Performs a command now.
void fire(Plan& plan, const LaunchCommand& command) noexcept;
// Mutes or unmutes a target: with `seed` the state is set without fades. False without a target.
bool apply_mute(Plan& plan, NodeId node, bool muted, bool seed) noexcept;
inline bool seed_muted(Plan& plan, NodeId node, bool muted) noexcept { return apply_mute(plan, node, muted, true); }
// Starts every module object of the target over.
void reset_target(Plan& plan, NodeId node) noexcept;
// Selects a pattern on every module object of the target; false without a target.
bool select_pattern(Plan& plan, NodeId node, uint32_t pattern) noexcept;
// Fires every armed launch due in the block the context describes and removes it.
void fire_due(Plan& plan, const BlockContext& ctx) noexcept;
// The sub-block length ending at the first quantised launch grid line inside `length` frames.
uint64_t launch_split(const Plan& plan, uint64_t length) noexcept;

// ---- Interface side ----

// The launch command for a request, or nothing when the quantisation gives no interval for the bar.
struct ArmedLaunch {
  static std::optional<LaunchCommand> resolve(NodeId node, uint32_t kind, uint32_t pattern,
                                              const LaunchQuantize& quantize, float bar_beats, bool from_top);
};

// The producing end of the launch ring, with a first-in first-out queue for when it is full.
class LaunchSender {
 public:
  explicit LaunchSender(SpscRing<LaunchCommand>& ring) : ring_(&ring) {}
  // Queued commands go first; the command is queued when they could not all go or the ring is full.
  void send(const LaunchCommand& command);
  // Moves queued commands into the ring while it has room.
  void flush() noexcept;
  size_t queued() const noexcept { return queue_.size(); }

 private:
  SpscRing<LaunchCommand>* ring_;
  std::deque<LaunchCommand> queue_;
};

// The interface's list of armed launches, shown until they come due.
class PendingLaunches {
 public:
  struct Entry {
    bool pattern_launch = false;
    uint32_t pattern = 0;
    NodeId node;
    double armed_at = 0;  // the beat position when armed
    double due = 0;       // the grid line it waits for
    bool mutes = false;   // it silences its target
    bool operator==(const Entry&) const = default;
  };

  // The command for the request (as `resolve`, with the transport's bar length); replaces the
  // entries for the same node and class and, for a quantised launch, appends one.
  std::optional<LaunchCommand> arm(NodeId node, uint32_t kind, uint32_t pattern, bool mutes,
                                   const LaunchQuantize& quantize, bool from_top, const Transport& transport);
  std::optional<LaunchCommand> arm_mute(NodeId node, bool muted, const LaunchQuantize& quantize,
                                        const Transport& transport);
  // The entries that came due at `beats`, removed; entries the playhead jumped back before are
  // dropped. With a loop range, a playhead inside it after a wrap returns the entries due at or
  // past the loop end (the audio side fired them) instead of dropping them.
  std::vector<Entry> settle(double beats, std::optional<Transport::LoopRange> loop = std::nullopt);
  std::map<NodeId, bool> targets() const;
  std::map<NodeId, uint32_t> pattern_targets() const;
  const std::vector<Entry>& entries() const noexcept { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// seconds × rate to the nearest frame, or nothing for a negative or non-finite time, a bad rate
// or a count past 64 bits.
std::optional<uint64_t> seconds_to_frames(double seconds, double sample_rate) noexcept;

}  // namespace vesk
