#pragma once
// Kavel, the musical-event format the maker's products share: a timeline of MIDI-like events at
// beat offsets, with a loop mode and a cancel target. Everything here is a plain value.
//
// JSON forms:
//   KavelEvent        written: an object with "type" (the tag) and every field of its kind, the
//                     interpolation included; through the value writer the keys come out sorted.
//                     read: that object ("type" anywhere, "cc" accepted for `controller`, other
//                     keys skipped, `interpolation` optional) or the array [tag, field values…]
//                     in table order, a trailing interpolation optional.
//   TimedKavelEvent   {"beat_offset": b, "event": e} or [b, e].
//   InterpolationMode "none" | "linear" | "exp" | "log".
//   LoopMode          "once" | "loop" | "ping_pong" | {"times": n}; "forever" reads as "loop".
//   CancelTarget      "none" | {"tag": "melody"} | "all".
// A name without payload also reads as {"name": null}; inside an event (whose body is read as a
// buffered value) also as {"name": {}}. Names are case-sensitive.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/schema_fwd.hpp"

namespace dorvek::kavel {

// The curve of an automation point.
enum class InterpolationMode : uint8_t { None, Linear, Exp, Log };
std::string_view interpolation_name(InterpolationMode m);

// How a Kavel repeats.
struct LoopMode {
  enum class Kind : uint8_t { Once, Loop, PingPong, Times };
  Kind kind = Kind::Once;
  uint32_t times = 0;  // the repeat count, for Times

  static LoopMode once() { return {Kind::Once, 0}; }
  static LoopMode loop() { return {Kind::Loop, 0}; }
  static LoopMode ping_pong() { return {Kind::PingPong, 0}; }
  static LoopMode repeat(uint32_t n) { return {Kind::Times, n}; }
  bool operator==(const LoopMode& o) const {
    return kind == o.kind && (kind != Kind::Times || times == o.times);
  }
};

// What a starting Kavel cancels.
struct CancelTarget {
  enum class Kind : uint8_t { None, Tag, All };
  Kind kind = Kind::None;
  std::string tag;  // for Tag

  static CancelTarget none() { return {Kind::None, {}}; }
  static CancelTarget with_tag(std::string t) { return {Kind::Tag, std::move(t)}; }
  static CancelTarget all() { return {Kind::All, {}}; }
  bool operator==(const CancelTarget& o) const {
    return kind == o.kind && (kind != Kind::Tag || tag == o.tag);
  }
};

// The ten kinds of event, in the order of their tags.
struct NoteOn {
  uint8_t channel = 0, note = 0, velocity = 0;
  bool operator==(const NoteOn&) const = default;
};
struct NoteOff {
  uint8_t channel = 0, note = 0, velocity = 0;
  bool operator==(const NoteOff&) const = default;
};
struct TimedNote {
  uint8_t channel = 0, note = 0, velocity = 0;
  double duration_beats = 0;
  bool operator==(const TimedNote&) const = default;
};
struct Cc {
  uint8_t channel = 0, controller = 0, value = 0;
  InterpolationMode interpolation = InterpolationMode::None;
  bool operator==(const Cc&) const = default;
};
struct Param {
  uint32_t id = 0;
  float value = 0;
  InterpolationMode interpolation = InterpolationMode::None;
  bool operator==(const Param&) const = default;
};
struct PitchBend {
  uint8_t channel = 0;
  int16_t value = 0;  // centred on 0, documented -8192..=8191
  bool operator==(const PitchBend&) const = default;
};
struct Pressure {
  uint8_t channel = 0, value = 0;
  bool operator==(const Pressure&) const = default;
};
struct PolyPressure {
  uint8_t channel = 0, note = 0, value = 0;
  bool operator==(const PolyPressure&) const = default;
};
struct PerNotePitchBend {
  uint8_t channel = 0, note = 0;
  float semitones = 0;
  InterpolationMode interpolation = InterpolationMode::None;
  bool operator==(const PerNotePitchBend&) const = default;
};
struct PerNotePressure {
  uint8_t channel = 0, note = 0;
  float pressure = 0;  // documented 0.0..=1.0
  InterpolationMode interpolation = InterpolationMode::None;
  bool operator==(const PerNotePressure&) const = default;
};

// One event of a Kavel timeline. The ranges documented on the fields are conventions: reading
// checks only their widths.
struct KavelEvent {
  using NoteOn = kavel::NoteOn;
  using NoteOff = kavel::NoteOff;
  using TimedNote = kavel::TimedNote;
  using Cc = kavel::Cc;
  using Param = kavel::Param;
  using PitchBend = kavel::PitchBend;
  using Pressure = kavel::Pressure;
  using PolyPressure = kavel::PolyPressure;
  using PerNotePitchBend = kavel::PerNotePitchBend;
  using PerNotePressure = kavel::PerNotePressure;

  using Kind = std::variant<NoteOn, NoteOff, TimedNote, Cc, Param, PitchBend, Pressure,
                            PolyPressure, PerNotePitchBend, PerNotePressure>;
  Kind kind;

  KavelEvent() = default;
  template <class K>
    requires std::is_constructible_v<Kind, K>
  KavelEvent(K k) : kind(std::move(k)) {}

  // The JSON tag: "note_on", "note_off", …
  std::string_view type_name() const;
  // A note that starts here ("note_on", "timed_note"): such events sort after the others at one beat.
  bool starts_note() const { return kind.index() == 0 || kind.index() == 2; }
  bool operator==(const KavelEvent&) const = default;
};

// The tags in table order.
inline constexpr std::string_view kEventTags[] = {
    "note_on",  "note_off",      "timed_note",          "cc",
    "param",    "pitch_bend",    "pressure",            "poly_pressure",
    "per_note_pitch_bend", "per_note_pressure"};

// One event placed on the timeline.
struct TimedKavelEvent {
  double beat_offset = 0;  // beats from the start of the Kavel
  KavelEvent event;
  bool operator==(const TimedKavelEvent&) const = default;
};

// Reads an InterpolationMode from a buffered value (a record read through an untagged or tagged
// form): {"name": {}} is accepted beside {"name": null}.
InterpolationMode read_buffered_interpolation(serial::In in);

}  // namespace dorvek::kavel

namespace dorvek::serial {

template <>
struct Serial<kavel::InterpolationMode> {
  static kavel::InterpolationMode read(In in);
  static void write(Writer& w, kavel::InterpolationMode m) { w.string(kavel::interpolation_name(m)); }
};
template <>
struct Serial<kavel::LoopMode> {
  static kavel::LoopMode read(In in);
  static void write(Writer& w, const kavel::LoopMode& m);
};
template <>
struct Serial<kavel::CancelTarget> {
  static kavel::CancelTarget read(In in);
  static void write(Writer& w, const kavel::CancelTarget& c);
};
template <>
struct Serial<kavel::KavelEvent> {
  static kavel::KavelEvent read(In in);
  static void write(Writer& w, const kavel::KavelEvent& e);
};
template <>
struct Serial<kavel::TimedKavelEvent> {
  static kavel::TimedKavelEvent read(In in);
  static void write(Writer& w, const kavel::TimedKavelEvent& e);
};

DORVEK_DECLARE_SCHEMA(kavel::InterpolationMode)
DORVEK_DECLARE_SCHEMA(kavel::LoopMode)
DORVEK_DECLARE_SCHEMA(kavel::CancelTarget)
DORVEK_DECLARE_SCHEMA(kavel::KavelEvent)
DORVEK_DECLARE_SCHEMA(kavel::TimedKavelEvent)

}  // namespace dorvek::serial
