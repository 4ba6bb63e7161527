/*
 * Answers requests about gestures, which move patch parameters over time: queueing, listing,
 * reading back, describing, cancelling and saving them. The operations that touch playback first
 * fetch the host's deck and stop with one fixed reply if there is none, while describing and
 * saving work without a deck. Queueing checks its arguments, compiles the gesture against a
 * snapshot of the document, and gives the deck both the compiled form and a stored form for later
 * reading. Describing turns each lane into a scale and a label before its curve is analysed.
 * Failures travel back as values.
 */
#include "vesk_agent/gestures.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/core.h>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_engine/analysis/describe.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_midi/resolve.hpp"
#include "vesk_node/macro_bank.hpp"

namespace vesk::agent {

using dorvek::serial::debug_str;
using dorvek::serial::display_f32;

const std::string_view kNoLivePatch =
    "this server has no live patch to play a gesture on \u2014 gestures need an audio stream to schedule against "
    "(run the app with `vesk-gui --mcp`). To hear a moving param here, render one offline instead: the `gesture` "
    "field of render / analyze / listen takes the very same shape.";

namespace {

// In seconds. The bound is inclusive, so 30 is accepted and 30.5 refused.
constexpr float kLatestStart = 30.0f;
// Goes through the same range check as a caller's value, so it must stay between 0 and
// kLatestStart.
constexpr float kDefaultStart = 0.1f;

// Returns a view into the caller's text, valid only while that text lives. Text made of blanks
// alone gives an empty view.
std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The returned shared pointer keeps the deck alive for the rest of the request, even if the host
// is given another one meanwhile.
Served<std::shared_ptr<GestureDeck>> deck_of(const GridService& service) {
  std::shared_ptr<GestureDeck> deck = service.host().gesture_deck();
  if (!deck) return fail(std::string(kNoLivePatch));
  return deck;
}

std::string not_running(uint64_t id) {
  return fmt::format("no gesture {} is running \u2014 it may have ended on its own (see `gesture` with action `list`)",
                     id);
}

// Ids 3 and 7 give "[3, 7]"; an empty list gives "[]".
std::string id_list(const std::vector<uint64_t>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(ids[i]);
  }
  return out + "]";
}

// A lane's target with the scale the describer reads it on.
struct Placed {
  analysis::KnobTarget scale;
  // Name shown to the reader in summaries, such as "macro 1"; it can differ from the text the lane
  // itself carries.
  std::string label;
};

// Tries the lane as a macro, then as a knob, and last as an edge depth. The target check has to
// come first: a lane without a param reaches the dereference of `lane.edge` below, which has no
// test of its own.
dorvek::Result<Placed, std::string> place(const Registry& registry, const Document& document, const Lane& lane) {
  if (const auto fault = lane_target_error(lane)) return dorvek::unexpected(std::string(target_error_text(*fault)));
  if (lane.param) {
    // Three outcomes: an error, an empty optional when the text names no macro, or a slot number.
    // Only the empty one goes on to the knob lookup.
    auto slot = gesture::macro_slot(*lane.param);
    if (!slot) return dorvek::unexpected(std::move(slot.error()));
    if (*slot) {
      // Slots count from 0 but are shown from 1, so slot 0 reads "macro 1". Macros have no unit
      // and run linearly from 0 to 1.
      return Placed{analysis::KnobTarget{.taper = Taper::Linear, .unit = Unit::None, .knee = 0, .min = 0, .max = 1},
                    fmt::format("macro {}", **slot + 1)};
    }
    auto knob = gesture::knob_target(registry, document, *lane.param);
    if (!knob) return dorvek::unexpected(std::move(knob.error()));
    const LaneTarget& t = knob->first;
    // The lane target carries no unit, so it is taken from the registry's spec for that control.
    // If the target is no param, or its node or spec is not found, the unit stays None and the
    // lane is still described.
    Unit unit = Unit::None;
    if (const auto* ref = std::get_if<ParamRef>(&t.write)) {
      if (const NodeRecord* record = document.node(ref->node)) {
        if (auto spec = registry.knob_on(*record, ref->control.value)) unit = spec->unit;
      }
    }
    return Placed{analysis::KnobTarget{.taper = t.taper, .unit = unit, .knee = t.knee, .min = t.min, .max = t.max},
                  std::move(knob->second)};
  }
  auto depth = gesture::depth_target(document, *lane.edge);
  if (!depth) return dorvek::unexpected(std::move(depth.error()));
  // Edge depth is signed, hence a scale from -1 to 1 where a macro has 0 to 1.
  return Placed{analysis::KnobTarget{.taper = Taper::Linear, .unit = Unit::None, .knee = 0, .min = -1, .max = 1},
                std::move(depth->second)};
}

// `target` is the text written in the lane and `label` the resolved name. Both are taken by value
// so that callers can move them in.
api::LaneDescription lane_description(std::string target, std::string label, const analysis::Description& d) {
  api::LaneDescription out;
  out.target = std::move(target);
  out.label = std::move(label);
  out.kind = d.kind;
  out.summary = d.summary;
  out.duration_s = d.duration_s;
  out.start = d.start;
  out.end = d.end;
  out.low = d.low;
  out.high = d.high;
  out.extent_travel = d.extent_travel;
  out.extent_oct = d.extent_oct;
  out.rate_travel_per_s = d.rate_travel_per_s;
  out.rate_oct_per_s = d.rate_oct_per_s;
  out.shape = d.shape;
  out.r2 = d.r2;
  out.monotonic_frac = d.monotonic_frac;
  out.reversals = d.reversals;
  out.max_dev_travel = d.max_dev_travel;
  out.max_dev_at_s = d.max_dev_at_s;
  out.points = d.points;
  return out;
}

// The separator goes between parts only: "a" and "b" with "; " give "a; b", and no parts give an
// empty string.
std::string join(const std::vector<std::string>& parts, std::string_view by) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += by;
    out += parts[i];
  }
  return out;
}

}  // namespace

