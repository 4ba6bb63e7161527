// Capture fitting: per-target trajectories reduced to breakpoints in knob travel, the gesture's lane
// and note limits, and the warnings that report every decision in a fixed order.

#include "vesk_engine/edit/fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "edit/text.hpp"
#include "vesk_node/registry.hpp"

namespace vesk {

namespace {

// Used only for the wording of the ceiling warning in `fit`; no limit is enforced with it here.
constexpr uint64_t kSampleCeiling = kCaptureSampleLimit;
// Counts attempts, the first of which runs at the starting tolerance. The last attempt therefore
// works at 2^23 times that value.
constexpr int kToleranceDoublings = 24;

// Frames since the capture's origin (0 before it).
uint64_t since(uint64_t frame, uint64_t origin) { return frame > origin ? frame - origin : 0; }

// Divides in double and narrows afterwards, because a float cannot hold every frame count above
// 2^24 exactly. 24000 frames at a rate of 48000 give 0.5. The rate must not be zero.
float seconds(uint64_t frames, float rate) {
  return static_cast<float>(static_cast<double>(frames) / static_cast<double>(rate));
}

// One lane made from a moved target, with what the lane limit sorts it by.
struct MadeLane {
  Lane lane;
  // Highest minus lowest travel, not raw value, so knobs with different value ranges can be ranked
  // against one another.
  float travel_range = 0;
  std::string label;
};

// One target's samples, later values replacing earlier ones of the same frame.
struct Trajectory {
  // Runs parallel to `values`, and neighbouring entries differ. The frames ascend as long as the
  // capture's samples do.
  std::vector<uint64_t> frames;
  std::vector<float> values;
};

// Groups the samples in one pass. `order` is appended to in step with the result, so it must
// arrive empty; afterwards order[i] is the target whose path is at index i.
std::vector<Trajectory> trajectories(const Capture& capture, std::vector<CaptureTarget>& order) {
  std::map<CaptureTarget, size_t> index;
  std::vector<Trajectory> out;
  for (const ParamSample& s : capture.params) {
    auto [it, fresh] = index.try_emplace(s.target, out.size());
    if (fresh) {
      order.push_back(s.target);
      out.emplace_back();
    }
    // The map stores an index rather than a pointer, since adding a trajectory can move the
    // earlier ones in memory.
    Trajectory& t = out[it->second];
    // Samples (100, 0.2) and (100, 0.5) of one target leave the single point (100, 0.5).
    if (!t.frames.empty() && t.frames.back() == s.frame) {
      t.values.back() = s.value;
      continue;
    }
    t.frames.push_back(s.frame);
    t.values.push_back(s.value);
  }
  return out;
}

std::string missing_target_warning(const CaptureTarget& target) {
  if (const auto* p = std::get_if<ParamRef>(&target))
    return fmt::format("node {} moved during the capture but is no longer in the patch, so its lane was dropped",
                       p->node.text());
  return "a cable's depth moved during the capture but the cable is no longer in the patch, so its lane was dropped";
}

// The lane of one resolved target, or nothing when it is idle (its label then joins `idle`).
std::optional<MadeLane> fit_target(const FitTarget& target, const Trajectory& t, const Capture& capture,
                                   float tolerance, std::vector<std::string>& idle,
                                   std::vector<std::string>& warnings) {
  std::vector<FitPoint> points(t.frames.size());
  float lo = std::numeric_limits<float>::infinity();
  float hi = -std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < points.size(); ++i) {
    // Time stays in frames here. The fit compares only travel against the tolerance, so the unit
    // of time cancels out in the interpolation.
    points[i].time = static_cast<double>(since(t.frames[i], capture.origin));
    // Fitting happens in travel so that the tolerance means the same share of knob movement under
    // any taper.
    points[i].travel = target.travel(t.values[i]);
    lo = std::min(lo, points[i].travel);
    hi = std::max(hi, points[i].travel);
  }
  const float range = hi - lo;
  // A range equal to the tolerance counts as idle. The negated comparison also sends a NaN range
  // or tolerance this way, which `range <= tolerance` would let through.
  if (points.size() < 2 || !(range > tolerance)) {
    idle.push_back(target.label);
    return std::nullopt;
  }
  const FitKeep keep = fit_points(points, tolerance);
  // The fit returns a larger tolerance when it had to relax it. Two doublings of 0.01 are reported
  // as 4.0 % instead of 1.0 %.
  if (keep.tolerance > tolerance)
    warnings.push_back(fmt::format("{} moved through more than {} breakpoints; its lane was fitted at {:.1f} % of "
                                   "travel instead of {:.1f} %",
                                   target.label, kMaxLaneBreakpoints, 100.0 * keep.tolerance, 100.0 * tolerance));
  Sequence::Points seq;
  seq.points.reserve(keep.kept.size());
  // The kept indices lead back to the captured frames and raw values, so a breakpoint is a
  // recorded sample, never an interpolated one.
  for (size_t i : keep.kept)
    seq.points.push_back(Point::plain(seconds(since(t.frames[i], capture.origin), capture.sample_rate), t.values[i]));
  MadeLane made{Lane{}, range, target.label};
  // The same address string goes into either `edge` or `param`, depending on what the target
  // holds.
  if (std::holds_alternative<Edge>(target.target)) made.lane.edge = target.address;
  else made.lane.param = target.address;
  made.lane.sequence = Sequence(std::move(seq));
  return made;
}

// The played notes: note-offs close the newest held note of their key, held notes end with the
// capture, each lasts at least one frame, and only the first `kMaxGestureNotes` are kept.
std::vector<NoteSpec> fit_notes(const Capture& capture, std::vector<std::string>& warnings) {
  struct Held {
    uint64_t start;
    // Index into `notes`, which stays valid while that vector grows.
    size_t note;
    uint8_t key;
  };
  const float rate = capture.sample_rate;
  std::vector<NoteSpec> notes;
  std::vector<Held> held;
  for (const NoteSample& s : capture.notes) {
    const uint64_t at = since(s.frame, capture.origin);
    if (s.on) {
      // notes.size() is read before the push on the next line, so it is the index that the new
      // note will get. The duration stays 0 until a note-off or the end of the capture fills it
      // in.
      held.push_back({at, notes.size(), s.key});
      notes.push_back(NoteSpec{s.key, s.velocity, seconds(at, rate), 0});
      continue;
    }
    // Searches from the back: if key 60 is struck twice before a release, the first release ends
    // the second strike and the next release ends the first.
    const auto newest = std::find_if(held.rbegin(), held.rend(), [&](const Held& h) { return h.key == s.key; });
    // A release whose key is not held, such as one pressed before the capture began, is ignored.
    if (newest == held.rend()) continue;
    notes[newest->note].duration_s = seconds(since(at, newest->start), rate);
    // base() of a reverse iterator points one element past it, so it is advanced first to erase
    // the matched entry itself.
    held.erase(std::next(newest).base());
  }
  // Starts are relative to the origin and `capture.frames` is the capture's length, so the
  // difference is the time left.
  for (const Held& h : held) notes[h.note].duration_s = seconds(since(capture.frames, h.start), rate);
  if (!held.empty())
    warnings.push_back(
        fmt::format("{} note(s) were still held when the capture stopped; they end with it", held.size()));
  // A press and release in the same frame would otherwise leave a note of zero length.
  const float one_frame = seconds(1, rate);
  for (NoteSpec& n : notes) n.duration_s = std::max(n.duration_s, one_frame);
  if (notes.size() > kMaxGestureNotes) {
    // The count must be taken before the resize. Notes stand in order of their note-on, so the
    // resize cuts those that began last.
    warnings.push_back(fmt::format("{} notes were played but a gesture carries at most {}; the later ones were dropped",
                                   notes.size(), kMaxGestureNotes));
    notes.resize(kMaxGestureNotes);
  }
  return notes;
}

}  // namespace

