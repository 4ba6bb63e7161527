// Controller resolution: the per-row resolvers and the per-port table.

#include "vesk_midi/resolve.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>

#include "dorvek_midi/message.hpp"
#include "dorvek_serial/text.hpp"
#include "texts.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::midi {

using dorvek::unexpected;
using dorvek::serial::debug_str;

namespace {

// Exclusive bound for the row resolvers below, each of which tests it before looking at the rest
// of its row.
constexpr std::uint16_t kCcSources = 130;

std::string joined(const std::vector<std::string_view>& names) { return fmt::format("{}", fmt::join(names, ", ")); }

// The node whose id text or name equals `text`, refusing a text two nodes answer to.
dorvek::Result<std::pair<NodeId, const NodeRecord*>, std::string> node_by_id_or_name(std::string_view label,
                                                                                      std::string_view text,
                                                                                      const Document& doc) {
  // The scan goes on after a match so that a second one is noticed, such as one node's name being
  // equal to another node's id text. The returned pointer refers into doc and is valid only as
  // long as that node stays there.
  std::optional<std::pair<NodeId, const NodeRecord*>> found;
  const std::optional<NodeId> as_id = id_of_text(text);
  for (const auto& [id, rec] : doc.nodes) {
    if (rec.name != text && id != as_id) continue;
    if (found) return unexpected(fmt::format(text::kAmbiguous, label, debug_str(text)));
    found.emplace(id, &rec);
  }
  if (!found) return unexpected(fmt::format(text::kNoNode, label, text));
  return *found;
}

// Bars and grid interval of a quantisation; nothing for a grid without an interval.
std::optional<std::pair<double, double>> spacing(const LaunchQuantize& q) {
  // A bar count and a beat interval exclude each other: one of the two is 0, and both are 0 for an
  // immediate launch. Callers turn a missing pair into an error that the launch never fires.
  if (const auto* bar = std::get_if<LaunchQuantize::Bar>(&q.value)) return std::pair{double(bar->count), 0.0};
  if (std::holds_alternative<LaunchQuantize::Immediate>(q.value)) return std::pair{0.0, 0.0};
  const auto beats = q.interval_beats(4.0f);
  if (!beats) return std::nullopt;
  return std::pair{0.0, *beats};
}

ResolvedState plain(const LaunchState& s) {
  switch (s.kind) {
    case LaunchState::Kind::On: return {ResolvedState::On, 0};
    case LaunchState::Kind::Off: return {ResolvedState::Off, 0};
    // Takes in the remaining kinds. resolve_states handles Pattern itself before it calls this, so
    // a pattern doesn't end up as a toggle.
    default: return {ResolvedState::Toggle, 0};
  }
}

}  // namespace

std::string node_id_str(NodeId id) { return id.text(); }

std::optional<NodeId> id_of_text(std::string_view text) {
  const auto parsed = parse_id(text);
  if (!parsed) return std::nullopt;
  const NodeId id{parsed->first, parsed->second};
  // Accepts only the exact spelling that text() produces. Any other spelling that parses to the
  // same id is rejected, so it can still be looked up as a name.
  if (id.text() != text) return std::nullopt;
  return id;
}

// Matches by id alone, without the name look-up of node_by_id_or_name. The pointer refers into
// doc.
std::optional<std::pair<NodeId, const NodeRecord*>> node_by_text(const Document& doc, std::string_view text) {
  const auto id = id_of_text(text);
  if (!id) return std::nullopt;
  const NodeRecord* rec = doc.node(*id);
  if (!rec) return std::nullopt;
  return std::pair{*id, rec};
}

float CcTarget::value(float x) const noexcept {
  // Comparisons rather than std::clamp: a NaN position or scale falls to 0.
  const float t = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
  const float s = scale > 0.0f ? (scale < 1.0f ? scale : 1.0f) : 0.0f;
  // Inversion comes before scaling, so an inverted knob still sweeps the lower part of its range.
  // With 0 to 10, scale 0.5 and inversion, x = 0 gives 5 and x = 1 gives 0.
  const float v = invert ? 1.0f - t : t;
  float y = min + (s * v) * (max - min);
  // Rounds to the nearest whole number, halves away from zero: 2.5 gives 3 and -1.5 gives -2. The
  // offset is just under 0.5 because adding a full 0.5 to a value slightly below 0.5 can round up
  // to 1 in float.
  if (stepped) y = std::trunc(y + std::copysign(0.49999997f, y));
  return y;
}

