#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <span>

#include "dorvek_serial/json_node.hpp"
#include "dorvek_serial/text.hpp"

namespace dorvek::serial {

namespace {
constexpr uint32_t kFlattenDepth = 256;
}

std::string Error::to_string() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

void fail(std::string message) { throw Fault(std::move(message)); }
void fail_at(uint32_t offset, std::string message) { throw Fault(std::move(message), offset); }

const JNode* JNode::find(std::string_view key) const {
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

JNode::~JNode() {
  // Shallow nodes drop their children by recursion; below a depth the rest of a subtree is moved
  // into one list first, so dropping it recurses no deeper.
  if (depth < kFlattenDepth || (items.empty() && members.empty())) return;
  std::vector<JNode> pending;
  auto take = [&](JNode& n) {
    for (auto& item : n.items) pending.push_back(std::move(item));
    for (auto& member : n.members) pending.push_back(std::move(member.second));
    n.items.clear();
    n.members.clear();
  };
  take(*this);
  while (!pending.empty()) {
    JNode n = std::move(pending.back());
    pending.pop_back();
    take(n);
  }
}

void too_deep(const JNode& n) {
  fail_at(n.begin == kNoOffset ? kNoOffset : n.begin + 1, "recursion limit exceeded");
}

Error positioned(std::string message, std::string_view text, uint32_t offset) {
  const size_t upto = std::min<size_t>(offset, text.size());
  uint32_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < upto; ++i)
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  return Error{std::move(message), line, static_cast<uint32_t>(upto - line_start)};
}

namespace {

// `consumed`: the bytes read up to and including the one the error names.
struct SyntaxError {
  std::string message;
  size_t consumed;
};

// A container being read, with the key of the member whose value is being read. Its completed
// elements or members wait in the parser's shared lists from `first` on, and move into the node
// when it closes, into a list of their exact number.
struct Open {
  JNode node;
  std::string key;
  uint32_t key_end = kNoOffset;
  size_t first = 0;
};

class Parser {
 public:
  // `keep`: when set, the root object's members named in it are built and every other member's
  // value is only read for its syntax.
  explicit Parser(std::string_view t, std::optional<std::span<const std::string_view>> keep = std::nullopt)
      : t_(t), keep_(keep) {}

  // Reads the whole text into out.root; on a syntax error, out keeps what was completed before it.
  void document(Parsed& out) {
    try {
      value_tree(out);
      skip_ws();
      if (p_ < t_.size()) error("trailing characters");
    } catch (const SyntaxError& e) {
      // Close what was open: containers cut off end past every position of the text.
      while (!stack_.empty()) attach(take_top(kCutOff), out);
      out.syntax = positioned(e.message, t_, static_cast<uint32_t>(std::min<size_t>(e.consumed, kCutOff - 1)));
      out.syntax_at = static_cast<uint32_t>(std::min<size_t>(e.consumed, kCutOff - 1));
    }
  }

 private:
  [[noreturn]] void error(std::string msg) { throw SyntaxError{std::move(msg), eof() ? p_ : p_ + 1}; }
  // An error naming the byte at `pos`.
  [[noreturn]] void error_at(std::string msg, size_t pos) {
    throw SyntaxError{std::move(msg), pos >= t_.size() ? t_.size() : pos + 1};
  }

  void skip_ws() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
  }
  bool eof() const { return p_ >= t_.size(); }
  uint32_t here() const { return static_cast<uint32_t>(std::min<size_t>(p_, kCutOff - 1)); }

  // A completed value joins the container it was read in, or becomes the root.
  void attach(JNode&& n, Parsed& out) {
    if (stack_.empty()) {
      out.root = std::move(n);
      out.has_root = true;
      return;
    }
    Open& top = stack_.back();
    if (top.node.kind == JNode::Kind::Array) {
      items_.push_back(std::move(n));
    } else {
      n.key_end = top.key_end;
      members_.emplace_back(std::move(top.key), std::move(n));
    }
  }

