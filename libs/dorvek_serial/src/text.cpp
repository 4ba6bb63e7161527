/*
 * Formats numbers, strings and characters as text, and checks or repairs UTF-8. The float layouts
 * share shortest, which reduces a value to digits and a power of ten, and then only place the
 * point or choose an exponent. Debug quoting decodes one code point at a time and escapes it,
 * while JSON strings are handled byte by byte with one table behind both the measuring and the
 * writing pass. valid_utf8 and decode_at both rest on utf8_valid_up_to.
 */
#include "dorvek_serial/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "unprintable.hpp"

namespace dorvek::serial {
namespace {

// Shortest round-trip digits of a finite non-zero |v|: v = digits × 10^k.
struct Decimal {
  std::string digits;
  int k = 0;
};

template <class F>
Decimal shortest(F v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = s.find('e');
  Decimal d;
  for (char c : s.substr(0, e))
    if (c != '.') d.digits += c;
  int exp10 = 0;
  // from_chars does not accept a leading plus sign, so it is stepped over; a minus sign is read as
  // part of the number.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp10);
  // The exponent is moved from after the first digit to after the last. 1234.5 prints as
  // 1.2345e+03, giving digits "12345" and k = 3 - 5 + 1 = -1.
  d.k = exp10 - static_cast<int>(d.digits.size()) + 1;
  return d;
}

template <class F>
std::string display_layout(F v, bool keep_point);

// The layout rules of the JSON writer: plain decimal while the point falls within `hi` digits of
// the digit string, a leading "0.000…" down to `lo`, otherwise an exponent.
template <class F>
std::string json_layout(F v, int hi, int lo) {
  if (!std::isfinite(v)) return display_layout(v, true);  // JSON has no form for them; callers write null
  // Zero has to be dealt with before shortest, which expects a non-zero value. signbit tells -0.0
  // from 0.0, which compare equal.
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  const Decimal d = shortest(v);
  const int n = static_cast<int>(d.digits.size());
  // kk is where the point falls, counted from the first digit: 4 for 1234.5, and -2 for 0.00123,
  // meaning two zeros between the point and the digits.
  const int kk = n + d.k;
  std::string out = std::signbit(v) ? "-" : "";
  // With hi 16, 1e15 has kk 16 and is written as 1000000000000000.0, while 1e16 has kk 17 and
  // falls through to "1e16".
  if (d.k >= 0 && kk <= hi) {
    out += d.digits;
    out.append(static_cast<size_t>(d.k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= hi) {
    out += d.digits.substr(0, static_cast<size_t>(kk));
    out += '.';
    out += d.digits.substr(static_cast<size_t>(kk));
  } else if (kk > lo && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += d.digits;
  } else {
    out += d.digits[0];
    if (n > 1) {
      out += '.';
      out += d.digits.substr(1);
    }
    out += 'e';
    // One digit stands before the point here, so the exponent is one less than kk.
    out += std::to_string(kk - 1);
  }
  return out;
}

// Never uses an exponent, so 1e300 comes out as 301 digits. keep_point decides whether a whole
// number reads "5.0" or "5".
template <class F>
std::string display_layout(F v, bool keep_point) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string out = std::signbit(v) ? "-" : "";
  if (v == 0) return out + (keep_point ? "0.0" : "0");
  const Decimal d = shortest(v);
  const int n = static_cast<int>(d.digits.size());
  const int kk = n + d.k;
  if (d.k >= 0) {
    out += d.digits;
    out.append(static_cast<size_t>(d.k), '0');
    if (keep_point) out += ".0";
  } else if (kk > 0) {
    out += d.digits.substr(0, static_cast<size_t>(kk));
    out += '.';
    out += d.digits.substr(static_cast<size_t>(kk));
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += d.digits;
  }
  return out;
}

template <class F>
std::string debug_layout(F v) {
  if (!std::isfinite(v) || v == 0) return display_layout(v, true);
  const F a = std::fabs(v);
  // Plain layout from 1e-4 up to but not including 1e16; outside that an exponent is used, so
  // 0.00001 gives "1e-5".
  if (a >= F(1e-4) && a < F(1e16)) return display_layout(v, true);
  const Decimal d = shortest(v);
  std::string out = std::signbit(v) ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out += d.digits.substr(1);
  }
  out += 'e';
  out += std::to_string(static_cast<int>(d.digits.size()) + d.k - 1);
  return out;
}

}  // namespace

// The float and double limits differ at both ends: 1e-6 is written "0.000001" by json_f32 and
// "1e-6" by json_f64.
std::string json_f32(float v) { return json_layout(v, 13, -6); }
std::string json_f64(double v) { return json_layout(v, 16, -5); }
std::string display_f32(float v) { return display_layout(v, false); }
std::string display_f64(double v) { return display_layout(v, false); }
std::string debug_f32(float v) { return debug_layout(v); }
std::string debug_f64(double v) { return debug_layout(v); }

namespace {

bool printable(uint32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp != 0x7f;
  // Finds the last range that starts at or before cp; cp is printable if there is none or if it
  // lies past that range's end. The search needs the table sorted by first, with no overlaps.
  const auto* end = std::end(detail::kUnprintable);
  const auto* it = std::upper_bound(std::begin(detail::kUnprintable), end, cp,
                                    [](uint32_t v, const detail::CodeRange& r) { return v < r.first; });
  return it == std::begin(detail::kUnprintable) || cp > std::prev(it)->last;
}

// The code point of the UTF-8 sequence at s[i] and its length, or length 0 when it is not one.
std::pair<uint32_t, size_t> decode_at(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  // Only the one sequence is validated, so bad bytes further on do not affect this result.
  if (n == 0 || i + n > s.size() || !valid_utf8(s.substr(i, n))) return {0, 0};
  // The shifted mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
  // for four.
  uint32_t cp = n == 1 ? c : c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  return {cp, n};
}

// Appends the escaped form of one code point (its UTF-8 bytes in `bytes`) inside a literal quoted
// with `quote`, which is the one quote character escaped.
void append_escaped(std::string& out, uint32_t cp, std::string_view bytes, char quote) {
  switch (cp) {
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\0': out += "\\0"; return;
    default: break;
  }
  if (cp == static_cast<uint32_t>(quote)) {
    out += '\\';
    out += quote;
  } else if (printable(cp)) {
    out.append(bytes);
  } else {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
    out += buf;
  }
}

}  // namespace

std::string debug_str(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const auto [cp, n] = decode_at(s, i);
    if (n == 0) {  // not UTF-8: the byte as it is
      out += s[i++];
      continue;
    }
    append_escaped(out, cp, s.substr(i, n), '"');
    i += n;
  }
  out += '"';
  return out;
}

