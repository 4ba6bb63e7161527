// The body choice, its tests, each kind's height, probes and lanes, a node's content and the live
// seam's probes.

#include "vesk_editor/body/kind.hpp"

#include <algorithm>
#include <array>

namespace vesk::editor::body {

namespace {

bool has_knob_port(const ModuleSpec& spec, std::string_view name) {
  for (const PortSpec& port : spec.ports)
    if (port.name == name && port.knob) return true;
  return false;
}

bool has_pitch_port(const ModuleSpec& spec) {
  return std::any_of(spec.ports.begin(), spec.ports.end(),
                     [](const PortSpec& port) { return port.signal == Signal::Pitch; });
}

// Twelve elements exactly, each within 0 … 1: one per pitch class.
bool is_pitch_class_array(const ArraySpec& a) {
  // The declared range may be narrower than 0 … 1: 0 … 0.5 passes, while -1 … 1 fails on `min`.
  return a.min_len == 12 && a.max_len == 12 && a.min >= 0.0f && a.max <= 1.0f;
}

bool is_note_lane(const ArraySpec& a) { return a.kind == ArrayKind::Notes; }
bool is_free_note_lane(const ArraySpec& a) { return is_note_lane(a) && a.default_positions == Positions::Free; }

// The fixed port of that name and direction carries audio.
bool carries_audio(const ModuleSpec& spec, std::string_view name, PortDir dir) {
  // An input and an output may share a name, so the direction is compared too. The first match
  // decides; a missing port counts as not carrying audio.
  for (const PortSpec& port : spec.ports)
    if (port.name == name && port.dir == dir) return port.signal == Signal::Audio;
  return false;
}

std::optional<wave::Wave> wave_of_keywords(const ModuleSpec& spec) {
  for (std::string_view keyword : spec.keywords)
    if (std::optional<wave::Wave> w = wave::named(keyword)) return w;
  return std::nullopt;
}


}  // namespace

bool is_envelope(const ModuleSpec& spec) {
  return spec.category == Category::Envelope && has_knob_port(spec, "attack") && has_knob_port(spec, "decay");
}

bool plots_response(const ModuleSpec& spec) {
  if (!spec.primary_in || !spec.primary_out) return false;
  if (spec.category == Category::Shaper) return true;
  if (spec.category != Category::Phase) return false;
  for (const PortSpec& port : spec.ports)
    if (port.name == *spec.primary_out) return port.signal == Signal::Phase;
  return false;
}

// Sources are tried from the most specific: a knob whose labels all name waves, then the id
// "phasor" in whatever category, then the id's stem by category. Only an oscillator falls back to
// its keywords, where the first that names a wave wins.
std::optional<WaveSource> wave_source(const ModuleSpec& spec) {
  for (const PortSpec& port : spec.ports) {
    // Without the size test a knob with no labels would pass `all_of` below, which is true for an
    // empty range.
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
      // An id shorter than the suffix must leave before `substr`: its start position would wrap
      // around and throw. "x_osc" goes on to look up "x".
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
      // 9 is the length of "phase_to_"; asking for more keeps the stem from becoming empty. An id
      // without the prefix is looked up unchanged.
      if (stem.size() > 9 && stem.substr(0, kPhaseTo.size()) == kPhaseTo) stem.remove_prefix(kPhaseTo.size());
      if (std::optional<wave::Wave> w = wave::named(stem)) return WaveSource{WaveSource::Fixed{*w}};
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// The tests overlap, so their order decides. A note lane that may hold several elements also sets
// `several`, hence Notes before Sampler and Steps; a free lane is a note lane too, hence Clip
// before Notes. A phase module whose primary output carries phase becomes Transfer even if
// `wave_source` would find a wave for it. Nothing is returned when no test matches.
std::optional<BodyKind> body_kind(const ModuleSpec& spec, const BlockContent& content) {
  if (draws_curve_lanes(content)) return BodyKind::Curve;
  // What the arrays say, in one pass.
  bool pitch_classes = false, free_lane = false, lane = false, several = false;
  for (const ArraySpec& a : content.arrays) {
    pitch_classes = pitch_classes || is_pitch_class_array(a);
    free_lane = free_lane || is_free_note_lane(a);
    lane = lane || is_note_lane(a);
    several = several || is_step_lane(a);
  }
  if (pitch_classes && has_pitch_port(spec)) return BodyKind::Keyboard;
  if (free_lane) return BodyKind::Clip;
  if (lane) return BodyKind::Notes;
  if (several && shows_sample(spec)) return BodyKind::Sampler;
  if (several) return BodyKind::Steps;
  if (is_envelope(spec)) return BodyKind::Envelope;
  if (plots_response(spec)) return BodyKind::Transfer;
  if (plots_frequency(spec)) return BodyKind::Freq;
  if (wave_source(spec)) return BodyKind::Wave;
  if (spec.category == Category::Display) {
    if (spec.id == "vu") return BodyKind::Vu;
    if (spec.id == "xy") return BodyKind::Xy;
    if (spec.id == "scope") return BodyKind::Scope;
    // The Display branch always returns, so such a module never reaches the schematic and portrait
    // tests.
    return BodyKind::Spectrum;
  }
  if (schematic::symbol(spec)) return BodyKind::Schematic;
  if (paint::portrait::named(spec.id)) return BodyKind::Portrait;
  return std::nullopt;
}

// The arrays are static because the span returned only points at them; local ones would be gone
// when the caller reads it. Kinds without probes give an empty span.
std::span<const std::string_view> probes(BodyKind kind) {
  static constexpr std::array<std::string_view, 2> kPhaseClock{"phase", "clock"};
  static constexpr std::array<std::string_view, 1> kKeyboard{"in"};
  static constexpr std::array<std::string_view, 1> kClip{"phase"};
  static constexpr std::array<std::string_view, 2> kSampler{"pos", "scan"};
  static constexpr std::array<std::string_view, 9> kSteps{"clock", "phase", "out", "pitch", "gate",
                                                          "cv", "pitch_phase", "gate_phase", "cv_phase"};
  static constexpr std::array<std::string_view, 2> kEnvelope{"out", "gate"};
  static constexpr std::array<std::string_view, 2> kTransfer{"in", "phase"};
  static constexpr std::array<std::string_view, 2> kWave{"phase", "out"};
  static constexpr std::array<std::string_view, 5> kSchematic{"a", "b", "in", "out", "sel"};
  static constexpr std::array<std::string_view, 2> kPortrait{"pan", "mix"};
  switch (kind) {
    case BodyKind::Curve:
    case BodyKind::Notes: return kPhaseClock;
    case BodyKind::Keyboard: return kKeyboard;
    case BodyKind::Clip: return kClip;
    case BodyKind::Sampler: return kSampler;
    case BodyKind::Steps: return kSteps;
    case BodyKind::Envelope: return kEnvelope;
    case BodyKind::Transfer: return kTransfer;
    case BodyKind::Wave: return kWave;
    case BodyKind::Schematic: return kSchematic;
    case BodyKind::Portrait: return kPortrait;
    case BodyKind::Freq:
    case BodyKind::Vu:
    case BodyKind::Xy:
    case BodyKind::Scope:
    case BodyKind::Spectrum: return {};
  }
  return {};
}

float height(BodyKind kind, const BlockContent& content) {
  switch (kind) {
    case BodyKind::Curve:
      if (!draws_curve_lanes(content)) return 36.0f;
      // Each lane takes 36: a count of 3 gives 108, and a count of 0 is still drawn as one lane.
      return 36.0f * static_cast<float>(std::max<size_t>(content.tail_count, 1));
    case BodyKind::Steps: {
      size_t lanes = 0;
      for (const ArraySpec& declaration : content.arrays)
        if (is_step_lane(declaration)) ++lanes;
      // One lane, or none, gets 67; from two on each takes 37, so two lanes give 74 and three give
      // 111.
      return lanes <= 1 ? 67.0f : 37.0f * static_cast<float>(lanes);
    }
    case BodyKind::Keyboard: return 36.0f;
    case BodyKind::Clip: return 55.0f;
    case BodyKind::Notes: return 71.0f;
    case BodyKind::Sampler: return 112.0f;
    case BodyKind::Schematic: return 22.0f;
    case BodyKind::Vu:
    case BodyKind::Xy: return 88.0f;
    case BodyKind::Scope:
    case BodyKind::Spectrum: return 68.0f;
    case BodyKind::Envelope:
    case BodyKind::Transfer:
    case BodyKind::Freq:
    case BodyKind::Wave:
    case BodyKind::Portrait: return 34.0f;
  }
  return 34.0f;
}

bool fills_block(BodyKind, const BlockContent&) { return false; }

// The pointers refer to the elements of `content.arrays`, not to copies, and are valid only as
// long as those elements. They keep the declared order; a kind other than Steps gives an empty
// list.
std::vector<const ArraySpec*> step_lanes(BodyKind kind, const BlockContent& content) {
  std::vector<const ArraySpec*> out;
  if (kind != BodyKind::Steps) return out;
  for (const ArraySpec& a : content.arrays)
    if (is_step_lane(a)) out.push_back(&a);
  return out;
}

bool is_step_lane(const ArraySpec& a) { return a.max_len > 1; }

bool draws_curve_lanes(const BlockContent& content) {
  return content.tail != nullptr && content.tail->control_base && !content.tail->lane_knob_template;
}

// All three ports must be there, in whatever order, and all carry phase: "begin" and "length" with
// a knob, "scan" as an input without one. A "scan" port that has a knob does not count.
bool shows_sample(const ModuleSpec& spec) {
  bool begin = false, length = false, scan = false;
  for (const PortSpec& port : spec.ports) {
    if (port.signal != Signal::Phase) continue;
    if (port.knob && port.name == "begin") begin = true;
    if (port.knob && port.name == "length") length = true;
    if (!port.knob && port.dir == PortDir::Input && port.name == "scan") scan = true;
  }
  return begin && length && scan;
}

bool plots_frequency(const ModuleSpec& spec) {
  // Besides picking out filters with at least one parameter, this makes sure both primary ports
  // are set before they are dereferenced below.
  if (spec.category != Category::Filter || !spec.primary_in || !spec.primary_out || spec.params.empty())
    return false;
  return carries_audio(spec, *spec.primary_in, PortDir::Input) && carries_audio(spec, *spec.primary_out, PortDir::Output);
}

BlockContent content_of(const Registry& registry, const NodeRecord& node) {
  const ModuleSpec* spec = registry.get(node.kind);
  if (spec == nullptr) return {};
  BlockContent content;
  if (const VariadicSpec* tail = registry.variadic(node.kind)) {
    // Without a count the tail stays null, so `draws_curve_lanes` answers false for the node. A
    // count under `min_count` is raised to it.
    if (std::optional<size_t> count = spec->tail_len(tail, node.ports.entries)) {
      content.tail = tail;
      content.tail_count = std::max<size_t>(*count, tail->min_count);
    }
  }
  content.arrays = registry.arrays(node.kind);
  const std::span<const SampleDecl> slots = registry.samples(node.kind);
  // A kind without sample slots is never reported as missing one, and a single filled slot is
  // enough to clear the flag.
  content.samples_missing =
      !slots.empty() && std::none_of(slots.begin(), slots.end(), [&](const SampleDecl& slot) {
        return node.sample(ControlId{slot.control}) != nullptr;
      });
  return content;
}

std::vector<std::string> BodyLive::probes(const ModuleSpec& spec, const NodeRecord& node) const {
  const std::optional<BodyKind> kind = body_kind(spec, content_of(*registry_, node));
  if (!kind) return {};
  // The `body::` is needed: inside this method the plain name `probes` finds the member, which
  // hides the free function.
  const std::span<const std::string_view> names = body::probes(*kind);
  return {names.begin(), names.end()};
}

}  // namespace vesk::editor::body
