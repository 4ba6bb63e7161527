#pragma once
// The mapping document: which controller source drives which target. One `MidiMap` is the content
// of the machine-local mapping file "midi.toml" and of every saved binding set (".veskmap"); both
// are read by `read_map` and written by `write_map`, behind the same fixed comment header
// (`kMapHeader`), so a binding set is a complete mapping file and a copy of midi.toml is a binding
// set.
//
// Five row lists, written in this order: `mapping` (a continuous controller onto a knob), `launch`
// (a button onto a quantised launch), `osc` (an OSC address onto a knob, a macro slot, the
// transport, a launch, Randomize or the take arm), `randomize` (a button onto a block's
// Randomize) and `take` (a button onto the take arm). `mapping` is always written (empty: the
// line "mapping = []"), the others only when they hold rows. Keys are written in each row's
// declared order; absent texts are left out, never written empty. Rules of the few keys written
// only sometimes: an `[[osc]]` row writes `take` and `full_range` only when true and `state` only
// when it is not Toggle; a `[[launch]]` row always writes `state`; `from_top`, `invert`, `scale`
// and a `[[randomize]]` row's `full_range` are always written.
//
// The macro slot is held 0-based (0 to 7, slot 0 is "Macro 1") and counted 1-based in the file:
// written as the slot plus one, read as the number minus one, both in 8-bit arithmetic without a
// range check (a file's 0 is held as 255 and written back as 0).
//
// The reader takes every value the types allow and judges no meaning: node texts, controls, a
// `cc` above 129, transport words, quantise texts, macro slots and OSC addresses are all kept for
// resolution to accept or refuse. It refuses a document with one message in the reader's standard
// sentences, and then returns no map at all. Keys a row does not define are skipped (and are gone
// after the next write); a required key missing is named in the row's key order. A row may also be
// an array of its values in key order, every key given ("struct CcMapping with 7 elements").
//
// Rows and maps are plain values: copies are deep and equality is by value, floats compared as
// floats (0.0 equals -0.0, a NaN equals nothing, so a map holding a NaN never equals its copy).
//
// The row operations (ops.cpp) work on whatever rows they are given and never look at `patch`
// (scope.hpp runs them on one patch's rows); none can fail. A MIDI row's identity is its source:
// the same `cc` and the same `device`, both absent or both present and equal byte for byte (case
// counts, although "Keys" and "keys" hear the same port). An OSC row's identity is its address
// with its target text (`OscBinding::target`): one address may drive a knob and a launch at once,
// and a launch row's state, pattern, quantise and from_top are not part of it. Inserts keep the
// MIDI lists stably sorted by (device text, absent as empty, bytewise; then `cc`) and the OSC list
// by address.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/result.hpp"
#include "vesk_contract/launch.hpp"

namespace vesk::midi {

// Controller source numbers: 0 to 127 a control change, then these two.
inline constexpr std::uint16_t kPitchBendSource = 128;
inline constexpr std::uint16_t kAftertouchSource = 129;

// A `[[mapping]]` row: one continuous controller onto one knob, doing what a knob turn does.
struct CcMapping {
  std::optional<std::string> device;  // case-insensitive substring of the input port's name; absent: every device
  std::optional<std::string> patch;   // the patch id of the patch the row was made in
  std::uint16_t cc = 0;               // 0..127 a controller, 128 pitch bend, 129 aftertouch
  std::string node;                   // "3:0"
  std::string control;                // a param name, or its control id in decimal
  float scale = 1.0f;                 // the fraction of the param's range the controller sweeps
  bool invert = false;                // sweep the range backwards

  // Whether the row drives this knob: its node is `node` and its control is `control_name` or the
  // decimal text of `control_index` (no sign, no leading zeros).
  bool targets(std::string_view node, std::uint16_t control_index, std::string_view control_name) const;
  // Whether the row hears this port: no device, or the device within the port's name, both
  // lower-cased (full Unicode; an empty device hears every port).
  bool matches_device(std::string_view port_name) const;
  // "any device cc74 -> 3:0.cutoff".
  std::string label() const;
  bool operator==(const CcMapping&) const = default;
};

// An `[[osc]]` row: one OSC address onto one target (a knob by `node` and `control`, `macro`,
// `transport`, `launch`, `randomize` or `take`).
struct OscBinding {
  std::string address;  // plain, no pattern characters (checked where rows are made, not on read)
  std::optional<std::string> patch;
  std::optional<std::string> node;
  std::optional<std::string> control;
  std::optional<std::uint8_t> macro;   // held 0-based, written 1-based
  std::optional<std::string> transport;  // "play", "stop", "toggle" or "tempo"
  std::optional<std::string> launch;     // a block by node id or display name
  std::optional<std::string> randomize;  // a block by node id or display name
  bool take = false;                     // the take arm
  std::optional<std::string> array;      // randomize: one lane by its manifest name
  bool full_range = false;               // randomize over the declared range
  LaunchState state = LaunchState::toggle();
  std::optional<std::string> pattern;   // launch: select this pattern instead of muting
  bool from_top = false;                // launch: rewind the part's heads on the way on
  std::optional<std::string> quantize;  // launch: "now", "bar", "2 bars", "1/8"; absent: the next bar
  std::optional<std::array<float, 2>> range;  // the span the sender sweeps; absent: 0 to 1
  bool invert = false;

