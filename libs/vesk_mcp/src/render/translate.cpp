/*
 * Turns a kavel score into what an offline render plays: notes with their streams, per-note
 * expression events, controller lanes, a length in seconds and a list of warnings. translate()
 * compiles the score, refuses endless loops and oversized renders, then unrolls the repeats twice:
 * first for notes, controller points and channel-wide expression, then for per-note expression,
 * which needs the finished note spans. Controller lanes come last, each bound to a macro, a knob
 * or both. What stops the whole render comes back as an error; what only drops or reinterprets a
 * part becomes a warning.
 */
#include "vesk_mcp/render/translate.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"
#include "vesk_engine/runtime/block.hpp"
#include "vesk_engine/runtime/gesture.hpp"
#include "vesk_engine/runtime/live.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_engine/runtime/voices.hpp"
#include "vesk_midi/resolve.hpp"

namespace vesk::mcp {

namespace kv = dorvek::kavel;
using dorvek::unexpected;
using dorvek::serial::display_f64;

// Adds one finished note, given in beats. `notes`, `streams` and `spans` grow together, so one
// index names the same note in all three. Raw notes arrive here at their note-off, so entries need
// not be in order of start.
void Score::push(uint8_t channel, uint8_t note, uint8_t velocity, double beat, double duration) {
  // The channel is recorded before the length is tested, so a part whose notes are all skipped
  // still counts in the channel warnings.
  channels.insert(channel);
  // Written as a negated test so that a NaN duration is refused along with zero, negative and
  // infinite ones.
  if (!(std::isfinite(duration) && duration > 0)) {
    ++skipped;
    return;
  }
  NoteSpec n;
  n.key = note;
  // MIDI 127 becomes 1.0 and 64 about 0.504.
  n.velocity = static_cast<float>(velocity) / 127.0f;
  // At 120 BPM a beat lasts 0.5 s, so a note at beat 2 lasting 1 beat starts at 1.0 s and lasts
  // 0.5 s. Its span stays in beats, 2 to 3.
  n.start_s = static_cast<float>(beat * seconds_per_beat);
  n.duration_s = static_cast<float>(duration * seconds_per_beat);
  notes.push_back(n);
  streams.emplace_back(channel);
  spans.push_back({beat, channel, note, beat + duration});
}

std::string routing(const Score& score) {
  std::string out;
  for (const uint8_t c : score.channels) {
    if (!out.empty()) out += ", ";
    // to_string matters here: appending the uint8_t itself would add a character with that code,
    // not its number.
    out += std::to_string(c);
  }
  return out;
}

// Resolves a knob target text such as "3:0.cutoff" to a binding whose `knob` is always filled;
// translate() reads the label through it unchecked. The error texts are predicates, because
// translate() sets them into "that param {}, so the lane is not rendered".
dorvek::Result<Binding, std::string> bind(const TranslationInput& input, std::string_view target) {
  auto resolved = gesture::knob_target(input.registry, input.document, target);
  if (!resolved) return unexpected(std::string("carries no knob to sweep"));
  const auto& [write, label] = *resolved;
  // A knob can exist in the document and still have no slot in the compiled plan, so the plan is
  // asked as well.
  if (!knows_param(input.plan, std::get<ParamRef>(write.write)))
    return unexpected(std::string(
        "carries a knob the compiled patch has no slot for \u2014 nothing it feeds reaches audio_out, so it makes no "
        "sound to sweep"));
  return Binding{std::string(target), Binding::Knob{label, write.taper, write.min, write.max, write.knee}};
}

namespace {

// One point of a controller lane, in beats.
struct CcPoint {
  // Counted from the start of the render, with the offset of the pass already added.
  double beat = 0;
  uint8_t value = 0;
  kv::InterpolationMode mode = kv::InterpolationMode::None;
};

// A raw note-on waiting for its note-off.
struct PendingNote {
  uint8_t channel = 0, note = 0, velocity = 0;
  double beat = 0;
};

// The knob macro slot `slot` is bound to, as a knob target text ("3:0.cutoff"), when its node and
// control are still in the patch; nothing when the slot is unbound or its knob is gone.
struct SlotKnob {
  // True with an empty `target` means the slot names a knob that is gone. translate() warns about
  // that case, while an unbound slot is passed over quietly.
  bool bound = false;
  std::optional<std::string> target;
};
// `slot` is zero-based and indexes the macro table unchecked, so callers keep it below
// kMacroSlots. Controller 1 is slot 0.
SlotKnob slot_knob(const Document& doc, uint8_t slot) {
  const std::optional<ParamRef>& ref = doc.macros[slot];
  if (!ref) return {};
  const NodeRecord* record = doc.node(ref->node);
  if (record == nullptr) return {true, std::nullopt};
  for (const ParamValue& p : record->params)
    if (p.control == ref->control) return {true, midi::node_id_str(ref->node) + "." + p.name};
  return {true, std::nullopt};
}

// What a controller lane could reach in this patch, for the warning about one that reaches nothing.
std::string reachable_list(const TranslationInput& input) {
  // Slots are listed by controller number, one above their index, so the text matches what a score
  // has to send.
  std::vector<std::string> items;
  if (gesture::has_macro_in(input.document)) items.emplace_back("cc 1-8 -> the macro bank (its macro_in blocks)");
  for (uint8_t s = 0; s < kMacroSlots; ++s)
    if (const SlotKnob knob = slot_knob(input.document, s); knob.target)
      items.push_back(fmt::format("cc {} -> macro slot {} ({})", s + 1, s + 1, *knob.target));
  for (const midi::CcMapping& row : input.mapping)
    items.push_back(fmt::format("cc {} -> {}.{} (machine-local)", row.cc, row.node, row.control));
  if (items.empty())
    return "nothing \u2014 bind a knob to a macro slot (cc 1-8 drive macro slots 1-8), or add a machine-local MIDI "
           "mapping";
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += "; ";
    out += item;
  }
  return out;
}

// The value a controller value gives a binding: 0..1 (not limited) on a macro slot, the knob's
// taper over the travel (at most 1) clamped to its range on a knob.
float lane_value(const Binding& binding, uint8_t cc_value) {
  const float x = static_cast<float>(cc_value) / 127.0f;
  if (!binding.knob) return x;
  const Binding::Knob& k = *binding.knob;
  const float v = taper_value(k.taper, k.knee, std::min(x, 1.0f), k.min, k.max);
  return std::min(std::max(v, k.min), k.max);
}

// One lane for one binding; `coalesced` counts the breakpoints that shared a frame with the next.
Lane build_lane(const Binding& binding, const std::vector<CcPoint>& points, double seconds_per_beat,
                float sample_rate, float seconds, uint64_t& coalesced) {
  // One more than the points given, for the extra breakpoint a lone value needs below.
  std::vector<Point> breakpoints;
  breakpoints.reserve(points.size() + 1);
  uint64_t previous = 0;
  for (const CcPoint& p : points) {
    const float t = static_cast<float>(p.beat * seconds_per_beat);
    // The product is already a frame position, hence the rate of 1.0.
    const uint64_t frame = frames_from_seconds(static_cast<double>(t * sample_rate), 1.0);
    // A point that does not land on a later frame than the one before replaces it, so the kept
    // breakpoints have strictly rising frames. Three points in one frame leave only the last and
    // add 2 to `coalesced`.
    if (!breakpoints.empty() && previous >= frame) {
      breakpoints.pop_back();
      ++coalesced;
    }
    breakpoints.push_back(Point::curved(t, lane_value(binding, p.value), curve_of(p.mode)));
    previous = frame;
  }
  // This also catches a lane whose points all coalesced into one. A point before the end gets a
  // second at the end with the same value; one at or past the end, such as a lone point on the
  // last beat, gets its partner at time 0 instead.
  if (breakpoints.size() == 1) {
    // One value held over the whole render.
    const Point only = breakpoints.front();
    if (only.t < seconds)
      breakpoints.push_back(Point::curved(seconds, only.value, Curve::Step));
    else
      breakpoints.insert(breakpoints.begin(), Point::plain(0, only.value));
  }
  Lane lane;
  lane.param = binding.target;
  lane.sequence = Sequence(SequencePoints{std::move(breakpoints), std::nullopt});
  return lane;
}

}  // namespace

