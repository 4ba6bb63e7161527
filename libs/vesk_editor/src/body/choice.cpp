// The body choice, its three tests, a node's content and the live seam's probes.

#include "vesk_editor/body/choice.hpp"

#include <algorithm>

#include "vesk_editor/body/clip.hpp"
#include "vesk_editor/body/curve.hpp"
#include "vesk_editor/body/display.hpp"
#include "vesk_editor/body/envelope.hpp"
#include "vesk_editor/body/freq.hpp"
#include "vesk_editor/body/sampler.hpp"
#include "vesk_editor/body/schematic.hpp"
#include "vesk_editor/body/steps.hpp"
#include "vesk_editor/body/transfer.hpp"
#include "vesk_editor/body/wave.hpp"
#include "vesk_editor/body/pitchkeys.hpp"
#include "vesk_editor/body/portrait.hpp"

namespace vesk::editor::body {

namespace {

bool has_knob_port(const ModuleSpec& spec, std::string_view name) {
  for (const PortSpec& port : spec.ports)
    if (port.name == name && port.knob) return true;
  return false;
}

// `tail` is null for a node without a variadic tail, so that test must come first. A tail with a
// lane knob template is turned away even when it has a control base.
bool draws_curve_lanes(const BlockContent& content) {
  return content.tail != nullptr && content.tail->control_base && !content.tail->lane_knob_template;
}

bool has_pitch_port(const ModuleSpec& spec) {
  return std::any_of(spec.ports.begin(), spec.ports.end(),
                     [](const PortSpec& port) { return port.signal == Signal::Pitch; });
}

// Twelve elements exactly, each within 0 … 1: one per pitch class.
bool is_pitch_class_array(const ArraySpec& a) {
  return a.min_len == 12 && a.max_len == 12 && a.min >= 0.0f && a.max <= 1.0f;
}

bool is_note_lane(const ArraySpec& a) { return a.kind == ArrayKind::Notes; }
bool is_free_note_lane(const ArraySpec& a) { return is_note_lane(a) && a.default_positions == Positions::Free; }
// Goes by the largest length the declaration allows, so an array that may shrink to one element
// still counts.
bool has_several_elements(const ArraySpec& a) { return a.max_len > 1; }

std::optional<wave::Wave> wave_of_keywords(const ModuleSpec& spec) {
  for (std::string_view keyword : spec.keywords)
    if (std::optional<wave::Wave> w = wave::named(keyword)) return w;
  return std::nullopt;
}

// Expects the id of a module in the Display category: an id other than the three tested here gets
// the spectrum body.
const Body* display_body(std::string_view id) {
  if (id == "vu") return &display::vu_body;
  if (id == "xy") return &display::xy_body;
  if (id == "scope") return &display::scope_body;
  return &display::spectrum_body;
}

}  // namespace

bool is_envelope(const ModuleSpec& spec) {
  return spec.category == Category::Envelope && has_knob_port(spec, "attack") && has_knob_port(spec, "decay");
}

// Both primary ports must be set, as `primary_out` is dereferenced below. A shaper then qualifies
// at once; a phase module does so only when the first port with the primary output's name carries
// phase.
bool plots_response(const ModuleSpec& spec) {
  if (!spec.primary_in || !spec.primary_out) return false;
  if (spec.category == Category::Shaper) return true;
  if (spec.category != Category::Phase) return false;
  for (const PortSpec& port : spec.ports)
    if (port.name == *spec.primary_out) return port.signal == Signal::Phase;
  return false;
}

std::optional<WaveSource> wave_source(const ModuleSpec& spec) {
  for (const PortSpec& port : spec.ports) {
    // A knob with fewer than two labels is passed over; this also keeps `all_of` below from
    // answering true for an empty label list.
    if (!port.knob || port.knob->labels.size() < 2) continue;
    const auto labels = port.knob->labels;
    if (std::all_of(labels.begin(), labels.end(), [](std::string_view l) { return wave::named(l).has_value(); }))
      return WaveSource{WaveSource::Knob{port.name}};
  }
  if (spec.id == "phasor") return WaveSource{WaveSource::Fixed{wave::Wave::Ramp}};
  const std::string_view id = spec.id;
  switch (spec.category) {
    case Category::Oscillator: {
      constexpr std::string_view kOsc = "_osc";
      // The length test guards the subtraction: for an id of three characters, 3 - 4 would wrap to
      // a huge position and `substr` would throw.
      if (id.size() < kOsc.size() || id.substr(id.size() - kOsc.size()) != kOsc) return std::nullopt;
      std::optional<wave::Wave> w = wave::named(id.substr(0, id.size() - kOsc.size()));
      if (!w) w = wave_of_keywords(spec);
      if (!w) return std::nullopt;
      return WaveSource{WaveSource::Fixed{*w}};
    }
    case Category::Phase:
    case Category::Random: {
      constexpr std::string_view kPhaseTo = "phase_to_";
      std::string_view stem = id;
      // The prefix is nine characters long, so something is always left after cutting it:
      // "phase_to_x" is looked up as "x", an id without the prefix whole.
      if (stem.size() > 9 && stem.substr(0, kPhaseTo.size()) == kPhaseTo) stem.remove_prefix(kPhaseTo.size());
      if (std::optional<wave::Wave> w = wave::named(stem)) return WaveSource{WaveSource::Fixed{*w}};
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// The first match wins, so the order carries meaning. A free note lane is also a note lane, so the
// clip test precedes the notes test; a twelve-element array also has several elements, so the
// keyboard test precedes sampler and steps, and without a pitch port such an array falls through
// to them. The array tests come before those that read only the spec. The body returned is a
// shared static object the caller must not delete; null means the module has none.
const Body* body_for(const ModuleSpec& spec, const BlockContent& content) {
  if (draws_curve_lanes(content)) return &curve::curve_body;
  // What the arrays say, in one pass.
  bool pitch_classes = false, free_lane = false, lane = false, several = false;
  for (const ArraySpec& a : content.arrays) {
    pitch_classes = pitch_classes || is_pitch_class_array(a);
    free_lane = free_lane || is_free_note_lane(a);
    lane = lane || is_note_lane(a);
    several = several || has_several_elements(a);
  }
  if (pitch_classes && has_pitch_port(spec)) return &controls::pitchkeys::keyboard_body;
  if (free_lane) return &clip::clip_body;
  if (lane) return &steps::notes_body;
  if (several && sampler::SamplerBody::selects(spec)) return &sampler::sampler_body;
  if (several) return &steps::steps_body;
  if (is_envelope(spec)) return &envelope::envelope_body;
  if (plots_response(spec)) return &transfer::transfer_body;
  if (freq::FreqBody::selects(spec)) return &freq::freq_body;
  if (wave_source(spec)) return &wave::wave_body;
  if (spec.category == Category::Display) return display_body(spec.id);
  if (schematic::symbol(spec)) return &schematic::schematic_body;
  if (paint::portrait::named(spec.id)) return &paint::portrait::portrait_body;
  return nullptr;
}

// An unknown kind gives default content. `tail` stays null unless `tail_len` yields a count, and a
// count below the declared minimum is raised to it: 1 with a minimum of 2 gives 2.
BlockContent content_of(const Registry& registry, const NodeRecord& node) {
  const ModuleSpec* spec = registry.get(node.kind);
  if (spec == nullptr) return {};
  BlockContent content;
  if (const VariadicSpec* tail = registry.variadic(node.kind)) {
    if (std::optional<size_t> count = spec->tail_len(tail, node.ports.entries)) {
      content.tail = tail;
      content.tail_count = std::max<size_t>(*count, tail->min_count);
    }
  }
  content.arrays = registry.arrays(node.kind);
  const std::span<const SampleDecl> slots = registry.samples(node.kind);
  // True only when the kind declares sample slots and the node fills none of them; one filled slot
  // out of two makes it false.
  content.samples_missing =
      !slots.empty() && std::none_of(slots.begin(), slots.end(), [&](const SampleDecl& slot) {
        return node.sample(ControlId{slot.control}) != nullptr;
      });
  return content;
}

// Builds the node's content afresh on each call, so the names follow its current ports; they are
// copied into strings the caller owns.
std::vector<std::string> BodyLive::probes(const ModuleSpec& spec, const NodeRecord& node) const {
  const Body* body = body_for(spec, content_of(*registry_, node));
  if (body == nullptr) return {};
  const std::span<const std::string_view> names = body->probes();
  return {names.begin(), names.end()};
}

}  // namespace vesk::editor::body
