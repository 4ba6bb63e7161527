#pragma once
// Number and string text forms shared by every writer and message of the system.

#include <string>
#include <string_view>

namespace dorvek::serial {

// JSON form of a 32-bit float: the shortest text that reads back to the same float; whole values
// keep ".0" (440.0), very small or large values use an exponent (1e-7, 3.4028235e38). Meant for finite
// values, which are all JSON can hold; the others come out in the message form, never as JSON.
std::string json_f32(float v);
// The same for a 64-bit float (0.1f widened reads 0.10000000149011612).
std::string json_f64(double v);

// Message form: shortest text, never an exponent, no fraction for whole values (440, 0.0000001);
// non-finite values as "NaN", "inf", "-inf".
std::string display_f32(float v);
std::string display_f64(double v);

// Diagnostic form: like the message form but whole values keep ".0", and values outside
// [1e-4, 1e16) use an exponent (1e-7, 1.5e16).
std::string debug_f32(float v);
std::string debug_f64(double v);

// A text quoted as a string literal: double quotes, with backslash escapes for \" \\ \n \r \t \0
// and \u{..} for other control characters.
std::string debug_str(std::string_view s);

// A character quoted as a character literal: single quotes, with backslash escapes for \' \\ \n \r
// \t \0 and \u{..} for other control characters (a tab as '\t', DEL as '\u{7f}').
std::string debug_char(char32_t c);

// Appends the JSON string literal of s (with its quotes) to out.
void append_json_string(std::string& out, std::string_view s);
// The length of that literal: at most 6 × s.size() + 2.
size_t json_string_size(std::string_view s);
// Writes that literal at p, which has room for it; returns the end of what was written.
char* write_json_string(char* p, std::string_view s);

// True when s is well-formed UTF-8.
bool valid_utf8(std::string_view s);
// The length of the longest well-formed UTF-8 prefix of s: the position of the first byte that
// is not part of well-formed UTF-8, or s.size() when s is well-formed.
size_t utf8_valid_up_to(std::string_view s);

// s with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);

}  // namespace dorvek::serial
