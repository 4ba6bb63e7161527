/*
 * Compiles a gesture whose targets are written as text into frame-based lanes and notes, along
 * with labels and warnings. Each lane's text is resolved against the document to a LaneTarget and
 * a readable label, then its movement goes to a GestureBuilder, which does the numeric checks.
 * Notes are scheduled after the lanes, and the builder is then consumed to give the finished
 * gesture. The first error ends the compile and discards the output, while warnings gather beside
 * a result that still plays. The resolving helpers build on one another, from node to port or
 * control to whole target, and the later ones assert that the node was resolved first.
 */
#include "vesk_engine/edit/gesture_compile.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_engine/edit/gesture_builder.hpp"
#include "vesk_engine/runtime/live.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "edit/text.hpp"

namespace vesk::gesture {

namespace {

using dorvek::unexpected;
using dorvek::serial::debug_str;
using dorvek::serial::display_f32;

std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  const size_t b = s.find_first_not_of(kBlank);
  // Text that is all blanks gives an empty view. Otherwise the result points into the caller's
  // text and lives no longer than it does.
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kBlank) - b + 1);
}

// "node.name" split at the last dot; both parts non-empty.
std::optional<std::pair<std::string_view, std::string_view>> split_dot(std::string_view text) {
  // Searching from the right lets the node part contain dots itself: "a.b.c" splits into "a.b" and
  // "c".
  const size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return std::nullopt;
  return std::pair{text.substr(0, dot), text.substr(dot + 1)};
}

// Four views into the text given to split_edge, so that text must outlive them.
struct EdgeText {
  std::string_view from_node, from_port, to_node, to_port;
};
std::optional<EdgeText> split_edge(std::string_view text) {
  // Splits at the first arrow and trims each side, so spaces around the arrow are optional:
  // "9:0.out -> 7:0.cutoff" gives "9:0", "out", "7:0" and "cutoff".
  const size_t arrow = text.find("->");
  if (arrow == std::string_view::npos) return std::nullopt;
  const auto from = split_dot(trim(text.substr(0, arrow)));
  const auto to = split_dot(trim(text.substr(arrow + 2)));
  if (!from || !to) return std::nullopt;
  return EdgeText{from->first, from->second, to->first, to->second};
}

std::string malformed_param(std::string_view text) {
  return "malformed gesture param " + debug_str(text) +
         " \u2014 expected \"<node>.<control>\", e.g. \"7:0.cutoff\" (node ids come from get_graph)";
}

std::string malformed_edge(std::string_view text) {
  return "malformed gesture edge " + debug_str(text) +
         " \u2014 expected \"<node>.<port> -> <node>.<port>\", e.g. \"9:0.out -> 7:0.cutoff\" (node ids and port "
         "names come from get_graph)";
}

// For ids that resolve_node has already accepted. An unknown id here is a programming error and
// trips the assertion, unlike bad user text, which comes back as an error string.
const NodeRecord& record_of(const Document& document, NodeId node) {
  const NodeRecord* record = document.node(node);
  DORVEK_ASSERT(record != nullptr, "resolved");
  return *record;
}

// The lenient counterpart of record_of: with no id or no such node it returns an empty name, which
// is enough for a label.
std::string node_name(const Document& document, std::optional<NodeId> node) {
  const NodeRecord* record = node ? document.node(*node) : nullptr;
  return record ? record->name : std::string();
}

// A compile error from any text.
CompileError fail(std::string text) { return CompileError{std::move(text)}; }

// The breakpoints of a points lane, in seconds.
std::vector<GestureBuilder::Breakpoint> breakpoints(const Sequence::Points& p, float unit) {
  std::vector<GestureBuilder::Breakpoint> out;
  out.reserve(p.points.size());
  for (const Point& pt : p.points) out.push_back({pt.t * unit, pt.value, pt.curve});
  return out;
}

