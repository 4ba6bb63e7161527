// Takes from arming to landing: destinations and their words, the arm and its channel filter, the
// phase and status line of an armed take, and the curve and freeze landings.

#include "vesk_engine/edit/take_landing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_contract/division.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/fit.hpp"
#include "vesk_engine/graph/validate.hpp"
#include "vesk_node/keyboard.hpp"
#include "vesk_node/pattern.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::take {

namespace {

// Kind names this code compares node kinds against, passes to AddNode and looks up in the
// registry, and also prints in messages, so changing one changes behaviour as well as wording.
constexpr std::string_view kKeyboard = "keyboard";
constexpr std::string_view kClip = "clip";
constexpr std::string_view kCurve = "cv_curve";

// A count from a number that may be anything: truncated, 0 for not-a-number and below, the
// largest value above the range.
uint32_t count_u32(double v) {
  // Written as a negated comparison so that NaN, which fails every ordering test, returns 0 here
  // instead of reaching the cast, where it would be undefined behaviour.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}
uint64_t count_u64(double v) {
  if (!(v > 0)) return 0;
  // The bound is 2^64 itself because the largest uint64_t has no exact double. Doubles below the
  // bound fit the type, so the cast that follows is defined.
  if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// The name of tail port i of the curve block, and the control its lane is stored on.
std::string lane_port(const VariadicSpec* tail, size_t i) {
  return tail ? tail->port_name(i) : fmt::format("lane {}", i + 1);
}
uint16_t lane_control(const VariadicSpec* tail, size_t i) {
  const std::optional<uint16_t> control = tail ? tail->control_id(i) : std::nullopt;
  // 16 is the fallback control, used both when the block has no variadic tail and when the tail
  // gives no id for index i.
  return control.value_or(16);
}

// One landed line per curve lane: "lane 1 → filt.cutoff" with the lane's breakpoints.
void curve_lines(const Registry& registry, const CurveTake& curve, RecordOutcome& out) {
  const VariadicSpec* tail = registry.variadic(kCurve);
  for (size_t i = 0; i < curve.lanes.size(); ++i)
    out.landed.emplace_back(fmt::format("{} \u2192 {}", lane_port(tail, i), curve.lanes[i].label),
                            curve.lanes[i].content.points.size());
}

// Falls back both when the node is gone and when it exists with an empty name, so a landing report
// has something to show as its block.
std::string name_or(const Document& doc, NodeId node, std::string_view fallback) {
  const NodeRecord* rec = doc.node(node);
  return rec && !rec->name.empty() ? rec->name : std::string(fallback);
}

EditDone applied(ApplyResult r) {
  if (!r) return dorvek::unexpected(r.error());
  return dorvek::ok;
}

}  // namespace

// Finds the keyboard owned directly by this scope if there is exactly one. A second match returns
// nothing, so a caller is not handed an arbitrary pick among several; keyboards in other scopes do
// not count.
std::optional<NodeId> lone_keyboard(const Document& doc, NodeId scope) {
  std::optional<NodeId> found;
  for (const auto& [id, node] : doc.nodes) {
    if (node.kind != kKeyboard || node.owner != scope) continue;
    if (found) return std::nullopt;
    found = id;
  }
  return found;
}

// An empty destination and an id that no longer resolves both answer false, so a true result means
// the node exists. arm_for dereferences the optional on the strength of that.
bool is_freeze(const Document& doc, std::optional<NodeId> destination) {
  const NodeRecord* node = destination ? doc.node(*destination) : nullptr;
  return node && node->kind == kKeyboard;
}

// A block counts as a sampler when the registry lists at least one sample slot for its kind; no
// kind name is compared here.
bool is_sample_take(const Document& doc, const Registry& registry, std::optional<NodeId> destination) {
  const NodeRecord* node = destination ? doc.node(*destination) : nullptr;
  return node && !registry.samples(node->kind).empty();
}

std::string destination(const Document& doc, std::optional<NodeId> destination) {
  const NodeRecord* node = destination ? doc.node(*destination) : nullptr;
  if (!node) return "a new curve block";
  // A take into a keyboard does not change the keyboard's own contents but makes a clip, so the
  // text names both. A keyboard called Lead reads as "Lead → a new clip".
  if (node->kind == kKeyboard) return fmt::format("{} \u2192 a new {}", node->name, kClip);
  return node->name;
}

// Finds the output cabled into the sampler's record input. It yields nothing when the block is
// missing, has no sample slots, has no such input, or has no usable cable on it; refuse turns that
// into a message.
std::optional<RecordSource> source_port(const Document& doc, const Registry& registry, NodeId sampler) {
  const NodeRecord* block = doc.node(sampler);
  if (!block || registry.samples(block->kind).empty()) return std::nullopt;
  const std::optional<PortId> inlet = block->ports.port_by_name_and_dir("record", PortDir::Input);
  if (!inlet) return std::nullopt;
  for (const Edge& cable : doc.edges) {
    if (cable.to != *inlet) continue;
    const std::optional<NodeId> owner = doc.port_owner(cable.from);
    const NodeRecord* source = owner ? doc.node(*owner) : nullptr;
    // The source block must sit in the same scope as the sampler. A cable from elsewhere is passed
    // over and the search goes on, so the first matching edge in document order wins if several
    // reach the inlet.
    if (source && source->owner == block->owner) return RecordSource{*inlet, cable.from};
  }
  return std::nullopt;
}

std::optional<PortId> record_tap_port(const Document& doc, const Registry& registry, NodeId sampler) {
  const std::optional<RecordSource> source = source_port(doc, registry, sampler);
  return source ? std::optional<PortId>(source->output) : std::nullopt;
}

std::optional<std::pair<NodeId, uint16_t>> sample_control(const Document& doc, const Registry& registry, NodeId node) {
  const NodeRecord* block = doc.node(node);
  if (!block) return std::nullopt;
  const std::span<const SampleDecl> slots = registry.samples(block->kind);
  if (slots.empty()) return std::nullopt;
  // With several sample slots, the first one declared for the kind is the one picked.
  return std::pair{node, slots.front().control};
}

// Returns a reason when the sampler cannot record and nothing when it can. The test is source_port
// itself, so arming and finding the port to record agree on what counts as cabled.
std::optional<std::string> refuse(const Document& doc, const Registry& registry, NodeId sampler) {
  if (source_port(doc, registry, sampler)) return std::nullopt;
  const NodeRecord* block = doc.node(sampler);
  return fmt::format("nothing is cabled into {}'s `{}` inlet \u2014 a take records the cable, so cable what you want "
                     "recorded into it and arm again",
                     block ? block->name : std::string("that block"), "record");
}

std::string destination_with(const Document& doc, const Registry& registry, std::optional<NodeId> destination) {
  // True here implies the node was found, which is why the name is read below without a null
  // check.
  if (is_sample_take(doc, registry, destination))
    return fmt::format("{} \u2192 a new recording", doc.node(*destination)->name);
  // The qualification is needed: the parameter named destination hides the function of that name.
  return take::destination(doc, destination);
}

// Returns nothing when the node may be armed, otherwise the sentence to show. The order of the
// tests matters: a kind with sample slots is judged by its cabling alone, and its arrays are not
// looked at.
std::optional<std::string> refuse_arm(const Document& doc, const Registry& registry, NodeId node) {
  const NodeRecord* block = doc.node(node);
  if (block) {
    if (block->kind == kKeyboard) return std::nullopt;
    if (!registry.samples(block->kind).empty()) return refuse(doc, registry, node);
    const std::span<const ArraySpec> arrays = registry.arrays(block->kind);
    // An array limited to one element does not count as steps; at least one array with room for
    // two or more is needed to take a recording.
    if (std::any_of(arrays.begin(), arrays.end(), [](const ArraySpec& a) { return a.max_len > 1; }))
      return std::nullopt;
  }
  return fmt::format(
      "{} holds no step arrays, plays no file and is not a keyboard \u2014 a take records into a sequencer, records "
      "into a sampler, freezes a keyboard, or makes a curve with nothing selected",
      block ? block->name : std::string("that block"));
}

// Turns the keyboard's channel param, counted 1 to 16, into the 0 to 15 form used for filtering. A
// missing node, control or value, or a number outside the range, gives nothing, which leaves the
// arm without a channel.
std::optional<uint8_t> channel_of(const Document& doc, const Registry& registry, NodeId keyboard) {
  const NodeRecord* node = doc.node(keyboard);
  if (!node) return std::nullopt;
  const std::optional<uint16_t> control = registry.control_named(*node, "channel");
  if (!control) return std::nullopt;
  const std::optional<float> value = node->param(ControlId{*control});
  if (!value) return std::nullopt;
  const double channel = std::round(static_cast<double>(*value));
  // Checked after rounding and before the narrowing cast: 16.4 rounds to 16 and returns 15, while
  // 0 and NaN are turned away.
  if (!(channel >= 1 && channel <= 16)) return std::nullopt;
  return static_cast<uint8_t>(channel - 1);
}

RecordArm arm_for(const Document& doc, const Registry& registry, const RecordArmSetting& setting,
                  std::optional<NodeId> destination) {
  if (!destination) return setting.arm_curve();
  RecordArm arm = setting.arm(*destination);
  // Only a keyboard destination has its channel replaced; for other destinations the arm stays as
  // the setting made it.
  if (is_freeze(doc, destination)) arm.channel = channel_of(doc, registry, *destination);
  return arm;
}

// Works out from the engine frame whether an armed take is still counting in or already recording.
// The start frame itself belongs to the recording and falls in bar 1.
TakePhase TakePhase::at(const ArmedRecord& armed, uint64_t frame) {
  const double rate = armed.sample_rate >= 1 ? static_cast<double>(armed.sample_rate) : 1.0;
  const double bpm = static_cast<double>(armed.bpm);
  if (frame < armed.start) {
    const auto seconds = static_cast<float>(static_cast<double>(armed.start - frame) / rate);
    // Rounded up and held at 1 or more, so the count does not show zero while frames remain. With
    // 60000 frames left at 48000 Hz and 120 BPM, 1.25 s is 2.5 beats, shown as 3.
    const uint32_t beats = std::max<uint32_t>(1, count_u32(std::ceil(bpm * static_cast<double>(seconds) / 60.0)));
    return TakePhase{CountingIn{beats, seconds}};
  }
  // Frames in one bar: 4 beats at 120 BPM and 48000 Hz make 96000. A zero tempo gives infinity or
  // NaN, which count_u64 turns into a number, and the floor of 1 keeps the division below from
  // dividing by zero.
  const uint64_t per_bar =
      std::max<uint64_t>(1, count_u64(static_cast<double>(armed.bar_beats) * 60.0 / bpm * rate));
  const uint64_t whole = (frame - armed.start) / per_bar;
  // Bars are counted from 1, so 96000 frames past the start with 96000 per bar is bar 2. The limit
  // is tested before adding 1, because the sum would otherwise wrap when narrowed.
  const uint32_t bar =
      whole >= std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(whole + 1);
  return TakePhase{Recording{bar, armed.length_bars}};
}

std::string punch_out(std::optional<std::string_view> punch_key) {
  if (punch_key) return fmt::format("\u2325R (or {}) again", *punch_key);
  return "\u2325R again";
}

std::string armed_line(std::string_view destination, std::optional<uint32_t> length_bars,
                       std::optional<std::string_view> punch_key, float seconds) {
  // A take with a set length ends by itself, so the punch key is mentioned only for an open-ended
  // one.
  const std::string ending = length_bars ? fmt::format("it stops itself after {} bar(s)", *length_bars)
                                         : punch_out(punch_key) + " punches out";
  return fmt::format("armed: recording into {} on the next grid line ({:.1f} s) \u2014 play through the count-in; {}",
                     destination, seconds, ending);
}

std::string landing_failed(std::string_view what, const ApplyError& refusal) {
  // A NoteLane refusal carries a readable reason, such as the joined warnings from land_clip, so
  // it is shown as it stands; other refusals fall back to their debug text.
  if (const auto* lane = refusal.as<ApplyError::NoteLane>())
    return fmt::format("the {} did not land: {}", what, lane->why);
  return fmt::format("the {} did not land: {}", what, refusal.debug());
}

CurveLimits curve_limits(const Registry& registry) {
  CurveLimits limits;
  limits.max_lanes = 8;
  const ModuleSpec* spec = registry.get(kCurve);
  const KnobSpec* amount = spec ? spec->port_knob("amount") : nullptr;
  const KnobSpec* steps = spec ? spec->port_knob("steps") : nullptr;
  // A knob missing from the registry, or a missing curve block spec, gives the range 0 to 1, so
  // curve_take still receives limits.
  limits.amount = amount ? KnobRange{amount->min, amount->max} : KnobRange{0, 1};
  limits.steps = steps ? KnobRange{steps->min, steps->max} : KnobRange{0, 1};
  return limits;
}

// Adds one block and returns its id. A refusal is passed on as an error, whereas a success that
// reports no new node breaks the builder's contract and is treated as fatal.
NewId add(GraphBuilder& builder, NodeId scope, std::string_view kind, Pos at) {
  ApplyResult r = builder.apply_in(scope, cmd::AddNode{ModuleKind{std::string(kind)}, at});
  if (!r) return dorvek::unexpected(r.error());
  const auto* made = r->as<Applied::NewNode>();
  DORVEK_ASSERT(made != nullptr, "an AddNode reports the block it added");
  return made->id;
}

// Adds a clip and writes the sequence into it. The clip is already in the document when a later
// step fails, so call this inside a transaction, as land_freeze does.
dorvek::Result<LandedClip, ApplyError> land_clip(GraphBuilder& builder, const Registry& registry, NodeId scope,
                                                 const SequenceDoc& sequence, Pos at) {
  const NewId clip = add(builder, scope, kClip, at);
  if (!clip) return dorvek::unexpected(clip.error());
  FillCommands fill = fill_commands(*clip, registry.arrays(kClip), sequence);
  const bool notes = std::any_of(fill.commands.begin(), fill.commands.end(),
                                 [](const EditCommand& c) { return std::holds_alternative<cmd::SetNotes>(c); });
  // A fill without a SetNotes command would leave a clip with no notes written, so it is reported
  // as a failure. The fill's warnings become the reason, which landing_failed then prints.
  if (!notes)
    return dorvek::unexpected(ApplyError{ApplyError::NoteLane{ParamRef{*clip, ControlId{1}}, joined(fill.warnings, "; ")}});
  for (const EditCommand& c : fill.commands)
    if (ApplyResult r = builder.apply_in(scope, c); !r) return dorvek::unexpected(r.error());
  return LandedClip{*clip, std::move(fill.warnings)};
}

// Makes the curve block and a clock to drive it, then stores, cables and scales one lane per
// captured control. It stops at the first refused command with earlier ones already applied, so
// both landings run it inside transact.
NewId build(GraphBuilder& builder, const Registry& registry, const BlockPlaces& places, NodeId scope,
            const CurveTake& curve, Pos at, std::string_view division) {
  const NewId block = add(builder, scope, kCurve, at);
  if (!block) return block;
  // The place is asked for after the curve block has been added, so the search sees a document
  // that already contains it.
  const NewId clock = add(builder, scope, "clock", places.spawn_cell_for(builder.doc(), scope));
  if (!clock) return clock;
  const auto row = std::find_if(kDivisions.begin(), kDivisions.end(),
                                [&](const Division& d) { return d.label == division; });
  if (row != kDivisions.end()) {
    // The clock's control takes the row number in kDivisions, not the label, so reordering that
    // table changes what is written here. A label not found in the table leaves the control as
    // AddNode made it.
    const auto index = static_cast<float>(row - kDivisions.begin());
    if (auto r = builder.apply_in(scope, cmd::SetParam{ParamRef{*clock, ControlId{1}}, index}); !r)
      return dorvek::unexpected(r.error());
  }
  const auto step = [&](EditCommand c) { return applied(builder.apply_in(scope, c)); };
  // The arity is set before the loop, which addresses one port and one control per lane.
  if (auto r = step(cmd::SetArity{*block, curve.lanes.size()}); !r) return dorvek::unexpected(r.error());
  if (auto r = step(cmd::SetParam{ParamRef{*block, ControlId{2}}, curve.steps}); !r) return dorvek::unexpected(r.error());
  if (auto r = step(cmd::SetParam{ParamRef{*block, ControlId{1}}, curve.depth}); !r) return dorvek::unexpected(r.error());
  if (auto r = builder.connect_in(scope, {*clock, "out"}, {*block, "clock"}); !r) return dorvek::unexpected(r.error());
  const VariadicSpec* tail = registry.variadic(kCurve);
  for (size_t i = 0; i < curve.lanes.size(); ++i) {
    const CurveLane& lane = curve.lanes[i];
    const std::string port = lane_port(tail, i);
    if (auto r = step(cmd::SetSequence{ParamRef{*block, ControlId{lane_control(tail, i)}}, Sequence(lane.content)}); !r)
      return dorvek::unexpected(r.error());
    if (auto r = builder.connect_in(scope, {*block, port}, {lane.node, lane.port}); !r)
      return dorvek::unexpected(r.error());
    // The amount belongs to a cable, so it can be set only once the connection above exists; both
    // calls must use the same pair of ends.
    if (auto r = builder.set_edge_amount_in(scope, {*block, port}, {lane.node, lane.port}, lane.scale); !r)
      return dorvek::unexpected(r.error());
    // Also writes the target's own control to the value the take worked out for it, so cable
    // amount and base value are set together.
    if (auto r = step(cmd::SetParam{ParamRef{lane.node, lane.control}, lane.value_now}); !r)
      return dorvek::unexpected(r.error());
  }
  return *block;
}

// Moves cables from the keyboard's outputs to the clip's outputs of the same name. Names with no
// counterpart are gathered in stayed and their cables left alone. If the keyboard lies outside the
// scope, nothing moves and the result is an empty success.
dorvek::Result<Retargeted, ApplyError> retarget_outputs(GraphBuilder& builder, NodeId scope, NodeId keyboard,
                                                        NodeId clip) {
  const Document& doc = builder.doc();
  const NodeRecord* from = doc.node(keyboard);
  if (!from) return dorvek::unexpected(ApplyError{ApplyError::UnknownNode{keyboard}});
  const NodeRecord* to = doc.node(clip);
  if (!to) return dorvek::unexpected(ApplyError{ApplyError::UnknownNode{clip}});
  struct Move {
    Edge cable;
    PortId out;
    float amount;
  };
  // The moves are collected first and applied afterwards, because applying them changes the edge
  // list being walked. Each entry holds copies of the cable and its amount, since the amount must
  // be read before the cable is disconnected.
  std::vector<Move> moves;
  Retargeted result;
  if (from->owner == scope) {
    for (const Edge& cable : doc.edges) {
      if (doc.port_owner(cable.from) != keyboard) continue;
      const std::optional<PortTable::Found> entry = from->ports.entry_of(cable.from);
      if (!entry || entry->dir != PortDir::Output) continue;
      if (const std::optional<PortId> out = to->ports.port_by_name_and_dir(entry->name, PortDir::Output))
        moves.push_back(Move{cable, *out, doc.edge_amount(cable)});
      else if (std::find(result.stayed.begin(), result.stayed.end(), entry->name) == result.stayed.end())
        result.stayed.emplace_back(entry->name);
    }
  }
  for (const Move& m : moves) {
    if (auto r = builder.apply_in(scope, cmd::Disconnect{m.cable}); !r) return dorvek::unexpected(r.error());
    if (auto r = builder.apply_in(scope, cmd::Connect{m.out, m.cable.to}); !r) return dorvek::unexpected(r.error());
    // The old amount is put back only when it differs from 1, which relies on a new cable starting
    // at 1.
    if (m.amount != 1.0f)
      if (auto r = builder.apply_in(scope, cmd::SetEdgeAmount{Edge{m.out, m.cable.to}, m.amount}); !r)
        return dorvek::unexpected(r.error());
    ++result.moved;
  }
  return result;
}

// Fits the capture into a curve and builds it as one labelled transaction. A fit that fails
// returns before the patch is touched, with the fit's own message.
dorvek::Result<RecordOutcome, std::string> land_curve(GraphBuilder& builder, const Registry& registry,
                                                      const BlockPlaces& places, NodeId scope,
                                                      const ArmedRecord& armed, double beats, const Capture& capture) {
  auto curve = curve_take(builder.doc(), registry, armed, capture, curve_limits(registry), beats);
  if (!curve) return dorvek::unexpected(curve.error());
  const Pos at = places.spawn_cell_for(builder.doc(), scope);
  const size_t lanes = curve->lanes.size();
  const std::string label = lanes == 1 ? std::string("record into cv_curve \u2014 1 lane")
                                       : fmt::format("record into cv_curve \u2014 {} lanes", lanes);
  // The fitted curve is borrowed by the lambda and not consumed, as the report below still reads
  // its lanes and moves out its warnings and sequence.
  const NewId block = builder.transact(builder.author(), label, [&](GraphBuilder& g) {
    return build(g, registry, places, scope, *curve, at, armed.div);
  });
  if (!block) return dorvek::unexpected(landing_failed("take", block.error()));

  RecordOutcome out;
  out.kind = RecordOutcome::Kind::Curve;
  out.block = name_or(builder.doc(), *block, kCurve);
  curve_lines(registry, *curve, out);
  out.count = count_u32(static_cast<double>(curve->steps));
  out.warnings = std::move(curve->warnings);
  out.idle = std::move(curve->idle);
  out.sequence = std::move(curve->sequence);
  out.node = *block;
  out.cycle_beats = beats;
  out.seconds = curve->seconds;
  return out;
}

// Turns a take played into a keyboard into a clip standing in the keyboard's place, with matching
// output cables moved over and, if asked, a curve for the knobs. Checks and fitting come first, so
// a take without length or notes is refused before the patch changes.
dorvek::Result<RecordOutcome, std::string> land_freeze(GraphBuilder& builder, const Registry& registry,
                                                       const BlockPlaces& places, NodeId scope,
                                                       const ArmedRecord& armed, double beats, const Capture& capture,
                                                       bool curve_knobs) {
  const NodeRecord* played = armed.into ? builder.doc().node(*armed.into) : nullptr;
  if (!played) return dorvek::unexpected(std::string("the keyboard this take was played into is no longer in the patch"));
  const NodeId keyboard = *armed.into;
  // Name and position are copied now because the keyboard is moved below, and the clip needs the
  // place where it stood.
  const std::string name = played->name;
  const Pos stood = played->pos;

  const auto seconds = static_cast<float>(60.0 * beats / static_cast<double>(armed.bpm));
  // Catches a zero tempo, which gives infinity or NaN, as well as a zero or negative length. Later
  // steps divide by a span that is at least this long.
  if (!std::isfinite(seconds) || !(seconds > 0))
    return dorvek::unexpected(fmt::format("a take of {} beat(s) at {} BPM has no length",
                                          dorvek::serial::display_f64(beats), dorvek::serial::display_f32(armed.bpm)));
  // A partly filled bar counts as a whole one: 10 beats in bars of 4 is 2.5, so 3 bars.
  const uint32_t bars = std::max<uint32_t>(1, count_u32(std::ceil(beats / static_cast<double>(armed.bar_beats))));

  Fitted fitted = fit(capture, builder.doc(), registry, kFitTolerance);
  std::vector<std::string> warnings = fitted.warnings;
  // The longer of the take and the fitted gesture, so that notes running past the take's end still
  // scale into the 0 to 1 range.
  const float span = std::max(seconds, gesture_duration(fitted.gesture));

  std::vector<NoteEvent> notes;
  if (fitted.gesture.notes) {
    notes.reserve(fitted.gesture.notes->size());
    for (const NoteSpec& n : *fitted.gesture.notes)
      notes.push_back(NoteEvent{n.start_s / span, n.duration_s / span, (static_cast<float>(n.key) - 69.0f) / 12.0f,
                                n.velocity, std::nullopt});
  }
  if (notes.empty())
    return dorvek::unexpected(fmt::format("nothing played into {} during the take \u2014 the keyboard stays", name));
  const size_t note_count = notes.size();
  SeqLane lane;
  lane.name = "notes";
  lane.resolution = CAPTURE_RESOLUTION;
  lane.positions = Positions::Free;
  lane.role = Role::Pitch;
  lane.space = ValueSpace::Natural;
  lane.polarity = Polarity::Unipolar;
  lane.bars = static_cast<float>(bars);
  lane.content = std::move(notes);
  SequenceDoc sequence = SequenceDoc::make(name, {std::move(lane)});
  // Keeps the length the fractions were taken from, so a start multiplied by it gives seconds
  // again.
  sequence.ref_dur_s = span;

  std::optional<CurveTake> curve;
  if (curve_knobs && !capture.params.empty()) {
    auto made = curve_take(builder.doc(), registry, armed, capture, curve_limits(registry), beats);
    if (made) {
      warnings = made->warnings;
      curve = std::move(*made);
    } else {
      // A failed knob curve does not stop the freeze: its reason becomes a warning, curve stays
      // empty, and the notes still land.
      warnings.push_back(made.error());
    }
  }

  const Pos cell = places.spawn_cell_for(builder.doc(), scope);
  std::string label = fmt::format("freeze {} \u2192 {} \u00b7 {} bar(s) \u00b7 {} note(s)", name, kClip, bars, note_count);
  if (curve) label += fmt::format(" \u00b7 {} knob(s)", curve->lanes.size());

  struct Frozen {
    LandedClip clip;
    Retargeted outputs;
  };
  auto frozen = builder.transact(builder.author(), label, [&](GraphBuilder& g) -> dorvek::Result<Frozen, ApplyError> {
    // The keyboard steps aside to the free cell first, which leaves its old position clear for the
    // clip.
    if (auto r = g.apply_in(scope, cmd::SetPosition{keyboard, cell}); !r) return dorvek::unexpected(r.error());
    auto clip = land_clip(g, registry, scope, sequence, stood);
    if (!clip) return dorvek::unexpected(clip.error());
    // Both records are looked up again here, after the edits above, instead of reusing the pointer
    // taken before the transaction.
    const NodeRecord* keys = g.doc().node(keyboard);
    const NodeRecord* made = g.doc().node(clip->clip);
    DORVEK_ASSERT(keys && made, "the keyboard and its clip are in the patch");
    for (const auto& [control, value] : VoiceConfig::params_on(VoiceConfig::of(*keys), *made))
      if (auto r = g.apply_in(scope, cmd::SetParam{ParamRef{clip->clip, ControlId{control}}, value}); !r)
        return dorvek::unexpected(r.error());
    // Needs the clip to exist, since outputs are matched by name against its ports.
    auto outputs = retarget_outputs(g, scope, keyboard, clip->clip);
    if (!outputs) return dorvek::unexpected(outputs.error());
    if (curve) {
      // The cell is asked for anew because the keyboard now occupies the one found before the
      // transaction.
      const NewId block = build(g, registry, places, scope, *curve, places.spawn_cell_for(g.doc(), scope), armed.div);
      if (!block) return dorvek::unexpected(block.error());
    }
    return Frozen{std::move(*clip), std::move(*outputs)};
  });
  if (!frozen) return dorvek::unexpected(landing_failed("take", frozen.error()));

  const NodeId clip = frozen->clip.clip;
  warnings.insert(warnings.end(), frozen->clip.problems.begin(), frozen->clip.problems.end());
  if (!frozen->outputs.stayed.empty())
    warnings.push_back(fmt::format("{} cable(s) stayed on {} \u2014 a {} has no {} output",
                                   frozen->outputs.stayed.size(), name, kClip, joined(frozen->outputs.stayed, "/")));
  // Run on the finished patch, and narrowed to voice budget findings about the new clip, so other
  // diagnostics in the document do not show up as warnings of this take.
  for (const graph::validate::Diagnostic& d : graph::validate::validate(builder.doc(), registry))
    if (d.kind == graph::validate::DiagnosticKind::VoiceBudget && d.node == clip) warnings.push_back(d.message);

  RecordOutcome out;
  out.kind = RecordOutcome::Kind::Freeze;
  out.block = name_or(builder.doc(), clip, kClip);
  out.landed.emplace_back(fmt::format("notes ({} cable(s) moved)", frozen->outputs.moved), note_count);
  if (curve) curve_lines(registry, *curve, out);
  // For a freeze the count is in bars, whereas land_curve puts the number of steps in the same
  // field.
  out.count = bars;
  out.seconds = seconds;
  out.sequence = std::move(sequence);
  out.idle = std::move(fitted.idle);
  out.warnings = std::move(warnings);
  out.node = clip;
  out.cycle_beats = beats;
  return out;
}

}  // namespace vesk::take
