/*
 * Turns TOML text into the JNode tree that the readers take, and turns Writer calls back into TOML
 * text. Reading parses with toml++, then copies each node with a byte offset as its place;
 * toml_error later turns such an offset back into a line and column. Writing cannot stream, as a
 * table's plain values must stand before its sub-tables' headers, so TomlWriter gathers the calls
 * in an ordered JSON tree and text() prints it once the containers are closed. Floats travel
 * through that tree as tagged one-member objects, which the emitter must tell from tables.
 */
#include "dorvek_serial/toml.hpp"

#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"

namespace dorvek::serial {

// ---- Reading --------------------------------------------------------------------------------

namespace {

// Byte offsets of the text's places, from the line and column (counted in characters) that the
// TOML parser gives each value, so that a reader's refusal can say where the value stands.
class Places {
 public:
  explicit Places(std::string_view text) : text_(text) {
    // starts_[n - 1] is the offset where line n begins: "a\nbcd" gives {0, 2}. The text is only
    // viewed, so it must outlive this object.
    starts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') starts_.push_back(static_cast<uint32_t>(i + 1));
  }
  uint32_t offset(const toml::source_position& at) const {
    if (at.line == 0 || at.line > starts_.size()) return kNoOffset;
    size_t i = starts_[at.line - 1];
    for (uint32_t chars = 1; chars < at.column && i < text_.size() && text_[i] != '\n'; ++chars) {
      // One column is one character, so the continuation bytes of a UTF-8 sequence are passed
      // together with its first byte.
      ++i;
      while (i < text_.size() && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) ++i;
    }
    return static_cast<uint32_t>(i);
  }