// Hands one lane's movement to the builder; times are multiplied by `unit` (seconds per unit).
dorvek::Result<dorvek::Ok, GestureError> build_lane(GestureBuilder& builder, const LaneTarget& target,
                                                    const Sequence& sequence, float unit) {
  return std::visit(
      edit_text::Overload{
          [&](const Sequence::Ramp& r) {
            // The start value is passed on still optional, because the builder picks a different
            // default for verbatim and summed lanes.
            return builder.ramp(target, r.from, r.to, r.at.value_or(0.0f) * unit, r.dur * unit,
                                r.curve.value_or(Curve::Lin));
          },
          [&](const Sequence::Points& p) {
            // Kept in a local because points() takes a span, which needs the vector alive for the
            // whole call.
            const auto bps = breakpoints(p, unit);
            return builder.points(target, bps, p.curve.value_or(Curve::Lin));
          },
          [&](const Sequence::Lfo& l) {
            // The rate is divided by the unit where times are multiplied, because it counts cycles
            // per unit. At 120 BPM the unit is 0.5 s, so one cycle per beat becomes 1 / 0.5 = 2
            // Hz.
            return builder.lfo(target, l.shape.value_or(LfoShape::Sine), l.center, l.rate_hz / unit, l.depth,
                               l.phase.value_or(0.0f), l.at.value_or(0.0f) * unit, l.dur * unit);
          },
      },
      sequence.kind);
}

}  // namespace

// Gives separate messages for text that does not parse as an id and for a well-formed id that
// matches no node, so the caller knows whether to fix the spelling or look the node up again.
dorvek::Result<NodeId, std::string> resolve_node(const Document& document, std::string_view text) {
  const auto parsed = parse_id(text);
  if (!parsed)
    return unexpected("malformed node id " + debug_str(text) + " (expected \"index:generation\", e.g. \"3:0\")");
  const NodeId id{parsed->first, parsed->second};
  if (document.node(id) == nullptr) return unexpected("no node " + std::string(text) + " in the graph (see get_graph)");
  return id;
}

// The node must already be resolved, since record_of asserts on it. On a miss the message lists
// the node's own params.
dorvek::Result<uint16_t, std::string> resolve_control(const Registry& registry, const Document& document, NodeId node,
                                                      std::string_view name) {
  const NodeRecord& record = record_of(document, node);
  if (const auto control = registry.control_named(record, name)) return *control;
  std::vector<std::string> names;
  names.reserve(record.params.size());
  for (const ParamValue& p : record.params) names.push_back(p.name);
  return unexpected("node " + record.name + " has no param " + debug_str(name) +
                    "; its params are: " + edit_text::join(names));
}

dorvek::Result<PortId, std::string> resolve_port_dir(const Document& document, NodeId node, std::string_view name,
                                                     PortDir direction) {
  if (const auto p = document.port_by_name_and_dir(node, name, direction)) return *p;
  // Falls back to a port of that name in whatever direction it has, so success does not prove the
  // direction asked for. edge_ref still demands that the resulting pair match an existing cable.
  if (const auto p = document.port_by_name(node, name)) return *p;
  const NodeRecord& record = record_of(document, node);
  std::vector<std::string> names;
  for (std::string_view n : record.ports.names()) names.emplace_back(n);
  return unexpected("node " + record.name + " has no port " + debug_str(name) +
                    "; its ports are: " + edit_text::join(names));
}

// Both nodes are resolved before either port, as the port lookup needs a known node to list its
// ports. With several mistakes in the text, the error names the first in the order source node,
// destination node, source port, destination port.
dorvek::Result<std::pair<PortId, PortId>, std::string> resolve_endpoints(const Document& document,
                                                                         std::string_view from_node,
                                                                         std::string_view from_port,
                                                                         std::string_view to_node,
                                                                         std::string_view to_port) {
  auto from = resolve_node(document, from_node);
  if (!from) return unexpected(from.error());
  auto to = resolve_node(document, to_node);
  if (!to) return unexpected(to.error());
  auto out = resolve_port_dir(document, *from, from_port, PortDir::Output);
  if (!out) return unexpected(out.error());
  auto in = resolve_port_dir(document, *to, to_port, PortDir::Input);
  if (!in) return unexpected(in.error());
  return std::pair{*out, *in};
}

