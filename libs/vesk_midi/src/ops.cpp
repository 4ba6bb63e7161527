// The row operations of a mapping document: insert-or-replace, removal, look-ups, the device test,
// target texts and labels, and the per-device channel override. None can fail, and none looks at
// a row's `patch` (scoping wraps them).

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "dorvek_midi/clock.hpp"
#include "dorvek_midi/message.hpp"
#include "order.hpp"
#include "vesk_midi/map.hpp"

namespace vesk::midi {

namespace {

// Two MIDI rows are one binding when their sources are equal: the same number and the same device,
// both absent or both present and equal byte for byte.
template <class Row>
bool same_source(const Row& row, const std::optional<std::string_view>& device, std::uint16_t cc) {
  if (row.cc != cc) return false;
  // An absent device equals only another absent one, so "any device" and a named device are
  // different bindings for the same number. Returning here also keeps the dereferences below off
  // an empty optional.
  if (!row.device || !device) return !row.device && !device;
  return *row.device == *device;
}

// The view points into the row's own string, so it must be used before that row is moved or
// destroyed.
template <class Row>
std::optional<std::string_view> device_of(const Row& row) {
  if (!row.device) return std::nullopt;
  return std::string_view(*row.device);
}

// Removes the first row with this source and hands it back, or returns nullopt and leaves the list
// alone. Erasing keeps the remaining rows in sequence, so a sorted list needs no new sort after a
// removal.
template <class Row>
std::optional<Row> take_first(std::vector<Row>& rows, const std::optional<std::string_view>& device,
                              std::uint16_t cc) {
  auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return same_source(r, device, cc); });
  if (it == rows.end()) return std::nullopt;
  Row old = std::move(*it);
  rows.erase(it);
  return old;
}

template <class Row>
std::optional<Row> set_midi(std::vector<Row>& rows, Row row) {
  // The old row is looked up before the new one is moved into the list, because device_of gives a
  // view into `row`. Taking it out first means the new row replaces it instead of standing beside
  // it.
  std::optional<Row> old = take_first(rows, device_of(row), row.cc);
  rows.push_back(std::move(row));
  order::by_source(rows);
  return old;
}

// A row without a device accepts every port; otherwise name_matches decides, which is a separate
// test from the exact comparison in same_source.
template <class Row>
bool device_matches(const Row& row, std::string_view port_name) {
  return !row.device || dorvek::midi::name_matches(port_name, *row.device);
}

template <class Row>
std::string source_text(const Row& row) {
  return fmt::format("{} {}", row.device ? std::string_view(*row.device) : std::string_view("any device"),
                     dorvek::midi::source_name(row.cc));
}

// A control may be written by name or as its decimal index: for index 3 both the control's name
// and "3" match, while "03" does not, as the comparison is on text.
bool knob_is(std::string_view node, std::string_view control, std::string_view want_node, std::uint16_t index,
             std::string_view name) {
  return node == want_node && (control == name || control == std::to_string(index));
}

}  // namespace

// Slots count from 0 but are shown from 1, so slot 0 reads "Macro 1". This text is also part of an
// OSC row's identity through OscBinding::target.
std::string macro_name(std::uint8_t slot) {
  return fmt::format("Macro {}", static_cast<std::uint8_t>(slot + 1));
}

// ---- Rows -------------------------------------------------------------------------------------

bool CcMapping::targets(std::string_view want_node, std::uint16_t control_index, std::string_view control_name) const {
  return knob_is(node, control, want_node, control_index, control_name);
}
bool CcMapping::matches_device(std::string_view port_name) const { return device_matches(*this, port_name); }
std::string CcMapping::label() const { return fmt::format("{} -> {}.{}", source_text(*this), node, control); }

bool LaunchMapping::matches_device(std::string_view port_name) const { return device_matches(*this, port_name); }
std::string LaunchMapping::label() const {
  // A node takes precedence over a scene when both are present.
  const std::string what = node ? *node : scene ? "scene " + *scene : std::string("nothing");
  return fmt::format("{} -> launch {}", source_text(*this), what);
}

