// The OSC table: resolving `[[osc]]` rows, registering their addresses, matching and firing.

#include "vesk_midi/osc_table.hpp"

#include <fmt/format.h>

#include <cmath>
#include <type_traits>

#include "dorvek_serial/text.hpp"
#include "texts.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::midi {

using dorvek::unexpected;
using dorvek::serial::debug_str;
using dorvek::serial::display_f32;

namespace {

// The result views the row's string and must not outlive it.
std::optional<std::string_view> opt_view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

std::string refuse(std::string_view label, std::string_view reason) { return fmt::format("{}: {}", label, reason); }

// The position of `value` in the row's range, held to [0, 1] and inverted when asked.
float position(const Target& t, float value) {
  // A range may run backwards: with lo 1 and hi 0, a value of 0.25 gives (0.25 - 1) / (0 - 1) =
  // 0.75. resolve_osc refuses equal ends, which keeps the divisor from being zero. The comparisons
  // below send a NaN to 0.
  float g = (value - t.lo) / (t.hi - t.lo);
  g = g > 0.0f ? (g < 1.0f ? g : 1.0f) : 0.0f;
  return t.invert ? 1.0f - g : g;
}

}  // namespace

dorvek::Result<OscTransport, std::string> OscTransport::parse(std::string_view text) {
  using K = OscTransport::Kind;
  if (text == "play") return OscTransport{K::Play};
  if (text == "stop") return OscTransport{K::Stop};
  if (text == "toggle") return OscTransport{K::Toggle};
  if (text == "tempo") return OscTransport{K::Tempo};
  return unexpected(fmt::format(text::kNotTransport, debug_str(text)));
}

std::string macro_slot_rule() { return fmt::format(text::kMacroSlotRule, 7, 8); }

// Gives the first argument that is a number or a bool, passing over other types, so a string
// followed by 5 yields 5.0 and true yields 1.0. Without such an argument the result is empty,
// which Target::fire treats differently from zero.
std::optional<float> message_value(const dorvek::osc::Message& message) {
  for (const dorvek::osc::Value& v : message.args) {
    std::optional<float> out = std::visit(
        [](const auto& a) -> std::optional<float> {
          using A = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<A, bool>)
            return a ? 1.0f : 0.0f;
          else if constexpr (std::is_same_v<A, std::int32_t> || std::is_same_v<A, float> ||
                             std::is_same_v<A, std::int64_t> || std::is_same_v<A, double>)
            return static_cast<float>(a);
          else
            return std::nullopt;
        },
        v);
    if (out) return out;
  }
  return std::nullopt;
}

dorvek::Result<Target, std::string> resolve_osc(const OscBinding& row, const Document& doc, const Registry& registry) {
  const std::string label = row.label();
  if (auto e = dorvek::osc::validate_address(row.address)) return unexpected(refuse(label, e->text()));
  // Node and control count as one target even if just one of them is present, so a half-written
  // knob passes this count and gets the more precise refusal below.
  const int named = int(row.node || row.control) + int(row.macro.has_value()) + int(row.transport.has_value()) +
                    int(row.launch.has_value()) + int(row.randomize.has_value()) + int(row.take);
  if (named != 1) return unexpected(fmt::format(text::kOneTarget, label));
  Target t;
  if (row.range) {
    const float lo = (*row.range)[0], hi = (*row.range)[1];
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo == hi)
      return unexpected(fmt::format(text::kNoWidth, label, display_f32(lo), display_f32(hi)));
    t.lo = lo;
    t.hi = hi;
  }
  t.invert = row.invert;

  if (row.node || row.control) {
    if (!row.node || !row.control) return unexpected(fmt::format(text::kNeedsBoth, label));
    auto knob = knob_spec(label, *row.node, *row.control, doc, registry);
    if (!knob) return unexpected(knob.error());
    t.kind = Target::Kind::Knob;
    t.node = knob->node;
    t.control = knob->control;
    t.min = knob->min;
    t.max = knob->max;
    t.stepped = knob->stepped;
  } else if (row.macro) {
    if (*row.macro >= 8) return unexpected(refuse(label, macro_slot_rule()));
    t.kind = Target::Kind::Macro;
    t.slot = *row.macro;
  } else if (row.transport) {
    auto tr = OscTransport::parse(*row.transport);
    if (!tr) return unexpected(refuse(label, tr.error()));
    // fire hands a tempo on as received, without going through position, so a range or inversion
    // would have no effect and is refused.
    if (tr->kind == OscTransport::Kind::Tempo && (row.range || row.invert))
      return unexpected(fmt::format(text::kTempoNatural, label));
    t.kind = Target::Kind::Transport;
    t.transport = *tr;
  } else if (row.randomize) {
    auto spec = randomize_spec(label, *row.randomize, opt_view(row.array), doc, registry);
    if (!spec) return unexpected(spec.error());
    t.kind = Target::Kind::Randomize;
    t.node = spec->node;
    t.array = spec->array;
    t.full_range = row.full_range;
  } else if (row.take) {
    if (row.range || row.invert) return unexpected(fmt::format(text::kTakePress, label));
    t.kind = Target::Kind::Take;
  } else {
    // Exactly one target is named by now and the others are ruled out, so `launch` is known to be
    // present.
    auto spec = launch_spec(label, *row.launch, opt_view(row.quantize), doc);
    if (!spec) return unexpected(spec.error());
    auto states = resolve_states(label, spec->node, row.state, opt_view(row.pattern), doc);
    if (!states) return unexpected(states.error());
    t.kind = Target::Kind::Launch;
    for (const auto& [node, state] : *states)
      t.launches.push_back(OscLaunch{spec->quantize, state, node, spec->bars, spec->grid_beats, row.from_top});
  }
  return t;
}

