/*
 * Lays out compact JSON text so that short or flat values stay on one line and larger ones are
 * broken over indented lines. reshape starts emit at the root value. emit asks measure how long
 * the value would be on one line, then either copies it through write_one_line or opens it and
 * calls itself for each element. Positions into the text are handed from call to call, so the
 * input is read in place without building a tree. The input must have no whitespace between its
 * tokens, because emit steps over exactly one byte for each colon and comma.
 */
#include "vesk_format/shape.hpp"

namespace vesk::shape {

namespace {

bool opens(char c) { return c == '[' || c == '{'; }
bool closes(char c) { return c == ']' || c == '}'; }

// The position just after the string literal that starts at `pos` (a backslash skips the character
// after it).
size_t string_end(std::string_view t, size_t pos) {
  size_t i = pos + 1;
  while (i < t.size()) {
    if (t[i] == '\\') {
      i += 2;
      continue;
    }
    if (t[i] == '"') return i + 1;
    ++i;
  }
  // Text that ends inside a string, or on a backslash, gives the text's size, so the result is
  // never past the end.
  return t.size();
}

struct Extent {
  size_t end = 0;          // just after the value
  size_t one_line = 0;     // bytes of its one-line form
  bool nested = false;     // a container inside a container
};

Extent measure(std::string_view t, size_t pos) {
  Extent e;
  const char c = t[pos];
  if (c == '"') {
    e.end = string_end(t, pos);
  } else if (opens(c)) {
    size_t depth = 0;
    size_t spaces = 0;
    size_t i = pos;
    while (i < t.size()) {
      const char ch = t[i];
      if (ch == '"') {
        i = string_end(t, i);
        continue;
      }
      if (opens(ch)) {
        if (depth > 0) e.nested = true;
        ++depth;
      } else if (closes(ch)) {
        // The first character read is an opener, so depth is at least 1 when a closer arrives and
        // cannot wrap below zero.
        if (--depth == 0) {
          ++i;
          break;
        }
      } else if (ch == ',' || ch == ':') {
        ++spaces;
      }
      ++i;
    }
    e.end = i;
    // For {"a":[1,2]} this is 11 bytes plus one comma and one colon, so 13, the length of {"a":
    // [1, 2]}.
    e.one_line = (e.end - pos) + spaces;
    return e;
  } else {
    size_t i = pos;
    while (i < t.size() && t[i] != ',' && !closes(t[i])) ++i;
    e.end = i;
  }
  e.one_line = e.end - pos;
  return e;
}

// The one-line form: a space after every comma and colon outside strings.
void write_one_line(std::string_view t, size_t pos, size_t end, std::string& out) {
  size_t i = pos;
  while (i < end) {
    const char ch = t[i];
    if (ch == '"') {
      const size_t e = string_end(t, i);
      out.append(t.substr(i, e - i));
      i = e;
      continue;
    }
    out.push_back(ch);
    if (ch == ',' || ch == ':') out.push_back(' ');
    ++i;
  }
}

void indent(std::string& out, size_t n) { out.append(n, ' '); }

}  // namespace

size_t emit(std::string_view t, size_t pos, size_t depth, size_t column, std::string& out) {
  if (pos >= t.size()) return pos;
  const Extent e = measure(t, pos);
  const char c = t[pos];
  const bool container = opens(c);
  // A container without inner containers stays on one line even past kLineWidth; the width decides
  // only for nested ones.
  if (!container || e.end - pos == 2 || !e.nested || column + e.one_line <= kLineWidth) {
    write_one_line(t, pos, e.end, out);
    return e.end;
  }
  const bool object = c == '{';
  const size_t inner = 2 * (depth + 1);
  out.push_back(c);
  size_t i = pos + 1;
  bool first = true;
  while (i < t.size() && !closes(t[i])) {
    out.append(first ? "\n" : ",\n");
    first = false;
    indent(out, inner);
    size_t col = inner;
    if (object) {
      const size_t key_end = string_end(t, i);
      out.append(t.substr(i, key_end - i));
      out.append(": ");
      // The key's quotes are part of its length: "name" at depth 0 gives 2 + 6 + 2, so its value
      // starts at column 10.
      col += (key_end - i) + 2;
      i = key_end + 1;  // past the colon
    }
    i = emit(t, i, depth + 1, col, out);
    // The comma is consumed here but written at the top of the next round, so no comma follows the
    // last element.
    if (i < t.size() && t[i] == ',') ++i;
  }
  out.push_back('\n');
  indent(out, 2 * depth);
  out.push_back(object ? '}' : ']');
  return i + 1;
}

std::string reshape(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() * 2);
  emit(compact, 0, 0, 0, out);
  return out;
}

}  // namespace vesk::shape