bool RandomizeMapping::matches_device(std::string_view port_name) const { return device_matches(*this, port_name); }
std::string RandomizeMapping::label() const {
  return array ? fmt::format("{} -> randomize {}.{}", source_text(*this), node, *array)
               : fmt::format("{} -> randomize {}", source_text(*this), node);
}

bool TakeMapping::matches_device(std::string_view port_name) const { return device_matches(*this, port_name); }
std::string TakeMapping::label() const { return source_text(*this) + " -> take"; }

OscBinding OscBinding::knob(std::string_view address, std::string node, std::string_view control) {
  OscBinding row;
  row.address = std::string(address);
  row.node = std::move(node);
  row.control = std::string(control);
  return row;
}

// The action text is stored as given; an unknown word is refused later, when resolve_osc runs
// OscTransport::parse on it.
OscBinding OscBinding::for_transport(std::string_view address, std::string_view action) {
  OscBinding row;
  row.address = std::string(address);
  row.transport = std::string(action);
  return row;
}

bool OscBinding::targets_knob(std::string_view want_node, std::uint16_t control_index,
                              std::string_view control_name) const {
  return node && control && knob_is(*node, *control, want_node, control_index, control_name);
}

bool OscBinding::is_global() const { return transport.has_value() || take; }

// Besides being shown in labels, this text is the key by which set_osc, remove_osc and same_row
// tell rows at one address apart, so rewording it changes what counts as the same row. The first
// filled target in this order wins. The full-range suffix is part of the key, so a plain and a
// full-range randomize of one node can share an address, whereas range and invert do not separate
// rows.
std::string OscBinding::target() const {
  if (node && control) return fmt::format("{}.{}", *node, *control);
  if (macro) return macro_name(*macro);
  if (transport) return "transport " + *transport;
  if (launch) return "launch " + *launch;
  if (randomize) {
    const std::string_view suffix = full_range ? " (full range)" : "";
    return array ? fmt::format("randomize {}.{}{}", *randomize, *array, suffix)
                 : fmt::format("randomize {}{}", *randomize, suffix);
  }
  if (take) return "take";
  return "nothing";
}

bool OscBinding::same_row(const OscBinding& other) const {
  return address == other.address && target() == other.target();
}

std::string OscBinding::label() const { return fmt::format("{} -> {}", address, target()); }

bool MidiChannel::names(std::string_view port_name) const { return dorvek::midi::name_matches(port_name, device); }

// Rows hold channels as 1 to 16 and the result is zero-based, so 10 gives 9. A row outside that
// range is skipped, which lets a later row for the same port apply; among valid rows the first
// match wins.
std::optional<std::uint8_t> stream_override(std::span<const MidiChannel> rows, std::string_view port_name) {
  for (const MidiChannel& row : rows)
    if (row.channel >= 1 && row.channel <= 16 && row.names(port_name))
      return static_cast<std::uint8_t>(row.channel - 1);
  return std::nullopt;
}

// ---- The map ----------------------------------------------------------------------------------

std::optional<CcMapping> MidiMap::set(CcMapping row) { return set_midi(mapping, std::move(row)); }
std::optional<LaunchMapping> MidiMap::set_launch(LaunchMapping row) { return set_midi(launch, std::move(row)); }
std::optional<RandomizeMapping> MidiMap::set_randomize(RandomizeMapping row) {
  return set_midi(randomize, std::move(row));
}
std::optional<TakeMapping> MidiMap::set_take(TakeMapping row) { return set_midi(take, std::move(row)); }

