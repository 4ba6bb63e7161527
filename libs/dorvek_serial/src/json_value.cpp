#include "dorvek_serial/json_value.hpp"

#include <cmath>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"

namespace dorvek::serial {

void ValueWriter::put(nlohmann::json v) {
  if (stack_.empty()) {
    DORVEK_ASSERT(!have_root_, "ValueWriter: a second root value");
    root_ = std::move(v);
    have_root_ = true;
    return;
  }
  nlohmann::json& top = *stack_.back();
  if (top.is_array()) top.push_back(std::move(v));
  else top[pending_key_] = std::move(v);
}

void ValueWriter::null() { put(nullptr); }
void ValueWriter::boolean(bool v) { put(v); }
void ValueWriter::uint(uint64_t v) { put(v); }
void ValueWriter::sint(int64_t v) {
  if (v >= 0) put(static_cast<uint64_t>(v));
  else put(v);
}
void ValueWriter::f32(float v) { f64(static_cast<double>(v)); }
void ValueWriter::f64(double v) {
  if (std::isfinite(v)) put(v);
  else put(nullptr);
}
void ValueWriter::string(std::string_view v) { put(std::string(v)); }

void ValueWriter::begin_array() {
  put(nlohmann::json::array());
  nlohmann::json* at = stack_.empty() ? &root_ : (stack_.back()->is_array() ? &stack_.back()->back() : &(*stack_.back())[pending_key_]);
  stack_.push_back(at);
}
void ValueWriter::end_array() { stack_.pop_back(); }
void ValueWriter::begin_object() {
  put(nlohmann::json::object());
  nlohmann::json* at = stack_.empty() ? &root_ : (stack_.back()->is_array() ? &stack_.back()->back() : &(*stack_.back())[pending_key_]);
  stack_.push_back(at);
}
void ValueWriter::key(std::string_view k) { pending_key_ = std::string(k); }
void ValueWriter::end_object() { stack_.pop_back(); }
void ValueWriter::raw(std::string_view json_text) {
  nlohmann::json v = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) fail("spliced text is not one JSON value — keep only text a JSON writer made");
  put(std::move(v));
}

nlohmann::json ValueWriter::take() {
  DORVEK_ASSERT(stack_.empty(), "ValueWriter: unclosed container");
  return std::move(root_);
}

namespace {
// Fills `n` in place: a large array or object costs one allocation for its children and no moves.
void fill_node(JNode& n, const nlohmann::json& v) {
  using K = JNode::Kind;
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: n.kind = K::Null; break;
    case nlohmann::json::value_t::boolean: n.kind = K::Bool; n.b = v.get<bool>(); break;
    case nlohmann::json::value_t::number_unsigned: n.kind = K::UInt; n.u = v.get<uint64_t>(); break;
    case nlohmann::json::value_t::number_integer: {
      const auto i = v.get<int64_t>();
      if (i >= 0) { n.kind = K::UInt; n.u = static_cast<uint64_t>(i); }
      else { n.kind = K::Int; n.i = i; }
      break;
    }
    case nlohmann::json::value_t::number_float: n.kind = K::Float; n.f = v.get<double>(); break;
    case nlohmann::json::value_t::string: n.kind = K::String; n.s = v.get_ref<const std::string&>(); break;
    case nlohmann::json::value_t::array: {
      n.kind = K::Array;
      n.items.resize(v.size());
      size_t i = 0;
      for (const auto& item : v) fill_node(n.items[i++], item);
      break;
    }
    case nlohmann::json::value_t::object: {
      n.kind = K::Object;
      n.members.resize(v.size());
      size_t i = 0;
      for (auto it = v.begin(); it != v.end(); ++it, ++i) {
        n.members[i].first = it.key();
        fill_node(n.members[i].second, it.value());
      }
      break;
    }
    case nlohmann::json::value_t::binary: n.kind = K::Null; break;
  }
}
}  // namespace

JNode to_node(const nlohmann::json& v) {
  JNode n;
  fill_node(n, v);
  return n;
}

namespace {
void emit(std::string& out, const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    case nlohmann::json::value_t::binary: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(v.get<int64_t>()); break;
    case nlohmann::json::value_t::number_float: {
      const double d = v.get<double>();
      out += std::isfinite(d) ? json_f64(d) : "null";
      break;
    }
    case nlohmann::json::value_t::string: append_json_string(out, v.get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        emit(out, item);
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, it.key());
        out += ':';
        emit(out, it.value());
      }
      out += '}';
      break;
    }
  }
}

// An upper bound of most values' text, so a value holding one long string (a base64 payload) is
// written into one buffer: each string's bytes plus room for a few escapes, each scalar's digits.
size_t text_size_hint(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::string: {
      const size_t n = v.get_ref<const std::string&>().size();
      return n + n / 16 + 2;
    }
    case nlohmann::json::value_t::array: {
      size_t n = 2;
      for (const auto& item : v) n += text_size_hint(item) + 1;
      return n;
    }
    case nlohmann::json::value_t::object: {
      size_t n = 2;
      for (auto it = v.begin(); it != v.end(); ++it) n += it.key().size() + 4 + text_size_hint(it.value());
      return n;
    }
    default: return 24;
  }
}
}  // namespace

std::string value_text(const nlohmann::json& v) {
  std::string out;
  out.reserve(text_size_hint(v));
  emit(out, v);
  return out;
}

}  // namespace dorvek::serial
