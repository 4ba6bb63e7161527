/*
 * Turns port bindings into the first channel each root output port plays on. resolve checks the
 * rows against the open device and gives routes with warnings, and RouteTable keeps such routes in
 * atomic slots. device_to_open picks the device from the row of port 0. Both find rows through
 * row_for, so they agree on which row counts.
 */
#include "vesk_gui/routing.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vesk::gui::routing {

RouteTable::RouteTable() {
  // Default stereo pairs side by side: slot 0 starts at channel 0, slot 3 at channel 6.
  for (size_t i = 0; i < kSlots; ++i) slots_[i].store(static_cast<uint16_t>(2 * i), std::memory_order_relaxed);
}

// Writes all the slots, so a port without a route goes back to its default pair. Routes past
// kSlots are dropped.
void RouteTable::set(const Routing& routing) noexcept {
  for (size_t i = 0; i < kSlots; ++i) {
    const bool routed = i < routing.routes.size() && routing.routes[i].has_value();
    slots_[i].store(routed ? *routing.routes[i] : static_cast<uint16_t>(2 * i), std::memory_order_relaxed);
  }
}

const OutputBinding* row_for(const std::vector<OutputBinding>& rows, const std::string& port_name, size_t port_index) {
  for (const OutputBinding& row : rows)
    if (row.port == port_name) return &row;
  // Index rows count only after no name has matched. The result points into rows and lasts until
  // rows changes.
  const std::string index = std::to_string(port_index);
  for (const OutputBinding& row : rows)
    if (row.port == index) return &row;
  return nullptr;
}

Routing resolve(const std::vector<std::string>& port_names, const std::vector<OutputBinding>& rows,
                const std::string& open_device, uint32_t channels) {
  Routing out;
  out.routes.reserve(port_names.size());
  for (size_t i = 0; i < port_names.size(); ++i) {
    const std::string& port = port_names[i];
    const OutputBinding* row = row_for(rows, port, i);
    // Stays empty without a warning when the port has no row.
    std::optional<uint16_t> route;
    if (row == nullptr) {
    } else if (row->device != open_device) {
      out.warnings.push_back(
          fmt::format("port {} \u2192 {}: not the open device; use one multichannel device (a JACK or ALSA multi device)", port, row->device));
    } else if (row->channel > channels || channels - row->channel < 2) {
      // A pair needs two channels: of 8, start 6 fits and 7 does not. Testing for a larger start
      // first keeps the unsigned subtraction from wrapping.
      out.warnings.push_back(fmt::format("port {} \u2192 {} {}: the device has {} channels", port, open_device,
                                         row->pair(), channels));
    } else {
      route = static_cast<uint16_t>(row->channel);
    }
    out.routes.push_back(route);
  }
  for (const OutputBinding& row : rows) {
    bool bound = false;
    for (size_t i = 0; i < port_names.size() && !bound; ++i) bound = row.binds(port_names[i], i);
    if (!bound) out.warnings.push_back(fmt::format("binding for port {}: no such root port", row.port));
  }
  return out;
}

DeviceChoice device_to_open(const std::vector<std::string>& port_names, const std::vector<OutputBinding>& rows,
                            const std::vector<std::string>& available, const std::optional<std::string>& configured) {
  if (!port_names.empty()) {
    if (const OutputBinding* row = row_for(rows, port_names[0], 0)) {
      if (std::find(available.begin(), available.end(), row->device) != available.end()) return {row->device, {}};
      return {configured, fmt::format("port {} \u2192 {}: no such device; using the default", row->port, row->device)};
    }
  }
  return {configured, {}};
}

// Removes the port's rows before adding one, so an empty binding just unbinds it.
void set_row(std::vector<OutputBinding>& rows, const std::string& port, const std::optional<Binding>& binding) {
  std::erase_if(rows, [&](const OutputBinding& row) { return row.port == port; });
  if (binding) rows.push_back(OutputBinding{port, binding->device, binding->channel});
}

}  // namespace vesk::gui::routing