// Replaces the row with the same address and target text, or inserts a new one. A replacement
// stays in its place and needs no sort, because its address is unchanged.
std::optional<OscBinding> MidiMap::set_osc(OscBinding row) {
  // Taken before `row` is moved, and once for the whole scan.
  const std::string target = row.target();
  for (OscBinding& old : osc) {
    if (old.address != row.address || old.target() != target) continue;
    OscBinding replaced = std::move(old);
    old = std::move(row);
    return replaced;
  }
  osc.push_back(std::move(row));
  order::by_address(osc);
  return std::nullopt;
}

// Passing nullopt removes the row bound to any device; it is not a wildcard that also reaches rows
// naming a device.
std::optional<CcMapping> MidiMap::remove(std::optional<std::string_view> device, std::uint16_t cc) {
  return take_first(mapping, device, cc);
}
std::optional<LaunchMapping> MidiMap::remove_launch(std::optional<std::string_view> device, std::uint16_t cc) {
  return take_first(launch, device, cc);
}
std::optional<RandomizeMapping> MidiMap::remove_randomize(std::optional<std::string_view> device, std::uint16_t cc) {
  return take_first(randomize, device, cc);
}
std::optional<TakeMapping> MidiMap::remove_take(std::optional<std::string_view> device, std::uint16_t cc) {
  return take_first(take, device, cc);
}

// `target` has to be spelled exactly as OscBinding::target writes it, for example "transport play"
// or "Macro 1".
std::optional<OscBinding> MidiMap::remove_osc(std::string_view address, std::string_view target) {
  auto it = std::find_if(osc.begin(), osc.end(),
                         [&](const OscBinding& r) { return r.address == address && r.target() == target; });
  if (it == osc.end()) return std::nullopt;
  OscBinding old = std::move(*it);
  osc.erase(it);
  return old;
}

// Splits the list in one pass, keeping the sequence on both sides, so `osc` stays sorted.
// `address` must not be a view into one of these rows, since they are moved from while it is still
// being compared.
std::vector<OscBinding> MidiMap::remove_osc_address(std::string_view address) {
  std::vector<OscBinding> removed;
  std::vector<OscBinding> kept;
  for (OscBinding& row : osc) (row.address == address ? removed : kept).push_back(std::move(row));
  osc = std::move(kept);
  return removed;
}

// Unlike the source-based removals this drops every MIDI row aimed at the knob, whatever its
// device or number, and returns how many went. OSC rows are untouched.
size_t MidiMap::unmap_target(std::string_view node, std::uint16_t control_index, std::string_view control_name) {
  const auto before = mapping.size();
  std::erase_if(mapping, [&](const CcMapping& r) { return r.targets(node, control_index, control_name); });
  return before - mapping.size();
}

// The pointer refers into `mapping` and stops being valid once rows are added, removed or sorted.
// With several matches the first in list order is returned, and in the sorted list rows without a
// device come first.
const CcMapping* MidiMap::targeting(std::string_view node, std::uint16_t control_index,
                                    std::string_view control_name) const {
  for (const CcMapping& row : mapping)
    if (row.targets(node, control_index, control_name)) return &row;
  return nullptr;
}

const OscBinding* MidiMap::osc_targeting(std::string_view node, std::uint16_t control_index,
                                         std::string_view control_name) const {
  for (const OscBinding& row : osc)
    if (row.targets_knob(node, control_index, control_name)) return &row;
  return nullptr;
}

// A launch row may name its node by id or by block name, so either spelling counts.
const OscBinding* MidiMap::osc_launching(std::string_view node_id, std::string_view block_name) const {
  for (const OscBinding& row : osc)
    if (row.launch && (*row.launch == node_id || *row.launch == block_name)) return &row;
  return nullptr;
}

// The flag must be equal too: a full-range row is not found when asking for the plain one, nor the
// other way round.
const OscBinding* MidiMap::osc_randomizing(std::string_view node_id, std::string_view block_name,
                                           bool full_range) const {
  for (const OscBinding& row : osc)
    if (row.full_range == full_range && row.randomize && (*row.randomize == node_id || *row.randomize == block_name))
      return &row;
  return nullptr;
}

}  // namespace vesk::midi
