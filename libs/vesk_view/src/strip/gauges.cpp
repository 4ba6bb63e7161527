// The gauges cell.

#include "vesk_view/strip/gauges.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "vesk_editor/editor/strip.hpp"
#include "vesk_editor/shell/rig.hpp"

namespace vesk::editor::strip::gauges {

namespace {

// Draws up to three gauges side by side, for output level, audio load and memory, and explains the
// hovered one in the hint. draw unpacks the view: its flags choose the gauges, and readings turns
// the raw numbers into optionals that are empty when there is nothing to show. cell then lays out
// the chosen gauges and formats them through the text helpers. No state is kept between frames.
constexpr std::string_view kUnknown = "\u2013";

// A fraction as a whole percentage: "95%"; none when not finite.
std::optional<std::string> percent(float fraction) {
  const double p = std::round(static_cast<double>(fraction) * 100.0);
  // Very large values are refused as well, which keeps the cast to int64_t in range. Callers show
  // a dash instead.
  if (!std::isfinite(p) || std::fabs(p) > 1e9) return std::nullopt;
  return std::to_string(static_cast<int64_t>(p)) + "%";
}

std::string decibels(float x) {
  // The floor keeps log10 away from zero, so silence reads -120.0 and not minus infinity. A level
  // of 0.5 gives -6.0.
  const double db = 20.0 * std::log10(std::max(static_cast<double>(x), 0.000001));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", db);
  return buf;
}

std::string_view callback(bool host) { return host ? "the host's audio callback" : "the audio callback"; }

// Both figures must be finite. The hint and the drawn gauge use this same test, so they agree on
// when there is no load to show.
bool usable(const Load& load) { return std::isfinite(load.load) && std::isfinite(load.worst); }

}  // namespace

Readings readings(const shell::Gauges& gauges, bool host) {
  Readings out;
  out.host = host;
  // The first element says whether a reading exists and the second is the size in bytes, so a
  // missing reading stays apart from a size of 0.
  if (gauges.memory[0] != 0) out.memory = gauges.memory[1];
  // The first two load values are floats carried as raw bits, so they are reinterpreted; a numeric
  // cast would give nonsense. The third is an ordinary count of late blocks.
  if (gauges.audio_running != 0)
    out.load = Load{std::bit_cast<float>(gauges.load[0]), std::bit_cast<float>(gauges.load[1]), gauges.load[2]};
  return out;
}

std::string load_hint(const std::optional<Load>& load, bool host) {
  if (!load || !usable(*load))
    return "audio load \u2014 no audio is running, so " + std::string(callback(host)) + " has nothing to measure";
  std::string late;
  if (load->late == 0) late = "none late so far";
  else if (load->late == 1) late = "1 block has been late";
  else late = std::to_string(load->late) + " blocks have been late";
  return "audio load \u2014 " + percent(load->load).value_or(std::string(kUnknown)) + " of each block's own time budget in " +
         std::string(callback(host)) + ", worst " + percent(load->worst).value_or(std::string(kUnknown)) + " since the last frame, " + late +
         ". Past 90% the next block is the one that drops; this is the figure that predicts a dropout, not the "
         "machine's CPU share.";
}

std::string level_hint(const std::optional<paint::meter::Levels>& level) {
  // Written as a negated comparison so that a peak that is not a number also counts as nothing
  // reaching the output.
  if (!level || !(level->peak > 0))
    return "output level \u2014 nothing is reaching the output; the scale is the meter at rest";
  return "output level \u2014 peak " + decibels(level->peak) + " dB, RMS " + decibels(level->rms) +
         " dB on a -60 dB scale; the loudest output block when the patch has more than one";
}

std::pair<std::string, std::string> memory_text(const std::optional<uint64_t>& bytes) {
  if (!bytes) return {std::string(kUnknown), "mb"};
  // Units are powers of 1024, but the switch to gigabytes comes at 1000 to keep the text to three
  // digits. 999.4 shows as "999" mb, 999.6 would round to "1000" and so becomes "1.0" gb, and 1536
  // becomes "1.5" gb.
  const double mb = static_cast<double>(*bytes) / 1048576.0;
  char buf[32];
  if (mb < 1000.0) {
    std::snprintf(buf, sizeof buf, "%.0f", mb);
    // Rounding may reach 1000 just below it: shown in gigabytes as from 1000 on.
    if (std::string_view(buf) != "1000") return {buf, "mb"};
  }
  std::snprintf(buf, sizeof buf, "%.1f", mb / 1024.0);
  return {buf, "gb"};
}

std::string memory_hint(const std::optional<uint64_t>& bytes, bool host) {
  if (!bytes) return "memory \u2014 this platform's resident-size reading is not written yet";
  const auto [value, unit] = memory_text(bytes);
  if (host)
    return "memory \u2014 " + value + " " + unit +
           " resident in the host's process, which is the honest number here: this patch shares it with the DAW "
           "and every other plugin in the session";
  return "memory \u2014 " + value + " " + unit + " resident in this process, sampled once a second";
}

// Tested from the top down, with limits that are included: 0.9 is already hot, the same 90% that
// load_hint speaks of, and 0.7 is already warm.
cell::Color32 load_colour(float load) {
  if (load >= 0.9f) return kHot;
  if (load >= 0.7f) return kWarm;
  return cell::kValue;
}

void cell(cell::Layout& layout, std::array<bool, 3> show, const std::optional<paint::meter::Levels>& level,
          const Readings& readings) {
  constexpr float kWidths[3] = {kLevelWidth, kLoadWidth, kMemoryWidth};
  float width = 0;
  for (size_t i = 0; i < 3; ++i)
    if (show[i]) width += kWidths[i];
  // With no gauge chosen, no room is claimed and not even the frame is drawn.
  if (width == 0) return;
  const cell::Rect r = layout.claim(width, kHeight);
  paint::Painter& p = layout.painter();
  cell::frame(p, r);
  float x = r.x0;
  bool first = true;
  for (size_t i = 0; i < 3; ++i) {
    if (!show[i]) continue;
    // The divider goes before each shown gauge but the first, and its position is relative to the
    // frame. Hidden gauges take no width, so the rest close up.
    if (!first) cell::divider(p, r, x - r.x0);
    first = false;
    const cell::Rect s{x, r.y0, x + kWidths[i], r.y1};
    x += kWidths[i];
    const float cx = (s.x0 + s.x1) * 0.5f;
    if (i == 0) {
      paint::meter::draw(p, cell::Rect{cx - 5.0f, s.y0 + 4.0f, cx + 5.0f, s.y1 - 4.0f}, level);
      cell::hint(layout, cell::region(layout, s, "output level", false), level_hint(level));
    } else if (i == 1) {
      const cell::Response response = cell::region(layout, s, "audio load", false);
      // Tested here and not through cell::hint, so that the long text is built only when it is
      // needed.
      if (response.hovered) layout.set_hint(load_hint(readings.load, readings.host));
      if (readings.load && usable(*readings.load)) {
        const float load = readings.load->load;
        const cell::Color32 colour = load_colour(load);
        p.text(cell::Pt{cx, cell::value_y(s)}, paint::kCentre, paint::medium(cell::kValueSize),
               percent(load).value_or(std::string(kUnknown)), colour);
        const cell::Rect well{cx - 13.0f, s.y1 - 10.5f, cx + 13.0f, s.y1 - 7.5f};
        p.rect_filled(well, 1.0f, kBarWell);
        // 26 is the full width of the well. A load of 0.5 fills 13, while 1.4 fills all 26 and
        // still reads "140%" above.
        const float filled = std::clamp(load, 0.0f, 1.0f) * 26.0f;
        if (filled > 0) p.rect_filled(cell::Rect{well.x0, well.y0, well.x0 + filled, well.y1}, 1.0f, colour);
      } else {
        // Two different names meet here: the plain kUnknown is the dash that is shown, and
        // cell::kUnknown is its colour.
        cell::stack(layout, s, kUnknown, "cpu", cell::kUnknown);
      }
    } else {
      const cell::Response response = cell::region(layout, s, "memory", false);
      if (response.hovered) layout.set_hint(memory_hint(readings.memory, readings.host));
      const auto [value, unit] = memory_text(readings.memory);
      cell::stack(layout, s, value, unit, readings.memory ? cell::kValue : cell::kUnknown);
    }
  }
}

void draw(cell::Layout& layout, const GaugesCellView& view, bool host) {
  std::optional<paint::meter::Levels> level;
  if (view.loudest) {
    const OutputLevel& l = view.loudest->second;
    level = paint::meter::Levels{l.first, l.second, l.held};
  }
  // Bits 0, 1 and 2 stand for level, load and memory, the order in which cell reads its show
  // array. Changing one order means changing the other.
  cell(layout, {(view.flags & 1u) != 0, (view.flags & 2u) != 0, (view.flags & 4u) != 0}, level,
       readings(view.gauges, host));
}

}  // namespace vesk::editor::strip::gauges