// A missing text, a blank one and "none" all mean layering. Words are matched exactly after
// trimming, so "All" is an error.
dorvek::Result<CancelMode, std::string> cancel_mode(std::optional<std::string_view> text) {
  if (!text) return CancelMode::layer();
  const std::string_view t = trimmed(*text);
  if (t.empty() || t == "none") return CancelMode::layer();
  if (t == "all") return CancelMode::all();
  constexpr std::string_view kTag = "tag:";
  // The size test is strict, so a bare "tag:" falls through to the error instead of making an
  // empty tag. Only the outer blanks were trimmed: "tag:lead" gives "lead", but "tag: lead" keeps
  // the space before the name.
  if (t.size() > kTag.size() && t.substr(0, kTag.size()) == kTag) {
    return CancelMode::of_tag(std::string(t.substr(kTag.size())));
  }
  return dorvek::unexpected(
      "unknown cancel_mode " + debug_str(t) +
      " \u2014 expected \"none\" (layer, the default), \"tag:NAME\", or \"all\"");
}

// A lane that cannot be placed becomes a warning and the rest go on, so the result may hold fewer
// lanes than the gesture, or none.
api::GestureDescription describe(const Registry& registry, const Document& document, const Gesture& gesture) {
  api::GestureDescription out;
  for (const Lane& lane : gesture.lanes) {
    std::string target = lane.param ? *lane.param : lane.edge ? *lane.edge : std::string();
    auto placed = place(registry, document, lane);
    if (!placed) {
      out.warnings.push_back("lane on " + debug_str(target) + ": " + placed.error());
      continue;
    }
    const analysis::Description d = analysis::describe(lane.sequence, placed->scale);
    // `target` is moved from here; the warning above is the last place that can still read it.
    api::LaneDescription row = lane_description(std::move(target), placed->label, d);
    // An offset lane's values are shifts, not positions of the knob, so the summary has to say
    // what they are added to.
    if (lane.offset) row.summary = "offsets summed around " + placed->label + "'s own value \u2014 " + d.summary;
    out.lanes.push_back(std::move(row));
  }
  return out;
}

