/*
 * Answers questions about module specs: which ports and knobs a module has, how its repeating tail
 * ports are named and numbered, and whether a note lane can be played. A tail port's name, its
 * control id and its lane knob all derive from one zero-based index, and `tail_len` checks a
 * record's ports against those names. `fader_knobs` builds on that check to list the lane knobs in
 * use. The lane knobs live in one table guarded by a mutex; the other lookups read only the spec
 * and their arguments.
 */
#include "vesk_node/spec.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"

namespace vesk {

// ---- VariadicSpec ---------------------------------------------------------------------------

std::string VariadicSpec::port_name(size_t i) const {
  return std::string(base) + " " + std::to_string(i + 1);
}

namespace {

// The digits after "base " when the name has that form.
std::optional<std::string_view> tail_digits(std::string_view base, std::string_view name) {
  // Asks for room for the space and at least one digit, so the result is never empty and
  // `tail_index` may look at its first character.
  if (name.size() < base.size() + 2) return std::nullopt;
  if (name.substr(0, base.size()) != base || name[base.size()] != ' ') return std::nullopt;
  const std::string_view digits = name.substr(base.size() + 1);
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  return digits;
}

}  // namespace

// Inverse of `port_name`: with base "in", the name "in 3" gives 2. A leading zero is refused,
// which rules out "in 0" and gives each index one spelling. Nineteen digits still fit in 64 bits.
std::optional<size_t> VariadicSpec::tail_index(std::string_view name) const {
  const auto digits = tail_digits(base, name);
  if (!digits || (*digits)[0] == '0' || digits->size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (char c : *digits) n = n * 10 + static_cast<uint64_t>(c - '0');
  return static_cast<size_t>(n - 1);
}

// Looser than `tail_index`: "in 0" and "in 007" have the form of a tail port although they give no
// index.
bool VariadicSpec::names_tail_port(std::string_view name) const {
  return tail_digits(base, name).has_value();
}

std::optional<uint16_t> VariadicSpec::control_id(size_t i) const {
  // Bounding `i` first keeps the sum below from wrapping. With a base of 65530, index 5 gives
  // 65535 and index 6 gives nothing.
  if (!control_base || i >= 65536) return std::nullopt;
  const size_t c = size_t{*control_base} + i;
  if (c > 65535) return std::nullopt;
  return static_cast<uint16_t>(c);
}

namespace {

// Lane knobs are built on first use and kept for the process, one per tail template and lane, so
// every caller gets the same object. The key is the template's content, not its address: two
// tails that share a base but differ in their knob never share an entry.
struct LaneKnobEntry {
  // The knob's `name` and `group` are views into these strings, so an entry must stay at one
  // address once it is filled.
  std::string name;
  std::string group;
  KnobSpec knob;
};

using LaneKey = std::tuple<std::string, uint8_t, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t,
                           uint16_t, size_t>;

std::mutex& lane_table_mutex() {
  static std::mutex m;
  return m;
}
std::map<LaneKey, std::unique_ptr<LaneKnobEntry>>& lane_table() {
  // Allocated and never freed, so knob pointers handed out earlier stay valid even while statics
  // are being destroyed at exit.
  static auto* table = new std::map<LaneKey, std::unique_ptr<LaneKnobEntry>>();
  return *table;
}

}  // namespace

// Null when the tail has no knob template or no control base, or when the lane is past `max_count`
// or the control range.
const KnobSpec* VariadicSpec::lane_knob(size_t i) const {
  if (!lane_knob_template || !control_base || i >= max_count) return nullptr;
  const auto control = control_id(i);
  if (!control) return nullptr;
  const LaneKnob& t = *lane_knob_template;
  // Floats go in as their bits, which gives the map a strict order even for not-a-number. A
  // template field that shapes the knob has to be part of this key, or two different tails would
  // share an entry.
  LaneKey key{std::string(base),
              static_cast<uint8_t>(t.taper),
              std::bit_cast<uint32_t>(t.taper_param),
              std::bit_cast<uint32_t>(t.default_value),
              std::bit_cast<uint32_t>(t.min),
              std::bit_cast<uint32_t>(t.max),
              static_cast<uint8_t>(t.unit),
              *control_base,
              i};
  // Held until the entry is complete, so two first callers cannot build the same lane twice. The
  // knob is not changed afterwards.
  std::lock_guard lock(lane_table_mutex());
  auto& slot = lane_table()[std::move(key)];
  if (!slot) {
    auto entry = std::make_unique<LaneKnobEntry>();
    entry->name = port_name(i);
    entry->group = std::string(base);
    KnobSpec& k = entry->knob;
    k.mod_scale = ModScale::travel(1.0f);
    k.aux = std::nullopt;
    k.taper = t.taper;
    k.taper_param = t.taper_param;
    k.name = entry->name;
    k.group = std::string_view(entry->group);
    k.section = std::nullopt;
    k.sync = std::nullopt;
    k.default_value = t.default_value;
    k.min = t.min;
    k.max = t.max;
    k.control = *control;
    k.voice = false;
    k.modulation = Modulation::Modulatable;
    k.unit = t.unit;
    k.role = 4;
    // Moves only the pointer; the strings that the knob's views refer to stay in place.
    slot = std::move(entry);
  }
  return &slot->knob;
}

// ---- ModuleSpec -----------------------------------------------------------------------------

const KnobSpec* ModuleSpec::knob(uint16_t control) const {
  const PortSpec* p = knob_port(control);
  return p ? &*p->knob : nullptr;
}

const PortSpec* ModuleSpec::knob_port(uint16_t control) const {
  for (const auto& p : ports)
    if (p.knob && p.knob->control == control) return &p;
  return nullptr;
}

const ParamSpec* ModuleSpec::param(uint16_t control) const {
  for (const auto& p : params)
    if (p.control == control) return &p;
  return nullptr;
}

// The first port with this name decides, whatever its direction. If it has no knob, the search
// ends there.
const KnobSpec* ModuleSpec::port_knob(std::string_view name) const {
  for (const auto& p : ports)
    if (p.name == name) return p.knob ? &*p.knob : nullptr;
  return nullptr;
}

// Fixed ports win over the tail. Direction has to match as well, so a name asked for in the wrong
// direction gives the empty declaration.
PortDecl ModuleSpec::port_decl(const VariadicSpec* tail, std::string_view name, PortDir dir) const {
  for (const auto& p : ports)
    if (p.name == name && p.dir == dir) return {PortDecl::Kind::Fixed, &p, nullptr};
  if (tail && tail->dir == dir && tail->tail_index(name)) return {PortDecl::Kind::Tail, nullptr, tail};
  return {};
}

Signal ModuleSpec::port_signal(const VariadicSpec* tail, std::string_view name, PortDir dir) const {
  const PortDecl d = port_decl(tail, name, dir);
  switch (d.kind) {
    case PortDecl::Kind::Fixed: return d.fixed->signal;
    case PortDecl::Kind::Tail: return d.tail->signal;
    case PortDecl::Kind::None: break;
  }
  return Signal::Any;
}

// The position counts input ports alone: in the order output, input, input, a match on the last
// port gives 1.
std::optional<size_t> ModuleSpec::tracking_input() const {
  size_t position = 0;
  for (const auto& p : ports) {
    if (p.dir != PortDir::Input) continue;
    if (p.knob && p.knob->role == 20) return position;
    ++position;
  }
  return std::nullopt;
}

// The fixed ports must come first, in spec order, followed by tail ports numbered from 1 without
// gaps. Two extra ports called "in 1" and "in 2" give 2, while "in 2" alone gives nothing. Zero
// means a valid record without a tail, unlike an empty result.
std::optional<size_t> ModuleSpec::tail_len(const VariadicSpec* tail,
                                           std::span<const PortEntry> record_ports) const {
  if (record_ports.size() < ports.size()) return std::nullopt;
  for (size_t i = 0; i < ports.size(); ++i)
    if (record_ports[i].name != ports[i].name || record_ports[i].dir != ports[i].dir)
      return std::nullopt;
  const size_t extra = record_ports.size() - ports.size();
  if (extra == 0) return 0;
  if (!tail) return std::nullopt;
  for (size_t k = 0; k < extra; ++k) {
    const PortEntry& p = record_ports[ports.size() + k];
    if (p.dir != tail->dir || p.name != tail->port_name(k)) return std::nullopt;
  }
  return extra;
}

// Converts a knob's value when its sync switch changes the unit, so that the setting keeps its
// meaning. Returns the knob's control and its new value, or nothing if no knob hangs on this
// switch or the unit stays the same.
std::optional<std::pair<uint16_t, float>> ModuleSpec::carried_across_sync(
    std::span<const ParamEntry> node_params, uint16_t switch_control, float new_switch_value,
    float tempo_bpm) const {
  const KnobSpec* k = nullptr;
  for (const auto& p : ports) {
    if (p.knob && p.knob->sync && p.knob->sync->switch_control == switch_control) {
      k = &*p.knob;
      break;
    }
  }
  if (!k) return std::nullopt;
  const KnobSync& sync = *k->sync;
  const auto current_switch = param_value(node_params, switch_control);
  // The old unit comes from the switch value still stored in `node_params`, so this must run
  // before the new one is written. A switch with no value counts as off.
  const Unit old_unit = (current_switch && *current_switch >= 0.5f) ? sync.unit : k->unit;
  const bool synced = new_switch_value >= 0.5f;
  const Unit new_unit = synced ? sync.unit : k->unit;
  const float new_min = synced ? sync.min : k->min;
  const float new_max = synced ? sync.max : k->max;
  if (old_unit == new_unit) return std::nullopt;

  const float m = param_value(node_params, k->control).value_or(k->default_value);
  // Seconds per beat: 120 beats per minute give 0.5. The floor of 1 avoids dividing by zero.
  const float s = 60.0f / std::max(tempo_bpm, 1.0f);
  std::optional<units::Quantity> q;
  switch (old_unit) {
    case Unit::Hz: q = units::Quantity::hz(m); break;
    case Unit::Seconds: q = units::Quantity::seconds(m); break;
    case Unit::Milliseconds: q = units::Quantity::seconds(m * 0.001f); break;
    case Unit::Beats: q = units::Quantity::beats(m); break;
    case Unit::PerBeat:
      if (new_unit == Unit::PerBeat) return std::nullopt;  // same unit: handled above
      // A rate per beat is the inverse of a length: 4 per beat is a quarter of a beat.
      q = units::Quantity::beats(1.0f / m);
      break;
    default: return std::nullopt;
  }
  const auto v = units::convert(*q, new_unit, s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  // Clamped to the range that goes with the new unit, since synced and free settings have
  // different limits.
  return std::pair{k->control, std::clamp(*v, new_min, new_max)};
}

size_t ModuleSpec::input_count() const {
  return static_cast<size_t>(
      std::count_if(ports.begin(), ports.end(), [](const PortSpec& p) { return p.dir == PortDir::Input; }));
}

size_t ModuleSpec::output_count() const { return ports.size() - input_count(); }

std::vector<const KnobSpec*> fader_knobs(const ModuleSpec& spec, const VariadicSpec& tail,
                                         std::span<const PortEntry> ports) {
  std::vector<const KnobSpec*> out;
  const size_t n = spec.tail_len(&tail, ports).value_or(0);
  for (size_t i = 0; i < n; ++i)
    if (const KnobSpec* k = tail.lane_knob(i)) out.push_back(k);
  return out;
}

// Sizes for the fullest single lane, not for the sum of them. Null lanes are skipped and notes
// that do not sound are not counted.
NoteReservation note_reservation_of(std::span<const NoteLane* const> lanes) {
  size_t largest = 0;
  for (const NoteLane* lane : lanes) {
    if (!lane) continue;
    const auto n = static_cast<size_t>(std::count_if(lane->notes.begin(), lane->notes.end(),
                                                     [](const NoteEvent& e) { return sounds(e); }));
    largest = std::max(largest, n);
  }
  return note_reservation_for(largest);
}

// ---- ArraySpec ------------------------------------------------------------------------------

NoteLane ArraySpec::default_lane() const {
  NoteLane lane;
  lane.resolution = default_resolution;
  lane.notes.assign(default_notes.begin(), default_notes.end());
  lane.positions = default_positions;
  return lane;
}

// Returns the reason a lane cannot be played, or nothing if it is accepted. The first failing
// check supplies the message.
std::optional<std::string> ArraySpec::note_lane_refusal(const NoteLane& lane) const {
  using dorvek::serial::debug_str;
  using dorvek::serial::display_f32;
  const std::string who = debug_str(name);
  if (lane.resolution < min_len || lane.resolution > max_len)
    return fmt::format("the lane is {} ticks long and {} plays {}..={} — give it a resolution in that range",
                       lane.resolution, who, min_len, max_len);
  if (lane.positions != default_positions) {
    if (lane.positions == Positions::Free)
      return fmt::format(
          "the lane's positions are free and {} plays whole ticks — quantise it to its resolution "
          "first (SeqLane::quantised)",
          who);
    return fmt::format(
        "the lane's positions are whole ticks and {} plays fractions of its cycle — free it first "
        "(NoteLane::freed)",
        who);
  }
  // Comes before the whole-tick test, so a position that is not finite gets its own message.
  if (auto t = lane.first_non_finite())
    return fmt::format("a position of {} is not a number {} can play", display_f32(*t), who);
  if (lane.positions == Positions::Metrical) {
    if (auto t = lane.first_fractional())
      return fmt::format(
          "a position of {} is not a whole tick, and {} plays one tick per clock edge — quantise "
          "the lane to its resolution first (SeqLane::quantised)",
          display_f32(*t), who);
  }
  // Silent notes take no room, so a lane may hold more than `MAX_LANE_NOTES` entries as long as
  // the sounding ones fit.
  const auto playable = static_cast<size_t>(
      std::count_if(lane.notes.begin(), lane.notes.end(), [](const NoteEvent& e) { return sounds(e); }));
  if (playable > MAX_LANE_NOTES)
    return fmt::format(
        "the lane holds {} sounding notes and a note-lane control holds at most {} — split the part "
        "across two players",
        playable, MAX_LANE_NOTES);
  // Limits the overlap and not the total: a long lane passes if its chords are small enough.
  if (const size_t at_once = lane.max_sounding(); at_once > MAX_PLAYER_NOTES)
    return fmt::format(
        "{} of the lane's notes sound at once and the player holds {} — thin the chord, or split it "
        "across two lanes",
        at_once, MAX_PLAYER_NOTES);
  if (auto n = lane.first_over_expr_lanes(NOTE_DESTINATIONS))
    return fmt::format(
        "a note carries {} expression lanes and a note has {} destinations — one curve per "
        "destination is what the player drives",
        *n, NOTE_DESTINATIONS);
  return std::nullopt;
}

// Rounds up to a power of two and returns it both clamped and raw. A count of 5 gives 128 and 8,
// and 200 gives 256 for both if `MAX_LANE_NOTES` allows it. A raw value above the first one tells
// the caller that the notes did not fit.
NoteReservation note_reservation_for(size_t count) {
  size_t raw = 1;
  while (raw < count) raw <<= 1;
  return {std::clamp<size_t>(raw, 128, MAX_LANE_NOTES), raw};
}

}  // namespace vesk
