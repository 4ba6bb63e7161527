// Scores of the note players: playable notes ordered on the cycle, and the pattern bank.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "sig.hpp"
#include "vesk_nodes/score.hpp"

namespace vesk::nodes::score {

namespace {

// A 64-bit float as an integer whose order is the floats' total order.
int64_t total_order(double v) noexcept {
  int64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  // For a negative value the mask is every bit but the sign, so the XOR reverses the order of the
  // negatives while positives pass unchanged. -0.0 becomes -1 and sorts just below +0.0 at 0.
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

}  // namespace

// The onset rounded to a whole tick and folded into one cycle. With resolution 16, an onset of 17
// gives 1 and an onset of -1 gives 15; resolution 0 counts as 1, so every key is 0.
double tick_key(const NoteEvent& note, uint64_t resolution) noexcept {
  const int64_t tick = sig::round_i64(note.at);
  const int64_t r = static_cast<int64_t>(std::max<uint64_t>(resolution, 1));
  int64_t m = tick % r;
  // The C++ remainder keeps the sign of the dividend, so early onsets need lifting back into the
  // cycle.
  if (m < 0) m += r;
  return static_cast<double>(m);
}

bool playable(const NoteEvent& note) noexcept {
  return std::isfinite(note.at) && std::isfinite(note.len) && note.len > 0;
}

size_t playable_count(std::span<const NoteEvent> notes) noexcept {
  size_t n = 0;
  for (const NoteEvent& e : notes) n += playable(e) ? 1 : 0;
  return n;
}

// The upper limit is applied last, so it holds even where the next power of two lies beyond it.
size_t reservation(size_t n) noexcept {
  return std::min(std::bit_ceil(std::max(n, kMinReserve)), kMaxNotes);
}

Score Score::with_capacity(size_t n) {
  Score s;
  s.reserve(n);
  return s;
}

void Score::reserve(size_t n) {
  notes_.reserve(n);
  order_.reserve(n);
}

// Keeps the first kMaxNotes playable notes in lane order; order_ then lists their indices by
// ascending key. Skipped notes don't count toward the limit.
void Score::fill(std::span<const NoteEvent> lane, uint64_t resolution, KeyFn key) {
  notes_.clear();
  for (const NoteEvent& e : lane) {
    if (notes_.size() >= kMaxNotes) break;
    if (playable(e)) notes_.push_back(e);
  }
  resolution_ = resolution;
  // Pairing each key with its index makes ties sort by index, so notes on the same key stay in
  // lane order although std::sort is not stable.
  std::vector<std::pair<int64_t, uint16_t>> keyed;
  keyed.reserve(notes_.size());
  for (size_t i = 0; i < notes_.size(); ++i)
    keyed.emplace_back(total_order(key(notes_[i], resolution)), static_cast<uint16_t>(i));
  std::sort(keyed.begin(), keyed.end());
  order_.clear();
  for (const auto& k : keyed) order_.push_back(k.second);
}

// Walks the lane under the same skip and limit rules as fill, so it tells whether a refill would
// change the notes without building anything. A lane that runs out early fails the final count.
bool Score::holds(std::span<const NoteEvent> lane, uint64_t resolution) const noexcept {
  if (resolution != resolution_) return false;
  size_t i = 0;
  for (const NoteEvent& e : lane) {
    if (i >= kMaxNotes) break;
    if (!playable(e)) continue;
    if (i >= notes_.size() || !(notes_[i] == e)) return false;
    ++i;
  }
  return i == notes_.size();
}

// The order is left out: it follows from the notes and the resolution, provided both scores were
// filled with the same key function.
bool Score::same_as(const Score& other) const noexcept {
  return resolution_ == other.resolution_ && notes_ == other.notes_;
}

Scores::Scores(KeyFn key) : live_(Score::with_capacity(kMinReserve)), key_(key) {}

void Scores::reserve_for(size_t n) {
  const size_t target = reservation(n);
  if (target <= reserved_) return;
  reserved_ = target;
  live_.reserve(target);
  // The selected slot is passed over because its pattern plays from live_, which has just been
  // grown.
  for (size_t s = 0; s < bank_.size(); ++s)
    if (bank_[s].filled && s != selected_) bank_[s].score.reserve(target);
}

void Scores::stash(uint32_t slot, std::span<const NoteEvent> lane, uint64_t resolution) {
  reserve_for(playable_count(lane));
  if (slot >= bank_.size()) return;
  bank_[slot].score.reserve(reserved_);
  bank_[slot].score.fill(lane, resolution, key_);
}

// Replaces the whole bank, so patterns stashed earlier are dropped: stash after configuring. live_
// stays as it is.
void Scores::configure(uint32_t selected, std::span<const uint32_t> filled) {
  selected_ = std::min<uint64_t>(selected, kBankSize - 1);
  std::vector<BankSlot> bank(kBankSize);
  for (size_t s = 0; s < kBankSize; ++s) {
    bank[s].filled = std::find(filled.begin(), filled.end(), static_cast<uint32_t>(s)) != filled.end();
    if (bank[s].filled && s != selected_) bank[s].score.reserve(reserved_);
  }
  bank_.swap(bank);
}

bool Scores::select(uint32_t slot) noexcept {
  if (slot == selected_ || slot >= bank_.size() || selected_ >= bank_.size() || !bank_[slot].filled) return false;
  // The first swap returns the playing pattern to its own slot, the second fetches the new one.
  // With A live from slot 2 and B in slot 5, A ends in slot 2 and B plays; slot 5 keeps what slot
  // 2 held before.
  swap(live_, bank_[selected_].score);
  swap(live_, bank_[slot].score);
  // Lets a later select return to the pattern just left.
  bank_[selected_].filled = true;
  selected_ = slot;
  return true;
}

void Scores::fill_live(std::span<const NoteEvent> lane, uint64_t resolution) {
  reserve_for(playable_count(lane));
  live_.reserve(reserved_);
  live_.fill(lane, resolution, key_);
}

}  // namespace vesk::nodes::score
