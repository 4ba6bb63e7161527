/*
 * Keeps the table of module kinds with the facts declared about them, and stops the program when a
 * declaration contradicts an earlier one. A kind is registered with its arrays first; timing,
 * latency, samples, tails and the rest are then filed under its id and checked against what is
 * already there, so order matters. Specs and variadic tails are held by pointer and have to
 * outlive the registry. Queries answer unknown kinds with null, empty or default values, and the
 * match functions compare a stored node with the shape its kind declares.
 */
#include "vesk_node/registry.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_node/note.hpp"
#include "vesk_node/record.hpp"

namespace vesk {

namespace {

using dorvek::serial::debug_str;

std::string q(std::string_view s) { return debug_str(s); }
std::string cid(uint16_t c) { return fmt::format("ControlId({})", c); }

[[noreturn]] void stop(const std::string& message) { dorvek::fatal(message); }

// The fallback's type comes from the map alone, so callers can pass nullptr or {}. The result is
// returned by value, which for the spec tables means copying a pointer.
template <class Map>
auto find_or(const Map& m, std::string_view key, typename Map::mapped_type fallback) {
  auto it = m.find(key);
  return it == m.end() ? fallback : it->second;
}

}  // namespace

// ---- Registration ---------------------------------------------------------------------------

void Registry::require_registered(const ModuleSpec& spec, std::string_view what) const {
  // Later declarations look the kind up by id, so one made too early would be checked against
  // nothing.
  if (!specs_.contains(spec.id))
    stop(fmt::format("module {}: {} before the kind is registered", q(spec.id), what));
}

void Registry::register_with_arrays(const ModuleSpec& spec, std::span<const ArraySpec> arrays) {
  const std::string id = q(spec.id);
  for (const ArraySpec& a : arrays) {
    // Knobs and arrays of a kind share one set of control numbers, and a number used twice could
    // not tell which one is meant.
    if (spec.param(a.control))
      stop(fmt::format("module {}: control {} is both a knob and an array", id, cid(a.control)));
    if (a.kind == ArrayKind::Steps) {
      const size_t len = a.default_values.size();
      if (len < a.min_len || len > a.max_len)
        stop(fmt::format("module {}: array {} default length is outside its bounds", id, q(a.name)));
      const std::pair<std::optional<uint16_t>, const char*> knobs[] = {{a.cycle_knob, "cycle"},
                                                                       {a.glide_knob, "glide"}};
      for (const auto& [knob, role] : knobs) {
        // The optional cycle and glide links are plain control numbers, so each one given is
        // checked against the spec's own knobs.
        if (knob && !spec.param(*knob))
          stop(fmt::format("module {}: array {} names {} as its {}, which is not one of its knobs",
                           id, q(a.name), cid(*knob), role));
      }
      if (a.max_len > MAX_ARRAY_LEN)
        stop(fmt::format(
            "module {}: array {} declares max_len {} over MAX_ARRAY_LEN {} — the realtime "
            "array-edit payload is sized by that bound",
            id, q(a.name), a.max_len, MAX_ARRAY_LEN));
    } else {
      // For note lanes min_len and max_len bound the resolution in ticks, not a count of values,
      // so step defaults have no meaning here.
      if (!a.default_values.empty())
        stop(fmt::format("module {}: note lane {} declares step defaults", id, q(a.name)));
      if (a.min_len == 0 || a.max_len < a.min_len)
        stop(fmt::format("module {}: note lane {} declares an empty resolution range", id, q(a.name)));
      if (a.default_resolution < a.min_len || a.default_resolution > a.max_len)
        stop(fmt::format("module {}: note lane {} defaults to {} ticks, outside {}..={}", id,
                         q(a.name), a.default_resolution, a.min_len, a.max_len));
    }
  }
  // This comes after the array checks, so a kind enters the table only once all its arrays have
  // passed.
  if (specs_.contains(spec.id)) stop(fmt::format("duplicate module kind {}", id));
  specs_.emplace(spec.id, &spec);
  // Kinds without arrays get no entry, and register_banks relies on that when it takes an entry as
  // proof of arrays.
  if (!arrays.empty()) arrays_.emplace(spec.id, arrays);
}

void Registry::register_timing(const ModuleSpec& spec, Timing timing) {
  // timing_of already answers Timing{} for a kind without an entry, so storing the default would
  // change nothing.
  if (timing == Timing{})
    stop(fmt::format("module {}: declaring the default timing says nothing — leave it out", q(spec.id)));
  require_registered(spec, "timing declared");
  // emplace keeps an existing entry and returns false, which is how a second declaration is
  // noticed. The other tables use the same test.
  if (!timing_.emplace(spec.id, timing).second)
    stop(fmt::format("duplicate timing for kind {}", q(spec.id)));
}

void Registry::register_latency(const ModuleSpec& spec, LatencyFn latency) {
  require_registered(spec, "latency declared");
  // The check reads the timing stored so far, so a kind's timing has to be declared before its
  // latency.
  if (timing_of(spec.id).may_cut_loop())
    stop(fmt::format(
        "module {}: a kind that may cut a feedback loop cannot have a latency that moves with a "
        "knob — what opens a loop must be knowable before the knob turns",
        q(spec.id)));
  if (!latency_.emplace(spec.id, latency).second)
    stop(fmt::format("duplicate latency for kind {}", q(spec.id)));
}

void Registry::register_banks(const ModuleSpec& spec) {
  // An entry in arrays_ also proves that the kind is registered, so no separate check is made.
  if (!arrays_.contains(spec.id))
    stop(fmt::format("module {}: banks patterns but declares no array controls", q(spec.id)));
  banks_.insert(spec.id);
}

void Registry::register_samples(const ModuleSpec& spec, std::span<const SampleDecl> samples) {
  require_registered(spec, "samples declared");
  for (const SampleDecl& s : samples) {
    // A sample needs a control of its own; control_owner names what already holds the number, and
    // that text goes into the message.
    if (auto owner = control_owner(spec, s.control))
      stop(fmt::format("module {}: control {} is both {} and a sample", q(spec.id), cid(s.control),
                       *owner));
  }
  if (!samples_.emplace(spec.id, samples).second)
    stop(fmt::format("duplicate samples for kind {}", q(spec.id)));
}

void Registry::register_summing(std::initializer_list<const ModuleSpec*> specs) {
  for (const ModuleSpec* spec : specs) {
    require_registered(*spec, "summing declared");
    // A pitch input marks a kind as belonging to a single voice. Pitch outputs do not count, and
    // neither do inputs with any other signal.
    const bool tracks_pitch = std::any_of(spec->ports.begin(), spec->ports.end(), [](const PortSpec& p) {
      return p.dir == PortDir::Input && p.signal == Signal::Pitch;
    });
    if (is_terminal(spec->id) || tracks_pitch)
      stop(fmt::format(
          "module {}: a kind that is the voice — a note terminal, or one that tracks the voice's "
          "pitch — cannot hear the voices summed",
          q(spec->id)));
    if (!summing_.insert(spec->id).second)
      stop(fmt::format("duplicate summing for kind {}", q(spec->id)));
  }
}

// A retired kind stays reachable through get, so existing nodes can still be resolved, but specs
// leaves it out. The category list and pattern_host therefore do not offer it.
void Registry::retire(std::initializer_list<const ModuleSpec*> specs) {
  for (const ModuleSpec* spec : specs) {
    require_registered(*spec, "retired");
    if (!retired_.insert(spec->id).second)
      stop(fmt::format("duplicate retirement for kind {}", q(spec->id)));
  }
}

void Registry::register_companions(const ModuleSpec& spec, std::span<const Companion> companions) {
  const std::string id = q(spec.id);
  for (const Companion& c : companions) {
    // The companion's own kind has to be registered before this call, or it counts as unknown.
    const ModuleSpec* other = get(c.kind);
    if (!other) stop(fmt::format("module {}: unknown companion kind {}", id, q(c.kind)));
    const bool has_output = std::any_of(other->ports.begin(), other->ports.end(), [&](const PortSpec& p) {
      return p.dir == PortDir::Output && p.name == c.output;
    });
    if (!has_output)
      stop(fmt::format("module {}: companion {} has no output {}", id, q(c.kind), q(c.output)));
    const bool has_input = std::any_of(spec.ports.begin(), spec.ports.end(), [&](const PortSpec& p) {
      // Any port that is not an output will do here, while the companion's side above must be
      // exactly an output.
      return p.dir != PortDir::Output && p.name == c.input;
    });
    if (!has_input)
      stop(fmt::format("module {}: no input {} for its {} companion", id, q(c.input), q(c.kind)));
    // The settings apply to this module's own knobs, not to the companion's.
    for (const CompanionSetting& s : c.settings)
      if (!spec.param(s.control))
        stop(fmt::format("module {}: companion sets unknown control {}", id, cid(s.control)));
  }
  if (!companions_.emplace(spec.id, companions).second)
    stop(fmt::format("duplicate companions for kind {}", id));
}

// Runs every check before storing anything, and stores the tail by pointer. Output and input tails
// follow different rules: outputs are held to the node's output ceiling, while inputs may not
// carry pitch and are the only ones that can have lane knobs.
void Registry::register_variadic(const ModuleSpec& spec, const VariadicSpec& tail) {
  const std::string id = q(spec.id);
  require_registered(spec, "variadic tail declared");
  if (tail.max_count < tail.min_count)
    stop(fmt::format("module {}: variadic tail declares an empty arity range {}..={}", id,
                     tail.min_count, tail.max_count));
  const bool output_tail = tail.dir == PortDir::Output;
  if (output_tail) {
    const size_t fixed = spec.output_count();
    // The tail is counted at its maximum, so a node grown to full size still fits under the
    // ceiling.
    if (fixed + tail.max_count > MAX_NODE_OUTPUTS)
      stop(fmt::format(
          "module {}: an output tail of {} on top of {} fixed outputs is over the {}-output "
          "ceiling — `NodeIo::output` hands each output out through a u32 take mask, so the {}th "
          "would have no bit to be recorded in and the plan is refused with "
          "`ArenaError::TooManyOutputs`. Cap `max` at {}.",
          id, tail.max_count, fixed, MAX_NODE_OUTPUTS, MAX_NODE_OUTPUTS + 1,
          fixed < MAX_NODE_OUTPUTS ? MAX_NODE_OUTPUTS - fixed : 0));
  } else if (tail.signal == Signal::Pitch) {
    stop(fmt::format(
        "module {}: a variadic **input** tail cannot declare `Signal::Pitch` — the `track` scale "
        "does not reach a tail port. `compile::emit::input_binds` reads the manifest's `PortSpec` "
        "at the record's input position, a tail port has none, so a tail pitch input would look "
        "like a pitch input everywhere and silently ignore the tracking knob beside it. Declare "
        "the tail `Signal::Control` and take pitch on a fixed input. If a kind really needs a "
        "growable bank of *tracking* pitch inputs, lift this assert and teach `input_binds` to "
        "ask `Registry::port_signal` for the record's port name instead — with that kind in "
        "hand, so the behaviour is tested against something that ships.",
        id));
  }
  for (const PortSpec& p : spec.ports) {
    if (tail.names_tail_port(p.name))
      stop(fmt::format(
          "module {}: fixed port {} is inside the variadic tail's namespace ({} followed by a "
          "number). Rename it: a fixed port and a tail port sharing a name collide in the "
          "migrator's shadow guard, and the patch that meets it refuses to open for a reason "
          "nobody can read.",
          id, q(p.name), q(tail.base)));
  }
  // Only the side the tail grows on matters: an output tail may still sit beside a primary input.
  const std::optional<std::string_view>& primary = output_tail ? spec.primary_out : spec.primary_in;
  if (primary) {
    const char* side = output_tail ? "output" : "input";
    const char* field = output_tail ? "primary_out" : "primary_in";
    stop(fmt::format(
        "module {}: an {} tail and {} = {} cannot both be true — a growable bank of {}s has no "
        "single primary one, and three consumers (chain-insert splicing, the swap's primary-path "
        "rescue, and `response`'s offline rig) read that name as though it did. Declare `{}: "
        "None`; VARIPORT §6 №5 leaves the richer reading to VARIMIX.",
        id, side, field, "Some(" + q(*primary) + ")", side, field));
  }
  // Lane knobs take their control numbers from the base, so a template without one would have
  // nowhere to put them.
  if (tail.lane_knob_template && !tail.control_base)
    stop(fmt::format("module {}: variadic tail declares a knob without a control base", id));
  if (tail.control_base) {
    // Widened to 64 bits so that the sum cannot wrap. Base 65530 with max 5 gives 65535 and
    // passes; max 6 gives 65536 and is refused.
    const uint64_t base = *tail.control_base;
    if (base + tail.max_count > 65535)
      stop(fmt::format(
          "module {}: a lane tail based at control {} with max {} runs past the end of the u16 "
          "control namespace",
          id, cid(*tail.control_base), tail.max_count));
    // Every lane up to the maximum is checked, not just those a new node starts with. On a first
    // registration the tail is not in variadic_ yet, so control_owner cannot report its own lanes
    // as a clash.
    for (uint64_t i = 0; i < tail.max_count; ++i) {
      const auto control = static_cast<uint16_t>(base + i);
      if (auto owner = control_owner(spec, control))
        stop(fmt::format(
            "module {}: control {} is both {} and the variadic tail's lane {}. A lane tail "
            "reserves controls {}..{}, the whole declared tail — move the {} out of that range.",
            id, cid(control), *owner, i + 1, base, base + tail.max_count, *owner));
    }
  }
  if (output_tail && tail.lane_knob_template)
    stop(fmt::format("module {}: a variadic knob tail must be on input ports", id));
  if (!variadic_.emplace(spec.id, &tail).second)
    stop(fmt::format("duplicate variadic tail for kind {}", id));
  if (tail.lane_knob_template) {
    // Knobs for all possible lanes are made now, with the index equal to the lane number, so
    // knob_on_kind can hand out pointers without making a knob per query.
    auto& knobs = lane_knobs_[spec.id];
    knobs.reserve(tail.max_count);
    for (size_t i = 0; i < tail.max_count; ++i) knobs.push_back(tail.lane_knob(i));
  }
}

// ---- Queries --------------------------------------------------------------------------------

const ModuleSpec* Registry::get(std::string_view kind) const { return find_or(specs_, kind, nullptr); }

// Lists the kinds that are not retired, sorted by id so that the result does not depend on the
// map's own order.
std::vector<const ModuleSpec*> Registry::specs() const {
  std::vector<const ModuleSpec*> out;
  out.reserve(specs_.size());
  for (const auto& [id, spec] : specs_)
    if (!retired_.contains(id)) out.push_back(spec);
  std::sort(out.begin(), out.end(),
            [](const ModuleSpec* a, const ModuleSpec* b) { return a->id < b->id; });
  return out;
}

std::vector<std::pair<Category, std::vector<const ModuleSpec*>>> Registry::specs_by_category() const {
  std::vector<std::pair<Category, std::vector<const ModuleSpec*>>> out;
  const auto all = specs();
  // Walks the enum by number, so sections come out in declaration order. kCategoryCount has to
  // grow with the enum, or kinds in a category past it would be missing from the list.
  for (size_t c = 0; c < kCategoryCount; ++c) {
    const auto category = static_cast<Category>(c);
    std::vector<const ModuleSpec*> in;
    for (const ModuleSpec* s : all)
      if (s->category == category) in.push_back(s);
    // Sections without kinds are dropped; within a section the id order from specs is kept.
    if (!in.empty()) out.emplace_back(category, std::move(in));
  }
  return out;
}

std::span<const ArraySpec> Registry::arrays(std::string_view kind) const {
  return find_or(arrays_, kind, {});
}

std::vector<const ArraySpec*> Registry::step_arrays(std::string_view kind) const {
  std::vector<const ArraySpec*> out;
  for (const ArraySpec& a : arrays(kind))
    if (a.kind == ArrayKind::Steps) out.push_back(&a);
  return out;
}

// Searches step arrays and note arrays alike.
const ArraySpec* Registry::array_spec(std::string_view kind, uint16_t control) const {
  for (const ArraySpec& a : arrays(kind))
    if (a.control == control) return &a;
  return nullptr;
}

std::span<const SampleDecl> Registry::samples(std::string_view kind) const {
  return find_or(samples_, kind, {});
}

const SampleDecl* Registry::sample_spec(std::string_view kind, uint16_t control) const {
  for (const SampleDecl& s : samples(kind))
    if (s.control == control) return &s;
  return nullptr;
}

const VariadicSpec* Registry::variadic(std::string_view kind) const {
  return find_or(variadic_, kind, nullptr);
}

std::span<const Companion> Registry::companions(std::string_view kind) const {
  return find_or(companions_, kind, {});
}

Timing Registry::timing_of(std::string_view kind) const { return find_or(timing_, kind, Timing{}); }

// A latency function, which can look at the node's knobs, takes precedence over the fixed delay in
// the kind's timing. Without either, the default timing's delay is the answer.
uint32_t Registry::latency_of(std::string_view kind, const NodeRecord& node) const {
  if (LatencyFn f = find_or(latency_, kind, nullptr)) return f(node);
  return timing_of(kind).delay;
}

bool Registry::banks(std::string_view kind) const { return banks_.contains(kind); }
bool Registry::sums_voices(std::string_view kind) const { return summing_.contains(kind); }
bool Registry::is_retired(std::string_view kind) const { return retired_.contains(kind); }

bool Registry::plays_notes(std::string_view kind) const {
  const auto a = arrays(kind);
  return std::any_of(a.begin(), a.end(), [](const ArraySpec& s) { return s.kind == ArrayKind::Notes; });
}

// A kind is a terminal by being the keyboard, by being one of the note source kinds, or by having
// at least one note array. Because the last test reads the arrays, it holds for newly registered
// kinds without a list to update.
bool Registry::is_terminal(std::string_view kind) const {
  return kind == "keyboard" || note_source_from_kind(kind).has_value() || plays_notes(kind);
}

PortDecl Registry::port_decl(std::string_view kind, std::string_view name, PortDir dir) const {
  const ModuleSpec* spec = get(kind);
  if (!spec) return {};
  return spec->port_decl(variadic(kind), name, dir);
}

Signal Registry::port_signal(std::string_view kind, std::string_view name, PortDir dir) const {
  const ModuleSpec* spec = get(kind);
  if (!spec) return Signal::Any;
  return spec->port_signal(variadic(kind), name, dir);
}

// An unknown control gives false, the same answer as a knob that is not structural.
bool Registry::is_structural(std::string_view kind, uint16_t control) const {
  const KnobSpec* k = knob_on_kind(kind, control);
  return k && k->modulation == Modulation::Structural;
}

// Looks among the spec's fixed knobs first and then among the tail's lanes. The result is the knob
// as declared, before any sync switch is applied; knob_on does that step.
const KnobSpec* Registry::knob_on_kind(std::string_view kind, uint16_t control) const {
  const ModuleSpec* spec = get(kind);
  if (!spec) return nullptr;
  if (const KnobSpec* k = spec->knob(control)) return k;
  const VariadicSpec* tail = variadic(kind);
  if (!tail || !tail->lane_knob_template || !tail->control_base) return nullptr;
  const uint64_t base = *tail->control_base;
  // With base 100 and max 8, controls 100 to 107 belong to the tail: 103 is lane 3 and 108 is
  // outside.
  if (control < base || control >= base + tail->max_count) return nullptr;
  const size_t lane = control - base;
  // Normally the knobs made at registration answer; lane_knob is the fallback when the table has
  // no entry for the lane.
  if (auto it = lane_knobs_.find(kind); it != lane_knobs_.end() && lane < it->second.size())
    return it->second[lane];
  return tail->lane_knob(lane);
}

// Returns a copy, because sync may replace the range and the unit according to these params.
std::optional<KnobSpec> Registry::knob_on(std::string_view kind, std::span<const ParamEntry> params,
                                          uint16_t control) const {
  const KnobSpec* k = knob_on_kind(kind, control);
  if (!k) return std::nullopt;
  return k->on(params);
}

// Names whatever holds a control number, or nothing if it is free. The registration checks place
// the text in their messages, so it reads as a noun phrase.
std::optional<std::string_view> Registry::control_owner(const ModuleSpec& spec, uint16_t control) const {
  if (spec.param(control)) return "a knob";
  if (array_spec(spec.id, control)) return "an array";
  if (sample_spec(spec.id, control)) return "a sample";
  if (const VariadicSpec* tail = variadic(spec.id); tail && tail->control_base) {
    const uint64_t base = *tail->control_base;
    if (control >= base && control < base + tail->max_count) return "a variadic tail's lane";
  }
  return std::nullopt;
}

namespace {

// "3" or "+3" as a 16-bit number; a lone sign, "-3" and anything else are not.
std::optional<uint16_t> control_number(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // Five digits reach 99999 at most, which cannot overflow the 32-bit sum; 70000 gets this far and
  // fails the range test below. Extra leading zeros count too, so "000003" is refused.
  if (s.empty() || s.size() > 5) return std::nullopt;
  uint32_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  if (n > 65535) return std::nullopt;
  return static_cast<uint16_t>(n);
}

bool holds(std::span<const ParamEntry> params, uint16_t control) {
  return param_value(params, control).has_value();
}

}  // namespace

// Tries the stored parameter names first, then a control number, then the aliases of ports with
// knobs. The last two count only if params holds the control, so a result always refers to a value
// the node has.
std::optional<uint16_t> Registry::control_named(std::string_view kind, std::span<const ParamEntry> params,
                                                 std::string_view name) const {
  for (const ParamEntry& p : params)
    if (p.name == name) return p.control;
  // A parameter whose name looks like a number has already matched above and wins over the number.
  if (auto n = control_number(name); n && holds(params, *n)) return n;
  if (const ModuleSpec* spec = get(kind)) {
    for (const PortSpec& port : spec->ports) {
      if (!port.knob) continue;
      if (std::find(port.aliases.begin(), port.aliases.end(), name) == port.aliases.end()) continue;
      // If the node does not hold this control the search goes on, since another port may share
      // the alias.
      if (holds(params, port.knob->control)) return port.knob->control;
    }
  }
  return std::nullopt;
}

// Checks that params are the spec's own, in the same order, followed by the tail's lanes if they
// have knobs. Fixed entries are compared by control only, lane entries by control and name.
bool Registry::params_match(const ModuleSpec& spec, std::span<const ParamEntry> params) const {
  const VariadicSpec* tail = variadic(spec.id);
  const size_t fixed = spec.params.size();
  if (tail && tail->lane_knob_template && tail->control_base) {
    if (params.size() < fixed) return false;
    for (size_t i = 0; i < fixed; ++i)
      if (params[i].control != spec.params[i].control) return false;
    const size_t extra = params.size() - fixed;
    // With 3 fixed knobs and a tail of 2 to 8 lanes, between 5 and 11 params are accepted.
    if (extra < tail->min_count || extra > tail->max_count) return false;
    for (size_t k = 0; k < extra; ++k) {
      const ParamEntry& p = params[fixed + k];
      // Lanes have to be contiguous: the second one must hold the base plus 1 and the name
      // port_name gives for index 1.
      if (p.control != size_t{*tail->control_base} + k || p.name != tail->port_name(k)) return false;
    }
    return true;
  }
  if (params.size() != fixed) return false;
  for (size_t i = 0; i < fixed; ++i)
    if (params[i].control != spec.params[i].control) return false;
  return true;
}

bool Registry::ports_match(const ModuleSpec& spec, std::span<const PortEntry> ports) const {
  const VariadicSpec* tail = variadic(spec.id);
  const auto n = spec.tail_len(tail, ports);
  // No length means the ports could not be read as this spec's ports plus a tail, which is
  // different from a tail of length 0.
  if (!n) return false;
  if (tail) return *n >= tail->min_count && *n <= tail->max_count;
  // A kind without a tail has no room for extra ports.
  return *n == 0;
}

// Compares the step arrays only, pairwise and in declaration order, so a kind's note lanes must
// not be among node_arrays. Values are checked for length, not content.
bool Registry::arrays_match(const ModuleSpec& spec, std::span<const ArrayEntry> node_arrays) const {
  const auto steps = step_arrays(spec.id);
  if (node_arrays.size() != steps.size()) return false;
  for (size_t i = 0; i < steps.size(); ++i) {
    const ArrayEntry& a = node_arrays[i];
    if (a.control != steps[i]->control) return false;
    if (a.values.size() < steps[i]->min_len || a.values.size() > steps[i]->max_len) return false;
  }
  return true;
}

Cut Registry::cut_of(std::string_view kind) const {
  // block_delay is recognised by name, before and regardless of its timing. Other kinds cut a loop
  // only if their timing allows it, and unit_delay is then told apart by name.
  if (kind == "block_delay") return Cut::BlockDelay;
  if (timing_of(kind).may_cut_loop()) return kind == "unit_delay" ? Cut::UnitDelay : Cut::Delay;
  return Cut::None;
}

// The record forms from here on flatten what the node stores and use the span forms above, so both
// give the same answers.
std::optional<KnobSpec> Registry::knob_on(const NodeRecord& node, uint16_t control) const {
  const auto params = param_entries(node);
  return knob_on(node.kind, params, control);
}

std::optional<uint16_t> Registry::control_named(const NodeRecord& node, std::string_view name) const {
  const auto params = param_entries(node);
  return control_named(node.kind, params, name);
}

bool Registry::params_match(const ModuleSpec& spec, const std::vector<ParamValue>& params) const {
  const auto entries = param_entries(params);
  return params_match(spec, std::span<const ParamEntry>(entries));
}

bool Registry::ports_match(const ModuleSpec& spec, const PortTable& ports) const {
  return ports_match(spec, std::span<const PortEntry>(ports.entries));
}

bool Registry::arrays_match(const ModuleSpec& spec, const std::vector<ArrayValue>& arrays) const {
  const auto entries = array_entries(arrays);
  return arrays_match(spec, std::span<const ArrayEntry>(entries));
}

// ---- Boundary kinds -------------------------------------------------------------------------

namespace kinds {

// Gives nothing for kinds that are not on the boundary, which is the test is_boundary_terminal
// uses.
std::optional<PortDir> boundary_dir(std::string_view kind) {
  if (kind == "audio_in" || kind == "port_in") return PortDir::Input;
  if (kind == "audio_out" || kind == "port_out") return PortDir::Output;
  return std::nullopt;
}

bool is_boundary_terminal(std::string_view kind) { return boundary_dir(kind).has_value(); }

std::string free_port_name(const PortTable& ports, PortDir dir) {
  const char* stem = dir == PortDir::Input ? "in" : "out";
  // Numbers start at 1 and the first gap is used: with "in 1" and "in 3" taken, the result is "in
  // 2". The loop ends because the port table is finite.
  for (size_t n = 1;; ++n) {
    std::string name = fmt::format("{} {}", stem, n);
    if (!ports.port_by_name(name)) return name;
  }
}

std::string free_port_name(const Document& doc, NodeId node, PortDir dir) {
  const NodeRecord* record = doc.node(node);
  // The node has to be in the document already, as the name depends on the ports it has now.
  DORVEK_ASSERT(record != nullptr, "free_port_name: the node must exist");
  return free_port_name(record->ports, dir);
}

}  // namespace kinds

}  // namespace vesk
