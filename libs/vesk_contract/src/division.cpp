/*
 * Turns grid labels and table positions into pulse rates, tests which rates divide a bar evenly,
 * and reads and writes launch timing and time signatures. The lookups share the kDivisions table:
 * a continuous index is first snapped to a row, and a row that does not fit the bar is then
 * swapped for the closest one that does. Launch text has its leading count split off before the
 * rest is matched against fixed words and table labels. JSON reading and writing share one set of
 * record descriptions, while the schema repeats their field names by hand.
 */
#include "vesk_contract/division.hpp"

#include <cmath>

#include "dorvek_serial/schema.hpp"
#include "dorvek_serial/text.hpp"
#include "launch_docs.hpp"
#include "schema_util.hpp"
#include "text_util.hpp"

namespace vesk {

namespace {

std::string join(const std::vector<std::string_view>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  return out;
}

// The row a continuous index picks: NaN → 0, limited to 0…17, rounded half away from zero.
size_t row_at(float index) noexcept {
  if (std::isnan(index)) return 0;
  // The limits come before the cast because converting a float outside size_t's range is
  // undefined. Infinities end up at the first or last row.
  const float limited = std::fmin(std::fmax(index, 0.0f), static_cast<float>(kDivisionCount - 1));
  return static_cast<size_t>(detail::round_half_away(limited));
}

// The nearest row that divides the bar, starting from a row in range.
size_t nearest_from(size_t index, float bar_beats) noexcept {
  if (divides_bar(index, bar_beats)) return index;
  // Closeness is measured in pulses per beat, not in table rows, so the chosen row may lie far
  // from the starting one.
  const float want = kDivisions[index].pulses_per_beat;
  std::optional<size_t> best;
  float best_diff = 0;
  for (size_t r = 0; r < kDivisionCount; ++r) {
    if (!divides_bar(r, bar_beats)) continue;
    const float diff = std::fabs(kDivisions[r].pulses_per_beat - want);
    // The strict comparison keeps the earlier row when two are equally close.
    if (!best || diff < best_diff) {
      best = r;
      best_diff = diff;
    }
  }
  // If no row fits, as with a NaN bar length, the starting row comes back unchanged, so the result
  // is not proof that the bar divides.
  return best ? *best : index;
}

}  // namespace

std::array<std::string_view, kDivisionCount> division_labels() {
  std::array<std::string_view, kDivisionCount> out{};
  for (size_t i = 0; i < kDivisionCount; ++i) out[i] = kDivisions[i].label;
  return out;
}

// The label must match exactly. Callers also use the empty result as the test for whether a label
// belongs to the grid.
std::optional<double> beats_per_pulse(std::string_view label) noexcept {
  for (const auto& d : kDivisions)
    if (d.label == label) return 1.0 / static_cast<double>(d.pulses_per_beat);
  return std::nullopt;
}

float ppb_at(float index) noexcept { return kDivisions[row_at(index)].pulses_per_beat; }

bool divides_bar(size_t index, float bar_beats) noexcept {
  if (index >= kDivisionCount) return false;
  // x is the number of pulses in one bar and must be whole within 0.0001. A 3.5-beat bar at 2
  // pulses per beat gives 7 and passes; at 1 pulse per beat it gives 3.5, which is 0.5 from the
  // rounded 4, and fails.
  const float x = bar_beats * kDivisions[index].pulses_per_beat;
  return std::fabs(x - detail::round_half_away(x)) < 0.0001f;  // false for NaN and infinities
}

size_t nearest_expressible(size_t index, float bar_beats) noexcept {
  if (index > kDivisionCount - 1) return kDivisionCount - 1;
  return nearest_from(index, bar_beats);
}

float nearest_expressible_ppb(float index, float bar_beats) noexcept {
  return kDivisions[nearest_from(row_at(index), bar_beats)].pulses_per_beat;
}

std::vector<std::string_view> expressible_labels(float bar_beats) {
  std::vector<std::string_view> out;
  for (size_t r = 0; r < kDivisionCount; ++r)
    if (divides_bar(r, bar_beats)) out.push_back(kDivisions[r].label);
  // The list is never empty, so messages have something to offer. check_expressible searches this
  // same list, so for a bar that no row divides it can accept "1/4" as well.
  if (out.empty()) out.push_back("1/4");
  return out;
}

dorvek::Result<dorvek::Ok, std::string> check_expressible(std::string_view label, float bar_beats) {
  // An unknown label is answered with the whole grid; a known one that does not fit is answered
  // below with just the labels offered for this bar.
  if (!beats_per_pulse(label)) {
    const auto labels = division_labels();
    return dorvek::unexpected(dorvek::serial::debug_str(label) + " is not a division \u2014 the grid is " +
                              join({labels.begin(), labels.end()}));
  }
  const auto offered = expressible_labels(bar_beats);
  for (auto l : offered)
    if (l == label) return dorvek::ok;
  return dorvek::unexpected("a " + dorvek::serial::display_f32(bar_beats) +
                            "-beat bar cannot be divided evenly into " + std::string(label) +
                            " \u2014 it offers " + join(offered));
}

// ---- LaunchQuantize -------------------------------------------------------------------------

std::optional<LaunchQuantize> LaunchQuantize::named(std::string_view text, uint32_t count) {
  const std::string_view t = detail::trim_white_space(text);
  // The count has no effect here: "4 now" gives the same value as "now".
  if (t == "immediate" || t == "now") return immediate();
  if (t == "bar" || t == "bars") return bars(count);
  // The label itself is stored, not its row, so interval_beats has to look it up again.
  if (beats_per_pulse(t)) return grid(std::string(t), count);
  return std::nullopt;
}

std::optional<LaunchQuantize> LaunchQuantize::parse(std::string_view text) {
  const std::string_view t = detail::trim_white_space(text);
  // The first space, "x" or "×" splits count from unit, and the loop never looks past it. For
  // "4×1/16" it stops at i = 1, reads the count 4 and passes "1/16" to named. The "×" takes two
  // bytes, hence its sep of 2.
  for (size_t i = 0; i < t.size(); ++i) {
    size_t sep = 0;
    if (t[i] == ' ' || t[i] == 'x') sep = 1;
    else if (t.substr(i, 2) == "\u00d7") sep = 2;
    if (sep == 0) continue;
    const auto count = detail::parse_u32(detail::trim_white_space(t.substr(0, i)));
    // Once a separator is found, a missing, unreadable or zero count rejects the whole text
    // instead of falling back to 1.
    if (!count || *count < 1) return std::nullopt;
    return named(t.substr(i + sep), *count);
  }
  return named(t, 1);
}

// A count of 1 is left out because parse supplies it when there is no separator. Four steps of
// "1/16" become "4×1/16", and two bars become "2 bars".
std::string LaunchQuantize::spell() const {
  if (std::holds_alternative<Immediate>(value)) return "now";
  if (const auto* b = std::get_if<Bar>(&value))
    return b->count == 1 ? std::string("bar") : std::to_string(b->count) + " bars";
  const auto& g = std::get<Grid>(value);
  return g.count == 1 ? g.div : std::to_string(g.count) + "\u00d7" + g.div;
}

// Zero means no waiting, while an empty result means that no interval can be worked out. Two bars
// of 3.5 beats give 7.0; a grid ignores the bar length, so three pulses at 4 per beat give 0.75.
std::optional<double> LaunchQuantize::interval_beats(float bar_beats) const noexcept {
  if (std::holds_alternative<Immediate>(value)) return 0.0;
  if (const auto* b = std::get_if<Bar>(&value)) {
    // Negating the comparison rejects NaN together with zero and negative lengths; infinity needs
    // the separate test.
    if (!(bar_beats > 0) || !std::isfinite(bar_beats) || b->count == 0) return std::nullopt;
    return static_cast<double>(bar_beats) * b->count;
  }
  const auto* g = std::get_if<Grid>(&value);
  // get_if does not throw, unlike std::get, which matters in a noexcept method.
  if (!g || g->count == 0) return std::nullopt;
  const auto bpp = beats_per_pulse(g->div);
  if (!bpp) return std::nullopt;
  return *bpp * g->count;
}

LaunchQuantize LaunchQuantize::reachable(bool quantised_ok) const {
  return quantised_ok ? *this : immediate();
}

std::string LaunchQuantize::debug() const {
  if (std::holds_alternative<Immediate>(value)) return "Immediate";
  if (const auto* b = std::get_if<Bar>(&value)) return "Bar { count: " + std::to_string(b->count) + " }";
  const auto& g = std::get<Grid>(value);
  return "Grid { div: " + dorvek::serial::debug_str(g.div) + ", count: " + std::to_string(g.count) +
         " }";
}

// ---- TimeSignature --------------------------------------------------------------------------

std::string_view time_signature_error_text(TimeSignatureError e) {
  switch (e) {
    case TimeSignatureError::Malformed:
      return "a time signature is written \"n/d\" \u2014 two whole numbers, e.g. \"7/8\"";
    case TimeSignatureError::OutOfRange:
      return "a time signature needs both halves at least 1, and a bar at least 1/64 beat long";
  }
  // Reached only for a value outside the enumerators.
  return {};
}

// The result is in quarter-note beats: 7/8 gives 7 * 4 / 8 = 3.5. Dividing by a zero denominator
// gives no finite length, so parse tests for zero before calling this.
float TimeSignature::bar_beats() const noexcept {
  return static_cast<float>(numerator) * 4.0f / static_cast<float>(denominator);
}

TimeSignature TimeSignature::from_bar_beats(float bar_beats) {
  // This has to precede the limits, because fmax would turn a NaN into the lower limit.
  if (!std::isfinite(bar_beats)) return {4, 4};
  // The limits are the ends of what the denominators can express: 1/64 beat is exactly 1/256, and
  // 65535 beats is 65535/4.
  const double c = static_cast<double>(std::fmin(std::fmax(bar_beats, 0.015625f), 65535.0f));
  static constexpr uint16_t kDenominators[] = {4, 8, 16, 32, 64, 128, 256};
  auto in_range = [](double r) { return r >= 1 && r <= 65535; };
  // Denominators rise, so the smallest one with a whole numerator wins. For 3.5 beats, 4 gives 3.5
  // and fails, then 8 gives 7, so the result is 7/8. A 6/8 bar lasts 3 beats and therefore comes
  // back as 3/4.
  for (uint16_t d : kDenominators) {
    const double n = (d * c) * 0.25;
    const double r = std::round(n);
    if (std::fabs(n - r) < 0.0001 && in_range(r)) return {static_cast<uint16_t>(r), d};
  }
  // With no exact fit, the finest denominator whose rounded numerator fits 16 bits is used. A
  // third of a beat becomes 21/256; 2000.3 beats would need 128019 over 256, so it becomes
  // 64010/128.
  for (size_t i = std::size(kDenominators); i-- > 0;) {
    const uint16_t d = kDenominators[i];
    const double r = std::round((d * c) * 0.25);
    if (in_range(r)) return {static_cast<uint16_t>(r), d};
  }
  return {4, 4};
}

dorvek::Result<TimeSignature, TimeSignatureError> TimeSignature::parse(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return dorvek::unexpected(TimeSignatureError::Malformed);
  const auto n = detail::parse_u16(detail::trim_white_space(text.substr(0, slash)));
  const auto d = detail::parse_u16(detail::trim_white_space(text.substr(slash + 1)));
  if (!n || !d) return dorvek::unexpected(TimeSignatureError::Malformed);
  const TimeSignature sig{*n, *d};
  // The shortest accepted bar is 1/256. Denominators need not be powers of two: 5/7 is accepted
  // here, although from_bar_beats would turn its length into 183/256.
  if (*n == 0 || *d == 0 || sig.bar_beats() < 0.015625f)
    return dorvek::unexpected(TimeSignatureError::OutOfRange);
  return sig;
}

std::string TimeSignature::text() const {
  return std::to_string(numerator) + "/" + std::to_string(denominator);
}

}  // namespace vesk

