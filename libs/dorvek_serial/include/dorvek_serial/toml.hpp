#pragma once
// TOML through the same record declarations as JSON: reading converts a parsed TOML document into
// the reader's JNode view (so refusals read alike), writing keeps declared key order.

#include <string>
#include <string_view>

#include "dorvek_serial/json.hpp"

namespace dorvek::serial {

// Parses TOML text into a JNode (tables become objects, dates and times become their text).
// Syntax errors carry line and column; every node carries the byte offset of its first character
// (a table: its header).
Res<JNode> parse_toml(std::string_view text);

// A reader's refusal of a value parsed from `text`, placed at the line and column (in characters,
// from 1) where that value begins.
Error toml_error(std::string_view text, const Fault& fault);

// Collects one value through the Writer interface and writes it as a TOML document: keys in the
// order written, plain keys of a table before its sub-tables, null values left out. The root value
// must be an object.
class TomlWriter final : public Writer {
 public:
  TomlWriter();
  ~TomlWriter() override;
  void null() override;
  void boolean(bool v) override;
  void uint(uint64_t v) override;
  void sint(int64_t v) override;
  void f32(float v) override;
  void f64(double v) override;
  void string(std::string_view v) override;
  void begin_array() override;
  void end_array() override;
  void begin_object() override;
  void key(std::string_view k) override;
  void end_object() override;
  void raw(std::string_view json_text) override;

  // The document, after `header` (each line written as a "# " comment, then a blank line).
  std::string text(std::string_view header = {}) const;

 private:
  struct Impl;
  Impl* impl_;
};

template <class T>
Res<T> from_toml_text(std::string_view text) {
  auto node = parse_toml(text);
  if (!node) return unexpected(node.error());
  try {
    return Serial<T>::read(In{*node, Source::Value});
  } catch (const Fault& f) {
    return unexpected(toml_error(text, f));
  }
}

template <class T>
std::string to_toml_text(const T& v, std::string_view header = {}) {
  TomlWriter w;
  try {
    Serial<T>::write(w, v);
  } catch (const Fault& f) {
    fail_write(f.what());
  }
  return w.text(header);
}

// A key as TOML writes it: bare when it is only letters, digits, '-' and '_', else quoted.
std::string toml_key(std::string_view k);

}  // namespace dorvek::serial
