/*
 * Turns stored parameter values into display text and typed text back into values. On the way out,
 * format prefers a division label for beats and otherwise mostly goes through figure and trim. On
 * the way in, parse sends rates and times through parse_quantity, which yields Hz, seconds or
 * beats, and then through convert, which needs the tempo; other units are read by their suffix
 * tables. Note names are tied to pitches in octaves from A4. Failures travel as ParseError values.
 */
#include "vesk_node/units.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "dorvek_serial/text.hpp"
#include "vesk_contract/division.hpp"
#include "text_util.hpp"

namespace vesk {

std::string_view unit_name(Unit u) {
  switch (u) {
    case Unit::None: return "None";
    case Unit::Hz: return "Hz";
    case Unit::Decibels: return "Decibels";
    case Unit::Amplitude: return "Amplitude";
    case Unit::Seconds: return "Seconds";
    case Unit::Milliseconds: return "Milliseconds";
    case Unit::Percent: return "Percent";
    case Unit::Semitones: return "Semitones";
    case Unit::Octaves: return "Octaves";
    case Unit::Cents: return "Cents";
    case Unit::Ratio: return "Ratio";
    case Unit::Beats: return "Beats";
    case Unit::PerBeat: return "PerBeat";
  }
  return "None";
}

namespace units {

using detail::read_f32;
using detail::trim_space;

// text depends on the kind: the user's trimmed input for Unreadable, the unit's name for
// NotRateOrTime.
std::string ParseError::message() const {
  switch (kind) {
    case Kind::Empty: return "empty";
    case Kind::NotFinite: return "not a finite value";
    case Kind::Unreadable: return "can't read " + dorvek::serial::debug_str(text) + " as a value";
    case Kind::NotRateOrTime: return text + " is not a rate or a time";
  }
  return "empty";
}

const std::array<DivisionBeats, 18>& division_beats() {
  // The transport's division table, measured in beats.
  static const std::array<DivisionBeats, 18> table = [] {
    // Slots are filled by kDivisions index, so that table must not outgrow 18 rows. A row with 4
    // pulses per beat becomes 0.25 beats.
    std::array<DivisionBeats, 18> t{};
    for (size_t i = 0; i < kDivisions.size(); ++i)
      t[i] = {kDivisions[i].label, 1.0 / static_cast<double>(kDivisions[i].pulses_per_beat)};
    return t;
  }();
  return table;
}

// The offset is just under one half because adding 0.5 to 0.49999997f would round up to 1.0 in
// float. 2.5 still gives 3 and -2.5 gives -3, as the sum itself rounds to the whole number.
float round_half_away(float v) {
  return std::trunc(v + std::copysign(0.49999997f, v));
}

// Casting a float outside the int32 range is undefined, so both ends saturate first and NaN
// becomes 0. The upper test uses 2^31 because the largest int32 has no exact float.
int32_t round_to_i32(float v) {
  if (std::isnan(v)) return 0;
  const float r = round_half_away(v);
  if (r >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

std::string trim(int decimals, double value) {
  std::string s = fmt::format("{:.{}f}", value, decimals);
  // Zeros are stripped only when there is a point: 1.50 becomes 1.5 and 2.00 becomes 2, but a 100
  // printed without decimals keeps its zeros.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

// scale chooses the unit and precision, value is what gets printed. format passes one number for
// both; format_delta passes the base as scale, so a step of 50 on 2000 Hz reads 0.05, in kHz like
// its base.
Figure figure(Unit unit, float scale, float value) {
  const float a = std::fabs(scale);
  const double b = value;
  switch (unit) {
    case Unit::Hz:
      if (a >= 1000.0f) return {trim(2, value / 1000.0f), "kHz"};
      if (a >= 100.0f) return {fmt::format("{:.0f}", b), "Hz"};
      if (a >= 10.0f) return {trim(1, b), "Hz"};
      return {trim(2, b), "Hz"};
    case Unit::Decibels: return {trim(1, b), "dB"};
    case Unit::Amplitude: return {trim(1, 20.0f * std::log10(value)), "dB"};
    case Unit::Seconds:
      if (a < 1.0f) return {trim(1, 1000.0f * value), "ms"};
      return {trim(2, b), "s"};
    case Unit::Milliseconds:
      if (a >= 1000.0f) return {trim(2, value / 1000.0f), "s"};
      return {trim(1, b), "ms"};
    case Unit::Percent: return {trim(0, 100.0f * value), "%"};
    case Unit::Semitones: return {trim(1, b), "st"};
    case Unit::Octaves: return {trim(2, b), "oct"};
    case Unit::Cents: return {trim(1, b), "ct"};
    case Unit::Ratio: return {trim(2, b), ""};
    case Unit::Beats: return {trim(2, b), "beats"};
    case Unit::PerBeat: return {trim(2, b), "/beat"};
    case Unit::None: break;
  }
  return {fmt::format("{:.1f}", b), ""};
}

namespace {

std::string figure_text(const Figure& f) {
  if (f.suffix.empty()) return f.number;
  return f.number + " " + std::string(f.suffix);
}

}  // namespace

std::string format(Unit unit, float value) {
  if (!std::isfinite(value)) return "—";
  switch (unit) {
    case Unit::None: return fmt::format("{:.1f}", static_cast<double>(value));
    case Unit::Amplitude:
      if (value <= 0.0f) return "-inf dB";
      return trim(1, 20.0f * std::log10(value)) + " dB";
    case Unit::Ratio: return "×" + trim(2, value);
    case Unit::Beats:
      if (auto label = division_label(value)) return std::string(*label);
      return figure_text(figure(unit, value, value));
    case Unit::PerBeat:
      // The labels are looked up in beats, so the rate is inverted: 4 per beat looks up 0.25. A
      // rate of 0 becomes infinity, which division_label refuses, leaving the plain figure.
      if (auto label = division_label(1.0 / static_cast<double>(value))) return std::string(*label);
      return figure_text(figure(unit, value, value));
    default: return figure_text(figure(unit, value, value));
  }
}

// Shows a time as a rate, or a rate as a time, by its reciprocal: 20 ms as Hz is 1000 / 20 = 50
// Hz. Zero, negative and non-finite values fall through to the unit's own format.
std::string format_as(Unit unit, Quantity::Kind as, float value) {
  if (std::isfinite(value)) {
    if (as == Quantity::Kind::Hz && value > 0.0f) {
      if (unit == Unit::Seconds) return format(Unit::Hz, 1.0f / value);
      if (unit == Unit::Milliseconds) return format(Unit::Hz, 1000.0f / value);
    }
    if (as == Quantity::Kind::Seconds && unit == Unit::Hz && value > 0.0f)
      return format(Unit::Seconds, 1.0f / value);
  }
  return format(unit, value);
}

std::string format_delta(Unit unit, float base, float delta) {
  if (delta == 0.0f) return "0";
  const char* sign = delta < 0.0f ? "-" : "+";
  std::string magnitude;
  // An equal linear step is a different dB step at each level, so the change is taken as a ratio:
  // from 0.5 to 1.0 is 20 * log10(2), shown as +6. If either end is 0 the magnitude is inf.
  if (unit == Unit::Amplitude) {
    float to = base + delta;
    float from = base;
    // The negated test also turns NaN into 0, which a plain comparison with < would let through.
    if (!(to >= 0.0f)) to = 0.0f;
    if (!(from >= 0.0f)) from = 0.0f;
    const float db = std::fabs(20.0f * std::log10(to / from));
    magnitude = std::isfinite(db) ? trim(1, db) : "inf";
  } else if (unit == Unit::Ratio) {
    magnitude = trim(2, std::fabs(delta));
  } else {
    magnitude = figure(unit, base, std::fabs(delta)).number;
  }
  // Tests the rounded figure rather than the raw delta; 123.4 becomes 123, and inf is printed as
  // inf again.
  if (auto n = read_f32(magnitude); n && *n >= 100.0f)
    magnitude = fmt::format("{:.0f}", static_cast<double>(*n));
  return sign + magnitude;
}

// Drops the zero before the point, so 0.25 s becomes .25 s and -0.5 dB becomes -.5 dB. An empty
// result means there was no such zero.
std::optional<std::string> compact(std::string_view text) {
  const size_t space = text.find(' ');
  const std::string_view word = text.substr(0, space);
  std::string shorter;
  if (word.size() >= 2 && word.substr(0, 2) == "0.") {
    shorter = std::string(word.substr(1));
  } else if (word.size() >= 3 && word.substr(0, 3) == "-0.") {
    shorter = "-." + std::string(word.substr(3));
  } else {
    return std::nullopt;
  }
  if (space != std::string_view::npos) shorter += " " + std::string(text.substr(space + 1));
  return shorter;
}

dorvek::Result<float, ParseError> finite(float value) {
  if (!std::isfinite(value)) return dorvek::unexpected(ParseError{ParseError::Kind::NotFinite, {}});
  return value;
}

// The tolerance is relative, so near 0.5 beats a value may be off by 0.00005 and float rounding
// doesn't hide a match. The first matching row wins.
std::optional<std::string_view> division_label(double beats) {
  if (!std::isfinite(beats) || beats <= 0.0) return std::nullopt;
  for (const auto& row : division_beats())
    if (std::fabs(row.beats - beats) <= 1e-4 * beats) return row.label;
  return std::nullopt;
}

namespace {

constexpr std::array<std::string_view, 12> kPitchClasses = {"C",  "C#", "D",  "D#", "E",  "F",
                                                            "F#", "G",  "G#", "A",  "A#", "B"};

std::string name_of_note(int32_t n) {
  // The remainder is lifted into 0..11 so that negative notes floor: 60 gives C4, while -1 gives
  // class 11 and octave (-1 - 11) / 12 - 1 = -2. 64 bits keep k - pc from overflowing at the
  // lowest int32.
  const int64_t k = n;
  const int64_t pc = ((k % 12) + 12) % 12;
  const int64_t octave = (k - pc) / 12 - 1;
  return std::string(kPitchClasses[static_cast<size_t>(pc)]) + std::to_string(octave);
}

}  // namespace

std::string note_name(float octaves) { return name_of_note(round_to_i32(12.0f * octaves + 69.0f)); }

std::string pitch_reading(float octaves) {
  if (!std::isfinite(octaves)) return dorvek::serial::display_f32(octaves);
  std::string out = note_name(octaves);
  // Cents count from the same rounded note that was just named. 0.07 octaves is 84 cents, nearest
  // to A#4 at 100, so it reads A#4 -16¢.
  const int32_t cents =
      round_to_i32(1200.0f * octaves - 100.0f * round_half_away(12.0f * octaves));
  if (cents != 0) out += fmt::format(" {:+}¢", cents);
  return out;
}

// Needs a letter and an octave, with an optional accidental between them. The first b is the
// letter and a second one the flat, so bb3 is B flat.
std::optional<float> parse_note(std::string_view text) {
  std::string_view s = trim_space(text);
  if (s.empty()) return std::nullopt;
  // Letters start at 12 because octave -1 begins at note 0: c4 gives 12 + 48 - 69 = -9, or -0.75
  // octaves from A4.
  int32_t semis = 0;
  switch (detail::ascii_lower(s[0])) {
    case 'c': semis = 12; break;
    case 'd': semis = 14; break;
    case 'e': semis = 16; break;
    case 'f': semis = 17; break;
    case 'g': semis = 19; break;
    case 'a': semis = 21; break;
    case 'b': semis = 23; break;
    default: return std::nullopt;
  }
  s.remove_prefix(1);
  if (!s.empty()) {
    if (s[0] == '#' || s[0] == 's' || s[0] == 'S') {
      semis += 1;
      s.remove_prefix(1);
    } else if (s[0] == 'b' || s[0] == 'B') {
      semis -= 1;
      s.remove_prefix(1);
    }
  }
  s = trim_space(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t octave = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    octave = octave * 10 + (c - '0');
    if (octave > 100000000) return std::nullopt;  // far outside any pitch a float can name
  }
  if (negative) octave = -octave;
  const int64_t n = semis + 12 * octave - 69;
  return static_cast<float>(n) / 12.0f;
}

namespace {

ParseError unreadable(std::string_view trimmed) {
  return ParseError{ParseError::Kind::Unreadable, std::string(trimmed)};
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The number before a suffix, trimmed.
std::optional<float> number_before(std::string_view s, size_t suffix_len) {
  return read_f32(trim_space(s.substr(0, s.size() - suffix_len)));
}

}  // namespace

// What the user typed decides the kind of quantity. The order matters: note names for Hz, then
// fractions, then suffixes, and last a bare number in the control's own unit.
dorvek::Result<Quantity, ParseError> parse_quantity(Unit unit, std::string_view text) {
  const std::string_view trimmed = trim_space(text);
  if (trimmed.empty()) return dorvek::unexpected(ParseError{ParseError::Kind::Empty, {}});
  // s views this lower-case copy, so the copy must stay alive as long as s; errors quote trimmed
  // to keep the user's capitals.
  const std::string lowered = detail::ascii_lowercase(trimmed);
  const std::string_view s = lowered;

  // Catches divisions by zero too: 0 ppb becomes 1 / 0, infinity, and is reported as unreadable.
  auto checked = [&](Quantity q) -> dorvek::Result<Quantity, ParseError> {
    if (!std::isfinite(q.value)) return dorvek::unexpected(unreadable(trimmed));
    return q;
  };

  if (unit == Unit::Hz) {
    if (auto v = parse_note(s)) return checked(Quantity::hz(440.0f * std::exp2(*v)));
  }

  // Fractions are of a 4-beat whole note: 1/4 is 1 beat, 1/8. is 1.5 * 4 / 8 = 0.75 and 1/8t a
  // third. If either side isn't a number, control falls through, which 4/beat relies on: its t is
  // taken for a triplet mark, bea fails to read, and the suffix table gets the text.
  if (const size_t slash = s.find('/'); slash != std::string_view::npos) {
    std::string_view den = trim_space(s.substr(slash + 1));
    float factor = 1.0f;
    if (ends_with(den, ".")) {
      factor = 1.5f;
      den.remove_suffix(1);
    } else if (ends_with(den, "t")) {
      factor = 2.0f / 3.0f;
      den.remove_suffix(1);
    }
    const auto n = read_f32(trim_space(s.substr(0, slash)));
    const auto d = read_f32(trim_space(den));
    if (n && d) {
      if (*d == 0.0f) return dorvek::unexpected(unreadable(trimmed));
      return checked(Quantity::beats(factor * 4.0f * *n / *d));
    }
  }

  struct Suffix {
    std::string_view text;
    Quantity (*make)(float);
  };
  // The first matching suffix decides, so longer ones must precede their own endings: ms before s,
  // khz before hz, /beat before beat. With s first, 5 ms would try to read 5 m and fail.
  static constexpr Suffix kSuffixes[] = {
      {"msec", [](float n) { return Quantity::seconds(n / 1000.0f); }},
      {"ms", [](float n) { return Quantity::seconds(n / 1000.0f); }},
      {"sec", [](float n) { return Quantity::seconds(n); }},
      {"khz", [](float n) { return Quantity::hz(1000.0f * n); }},
      {"hz", [](float n) { return Quantity::hz(n); }},
      {"k", [](float n) { return Quantity::hz(1000.0f * n); }},
      {"/beat", [](float n) { return Quantity::beats(1.0f / n); }},
      {"ppb", [](float n) { return Quantity::beats(1.0f / n); }},
      {"beats", [](float n) { return Quantity::beats(n); }},
      {"beat", [](float n) { return Quantity::beats(n); }},
      {"s", [](float n) { return Quantity::seconds(n); }},
  };
  for (const auto& suffix : kSuffixes) {
    if (!ends_with(s, suffix.text)) continue;
    const auto n = number_before(s, suffix.text.size());
    if (!n) return dorvek::unexpected(unreadable(trimmed));
    return checked(suffix.make(*n));
  }

  Quantity (*own)(float) = nullptr;
  switch (unit) {
    case Unit::Hz: own = [](float n) { return Quantity::hz(n); }; break;
    case Unit::Seconds: own = [](float n) { return Quantity::seconds(n); }; break;
    case Unit::Milliseconds: own = [](float n) { return Quantity::seconds(n / 1000.0f); }; break;
    case Unit::Beats: own = [](float n) { return Quantity::beats(n); }; break;
    case Unit::PerBeat: own = [](float n) { return Quantity::beats(1.0f / n); }; break;
    // Reached only when no suffix matched, so 5 ms still gives a quantity for a unit such as
    // Percent.
    default:
      return dorvek::unexpected(
          ParseError{ParseError::Kind::NotRateOrTime, std::string(unit_name(unit))});
  }
  const auto n = read_f32(s);
  if (!n) return dorvek::unexpected(unreadable(trimmed));
  return checked(own(*n));
}

namespace {

bool is_rate_or_time(Unit u) {
  return u == Unit::Hz || u == Unit::Seconds || u == Unit::Milliseconds || u == Unit::Beats ||
         u == Unit::PerBeat;
}

}  // namespace

// s is the length of a beat in seconds. 2 Hz with s = 0.5 lasts 1 / (2 * 0.5) = 1 beat. A zero
// quantity can divide to infinity, which parse then rejects through finite.
std::optional<float> convert(Quantity q, Unit to, float s) {
  if (!is_rate_or_time(to)) return std::nullopt;
  const float m = q.value;
  switch (q.kind) {
    case Quantity::Kind::Hz:
      switch (to) {
        case Unit::Hz: return m;
        case Unit::Seconds: return 1.0f / m;
        case Unit::Milliseconds: return 1000.0f / m;
        case Unit::Beats: return 1.0f / (m * s);
        case Unit::PerBeat: return m * s;
        default: return m;
      }
    case Quantity::Kind::Seconds:
      switch (to) {
        case Unit::Hz: return 1.0f / m;
        case Unit::Seconds: return m;
        case Unit::Milliseconds: return 1000.0f * m;
        case Unit::Beats: return m / s;
        case Unit::PerBeat: return s / m;
        default: return m;
      }
    case Quantity::Kind::Beats:
      switch (to) {
        case Unit::Hz: return 1.0f / (m * s);
        case Unit::Seconds: return m * s;
        case Unit::Milliseconds: return 1000.0f * m * s;
        case Unit::Beats: return m;
        case Unit::PerBeat: return 1.0f / m;
        default: return m;
      }
  }
  return m;
}

dorvek::Result<float, ParseError> parse(Unit unit, std::string_view text, float tempo_bpm) {
  const std::string_view trimmed = trim_space(text);
  if (trimmed.empty()) return dorvek::unexpected(ParseError{ParseError::Kind::Empty, {}});

  if (is_rate_or_time(unit)) {
    auto q = parse_quantity(unit, trimmed);
    if (!q) return dorvek::unexpected(q.error());
    // The floor of 1 bpm keeps a zero or negative tempo from giving an infinite or negative beat
    // length. convert has a value here because unit passed is_rate_or_time.
    const float s = 60.0f / std::max(tempo_bpm, 1.0f);
    return finite(*convert(*q, unit, s));
  }

  const std::string lowered = detail::ascii_lowercase(trimmed);
  std::string_view s = lowered;

  if (unit == Unit::Semitones || unit == Unit::Octaves) {
    if (auto v = parse_note(s)) return finite(unit == Unit::Semitones ? 12.0f * *v : *v);
  }
  if (unit == Unit::Octaves) {
    for (std::string_view suffix : {"semitones", "semi", "st"}) {
      if (!ends_with(s, suffix)) continue;
      const auto n = number_before(s, suffix.size());
      if (!n) return dorvek::unexpected(unreadable(trimmed));
      return finite(*n / 12.0f);
    }
  }
  if (unit == Unit::Ratio) {
    for (;;) {
      // The × sign takes two bytes in UTF-8, so two are removed. Looping over signs and spaces
      // lets both × 2 and x2 reach the number.
      if (s.substr(0, 2) == "×") s.remove_prefix(2);
      else if (!s.empty() && (s[0] == 'x' || detail::is_space(s[0]))) s.remove_prefix(1);
      else break;
    }
  }

  struct Suffix {
    std::string_view text;
    float factor;
  };
  static constexpr Suffix kDb[] = {{"db", 1.0f}};
  static constexpr Suffix kPercent[] = {{"%", 0.01f}, {"pct", 0.01f}};
  static constexpr Suffix kSemitones[] = {{"semitones", 1.0f}, {"semi", 1.0f}, {"st", 1.0f}};
  static constexpr Suffix kOctaves[] = {{"octaves", 1.0f}, {"oct", 1.0f}};
  static constexpr Suffix kCents[] = {{"cents", 1.0f}, {"ct", 1.0f}};
  static constexpr Suffix kRatio[] = {{"×", 1.0f}, {"x", 1.0f}};
  std::span<const Suffix> list;
  switch (unit) {
    case Unit::Decibels:
    case Unit::Amplitude: list = kDb; break;
    case Unit::Percent: list = kPercent; break;
    case Unit::Semitones: list = kSemitones; break;
    case Unit::Octaves: list = kOctaves; break;
    case Unit::Cents: list = kCents; break;
    case Unit::Ratio: list = kRatio; break;
    default: break;
  }
  for (const Suffix& suffix : list) {
    if (!ends_with(s, suffix.text)) continue;
    const auto n = number_before(s, suffix.text.size());
    if (!n) return dorvek::unexpected(unreadable(trimmed));
    // Decibels become linear gain: -6 db gives 10^(-0.3), about 0.5. -inf db gives 0, so the text
    // that format writes for silence reads back.
    if (unit == Unit::Amplitude) return finite(std::pow(10.0f, *n / 20.0f));
    return finite(*n * suffix.factor);
  }
  // Without a suffix the number is the stored value as it stands: 0.5 is 50% for Percent and a
  // linear gain, not dB, for Amplitude.
  const auto n = read_f32(trim_space(s));
  if (!n) return dorvek::unexpected(unreadable(trimmed));
  return finite(*n);
}

}  // namespace units
}  // namespace vesk
