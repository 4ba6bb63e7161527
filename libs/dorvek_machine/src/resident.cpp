/*
 * Turns the system's page count into bytes and keeps the last result with the time it was taken.
 * Construction takes the first sample, so sample() always has a time to compare with; from then on
 * it either returns the stored value or goes through take() again.
 */
#include "dorvek_machine/resident.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace dorvek::machine {

namespace {

// One unsigned decimal field after blanks; moves `at` past it.
std::optional<uint64_t> next_field(std::string_view text, size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  uint64_t value = 0;
  const char* first = text.data() + at;
  const char* last = text.data() + text.size();
  // from_chars skips no blanks and takes no minus sign for an unsigned type, so "-3" fails here,
  // as does a number too large for 64 bits.
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end == first) return std::nullopt;
  at = static_cast<size_t>(end - text.data());
  return value;
}

}  // namespace

std::optional<uint64_t> parse_statm(std::string_view text, uint64_t page_size) {
  size_t at = 0;
  if (!next_field(text, at)) return std::nullopt;  // total program size
  const auto pages = next_field(text, at);
  if (!pages) return std::nullopt;
  // Dividing avoids the overflow being tested for; the zero check keeps the division defined. With
  // 4096-byte pages the limit is 4503599627370495 pages.
  if (page_size != 0 && *pages > UINT64_MAX / page_size) return std::nullopt;
  return *pages * page_size;
}

std::optional<uint64_t> resident_bytes() {
  std::ifstream in("/proc/self/statm");
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const long page = ::sysconf(_SC_PAGESIZE);
  // sysconf reports failure as -1, which the cast below would turn into a huge page size.
  if (page <= 0) return std::nullopt;
  return parse_statm(text, static_cast<uint64_t>(page));
}

Resident::Resident() : Resident(&resident_bytes, &Clock::now) {}

Resident::Resident(Reader reader, Now now) : reader_(std::move(reader)), now_(std::move(now)) { take(); }

void Resident::take() {
  // A failed reading replaces the old value and is timed like a good one, so it also holds for a
  // second.
  value_ = reader_();
  taken_ = now_();
}

std::optional<uint64_t> Resident::sample() {
  if (now_() - taken_ < std::chrono::seconds(1)) return value_;
  take();
  return value_;
}

}  // namespace dorvek::machine
