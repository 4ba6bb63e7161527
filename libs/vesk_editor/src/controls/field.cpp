// The typed value field's targets and its commit operations.

#include "vesk_editor/controls/field.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "vesk_contract/white_space.hpp"

namespace vesk::editor::controls::field {

namespace {

// Turns text typed into a value field into control values, and values back into text for the
// field. The three commit functions parse the entry with the units library, clamp the result into
// range and return it without writing to a control themselves. Text that can't be read goes
// through one shared refusal, which asks for the field's focus again and words the error. Knobs in
// a rate or a time take a longer path, since the typed unit may choose between their main and
// synced ranges.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Lets the compiler work out the lambda types from the braces at the point of use.
template <class... F>
Overload(F...) -> Overload<F...>;

std::string index_text(size_t i) { return std::to_string(i); }

// The range's bounds, checked: a minimum above the maximum, or a bound that is not a number, is
// the caller's fault.
std::pair<float, float> checked_range(float lo, float hi) {
  DORVEK_ASSERT(!std::isnan(lo) && !std::isnan(hi) && lo <= hi,
                "a typed value's range runs from its minimum up to its maximum");
  return {lo, hi};
}

// Decides in commit_knob whether the typed unit may differ from the knob's own and has to be
// converted.
bool is_rate_or_time(Unit u) {
  return u == Unit::Hz || u == Unit::Seconds || u == Unit::Milliseconds || u == Unit::Beats || u == Unit::PerBeat;
}

std::string refusal(OpenEntry& entry, std::string_view label, std::string_view reason) {
  entry.focus_request = true;
  return fmt::format("{}: {}", label, reason);
}

// The text read back as a 32-bit float is exactly `value`.
bool reads_back(const std::string& text, float value) {
  float back = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
  return ec == std::errc{} && end == text.data() + text.size() && back == value;
}

}  // namespace

std::string Target::debug() const {
  // There is no catch-all lambda, so a new kind of target won't compile until it gets its own line
  // here.
  return std::visit(
      Overload{
          [](const Knob& t) { return "Knob(" + t.control.debug() + ")"; },
          [](const ModDepth& t) { return "ModDepth(" + t.control.debug() + ", " + t.cable.debug() + ")"; },
          [](const ArrayStep& t) { return "ArrayStep(" + t.control.debug() + ", " + index_text(t.step) + ")"; },
          [](const CableAmount& t) { return "CableAmount(" + t.cable.debug() + ")"; },
          [](const ExprValue& t) {
            return "ExprValue(" + std::string(expr_dest_debug(t.dest)) + ", " + t.lane.debug() + ", " +
                   index_text(t.note) + ", " + index_text(t.point) + ")";
          },
          [](const CurveValue& t) { return "CurveValue(" + t.control.debug() + ", " + index_text(t.point) + ")"; },
          [](const Tempo&) { return std::string("Tempo"); },
          [](const Signature&) { return std::string("Signature"); },
          [](const Position&) { return std::string("Position"); },
          [](const Macro& t) { return "Macro(" + index_text(t.slot) + ")"; },
          [](const ArmOn&) { return std::string("ArmOn"); },
          [](const ArmGrid&) { return std::string("ArmGrid"); },
          [](const ArmBars&) { return std::string("ArmBars"); },
          [](const MuteOn&) { return std::string("MuteOn"); },
          [](const ClipVelocity& t) { return "ClipVelocity(" + t.lane.debug() + ", " + index_text(t.note) + ")"; },
          [](const NodeName&) { return std::string("NodeName"); },
          [](const BindingSpan& t) { return std::string(t.high ? "BindingSpan(high)" : "BindingSpan(low)"); },
          [](const BindingSource&) { return std::string("BindingSource"); },
      },
      what);
}

// Finds the shortest text, with one to six decimals, that reads back as the same float. 440 gives
// "440.0" and 0.125 gives "0.125", as one or two decimals would lose it. Infinity and NaN give
// "0".
std::string seed_number(float value) {
  if (!std::isfinite(value)) return "0";
  for (int decimals = 1; decimals <= 6; ++decimals) {
    std::string text = fmt::format("{:.{}f}", value, decimals);
    if (reads_back(text, value)) return text;
  }
  // Reached by values such as 1e-7, which six decimals would turn into zero; fmt's default form
  // reads back exactly.
  return fmt::format("{}", value);
}

dorvek::Result<float, std::string> commit(OpenEntry& entry, const FieldSpec& spec, float tempo_bpm) {
  const auto read = units::parse(spec.unit, entry.text, tempo_bpm);
  if (!read) return dorvek::unexpected(refusal(entry, spec.label, read.error().message()));
  float v = read.value();
  if (spec.range) {
    const auto [lo, hi] = checked_range(spec.range->first, spec.range->second);
    // A value outside the range is pulled to the nearest bound, not refused: 12 in a range of 0 to
    // 10 commits as 10.
    v = std::clamp(v, lo, hi);
  }
  return v;
}

dorvek::Result<float, std::string> commit_percent(OpenEntry& entry, std::string_view label) {
  const std::string_view t = trim_white_space(entry.text);
  std::string lowered(t);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The lowered copy serves this test alone, so "50 PCT" counts as marked and is parsed as typed.
  // A bare "50" becomes "50%".
  const bool marked = lowered.ends_with("%") || lowered.ends_with("pct");
  const std::string text = marked ? std::string(t) : fmt::format("{}%", t);
  const auto read = units::parse(Unit::Percent, text, 120.0f);
  if (!read) return dorvek::unexpected(refusal(entry, label, read.error().message()));
  return std::clamp(read.value(), 0.0f, 1.0f);
}

dorvek::Result<KnobCommit, std::string> commit_knob(OpenEntry& entry, const KnobSpec& knob, bool synced,
                                                    float tempo_bpm) {
  const ControlId main{knob.control};
  // The synced flag counts for nothing on a knob that has no synced range.
  const bool in_sync = synced && knob.sync.has_value();
  const Unit unit = in_sync ? knob.sync->unit : knob.unit;
  // Other units stay in the range now active: one write to the main control, no switch, and no
  // typed kind reported.
  if (!is_rate_or_time(unit)) {
    const float lo = in_sync ? knob.sync->min : knob.min;
    const float hi = in_sync ? knob.sync->max : knob.max;
    const FieldSpec spec{std::string(knob.name), std::pair{lo, hi}, unit};
    const auto v = commit(entry, spec, tempo_bpm);
    if (!v) return dorvek::unexpected(v.error());
    return KnobCommit{{{main, v.value()}}, std::nullopt};
  }

  const auto typed = units::parse_quantity(unit, entry.text);
  if (!typed) return dorvek::unexpected(refusal(entry, knob.name, typed.error().message()));
  const units::Quantity q = typed.value();
  // The tempo is held to at least 1 so the division can't meet zero; 120 bpm gives 0.5 seconds per
  // beat.
  const float seconds_per_beat = 60.0f / std::max(tempo_bpm, 1.0f);

  // Beats land in the synced range when the knob has one; a rate or a time in the main range.
  const bool to_sync = q.kind == units::Quantity::Kind::Beats && knob.sync.has_value();
  const Unit target_unit = to_sync ? knob.sync->unit : knob.unit;
  // The test above looked at the active range's unit, but the typed text may have picked the other
  // range, so its unit is checked too.
  DORVEK_ASSERT(is_rate_or_time(target_unit), "a knob typed in a rate or a time has a range in a rate or a time");
  const auto [lo, hi] = to_sync ? checked_range(knob.sync->min, knob.sync->max) : checked_range(knob.min, knob.max);
  const std::optional<float> converted = units::convert(q, target_unit, seconds_per_beat);
  // Checked before clamping, which would otherwise turn an infinite result into the knob's
  // maximum.
  if (!converted || !std::isfinite(*converted))
    return dorvek::unexpected(refusal(entry, knob.name, "not a finite value"));

  KnobCommit out;
  out.writes.emplace_back(main, std::clamp(*converted, lo, hi));
  // The switch is written when the typed unit belongs to the other range. Beats typed into an
  // unsynced knob write the value and then 1 to the switch; a time typed into that knob writes the
  // value alone.
  if (knob.sync && to_sync != synced) out.writes.emplace_back(ControlId{knob.sync->switch_control}, to_sync ? 1.0f : 0.0f);
  out.typed = q.kind;
  return out;
}

}  // namespace vesk::editor::controls::field
