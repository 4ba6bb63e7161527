/*
 * Ties rows that name a port, a device and a channel to a list of port names, and reads and writes
 * such rows through one field table. A row may give its port by name or by decimal position.
 */
#include "vesk_editor/shell/rig.hpp"

#include <fmt/format.h>


namespace vesk::editor::shell {

std::string OutputBinding::pair() const { return fmt::format("{}–{}", channel, channel + 1); }

bool OutputBinding::binds(std::string_view port_name, size_t port_index) const {
  return port == port_name || port == std::to_string(port_index);
}

// Two passes, so a name anywhere beats a position: with ports "a", "b", "1", a row saying "1" gets
// index 2, not 1.
std::optional<size_t> binds_among(const OutputBinding& row, const std::vector<std::string>& port_names) {
  for (size_t i = 0; i < port_names.size(); ++i)
    if (port_names[i] == row.port) return i;
  for (size_t i = 0; i < port_names.size(); ++i)
    if (row.binds(port_names[i], i)) return i;
  return std::nullopt;
}

}  // namespace vesk::editor::shell

namespace dorvek::serial {

namespace sh = vesk::editor::shell;

namespace {

constexpr auto kOutputBinding =
    record<sh::OutputBinding>("OutputBinding", "", field("port", &sh::OutputBinding::port),
                              field("device", &sh::OutputBinding::device), field("channel", &sh::OutputBinding::channel));

}  // namespace

sh::OutputBinding Serial<sh::OutputBinding>::read(In in) { return read_record(in, kOutputBinding); }

void Serial<sh::OutputBinding>::write(Writer& w, const sh::OutputBinding& row) { write_record(w, kOutputBinding, row); }

}  // namespace dorvek::serial