// ---- JSON -----------------------------------------------------------------------------------

namespace dorvek::serial {

namespace {

// The order matters: read switches on the position in this list, and its default case takes
// whatever follows "Bar" to be a Grid.
constexpr std::string_view kQuantizeNames[] = {"Immediate", "Bar", "Grid"};

constexpr auto kBar = record<vesk::LaunchQuantize::Bar>(
    "variant LaunchQuantize::Bar", "", field("count", &vesk::LaunchQuantize::Bar::count));
constexpr auto kGrid = record<vesk::LaunchQuantize::Grid>(
    "variant LaunchQuantize::Grid", "", field("div", &vesk::LaunchQuantize::Grid::div),
    field("count", &vesk::LaunchQuantize::Grid::count));

}  // namespace

vesk::LaunchQuantize Serial<vesk::LaunchQuantize>::read(In in) {
  const VariantIn v = read_variant(in, kQuantizeNames);
  switch (v.index) {
    case 0:
      expect_unit(v);
      return vesk::LaunchQuantize::immediate();
    case 1: return read_record(expect_body(v), kBar);
    default: return read_record(expect_body(v), kGrid);
  }
}

void Serial<vesk::LaunchQuantize>::write(Writer& w, const vesk::LaunchQuantize& q) {
  using Q = vesk::LaunchQuantize;
  if (std::holds_alternative<Q::Immediate>(q.value)) {
    w.string("Immediate");
  } else if (const auto* b = std::get_if<Q::Bar>(&q.value)) {
    write_variant(w, "Bar", [&] { write_record(w, kBar, *b); });
  } else {
    write_variant(w, "Grid", [&] { write_record(w, kGrid, std::get<Q::Grid>(q.value)); });
  }
}

}  // namespace dorvek::serial