  void open(JNode::Kind kind) {
    Open o;
    o.node.kind = kind;
    o.node.begin = here();
    o.node.depth = static_cast<uint32_t>(stack_.size() + 1);
    o.first = kind == JNode::Kind::Array ? items_.size() : members_.size();
    stack_.push_back(std::move(o));
    ++p_;
  }

  // The innermost open container, closed at `end` with the elements or members read into it.
  JNode take_top(uint32_t end) {
    Open& top = stack_.back();
    JNode n = std::move(top.node);
    n.end = end;
    if (n.kind == JNode::Kind::Array) gather(items_, top.first, n.items);
    else gather(members_, top.first, n.members);
    stack_.pop_back();
    return n;
  }
  template <typename T>
  static void gather(std::vector<T>& pending, size_t first, std::vector<T>& into) {
    into.reserve(pending.size() - first);
    into.insert(into.end(), std::make_move_iterator(pending.begin() + static_cast<std::ptrdiff_t>(first)),
                std::make_move_iterator(pending.end()));
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }

  void close(Parsed& out) {
    ++p_;
    attach(take_top(here()), out);
  }

  // Reads an object member's key and colon; the value follows.
  void key() {
    skip_ws();
    if (eof()) error("EOF while parsing an object");
    if (t_[p_] != '"') error("key must be a string");
    Open& top = stack_.back();
    top.key = string();
    top.key_end = here();
    drop_next_ = keep_ && stack_.size() == 1 && top.node.kind == JNode::Kind::Object &&
                 std::find(keep_->begin(), keep_->end(), top.key) == keep_->end();
    skip_ws();
    if (eof()) error("EOF while parsing an object");
    if (t_[p_] != ':') error("expected `:`");
    ++p_;
  }

  // Reads one value of any depth without recursion.
  void value_tree(Parsed& out) {
    for (;;) {
      // A value starts here.
      skip_ws();
      if (eof()) error("EOF while parsing a value");
      const char c = t_[p_];
      bool completed = true;
      if (drop_next_) {
        drop_next_ = false;
        skip_value();
      } else if (c == '[') {
        open(JNode::Kind::Array);
        skip_ws();
        if (eof()) error("EOF while parsing a list");
        if (t_[p_] == ']') close(out);
        else completed = false;
      } else if (c == '{') {
        open(JNode::Kind::Object);
        skip_ws();
        if (eof()) error("EOF while parsing an object");
        if (t_[p_] == '}') {
          close(out);
        } else {
          key();
          completed = false;
        }
      } else {
        attach(scalar(), out);
      }
      if (!completed) continue;
      // After a value: the next element or member, or the closing of containers.
      for (;;) {
        if (stack_.empty()) return;
        skip_ws();
        const bool array = stack_.back().node.kind == JNode::Kind::Array;
        if (eof()) error(array ? "EOF while parsing a list" : "EOF while parsing an object");
        if (t_[p_] == ',') {
          ++p_;
          skip_ws();
          if (!eof() && t_[p_] == (array ? ']' : '}')) error("trailing comma");
          if (!array) key();
          break;
        }
        if (t_[p_] == (array ? ']' : '}')) {
          close(out);
          continue;
        }
        error(array ? "expected `,` or `]`" : "expected `,` or `}`");
      }
    }
  }

