// Output routing: the rig rows resolved against the root ports and the open device, the device to
// open, the rows rewritten for one port, and the table the output callback reads.
#include <gtest/gtest.h>

#include "vesk_gui/routing.hpp"

namespace vesk::gui::routing {
namespace {

using Rows = std::vector<OutputBinding>;
using Names = std::vector<std::string>;
using Routes = std::vector<std::optional<uint16_t>>;

TEST(Routing, ResolveTable) {
  // Routes line up with the ports by position, and an empty route means the default pair.
  struct Case {
    const char* what;
    Names ports;
    Rows rows;
    uint32_t channels;
    Routes routes;
    Names warnings;
  };
  // A pair needs its first channel and the next one: 4 fits on six channels as 4–5 but not on
  // four. With UINT64_MAX - 1, adding 2 would wrap to 0 and seem to fit, so the range check must
  // hold without that sum. In the last case the zzz row comes first, yet the warning about port
  // cue precedes it.
  const Case cases[] = {
      {"no rows: default pairs, no warning", {"main", "cue"}, {}, 2, {std::nullopt, std::nullopt}, {}},
      {"a row for a port that is not there", {"main"}, {{"cue", "D", 0}}, 2, {std::nullopt},
       {"binding for port cue: no such root port"}},
      {"\"1\" binds the second port", {"main", "aux"}, {{"1", "D", 2}}, 4, {std::nullopt, 2}, {}},
      {"a port named \"1\" wins over the index", {"main", "1", "x"}, {{"1", "D", 2}}, 4,
       {std::nullopt, 2, std::nullopt}, {}},
      {"channel 4 on six channels", {"main"}, {{"main", "D", 4}}, 6, {4}, {}},
      {"channel 4 on four channels", {"main"}, {{"main", "D", 4}}, 4, {std::nullopt},
       {"port main \u2192 D 4\u20135: the device has 4 channels"}},
      {"a channel past every count", {"main"}, {{"main", "D", UINT64_MAX - 1}}, 4, {std::nullopt},
       {"port main \u2192 D 18446744073709551614\u201318446744073709551615: the device has 4 channels"}},
      {"another device", {"main"}, {{"main", "E", 0}}, 2, {std::nullopt},
       {"port main \u2192 E: not the open device; use one multichannel device (a JACK or ALSA multi device)"}},
      {"port warnings first, then unbound rows", {"main", "cue"}, {{"zzz", "D", 0}, {"cue", "D", 8}}, 2,
       {std::nullopt, std::nullopt},
       {"port cue \u2192 D 8\u20139: the device has 2 channels", "binding for port zzz: no such root port"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Routing r = resolve(c.ports, c.rows, "D", c.channels);
    EXPECT_EQ(r.routes, c.routes);
    EXPECT_EQ(r.warnings, c.warnings);
  }
}

TEST(Routing, TableSlots) {
  RouteTable table;
  // A fresh table gives slot i the channels 2i and 2i + 1, so slot 3 starts at channel 6.
  for (size_t i = 0; i < RouteTable::kSlots; ++i) EXPECT_EQ(table.first_channel(i), 2 * i);
  Routing r;
  r.routes = {6, std::nullopt, 0};
  // Entries 3 to 19 become 9. Slot 15 takes the last one that fits, and 16 to 19 have no slot.
  r.routes.resize(20, uint16_t{9});  // routes past the sixteenth port are ignored
  table.set(r);
  EXPECT_EQ(table.first_channel(0), 6);
  // An empty route falls back to the slot's own default pair, not to channel 0.
  EXPECT_EQ(table.first_channel(1), 2);
  EXPECT_EQ(table.first_channel(2), 0);
  EXPECT_EQ(table.first_channel(15), 9);
  // Setting an empty routing resets all slots, so no route of the previous table lingers: slot 15
  // returns to 2 × 15 = 30.
  table.set(Routing{});
  EXPECT_EQ(table.first_channel(0), 0);
  EXPECT_EQ(table.first_channel(15), 30);
}

TEST(Routing, DeviceToOpen) {
  const Names present{"D", "E"};
  // Arguments are the root ports, the rows, the devices present and the configured device. A row
  // for the first port beats the configured device if its own device is present; otherwise the
  // configured one stays and a warning comes along.
  EXPECT_EQ(device_to_open({"main"}, {}, present, std::nullopt), (DeviceChoice{std::nullopt, std::nullopt}));
  EXPECT_EQ(device_to_open({"main"}, {{"main", "E", 0}}, present, "D"), (DeviceChoice{"E", std::nullopt}));
  EXPECT_EQ(device_to_open({"main"}, {{"main", "X", 0}}, present, "D"),
            (DeviceChoice{"D", "port main \u2192 X: no such device; using the default"}));
  // The row may name the port by index, and the warning repeats the row's own text, "0" and not
  // "main".
  EXPECT_EQ(device_to_open({"main"}, {{"0", "X", 0}}, present, std::nullopt),
            (DeviceChoice{std::nullopt, "port 0 \u2192 X: no such device; using the default"}));
  // Only port 0 picks the device; no root port, no choice.
  EXPECT_EQ(device_to_open({"main", "cue"}, {{"cue", "E", 0}}, present, "D"), (DeviceChoice{"D", std::nullopt}));
  EXPECT_EQ(device_to_open({}, {{"0", "E", 0}}, present, "D"), (DeviceChoice{"D", std::nullopt}));
}

TEST(Routing, SetRow) {
  Rows rows{{"main", "A", 0}, {"0", "B", 2}, {"cue", "A", 2}, {"main", "C", 4}};
  // No binding means removal, and both rows for main go. The row "0" stays although it can mean
  // the same port, because rows are matched by their text here.
  set_row(rows, "main", std::nullopt);
  EXPECT_EQ(rows, (Rows{{"0", "B", 2}, {"cue", "A", 2}}));
  set_row(rows, "cue", Binding{"D", 6});
  EXPECT_EQ(rows, (Rows{{"0", "B", 2}, {"cue", "D", 6}}));
}

}  // namespace
}  // namespace vesk::gui::routing