// For "7:0.cutoff" the part "7:0" goes to resolve_node and "cutoff" is then looked up on that
// node.
dorvek::Result<ParamRef, std::string> param_ref(const Registry& registry, const Document& document,
                                                std::string_view text) {
  const auto parts = split_dot(text);
  if (!parts) return unexpected(malformed_param(text));
  auto node = resolve_node(document, parts->first);
  if (!node) return unexpected(node.error());
  auto control = resolve_control(registry, document, *node, parts->second);
  if (!control) return unexpected(control.error());
  return ParamRef{*node, ControlId{*control}};
}

dorvek::Result<Edge, std::string> edge_ref(const Document& document, std::string_view text) {
  const auto parts = split_edge(text);
  if (!parts) return unexpected(malformed_edge(text));
  auto ends = resolve_endpoints(document, parts->from_node, parts->from_port, parts->to_node, parts->to_port);
  if (!ends) return unexpected(ends.error());
  const Edge edge{ends->first, ends->second};
  // Two valid ports are not enough: the exact pair has to be among the document's cables, because
  // a depth lane has nothing to move without one.
  if (std::find(document.edges.begin(), document.edges.end(), edge) == document.edges.end())
    return unexpected("there is no cable " + std::string(text) +
                      " in the patch \u2014 a depth lane moves an existing cable's depth (see get_graph's edges, or "
                      "connect one first)");
  return edge;
}

Resolved knob_target(const Registry& registry, const Document& document, std::string_view text) {
  auto ref = param_ref(registry, document, text);
  if (!ref) return unexpected(ref.error());
  // Dereferenced without a test because param_ref has just succeeded on the same text, which it
  // can do only if the text splits.
  const std::string_view control_name = split_dot(text)->second;
  const NodeRecord& record = record_of(document, ref->node);
  const auto knob = registry.knob_on(record, ref->control.value);
  if (!knob)
    return unexpected("param " + debug_str(control_name) + " of " + record.name +
                      " has no knob to sweep (only knob-carrying params can carry a gesture lane)");
  LaneTarget t;
  t.write = *ref;
  t.taper = knob->taper;
  t.knee = knob->taper_param;
  t.min = knob->min;
  t.max = knob->max;
  // A param with no stored value starts from the knob's default, and this becomes both the implied
  // start of a ramp and the lane's restore value.
  t.current = record.param(ref->control).value_or(knob->default_value);
  // Targets start out verbatim; compile() switches this off later when the lane asks for an
  // offset.
  t.verbatim = true;
  t.space = ValueSpace::Natural;
  // The knob's display name; a kind that gives none is named by the node's param.
  std::string name(knob->name);
  // The empty-name test makes the first matching param win. If none matches, the name typed by the
  // caller is used below.
  for (const ParamValue& p : record.params)
    if (name.empty() && p.control == ref->control) name = p.name;
  if (name.empty()) name = std::string(control_name);
  return std::pair{t, record.name + "." + name};
}

Resolved depth_target(const Document& document, std::string_view text) {
  auto edge = edge_ref(document, text);
  if (!edge) return unexpected(edge.error());
  LaneTarget t;
  t.write = *edge;
  t.taper = Taper::Linear;
  t.knee = 0;
  // A cable's depth is signed, so the lane may cross zero and invert the modulation.
  t.min = -1;
  t.max = 1;
  t.current = document.edge_amount(*edge);
  t.verbatim = true;
  t.space = ValueSpace::Natural;
  std::string label = node_name(document, document.port_owner(edge->from)) + " -> " +
                      node_name(document, document.port_owner(edge->to)) + " depth";
  return std::pair{t, std::move(label)};
}

