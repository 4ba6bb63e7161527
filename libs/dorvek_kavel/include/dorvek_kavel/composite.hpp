#pragma once
// The composite authoring form of a Kavel score (`CompositeKavel`): notes, controller lanes,
// parameter lanes, per-note expression lanes and raw events, and its compilation into one
// time-sorted event list (`CompiledKavel`). Plain values; copies are deep.
//
// Reading (first refusal ends the read, nothing partial):
//   - the score: an object, other keys skipped, every key optional; `duration_beats`, `tag` and
//     `cancel` read null as absent; `ccs` keys are CcTarget texts and `params` keys decimal u32,
//     both visited in ascending text order (two keys naming one target: the later wins).
//   - a note: [beat, note, duration?, velocity?, channel?] with its own sentences ("MIDI note must
//     be 0..127", …; an unreadable duration, velocity or channel falls back to 1.0, 100, 0, while
//     a velocity or channel above 255 is refused), or an object whose every failure is
//     "data did not match any variant of untagged enum NoteItemHelper".
//   - a point: [beat, value, curve?] (an unreadable curve is "none") or an object
//     ({beat, value, curve}), failures of the object form reported as the untagged-enum sentence
//     of CcPointHelper, ParamPointHelper or PerNotePointHelper.
//   - a lane: an object or [note, channel?, points?, interpolation?].
// Writing: keys notes, ccs, params, raw_events, duration_beats (null when absent), loop_mode, then
// tag and cancel when present and pitch_bends and pressures when not empty; items as objects.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_kavel/types.hpp"
#include "dorvek_serial/result.hpp"

namespace dorvek::kavel {

// A controller lane's target. Text form: "74" on channel 0, else "1:74".
struct CcTarget {
  uint8_t channel = 0;     // 0..15
  uint8_t controller = 0;  // 0..127
  auto operator<=>(const CcTarget&) const = default;

  // "invalid channel in CC target 'x:74': invalid digit found in string",
  // "MIDI channel 16 in CC target '16:74' must be 0..=15", and the same two for the controller.
  static Result<CcTarget, std::string> parse(std::string_view text);
  std::string to_string() const;
};

struct NoteItem {
  double beat = 0;
  uint8_t note = 0;
  double duration = 1.0;
  uint8_t velocity = 100;
  uint8_t channel = 0;
  bool operator==(const NoteItem&) const = default;
};

struct CcPointItem {
  double beat = 0;
  uint8_t value = 0;
  InterpolationMode curve = InterpolationMode::None;
  bool operator==(const CcPointItem&) const = default;
};

struct ParamPointItem {
  double beat = 0;
  float value = 0;
  InterpolationMode curve = InterpolationMode::None;
  bool operator==(const ParamPointItem&) const = default;
};

struct PerNotePoint {
  double beat = 0;
  float value = 0;                         // semitones, or pressure 0.0..1.0
  std::optional<InterpolationMode> curve;  // absent: the lane's interpolation
  bool operator==(const PerNotePoint&) const = default;
};

// Per-note pitch bend or pressure aimed at one (channel, note).
struct PerNoteLane {
  uint8_t note = 0;
  uint8_t channel = 0;
  std::vector<PerNotePoint> points;
  InterpolationMode interpolation = InterpolationMode::None;
  bool operator==(const PerNoteLane&) const = default;
};

using CcLanes = std::map<CcTarget, std::vector<CcPointItem>>;          // by channel, then controller
using ParamLanes = std::map<uint32_t, std::vector<ParamPointItem>>;    // by identifier

// The compiled score: events sorted by beat, at one beat every other kind before the notes that
// start there, otherwise in the order they were made.
struct CompiledKavel {
  std::vector<TimedKavelEvent> events;
  LoopMode loop_mode;
  double duration_beats = 1.0;  // at least 1.0
  bool operator==(const CompiledKavel&) const = default;
};

struct CompositeKavel {
  std::vector<NoteItem> notes;
  CcLanes ccs;
  ParamLanes params;
  std::vector<TimedKavelEvent> raw_events;
  std::optional<double> duration_beats;
  LoopMode loop_mode;
  std::optional<std::string> tag;
  std::optional<CancelTarget> cancel;
  std::vector<PerNoteLane> pitch_bends;  // values in semitones
  std::vector<PerNoteLane> pressures;    // values 0.0..1.0
  bool operator==(const CompositeKavel&) const = default;

  // One event per note ("timed_note"), point and raw event; the length is the larger of
  // `duration_beats`, every note's end and every lane point's beat, and 1.0 (raw events do not
  // lengthen it). Never fails.
  CompiledKavel compile() const;
};

}  // namespace dorvek::kavel

namespace dorvek::serial {

template <>
struct Serial<kavel::NoteItem> {
  static kavel::NoteItem read(In in);
  static void write(Writer& w, const kavel::NoteItem& n);
};
template <>
struct Serial<kavel::CcPointItem> {
  static kavel::CcPointItem read(In in);
  static void write(Writer& w, const kavel::CcPointItem& p);
};
template <>
struct Serial<kavel::ParamPointItem> {
  static kavel::ParamPointItem read(In in);
  static void write(Writer& w, const kavel::ParamPointItem& p);
};
template <>
struct Serial<kavel::PerNotePoint> {
  static kavel::PerNotePoint read(In in);
  static void write(Writer& w, const kavel::PerNotePoint& p);
};
template <>
struct Serial<kavel::PerNoteLane> {
  static kavel::PerNoteLane read(In in);
  static void write(Writer& w, const kavel::PerNoteLane& l);
};
// As a map key only: its text form.
template <>
struct Serial<kavel::CcTarget> {
  static kavel::CcTarget read(In in);
  static void write(Writer& w, const kavel::CcTarget& t) { w.string(t.to_string()); }
};
template <>
struct Serial<kavel::CcLanes> {
  static kavel::CcLanes read(In in);
  static void write(Writer& w, const kavel::CcLanes& m);
};
template <>
struct Serial<kavel::ParamLanes> {
  static kavel::ParamLanes read(In in);
  static void write(Writer& w, const kavel::ParamLanes& m);
};
template <>
struct Serial<kavel::CompositeKavel> {
  static kavel::CompositeKavel read(In in);
  static void write(Writer& w, const kavel::CompositeKavel& k);
};

DORVEK_DECLARE_SCHEMA(kavel::CcTarget)
DORVEK_DECLARE_SCHEMA(kavel::NoteItem)
DORVEK_DECLARE_SCHEMA(kavel::CcPointItem)
DORVEK_DECLARE_SCHEMA(kavel::ParamPointItem)
DORVEK_DECLARE_SCHEMA(kavel::PerNotePoint)
DORVEK_DECLARE_SCHEMA(kavel::PerNoteLane)
DORVEK_DECLARE_SCHEMA(kavel::CompositeKavel)

// The two lane maps are written inline (objects of point lists).
template <>
struct Schema<kavel::CcLanes> {
  static std::string name();
  static std::string id();
  static constexpr bool is_inline = true;
  static nlohmann::json build(SchemaGen& g);
};
template <>
struct Schema<kavel::ParamLanes> {
  static std::string name();
  static std::string id();
  static constexpr bool is_inline = true;
  static nlohmann::json build(SchemaGen& g);
};

}  // namespace dorvek::serial