// Runs the same resolution as OscTable::build, so a row reported here is one that build would
// refuse as well, with the same text.
std::optional<std::string> osc_dangles(const OscBinding& row, const Document& doc, const Registry& registry) {
  auto t = resolve_osc(row, doc, registry);
  if (t) return std::nullopt;
  return t.error();
}

// Works in two stages: knobs, macros and tempo follow the value and return from the first switch,
// and drop a message whose value is missing or not finite. The remaining kinds are presses and go
// on to the edge test.
void Target::fire(bool has_value, float value, OscSink& sink) {
  using F = OscFire::Kind;
  OscFire out;
  switch (kind) {
    case Kind::Knob: {
      if (!has_value || !std::isfinite(value)) return;
      float y = min + (max - min) * position(*this, value);
      // Rounds to the nearest step with halves away from zero: 2.6 becomes 3 and -2.6 becomes -3.
      // Adding a plain 0.5 would lift 0.49999997 to 1.0 in float arithmetic and give 1 instead of
      // 0.
      if (stepped) y = std::trunc(y + std::copysign(0.49999997f, y));
      out.kind = F::Knob;
      out.node = node;
      out.control = control;
      out.value = y;
      sink.fire(out);
      return;
    }
    case Kind::Macro:
      if (!has_value || !std::isfinite(value)) return;
      out.kind = F::Macro;
      out.slot = slot;
      out.value = position(*this, value);
      sink.fire(out);
      return;
    case Kind::Transport:
      if (transport.kind == OscTransport::Kind::Tempo) {
        if (!has_value || !std::isfinite(value)) return;
        out.kind = F::Tempo;
        out.value = value;
        sink.fire(out);
        return;
      }
      break;
    default: break;
  }
  // A press: on the rising edge with a value, every time without one.
  if (has_value) {
    const bool down = value >= 0.5f;
    const bool fires = down && !held;
    // Stored before the early return so that a release is remembered: the values 1, 1, 0, 1 on a
    // released target fire on the first and the last. A message without a value leaves this state
    // alone.
    held = down;
    if (!fires) return;
  }
  switch (kind) {
    case Kind::Transport:
      out.kind = transport.kind == OscTransport::Kind::Play   ? F::Play
                 : transport.kind == OscTransport::Kind::Stop ? F::Stop
                                                              : F::Toggle;
      sink.fire(out);
      return;
    case Kind::Randomize:
      out.kind = F::Randomize;
      out.node = node;
      out.array = array;
      out.full_range = full_range;
      sink.fire(out);
      return;
    case Kind::Take:
      out.kind = F::Take;
      sink.fire(out);
      return;
    case Kind::Launch:
      out.kind = F::Launch;
      for (const OscLaunch& l : launches) {
        // Points into this target's own list, so a sink that needs the launch after the call has
        // to copy it.
        out.launch = &l;
        sink.fire(out);
      }
      return;
    default: return;
  }
}

// A row that fails is noted in `errors` and skipped, and the others still go in. Rows sharing an
// address share one entry and one hit slot: for /a, /b, /a the entry for /a has hit 0 and targets
// 0 and 2, and /b has hit 1 and target 1.
OscTable OscTable::build(const MidiMap& rows, const Document& doc, const Registry& registry) {
  OscTable table;
  std::vector<std::string> addresses;
  for (const OscBinding& row : rows.osc) {
    auto t = resolve_osc(row, doc, registry);
    if (!t) {
      table.errors.push_back(t.error());
      continue;
    }
    // Both indices are provisional: they name the places the address and target will take if
    // registration succeeds.
    OscAddressEntry entry{addresses.size(), {table.targets.size()}};
    for (const auto& e : table.space.entries())
      if (e.address == row.address) {
        // A known address keeps its hit slot, and its target list is extended in a copy that is
        // registered again below.
        entry = e.value;
        entry.targets.push_back(table.targets.size());
      }
    // Has to be worked out before `entry` is moved into the registration.
    const bool fresh = entry.hit == addresses.size();
    if (auto err = table.space.register_address(row.address, std::move(entry))) {
      table.errors.push_back(refuse(row.label(), err->text()));
      continue;
    }
    // Appending waits until registration has succeeded; a refused row would otherwise shift the
    // indices stored for later rows.
    if (fresh) addresses.push_back(row.address);
    table.targets.push_back(std::move(*t));
  }
  table.hits = std::make_shared<OscHits>(std::move(addresses));
  return table;
}

// An address pattern can match several entries, and each match is stamped and fired. The result
// says whether an address matched, not whether a target fired, so the release of a button still
// counts as handled.
bool OscTable::dispatch(const dorvek::osc::Message& message, OscSink& sink, std::uint64_t now) {
  const std::optional<float> value = message_value(message);
  // An address without pattern characters matches only itself.
  const bool plain = message.address.find_first_of("*?[{") == std::string::npos;
  bool matched = false;
  for (const auto& e : space.entries()) {
    if (plain ? message.address != e.address : !dorvek::osc::matches(message.address, e.address)) continue;
    matched = true;
    hits->stamp(e.value.hit, now);
    // The 0.0 merely fills the parameter when there is no value; has_value is what makes a press
    // fire without an edge.
    for (std::size_t i : e.value.targets) targets[i].fire(value.has_value(), value.value_or(0.0f), sink);
  }
  return matched;
}

}  // namespace vesk::midi
