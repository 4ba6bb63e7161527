// The status bar, the findings and the latency and silence cells.

#include "vesk_view/strip/status.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "vesk_editor/editor/lines.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_view/strip/cell.hpp"
#include "vesk_engine/graph/latency.hpp"
#include "vesk_engine/graph/validate.hpp"

namespace vesk::editor::strip::status {

namespace {

// Sorts validation findings, shortens messages to a given width and draws them as status lines and
// small cells. silence_cell measures through the painter and calls silence_text, which has
// fit_line try shorter wordings of the first line, with cut_to_fit as the last resort. The
// shortening functions take the width test as a callback, so they need no painter. In the bar, a
// hint taken from the layout comes before the hover text, and that before the message.
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kRemedyDash = " \u2014 ";

std::string joined(std::string_view a, std::string_view b) {
  std::string out(a);
  out += ": ";
  out += b;
  return out;
}

std::string with_ellipsis(std::string_view text) {
  std::string out(text);
  out += kEllipsis;
  return out;
}

}  // namespace

// A silence goes to lines even when it is an error on a node. Other errors are grouped under their
// node; what is neither a silence nor an error with a node is left out.
Findings findings(const Document& doc, const Registry& registry) {
  namespace v = graph::validate;
  Findings out;
  for (v::Diagnostic& d : v::validate(doc, registry)) {
    if (v::is_silence(d.kind)) {
      out.lines.push_back(std::move(d.message));
    } else if (d.severity == v::Severity::Error && d.node) {
      out.faults[*d.node].push_back(std::move(d.message));
    }
  }
  return out;
}

uint32_t latency_frames(const Document& doc, const Registry& registry) {
  return graph::of_document(doc, registry).grid();
}

// The result includes both quote marks and is a view into text, so it is valid just as long as
// text is. A single quote mark gives nullopt.
std::optional<std::string_view> quoted(std::string_view text) {
  const size_t open = text.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = text.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return text.substr(open, close - open + 1);
}

// Drops whole words from the end until the rest fits with an ellipsis. "no cable in" is tried as
// "no cable…", then "no…". The first word is returned even if it does not fit, so the result can
// be wider than the space.
std::string cut_to_fit(std::string_view text, const Fits& fits) {
  size_t end = text.size();
  while (true) {
    // At end 0, end - 1 would wrap round and make rfind search the whole text again, so the loop
    // might not finish.
    const size_t space = end == 0 ? std::string_view::npos : text.rfind(' ', end - 1);
    if (space == std::string_view::npos) return with_ellipsis(text.substr(0, text.find(' ')));
    std::string_view kept = text.substr(0, space);
    while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
    std::string candidate = with_ellipsis(kept);
    if (fits(candidate)) return candidate;
    end = space;
  }
}

// Tries wordings from fullest to shortest. Node "a": no cable to "b" here — add one first loses
// the part after the dash, then becomes "a": no cable to "b" here, then "a": no cable to "b"…,
// then "a": "b"…. A text without a colon goes straight to word cutting.
std::string fit_line(std::string_view text, const Fits& fits) {
  if (fits(text)) return std::string(text);
  const size_t colon = text.find(": ");
  if (colon == std::string_view::npos) return cut_to_fit(text, fits);
  const std::string_view head = text.substr(0, colon);
  const std::string_view rest = text.substr(colon + 2);
  // With no dash, find gives npos and the whole rest is kept.
  const std::string_view detail = rest.substr(0, rest.find(kRemedyDash));
  std::string plain = joined(head, detail);
  if (fits(plain)) return plain;
  const std::optional<std::string_view> head_name = quoted(head);
  if (!head_name) return cut_to_fit(plain, fits);
  std::string named = joined(*head_name, detail);
  if (fits(named)) return named;
  if (const std::optional<std::string_view> detail_name = quoted(detail)) {
    // The pointer difference is valid because detail_name is a view into detail. It gives the
    // offset just past the closing quote.
    const size_t after = static_cast<size_t>(detail_name->data() - detail.data()) + detail_name->size();
    std::string up_to = with_ellipsis(joined(*head_name, detail.substr(0, after)));
    if (fits(up_to)) return up_to;
    std::string names = with_ellipsis(joined(*head_name, *detail_name));
    if (fits(names)) return names;
  }
  return cut_to_fit(named, fits);
}

// The result leaves out the warning sign but the width test includes it, because line adds the
// sign when it draws.
std::string silence_text(std::span<const std::string> lines, float space, const Measure& width) {
  if (lines.empty()) return {};
  std::string suffix;
  if (lines.size() > 1) suffix = "  (+" + std::to_string(lines.size() - 1) + ")";
  // A space that is not a number leaves no room.
  const float room = space > 0 ? space : 0.0f;
  std::string sign(kWarningSign);
  sign += ' ';
  const Fits with_count = [&](std::string_view c) {
    return width(sign + std::string(c) + suffix) <= room;
  };
  const Fits alone = [&](std::string_view c) { return width(sign + std::string(c)) <= room; };
  std::string fitted = fit_line(lines.front(), with_count);
  std::string bare = fit_line(lines.front(), alone);
  // The count of further lines is shown when it costs the first line no words. If making room for
  // it would shorten that line, the count is dropped instead.
  if (fitted == bare) return fitted + suffix;
  return bare;
}

// ---- Drawing ----

namespace {

constexpr paint::FontChoice kFont = paint::proportional(kTextSize);

void label(cell::Layout& layout, const cell::Rect& area, std::string_view text, paint::Color32 colour) {
  layout.painter().text(paint::Pt{area.x0, (area.y0 + area.y1) * 0.5f}, paint::kLeftCentre, kFont, text, colour);
}

}  // namespace

void line(cell::Layout& layout, const cell::Rect& area, const Message& message) {
  if (!message.warning) {
    label(layout, area, keys_named(message.text), paint::theme::kText);
    return;
  }
  std::string text(kWarningSign);
  text += ' ';
  text += keys_named(message.text);
  label(layout, area, text, paint::theme::kWarning);
}

// Every text here is read by a person: its keys named for this keyboard.
void bar(cell::Layout& layout, const cell::Rect& area, const std::optional<std::string>& hover, const Message& message) {
  // take_hint comes first, so a hint set by a hovered cell covers the other texts.
  if (const std::optional<std::string> hint = layout.take_hint()) {
    label(layout, area, keys_named(*hint), paint::theme::kText);
  } else if (hover) {
    label(layout, area, keys_named(*hover), paint::theme::kText);
  } else {
    line(layout, area, message);
  }
}

bool latency_cell(cell::Layout& layout, uint64_t frames, float sample_rate) {
  if (frames == 0 || !(sample_rate > 0)) return false;
  // Less than a millisecond is not worth a cell: at 44100 Hz, 44 frames are 0.998 ms and hidden,
  // 45 are 1.02 ms and shown.
  if (static_cast<double>(frames) * 1000.0 / static_cast<double>(sample_rate) < 1.0) return false;
  // Capped, as a plain cast would wrap a huge count to a small one. The hint below still prints
  // the full number.
  const uint32_t counted = static_cast<uint32_t>(std::min<uint64_t>(frames, std::numeric_limits<uint32_t>::max()));
  const std::string text = "late " + graph::label(counted, sample_rate);
  paint::Painter& p = layout.painter();
  const float width = p.measure(kFont, text).x;
  const cell::Rect r = layout.claim(width, kHeight);
  label(layout, r, text, paint::theme::kWarning);
  const cell::Response response = cell::region(layout, r, "latency", false);
  cell::hint(layout, response,
             "this patch runs " + std::to_string(frames) +
                 " frames behind its input \u2014 nothing is compensated for, so a branch that should line up has "
                 "to be lined up");
  return true;
}

bool silence_cell(cell::Layout& layout, std::span<const std::string> lines, float available, float keep_free) {
  if (lines.empty()) return false;
  paint::Painter& p = layout.painter();
  const float space = std::max(0.0f, available - keep_free);
  // An infinite space is treated as no room.
  const std::string text =
      silence_text(lines, std::isfinite(space) ? space : 0.0f, [&p](std::string_view t) { return p.measure(kFont, t).x; });
  std::string shown(kWarningSign);
  shown += ' ';
  shown += text;
  // The claimed width has to include the sign and space that line puts in front of text.
  const cell::Rect r = layout.claim(p.measure(kFont, shown).x, kHeight);
  line(layout, r, Message::warn(text));
  const cell::Response response = cell::region(layout, r, "silence", false);
  // Hovering gives the full lines, including those the cell shortened or just counted.
  if (response.hovered) {
    std::string all;
    for (const std::string& l : lines) {
      if (!all.empty()) all += "  \u00b7  ";
      all += l;
    }
    layout.set_hint(all);
  }
  return true;
}

}  // namespace vesk::editor::strip::status