 private:
  std::string_view text_;
  std::vector<uint32_t> starts_;
};

// Every node is placed at its first character: a table at its header, a value where it begins.
JNode from_toml(const toml::node& n, const Places& places) {
  JNode out;
  out.begin = out.end = places.offset(n.source().begin);
  using K = JNode::Kind;
  if (auto t = n.as_table()) {
    out.kind = K::Object;
    // toml++ keeps a table sorted by key, so members arrive in key order, not in the order of the
    // text.
    for (auto&& [k, v] : *t) {
      out.members.emplace_back(std::string(k.str()), from_toml(v, places));
      // The offset stored is that of the key's first character.
      out.members.back().second.key_end = places.offset(k.source().begin);
    }
  } else if (auto a = n.as_array()) {
    out.kind = K::Array;
    for (auto&& v : *a) out.items.push_back(from_toml(v, places));
  } else if (auto s = n.as_string()) {
    out.kind = K::String;
    out.s = s->get();
  } else if (auto i = n.as_integer()) {
    const int64_t v = i->get();
    // Non-negative integers become UInt and only negative ones Int, the same split the JSON parser
    // makes, so readers meet one convention.
    if (v >= 0) { out.kind = K::UInt; out.u = static_cast<uint64_t>(v); }
    else { out.kind = K::Int; out.i = v; }
  } else if (auto f = n.as_floating_point()) {
    out.kind = K::Float;
    out.f = f->get();
  } else if (auto b = n.as_boolean()) {
    out.kind = K::Bool;
    out.b = b->get();
  } else {
    // Dates and times have no kind of their own here; they become strings in the form toml++
    // prints.
    std::ostringstream os;
    if (auto d = n.as_date()) os << *d;
    else if (auto tm = n.as_time()) os << *tm;
    else if (auto dt = n.as_date_time()) os << *dt;
    out.kind = K::String;
    out.s = os.str();
  }
  return out;
}

}  // namespace

Res<JNode> parse_toml(std::string_view text) {
  try {
    toml::table t = toml::parse(text);
    JNode root = from_toml(t, Places(text));
    root.begin = root.end = kNoOffset;  // the document as a whole stands nowhere in particular
    return root;
  } catch (const toml::parse_error& e) {
    return unexpected(Error{std::string(e.description()), e.source().begin.line,
                            e.source().begin.column});
  }
}

Error toml_error(std::string_view text, const Fault& fault) {
  // An offset equal to the size is still a place, just after the last character; kNoOffset, as the
  // root carries, yields the message alone.
  if (fault.at == kNoOffset || fault.at > text.size()) return Error{fault.what()};
  uint32_t line = 1;
  uint32_t column = 1;
  for (size_t i = 0; i < fault.at; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return Error{fault.what(), line, column};
}

// ---- Writing --------------------------------------------------------------------------------

struct TomlWriter::Impl {
  nlohmann::ordered_json root;
  // The open containers, innermost last, as pointers into root. They stay valid because only the
  // innermost one grows, and growing it can move only children that are already closed.
  std::vector<nlohmann::ordered_json*> stack;
  // Read by the next put into an object, so key() must come before each member's value.
  std::string pending_key;
  // Needed beside root because a root that was written as null looks just like one never written.
  bool have_root = false;

  // Stores a value where the writer now stands and returns its address in the tree, which
  // begin_array and begin_object push as the new innermost container.
  nlohmann::ordered_json* put(nlohmann::ordered_json v) {
    if (stack.empty()) {
      DORVEK_ASSERT(!have_root, "TomlWriter: a second root value");
      root = std::move(v);
      have_root = true;
      return &root;
    }
    auto& top = *stack.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    // A repeated key replaces the earlier value but keeps its first position.
    top[pending_key] = std::move(v);
    return &top[pending_key];
  }
};

TomlWriter::TomlWriter() : impl_(new Impl) {}
TomlWriter::~TomlWriter() { delete impl_; }
void TomlWriter::null() { impl_->put(nullptr); }
void TomlWriter::boolean(bool v) { impl_->put(v); }
void TomlWriter::uint(uint64_t v) { impl_->put(v); }
void TomlWriter::sint(int64_t v) { impl_->put(v); }
// Floats keep their 32-bit shortest form: stored as text, tagged so the emitter writes it bare.
void TomlWriter::f32(float v) {
  // The double braces build an object with one pair, the tag and the text. TOML has bare words for
  // nan and the infinities, so these need no substitute.
  if (std::isnan(v)) impl_->put(nlohmann::ordered_json{{"\x01toml-float", "nan"}});
  else if (std::isinf(v)) impl_->put(nlohmann::ordered_json{{"\x01toml-float", v < 0 ? "-inf" : "inf"}});
  else impl_->put(nlohmann::ordered_json{{"\x01toml-float", json_f32(v)}});
}
void TomlWriter::f64(double v) {
  if (std::isnan(v)) impl_->put(nlohmann::ordered_json{{"\x01toml-float", "nan"}});
  else if (std::isinf(v)) impl_->put(nlohmann::ordered_json{{"\x01toml-float", v < 0 ? "-inf" : "inf"}});
  else impl_->put(nlohmann::ordered_json{{"\x01toml-float", json_f64(v)}});
}
void TomlWriter::string(std::string_view v) { impl_->put(std::string(v)); }
// put runs before the push, so the array is placed in its parent and only then receives values
// itself.
void TomlWriter::begin_array() { impl_->stack.push_back(impl_->put(nlohmann::ordered_json::array())); }
void TomlWriter::end_array() { impl_->stack.pop_back(); }
void TomlWriter::begin_object() { impl_->stack.push_back(impl_->put(nlohmann::ordered_json::object())); }
void TomlWriter::key(std::string_view k) { impl_->pending_key = std::string(k); }
void TomlWriter::end_object() { impl_->stack.pop_back(); }
// Parsed into the tree because JSON syntax is not TOML. Its floats arrive as untagged doubles and
// are printed by json_f64.
void TomlWriter::raw(std::string_view json_text) { impl_->put(nlohmann::ordered_json::parse(json_text)); }

namespace {

// A TOML basic string: the JSON escapes, and DEL escaped too (TOML forbids it raw, JSON does not).
void append_toml_string(std::string& out, std::string_view s) {
  // Only the part appended here is searched; text already in out is left as it is.
  const size_t from = out.size();
  append_json_string(out, s);
  for (size_t at = out.find('\x7f', from); at != std::string::npos; at = out.find('\x7f', at))
    out.replace(at, 1, "\\u007f");
}

}  // namespace

std::string toml_key(std::string_view k) {
  // An empty key must be quoted, and so must "a.b", whose bare dot would split it into two keys.
  bool bare = !k.empty();
  for (char c : k)
    bare &= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  if (bare) return std::string(k);
  std::string out;
  append_toml_string(out, k);
  return out;
}

namespace {

using OJ = nlohmann::ordered_json;

bool is_float(const OJ& v) { return v.is_object() && v.size() == 1 && v.contains("\x01toml-float"); }
bool is_table(const OJ& v) { return v.is_object() && !is_float(v); }
// An empty array or one with a single non-table element, even a null or a tagged float, is written
// inline instead.
bool is_table_array(const OJ& v) {
  if (!v.is_array() || v.empty()) return false;
  for (const auto& x : v)
    if (!is_table(x)) return false;
  return true;
}

// Writes nothing for a null, as TOML has none, so callers must skip nulls before they write a key
// or comma.
void inline_value(std::string& out, const OJ& v) {
  if (is_float(v)) {
    out += v.begin().value().get<std::string>();
  } else if (v.is_boolean()) {
    out += v.get<bool>() ? "true" : "false";
  } else if (v.is_number_unsigned()) {
    // Tested before is_number_integer, which also holds for unsigned values: 18446744073709551615
    // taken as int64_t would print -1.
    out += std::to_string(v.get<uint64_t>());
  } else if (v.is_number_integer()) {
    out += std::to_string(v.get<int64_t>());
  } else if (v.is_number_float()) {
    out += json_f64(v.get<double>());
  } else if (v.is_string()) {
    append_toml_string(out, v.get_ref<const std::string&>());
  } else if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& x : v) {
      // Later elements move up: [1, null, 2] is written [1, 2].
      if (x.is_null()) continue;
      if (!first) out += ", ";
      first = false;
      inline_value(out, x);
    }
    out += ']';
  } else if (v.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.value().is_null()) continue;
      out += first ? " " : ", ";
      first = false;
      out += toml_key(it.key());
      out += " = ";
      inline_value(out, it.value());
    }
    out += first ? "}" : " }";
  }
}

