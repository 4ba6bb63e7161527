// The OSC address picker's rows, highlight, choice and row painting.

#include "vesk_view/controls/osc_pick.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "dorvek_midi/clock.hpp"

namespace vesk::editor::controls::osc_pick {

namespace {

// A fixed ASCII set, independent of the locale; negative chars from UTF-8 bytes simply don't
// match.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns a view into the same text, so it is valid only while that text stays unchanged.
std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The index of the first row whose address is the highlight; none when nothing is highlighted or
// no row matches it any longer.
std::optional<size_t> highlighted(const std::vector<PickRow>& rows, const std::optional<std::string>& highlight) {
  if (!highlight) return std::nullopt;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].address == *highlight) return i;
  return std::nullopt;
}

Choice choice_of(const PickRow& row) {
  // Copies the address and the entry, because a row only refers to the heard list and the typed
  // text, and a choice may outlive both.
  Choice c{std::string(row.address), std::nullopt};
  if (row.entry != nullptr) c.entry = *row.entry;
  return c;
}

bool ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The heard list's match rule (`osc_seen_matching`: the address holds the filter, case ignored),
// with the filter lower-cased once: ASCII on both sides is compared here, anything else by the
// shared rule.
class Matcher {
 public:
  // Keeps a view of the filter, which has to outlive the matcher. The lowered copy is filled only
  // for an ASCII filter, the one case where the comparison below reads it.
  explicit Matcher(std::string_view filter) : filter_(filter), ascii_(ascii(filter)) {
    if (ascii_) std::transform(filter.begin(), filter.end(), std::back_inserter(lowered_), lower);
  }
  bool operator()(std::string_view address) const {
    if (filter_.empty()) return true;
    // Decided per address: one non-ASCII address goes to the shared rule while the others keep the
    // quick comparison.
    if (!ascii_ || !ascii(address)) return dorvek::midi::name_matches(address, filter_);
    if (address.size() < lowered_.size()) return false;
    for (size_t at = 0; at + lowered_.size() <= address.size(); ++at) {
      size_t i = 0;
      while (i < lowered_.size() && lower(address[at + i]) == lowered_[i]) ++i;
      if (i == lowered_.size()) return true;
    }
    return false;
  }

 private:
  std::string_view filter_;
  bool ascii_;
  std::string lowered_;
};

}  // namespace

std::string_view AddressPick::trimmed() const { return trim(state.typed); }

// Matching addresses keep the order of the heard list, and the typed one, if it gets a row, comes
// last. Rows point into `heard` and the typed text, so neither may change while they are in use.
std::vector<PickRow> AddressPick::rows(std::span<const midi::OscSeen> heard) const {
  const std::string_view t = trimmed();
  const Matcher matches(t);
  std::vector<PickRow> out;
  out.reserve(heard.size() + 1);
  for (const midi::OscSeen& seen : heard)
    if (matches(seen.address)) out.push_back(PickRow{seen.address, &seen});
  // The typed text gets its own row only if it is a valid address not already listed, and only
  // where the caller doesn't prefer typed text anyway.
  if (!t.empty() && !prefer_typed && !midi::osc_address_error(t) &&
      std::none_of(out.begin(), out.end(), [&](const PickRow& r) { return r.address == t; }))
    out.push_back(PickRow{t, nullptr});
  return out;
}

void AddressPick::step(std::span<const midi::OscSeen> heard, bool down) {
  const std::vector<PickRow> list = rows(heard);
  if (list.empty()) return;
  // Without a highlight the first row counts as the current one, so down lands on the second and
  // up on the first. Steps stop at both ends instead of wrapping.
  size_t index = 0;
  if (const std::optional<size_t> at = highlighted(list, state.chosen))
    index = down ? std::min(*at + 1, list.size() - 1) : (*at == 0 ? 0 : *at - 1);
  else
    index = down && list.size() > 1 ? 1 : 0;
  // Kept by address rather than index, so the highlight stays on its row when the list is
  // reordered.
  state.chosen = std::string(list[index].address);
}

std::optional<Choice> AddressPick::chosen(std::span<const midi::OscSeen> heard) const {
  const std::vector<PickRow> list = rows(heard);
  // A highlight that still matches a row wins over everything else, including valid typed text.
  if (const std::optional<size_t> at = highlighted(list, state.chosen)) return choice_of(list[*at]);
  if (!prefer_typed) {
    if (list.empty()) return std::nullopt;
    return choice_of(list.front());
  }
  const std::string_view t = trimmed();
  if (!midi::osc_address_error(t)) return Choice{std::string(t), std::nullopt};
  // Reached only with text the address check refuses: a blank field falls back on the first row,
  // and anything else gives no choice.
  if (t.empty() && !list.empty()) return choice_of(list.front());
  return std::nullopt;
}

void AddressPick::set_text(std::string_view text) {
  // Setting the same text again keeps the highlight; only a real edit drops it, since the rows
  // then change.
  if (text == state.typed) return;
  state.typed = std::string(text);
  state.chosen.reset();
}

std::string heading(size_t heard) {
  if (heard == 0) return std::string(kNothingHeard);
  return fmt::format("heard {} unbound address(es) \u2014 the one moving is on top", heard);
}

float fill_width(const midi::OscSeen* entry) {
  // Written as a negated comparison so that a NaN activity also gives an empty bar.
  if (entry == nullptr || !(entry->activity > 0.0f)) return 0.0f;
  const float w = std::min(entry->activity, 1.0f);
  // Any activity above zero shows at least `kLeastFill` of the track; 0.5 fills half of it if that
  // is the larger, and 2 is capped to the full width.
  return std::max(w, kLeastFill) * kTrackWidth;
}

std::string value_text(const midi::OscSeen* entry) {
  if (entry == nullptr) return std::string(kTypedNote);
  // A message heard without a value, as opposed to a value of 0, which reads "0.000".
  if (!entry->value) return "bang";
  const float x = *entry->value;
  // The decimals go from 100 upwards, in either sign: 0.5 reads "0.500" and -250 reads "-250".
  return std::fabs(x) >= 100.0f ? fmt::format("{:.0f}", x) : fmt::format("{:.3f}", x);
}

void paint_pick_row(paint::Painter& painter, paint::Rect rect, std::string_view address, const midi::OscSeen* entry,
                    bool selected, bool hovered) {
  // Keeps a long address inside the row; the matching pop at the end restores the painter for the
  // next one.
  painter.push_clip(rect);
  if (selected)
    painter.rect_filled(rect, 3.0f, kSelected);
  else if (hovered)
    painter.rect_filled(rect, 3.0f, kHovered);
  const float cy = (rect.y0 + rect.y1) * 0.5f;
  const paint::Rect track{rect.x0 + 5.0f, cy - 2.0f, rect.x0 + 5.0f + kTrackWidth, cy - 2.0f + kTrackHeight};
  painter.rect_filled(track, 2.0f, kTrack);
  if (const float w = fill_width(entry); w > 0.0f)
    painter.rect_filled(paint::Rect{track.x0, track.y0, track.x0 + w, track.y1}, 2.0f, kFill);
  painter.text(paint::Pt{rect.x0 + 30.0f, cy}, paint::kLeftCentre, paint::mono(kAddressSize), address,
               entry != nullptr ? kHeardText : kTypedText);
  painter.text(paint::Pt{rect.x1 - 6.0f, cy}, paint::kRightCentre, paint::mono(kValueSize), value_text(entry),
               kValueText);
  painter.pop_clip();
}

}  // namespace vesk::editor::controls::osc_pick
