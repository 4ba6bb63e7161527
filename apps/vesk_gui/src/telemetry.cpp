/*
 * Keeps the probe subscriptions in step with what the editor watches, and carries the readings
 * back to it. Each frame notes the wanted ports and displays with the time they were last asked
 * for, and forgets those not asked for lately. Only when that set changes does resync drop and add
 * subscriptions against the document. The registry is then published, and the live, trace and
 * display readings go to the editor.
 */
#include "vesk_gui/telemetry.hpp"

#include <utility>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/shell/live.hpp"

namespace vesk::gui {

namespace {

bool gone(const ProbeHandle& handle) { return handle.status() == ProbeStatus::Missing; }

// Whether `at` lies `Probes::kKeep` or more before `now` (the time passed never below zero).
bool stale(Probes::Instant at, Probes::Instant now) {
  // A time later than now counts as zero passed, so such an entry is kept.
  const auto passed = now > at ? now - at : Probes::Clock::duration::zero();
  return passed >= Probes::kKeep;
}

// Removes the stale entries of a seen map; whether any went.
template <class Map, class When>
bool prune(Map& seen, Probes::Instant now, When when) {
  // Compares sizes before and after, so the caller learns whether the subscriptions need a resync.
  const size_t before = seen.size();
  std::erase_if(seen, [&](const auto& entry) { return stale(when(entry.second), now); });
  return seen.size() < before;
}

// An unset deadline is due at once, so the first call prunes and sets it.
bool due(const std::optional<Probes::Instant>& deadline, Probes::Instant now) { return !deadline || now >= *deadline; }

}  // namespace

// Any kind not matched above the last line falls back to levels.
ProbeShape probe_shape(const Probes::DisplaySpec& spec) {
  using editor::DisplayRequest;
  if (const auto* spectrum = std::get_if<DisplayRequest::Spectrum>(&spec)) return telemetry::shape::Spectrum{spectrum->size};
  if (const auto* scope = std::get_if<DisplayRequest::Scope>(&spec)) return telemetry::shape::Scope{scope->millis};
  if (std::holds_alternative<DisplayRequest::Xy>(spec)) return telemetry::shape::Xy{};
  return telemetry::shape::Levels{};
}

Probes::Probes() { registry_.trace_wires(kTraceLength); }

void Probes::drop(const ProbeHandle& handle) { registry_.unsubscribe(handle.id()); }

void Probes::follow_frame(editor::Editor& editor, Instant now) { follow(editor.watched(), editor.builder.doc(), now); }

// Updates both seen maps, resyncs on a change, then publishes and sets the wire watch on every
// call. Keeping entries for a while after their last use saves dropping and renewing a
// subscription when something leaves the view briefly.
void Probes::follow(const editor::Watched& wanted, const Document& doc, Instant now) {
  bool changed = false;
  // Live ports: each seen now; a new one changes the frame.
  for (const PortId port : wanted.ports) {
    // The flag is true only for a port not yet in the map; a known port just has its time renewed.
    auto [it, fresh] = live_seen_.insert_or_assign(port, now);
    changed |= fresh;
  }
  // Pruning runs at intervals, so an entry can outlast kKeep until the next pass.
  if (due(live_prune_, now)) {
    changed |= prune(live_seen_, now, [](Instant at) { return at; });
    live_prune_ = now + kPruneEvery;
  }
  // Displays: a new block, or a block asking for another spec or port, changes the frame.
  for (const editor::DisplayRequest& request : wanted.displays) {
    auto it = display_seen_.find(request.node);
    if (it == display_seen_.end()) {
      display_seen_.emplace(request.node, std::pair{request, now});
      changed = true;
      continue;
    }
    // Compared before the line below overwrites the stored request, or a change would never be
    // noticed.
    if (!(it->second.first == request)) changed = true;
    it->second = {request, now};
  }
  if (due(display_prune_, now)) {
    changed |= prune(display_seen_, now, [](const auto& seen) { return seen.second; });
    display_prune_ = now + kPruneEvery;
  }
  if (changed) resync(doc);
  registry_.publish();
  std::optional<WireWatch> watch;
  // With no trace wanted the watch stays empty, and passing it on replaces the earlier one.
  if (wanted.trace) watch = WireWatch{wanted.trace->port, wanted.trace->stride};
  registry_.watch_wire(watch);
}

// For each of the three groups, unfit handles are dropped first and missing ones subscribed after,
// so an entry whose port or spec changed is renewed within one call.
void Probes::resync(const Document& doc) {
  ++resyncs_;
  // Outputs: kept while bound and still the block's "in"; every top-level audio output has one.
  for (auto it = outputs_.begin(); it != outputs_.end();) {
    const std::optional<PortId> in = doc.port_by_name(it->first, "in");
    // A deleted block gives no port, which differs from the handle's port, so its output is
    // dropped too.
    if (gone(it->second) || in != it->second.port()) {
      // Unsubscribed before the erase, because the id is read from the handle.
      drop(it->second);
      it = outputs_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [id, node] : doc.nodes) {
    if (node.kind != "audio_out" || node.owner != kRootId || outputs_.contains(id)) continue;
    if (const std::optional<PortId> in = node.ports.port_by_name("in"))
      outputs_.emplace(id, registry_.subscribe(*in, telemetry::shape::Scalar{}));
  }
  // Live ports: kept while wanted and bound; every wanted port has one.
  for (auto it = live_.begin(); it != live_.end();) {
    if (!live_seen_.contains(it->first) || gone(it->second)) {
      drop(it->second);
      it = live_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [port, seen] : live_seen_)
    if (!live_.contains(port)) live_.emplace(port, registry_.subscribe(port, telemetry::shape::Scalar{}));
  // Displays: kept while the block asks for the same spec on the same port and the handle is bound.
  for (auto it = displays_.begin(); it != displays_.end();) {
    const auto seen = display_seen_.find(it->first);
    // The seen entry is tested first, since the later conditions read through it.
    const bool keep = seen != display_seen_.end() && seen->second.first.kind == it->second.spec &&
                      seen->second.first.port == it->second.handle.port() && !gone(it->second.handle);
    if (keep) {
      ++it;
    } else {
      drop(it->second.handle);
      it = displays_.erase(it);
    }
  }
  for (const auto& [node, seen] : display_seen_) {
    if (displays_.contains(node)) continue;
    const editor::DisplayRequest& request = seen.first;
    displays_.emplace(node, Display{request.kind, registry_.subscribe(request.port, probe_shape(request.kind))});
  }
}

void Probes::frame(editor::Editor& editor, Instant now) {
  // Read before follow_frame, so the levels come from the handles kept since the last frame; an
  // output added now reports from the next one.
  for (const auto& [block, handle] : outputs_) editor.set_output_levels(block, handle.peak(), handle.rms());
  follow_frame(editor, now);
  std::map<PortId, editor::shell::PortLive> readings;
  for (const auto& [port, handle] : live_) readings.emplace_hint(readings.end(), port, editor::shell::PortLive::of(handle));
  editor.set_live(std::move(readings));
  trace_.clear();
  // Without a watched wire the editor's trace is left as it was.
  if (const std::optional<PortId> cable = registry_.drain_wire(trace_)) {
    trace_flat_.clear();
    // Two floats a point, lowest first: (-1, 1) and (0, 2) become -1, 1, 0, 2.
    trace_flat_.reserve(trace_.size() * 2);
    for (const MinMax& point : trace_) {
      trace_flat_.push_back(point.min);
      trace_flat_.push_back(point.max);
    }
    editor.set_trace(*cable, trace_flat_);
  }
  // A display with no frame yet is skipped.
  for (auto& [block, display] : displays_)
    if (const telemetry::DisplayFrame* reading = display.handle.frame()) editor.set_display(block, *reading);
}

}  // namespace vesk::gui