float FitTarget::travel(float value) const { return taper_invert(taper, taper_param, value, min, max); }

// One sample is enough to be listed, even if the value never changed; the tolerance is applied
// only in `fit`. The order is that of first appearance, as in `trajectories`.
std::vector<CaptureTarget> moved_targets(const Capture& capture) {
  std::vector<CaptureTarget> order;
  std::map<CaptureTarget, bool> seen;
  for (const ParamSample& s : capture.params)
    if (seen.try_emplace(s.target, true).second) order.push_back(s.target);
  return order;
}

// Ramer-Douglas-Peucker simplification with an explicit stack: keep both ends, split a span at its
// worst point, and repeat until no point strays beyond the tolerance. If that takes too many
// breakpoints, it starts again with twice the tolerance. The indices come back ascending, with the
// tolerance actually used.
FitKeep fit_points(std::span<const FitPoint> points, float tolerance) {
  // Zero would stay zero however often it is doubled, so the start is raised to the smallest
  // normal float. A negative or NaN tolerance fails the comparison and gets the same floor.
  float tol = tolerance >= std::numeric_limits<float>::min() ? tolerance : std::numeric_limits<float>::min();
  const size_t n = points.size();
  // With at most two points there is nothing to drop, and the code below needs at least one
  // element for front() and back().
  if (n < 3) {
    FitKeep out{{}, tol};
    for (size_t i = 0; i < n; ++i) out.kept.push_back(i);
    return out;
  }
  std::vector<char> keep(n);
  std::vector<std::pair<size_t, size_t>> spans;
  for (int attempt = 0; attempt < kToleranceDoublings; ++attempt, tol *= 2.0f) {
    std::fill(keep.begin(), keep.end(), 0);
    keep.front() = keep.back() = 1;
    size_t count = 2;
    spans.assign(1, {0, n - 1});
    // Passing the breakpoint limit ends the attempt early, since its result would be discarded
    // anyway.
    while (!spans.empty() && count <= kMaxLaneBreakpoints) {
      const auto [a, b] = spans.back();
      if (b - a < 2) {
        spans.pop_back();
        continue;
      }
      const double t0 = points[a].time;
      const double v0 = points[a].travel;
      const double dt = points[b].time - t0;
      // Two samples from before the origin both land on time 0, so a span can have no length. It
      // is then measured against a flat line instead of dividing by zero.
      const double slope = dt > 0 ? (static_cast<double>(points[b].travel) - v0) / dt : 0.0;
      size_t split = 0;
      // Starting at the tolerance means only a strictly larger deviation can cause a split, and of
      // equal deviations the earliest wins.
      float worst = tol;
      for (size_t k = a + 1; k < b; ++k) {
        // Deviation is the vertical gap at the point's own time. For ends (0, 0) and (10, 1), a
        // point (5, 0.8) is compared with 0.5 and deviates by 0.3.
        const auto dev =
            static_cast<float>(std::abs(static_cast<double>(points[k].travel) - ((points[k].time - t0) * slope + v0)));
        if (dev > worst) {
          worst = dev;
          split = k;
        }
      }
      // Zero can stand for "no split" because k starts at a + 1 and is never 0.
      if (split == 0) {
        spans.pop_back();
        continue;
      }
      keep[split] = 1;
      ++count;
      spans.back() = {a, split};
      spans.push_back({split, b});
    }
    if (count <= kMaxLaneBreakpoints) {
      FitKeep out{{}, tol};
      out.kept.reserve(count);
      for (size_t i = 0; i < n; ++i)
        if (keep[i]) out.kept.push_back(i);
      return out;
    }
  }
  // Reached when no attempt fits the limit: the lane becomes a straight line between its ends. The
  // loop has doubled once more by then, so the reported tolerance is 2^24 times the starting one.
  return FitKeep{{0, n - 1}, tol};
}