// ---- Schema ---------------------------------------------------------------------------------

namespace dorvek::serial {

std::string Schema<vesk::LaunchQuantize>::name() { return "LaunchQuantize"; }
std::string Schema<vesk::LaunchQuantize>::id() { return "vesk_contract::division::LaunchQuantize"; }
// The property names and required lists repeat the fields of kBar and kGrid, so a field added or
// renamed there must be changed here too. Immediate is described as a constant string because
// write emits it without a body.
nlohmann::json Schema<vesk::LaunchQuantize>::build(SchemaGen& g) {
  using namespace vesk::docs;
  nlohmann::json immediate = described({{"type", "string"}, {"const", "Immediate"}},
                                       kDocLaunchQuantize_Immediate);
  nlohmann::json bar_body = {{"type", "object"},
                             {"properties", {{"count", g.sub<uint32_t>()}}},
                             {"required", {"count"}}};
  nlohmann::json grid_body = {{"type", "object"},
                              {"properties", {{"div", g.sub<std::string>()}, {"count", g.sub<uint32_t>()}}},
                              {"required", {"div", "count"}}};
  return described(
      {{"oneOf", nlohmann::json::array(
                     {std::move(immediate),
                      vesk::detail::single_key_object("Bar", std::move(bar_body), kDocLaunchQuantize_Bar),
                      vesk::detail::single_key_object("Grid", std::move(grid_body),
                                                      kDocLaunchQuantize_Grid)})}},
      kDocLaunchQuantize);
}

}  // namespace dorvek::serial