// `targets` and `labels` run in parallel: entry i of one names entry i of the other. The loop
// stops at the shorter list.
std::vector<std::string> cc_conflicts(const std::vector<midi::CcMapping>& rows, const Registry& registry,
                                      const Document& document, const std::vector<ParamRef>& targets,
                                      const std::vector<std::string>& labels) {
  std::vector<midi::CcTarget> resolved;
  for (const midi::CcMapping& row : rows) {
    // Rows that do not resolve in the current document are dropped, since they name no control to
    // compare with.
    if (auto target = midi::resolve(row, document, registry)) resolved.push_back(*target);
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < targets.size() && i < labels.size(); ++i) {
    for (const midi::CcTarget& row : resolved) {
      if (row.node != targets[i].node || row.control != targets[i].control) continue;
      out.push_back(fmt::format("{} is also mapped to MIDI source {}; a gesture and the controller write the same "
                                "slot, so turning that knob while this plays will fight it",
                                labels[i], row.cc));
      // One warning per target is enough: a knob mapped by two rows is reported once, with the
      // source of the first.
      break;
    }
  }
  return out;
}

// The arguments are checked before an id is drawn, and compiling and serializing come before the
// deck is asked to queue. A failure in any of these steps therefore leaves the running gestures as
// they were.
Served<api::GestureQueued> queue_gesture(const GridService& service, const Gesture& gesture,
                                         std::optional<float> at_s, const std::optional<std::string>& loop_mode,
                                         const std::optional<std::string>& tag,
                                         const std::optional<std::string>& cancel_text, std::optional<float> pass_s) {
  auto deck = deck_of(service);
  if (!deck) return dorvek::unexpected(std::move(deck.error()));
  const std::optional<float> rate = (*deck)->sample_rate();
  if (!rate) return fail(DeckError::no_audio().text());

  const float start = at_s.value_or(kDefaultStart);
  // The finite test is needed for NaN, which compares false with both bounds and would otherwise
  // pass as in range.
  if (!std::isfinite(start) || start < 0 || start > kLatestStart) {
    return fail(fmt::format("at_s must be in [0, {}], got {}", display_f32(kLatestStart), display_f32(start)));
  }
  LoopMode loop = LoopMode::once();
  if (loop_mode) {
    auto parsed = LoopMode::parse(*loop_mode);
    if (!parsed) {
      return fail("unknown loop_mode " + debug_str(*loop_mode) +
                  " \u2014 expected \"once\" (the default), \"forever\", or a repeat count like \"4\"");
    }
    loop = *parsed;
  }
  std::optional<std::string_view> cancel_view;
  if (cancel_text) cancel_view = *cancel_text;
  auto cancel = cancel_mode(cancel_view);
  if (!cancel) return fail(std::move(cancel.error()));

  // Drawn before compiling because the compile context carries it; the same id is returned to the
  // caller.
  const uint64_t id = (*deck)->next_id();
  // The document's lock is held only while the snapshot is taken.
  const std::shared_ptr<const Document> snapshot = service.host().snapshot();
  const std::shared_ptr<Transport> transport = service.host().transport();
  const std::shared_ptr<MacroBank> macros = service.host().macros();

  gesture::CompileContext context;
  context.loop_mode = loop;
  // A raw pointer: `snapshot` has to stay in scope until compiling is done, and the conflict check
  // below reads it too.
  context.document = snapshot.get();
  context.registry = &service.registry();
  context.id = id;
  // Without live macros the service's offline values stand in, as the offline transport does for
  // the tempo.
  context.macros = macros ? macros->values() : service.offline_macros;
  context.sample_rate = *rate;
  context.bpm = transport ? transport->bpm() : service.offline_transport().bpm();
  auto compiled = gesture::compile(context, gesture);
  if (!compiled) return fail(std::move(compiled.error().text));

  std::vector<std::string> warnings = std::move(compiled->warnings);
  // Each knob lane with its own label (the compiler's knob list leaves the other lanes out).
  std::vector<ParamRef> knobs;
  std::vector<std::string> labels;
  // The compiled gesture's lanes and the compiler's label list are matched by index, which is why
  // both sizes bound the loop.
  for (size_t i = 0; i < compiled->gesture.lanes.size() && i < compiled->lanes.size(); ++i) {
    if (const auto* ref = std::get_if<ParamRef>(&compiled->gesture.lanes[i].write)) {
      knobs.push_back(*ref);
      labels.push_back(compiled->lanes[i]);
    }
  }
  if (!knobs.empty()) {
    for (std::string& w : cc_conflicts(service.midi_map().mapping, service.registry(), *snapshot, knobs, labels)) {
      warnings.push_back(std::move(w));
    }
  }

  // The stored form is what `get` answers: written, then read back, so that it round-trips.
  auto written = dorvek::serial::try_to_json_text(gesture);
  if (!written) return fail("gesture is not serializable: " + written.error().to_string());
  // This happens before queueing, so a gesture that cannot be read back never starts playing.
  auto stored = dorvek::serial::from_json_text<Gesture>(*written);
  if (!stored) return fail("gesture is not serializable: " + stored.error().to_string());

  if (pass_s) {
    // Can lengthen a pass but not shorten it. At 48000 frames per second, a gesture of 72000
    // frames with a pass of 2 s becomes 96000 frames; with a pass of 1 s it stays at 72000.
    compiled->gesture.length = std::max(compiled->gesture.length, frames_from_seconds(*pass_s, *rate));
  }
  // Length and lane count are read now because the next lines move the compiled gesture into the
  // request.
  const uint64_t frames = compiled->gesture.length;
  const size_t lanes = compiled->gesture.lanes.size();
  QueueRequest request;
  request.gesture = std::move(compiled->gesture);
  request.params = std::move(compiled->lanes);
  request.tag = tag;
  request.cancel = std::move(*cancel);
  request.description = std::move(*stored);
  request.at_s = start;
  auto queued = (*deck)->queue(std::move(request));
  if (!queued) return fail(queued.error().text());

  api::GestureQueued out;
  out.gesture_id = id;
  out.tag = tag;
  // Length of a single pass, whatever the loop mode: 96000 frames at 48000 give 2 s.
  out.duration_s = static_cast<float>(frames) / *rate;
  out.lanes = lanes;
  out.starts_in_s = start;
  out.loop_mode = loop.name();
  out.cancelled = std::move(*queued);
  out.warnings = std::move(warnings);
  return out;
}

