// The knob morph: the checks of a stored end, capturing an end from the document, and the writes
// a macro position produces. Reads only; the interface thread calls `writes` every frame while
// the morph's macro moves.

#include "vesk_engine/edit/morph.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_node/vocab.hpp"

namespace vesk {

namespace {

ApplyError morph_error(std::string text) { return ApplyError{ApplyError::Morph{std::move(text)}}; }

// The value clamped into the knob's range; the range must be ordered and free of NaN.
float clamp_to_range(float value, float min, float max) {
  // Written as a negated test because each comparison with NaN is false, so a NaN bound ends up
  // here as well. std::clamp is undefined when the bounds are reversed, hence the stop before it.
  if (!(min <= max)) dorvek::fatal(fmt::format("min > max, or either was NaN. min = {}, max = {}", min, max));
  return std::clamp(value, min, max);
}

}  // namespace

// Returns the first fault in the order of the values, or nothing when all can be stored. The node
// must be found before its knob is looked up, because the later checks and messages read the
// record.
std::optional<ApplyError> check_morph_values(const Document& doc, const Registry& registry,
                                             std::span<const MorphValue> values) {
  std::set<ParamRef> seen;
  for (const MorphValue& v : values) {
    const NodeRecord* record = doc.node(v.param.node);
    if (!record)
      return morph_error(
          fmt::format("a morph capture names node {}, which this patch does not have", v.param.node.text()));
    const uint16_t control = v.param.control.value;
    if (!record->param(v.param.control))
      return morph_error(fmt::format("{} has no knob {} to morph", record->name, control));
    if (registry.is_structural(record->kind, control))
      return morph_error(fmt::format(
          "{}'s knob {} is a setting, not a performance control — it changes what gets compiled, so a morph cannot "
          "sweep it",
          record->name, control));
    if (!std::isfinite(v.value))
      return morph_error(
          fmt::format("a morph capture holds a non-finite value for {}'s knob {}", record->name, control));
    // insert reports false when the knob is already in the set. A second entry would leave two
    // values for one knob at the same end.
    if (!seen.insert(v.param).second)
      return morph_error(fmt::format("a morph capture names {}'s knob {} twice", record->name, control));
  }
  return std::nullopt;
}

// Takes the stored value of every knob in the document, nested grids included. Structural knobs
// are left out because check_morph_values refuses them.
std::vector<MorphValue> capture(const Document& doc, const Registry& registry) {
  std::vector<MorphValue> out;
  for (const auto& [id, record] : doc.nodes)
    for (const ParamValue& p : record.params)
      if (!registry.is_structural(record.kind, p.control.value)) out.push_back({ParamRef{id, p.control}, p.value});
  return out;
}

// Yields a write only for a knob that is present at both ends with different values and can still
// be swept in the document. The results keep the order of the A end.
std::vector<MorphValue> writes(const Document& doc, const Registry& registry, float position) {
  const std::vector<MorphValue>& a_end = doc.morph.a;
  const std::vector<MorphValue>& b_end = doc.morph.b;
  std::vector<MorphValue> out;
  // With one end empty there is nothing to move between, so the macro writes nothing.
  if (a_end.empty() || b_end.empty()) return out;
  const float t = std::clamp(position, 0.0f, 1.0f);

  // B's entries by knob, earlier entries first among equals, so a lookup finds the first match.
  std::vector<uint32_t> by_knob(b_end.size());
  // Sorts indices instead of the entries, which leaves the stored end untouched and lets each A
  // entry find its partner by binary search rather than a full scan.
  for (uint32_t i = 0; i < by_knob.size(); ++i) by_knob[i] = i;
  std::stable_sort(by_knob.begin(), by_knob.end(),
                   [&](uint32_t x, uint32_t y) { return b_end[x].param < b_end[y].param; });

  out.reserve(a_end.size());
  for (const MorphValue& a : a_end) {
    const auto it = std::lower_bound(by_knob.begin(), by_knob.end(), a.param,
                                     [&](uint32_t i, const ParamRef& p) { return b_end[i].param < p; });
    if (it == by_knob.end() || b_end[*it].param != a.param) continue;
    const float b_value = b_end[*it].value;
    // Equal ends produce no write, so the morph leaves that knob's current value alone.
    if (a.value == b_value) continue;  // NaN compares unequal, so it is not skipped here

    const NodeRecord* record = doc.node(a.param.node);
    // The document may have lost the node or the knob since the end was captured. Such entries are
    // skipped, and the rest of the morph still works.
    if (!record || !record->param(a.param.control)) continue;
    const uint16_t control = a.param.control.value;
    if (registry.is_structural(record->kind, control)) continue;
    const std::optional<KnobSpec> knob = registry.knob_on(*record, control);
    if (!knob) continue;

    float value = 0;
    // At the exact ends the stored value is used directly, clamped to the knob's present range, so
    // no rounding from the trip through the taper creeps in.
    if (t == 0.0f) {
      value = clamp_to_range(a.value, knob->min, knob->max);
    } else if (t == 1.0f) {
      value = clamp_to_range(b_value, knob->min, knob->max);
    } else {
      // Between the ends the blend runs along the knob's taper, not over raw values: both ends are
      // inverted to taper positions, mixed there and mapped back. Example: positions 0.2 and 0.8
      // at t = 0.5 give (0.8 - 0.2) * 0.5 + 0.2 = 0.5, which taper_value turns into the knob's
      // value.
      const float span = taper_span(knob->taper, knob->taper_param, knob->min, knob->max);
      const float from = taper_invert(knob->taper, knob->taper_param, a.value, knob->min, knob->max, span);
      const float to = taper_invert(knob->taper, knob->taper_param, b_value, knob->min, knob->max, span);
      const float d = (to - from) * t + from;
      value = taper_value(knob->taper, knob->taper_param, d, knob->min, knob->max, span);
    }
    out.push_back({a.param, value});
  }
  return out;
}

}  // namespace vesk