  // Reads one value of any depth for its syntax alone, building nothing; the same grammar and
  // refusals as value_tree.
  void skip_value() {
    std::string open;  // the brackets of the containers being skipped, innermost last
    for (;;) {
      skip_ws();
      if (eof()) error("EOF while parsing a value");
      const char c = t_[p_];
      bool completed = true;
      if (c == '[' || c == '{') {
        const bool array = c == '[';
        open.push_back(c);
        ++p_;
        skip_ws();
        if (eof()) error(array ? "EOF while parsing a list" : "EOF while parsing an object");
        if (t_[p_] == (array ? ']' : '}')) {
          ++p_;
          open.pop_back();
        } else {
          if (!array) skip_key();
          completed = false;
        }
      } else {
        skip_scalar();
      }
      if (!completed) continue;
      for (;;) {
        if (open.empty()) return;
        skip_ws();
        const bool array = open.back() == '[';
        if (eof()) error(array ? "EOF while parsing a list" : "EOF while parsing an object");
        if (t_[p_] == ',') {
          ++p_;
          skip_ws();
          if (!eof() && t_[p_] == (array ? ']' : '}')) error("trailing comma");
          if (!array) skip_key();
          break;
        }
        if (t_[p_] == (array ? ']' : '}')) {
          ++p_;
          open.pop_back();
          continue;
        }
        error(array ? "expected `,` or `]`" : "expected `,` or `}`");
      }
    }
  }

  void skip_key() {
    skip_ws();
    if (eof()) error("EOF while parsing an object");
    if (t_[p_] != '"') error("key must be a string");
    string_into(nullptr);
    skip_ws();
    if (eof()) error("EOF while parsing an object");
    if (t_[p_] != ':') error("expected `:`");
    ++p_;
  }

  void skip_scalar() {
    const char c = t_[p_];
    switch (c) {
      case 'n': ident("null"); break;
      case 't': ident("true"); break;
      case 'f': ident("false"); break;
      case '"': string_into(nullptr); break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) (void)number();
        else error("expected value");
    }
  }

