// OSC learning: the table of heard, unbound addresses.

#include "vesk_midi/learn.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "dorvek_midi/clock.hpp"
#include "dorvek_osc/pattern.hpp"
#include "texts.hpp"

namespace vesk::midi {

namespace {

// The time for a score to halve, in the unit of `now`: a score of 2 is 1 after 1.5 and 0.5 after
// 3.
constexpr double kHalfLife = 1.5;

double decayed(const OscSeenTable::Entry& e, double now) {
  // The stored score is the one at changed_at and is aged only on reading. A clock behind
  // changed_at counts as no time passed, so a score cannot grow by itself.
  const double d = now - e.changed_at;
  return e.score * std::exp2(-(d > 0 ? d : 0.0) / kHalfLife);
}

}  // namespace

OscSeenTable::OscSeenTable() { entries_.reserve(kOscSeenCapacity); }

void OscSeenTable::observe(std::string_view address, std::optional<float> value, double now) {
  for (Entry& e : entries_) {
    if (e.address != address) continue;
    // A repeated value adds to the message count but not to the score. A message without a value
    // clears the stored one, so the next value counts as a move.
    const bool moved = value && (!e.value || std::fabs(*value - *e.value) > 1e-5f);
    if (moved) {
      // The old score is aged to now before the 1 is added, and changed_at must move with it. A
      // change every 1.5 settles near 2, as 2 / 2 + 1 = 2.
      e.score = decayed(e, now) + 1.0;
      e.changed_at = now;
    }
    e.value = value;
    e.seen_at = now;
    ++e.messages;
    return;
  }
  Entry fresh{std::string(address), value, 0.0, now, now, 1};
  if (entries_.size() < kOscSeenCapacity) {
    entries_.push_back(std::move(fresh));
    return;
  }
  // The table is full: the lowest aged score makes room, and among equal scores the address silent
  // longest.
  size_t quietest = 0;
  for (size_t i = 1; i < entries_.size(); ++i) {
    const double a = decayed(entries_[i], now), b = decayed(entries_[quietest], now);
    if (a < b || (a == b && entries_[i].seen_at < entries_[quietest].seen_at)) quietest = i;
  }
  entries_[quietest] = std::move(fresh);
}

std::vector<OscSeen> OscSeenTable::ranked(double now) const {
  struct Keyed {
    double score;
    const Entry* entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries_.size());
  for (const Entry& e : entries_) keyed.push_back({decayed(e, now), &e});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    // strong_order gives floating-point values a total order, NaN included, which the sort relies
    // on. Addresses are unique in the table, so the last comparison settles any tie.
    if (auto c = std::strong_order(b.score, a.score); c != 0) return c < 0;
    if (auto c = std::strong_order(b.entry->seen_at, a.entry->seen_at); c != 0) return c < 0;
    return a.entry->address < b.entry->address;
  });
  std::vector<OscSeen> out;
  out.reserve(keyed.size());
  for (const Keyed& k : keyed) {
    const double age = now - k.entry->seen_at;
    // Maps the open-ended score to an activity from 0 towards 1: a score of 0 gives 0, a score of
    // 4 about 0.63.
    out.push_back(OscSeen{k.entry->address, k.entry->value, k.entry->messages,
                          float(1.0 - std::exp(-k.score / 4.0)), float(age > 0 ? age : 0.0)});
  }
  return out;
}

std::vector<OscSeen> osc_seen_matching(const std::vector<OscSeen>& rows, std::string_view filter) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!filter.empty() && blank(filter.front())) filter.remove_prefix(1);
  while (!filter.empty() && blank(filter.back())) filter.remove_suffix(1);
  std::vector<OscSeen> out;
  for (const OscSeen& r : rows)
    if (dorvek::midi::name_matches(r.address, filter)) out.push_back(r);
  return out;
}

std::optional<std::string> osc_address_error(std::string_view address) {
  if (address.empty()) return std::string(text::kTypeAddress);
  if (address == "/") return std::string(text::kAddressEmpty);
  if (auto e = dorvek::osc::validate_address(address)) return e->text();
  return std::nullopt;
}

}  // namespace vesk::midi