dorvek::Result<Translation, std::string> translate(const kv::CompositeKavel& score, const TranslationInput& input) {
  // Keeps the division by the tempo away from zero and a beat at 60 s or less.
  DORVEK_ASSERT(input.tempo >= 1, "a render's tempo is at least 1 BPM");
  const kv::CompiledKavel compiled = score.compile();

  uint64_t passes = 1;
  switch (compiled.loop_mode.kind) {
    case kv::LoopMode::Kind::Loop:
    case kv::LoopMode::Kind::PingPong:
      return unexpected(fmt::format(
          "loop_mode \"{}\" applies to live playback, not an offline render \u2014 an endless timeline has no length "
          "to render. Use \"once\" (the default) or {{\"times\": n}}.",
          compiled.loop_mode.kind == kv::LoopMode::Kind::Loop ? "loop" : "ping_pong"));
    case kv::LoopMode::Kind::Once: break;
    // A repeat count of 0 is played as one pass.
    case kv::LoopMode::Kind::Times: passes = std::max<uint64_t>(compiled.loop_mode.times, 1); break;
  }

  // A 4-beat score with two passes at 120 BPM gives 8 beats of 0.5 s each, so 4.0 s.
  const double length = compiled.duration_beats;
  const double total_beats = length * static_cast<double>(passes);
  const double seconds_per_beat = 60.0 / input.tempo;
  const double seconds = total_beats * seconds_per_beat;
  // The negated form also refuses a NaN length, and an empty score whose length is zero.
  if (!(seconds > 0 && seconds <= kRenderCeilingSeconds))
    return unexpected(fmt::format(
        "kavel is {} beats at {} BPM = {:.1f} s; the render ceiling is {} s (the fixed {} s release tail is added on "
        "top and is not counted against it)",
        display_f64(total_beats), display_f64(input.tempo), seconds, display_f64(kRenderCeilingSeconds),
        display_f64(kReleaseTailSeconds)));
  const uint64_t events = compiled.events.size();
  // Dividing the limit instead of multiplying the counts keeps this test from overflowing on a
  // huge repeat count. The check on `events` comes first because it guards the division.
  if (events > 0 && passes > kMaxScheduledEvents / events)
    return unexpected(fmt::format(
        "kavel schedules {} events ({} passes of {}); an offline render takes at most {} \u2014 lower the repeat count",
        passes * events, passes, events, kMaxScheduledEvents));

  // The passes that carry anything: a score without events plays silence however often it repeats.
  const uint64_t unrolled = events == 0 ? 0 : passes;

  // ---- First pass: notes, controller lanes, parameter ids, channel-wide expression ----
  Score notes;
  notes.seconds_per_beat = seconds_per_beat;
  // Stays alive across passes, so a note may ring over the repeat. In a 4-beat score with a
  // note-off at beat 1 and a note-on at beat 3, the first off is unmatched, the on at 3 ends at 5
  // in the second pass, and the on at 7 is held to the end at 8.
  std::vector<PendingNote> pending;
  // Keyed by controller alone: cc 1 sent on two channels becomes one lane, its points in event
  // order.
  std::map<uint8_t, std::vector<CcPoint>> cc_lanes;
  std::set<uint32_t> param_ids;
  ChannelPoints channel_wide;
  uint64_t velocity_zero = 0, unmatched = 0;

  const auto note_off = [&](uint8_t channel, uint8_t note, double beat) {
    notes.channels.insert(channel);
    // The oldest matching note-on is taken first. Two strikes of one key at beats 0 and 1 with
    // offs at 2 and 3 become notes 0 to 2 and 1 to 3.
    const auto on = std::find_if(pending.begin(), pending.end(),
                                 [&](const PendingNote& p) { return p.channel == channel && p.note == note; });
    if (on == pending.end()) {
      ++unmatched;
      return;
    }
    // Copied out because the erase below invalidates the iterator.
    const PendingNote started = *on;
    pending.erase(on);
    notes.push(channel, note, started.velocity, started.beat, beat - started.beat);
  };

  for (uint64_t pass = 0; pass < unrolled; ++pass) {
    const double offset = static_cast<double>(pass) * length;
    for (const kv::TimedKavelEvent& timed : compiled.events) {
      const double beat = timed.beat_offset + offset;
      std::visit(
          [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, kv::NoteOn>) {
              if (e.velocity > 0) {
                pending.push_back({e.channel, e.note, e.velocity, beat});
              } else {
                ++velocity_zero;
                note_off(e.channel, e.note, beat);
              }
            } else if constexpr (std::is_same_v<E, kv::NoteOff>) {
              note_off(e.channel, e.note, beat);
            } else if constexpr (std::is_same_v<E, kv::TimedNote>) {
              notes.push(e.channel, e.note, e.velocity, beat, e.duration_beats);
            } else if constexpr (std::is_same_v<E, kv::Cc>) {
              notes.channels.insert(e.channel);
              cc_lanes[e.controller].push_back({beat, e.value, e.interpolation});
            } else if constexpr (std::is_same_v<E, kv::Param>) {
              param_ids.insert(e.id);
            } else if constexpr (std::is_same_v<E, kv::PitchBend> || std::is_same_v<E, kv::Pressure>) {
              // Kept aside until all passes are read, then handed over whole when the expression
              // pass is set up.
              notes.channels.insert(e.channel);
              add_channel_point(channel_wide, timed.event, beat);
            } else {
              // Per-note expression: read again in the expression pass.
              notes.channels.insert(e.channel);
            }
          },
          timed.event.kind);
    }
  }
  // Note-ons never ended are held to the end of the last pass.
  const uint64_t held = pending.size();
  // Must run before the expression pass, which takes its spans from here. A note-on exactly at the
  // end gets a length of zero, so push() counts it as skipped although it is also counted as held.
  for (const PendingNote& p : pending) notes.push(p.channel, p.note, p.velocity, p.beat, total_beats - p.beat);
  pending.clear();

  // ---- Second pass: per-note expressions ----
  Expressions expressions(notes.spans, seconds_per_beat, input.sample_rate, std::move(channel_wide));
  {
    // Lanes carry most expression events: room for what they can give, so that the events are
    // written once.
    size_t bound = notes.spans.size();
    for (uint64_t pass = 0; pass < unrolled; ++pass) {
      const double offset = static_cast<double>(pass) * length;
      for (const auto* lanes : {&score.pitch_bends, &score.pressures})
        for (const kv::PerNoteLane& lane : *lanes) bound += expressions.lane_bound(lane, offset);
    }
    // The limit applies to the room reserved up front, so a long score with many lanes does not
    // claim memory for its full bound.
    expressions.reserve(std::min<size_t>(bound, kMaxExpressionEvents / 4));
  }
  // Reads the lanes and raw events of the score itself, not the compiled events, so each pass has
  // to add its offset again.
  for (uint64_t pass = 0; pass < unrolled; ++pass) {
    const double offset = static_cast<double>(pass) * length;
    for (const kv::PerNoteLane& lane : score.pitch_bends) expressions.lane(ExprDest::Tuning, lane, offset);
    for (const kv::PerNoteLane& lane : score.pressures) expressions.lane(ExprDest::Pressure, lane, offset);
    for (const kv::TimedKavelEvent& raw : score.raw_events) expressions.point(raw.event, raw.beat_offset + offset);
  }
  FinishedExpressions finished = std::move(expressions).finish();
  if (finished.overflowed)
    return unexpected(fmt::format(
        "kavel's per-note expressions give more than {} events (one per millisecond of every sounding lane); an "
        "offline render takes at most {} \u2014 shorten the expression lanes or lower the repeat count",
        kMaxExpressionEvents, kMaxExpressionEvents));

  // ---- Warnings, in their order ----
  Translation out;
  // Refers into `out`, so whatever is added here, by the controller lanes below too, is returned
  // with the translation.
  std::vector<std::string>& warnings = out.warnings;
  if (notes.skipped > 0)
    warnings.push_back(fmt::format(
        "{} zero-duration note(s) skipped: a note with no length has no note-on and no note-off", notes.skipped));
  if (held > 0)
    warnings.push_back(fmt::format(
        "{} raw note_on event(s) had no matching note_off and are held to the end of the render", held));
  if (unmatched > 0)
    warnings.push_back(fmt::format("{} raw note_off event(s) had no matching note_on and were dropped", unmatched));
  if (velocity_zero > 0)
    warnings.push_back(fmt::format(
        "{} note_on event(s) with velocity 0 were read as note_off, the MIDI running-status convention a hosted "
        "plugin would also apply",
        velocity_zero));
  // Channels are zero-based while a keyboard's `channel` row counts from one, so channel 9 is
  // reported with a row of 10. A plan without voices gets no such warnings.
  if (!input.plan.voices.empty())
    for (const uint8_t c : notes.channels)
      if (!accepts_stream(input.plan, c))
        warnings.push_back(fmt::format(
            "notes on channel {} reach no block in this patch and are not rendered \u2014 no note terminal's "
            "`channel` row names it. A keyboard's `channel` of {} hears this part; `any` hears every channel.",
            c, c + 1));
  if (notes.channels.size() >= 2 && !splits_streams(input.plan))
    warnings.push_back(fmt::format(
        "channels {} stack onto one instrument \u2014 no note terminal in this patch names a channel, so every "
        "keyboard hears every note. Set each keyboard's `channel` row to split the parts.",
        routing(notes)));
  // The ids are a set, so a lane with many points, or repeated over many passes, warns once.
  for (const uint32_t id : param_ids)
    warnings.push_back(fmt::format(
        "params lane {} addresses a plugin parameter id, which vesk has none of \u2014 not rendered. Reach a vesk knob "
        "with a cc 1-8 lane (they drive the patch's macro slots) instead.",
        id));
  for (std::string& w : finished.silent_channels) warnings.push_back(std::move(w));
  for (std::string& w : finished.missed_points) warnings.push_back(std::move(w));
  if (score.cancel && score.cancel->kind != kv::CancelTarget::Kind::None)
    warnings.emplace_back("cancel applies to play, not to an offline render \u2014 ignored");

  // ---- Controller lanes ----
  const bool macro_bank = gesture::has_macro_in(input.document);
  std::optional<std::string> reachable;  // worked out for the first lane that reaches nothing
  // One controller can drive two things at once: the macro bank and the knob its slot is bound to.
  // Each then gets its own lane from the same points.
  for (const auto& [controller, points] : cc_lanes) {
    std::optional<Binding> macro, knob;
    const bool slot_range = controller >= 1 && controller <= kMacroSlots;
    // The empty `knob` makes lane_value() pass the plain 0..1 value through.
    if (slot_range && macro_bank) macro = Binding{gesture::macro_address(static_cast<uint8_t>(controller - 1)), {}};
    if (slot_range) {
      const SlotKnob bound = slot_knob(input.document, static_cast<uint8_t>(controller - 1));
      if (bound.bound) {
        const auto refused = [&](std::string_view reason) {
          warnings.push_back(fmt::format("cc {} is bound to macro slot {}, but that param {}, so the lane is not rendered",
                                         controller, controller, reason));
        };
        if (!bound.target) {
          refused("is no longer in the patch");
        } else if (auto reached = mcp::bind(input, *bound.target)) {
          knob = std::move(*reached);
        } else {
          refused(reached.error());
        }
      }
    }
    // The machine-local map is a fallback for a controller that found no knob through its slot,
    // including one whose slot was refused. Rows that cannot be bound are passed over, and the
    // first that can wins.
    if (!knob) {
      for (const midi::CcMapping& row : input.mapping) {
        if (row.cc != controller) continue;
        auto reached = mcp::bind(input, row.node + "." + row.control);
        if (!reached) continue;
        // The label is read before the binding is moved out below.
        warnings.push_back(fmt::format(
            "cc {} reached {} through this MACHINE's local MIDI map, not the patch \u2014 the same kavel renders "
            "differently elsewhere. Bind a macro slot (cc 1-8) for a portable lane.",
            controller, reached->knob->label));
        knob = std::move(*reached);
        break;
      }
    }
    if (!macro && !knob) {
      if (!reachable) reachable = reachable_list(input);
      warnings.push_back(fmt::format(
          "cc {} reaches nothing in this patch, so its lane is not rendered. Reachable today: {}", controller,
          *reachable));
      continue;
    }
    // Both bindings coalesce the same points, so only the first count is kept. Adding them would
    // report 6 for 3 lost points.
    uint64_t coalesced = 0;
    bool first = true;
    for (const std::optional<Binding>* binding : {&macro, &knob}) {
      if (!*binding) continue;
      uint64_t count = 0;
      out.lanes.push_back(build_lane(**binding, points, seconds_per_beat, input.sample_rate,
                                     static_cast<float>(seconds), count));
      if (first) coalesced = count;
      first = false;
    }
    if (coalesced > 0)
      warnings.push_back(fmt::format(
          "{} cc {} point(s) landed inside the same audio frame as their neighbour and were coalesced, last value "
          "winning",
          coalesced, controller));
  }

  out.notes = std::move(notes.notes);
  out.streams = std::move(notes.streams);
  out.expressions = std::move(finished.events);
  // The score's own length, without the release tail.
  out.seconds = seconds;
  return out;
}

}  // namespace vesk::mcp