// No value means there is no objection, which includes an unknown node; callers have to check for
// that on their own.
std::optional<std::string> refusal(const Document& doc, const ParamRef& param, const Registry& registry) {
  const NodeRecord* rec = doc.node(param.node);
  if (!rec || !registry.is_structural(rec->kind, param.control.value)) return std::nullopt;
  std::string_view name = text::kThatControl;
  for (const ParamValue& p : rec->params)
    if (p.control == param.control) {
      name = p.name;
      break;
    }
  return fmt::format(text::kStructural, rec->name, debug_str(name));
}

dorvek::Result<KnobFound, std::string> knob_spec(std::string_view label, std::string_view node,
                                                 std::string_view control, const Document& doc,
                                                 const Registry& registry) {
  const auto found = node_by_text(doc, node);
  if (!found) return unexpected(fmt::format(text::kNoNode, label, node));
  const auto [id, rec] = *found;
  const auto c = registry.control_named(*rec, control);
  if (!c) {
    // The error lists the node's param names so that the reader can pick one that exists.
    std::vector<std::string_view> names;
    for (const ParamValue& p : rec->params) names.push_back(p.name);
    return unexpected(fmt::format(text::kNoParam, label, rec->name, debug_str(control), joined(names)));
  }
  if (auto why = refusal(doc, ParamRef{id, ControlId{*c}}, registry))
    return unexpected(fmt::format("{}: {}", label, *why));
  // Starts from 0 to 1, unstepped. A knob on the node overrides all three values; failing that, a
  // param of the module's spec overrides only the limits, so such a control is never stepped.
  KnobFound out{id, ControlId{*c}, 0.0f, 1.0f, false};
  if (auto knob = registry.knob_on(*rec, *c)) {
    out.min = knob->min;
    out.max = knob->max;
    out.stepped = knob->taper == Taper::Stepped;
  } else if (const ModuleSpec* spec = registry.get(rec->kind); spec && spec->param(*c)) {
    out.min = spec->param(*c)->min;
    out.max = spec->param(*c)->max;
  }
  return out;
}

dorvek::Result<CcTarget, std::string> resolve(const CcMapping& row, const Document& doc, const Registry& registry) {
  const std::string label = row.label();
  // Tested before the knob look-up, so a row with both faults reports its source.
  if (row.cc >= kCcSources) return unexpected(fmt::format(text::kNotMidiSourceLong, label, row.cc));
  auto knob = knob_spec(label, row.node, row.control, doc, registry);
  if (!knob) return unexpected(knob.error());
  return CcTarget{knob->node, knob->control, knob->min, knob->max, row.scale, row.cc, row.invert, knob->stepped};
}

dorvek::Result<LaunchSpec, std::string> launch_spec(std::string_view label, std::string_view node,
                                                    std::optional<std::string_view> quantize, const Document& doc) {
  auto found = node_by_id_or_name(label, node, doc);
  if (!found) return unexpected(found.error());
  // Without a quantize the launch waits for one bar: bars is 1 and grid_beats 0, the same pair
  // spacing gives for a single bar. The three values describe one grid and have to be changed
  // together.
  LaunchSpec out{LaunchQuantize::bars(1), found->first, 1.0, 0.0};
  if (!quantize) return out;
  auto q = LaunchQuantize::parse(*quantize);
  if (!q) return unexpected(fmt::format(text::kNotGrid, label, debug_str(*quantize)));
  auto gap = spacing(*q);
  if (!gap) return unexpected(fmt::format(text::kNeverFires, label));
  out.quantize = std::move(*q);
  out.bars = gap->first;
  out.grid_beats = gap->second;
  return out;
}

dorvek::Result<NodeStates, std::string> resolve_states(std::string_view label, NodeId node, const LaunchState& state,
                                                       std::optional<std::string_view> pattern,
                                                       const Document& doc) {
  if (state.kind != LaunchState::Kind::Pattern && !pattern) return NodeStates{{node, plain(state)}};
  const std::string_view name = pattern ? *pattern : std::string_view(state.pattern);
  NodeStates out;
  // A pattern launch gives one entry per banked member, with the slot the pattern has there, so
  // one row can start several nodes. No member at all is an error.
  for (const auto& [member, slot] : doc.banked_members(node, name))
    out.emplace_back(member, ResolvedState{ResolvedState::Pattern, slot});
  if (out.empty()) return unexpected(fmt::format(text::kNoPattern, label, debug_str(name)));
  return out;
}