  // Compiled once, in map.cpp (nine optional texts).
  OscBinding() = default;
  OscBinding(const OscBinding&);
  OscBinding(OscBinding&&) noexcept;
  OscBinding& operator=(const OscBinding&) = default;  // rare: compiled where used
  OscBinding& operator=(OscBinding&&) noexcept;
  ~OscBinding();

  // A knob row (everything else absent or false).
  static OscBinding knob(std::string_view address, std::string node, std::string_view control);
  // A transport row: "play", "stop", "toggle" or "tempo".
  static OscBinding for_transport(std::string_view address, std::string_view action);

  // What the row drives, by the first of these it names: "3:0.cutoff" (node and control), "Macro
  // 1", "transport play", "launch drums", "randomize 4:0" / "randomize 4:0.pitch", with " (full
  // range)" when `full_range`, "take"; else "nothing".
  std::string target() const;
  // "/vesk/cut -> 3:0.cutoff".
  std::string label() const;
  // The same binding: equal addresses and equal target texts.
  bool same_row(const OscBinding& other) const;
  // `CcMapping::targets` on the row's `node` and `control`; false unless both are present.
  bool targets_knob(std::string_view node, std::uint16_t control_index, std::string_view control_name) const;
  // A transport or take row, which targets no block and plays in every patch.
  bool is_global() const;
  bool operator==(const OscBinding&) const = default;
};

// A `[[take]]` row: a button onto the take arm.
struct TakeMapping {
  std::optional<std::string> device;
  std::optional<std::string> patch;
  std::uint16_t cc = 0;

  bool matches_device(std::string_view port_name) const;
  // "nanoKONTROL cc64 -> take".
  std::string label() const;
  bool operator==(const TakeMapping&) const = default;
};

// A `[[launch]]` row: a button onto a quantised launch of a block (`node`) or a scene (`scene`).
struct LaunchMapping {
  std::optional<std::string> device;
  std::optional<std::string> patch;
  std::uint16_t cc = 0;
  std::optional<std::string> node;   // by node id or display name
  std::optional<std::string> scene;  // a scene by name, instead of `node`
  LaunchState state = LaunchState::toggle();
  std::optional<std::string> pattern;
  bool from_top = false;
  std::optional<std::string> quantize;

  bool matches_device(std::string_view port_name) const;
  // "any device cc36 -> launch 7:0", "… -> launch scene verse", "… -> launch nothing".
  std::string label() const;
  bool operator==(const LaunchMapping&) const = default;
};

// A `[[randomize]]` row: a button onto a block's Randomize.
struct RandomizeMapping {
  std::optional<std::string> device;
  std::optional<std::string> patch;
  std::uint16_t cc = 0;
  std::string node;                  // by node id or display name
  std::optional<std::string> array;  // one lane by manifest name; absent: every lane
  bool full_range = false;

  bool matches_device(std::string_view port_name) const;
  // "any device cc2 -> randomize seq" or "… -> randomize seq.gate".
  std::string label() const;
  bool operator==(const RandomizeMapping&) const = default;
};

// The mapping document.
struct MidiMap {
  std::vector<CcMapping> mapping;
  std::vector<LaunchMapping> launch;
  std::vector<OscBinding> osc;
  std::vector<RandomizeMapping> randomize;
  std::vector<TakeMapping> take;

  // Compiled once, in map.cpp: every unit holding a map would otherwise copy and free five lists.
  MidiMap() = default;
  MidiMap(const MidiMap&);
  MidiMap(MidiMap&&) noexcept;
  MidiMap& operator=(const MidiMap&) = default;  // rare: compiled where used
  MidiMap& operator=(MidiMap&&) noexcept;
  ~MidiMap();

