/*
 * Builds JSON from a stream of writer calls and converts between nlohmann trees, JNode trees and
 * compact text. ValueWriter grows a tree through a stack of pointers to the open containers.
 * SortedTextWriter writes text straight into one buffer and puts an object's members in order when
 * that object closes. Both expect a key before each object member and hand over the result in take
 * once every container is closed. emit turns a tree into text for value_text, and also rewrites
 * text spliced into SortedTextWriter.
 */
#include "dorvek_serial/json_value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"

namespace dorvek::serial {

// A value lands at the root, at the end of the open array, or under the pending key of the open
// object. Assigning through [] means a repeated key replaces the earlier value.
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
// Non-negative numbers are stored as unsigned, so 5 has the same stored type whether it came
// through sint or uint.
void ValueWriter::sint(int64_t v) {
  if (v >= 0) put(static_cast<uint64_t>(v));
  else put(v);
}
// Widening keeps the float's exact value, so 0.1f appears in text as 0.10000000149011612 rather
// than 0.1.
void ValueWriter::f32(float v) { f64(static_cast<double>(v)); }
void ValueWriter::f64(double v) {
  if (std::isfinite(v)) put(v);
  else put(nullptr);
}
void ValueWriter::string(std::string_view v) { put(std::string(v)); }

void ValueWriter::begin_array() {
  put(nlohmann::json::array());
  // The empty container is already in its parent, so its address is looked up there. pending_key_
  // still names it, because put reads the key without clearing it.
  nlohmann::json* at = stack_.empty() ? &root_ : (stack_.back()->is_array() ? &stack_.back()->back() : &(*stack_.back())[pending_key_]);
  // The stored pointers stay valid because only the innermost open container receives values.
  // Growing it may move its children, but those are already closed and no longer on the stack.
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

// have_root_ stays set, so one writer serves one document and a later root value trips the
// assertion in put.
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
      // Mirrors ValueWriter::sint: a non-negative signed number becomes UInt, so the readers meet
      // Int only for negatives in trees made here.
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

// The offsets in the nodes keep JNode's defaults, since a value tree has no text to point into.
JNode to_node(const nlohmann::json& v) {
  JNode n;
  fill_node(n, v);
  return n;
}

namespace {
// Writes no blanks. Object members come out in the tree's iteration order, which for
// nlohmann::json's default object type is sorted by key.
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
      // json_f64 would spell NaN or an infinity in a form JSON does not have, hence the check
      // first.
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
      // A 1600-byte string is given 1600 + 100 + 2 = 1702 bytes. Text with more escapes than that
      // still works; the output string just grows.
      return n + n / 16 + 2;
    }
    case nlohmann::json::value_t::array: {
      size_t n = 2;
      for (const auto& item : v) n += text_size_hint(item) + 1;
      return n;
    }
    case nlohmann::json::value_t::object: {
      size_t n = 2;
      // The 4 covers the key's two quotes, the colon and a comma.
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

// ---- SortedTextWriter -------------------------------------------------------------------------

// The text lives in the buffer's first len_ bytes; the rest is room, grown at least twofold at a
// time (the text copied, the room left as it is), so each write is a copy into room made sure of
// once.
char* SortedTextWriter::room(size_t n) {
  // len_ never exceeds cap_, so the subtraction cannot wrap. With 250 of 256 bytes used and 10
  // wanted, the new capacity is 512. The returned pointer holds only until the next call that
  // grows the buffer.
  if (cap_ - len_ < n) {
    const size_t cap = std::max({len_ + n, cap_ * 2, size_t(256)});
    auto grown = std::make_unique_for_overwrite<char[]>(cap);
    if (len_ > 0) std::memcpy(grown.get(), buf_.get(), len_);
    buf_ = std::move(grown);
    cap_ = cap;
  }
  return buf_.get() + len_;
}

void SortedTextWriter::put(std::string_view text) {
  std::memcpy(room(text.size()), text.data(), text.size());
  len_ += text.size();
}

void SortedTextWriter::put_string(std::string_view s) {
  // The flag only ever goes from true to false, so after the first bad string no further text is
  // checked.
  if (valid_utf8_ && !serial::valid_utf8(s)) valid_utf8_ = false;
  // A short text gets room for every byte escaped; a long one is measured first.
  const size_t most = s.size() <= 4096 ? 6 * s.size() + 2 : json_string_size(s);
  char* p = room(most);
  // len_ advances by what was written, not by what was reserved; write_json_string returns the
  // position after the closing quote.
  len_ = static_cast<size_t>(write_json_string(p, s) - buf_.get());
}

// Runs before every value. need_comma_ is false just after an opening bracket or a key and true
// after a finished value, so the first element and a member's value get no comma.
void SortedTextWriter::sep() {
  DORVEK_ASSERT(!open_.empty() || len_ == 0, "SortedTextWriter: a second root value");
  if (need_comma_) put(",");
  need_comma_ = true;
}

void SortedTextWriter::null() { sep(); put("null"); }
void SortedTextWriter::boolean(bool v) { sep(); put(v ? "true" : "false"); }
void SortedTextWriter::uint(uint64_t v) {
  sep();
  // The longest 64-bit integer takes 20 characters, sign included, so to_chars always fits in 24.
  char* p = room(24);
  len_ = static_cast<size_t>(std::to_chars(p, p + 24, v).ptr - buf_.get());
}
void SortedTextWriter::sint(int64_t v) {
  sep();
  char* p = room(24);
  len_ = static_cast<size_t>(std::to_chars(p, p + 24, v).ptr - buf_.get());
}
void SortedTextWriter::f32(float v) { f64(static_cast<double>(v)); }
void SortedTextWriter::f64(double v) {
  sep();
  put(std::isfinite(v) ? json_f64(v) : "null");
}
void SortedTextWriter::string(std::string_view v) {
  sep();
  put_string(v);
}

void SortedTextWriter::begin_array() {
  sep();
  open_.push_back(Open{false, len_, members_.size()});
  put("[");
  need_comma_ = false;
}
void SortedTextWriter::end_array() {
  DORVEK_ASSERT(!open_.empty() && !open_.back().object, "SortedTextWriter: no array to close");
  open_.pop_back();
  put("]");
  need_comma_ = true;
}
void SortedTextWriter::begin_object() {
  sep();
  // Pushed after the separator and before the brace is written, so len_ is the offset of the brace
  // itself. sort_members counts from it to find the first member's byte.
  open_.push_back(Open{true, len_, members_.size()});
  put("{");
  need_comma_ = false;
}
void SortedTextWriter::key(std::string_view k) {
  DORVEK_ASSERT(!open_.empty() && open_.back().object, "SortedTextWriter: a key outside an object");
  if (need_comma_) put(",");
  // Recorded after the comma, so text_at is the key's opening quote and the comma sits at text_at
  // - 1, which sort_members relies on. keys_ keeps the key unescaped, so ordering compares the
  // real bytes and not their escaped form.
  members_.push_back(Member{keys_.size(), k.size(), len_});
  keys_ += k;
  put_string(k);
  put(":");
  need_comma_ = false;
}
void SortedTextWriter::end_object() {
  DORVEK_ASSERT(!open_.empty() && open_.back().object, "SortedTextWriter: no object to close");
  const Open open = open_.back();
  open_.pop_back();
  // Sorting must come before the entries are dropped, as it still needs the keys. Objects nested
  // inside have already removed their own entries, so everything from first_member on belongs to
  // this object.
  sort_members(open);
  if (open.first_member < members_.size()) keys_.resize(members_[open.first_member].key_at);
  members_.resize(open.first_member);
  put("}");
  need_comma_ = true;
}

// Puts the closing object's members in key order (a repeated key: its last value, in its place).
void SortedTextWriter::sort_members(const Open& open) {
  const size_t first = open.first_member;
  const size_t n = members_.size() - first;
  bool ordered = true;
  // Equal neighbours count as out of order too, so a repeated key reaches the pass below that
  // drops its earlier values.
  for (size_t i = first + 1; i < members_.size() && ordered; ++i) ordered = key_of(members_[i - 1]) < key_of(members_[i]);
  if (ordered) return;
  // Member i's text runs from its key to the comma before the next member, or to the end.
  auto end_of = [&](size_t i) { return i + 1 < members_.size() ? members_[i + 1].text_at - 1 : len_; };
  order_.resize(n);
  for (size_t i = 0; i < n; ++i) order_[i] = first + i;
  auto before = [&](size_t a, size_t b) { return key_of(members_[a]) < key_of(members_[b]); };
  if (n <= 16) {
    // A record's few members: an insertion sort, stable and with no buffer of its own.
    for (size_t j = 1; j < n; ++j) {
      const size_t m = order_[j];
      size_t k = j;
      // The strict comparison stops at an equal key, which keeps repeated keys in the order they
      // were written.
      for (; k > 0 && before(m, order_[k - 1]); --k) order_[k] = order_[k - 1];
      order_[k] = m;
    }
  } else {
    std::stable_sort(order_.begin(), order_.end(), before);
  }
  // Members written as "b":1, "a":2, "b":3 sort to a, b, b. The first b is skipped because the
  // same key follows, leaving "a":2,"b":3.
  scratch_.clear();
  for (size_t j = 0; j < n; ++j) {
    const size_t i = order_[j];
    if (j + 1 < n && key_of(members_[i]) == key_of(members_[order_[j + 1]])) continue;  // a later value follows
    if (!scratch_.empty()) scratch_ += ',';
    scratch_.append(buf_.get() + members_[i].text_at, end_of(i) - members_[i].text_at);
  }
  // The pieces are gathered in scratch_ first because source and target overlap. The result is
  // never longer than the original, so no room is asked for. Offsets kept for enclosing objects
  // lie before this brace and stay correct.
  std::memcpy(buf_.get() + open.at + 1, scratch_.data(), scratch_.size());
  len_ = open.at + 1 + scratch_.size();
}

void SortedTextWriter::raw(std::string_view json_text) {
  // Parsing and checking come before sep, so refused text leaves no stray comma in the buffer.
  // Writing the parsed tree back out also gives the spliced objects sorted keys and no blanks.
  const nlohmann::json v = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) fail("spliced text is not one JSON value — keep only text a JSON writer made");
  sep();
  std::string text;
  emit(text, v);
  put(text);
}

std::string SortedTextWriter::take() {
  DORVEK_ASSERT(open_.empty(), "SortedTextWriter: unclosed container");
  std::string text(buf_.get(), len_);
  len_ = 0;
  return text;
}

}  // namespace dorvek::serial
