#pragma once
// The OSC side of the bindings: the `[[osc]]` rows in force, resolved against the open patch once
// (`OscTable::build`), every distinct address registered in an address space with the targets of
// its rows in row order, and one activity stamp per address (`OscHits`, handed to the pulse). The
// OSC thread matches each received message against the registered addresses (the message's
// address may be a pattern), stamps every address it matches and fires that address's targets
// into a sink: knob values, macro values, the transport, launches, Randomize and the take.
//
// Firing: a knob or macro maps the row's range (default 0 to 1, reversed allowed) onto its whole
// span, held at the ends; tempo takes the raw float as BPM; everything else is a press that fires
// when the value reaches 0.5 from below, or every time for a message without a value. A value that
// is not finite moves nothing. The message's value is its first numeric or boolean argument.
//
// Threads: `OscRouter` holds the table behind its mutex and the learning table behind another; the
// OSC thread takes the table's, matches and fires (the sink runs inside, and must never take the
// table's lock: checked in debug builds), and only then, for a message that matched nothing, the
// learning table's. Matching a message against plain addresses and firing allocate nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_osc/pattern.hpp"
#include "dorvek_osc/types.hpp"
#include "dorvek_serial/result.hpp"
#include "vesk_midi/map.hpp"
#include "vesk_midi/pulse.hpp"
#include "vesk_midi/resolve.hpp"

namespace vesk::midi {

// A row's `transport`: exactly "play", "stop", "toggle" or "tempo".
struct OscTransport {
  enum class Kind : std::uint8_t { Play, Stop, Toggle, Tempo };
  Kind kind = Kind::Play;
  // Or "\"Play\" is not a transport target (play, stop, toggle, tempo)".
  static dorvek::Result<OscTransport, std::string> parse(std::string_view text);
  bool operator==(const OscTransport&) const = default;
};

// One node launch of an OSC row.
struct OscLaunch {
  LaunchQuantize quantize;
  ResolvedState state;
  NodeId node;
  double bars = 0;
  double grid_beats = 0;
  bool from_top = false;
  bool operator==(const OscLaunch&) const = default;
};

// One action handed to the sink. Only the fields of its kind mean anything; `launch` points into
// the table, which stays locked while the sink runs.
struct OscFire {
  enum class Kind : std::uint8_t { Knob, Macro, Play, Stop, Toggle, Tempo, Launch, Randomize, Take };
  Kind kind = Kind::Knob;
  NodeId node;                         // Knob, Randomize
  ControlId control;                   // Knob
  float value = 0;                     // Knob (natural units), Macro (0..1), Tempo (BPM)
  std::uint8_t slot = 0;               // Macro, 0 to 7
  const OscLaunch* launch = nullptr;   // Launch
  std::optional<std::uint16_t> array;  // Randomize
  bool full_range = false;             // Randomize
};

// Where fired actions go; the application implements it.
class OscSink {
 public:
  virtual ~OscSink() = default;
  virtual void fire(const OscFire& action) = 0;
};

// One resolved row.
struct Target {
  enum class Kind : std::uint8_t { Knob, Macro, Transport, Launch, Randomize, Take };
  Kind kind = Kind::Knob;
  NodeId node;  // Knob, Randomize
  ControlId control;
  float min = 0, max = 1;
  bool stepped = false;
  std::uint8_t slot = 0;  // Macro
  OscTransport transport;
  std::vector<OscLaunch> launches;
  std::optional<std::uint16_t> array;  // Randomize
  bool full_range = false;
  float lo = 0, hi = 1;  // the row's range
  bool invert = false;
  bool held = false;  // press edge

  // Turns one message's value (or its absence) into actions. No allocation.
  void fire(bool has_value, float value, OscSink& sink);
};

// What a registered address carries.
struct OscAddressEntry {
  std::size_t hit = 0;               // index into the hits
  std::vector<std::size_t> targets;  // indices into `targets`, in row order
};

struct OscTable {
  dorvek::osc::AddressSpace<OscAddressEntry> space;
  std::vector<Target> targets;
  std::shared_ptr<OscHits> hits = std::make_shared<OscHits>();
  std::vector<std::string> errors;  // one sentence per refused row

  static OscTable build(const MidiMap& rows, const Document& doc, const Registry& registry);
  // Stamps every registered address the message's address matches with `now` and fires its
  // targets in row order; returns whether any address matched. No allocation for plain addresses.
  bool dispatch(const dorvek::osc::Message& message, OscSink& sink, std::uint64_t now);
};

dorvek::Result<Target, std::string> resolve_osc(const OscBinding& row, const Document& doc, const Registry& registry);
// The refusal of a row, or nothing when it resolves.
std::optional<std::string> osc_dangles(const OscBinding& row, const Document& doc, const Registry& registry);
// The rule for macro slots, shared with the agent's own check.
std::string macro_slot_rule();
// The first 32- or 64-bit integer or float or boolean argument as a float; nothing without one.
std::optional<float> message_value(const dorvek::osc::Message& message);

}  // namespace vesk::midi
