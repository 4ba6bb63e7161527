// The report of a landed take: its one-line summary and one line per thing it wrote.

#include <fmt/format.h>

#include "vesk_engine/edit/take.hpp"

namespace vesk {

namespace {

// Joins the names from index `first` on. A freeze passes 1 to leave out its first entry, and a
// start past the end gives an empty string.
std::string names_of(const std::vector<std::pair<std::string, uint64_t>>& landed, size_t first) {
  std::string out;
  for (size_t i = first; i < landed.size(); ++i) {
    if (i > first) out += ", ";
    out += landed[i].first;
  }
  return out;
}

}  // namespace

std::string RecordOutcome::summary() const {
  std::string line;
  // The empty case is split off first because the Freeze and Audio branches read landed.front().
  if (landed.empty()) {
    line = "nothing landed";
  } else {
    switch (kind) {
      case Kind::Steps:
        line = fmt::format("recorded {} step(s) into {}", count, names_of(landed, 0));
        break;
      case Kind::Curve:
        line = fmt::format("made a {}-lane curve over {} pulse(s), cabled to {}", landed.size(), count,
                           names_of(landed, 0));
        break;
      case Kind::Freeze:
        // In a freeze the first entry is the note part and any others are curve lanes. Example:
        // three entries, the first with 12 notes, over 4 bars read "froze 12 note(s) over 4
        // bar(s), with a 2-lane curve cabled to" and the last two names.
        line = fmt::format("froze {} note(s) over {} bar(s)", landed.front().second, count);
        if (landed.size() > 1)
          line += fmt::format(", with a {}-lane curve cabled to {}", landed.size() - 1, names_of(landed, 1));
        break;
      case Kind::Audio:
        line = fmt::format("recorded {:.2f} s over {} bar(s) into {} ({} frames)", seconds, count,
                           landed.front().first, landed.front().second);
        break;
    }
  }
  // The block and the warnings are added even when nothing landed.
  line += " on " + block;
  for (const std::string& w : warnings) line += "; " + w;
  return line;
}

std::vector<std::string> RecordOutcome::landed_lines() const {
  const char* unit = "step";
  switch (kind) {
    case Kind::Steps: unit = "step"; break;
    case Kind::Curve:
    case Kind::Freeze: unit = "breakpoint"; break;
    case Kind::Audio: unit = "frame"; break;
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < landed.size(); ++i) {
    const auto& [name, count] = landed[i];
    // The first entry of a freeze counts notes, while its other entries count breakpoints.
    if (kind == Kind::Freeze && i == 0) out.push_back(fmt::format("{} ({} note(s))", name, count));
    else out.push_back(fmt::format("{} ({} {}s)", name, count, unit));
  }
  return out;
}

}  // namespace vesk
