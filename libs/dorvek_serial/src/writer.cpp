/*
 * Appends compact JSON to out_ as the calls arrive, with need_comma_ telling sep() whether a comma
 * is due before the next item. Opening a container or writing a key clears the flag; closing a
 * container sets it again. Callers must balance the begin and end calls and give a key before each
 * member's value.
 */
#include "dorvek_serial/writer.hpp"

#include <cmath>

#include "dorvek_serial/text.hpp"

namespace dorvek::serial {

void TextWriter::sep() {
  if (need_comma_) out_ += ',';
  need_comma_ = true;
}
void TextWriter::null() { sep(); out_ += "null"; }
void TextWriter::boolean(bool v) { sep(); out_ += v ? "true" : "false"; }
void TextWriter::uint(uint64_t v) { sep(); out_ += std::to_string(v); }
void TextWriter::sint(int64_t v) { sep(); out_ += std::to_string(v); }
void TextWriter::f32(float v) {
  sep();
  // JSON has no nan or infinity, so both become null.
  out_ += std::isfinite(v) ? json_f32(v) : "null";
}
void TextWriter::f64(double v) {
  sep();
  out_ += std::isfinite(v) ? json_f64(v) : "null";
}
void TextWriter::string(std::string_view v) {
  sep();
  append_json_string(out_, v);
}
void TextWriter::begin_array() {
  sep();
  out_ += '[';
  need_comma_ = false;
}
void TextWriter::end_array() {
  out_ += ']';
  need_comma_ = true;
}
void TextWriter::begin_object() {
  sep();
  out_ += '{';
  need_comma_ = false;
}
void TextWriter::key(std::string_view k) {
  sep();
  append_json_string(out_, k);
  out_ += ':';
  need_comma_ = false;
}
void TextWriter::end_object() {
  out_ += '}';
  need_comma_ = true;
}
void TextWriter::raw(std::string_view json_text) {
  sep();
  out_ += json_text;
}

}  // namespace dorvek::serial