// Has three outcomes: an empty optional when the text lacks the "macro." prefix and should be read
// as an ordinary param, a slot number, or an error. Once the prefix is there, a bad slot is an
// error rather than a reason to try the text as a node's param.
dorvek::Result<std::optional<uint8_t>, std::string> macro_slot(std::string_view text) {
  constexpr std::string_view kPrefix = "macro.";
  if (text.size() < kPrefix.size() || text.substr(0, kPrefix.size()) != kPrefix) return std::optional<uint8_t>{};
  std::string_view rest = text.substr(kPrefix.size());
  // One leading plus sign is accepted, so "macro.+3" means slot 3, but "macro.+" leaves nothing
  // and is refused.
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  bool good = !rest.empty();
  uint64_t value = 0;
  for (char c : rest) {
    // Stopping as soon as the value exceeds 7 bounds it at 79, so a long run of digits cannot
    // overflow. "macro.12" reaches 12 and is refused after the loop, "macro.123" stops at the 3,
    // and "macro.007" is slot 7.
    if (c < '0' || c > '9' || value > 7) {
      good = false;
      break;
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!good || value > 7)
    return unexpected(debug_str(text) + " names no host macro \u2014 a macro lane is \"macro.<slot>\" with slot 0-7");
  return std::optional<uint8_t>{static_cast<uint8_t>(value)};
}

std::pair<LaneTarget, std::string> macro_target(uint8_t slot, const std::array<float, 8>& macros) {
  // Guards the array access below; text that came through macro_slot already satisfies it.
  DORVEK_ASSERT(slot < 8, "a macro slot is 0..7");
  LaneTarget t;
  t.write = MacroWrite{slot};
  t.taper = Taper::Linear;
  t.knee = 0;
  t.min = 0;
  t.max = 1;
  t.current = macros[slot];
  t.verbatim = true;
  t.space = ValueSpace::Natural;
  // The label counts from one while the address counts from zero, so "macro.0" is shown as "macro
  // 1".
  return {t, "macro " + std::to_string(slot + 1)};
}

// Writes the form macro_slot reads, with the slot counted from zero.
std::string macro_address(uint8_t slot) { return "macro." + std::to_string(slot); }

bool has_macro_in(const Document& document) {
  for (const auto& [id, record] : document.nodes)
    if (record.kind == "macro_in") return true;
  return false;
}

// Turns each note into an on edge and an off edge, all in one sorted list. The first invalid note
// refuses the whole schedule.
dorvek::Result<std::vector<NoteEdge>, std::string> note_schedule(std::span<const NoteSpec> notes,
                                                                 std::span<const std::optional<uint8_t>> channels,
                                                                 uint32_t tag, float sample_rate) {
  std::vector<NoteEdge> edges;
  edges.reserve(notes.size() * 2);
  const double rate = static_cast<double>(sample_rate);
  for (size_t j = 0; j < notes.size(); ++j) {
    const NoteSpec& n = notes[j];
    if (n.key > 127) return unexpected("note key must be 0..=127, got " + std::to_string(n.key));
    const float velocity = n.velocity.value_or(kNoteSpecDefaultVelocity);
    // The negated range test also refuses NaN, for which both comparisons are false.
    if (!(velocity >= 0.0f && velocity <= 1.0f))
      return unexpected("note velocity must be in [0, 1], got " + display_f32(velocity));
    if (!std::isfinite(n.start_s) || n.start_s < 0.0f)
      return unexpected("note start_s must be >= 0, got " + display_f32(n.start_s));
    if (!std::isfinite(n.duration_s) || !(n.duration_s > 0.0f))
      return unexpected("note duration_s must be > 0, got " + display_f32(n.duration_s));
    const uint64_t on = frames_from_seconds(static_cast<double>(n.start_s), rate);
    uint64_t off = frames_from_seconds(static_cast<double>(n.start_s + n.duration_s), rate);
    // A note shorter than a frame would otherwise switch off on the frame it starts, so its end
    // moves one frame later, except at the largest frame, where adding one would wrap. At 48000 Hz
    // a note at 1 s lasting 0.5 s runs from 48000 to 72000 and is left alone.
    if (off <= on) off = on == UINT64_MAX ? on : on + 1;
    // The low 20 bits hold the note's index and the upper 12 the low bits of the tag: tag 3 and
    // index 5 give 3145733. Both edges carry the same id, which ties an off to its on. Indexes
    // repeat after 1048576 notes.
    const uint32_t id = (tag << 20) | (static_cast<uint32_t>(j) & 0xFFFFFu);
    // The channel list may be shorter than the note list, or empty as compile() passes it; notes
    // beyond its end get no channel.
    const std::optional<uint8_t> channel = j < channels.size() ? channels[j] : std::nullopt;
    edges.push_back(NoteEdge{true, velocity, id, on, channel, n.key});
    edges.push_back(NoteEdge{false, 0.0f, id, off, channel, n.key});
  }
  // Edges were added note by note, so where notes overlap an earlier note's off sits before a
  // later note's on that happens first.
  sort_note_edges(edges);
  return edges;
}

dorvek::Result<CompileOutput, CompileError> compile(const CompileContext& context, const Gesture& gesture) {
  DORVEK_ASSERT(context.document != nullptr && context.registry != nullptr, "a gesture compiles against a document");
  const Document& document = *context.document;
  const Registry& registry = *context.registry;
  // A note list that is present but empty counts the same as none.
  const size_t note_count = gesture.notes ? gesture.notes->size() : 0;
  if (gesture.lanes.empty() && note_count == 0)
    return unexpected(fail("a gesture needs at least one lane (ramp, points, or lfo) or one note"));
  if (gesture.lanes.size() > CompiledGesture::kMaxLanes)
    return unexpected(fail(fmt::format("a gesture may carry at most {} lanes, got {}", CompiledGesture::kMaxLanes,
                                       gesture.lanes.size())));

  float unit = 1.0f;
  if (gesture.units == TimeUnits::Beats) {
    // NaN is handled apart because std::max would hand it back. Tempos below 1 are raised to 1,
    // which keeps the division finite and a beat at no more than 60 s. The unit scales lanes only;
    // note times are already in seconds.
    const float bpm = std::isnan(context.bpm) ? 1.0f : std::max(context.bpm, 1.0f);
    unit = 60.0f / bpm;
  }
  const bool hold = gesture.release == Release::Hold;
  GestureBuilder builder(context.loop_mode, context.sample_rate, hold);
  CompileOutput out;
  std::vector<LaneWrite> writes;
  for (const Lane& lane : gesture.lanes) {
    // Must come before the branches below, since the else branch dereferences lane.param without
    // testing it.
    if (const auto e = lane_target_error(lane)) return unexpected(fail(std::string(target_error_text(*e))));
    LaneTarget target;
    std::string label;
    if (lane.edge) {
      auto resolved = depth_target(document, *lane.edge);
      if (!resolved) return unexpected(fail(resolved.error()));
      std::tie(target, label) = std::move(*resolved);
      // The plan is optional. When one is given, the cable must also exist there, not just in the
      // document.
      if (context.plan && !context.plan->edges.contains(std::get<Edge>(target.write)))
        return unexpected(fail(
            "the compiled patch carries no depth for " + *lane.edge +
            " \u2014 a cable at unity into a plain (non-knob) input is summed directly, so there is nothing to move. "
            "Set its amount once with set_modulation_amount, or sweep the destination knob instead"));
    } else {
      const std::string& param = *lane.param;
      auto slot = macro_slot(param);
      if (!slot) return unexpected(fail(slot.error()));
      // The outer test above asked whether the text was valid; this inner one asks whether it
      // named a macro at all.
      if (*slot) {
        std::tie(target, label) = macro_target(**slot, context.macros);
        const bool bound = document.macros[**slot].has_value();
        // This is a warning rather than an error: the lane is still compiled and writes the macro,
        // even if nothing reads it now.
        if (!bound && !has_macro_in(document))
          out.warnings.push_back(param +
                                 " reaches nothing in this patch: no macro_in block reads the bank and no knob is bound "
                                 "to macro slot " +
                                 std::to_string(**slot) + " \u2014 the lane is played and nothing hears it");
      } else {
        auto resolved = knob_target(registry, document, param);
        if (!resolved) return unexpected(fail(resolved.error()));
        std::tie(target, label) = std::move(*resolved);
        if (context.plan && !knows_param(*context.plan, std::get<ParamRef>(target.write)))
          return unexpected(fail("the compiled patch has no slot for " + label +
                                 " \u2014 a gesture can only sweep a param that reaches the audio graph"));
        if (target.taper == Taper::Stepped)
          out.warnings.push_back(label +
                                 " is a stepped selector, so its lane holds each value and jumps rather than "
                                 "interpolating (interpolating a selector would be meaningless)");
      }
      // From here on the lane's numbers are offsets added to the control, which changes the range
      // the builder allows and the default start. Cable depths never reach this branch, so they
      // stay verbatim.
      if (lane.offset) {
        target.verbatim = false;
        target.space = *lane.offset;
      }
    }
    out.lanes.push_back(label);
    // This lane's label is already in out.lanes but its target joins writes only after the loop,
    // so a lane is not compared with itself. Apart from that the two lists share indexes, which is
    // how the first lane's label is found. Stopping at the first match gives at most one warning
    // per lane.
    for (size_t i = 0; i < writes.size(); ++i) {
      if (writes[i] != target.write) continue;
      out.warnings.push_back("two lanes target " + out.lanes[i] +
                             "; within a control block the last one written wins, so the earlier lane is inaudible");
      break;
    }
    writes.push_back(target.write);
    // Macro and cable targets are left out, and a param targeted by two lanes is listed twice.
    if (const auto* p = std::get_if<ParamRef>(&target.write)) out.knobs.push_back(*p);
    auto built = build_lane(builder, target, lane.sequence, unit);
    if (!built) return unexpected(fail("lane on " + label + ": " + built.error().message()));
  }

  std::vector<NoteEdge> edges;
  if (gesture.notes) {
    // The gesture id, cut to 32 bits, becomes the tag from which the note ids are made.
    auto scheduled = note_schedule(*gesture.notes, {}, static_cast<uint32_t>(context.id), context.sample_rate);
    if (!scheduled) return unexpected(fail(scheduled.error()));
    edges = std::move(*scheduled);
  }
  // Called even without notes; an empty list passes through, and build() then relies on the lanes
  // alone.
  if (auto n = builder.notes(std::move(edges)); !n) return unexpected(fail(n.error().message()));
  auto built = std::move(builder).build(context.id);
  if (!built) return unexpected(fail(built.error().message()));
  out.gesture = std::move(*built);
  // Counts notes as written, not the two edges made from each.
  out.notes = note_count;

  if (hold)
    out.warnings.push_back(
        "release \"hold\" leaves every swept knob where its lane ended for the rest of the render; the patch itself "
        "is unchanged, so call set_param to make a value real (that is an undoable edit)");
  // The length is one past the last frame, so this compares the last frame itself. With 48000
  // rendered frames, numbered 0 to 47999, a lane ending at frame 48000 already triggers the
  // warning.
  if (context.render && out.gesture.length - 1 >= context.render_frames) {
    const double rate = static_cast<double>(context.sample_rate);
    out.warnings.push_back(fmt::format(
        "the gesture runs to {:.3f} s but the render is {:.3f} s long \u2014 the tail past the end is not rendered",
        static_cast<double>(out.gesture.length - 1) / rate, static_cast<double>(context.render_frames) / rate));
  }
  return out;
}

}  // namespace vesk::gesture