Served<std::vector<api::GestureStatus>> list_gestures(const GridService& service) {
  auto deck = deck_of(service);
  if (!deck) return dorvek::unexpected(std::move(deck.error()));
  std::vector<api::GestureStatus> out;
  for (LiveGesture& live : (*deck)->list()) {
    api::GestureStatus row;
    row.gesture_id = live.id;
    row.tag = std::move(live.tag);
    // Keeps the divisions below from dividing by zero; with the fallback of 1 the times come out
    // as plain frame counts.
    const float rate = live.sample_rate > 0 ? live.sample_rate : 1.0f;
    row.elapsed_s = static_cast<float>(live.elapsed) / rate;
    row.duration_s = static_cast<float>(live.length) / rate;
    row.loop_mode = live.loop_mode.name();
    row.loops_done = live.loops;
    row.params = std::move(live.params);
    row.dangling = std::move(live.dangling);
    row.started = live.started;
    out.push_back(std::move(row));
  }
  return out;
}

// The stored gesture goes through JSON text once more, so the answer is what a reader of that text
// would get, and a failure names the id.
Served<Gesture> get_gesture(const GridService& service, uint64_t id) {
  auto deck = deck_of(service);
  if (!deck) return dorvek::unexpected(std::move(deck.error()));
  std::optional<Gesture> stored = (*deck)->get(id);
  if (!stored) return fail(not_running(id));
  auto written = dorvek::serial::try_to_json_text(*stored);
  if (!written) return fail(fmt::format("stored gesture {} did not round-trip: {}", id, written.error().to_string()));
  auto back = dorvek::serial::from_json_text<Gesture>(*written);
  if (!back) return fail(fmt::format("stored gesture {} did not round-trip: {}", id, back.error().to_string()));
  return std::move(*back);
}

