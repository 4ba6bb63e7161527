/*
 * Builds the key that identifies a node: its id, a hash of its kind and a hash of the settings
 * that shape its structure.
 */
#include "vesk_engine/compile/keys.hpp"

#include <bit>
#include <vector>

#include "dorvek_serial/siphash.hpp"
#include "vesk_node/record.hpp"

namespace vesk::compile {

namespace {

// Lanes reserving no more notes than this leave the structure alone.
constexpr size_t kPlainReservation = 128;

// Low byte first whatever the host's order, so 0x0102 at width 2 gives 02 01.
void put_le(std::vector<uint8_t>& bytes, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

// The closing byte is part of the hashed data; dropping it would change the hashes.
uint64_t kind_hash(std::string_view kind) {
  std::vector<uint8_t> bytes(kind.begin(), kind.end());
  bytes.push_back(0xFF);
  return dorvek::siphash13(0, 0, bytes);
}

// Returns 0 when nothing structural was gathered.
uint64_t structure_hash(const ModuleSpec& spec, const Registry& registry, const NodeRecord& record) {
  std::vector<uint8_t> bytes;
  for (const PortSpec& port : spec.ports) {
    if (!port.knob || !registry.is_structural(spec.id, port.knob->control)) continue;
    const uint16_t control = port.knob->control;
    // Filling in the default makes an unset knob hash like one set to its default.
    const float value = record.param(ControlId{control}).value_or(port.knob->default_value);
    put_le(bytes, control, 2);
    put_le(bytes, std::bit_cast<uint32_t>(value), 4);
  }
  for (const ArraySpec& array : registry.arrays(spec.id)) {
    if (array.kind != ArrayKind::Notes) continue;
    const size_t reserved = note_reservation(array, record).clamped;
    // A reservation of 128 adds nothing; 129 adds ten bytes.
    if (reserved <= kPlainReservation) continue;
    put_le(bytes, array.control, 2);
    put_le(bytes, reserved, 8);
  }
  return bytes.empty() ? 0 : dorvek::siphash13(0, 0, bytes);
}

NodeKey node_key(NodeId node, const ModuleSpec& spec, const Registry& registry, const NodeRecord& record) {
  return {node, kind_hash(record.kind), structure_hash(spec, registry, record)};
}

}  // namespace vesk::compile