namespace {

std::optional<std::string_view> view_of(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

}  // namespace

dorvek::Result<std::vector<CcLaunch>, std::string> resolve_launch(const LaunchMapping& row, const Document& doc) {
  const std::string label = row.label();
  if (row.cc >= kCcSources) return unexpected(fmt::format(text::kNotMidiSource, label, row.cc));
  std::vector<CcLaunch> out;
  // A node takes precedence over a scene when the row has both.
  if (row.node) {
    auto spec = launch_spec(label, *row.node, view_of(row.quantize), doc);
    if (!spec) return unexpected(spec.error());
    auto states = resolve_states(label, spec->node, row.state, view_of(row.pattern), doc);
    if (!states) return unexpected(states.error());
    for (const auto& [node, state] : *states)
      out.push_back(CcLaunch{spec->quantize, state, node, spec->bars, spec->grid_beats, row.cc, row.from_top, false});
    return out;
  }
  if (!row.scene) return unexpected(fmt::format(text::kNodeOrScene, label));
  // The row's quantize, if there is one, replaces that of the scene's launches. It is parsed once
  // and refused before the scene is looked up.
  std::optional<LaunchQuantize> override_q;
  if (row.quantize) {
    override_q = LaunchQuantize::parse(*row.quantize);
    if (!override_q) return unexpected(fmt::format(text::kNotGrid, label, debug_str(*row.quantize)));
  }
  const auto scene = doc.scene(*row.scene);
  if (!scene) return unexpected(fmt::format(text::kNoScene, label, debug_str(*row.scene)));
  for (const Launch& launch : scene->second->actions) {
    // Actions that don't aim at a node, or whose node is no longer in the document, are skipped,
    // and the rest of the scene still launches.
    if (launch.target.kind != LaunchTarget::Kind::Node || !doc.node(launch.target.node)) continue;
    const LaunchQuantize& q = override_q ? *override_q : launch.quantize;
    auto gap = spacing(q);
    // A grid that never fires refuses the whole row, while a pattern that isn't found, just below,
    // only drops its own action.
    if (!gap) return unexpected(fmt::format(text::kNeverFires, label));
    auto states = resolve_states(label, launch.target.node, launch.state, std::nullopt, doc);
    if (!states) continue;
    for (const auto& [node, state] : *states)
      out.push_back(CcLaunch{q, state, node, gap->first, gap->second, row.cc, launch.from_top, false});
  }
  // Reached when the scene has no actions or when they were all skipped.
  if (out.empty()) return unexpected(fmt::format(text::kEmptyScene, label, debug_str(*row.scene)));
  return out;
}

dorvek::Result<RandomizeSpec, std::string> randomize_spec(std::string_view label, std::string_view node,
                                                          std::optional<std::string_view> array,
                                                          const Document& doc, const Registry& registry) {
  auto found = node_by_id_or_name(label, node, doc);
  if (!found) return unexpected(found.error());
  const NodeRecord& rec = *found->second;
  const auto arrays = registry.arrays(rec.kind);
  if (arrays.empty()) return unexpected(fmt::format(text::kNoSteps, label, rec.name, rec.kind));
  // No array name leaves array empty, and the spec then names the node alone.
  RandomizeSpec out{found->first, std::nullopt};
  if (!array) return out;
  std::vector<std::string_view> names;
  for (const ArraySpec& a : arrays) {
    if (a.name == *array) {
      out.array = a.control;
      return out;
    }
    names.push_back(a.name);
  }
  // Reached only after the loop has passed over every array, so the list in the message is
  // complete.
  return unexpected(fmt::format(text::kNoArray, label, rec.name, debug_str(*array), joined(names)));
}

dorvek::Result<CcRandomize, std::string> resolve_randomize(const RandomizeMapping& row, const Document& doc,
                                                          const Registry& registry) {
  const std::string label = row.label();
  if (row.cc >= kCcSources) return unexpected(fmt::format(text::kNotMidiSource, label, row.cc));
  auto spec = randomize_spec(label, row.node, view_of(row.array), doc, registry);
  if (!spec) return unexpected(spec.error());
  return CcRandomize{spec->array, spec->node, row.cc, row.full_range, false};
}

dorvek::Result<CcTake, std::string> resolve_take(const TakeMapping& row) {
  if (row.cc >= kCcSources) return unexpected(fmt::format(text::kNotMidiSource, row.label(), row.cc));
  // The false is the starting held flag, which apply hands to press. A newly built table therefore
  // starts with its controls not held.
  return CcTake{row.cc, false};
}

namespace {

// Runs one resolver over one table. Without a device no row is filtered out. A row that fails adds
// its reason to table.errors and does not stop the others.
template <class Row, class Resolve, class Sink>
void visit(const std::vector<Row>& rows, std::optional<std::string_view> device, CcTable& table, Resolve&& resolve_row,
           Sink&& keep) {
  for (const Row& row : rows) {
    if (device && !row.matches_device(*device)) continue;
    auto r = resolve_row(row);
    if (r)
      keep(std::move(*r));
    else
      table.errors.push_back(r.error());
  }
}

}  // namespace

CcTable CcTable::build(const MidiMap& rows, std::optional<std::string_view> device, const Document& doc,
                       const Registry& registry) {
  CcTable t;
  visit(rows.mapping, device, t, [&](const CcMapping& r) { return resolve(r, doc, registry); },
        [&](CcTarget v) { t.targets.push_back(v); });
  // One launch row can resolve to several entries, so they are appended as a group and keep their
  // order.
  visit(rows.launch, device, t, [&](const LaunchMapping& r) { return resolve_launch(r, doc); },
        [&](std::vector<CcLaunch> v) { t.launches.insert(t.launches.end(), v.begin(), v.end()); });
  visit(rows.randomize, device, t, [&](const RandomizeMapping& r) { return resolve_randomize(r, doc, registry); },
        [&](CcRandomize v) { t.randomizers.push_back(v); });
  visit(rows.take, device, t, [&](const TakeMapping& r) { return resolve_take(r); },
        [&](CcTake v) { t.takes.push_back(v); });
  return t;
}

// ---- Applying a table ----

std::optional<CcInput> CcInput::of(const dorvek::midi::MidiMessage& message) noexcept {
  using dorvek::midi::MidiMessage;
  // Brings the position to the range 0 to 1: a value of 127 gives 1 and 0 gives 0.
  if (const auto* cc = message.get_if<MidiMessage::ControlChange>())
    return CcInput{cc->controller, static_cast<float>(cc->value) / 127.0f};
  // Bend and pressure get source numbers of their own, so the table matches them like controllers.
  // Bend is divided by 16383, the largest 14-bit value, which puts 8192 just above 0.5.
  if (const auto* bend = message.get_if<MidiMessage::PitchBend>())
    return CcInput{kPitchBendSource, static_cast<float>(bend->value) / 16383.0f};
  if (const auto* pressure = message.get_if<MidiMessage::ChannelPressure>())
    return CcInput{kAftertouchSource, static_cast<float>(pressure->pressure) / 127.0f};
  return std::nullopt;
}

bool CcTable::apply(const dorvek::midi::MidiMessage& message, CcSink& sink) {
  const std::optional<CcInput> input = CcInput::of(message);
  if (!input) return false;
  const std::uint16_t source = input->source;
  const float x = input->x;
  bool told = false;
  // No loop stops at the first match, so one control can move several knobs and also launch,
  // randomize and take. Knobs follow each matching message, whereas the other three act only when
  // press returns true.
  for (const CcTarget& target : targets) {
    if (target.cc != source) continue;
    sink.knob(target, target.value(x));
    told = true;
  }
  // Taken by non-const reference because press gets the entry's own held flag; with a copy, a
  // change to the flag would be lost before the next message.
  for (CcLaunch& launch : launches) {
    if (launch.cc != source || !press(launch.held, x)) continue;
    sink.launch(launch);
    told = true;
  }
  for (CcRandomize& randomize : randomizers) {
    if (randomize.cc != source || !press(randomize.held, x)) continue;
    sink.randomize(randomize);
    told = true;
  }
  for (CcTake& take : takes) {
    if (take.cc != source || !press(take.held, x)) continue;
    sink.take(take);
    told = true;
  }
  // True only if the sink was called, so a matching control that press turned down does not count
  // by itself.
  return told;
}

}  // namespace vesk::midi