Served<api::GestureDescription> describe_gesture(const GridService& service, const std::optional<Gesture>& gesture,
                                                 const std::optional<std::string>& name) {
  if (!gesture && !name) {
    return fail(
        "nothing to describe \u2014 pass a gesture, or the name of a saved one (load_gesture lists what is saved)");
  }
  if (gesture && name) return fail("pass either a gesture or the name of a saved one, not both");
  std::optional<Gesture> loaded;
  if (name) {
    auto read = persist::load_gesture(service.storage(), *name);
    if (!read) return fail(std::move(read.error()));
    loaded = std::move(*read);
  }
  // The two checks above leave exactly one source set, so `*loaded` is valid whenever `gesture` is
  // empty. `g` only refers to it, so `loaded` must outlive it.
  const Gesture& g = gesture ? *gesture : *loaded;
  const std::shared_ptr<const Document> snapshot = service.host().snapshot();
  api::GestureDescription out = describe(service.registry(), *snapshot, g);
  // Fails only if nothing could be placed; a partly placed gesture is returned with its warnings.
  // A gesture with no lanes also ends here, with a count of 0 and no reasons.
  if (out.lanes.empty()) {
    std::string why = out.warnings.empty() ? std::string() : " \u2014 " + join(out.warnings, "; ");
    return fail(fmt::format("none of this gesture's {} lane(s) could be placed in the current patch{}",
                            g.lanes.size(), why));
  }
  return out;
}

Served<std::string> cancel_gesture(const GridService& service, uint64_t id) {
  auto deck = deck_of(service);
  if (!deck) return dorvek::unexpected(std::move(deck.error()));
  if (!(*deck)->cancel(id)) return fail(not_running(id));
  return fmt::format("cancelled gesture {}; its knobs are restored", id);
}

// Finding no match is an ordinary answer here, unlike in cancel_gesture, where an id that is not
// running is a failure.
Served<std::string> cancel_gestures_by_tag(const GridService& service, const std::string& tag) {
  auto deck = deck_of(service);
  if (!deck) return dorvek::unexpected(std::move(deck.error()));
  const std::vector<uint64_t> ids = (*deck)->cancel_by_tag(tag);
  if (ids.empty()) return "no gesture is tagged " + debug_str(tag) + " (see `gesture` with action `list`)";
  return fmt::format("cancelled {} gesture(s) tagged {}: {}", ids.size(), debug_str(tag), id_list(ids));
}

Served<std::string> clear_gestures(const GridService& service) {
  auto deck = deck_of(service);
  if (!deck) return dorvek::unexpected(std::move(deck.error()));
  const size_t n = (*deck)->clear();
  if (n == 0) return std::string("no gestures were running");
  return fmt::format("cancelled {} gesture(s); every knob is restored", n);
}

// The gesture is stored without being compiled or placed, so saving says nothing about whether its
// lanes fit the current patch.
Served<std::string> save_gesture(const GridService& service, const Gesture& gesture, std::string_view name) {
  auto path = persist::save_gesture(service.storage(), name, gesture);
  if (!path) return fail(std::move(path.error()));
  return fmt::format("saved {} lane(s) as {} ({}) \u2014 load_gesture {} brings it back", gesture.lanes.size(),
                     debug_str(name), path->string(), debug_str(name));
}

}  // namespace vesk::agent
