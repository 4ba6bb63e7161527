#pragma once
// The status bar, the findings and the two warning cells of the strip.
//
// `findings` turns a document's diagnostics into what the shells keep after each recompile: the
// five silence kinds as lines, in the validator's order, and the blocks with errors as faults.
// `latency_cell` shows "late …" once the patch runs at least a millisecond behind its input;
// `silence_cell` fits the first silence line, and a count of the others, into one line. The text
// fitting (`fit_silence`, `cut_to_fit`, `quoted`) is pure over a width measure.
//
// GUI thread; `findings` on whichever thread holds the document.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_editor/editor/message.hpp"

namespace vesk {
class Document;
class Registry;
}  // namespace vesk

namespace vesk::editor::paint {
struct Rect;
}
namespace vesk::editor::strip::cell {
class Layout;
using paint::Rect;
}  // namespace vesk::editor::strip::cell

namespace vesk::editor::strip::status {

using editor::Message;

inline constexpr std::string_view kWarningSign = "\u26a0";

struct Findings {
  std::vector<std::string> lines;                      // the silence findings, in order
  std::map<NodeId, std::vector<std::string>> faults;   // each errant block, with its errors' texts
  bool operator==(const Findings&) const = default;
};

Findings findings(const Document& doc, const Registry& registry);
// The top grid's latency in frames; 0 without one.
uint32_t latency_frames(const Document& doc, const Registry& registry);

// Whether a candidate text fits.
using Fits = std::function<bool(std::string_view)>;
// A text's width in points.
using Measure = std::function<float(std::string_view)>;

// The first stretch from one double quote to the next, quotes included; none without one.
std::optional<std::string_view> quoted(std::string_view text);
// The longest cut at a space, trailing spaces removed, followed by "…", that fits; with no space
// left, the text up to its first space and "…", fitting or not.
std::string cut_to_fit(std::string_view text, const Fits& fits);
// One line's fit: whole; else head: detail without the remedy; else the head's quoted name, then
// the detail's; else cut at spaces.
std::string fit_line(std::string_view text, const Fits& fits);
// What the silence cell shows in `space` points: the first line fitted, followed by "  (+n)" for
// the further lines when the count does not change the fit; empty without lines.
std::string silence_text(std::span<const std::string> lines, float space, const Measure& width);

// The status line: a warning as "⚠ " and its text in the warning colour.
void line(cell::Layout& layout, const cell::Rect& area, const Message& message);
// The status bar: the frame's strip hint, else the editor's hover text, else the line.
void bar(cell::Layout& layout, const cell::Rect& area, const std::optional<std::string>& hover, const Message& message);

// Both cells claim their width from the layout and draw at the strip's height (30 points).
inline constexpr float kHeight = 30.0f;
inline constexpr float kTextSize = 11.0f;
// Nothing under a millisecond of latency; else "late {label}" with its hint. Whether drawn.
bool latency_cell(cell::Layout& layout, uint64_t frames, float sample_rate);
// The first line fitted into `available − keep_free`, as a warning, with every line as its hint.
// Whether drawn.
bool silence_cell(cell::Layout& layout, std::span<const std::string> lines, float available, float keep_free);

}  // namespace vesk::editor::strip::status
