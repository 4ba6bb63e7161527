/*
 * Holds mute and pattern launches until a grid line counted from the bar start, then carries them
 * out. `launch` arms a command in the plan's pending list, `launch_split` shortens a block so that
 * the next line opens the following one, and `fire_due` fires what has come due and keeps the
 * rest. Firing goes through per-module mute counters, so overlapping targets can silence the same
 * module. On the interface side, commands are resolved to a period in beats, queued in order for
 * the ring, and tracked by the same line arithmetic to tell when they have taken effect.
 */
#include "vesk_engine/runtime/launch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vesk_engine/runtime/voices.hpp"

namespace vesk {

namespace {

// With lines every 4 beats, x = 4.000002 gives 1.0000005 periods; less the tolerance the ceiling
// is 1, so the line at 4 still counts instead of 8.
constexpr double kLineTolerance = 0.000001;  // a line this fraction of a period before x counts as at x

bool is_pattern(const LaunchCommand& c) noexcept { return c.kind == launch_kind::kPattern; }

// The next grid line v + k·g at or after x.
double next_line(double v, double g, double x) noexcept { return v + g * std::ceil((x - v) / g - kLineTolerance); }

// The frame of the block at which the command's next grid line falls: ceil((L − t)/u − 0.001),
// L the line at or after one frame before t. Nothing when the grid cannot be placed.
std::optional<double> line_frame(double t, double v, double u, double g) noexcept {
  // The comparisons are written negated so that NaN fails them too. A stopped transport has u = 0
  // and gets no line.
  if (!(u > 0 && std::isfinite(u)) || !std::isfinite(v) || !std::isfinite(t - u) || !(g > 0 && std::isfinite(g)))
    return std::nullopt;
  const double line = next_line(v, g, t - u);
  // With t = 3.99, u = 0.0025 and a line at 4, this is ceil(4 − 0.001) = 4; the 0.001 keeps
  // rounding noise from pushing it to 5. A line just behind t can give −1, which callers take as
  // now.
  return std::ceil((line - t) / u - 0.001);
}

// Runs `f` on every module object of the target: each unvoiced module, then every voice's copy of
// each voiced module.
template <class F>
void each_object(Plan& plan, const MuteTarget& target, F&& f) noexcept {
  for (uint32_t n : target.nodes)
    if (n < plan.nodes.size() && plan.nodes[n]) f(*plan.nodes[n]);
  for (uint32_t m : target.voiced) {
    for (const VoiceSet& set : plan.voice_sets) {
      if (m < set.first_node || m >= set.first_node + set.nodes_per_voice) continue;
      const uint32_t k = m - set.first_node;
      for (uint32_t v = 0; v < set.end_voice - set.first_voice; ++v) {
        // Copies lie voice after voice: with base 10, 4 modules per voice and k = 2, voice 1 has
        // its copy at 10 + 4 + 2 = 16.
        const size_t at = size_t{set.node_base} + size_t{v} * set.nodes_per_voice + k;
        if (at < plan.voice_nodes.size() && plan.voice_nodes[at]) f(*plan.voice_nodes[at]);
      }
    }
  }
}

// The state bytes of the voiced module `m` (one per set, shared by its voices).
NodeState* voiced_state(Plan& plan, uint32_t m) noexcept {
  for (const VoiceSet& set : plan.voice_sets) {
    if (m < set.first_node || m >= set.first_node + set.nodes_per_voice) continue;
    const size_t at = size_t{set.state_base} + (m - set.first_node);
    return at < plan.voice_node_states.size() ? &plan.voice_node_states[at] : nullptr;
  }
  return nullptr;
}

// Adds `delta` (±1) to a module's counter; sets `state` when it crosses between 0 and 1.
void count(uint16_t& c, int delta, NodeState* st, NodeState state) noexcept {
  if (delta > 0) {
    // Staying at the limit keeps the counter from wrapping to 0, which would read as not muted.
    if (c == std::numeric_limits<uint16_t>::max()) return;
    // Only the first mute changes the state. A module under two muted targets counts 2, and
    // unmuting one leaves 1 and the module silent.
    if (++c == 1 && st) *st = state;
  } else if (c > 0) {
    if (--c == 0 && st) *st = state;
  }
}

}  // namespace

bool launch(Plan& plan, const LaunchCommand& command) noexcept {
  if (!plan.mute_targets.contains(command.node)) return false;
  for (LaunchCommand& armed : plan.pending_launches) {
    // A node can have one pattern launch and one mute launch waiting. A newer one of the same sort
    // takes over the older one's place.
    if (armed.node == command.node && is_pattern(armed) == is_pattern(command)) {
      armed = command;
      return true;
    }
  }
  // Pushing only below the capacity means the list never reallocates.
  if (plan.pending_launches.size() < plan.pending_launches.capacity()) {
    plan.pending_launches.push_back(command);
    return true;
  }
  // With the list full, a command that waits for no line can still run at once; one that must wait
  // is refused.
  if (command.period <= 0) {
    fire(plan, command);
    return true;
  }
  return false;
}

bool launch_in(Plan& plan, NodeId node, uint32_t kind, uint32_t pattern, bool from_top, double bars,
               double beats) noexcept {
  // In bars of 4 beats, 1 bar and 2 beats make a period of 6. A period of 0 is accepted and comes
  // due at the next `fire_due`.
  const double period = static_cast<double>(plan.transport->bar_beats()) * bars + beats;
  if (!std::isfinite(period) || period < 0) return false;
  return launch(plan, LaunchCommand{kind, pattern, node, period, from_top});
}

void fire(Plan& plan, const LaunchCommand& c) noexcept {
  switch (c.kind) {
    case launch_kind::kOn:
      // The reset goes before the unmute, so the fade in starts from the top.
      if (c.from_top) reset_target(plan, c.node);
      apply_mute(plan, c.node, false, false);
      break;
    case launch_kind::kOff: apply_mute(plan, c.node, true, false); break;
    case launch_kind::kToggle: {
      const auto it = plan.mute_targets.find(c.node);
      if (it == plan.mute_targets.end()) break;
      const bool muted = it->second.muted;
      // Resets only when the toggle is about to bring the target back, so one that is being muted
      // fades out undisturbed.
      if (muted && c.from_top) reset_target(plan, c.node);
      apply_mute(plan, c.node, !muted, false);
      break;
    }
    case launch_kind::kPattern:
      if (c.from_top) reset_target(plan, c.node);
      select_pattern(plan, c.node, c.pattern);
      break;
    default: break;
  }
}

bool apply_mute(Plan& plan, NodeId node, bool muted, bool seed) noexcept {
  const auto it = plan.mute_targets.find(node);
  if (it == plan.mute_targets.end()) return false;
  MuteTarget& target = it->second;
  // Leaving early keeps each target's share of a module's counter at one at most; counting a
  // repeated mute twice would leave the module muted after a single unmute.
  if (target.muted == muted) return true;
  target.muted = muted;
  // `seed` goes straight to the settled state, without a fade.
  const NodeState state = muted ? (seed ? NodeState::Silenced : NodeState::FadingOut)
                                : (seed ? NodeState::Running : NodeState::FadingIn);
  const int delta = muted ? 1 : -1;
  for (uint32_t n : target.nodes) {
    if (n >= plan.mute_counts.size()) continue;
    count(plan.mute_counts[n], delta, n < plan.node_states.size() ? &plan.node_states[n] : nullptr, state);
  }
  for (uint32_t m : target.voiced) {
    if (m >= plan.voice_mute_counts.size()) continue;
    count(plan.voice_mute_counts[m], delta, voiced_state(plan, m), state);
  }
  // What follows only concerns notes left behind by modules that have just gone silent.
  if (!muted) return true;

  for (const NoteRoute& route : plan.note_routes) {
    if (route.node >= plan.mute_counts.size() || plan.mute_counts[route.node] == 0) continue;
    if (route.node < plan.nodes.size() && plan.nodes[route.node])
      if (NoteOutbox* out = plan.nodes[route.node]->notes_out()) out->clear();
  }
  for (size_t s = 0; s < plan.voice_sets.size(); ++s) {
    if (!terminal_muted(plan, s)) continue;
    VoiceSet& set = plan.voice_sets[s];
    // Held notes and the arpeggio state are emptied as well as the voices released. A voice whose
    // gate is already closed is left to finish.
    set.held.clear();
    set.arp = {};
    for (uint32_t v = set.first_voice; v < set.end_voice; ++v)
      if (plan.voices[v].sounding && plan.voices[v].gate) release_voice(plan, v);
  }
  return true;
}

void reset_target(Plan& plan, NodeId node) noexcept {
  const auto it = plan.mute_targets.find(node);
  if (it == plan.mute_targets.end()) return;
  each_object(plan, it->second, [](Node& n) { n.reset(); });
}

bool select_pattern(Plan& plan, NodeId node, uint32_t pattern) noexcept {
  const auto it = plan.mute_targets.find(node);
  if (it == plan.mute_targets.end()) return false;
  each_object(plan, it->second, [pattern](Node& n) { n.select_pattern(pattern); });
  return true;
}

void fire_due(Plan& plan, const BlockContext& ctx) noexcept {
  if (plan.pending_launches.empty()) return;
  const Transport& tr = *plan.transport;
  const double t = ctx.beat;
  const double v = tr.bar_start();
  // Beats per frame: 120 bpm at 48000 is 2 / 48000. While stopped it is 0, so only launches with a
  // period of 0 or less come due.
  const double u = ctx.playing ? static_cast<double>(ctx.tempo) / 60.0 / static_cast<double>(ctx.sample_rate) : 0.0;
  const auto loop = tr.loop_range();
  const bool wrapped = tr.moved() == Transport::Move::LoopWrap && loop.has_value();
  const double n = static_cast<double>(ctx.frames);

  // Waiting commands are packed to the front in their order. `kept` never passes `i`, so no unread
  // entry is overwritten.
  size_t kept = 0;
  for (size_t i = 0; i < plan.pending_launches.size(); ++i) {
    const LaunchCommand c = plan.pending_launches[i];
    const double g = c.period;
    bool due = g <= 0;
    if (!due && ctx.frames > 0) {
      // A line anywhere in the block fires at its start, which is why `launch_split` should have
      // cut the block at the line beforehand.
      if (const auto k = line_frame(t, v, u, g)) due = *k < n;
    }
    // After a wrap, a line at or past the loop end would not be reached by playing on, so it fires
    // now. In a loop from 4 to 8 with v = 4, t = 4.01 and a period of 16, the next line is 20.
    if (!due && wrapped && std::isfinite(g) && std::isfinite(t) && std::isfinite(v))
      due = next_line(v, g, t) >= loop->end - kLineTolerance;
    if (due) {
      fire(plan, c);
    } else {
      plan.pending_launches[kept++] = c;
    }
  }
  plan.pending_launches.resize(kept);
}

uint64_t launch_split(const Plan& plan, uint64_t length) noexcept {
  if (plan.pending_launches.empty() || length <= 1) return length;
  const Transport& tr = *plan.transport;
  if (!tr.playing()) return length;
  const double u = static_cast<double>(tr.bpm()) * tr.rate() / 60.0 / static_cast<double>(plan.sample_rate);
  const double t = tr.beats();
  const double v = tr.bar_start();
  if (!(u > 0 && std::isfinite(u)) || !std::isfinite(v) || !std::isfinite(t - u)) return length;
  uint64_t out = length;
  for (const LaunchCommand& c : plan.pending_launches) {
    const auto k = line_frame(t, v, u, c.period);
    if (!k) continue;
    const double at = std::max(*k, 0.0);
    if (at < static_cast<double>(out) && at != 0) out = static_cast<uint64_t>(at);
  }
  return out;
}

// ---- Interface side ---------------------------------------------------------------------------

std::optional<LaunchCommand> ArmedLaunch::resolve(NodeId node, uint32_t kind, uint32_t pattern,
                                                  const LaunchQuantize& quantize, float bar_beats, bool from_top) {
  if (!(bar_beats > 0 && std::isfinite(bar_beats))) return std::nullopt;
  const std::optional<double> period = quantize.interval_beats(bar_beats);
  if (!period) return std::nullopt;
  return LaunchCommand{kind, pattern, node, *period, from_top};
}

// Older commands go first, and a new one joins the queue while any still wait, so the ring
// receives them in the order they were sent.
void LaunchSender::send(const LaunchCommand& command) {
  flush();
  if (!queue_.empty() || !ring_->push(LaunchCommand(command))) queue_.push_back(command);
}

void LaunchSender::flush() noexcept {
  while (!queue_.empty() && ring_->push(LaunchCommand(queue_.front()))) queue_.pop_front();
}

std::optional<LaunchCommand> PendingLaunches::arm(NodeId node, uint32_t kind, uint32_t pattern, bool mutes,
                                                  const LaunchQuantize& quantize, bool from_top,
                                                  const Transport& transport) {
  const std::optional<LaunchCommand> cmd =
      ArmedLaunch::resolve(node, kind, pattern, quantize, transport.bar_beats(), from_top);
  if (!cmd) return std::nullopt;
  const bool pattern_launch = kind == launch_kind::kPattern;
  // Mirrors `launch`: a new launch replaces the waiting one of the same sort on that node. This
  // happens even when the new one has no period and adds no entry.
  std::erase_if(entries_, [&](const Entry& e) { return e.node == node && e.pattern_launch == pattern_launch; });
  const double g = cmd->period, beats = transport.beats(), start = transport.bar_start();
  if (g > 0 && std::isfinite(g) && std::isfinite(beats) && std::isfinite(start))
    entries_.push_back({pattern_launch, pattern, node, beats, next_line(start, g, beats), mutes});
  return cmd;
}

std::optional<LaunchCommand> PendingLaunches::arm_mute(NodeId node, bool muted, const LaunchQuantize& quantize,
                                                       const Transport& transport) {
  return arm(node, muted ? launch_kind::kOff : launch_kind::kOn, 0, muted, quantize, false, transport);
}

// Returns the entries whose line has passed and keeps those still ahead. Moving back behind the
// arming point drops an entry unless it was a loop wrap.
std::vector<PendingLaunches::Entry> PendingLaunches::settle(double beats, std::optional<Transport::LoopRange> loop) {
  std::vector<Entry> due;
  std::vector<Entry> kept;
  for (const Entry& e : entries_) {
    const bool back = beats < e.armed_at - kLineTolerance;
    // Inside a loop and behind the arming point: the playhead wrapped. The audio side fired
    // every entry whose line the wrap skipped (at or past the loop end).
    const bool wrapped = back && loop && loop->end > loop->start && beats >= loop->start - kLineTolerance &&
                         e.armed_at < loop->end && e.due >= loop->end - kLineTolerance;
    // Armed at 6 and due at 8 in a loop from 4 to 8, an entry seen at beat 4.1 counts as wrapped
    // and is returned; without the loop it would be dropped.
    if (wrapped || (!back && beats >= e.due - kLineTolerance)) due.push_back(e);
    else if (!back) kept.push_back(e);
  }
  entries_ = std::move(kept);
  return due;
}

// `arm` leaves at most one mute entry for a node, so no assignment here overwrites another.
std::map<NodeId, bool> PendingLaunches::targets() const {
  std::map<NodeId, bool> out;
  for (const Entry& e : entries_)
    if (!e.pattern_launch) out[e.node] = e.mutes;
  return out;
}

std::map<NodeId, uint32_t> PendingLaunches::pattern_targets() const {
  std::map<NodeId, uint32_t> out;
  for (const Entry& e : entries_)
    if (e.pattern_launch) out[e.node] = e.pattern;
  return out;
}

// Refuses bad input where `frames_from_seconds` would saturate: a negative, non-finite or too
// large time gives nothing, while 0.5 s at 48000 gives 24000.
std::optional<uint64_t> seconds_to_frames(double seconds, double sample_rate) noexcept {
  if (!(seconds >= 0 && std::isfinite(seconds)) || !(sample_rate > 0 && std::isfinite(sample_rate))) return std::nullopt;
  const double frames = std::round(seconds * sample_rate);
  // Checked before the cast, which is undefined from 2^64 up; a product that overflowed to
  // infinity is caught as well.
  if (!(frames < 18446744073709551616.0)) return std::nullopt;
  return static_cast<uint64_t>(frames);
}

}  // namespace vesk
