#pragma once
// Where the patch's root output ports play on this machine. The rig rows of config.toml
// (`[[audio_out]]`, one `OutputBinding` each) name a port (by name, or by its index in decimal), a
// device and the first channel of a stereo pair. From them this picks the output device to open
// (only port 0's device can be opened), resolves every root port against the open device (a row
// on another device, or a pair the device cannot hold, becomes a warning line and the port keeps
// its default pair), rewrites the rows when the user rebinds a port, and publishes the first
// channels to the output callback through the `RouteTable`.
//
// Nothing here fails: an unusable row is a warning, and output always plays.
//
// Threads: everything but `RouteTable::first_channel` runs on the interface thread, the table's
// only writer; the output callback reads slot 0 once per sub-block, without a lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk_editor/shell/rig.hpp"

namespace vesk::gui::routing {

using editor::shell::OutputBinding;

// Sixteen first-channel slots, one per root output port in plan order; a fresh table holds 2i.
class RouteTable {
 public:
  static constexpr size_t kSlots = 16;
  RouteTable();
  // The first device channel of port `slot`'s pair. any thread: no lock, no allocation
  uint16_t first_channel(size_t slot) const noexcept { return slots_[slot].load(std::memory_order_relaxed); }
  // Every slot: the port's route where it has one, else 2i; routes past the sixteenth are ignored.
  void set(const struct Routing& routing) noexcept;

 private:
  std::array<std::atomic<uint16_t>, kSlots> slots_;
  static_assert(std::atomic<uint16_t>::is_always_lock_free);
};

// The result of resolving: one optional first channel per root port (none: the default pair),
// and the warning lines (port warnings in port order, then unbound rows in row order).
struct Routing {
  std::vector<std::optional<uint16_t>> routes;
  std::vector<std::string> warnings;
};

// The first row naming the port exactly, else the first naming its index; none without either.
const OutputBinding* row_for(const std::vector<OutputBinding>& rows, const std::string& port_name, size_t port_index);

Routing resolve(const std::vector<std::string>& port_names, const std::vector<OutputBinding>& rows,
                const std::string& open_device, uint32_t channels);

// The device to open (none: the configured output device, or the system default) and a warning
// when port 0's row names a device that is not present.
struct DeviceChoice {
  std::optional<std::string> device;
  std::optional<std::string> warning;
  bool operator==(const DeviceChoice&) const = default;
};
DeviceChoice device_to_open(const std::vector<std::string>& port_names, const std::vector<OutputBinding>& rows,
                            const std::vector<std::string>& available, const std::optional<std::string>& configured);

// A port's new binding: a device and the first channel of the pair.
struct Binding {
  std::string device;
  uint64_t channel = 0;
};
// Removes every row naming `port` exactly (rows naming it by index stay), then appends the new
// binding, if any.
void set_row(std::vector<OutputBinding>& rows, const std::string& port, const std::optional<Binding>& binding);

}  // namespace vesk::gui::routing
