// The transport cell.

#include "vesk_view/strip/transport.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"
#include "vesk_contract/white_space.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_node/units.hpp"

namespace vesk::editor::strip::transport {

namespace {

using paint::Painter;
using paint::Stroke;
using cell::FieldOutcome;

// Draws play and stop, tempo, time signature and position in one cell, and reports requests in a
// TransportOutcome without touching the transport. Reading::of takes the snapshot the cell draws
// from. The controls work when there is a reading and the host does not own the transport;
// otherwise they are dimmed or show a dash, and the hints say why. Tempo, signature and position
// share one entry slot, and Tab commits one and opens the next, so their sections run in that
// order.
constexpr std::string_view kNoReadingOwner =
    "transport \u2014 nothing yet: the plugin has not been activated, so there is no plan and no clock to read.";
constexpr std::string_view kHostOwner = "transport \u2014 the host's. Play, stop and locate live in the DAW.";
constexpr std::string_view kPlayHint = "play \u2014 run the transport from where it stopped (space)";
constexpr std::string_view kPauseHint = "pause \u2014 freeze the musical position (space)";
constexpr std::string_view kStopHint =
    "stop \u2014 the same stop as pause today; a deeper one arrives with PHASE-STOP";
constexpr std::string_view kTempoLive =
    "tempo \u2014 drag up or down; 0.5 bpm a point, 20\u2013300. Double-click to type it. Every beat in the "
    "patch is a quarter note.";
constexpr std::string_view kTempoNoReading = "tempo \u2014 unknown until the host activates the plugin.";
constexpr std::string_view kTempoHost = "tempo \u2014 the host's, in beats per minute. Change it in the DAW.";
constexpr std::string_view kNumeratorLive =
    "beats to the bar \u2014 drag up or down, 1\u201332; double-click to type n/d, Tab to step on to the "
    "position. 6/8 is a three-beat bar that counts to six: a beat here is always a quarter note.";
constexpr std::string_view kNumeratorHost =
    "beats to the bar \u2014 the host's. 6/8 is a three-beat bar that counts to six: a beat here is always a "
    "quarter note.";
constexpr std::string_view kSignatureUnsent =
    "signature \u2014 blank because this host has never sent one. Vesk will not guess a 4/4 and call it the "
    "host's.";
constexpr std::string_view kSignatureNoReading = "signature \u2014 unknown until the host activates the plugin.";
constexpr std::string_view kDenominatorLive =
    "the note that gets the beat \u2014 drag through 1, 2, 4, 8, 16, 32, 64. Any value is legal over the API; "
    "the control offers the musical ones.";
constexpr std::string_view kDenominatorHost = "the note that gets the beat \u2014 the host's.";
constexpr std::string_view kPositionLive =
    "position \u2014 bar and beat, over the bar phase. Drag left or right to locate: one grid cell a beat, "
    "snapped to the beat, live. Double-click to type it as bar.beat.";
constexpr std::string_view kPositionNoReading = "position \u2014 unknown until the host activates the plugin.";
constexpr std::string_view kPositionHost =
    "position \u2014 bar and beat, over the bar phase. The host's: locate in the DAW.";

constexpr std::string_view kNothing = "\u2013";
constexpr Color32 kGlyph = Color32::rgb(0xe8ecef);

// A whole number of at least 1 within 64 bits, trimmed, with an optional leading "+".
std::optional<int64_t> counted_from_one(std::string_view part) {
  part = trim_white_space(part);
  // from_chars does not accept a leading plus, so one is removed here. A second one fails the
  // digit test below.
  if (part.starts_with('+')) part.remove_prefix(1);
  // Checked before from_chars, which would accept a minus sign. Empty text, "-3" and "2x" are
  // refused here.
  if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  // ec catches numbers beyond 64 bits, such as 9223372036854775808, and the last test refuses "0".
  // Leading zeros are fine: "007" is 7.
  if (ec != std::errc{} || end != part.data() + part.size() || v < 1) return std::nullopt;
  return v;
}

// Place of the denominator in kDenominators, so a drag can step along that list. One that is not
// in the list counts as place 2, which gives the drag somewhere to start.
size_t denominator_place(uint16_t denominator) {
  const auto* found = std::find(std::begin(kDenominators), std::end(kDenominators), denominator);
  return found == std::end(kDenominators) ? 2 : static_cast<size_t>(found - std::begin(kDenominators));
}

// The stricter test, for typed signatures: both halves must be ones the cell offers.
bool offered(const TimeSignature& s) {
  return s.numerator >= 1 && s.numerator <= kMaxNumerator &&
         std::find(std::begin(kDenominators), std::end(kDenominators), s.denominator) != std::end(kDenominators);
}

// The looser test, for dragged signatures. A drag changes one half, and the other may hold a value
// the cell does not offer but the transport accepts.
bool valid_signature(const TimeSignature& s) {
  // The bar length in quarter notes must be at least 1/64: 1/256 gives exactly 0.015625 and
  // passes, 1/257 fails.
  return s.numerator >= 1 && s.denominator >= 1 &&
         static_cast<double>(s.numerator) * 4.0 / static_cast<double>(s.denominator) >= 0.015625;
}

bool entry_on(const EntrySlot& slot, const Target& target) { return slot && slot->target == target; }

}  // namespace

// Copies what the cell needs at one moment. beat is the place within the bar, while beats is the
// whole position in quarter notes, the unit parse_position returns and locate uses.
Reading Reading::of(const Transport& transport) {
  Reading r;
  const TimeSignature signature = transport.time_signature();
  const Transport::Position at = transport.position();
  r.bar = at.bar;
  r.beat = at.in_bar;
  r.beats = transport.beats();
  r.bpm = transport.bpm();
  // At beat 3.0 of a 4/4 bar the phase is 0.75. The lower limit of 1 prevents division by zero.
  r.phase = static_cast<float>(at.in_bar / std::max<double>(signature.numerator, 1.0));
  r.signature = signature;
  r.paused = !transport.playing();
  return r;
}

// Bars are stored from 0 and shown from 1.
std::string Reading::bar_label() const {
  // bar + 1 without overflow at the top of the range.
  if (bar == INT64_MAX) return "9223372036854775808";
  return std::to_string(bar + 1);
}

// Bar 4 at beat 2.7 reads "5.3": both parts count from 1 and the fraction is cut off. A NaN beat
// is shown as beat 1. The beat stays a double, so a huge one does not overflow an integer cast.
std::string position_label(const Reading& reading) {
  const double beat = std::isnan(reading.beat) ? 0.0 : std::floor(reading.beat);
  return fmt::format("{}.{}", reading.bar_label(), fmt::format("{:.0f}", beat + 1.0));
}

// Reads bar.beat, both counted from 1, and returns the position in quarter notes. In 6/8, "3.2" is
// 6 * 2 + 1 = 13 eighths, so 13 * 4 / 8 = 6.5.
dorvek::Result<double, std::string> parse_position(std::string_view text, TimeSignature signature) {
  const std::string_view t = trim_white_space(text);
  const size_t dot = t.find('.');
  const std::string_view bar_part = t.substr(0, dot);
  // A bar alone means its first beat. "3." is refused because its beat part is empty, and "3.1.2"
  // because "1.2" is not all digits.
  const std::string_view beat_part = dot == std::string_view::npos ? std::string_view("1") : t.substr(dot + 1);
  const std::string quoted = dorvek::serial::debug_str(t);
  const std::optional<int64_t> bar = counted_from_one(bar_part);
  if (!bar) return dorvek::unexpected(fmt::format("{} \u2014 a bar counts from 1", quoted));
  const std::optional<int64_t> beat = counted_from_one(beat_part);
  if (!beat) return dorvek::unexpected(fmt::format("{} \u2014 a beat counts from 1", quoted));
  const int64_t n = std::max<int64_t>(signature.numerator, 1);
  // Beats here are counted in the signature's own unit, so a 6/8 bar takes 1 to 6 and "3.7" is
  // refused.
  if (*beat > n) {
    return dorvek::unexpected(fmt::format("{} \u2014 a {} bar counts to {}", quoted, signature.text(), n));
  }
  const double d = std::max<double>(signature.denominator, 1.0);
  // Worked out in double, as a large bar number times n could overflow 64-bit integers.
  return (static_cast<double>(n) * (static_cast<double>(*bar) - 1.0) + static_cast<double>(*beat) - 1.0) * 4.0 / d;
}

// Text must first parse as a signature and then be one the cell offers; the two failures have
// separate messages.
dorvek::Result<TimeSignature, std::string> parse_signature(std::string_view text) {
  auto read = TimeSignature::parse(text);
  if (!read) return dorvek::unexpected(std::string(time_signature_error_text(read.error())));
  if (!offered(*read)) {
    return dorvek::unexpected(fmt::format("{} \u2014 the cell offers {}\u2013{} over {}; any pair is legal over the API",
                                          read->text(), 1, kMaxNumerator, "1, 2, 4, 8, 16, 32, 64"));
  }
  return *read;
}

// The hover wash is painted here, so the caller must draw its glyph afterwards or the wash would
// cover it.
Response button(Layout& layout, std::string_view name, Pt centre) {
  const Rect r{centre.x - 9.0f, centre.y - 9.0f, centre.x + 9.0f, centre.y + 9.0f};
  Response response = layout.interact(r, name, Role::Button, true);
  if (response.hovered) layout.painter().rect_filled(r, layout.wash_radius(), cell::kWash);
  return response;
}

TransportOutcome cell(Layout& layout, const std::optional<Reading>& reading, bool host_owned, EntrySlot& slot) {
  Painter& p = layout.painter();
  const Rect r = layout.claim(kWidth, kHeight);
  cell::frame(p, r);
  for (float x : kDividers) cell::divider(p, r, x);
  // The code under live reads *reading without another test, relying on this.
  const bool live = reading.has_value() && !host_owned;
  const Rect buttons{r.x0, r.y0, r.x0 + kDividers[0], r.y1};
  const Rect tempo{r.x0 + kDividers[0], r.y0, r.x0 + kDividers[1], r.y1};
  const Rect signature{r.x0 + kDividers[1], r.y0, r.x0 + kDividers[2], r.y1};
  // The halves are dragged separately, one number each, but typing covers the whole signature
  // area.
  const Rect numerator_half{signature.x0, r.y0, r.x0 + 129.0f, r.y1};
  const Rect denominator_half{r.x0 + 129.0f, r.y0, signature.x1, r.y1};
  const Rect position{r.x0 + kDividers[2], r.y0, r.x1, r.y1};
  const Color32 value_colour = live ? cell::kValue : cell::kDimmed;
  // When no signature was sent, the default TimeSignature serves as the start for drags and
  // entries and for the beat size. The display below still shows a dash in that case.
  const TimeSignature working = reading && reading->signature ? *reading->signature : TimeSignature{};
  TransportOutcome out;

  // Play or pause, and stop.
  {
    const Pt c = buttons.centre();
    if (!live) {
      const Response owner = cell::region(layout, buttons, "transport owner", false);
      // Here a present reading means the host owns the transport, so this one test picks the right
      // text.
      cell::hint(layout, owner, reading ? kHostOwner : kNoReadingOwner);
      p.text(c, paint::kCentre, paint::proportional(cell::kCaptionSize), reading ? "host" : kNothing, cell::kDimmed);
    } else {
      const float bx = c.x - 10.0f;
      // The name and glyph show what a click will do, not the present state.
      const Response play = button(layout, reading->paused ? "play" : "pause", Pt{bx, c.y});
      cell::hint(layout, play, reading->paused ? kPlayHint : kPauseHint);
      if (play.clicked) out.toggle = true;
      if (reading->paused) {
        const Pt triangle[3] = {{bx - 3.0f, c.y - 4.5f}, {bx + 4.5f, c.y}, {bx - 3.0f, c.y + 4.5f}};
        p.convex_fill(triangle, kGlyph);
      } else {
        p.rect_filled(Rect{bx - 2.5f, c.y - 4.0f, bx - 0.5f, c.y + 4.0f}, 0.0f, kGlyph);
        p.rect_filled(Rect{bx + 1.5f, c.y - 4.0f, bx + 3.5f, c.y + 4.0f}, 0.0f, kGlyph);
      }
      const Pt sc{c.x + 10.0f, c.y};
      const Response stop = button(layout, "stop", sc);
      cell::hint(layout, stop, kStopHint);
      if (stop.clicked) out.stop = true;
      // Outlined 1.4 points inside the 8 × 8 square's edge (the backends inset a stroked rectangle by
      // half a point).
      p.rect_stroked(Rect{sc.x - 3.8f, sc.y - 3.8f, sc.x + 3.8f, sc.y + 3.8f}, 1.0f, Stroke{1.4f, kGlyph});
    }
  }

  // Tempo.
  {
    const Response response = cell::region(layout, tempo, "tempo", live);
    cell::hint(layout, response, live ? kTempoLive : (reading ? kTempoHost : kTempoNoReading));
    const Target target{Target::Tempo{}};
    if (live) {
      const float bpm = reading->bpm;
      if (response.double_clicked) cell::open_entry(slot, target, units::format(Unit::None, bpm));
      // The last two arguments are the change per point across and per point down. Negative makes
      // an upward drag raise the tempo: 10 points up add 5 bpm.
      if (auto dragged = cell::scrub(layout, response, bpm, 0.0f, -0.5f)) {
        // Limited before the comparison, so pulling further at the end of the range reports
        // nothing.
        const float to = std::clamp(static_cast<float>(*dragged), kMinBpm, kMaxBpm);
        if (to != bpm) out.bpm = to;
      }
      if (auto outcome = cell::settle(layout, tempo, slot, target);
          outcome && (*outcome == FieldOutcome::Commit || *outcome == FieldOutcome::CommitTab)) {
        const controls::field::FieldSpec spec{"tempo", std::pair{kMinBpm, kMaxBpm}, Unit::None};
        // The units reader refuses "nan" and "inf" itself; the commit clamps the rest.
        auto typed = controls::field::commit(*slot, spec, bpm);
        // Refused text leaves the slot as it is, so the entry stays open next to the message.
        if (!typed) {
          out.message = typed.error();
        } else {
          if (*typed != bpm) out.bpm = *typed;
          // Reset comes before the Tab step, which puts a new entry in the same slot. The
          // signature section below then finds it in this same frame.
          slot.reset();
          if (*outcome == FieldOutcome::CommitTab) {
            cell::open_entry(slot, Target{Target::Signature{}}, working.text());
          }
        }
      }
    }
    // While the entry is open, the value is left out so that it does not show behind the field.
    if (entry_on(slot, target) && live) {
      cell::caption(layout, tempo, "bpm");
    } else if (!reading) {
      cell::stack(layout, tempo, kNothing, "bpm", cell::kUnknown);
    } else {
      cell::stack(layout, tempo, units::format(Unit::None, reading->bpm), "bpm", value_colour);
    }
  }

  // Time signature.
  {
    const Response num = cell::region(layout, numerator_half, "time signature numerator", live);
    const Response den = cell::region(layout, denominator_half, "time signature denominator", live);
    const bool has_signature = reading && reading->signature;
    if (!reading) {
      cell::hint(layout, num, kSignatureNoReading);
      cell::hint(layout, den, kSignatureNoReading);
    } else if (live) {
      cell::hint(layout, num, kNumeratorLive);
      cell::hint(layout, den, kDenominatorLive);
    } else {
      cell::hint(layout, num, has_signature ? kNumeratorHost : kSignatureUnsent);
      cell::hint(layout, den, kDenominatorHost);
    }
    const Target target{Target::Signature{}};
    if (live) {
      if (num.double_clicked || den.double_clicked) cell::open_entry(slot, target, working.text());
      // Starts as a copy, so dragging one half keeps the other.
      TimeSignature dragged = working;
      // Six points make one beat: from 4, a drag 12 points up gives 6.
      if (auto to = cell::scrub(layout, num, working.numerator, 0.0f, -1.0f / 6.0f)) {
        dragged.numerator = static_cast<uint16_t>(std::clamp(cell::round_half_away(*to), 1.0, double(kMaxNumerator)));
      }
      // Drags along places in the list, not the number itself, so six points up from 4 give 8 and
      // not 5.
      if (auto to = cell::scrub(layout, den, static_cast<double>(denominator_place(working.denominator)), 0.0f,
                                -1.0f / 6.0f)) {
        // The limits 0 and 6 keep the index within the seven denominators.
        dragged.denominator = kDenominators[static_cast<size_t>(std::clamp(cell::round_half_away(*to), 0.0, 6.0))];
      }
      if (dragged != working && valid_signature(dragged)) out.signature = dragged;
      if (auto outcome = cell::settle(layout, signature, slot, target);
          outcome && (*outcome == FieldOutcome::Commit || *outcome == FieldOutcome::CommitTab)) {
        auto typed = parse_signature(slot->text);
        if (!typed) {
          // Refused text stays in the slot and gets the focus back, so it can be corrected.
          slot->focus_request = true;
          out.message = fmt::format("signature: {}", typed.error());
        } else {
          // Typing the signature already in use closes the entry without sending a change.
          if (*typed != working) out.signature = *typed;
          slot.reset();
          if (*outcome == FieldOutcome::CommitTab) {
            // The new signature has not been applied yet, so this text comes from the reading
            // taken before it.
            cell::open_entry(slot, Target{Target::Position{}}, position_label(*reading));
          }
        }
      }
    }
    if (entry_on(slot, target) && live) {
      cell::caption(layout, signature, "sig");
    } else if (!has_signature) {
      cell::stack(layout, signature, kNothing, "sig", cell::kUnknown);
    } else {
      cell::stack(layout, signature, reading->signature->text(), "sig", value_colour);
    }
  }

  // Position, over the bar phase.
  {
    const Response response = cell::region(layout, position, "position", live);
    cell::hint(layout, response, live ? kPositionLive : (reading ? kPositionHost : kPositionNoReading));
    const Target target{Target::Position{}};
    if (live) {
      if (response.double_clicked) cell::open_entry(slot, target, position_label(*reading));
      // One beat of the signature in quarter notes: 1 over 4, 0.5 over 8.
      const double step = 4.0 / std::max<double>(working.denominator, 1.0);
      // 36 points across move one beat, so 72 points to the right in 6/8 add 1.0 quarter note.
      if (auto to = cell::scrub(layout, response, reading->beats, static_cast<float>(step / 36.0), 0.0f)) {
        // Snaps to whole beats counted from the start and stops at 0. With a step of 0.5, 2.3
        // becomes 4.6 steps, rounds to 5 and gives 2.5.
        const double snapped = std::max(0.0, cell::round_half_away(*to / step)) * step;
        if (snapped != reading->beats) out.locate = snapped;
      }
      if (auto outcome = cell::settle(layout, position, slot, target);
          outcome && (*outcome == FieldOutcome::Commit || *outcome == FieldOutcome::CommitTab)) {
        // Read with working, so the beat limit matches the signature this frame started with.
        auto typed = parse_position(slot->text, working);
        if (!typed) {
          slot->focus_request = true;
          out.message = fmt::format("position: {}", typed.error());
        } else {
          if (*typed != reading->beats) out.locate = *typed;
          slot.reset();
        }
      }
    }
    const Pt at{position.centre().x, cell::value_y(position)};
    if (!reading) {
      cell::stack(layout, position, kNothing, "bar", cell::kUnknown);
    } else if (!(entry_on(slot, target) && live)) {
      const std::string bar = reading->bar_label();
      const std::string full = position_label(*reading);
      // position_label starts with the same bar text, so cutting that length leaves the dot and
      // the beat.
      const std::string_view beat = std::string_view(full).substr(bar.size());
      const paint::FontChoice font = paint::medium(cell::kValueSize);
      const float bar_w = p.measure(font, bar).x;
      // Bar and beat have different colours and need two draws. Their widths are added first so
      // that the pair is centred as one text.
      const float left = at.x - (bar_w + p.measure(font, beat).x) * 0.5f;
      // Pausing moves both colours one step dimmer, keeping the bar stronger than the beat.
      const Color32 bar_colour = reading->paused ? cell::kDimmed : value_colour;
      const Color32 beat_colour = reading->paused ? cell::kUnknown : cell::kDimmed;
      p.text(Pt{left, at.y}, paint::kLeftCentre, font, bar, bar_colour);
      p.text(Pt{left + bar_w, at.y}, paint::kLeftCentre, font, beat, beat_colour);
    }
    if (reading) {
      const Rect track{r.x0 + 160.0f, r.y1 - 10.0f, r.x1 - 8.0f, r.y1 - 7.0f};
      p.rect_filled(track, 2.0f, Color32::rgb(0x3a4047));
      // clamp would pass NaN through, so it is replaced by 0 first.
      const float phase = std::isnan(reading->phase) ? 0.0f : std::clamp(reading->phase, 0.0f, 1.0f);
      const float fill = track.width() * phase;
      if (fill > 0.0f) p.rect_filled(Rect{track.x0, track.y0, track.x0 + fill, track.y1}, 2.0f, paint::theme::kLit);
    }
  }
  return out;
}

}  // namespace vesk::editor::strip::transport