  JNode scalar() {
    const uint32_t begin = here();
    JNode n;
    const char c = t_[p_];
    switch (c) {
      case 'n': ident("null"); n.kind = JNode::Kind::Null; break;
      case 't': ident("true"); n.kind = JNode::Kind::Bool; n.b = true; break;
      case 'f': ident("false"); n.kind = JNode::Kind::Bool; n.b = false; break;
      case '"': n.kind = JNode::Kind::String; n.s = string(); break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) n = number();
        else error("expected value");
    }
    n.begin = begin;
    n.end = here();
    return n;
  }

  void ident(std::string_view word) {
    for (char w : word) {
      if (eof()) error("EOF while parsing a value");
      if (t_[p_] != w) error("expected ident");
      ++p_;
    }
  }

  // Four hex digits; a digit that is none is reported where it stands.
  uint32_t hex4() {
    if (t_.size() - p_ < 4) {
      p_ = t_.size();
      error("EOF while parsing a string");
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      const char c = t_[p_];
      uint32_t d = 0;
      if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
      else error("invalid escape");
      v = v * 16 + d;
    }
    return v;
  }

  static void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  std::string string() {
    std::string out;
    string_into(&out);
    return out;
  }

  static void put(std::string* out, char c) {
    if (out) out->push_back(c);
  }

  // Reads a string at its opening quote, its text into `out` when there is one.
  void string_into(std::string* out) {
    ++p_;  // opening quote
    const size_t start = p_;
    for (;;) {
      if (eof()) error("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(t_[p_]);
      if (c == '"') {
        ++p_;
        break;
      }
      if (c < 0x20) error("control character (\\u0000-\\u001F) found while parsing a string");  // names the byte
      if (c != '\\') {
        put(out, static_cast<char>(c));
        ++p_;
        continue;
      }
      ++p_;
      if (eof()) error("EOF while parsing a string");
      const char e = t_[p_++];
      switch (e) {
        case '"': put(out, '"'); break;
        case '\\': put(out, '\\'); break;
        case '/': put(out, '/'); break;
        case 'b': put(out, '\b'); break;
        case 'f': put(out, '\f'); break;
        case 'n': put(out, '\n'); break;
        case 'r': put(out, '\r'); break;
        case 't': put(out, '\t'); break;
        case 'u': {
          uint32_t cp = hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) error_at("lone leading surrogate in hex escape", p_ - 1);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A second escape must follow: refused at the character that stands in its place.
            if (eof()) error("EOF while parsing a string");
            if (t_[p_] != '\\') error("unexpected end of hex escape");
            ++p_;
            if (eof()) error("EOF while parsing a string");
            if (t_[p_] != 'u') error("unexpected end of hex escape");
            ++p_;
            const uint32_t lo = hex4();
            if (lo < 0xDC00 || lo > 0xDFFF) error_at("lone leading surrogate in hex escape", p_ - 1);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          if (out) put_utf8(*out, cp);
          break;
        }
        default: error_at("invalid escape", p_ - 1);
      }
    }
    if (!valid_utf8_simple(t_.substr(start, p_ - 1 - start))) error("invalid unicode code point");
  }

  static bool valid_utf8_simple(std::string_view s);

  JNode number() {
    const size_t start = p_;
    bool neg = false;
    if (t_[p_] == '-') {
      neg = true;
      ++p_;
    }
    if (eof()) error("EOF while parsing a value");
    if (t_[p_] == '0') {
      ++p_;
      if (!eof() && t_[p_] >= '0' && t_[p_] <= '9') error("invalid number");
    } else if (t_[p_] >= '1' && t_[p_] <= '9') {
      while (!eof() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
    } else {
      error("invalid number");
    }
    bool is_float = false;
    if (!eof() && t_[p_] == '.') {
      is_float = true;
      ++p_;
      if (eof() || !(t_[p_] >= '0' && t_[p_] <= '9')) error(eof() ? "EOF while parsing a value" : "invalid number");
      while (!eof() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
    }
    if (!eof() && (t_[p_] == 'e' || t_[p_] == 'E')) {
      is_float = true;
      ++p_;
      if (!eof() && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
      if (eof() || !(t_[p_] >= '0' && t_[p_] <= '9')) error(eof() ? "EOF while parsing a value" : "invalid number");
      while (!eof() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
    }
    const std::string_view text = t_.substr(start, p_ - start);
    JNode n;
    if (!is_float) {
      if (!neg) {
        uint64_t u = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), u);
        if (r.ec == std::errc()) {
          n.kind = JNode::Kind::UInt;
          n.u = u;
          return n;
        }
      } else {
        int64_t i = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), i);
        if (r.ec == std::errc() && i != 0) {
          n.kind = JNode::Kind::Int;
          n.i = i;
          return n;
        }
      }
    }
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow is refused.
      bool has_digit = false;
      for (char c : text) has_digit |= (c >= '1' && c <= '9');
      const auto e = text.find_first_of("eE");
      const bool big = e != std::string_view::npos ? text[e + 1] != '-' : true;
      if (has_digit && big) error_at("number out of range", p_ - 1);
      d = neg ? -0.0 : 0.0;
    }
    if (!std::isfinite(d)) error_at("number out of range", p_ - 1);
    n.kind = JNode::Kind::Float;
    n.f = d;
    return n;
  }

  std::string_view t_;
  size_t p_ = 0;
  std::vector<Open> stack_;
  std::vector<JNode> items_;  // completed elements of the open arrays, innermost last
  std::vector<std::pair<std::string, JNode>> members_;  // completed members of the open objects
  std::optional<std::span<const std::string_view>> keep_;
  bool drop_next_ = false;  // the value after the key just read is a root member not kept
};

bool Parser::valid_utf8_simple(std::string_view s) { return valid_utf8(s); }

}  // namespace

Parsed parse_json_partial(std::string_view text) {
  Parsed out;
  Parser(text).document(out);
  return out;
}

Res<JNode> parse_json(std::string_view text) {
  Parsed p = parse_json_partial(text);
  if (p.syntax) return unexpected(std::move(*p.syntax));
  return std::move(p.root);
}

Res<JNode> parse_json_members(std::string_view text, std::span<const std::string_view> keys) {
  Parsed p;
  Parser(text, keys).document(p);
  if (p.syntax) return unexpected(std::move(*p.syntax));
  return std::move(p.root);
}

}  // namespace dorvek::serial
