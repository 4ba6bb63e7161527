// The canvas's small menu bodies: the colour row, the output menu, the Scale submenu and the
// randomize section.

#include "vesk_view/canvas/menu.hpp"

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "vesk_editor/editor/lines.hpp"

namespace vesk::editor::canvas::menu {

namespace {

// The decimal text of a number below 2^65.
std::string decimal(unsigned __int128 v) {
  // Digits are produced lowest first and then read backwards. The do-while makes zero print as
  // "0", and 48 places are enough even for the full 128-bit range, which needs 39.
  char digits[48];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  std::string out;
  out.reserve(n);
  while (n > 0) out.push_back(digits[--n]);
  return out;
}

// The addition happens in 128 bits, so a first channel at the top of the 64-bit range does not
// wrap to 0.
std::string pair_of(unsigned __int128 first) { return decimal(first) + "\u2013" + decimal(first + 1); }

// The first row that binds the port.
const shell::OutputBinding* binding_of(const shell::OutputRig& rig, std::string_view port, uint64_t index) {
  // The pointer leads into `rig.rows` and holds only while those rows are not changed.
  for (const shell::OutputBinding& row : rig.rows)
    if (row.binds(port, static_cast<size_t>(index))) return &row;
  return nullptr;
}

}  // namespace

std::string plural(uint64_t n, std::string_view noun) { return counted(static_cast<size_t>(n), noun); }

// `pick` is written only on a click and otherwise keeps what the caller put in. A set pick with no
// colour inside means "Default", which is different from an empty pick.
void recolor_menu(MenuUi& ui, paint::Color32 current, std::optional<Collected::Recolor>& pick) {
  ui.limit_width(kMenuWidth);
  paint::Painter& painter = ui.painter();
  for (size_t i = 0; i < kSwatches.size(); ++i) {
    const paint::Color32 colour = kSwatches[i];
    const MenuUi::Swatch s = ui.swatch(i, kSwatchSize);
    painter.rect_filled(s.rect, kSwatchRadius, colour);
    if (colour == current || s.hovered) painter.rect_stroked(s.rect, kSwatchRadius, kSwatchOutline);
    if (s.clicked) {
      pick = Collected::Recolor{Color{colour.r, colour.g, colour.b}};
      ui.close();
    }
  }
  if (ui.button("Default")) pick = Collected::Recolor{std::nullopt};
}

std::string pair_text(uint64_t first) { return pair_of(first); }

std::string output_header(const shell::OutputRig& rig, std::string_view port, uint64_t index) {
  if (const shell::OutputBinding* row = binding_of(rig, port, index))
    return fmt::format("{} \u2192 {} \u00b7 {}", port, row->device, pair_of(row->channel));
  // An unbound port shows its default pair, twice its index: index 3 reads 6–7. Widening before
  // the multiplication keeps a large index from wrapping.
  return fmt::format("{} \u2192 default device \u00b7 {}", port, pair_of(static_cast<unsigned __int128>(index) * 2));
}

// The device list comes first, then the channel pairs of the open device. The current binding is
// only read; a click is handed back through `pick`.
void output_menu(MenuUi& ui, const shell::OutputRig& rig, std::string_view port, uint64_t index,
                 Collected::OutputPick& pick) {
  const shell::OutputBinding* row = binding_of(rig, port, index);
  ui.text(output_header(rig, port, index));
  ui.separator();
  if (ui.selectable("Default", row == nullptr)) pick = Collected::OutputDefault{};
  for (const std::string& device : rig.devices)
    if (ui.selectable(device, row != nullptr && row->device == device)) pick = Collected::OutputDevice{device};
  // Without an active device there is no channel count to list pairs from, so the menu ends here.
  if (!rig.active) return;
  const auto& [open_name, channels] = *rig.active;
  // An unbound port counts as being on the open device, so its channel pairs can be picked.
  const bool on_open = row == nullptr || row->device == open_name;
  ui.separator();
  ui.text(fmt::format("channels on {}", open_name));
  // An odd last channel gets no row: 5 channels give the pairs 0–1 and 2–3.
  const uint64_t pairs = std::min<uint64_t>(channels / 2, kMaxPairs);
  const unsigned __int128 home = static_cast<unsigned __int128>(index) * 2;
  for (uint64_t k = 0; k < pairs; ++k) {
    const uint64_t first = 2 * k;
    // A bound port marks the pair that starts at its channel, an unbound one its default pair.
    // `home` is 128 bits wide so that a huge index matches no row instead of wrapping onto a real
    // one.
    const bool selected = row != nullptr ? (on_open && first == row->channel) : first == home;
    if (ui.selectable(pair_of(first), selected, on_open) && on_open)
      pick = Collected::OutputChannel{static_cast<uint32_t>(first)};
  }
  if (!on_open) ui.small_text(kOtherDevice, kNoteSize, kNoteColour);
}

// Rotates the twelve-bit mask up by `root`, and bits pushed past 11 come back in at the bottom.
// Bits 0, 4 and 7 with root 7 become 7, 11 and 2. Bits above the twelfth are dropped first, or the
// right shift would bring them into the result.
std::array<float, 12> scale_cells(uint16_t mask, size_t root) {
  DORVEK_ASSERT(root < 12, "a scale root is one of the twelve pitch classes");
  const uint32_t m = mask & 0xfffu;
  const uint32_t rotated = root == 0 ? m : ((m << root) | (m >> (12 - root))) & 0xfffu;
  std::array<float, 12> cells{};
  for (size_t k = 0; k < 12; ++k) cells[k] = (rotated >> k) & 1u ? 1.0f : 0.0f;
  return cells;
}

const ArraySpec* scale_array(std::span<const ArraySpec> arrays) {
  // Accepts only an array fixed at exactly twelve steps with a range inside 0 to 1, matching the
  // twelve cells of 0 or 1 from scale_cells. The first match wins, and the pointer leads into the
  // caller's span.
  for (const ArraySpec& a : arrays)
    if (a.kind == ArrayKind::Steps && a.min_len == 12 && a.max_len == 12 && a.min >= 0.0f && a.max <= 1.0f) return &a;
  return nullptr;
}

void scale_menu(MenuUi& ui, const ArraySpec& array, ArrayPick& pick) {
  for (const Scale& scale : kScales) {
    // end_menu belongs only to a begin_menu that returned true, so a closed submenu has to skip
    // it.
    if (!ui.begin_menu(scale.name)) continue;
    for (size_t root = 0; root < kRoots.size(); ++root)
      if (ui.button(kRoots[root])) {
        const std::array<float, 12> cells = scale_cells(scale.mask, root);
        pick.emplace(ControlId{array.control}, std::vector<float>(cells.begin(), cells.end()));
      }
    ui.end_menu();
  }
}

void lanes_menu(MenuUi& ui, std::span<const ArraySpec* const> lanes, std::string_view tip, bool full_range,
                std::optional<Collected::Randomize>& pick) {
  // The first field tells one lane from all of them. For "all lanes" it is true and the control id
  // is left at its default.
  for (const ArraySpec* lane : lanes)
    if (ui.button(lane->name, tip)) pick = Collected::Randomize{false, ControlId{lane->control}, full_range};
  ui.separator();
  if (ui.button("all lanes", tip)) pick = Collected::Randomize{true, ControlId{}, full_range};
}

void randomize_section(MenuUi& ui, std::span<const ArraySpec* const> lanes, std::optional<Collected::Randomize>& pick) {
  if (lanes.empty()) return;
  // A single lane gets two direct buttons that name it; more lanes get two submenus with the same
  // entries, differing in tip and range flag. With no lanes nothing is drawn.
  if (lanes.size() == 1) {
    const ArraySpec& lane = *lanes.front();
    if (ui.button(fmt::format("Randomize {}", lane.name), kRandomizeTip))
      pick = Collected::Randomize{false, ControlId{lane.control}, false};
    if (ui.button(fmt::format("Randomize (full range) {}", lane.name), kFullRangeTip))
      pick = Collected::Randomize{false, ControlId{lane.control}, true};
    return;
  }
  if (ui.begin_menu("Randomize")) {
    lanes_menu(ui, lanes, kRandomizeTip, false, pick);
    ui.end_menu();
  }
  if (ui.begin_menu("Randomize (full range)")) {
    lanes_menu(ui, lanes, kFullRangeTip, true, pick);
    ui.end_menu();
  }
}

}  // namespace vesk::editor::canvas::menu