std::optional<std::string> port_address(const Document& doc, PortId port) {
  const std::optional<NodeId> owner = doc.port_owner(port);
  if (!owner) return std::nullopt;
  const NodeRecord* node = doc.node(*owner);
  if (!node) return std::nullopt;
  const std::optional<std::string_view> name = node->ports.name_of(port);
  if (!name) return std::nullopt;
  return owner->text() + "." + std::string(*name);
}

std::optional<FitTarget> resolve(const CaptureTarget& target, const Document& doc, const Registry& registry) {
  if (const auto* p = std::get_if<ParamRef>(&target)) {
    const NodeRecord* node = doc.node(p->node);
    if (!node || !registry.get(node->kind)) return std::nullopt;
    const std::optional<KnobSpec> knob = registry.knob_on(*node, p->control.value);
    if (!knob) return std::nullopt;
    const std::string name(knob->name);
    // The address is built on the node's id and the label on its name: the first goes into the
    // lane, the second into reports.
    return FitTarget{p->node.text() + "." + name, node->name + "." + name, knob->taper, knob->taper_param,
                     target, knob->min, knob->max};
  }
  const Edge& edge = std::get<Edge>(target);
  // Both ports may still exist after the cable between them is gone, so the edge itself is looked
  // up.
  if (std::find(doc.edges.begin(), doc.edges.end(), edge) == doc.edges.end()) return std::nullopt;
  const std::optional<std::string> from = port_address(doc, edge.from);
  const std::optional<std::string> to = port_address(doc, edge.to);
  if (!from || !to) return std::nullopt;
  // port_address has already found an owner and a record for both ends, so these dereferences have
  // something to refer to.
  const NodeRecord* out = doc.node(*doc.port_owner(edge.from));
  const NodeRecord* in = doc.node(*doc.port_owner(edge.to));
  return FitTarget{*from + " -> " + *to, out->name + " -> " + in->name + " depth", Taper::Linear, 0, target,
                   -1.0f, 1.0f};
}