void emit_table(std::string& out, const OJ& t, const std::string& path) {
  // Plain values go first: after a sub-table's header, a key would belong to that sub-table and no
  // longer to this one.
  for (auto it = t.begin(); it != t.end(); ++it) {
    const OJ& v = it.value();
    if (v.is_null() || is_table(v) || is_table_array(v)) continue;
    out += toml_key(it.key());
    out += " = ";
    inline_value(out, v);
    out += '\n';
  }
  for (auto it = t.begin(); it != t.end(); ++it) {
    const OJ& v = it.value();
    // Each part is quoted by itself: path a with key "b.c" gives a."b.c".
    const std::string sub = path.empty() ? toml_key(it.key()) : path + "." + toml_key(it.key());
    if (is_table(v)) {
      if (!out.empty()) out += '\n';
      out += "[" + sub + "]\n";
      emit_table(out, v, sub);
    } else if (is_table_array(v)) {
      // Every element repeats the header, which starts a new entry; sub-tables printed under it
      // belong to that entry.
      for (const auto& x : v) {
        if (!out.empty()) out += '\n';
        out += "[[" + sub + "]]\n";
        emit_table(out, x, sub);
      }
    }
  }
}

}  // namespace

std::string TomlWriter::text(std::string_view header) const {
  DORVEK_ASSERT(impl_->stack.empty(), "TomlWriter: unclosed container");
  DORVEK_ASSERT(is_table(impl_->root), "TomlWriter: the root of a TOML document is a table");
  std::string out;
  if (!header.empty()) {
    size_t start = 0;
    // "a\n\nb" becomes the lines "# a", "#" and "# b".
    while (start <= header.size()) {
      size_t end = header.find('\n', start);
      if (end == std::string_view::npos) end = header.size();
      const std::string_view line = header.substr(start, end - start);
      out += line.empty() ? "#" : "# " + std::string(line);
      out += '\n';
      start = end + 1;
      if (end == header.size()) break;
    }
    out += '\n';
  }
  // Built apart from the header comment, so that emit_table finds an empty string before the first
  // table and adds no second blank line.
  std::string body;
  emit_table(body, impl_->root, "");
  return out + body;
}

}  // namespace dorvek::serial
