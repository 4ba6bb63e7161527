#include <charconv>
#include <cmath>

#include "dorvek_serial/json_node.hpp"
#include "dorvek_serial/text.hpp"

namespace dorvek::serial {

std::string Error::to_string() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

void fail(std::string message) { throw Fault(std::move(message)); }

const JNode* JNode::find(std::string_view key) const {
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

namespace {

struct SyntaxError {
  std::string message;
  size_t pos;
  bool at_eof;
};

class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  JNode document() {
    JNode v = value(0);
    skip_ws();
    if (p_ < t_.size()) error("trailing characters");
    return v;
  }

  Error to_error(const SyntaxError& e) const {
    uint32_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < e.pos && i < t_.size(); ++i)
      if (t_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    const size_t col = e.pos - line_start + (e.at_eof ? 0 : 1);
    return Error{e.message, line, static_cast<uint32_t>(col)};
  }

 private:
  [[noreturn]] void error(std::string msg) { throw SyntaxError{std::move(msg), p_, p_ >= t_.size()}; }
  [[noreturn]] void error_at(std::string msg, size_t pos) {
    throw SyntaxError{std::move(msg), pos, pos >= t_.size()};
  }

  void skip_ws() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
  }
  bool eof() const { return p_ >= t_.size(); }

  JNode value(int depth) {
    skip_ws();
    if (eof()) error("EOF while parsing a value");
    JNode n;
    const char c = t_[p_];
    switch (c) {
      case 'n': ident("null"); n.kind = JNode::Kind::Null; return n;
      case 't': ident("true"); n.kind = JNode::Kind::Bool; n.b = true; return n;
      case 'f': ident("false"); n.kind = JNode::Kind::Bool; n.b = false; return n;
      case '"': n.kind = JNode::Kind::String; n.s = string(); return n;
      case '[': return array(depth + 1);
      case '{': return object(depth + 1);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        error("expected value");
    }
  }

  void ident(std::string_view word) {
    for (char w : word) {
      if (eof()) error("EOF while parsing a value");
      if (t_[p_] != w) error("expected ident");
      ++p_;
    }
  }

  JNode array(int depth) {
    if (depth >= kMaxDepth) error("recursion limit exceeded");
    ++p_;
    JNode n;
    n.kind = JNode::Kind::Array;
    skip_ws();
    if (eof()) error("EOF while parsing a list");
    if (t_[p_] == ']') {
      ++p_;
      return n;
    }
    for (;;) {
      n.items.push_back(value(depth));
      skip_ws();
      if (eof()) error("EOF while parsing a list");
      if (t_[p_] == ',') {
        ++p_;
        skip_ws();
        if (!eof() && t_[p_] == ']') error("trailing comma");
        continue;
      }
      if (t_[p_] == ']') {
        ++p_;
        return n;
      }
      error("expected `,` or `]`");
    }
  }

  JNode object(int depth) {
    if (depth >= kMaxDepth) error("recursion limit exceeded");
    ++p_;
    JNode n;
    n.kind = JNode::Kind::Object;
    skip_ws();
    if (eof()) error("EOF while parsing an object");
    if (t_[p_] == '}') {
      ++p_;
      return n;
    }
    for (;;) {
      skip_ws();
      if (eof()) error("EOF while parsing an object");
      if (t_[p_] != '"') error("key must be a string");
      std::string key = string();
      skip_ws();
      if (eof()) error("EOF while parsing an object");
      if (t_[p_] != ':') error("expected `:`");
      ++p_;
      n.members.emplace_back(std::move(key), value(depth));
      skip_ws();
      if (eof()) error("EOF while parsing an object");
      if (t_[p_] == ',') {
        ++p_;
        skip_ws();
        if (!eof() && t_[p_] == '}') error("trailing comma");
        continue;
      }
      if (t_[p_] == '}') {
        ++p_;
        return n;
      }
      error("expected `,` or `}`");
    }
  }

  uint32_t hex4() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (eof()) error("EOF while parsing a string");
      const char c = t_[p_];
      uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
      else error("invalid escape");
      v = v * 16 + d;
      ++p_;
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
    ++p_;  // opening quote
    std::string out;
    const size_t start = p_;
    for (;;) {
      if (eof()) error("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(t_[p_]);
      if (c == '"') {
        ++p_;
        break;
      }
      if (c < 0x20) error("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        ++p_;
        continue;
      }
      ++p_;
      if (eof()) error("EOF while parsing a string");
      const char e = t_[p_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) error("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (p_ + 1 >= t_.size() || t_[p_] != '\\' || t_[p_ + 1] != 'u')
              error("unexpected end of hex escape");
            p_ += 2;
            const uint32_t lo = hex4();
            if (lo < 0xDC00 || lo > 0xDFFF) error("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          put_utf8(out, cp);
          break;
        }
        default: error_at("invalid escape", p_ - 1);
      }
    }
    if (!valid_utf8_simple(t_.substr(start, p_ - 1 - start))) error("invalid unicode code point");
    return out;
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
      if (has_digit && big) error_at("number out of range", start);
      d = neg ? -0.0 : 0.0;
    }
    if (!std::isfinite(d)) error_at("number out of range", start);
    n.kind = JNode::Kind::Float;
    n.f = d;
    return n;
  }

  std::string_view t_;
  size_t p_ = 0;
};

bool Parser::valid_utf8_simple(std::string_view s) { return valid_utf8(s); }

}  // namespace

Res<JNode> parse_json(std::string_view text) {
  Parser p(text);
  try {
    return p.document();
  } catch (const SyntaxError& e) {
    return unexpected(p.to_error(e));
  }
}

}  // namespace dorvek::serial