// The character is encoded first because append_escaped copies a printable one from its bytes.
// Here the single quote is escaped and the double quote is not, the reverse of debug_str.
std::string debug_char(char32_t c) {
  const auto cp = static_cast<uint32_t>(c);
  char bytes[4];
  size_t n = 0;
  if (cp < 0x80) {
    bytes[n++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    bytes[n++] = static_cast<char>(0xC0 | (cp >> 6));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    bytes[n++] = static_cast<char>(0xE0 | (cp >> 12));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    bytes[n++] = static_cast<char>(0xF0 | (cp >> 18));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  std::string out = "'";
  append_escaped(out, cp, std::string_view(bytes, n), '\'');
  out += '\'';
  return out;
}

namespace {
// What a byte adds to the length of a JSON string literal: nothing when written as it is, one
// byte for a two-character escape, five for \u00XX.
constexpr std::array<uint8_t, 256> kJsonExtra = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 5;
  // Must follow the loop above: it lowers the control characters that have a short escape from 5
  // to 1.
  for (const char c : {'"', '\\', '\n', '\r', '\t', '\b', '\f'}) t[static_cast<unsigned char>(c)] = 1;
  return t;
}();
}  // namespace

// The size is exact, quotes included: a, a double quote and a newline measure 3 + 2 + 1 + 1 = 7.
// Callers size buffers from it, so it has to agree with write_json_string byte for byte.
size_t json_string_size(std::string_view s) {
  size_t n = s.size() + 2;
  for (const char c : s) n += kJsonExtra[static_cast<unsigned char>(c)];
  return n;
}

// The caller provides at least json_string_size(s) bytes; no terminator is written. Bytes of 0x80
// and above are copied unchanged, so UTF-8 passes through and invalid bytes are not caught here.
char* write_json_string(char* p, std::string_view s) {
  *p++ = '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (kJsonExtra[c] == 0) {
      *p++ = ch;
      continue;
    }
    *p++ = '\\';
    switch (c) {
      case '"': *p++ = '"'; break;
      case '\\': *p++ = '\\'; break;
      case '\n': *p++ = 'n'; break;
      case '\r': *p++ = 'r'; break;
      case '\t': *p++ = 't'; break;
      case '\b': *p++ = 'b'; break;
      case '\f': *p++ = 'f'; break;
      // Only control characters below 0x20 without a short escape get here, so two hex digits
      // after the zeros are enough.
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        *p++ = 'u';
        *p++ = '0';
        *p++ = '0';
        *p++ = kHex[c >> 4];
        *p++ = kHex[c & 0xF];
      }
    }
  }
  *p++ = '"';
  return p;
}

void append_json_string(std::string& out, std::string_view s) {
  // Sized once, then filled: a long text with many escapes (a reply's JSON carried as a string)
  // costs one pass to measure and one to write, never a growing buffer.
  const size_t at = out.size();
  out.resize(at + json_string_size(s));
  write_json_string(out.data() + at, s);
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t n = decode_at(s, i).second;
    if (n == 0) {
      // Each undecodable byte gets its own replacement character and decoding resumes at the next
      // byte, so two stray bytes give two. A replacement is three bytes long, so the result can
      // outgrow the reserved size.
      out += "\uFFFD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Returns the offset of the first ill-formed or cut-off sequence, or s.size() when there is none.
// The bytes before that offset are always whole, valid sequences.
size_t utf8_valid_up_to(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Plain ASCII eight bytes at a time.
    uint64_t word = 0;
    while (i + 8 <= s.size() && (std::memcpy(&word, s.data() + i, 8), (word & 0x8080808080808080ull) == 0)) i += 8;
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    uint32_t cp = 0;
    // Steps over a single ASCII byte, in the last few bytes or in a word that also holds others,
    // then goes back to the eight-byte loop.
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return i;
    if (i + len > s.size()) return i;
    for (size_t j = 1; j < len; ++j) {
      const auto cc = static_cast<unsigned char>(s[i + j]);
      if ((cc & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses values written in more bytes than they need, such as C0 80 for zero, as well as
    // surrogates and anything above 0x10FFFF.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return i;
    i += len;
  }
  return i;
}

bool valid_utf8(std::string_view s) { return utf8_valid_up_to(s) == s.size(); }

}  // namespace dorvek::serial