// Unlike `fit`, which warns about them, this leaves out targets that no longer resolve without a
// word.
std::vector<FitTarget> resolved_targets(const Capture& capture, const Document& doc, const Registry& registry) {
  std::vector<FitTarget> out;
  for (const CaptureTarget& t : moved_targets(capture))
    if (auto r = resolve(t, doc, registry)) out.push_back(std::move(*r));
  return out;
}

Fitted fit(const Capture& capture, const Document& doc, const Registry& registry, float tolerance) {
  Fitted out;
  // Counts raw samples, including those later merged within a frame, found idle or dropped.
  out.samples = capture.params.size() + capture.notes.size();
  out.duration_s = seconds(capture.frames, capture.sample_rate);

  std::vector<CaptureTarget> order;
  const std::vector<Trajectory> paths = trajectories(capture, order);
  std::vector<MadeLane> lanes;
  for (size_t i = 0; i < order.size(); ++i) {
    const std::optional<FitTarget> target = resolve(order[i], doc, registry);
    if (!target) {
      out.warnings.push_back(missing_target_warning(order[i]));
      continue;
    }
    if (auto made = fit_target(*target, paths[i], capture, tolerance, out.idle, out.warnings))
      lanes.push_back(std::move(*made));
  }

  // Lanes are sorted only when there are too many, so a capture within the limit keeps them in
  // order of first movement. The stable sort keeps that order between equal ranges.
  if (lanes.size() > kMaxGestureLanes) {
    std::stable_sort(lanes.begin(), lanes.end(),
                     [](const MadeLane& a, const MadeLane& b) { return a.travel_range > b.travel_range; });
    std::vector<std::string> dropped;
    for (size_t i = kMaxGestureLanes; i < lanes.size(); ++i) dropped.push_back(lanes[i].label);
    out.warnings.push_back(fmt::format(
        "{} params moved but a gesture carries at most {} lanes; the smallest movements were dropped: {}",
        lanes.size(), kMaxGestureLanes, edit_text::join(dropped)));
    lanes.resize(kMaxGestureLanes);
  }

  std::vector<NoteSpec> notes = fit_notes(capture, out.warnings);

  if (capture.dropped != 0)
    out.warnings.push_back(fmt::format("the capture hit its {}-sample ceiling; {} later moves were not recorded",
                                       kSampleCeiling, capture.dropped));
  if (capture.clock_restarted)
    out.warnings.emplace_back(
        "the audio stream was rebuilt during the capture (a structural edit), so the recording ends at that point "
        "\u2014 its clock restarted");
  // Tested after the lanes are settled. A capture with neither lanes nor notes gets no such
  // message.
  if (lanes.empty() && !notes.empty())
    out.warnings.emplace_back(
        "nothing moved by more than the fit tolerance, so this capture is notes only \u2014 it still queues, renders "
        "and saves; there is simply no knob trajectory in it");

  // Both vectors grow together, so params[i] is the label of gesture lane i.
  for (MadeLane& l : lanes) {
    out.params.push_back(std::move(l.label));
    out.gesture.lanes.push_back(std::move(l.lane));
  }
  if (!notes.empty()) out.gesture.notes = std::move(notes);
  return out;
}

}  // namespace vesk