  // Insert-or-replace: the first row of the same source leaves, the new row joins and the list is
  // sorted again; returns the row replaced.
  std::optional<CcMapping> set(CcMapping row);
  std::optional<LaunchMapping> set_launch(LaunchMapping row);
  std::optional<RandomizeMapping> set_randomize(RandomizeMapping row);
  std::optional<TakeMapping> set_take(TakeMapping row);
  // The new row takes the place of the first row with its address and target (the list is not
  // sorted again, returns the old row); otherwise it joins and the list is sorted by address.
  std::optional<OscBinding> set_osc(OscBinding row);

  // Removes the first row of this source (an absent device meets only rows without one); later
  // rows of the same source stay, the rest keep their order.
  std::optional<CcMapping> remove(std::optional<std::string_view> device, std::uint16_t cc);
  std::optional<LaunchMapping> remove_launch(std::optional<std::string_view> device, std::uint16_t cc);
  std::optional<RandomizeMapping> remove_randomize(std::optional<std::string_view> device, std::uint16_t cc);
  std::optional<TakeMapping> remove_take(std::optional<std::string_view> device, std::uint16_t cc);
  // Removes the first OSC row with this address and target text.
  std::optional<OscBinding> remove_osc(std::string_view address, std::string_view target);
  // Removes every OSC row on this address; returns them in their order.
  std::vector<OscBinding> remove_osc_address(std::string_view address);
  // Removes every `mapping` row that drives the knob (`CcMapping::targets`); returns how many.
  size_t unmap_target(std::string_view node, std::uint16_t control_index, std::string_view control_name);

  // Look-ups: the first row in list order, or null. Launch and randomize rows name their block by
  // id or by display name, so both are asked for (the id twice for a node not in the document).
  const CcMapping* targeting(std::string_view node, std::uint16_t control_index, std::string_view control_name) const;
  const OscBinding* osc_targeting(std::string_view node, std::uint16_t control_index,
                                  std::string_view control_name) const;
  const OscBinding* osc_launching(std::string_view node_id, std::string_view block_name) const;
  // `full_range` must be equal; the row's `array` is not compared.
  const OscBinding* osc_randomizing(std::string_view node_id, std::string_view block_name, bool full_range) const;

  bool operator==(const MidiMap&) const = default;
};

// A `[[midi_channel]]` row of the application's settings file: the channel (1 to 16) the notes of
// the ports `device` names go out on. Read and kept whatever the channel; only 1 to 16 apply.
struct MidiChannel {
  std::string device;
  std::uint8_t channel = 0;

  // Whether the row names the port (the device-name rule of the MIDI input setting).
  bool names(std::string_view port_name) const;
  bool operator==(const MidiChannel&) const = default;
};

// The zero-based channel (0 to 15) of the first row that names the port and holds a channel from
// 1 to 16; rows with other channels are passed over.
std::optional<std::uint8_t> stream_override(std::span<const MidiChannel> rows, std::string_view port_name);

// "Macro 1" for slot 0: the slot plus one in 8-bit arithmetic, as the file counts it.
std::string macro_name(std::uint8_t slot);

// The fixed comment header of every mapping file (2709 bytes: 59 comment lines and an empty line).
extern const std::string_view kMapHeader;

// The document in `text` (comments, the header included, are skipped), or the reader's message.
dorvek::Result<MidiMap, std::string> read_map(std::string_view text);
// The whole file: the header, then the document.
std::string write_map(const MidiMap& map);

}  // namespace vesk::midi

namespace dorvek::serial {

template <>
struct Serial<vesk::midi::CcMapping> {
  static vesk::midi::CcMapping read(In in);
  static void write(Writer& w, const vesk::midi::CcMapping& row);
};
template <>
struct Serial<vesk::midi::OscBinding> {
  static vesk::midi::OscBinding read(In in);
  static void write(Writer& w, const vesk::midi::OscBinding& row);
};
template <>
struct Serial<vesk::midi::TakeMapping> {
  static vesk::midi::TakeMapping read(In in);
  static void write(Writer& w, const vesk::midi::TakeMapping& row);
};
template <>
struct Serial<vesk::midi::LaunchMapping> {
  static vesk::midi::LaunchMapping read(In in);
  static void write(Writer& w, const vesk::midi::LaunchMapping& row);
};
template <>
struct Serial<vesk::midi::RandomizeMapping> {
  static vesk::midi::RandomizeMapping read(In in);
  static void write(Writer& w, const vesk::midi::RandomizeMapping& row);
};
template <>
struct Serial<vesk::midi::MidiMap> {
  static vesk::midi::MidiMap read(In in);
  static void write(Writer& w, const vesk::midi::MidiMap& map);
};
template <>
struct Serial<vesk::midi::MidiChannel> {
  static vesk::midi::MidiChannel read(In in);
  static void write(Writer& w, const vesk::midi::MidiChannel& row);
};

}  // namespace dorvek::serial
