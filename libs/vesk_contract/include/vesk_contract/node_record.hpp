#pragma once
// One module instance of a patch (`NodeRecord`) with its control-keyed values and stored patterns.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_contract/gesture.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_contract/morph.hpp"
#include "vesk_contract/note_lane.hpp"
#include "vesk_contract/sample.hpp"
#include "vesk_contract/launch.hpp"

namespace vesk {

// A block's position on its grid, in grid cells. Layout only; no audio meaning.
struct Pos {
  float x = 0;
  float y = 0;
  bool operator==(const Pos&) const = default;
};

// A block's own colour: red, green, blue.
using Color = std::array<uint8_t, 3>;

// ---- Control-keyed values -------------------------------------------------------------------

struct ParamValue {
  ControlId control;
  std::string name;
  float value = 0;
  bool operator==(const ParamValue&) const = default;
};

struct ArrayValue {
  ControlId control;
  std::string name;
  std::vector<float> values;
  bool operator==(const ArrayValue&) const = default;
};

struct SequenceValue {
  ControlId control;
  std::string name;
  Sequence sequence;
  bool operator==(const SequenceValue&) const = default;
};

struct NoteLaneValue {
  ControlId control;
  std::string name;
  NoteLane lane;
  bool operator==(const NoteLaneValue&) const = default;
};

struct SampleValue {
  ControlId control;
  std::string name;
  SampleRef sample;
  bool operator==(const SampleValue&) const = default;
};

// One stored pattern of a banked node (not the live one).
struct PatternSlot {
  uint32_t slot = 0;
  std::string name;
  std::vector<ArrayValue> arrays;
  std::vector<SequenceValue> sequences;
  std::vector<NoteLaneValue> notes;
  bool operator==(const PatternSlot&) const = default;
};

// ---- Node records ---------------------------------------------------------------------------

// A number naming one state of a record in a document: every document operation that may change a
// record (each primitive edit, `Document::node_mut`, an insertion, a reading) gives it a number no
// record of this process had before, and a copy keeps its record's. So two records of documents
// with the same number hold the same values, and a holder of the number can tell that the record
// did not change without comparing it. Not part of the record's value: records compare equal
// whatever their numbers, and no file holds one.
class Revision {
 public:
  Revision() noexcept : value_(next()) {}
  uint64_t value() const { return value_; }
  void renew() noexcept { value_ = next(); }
  bool operator==(const Revision&) const { return true; }

 private:
  static uint64_t next() noexcept;
  uint64_t value_;
};

// One module instance. Members in written order; from `arrays` on they form the additive tail.
struct NodeRecord {
  std::string kind;                  // "root" for the root, "subgrid" for a subgrid shell
  std::string name;
  std::optional<NodeId> owner;       // enclosing shell; absent on the root
  Pos pos;
  std::optional<Color> color;
  PortTable ports;
  std::vector<ParamValue> params;
  std::optional<PortId> terminal_port;  // on a boundary node: the shell port it stands for
  std::vector<ArrayValue> arrays;
  bool muted = false;
  std::vector<SequenceValue> sequences;
  std::vector<NoteLaneValue> notes;
  std::vector<SampleValue> samples;
  std::vector<PatternSlot> patterns;   // stored patterns other than the live one
  uint32_t pattern = 0;                // slot number of the live pattern
  std::string pattern_name;            // empty when the node has no bank
  Revision revision;                   // renewed by the document's writers; not written

  bool operator==(const NodeRecord&) const = default;

  // The first entry with the control, or nothing.
  std::optional<float> param(ControlId c) const;
  const std::vector<float>* array(ControlId c) const;
  const Sequence* sequence(ControlId c) const;
  const NoteLane* note_lane(ControlId c) const;
  const SampleRef* sample(ControlId c) const;

  // (slot, name) of every stored slot and of the live pattern when named, sorted by slot.
  std::vector<std::pair<uint32_t, std::string>> pattern_slots() const;
  std::optional<std::string_view> pattern_name_of(uint32_t slot) const;
  std::optional<uint32_t> pattern_slot_of(std::string_view name) const;
};

// Moves the stored pattern `slot` live and the live one into the bank; nothing journaled. The slot
// must be stored (a fatal "swap target is in the bank" otherwise; replay checks first).
void swap_pattern_raw(NodeRecord& record, uint32_t slot);

// Replaces, removes or inserts the entry of one control in a note-lane or sample list: found with a
// payload, the payload is replaced in place (name and position kept); found without, the entry is
// removed; not found with a payload, a new entry goes in front of the first greater control.
// Returns the payload held before.
std::optional<NoteLane> set_control_entry(std::vector<NoteLaneValue>& list, ControlId c,
                                          std::string_view name, std::optional<NoteLane> payload);
std::optional<SampleRef> set_control_entry(std::vector<SampleValue>& list, ControlId c,
                                           std::string_view name, std::optional<SampleRef> payload);

}  // namespace vesk

namespace dorvek::serial {

#define VESK_RECORD_SERIAL(T)                 \
  template <>                                 \
  struct Serial<T> {                          \
    static T read(In in);                     \
    static void write(Writer& w, const T& v); \
  };
VESK_RECORD_SERIAL(vesk::Pos)
VESK_RECORD_SERIAL(vesk::ParamValue)
VESK_RECORD_SERIAL(vesk::ArrayValue)
VESK_RECORD_SERIAL(vesk::SequenceValue)
VESK_RECORD_SERIAL(vesk::NoteLaneValue)
VESK_RECORD_SERIAL(vesk::SampleValue)
VESK_RECORD_SERIAL(vesk::PatternSlot)
VESK_RECORD_SERIAL(vesk::NodeRecord)
#undef VESK_RECORD_SERIAL

DORVEK_DECLARE_SCHEMA(vesk::Pos)

}  // namespace dorvek::serial
