/*
 * Turns the bytes of one OSC packet into a tree of messages and bundles, or into an error with a
 * kind and a position. parse_at_depth picks the parser by the first byte, and parse_bundle calls
 * it again for each element, one level deeper. A Cursor carries the read position through the
 * helpers, and the first failure is passed straight up, so no partial packet is returned.
 * messages() later flattens the tree into a list.
 */
#include "dorvek_osc/wire.hpp"

#include <cstring>
#include <string_view>
#include <utility>

#include "dorvek_serial/text.hpp"

namespace dorvek::osc {

namespace {

using Kind = WireError::Kind;

template <class T>
using Res = Result<T, WireError>;

Unexpected<WireError> fail(Kind k, std::size_t pos = 0) { return unexpected(WireError::at(k, pos)); }

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::uint64_t be64(const std::uint8_t* p) {
  return (std::uint64_t{be32(p)} << 32) | be32(p + 4);
}

// The read position over one packet's bytes. Every read tests the bytes left before it reads.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : b_(bytes) {}

  std::size_t pos() const { return pos_; }
  std::size_t left() const { return b_.size() - pos_; }
  bool at_end() const { return pos_ == b_.size(); }
  const std::uint8_t* here() const { return b_.data() + pos_; }
  // Makes no check itself: callers compare n with left() first, because left() would wrap around
  // if pos_ went past the end.
  void skip(std::size_t n) { pos_ += n; }

  // One NUL-terminated string, padded with zero bytes to a multiple of 4, as a view of its bytes.
  Res<std::string_view> string() {
    const std::size_t end = b_.size();
    if (at_end()) return fail(Kind::Truncated, end);
    const void* nul = std::memchr(here(), 0, left());
    if (nul == nullptr) return fail(Kind::Truncated, end);
    const std::size_t n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - here());
    const std::string_view text(reinterpret_cast<const char*>(here()), n);
    const std::size_t valid = serial::utf8_valid_up_to(text);
    if (valid != n) return fail(Kind::BadUtf8, pos_ + valid);
    // The terminating NUL takes part in the padding, so a length that is already a multiple of 4
    // gains four zero bytes: n = 3 spans 4, n = 4 spans 8.
    const std::size_t span = n / 4 * 4 + 4;
    if (span > left()) return fail(Kind::Truncated, end);
    for (std::size_t k = n; k < span; ++k)
      if (here()[k] != 0) return fail(Kind::BadPadding, pos_ + n);
    pos_ += span;
    // The view points into the packet's bytes, so callers copy the text that the packet keeps.
    return text;
  }

  Res<std::uint64_t> u64() {
    if (left() < 8) return fail(Kind::Truncated, pos_);
    const std::uint64_t v = be64(here());
    pos_ += 8;
    return v;
  }

  Res<std::uint32_t> u32() {
    if (left() < 4) return fail(Kind::Truncated, pos_);
    const std::uint32_t v = be32(here());
    pos_ += 4;
    return v;
  }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
};

Res<Value> read_blob(Cursor& c) {
  const std::size_t size_pos = c.pos();
  auto size = c.u32();
  if (!size) return unexpected(size.error());
  // The size is signed on the wire: 0xFFFFFFFF becomes -1 and is refused as BadSize.
  const auto n = static_cast<std::int32_t>(*size);
  if (n < 0) return fail(Kind::BadSize, size_pos);
  const auto len = static_cast<std::size_t>(n);
  // Tested before the copy, so a size larger than the bytes left does not lead to an allocation.
  if (len > c.left()) return fail(Kind::Truncated, c.pos());
  Blob data(c.here(), c.here() + len);
  c.skip(len);
  // A blob has no terminator, unlike a string: 5 bytes take 3 of padding and 4 take none.
  const std::size_t pad = (4 - len % 4) % 4;
  const std::size_t data_end = c.pos();
  if (pad > c.left()) return fail(Kind::Truncated, data_end);
  for (std::size_t k = 0; k < pad; ++k)
    if (c.here()[k] != 0) return fail(Kind::BadPadding, data_end);
  c.skip(pad);
  return Value(std::move(data));
}

Res<Value> read_arg(Cursor& c, char tag, std::size_t tag_pos) {
  switch (tag) {
    case 'i':
    case 'f': {
      auto v = c.u32();
      if (!v) return unexpected(v.error());
      if (tag == 'i') return Value(static_cast<std::int32_t>(*v));
      float f;
      // Keeps the bit pattern, so 0x3f800000 becomes 1.0f; a cast would convert the integer's
      // value instead.
      std::memcpy(&f, &*v, sizeof f);
      return Value(f);
    }
    case 'h':
    case 'd':
    case 't': {
      auto v = c.u64();
      if (!v) return unexpected(v.error());
      if (tag == 'h') return Value(static_cast<std::int64_t>(*v));
      if (tag == 't') return Value(TimeTag{*v});
      double d;
      std::memcpy(&d, &*v, sizeof d);
      return Value(d);
    }
    case 's': {
      auto s = c.string();
      if (!s) return unexpected(s.error());
      return Value(std::string(*s));
    }
    case 'b': return read_blob(c);
    // For T, F and N the tag itself is the value, so the cursor does not move.
    case 'T': return Value(true);
    case 'F': return Value(false);
    case 'N': return Value(Nil{});
    default: return unexpected(WireError{Kind::UnknownTag, tag_pos, tag});
  }
}

Res<Packet> parse_message(Cursor& c) {
  auto address = c.string();
  if (!address) return unexpected(address.error());
  Message m{std::string(*address), {}};
  // A message that ends after its address is accepted with no arguments. A tag string of just ","
  // gives the same result.
  if (c.at_end()) return Packet{std::move(m)};
  const std::size_t tags_pos = c.pos();
  auto tags = c.string();
  if (!tags) return unexpected(tags.error());
  if (tags->empty() || tags->front() != ',') return fail(Kind::NoTypeTags, tags_pos);
  m.args.reserve(tags->size() - 1);
  for (std::size_t k = 1; k < tags->size(); ++k) {
    // The position names the tag's own byte: in "/a" followed by ",S" the tags start at 4, so the
    // S is reported at 5.
    auto v = read_arg(c, (*tags)[k], tags_pos + k);
    if (!v) return unexpected(v.error());
    m.args.push_back(std::move(*v));
  }
  if (!c.at_end()) return fail(Kind::TrailingBytes, c.pos());
  return Packet{std::move(m)};
}

Res<Packet> parse_bundle(Cursor& c, std::span<const std::uint8_t> bytes, std::size_t depth) {
  auto head = c.string();
  if (!head) return unexpected(head.error());
  if (*head != "#bundle") return fail(Kind::NotPacket);
  auto time = c.u64();
  if (!time) return unexpected(time.error());
  Bundle b{*time, {}};
  while (!c.at_end()) {
    const std::size_t size_pos = c.pos();
    auto size = c.u32();
    if (!size) return unexpected(size.error());
    const auto n = static_cast<std::int32_t>(*size);
    // A size of 6 fails here. A size of 0 passes and is then refused by parse_at_depth as Empty.
    if (n < 0 || n % 4 != 0) return fail(Kind::BadSize, size_pos);
    const auto len = static_cast<std::size_t>(n);
    if (len > c.left()) return fail(Kind::Truncated, c.pos());
    // The element is parsed with a cursor of its own over exactly len bytes, so it cannot read
    // into its neighbour. This cursor has not moved meanwhile and is advanced below.
    auto element = parse_at_depth(bytes.subspan(c.pos(), len), depth + 1);
    if (!element) return unexpected(element.error());
    b.elements.push_back(std::move(*element));
    c.skip(len);
  }
  return Packet{std::move(b)};
}

// A message takes the time of the innermost bundle around it: inside bundle 2 within bundle 1 it
// gets 2, and outside a bundle it gets no time. The entries point into p, so the packet has to
// outlive them unchanged.
void flatten(const Packet& p, std::optional<std::uint64_t> time, std::vector<TimedMessage>& out) {
  if (const Message* m = p.message()) {
    out.push_back({time, m});
    return;
  }
  const Bundle& b = *p.bundle();
  for (const Packet& e : b.elements) flatten(e, b.time, out);
}

}  // namespace

const char* kind_name(WireError::Kind k) {
  switch (k) {
    case Kind::Truncated: return "Truncated";
    case Kind::Empty: return "Empty";
    case Kind::NotPacket: return "NotPacket";
    case Kind::BadPadding: return "BadPadding";
    case Kind::BadUtf8: return "BadUtf8";
    case Kind::NoTypeTags: return "NoTypeTags";
    case Kind::UnknownTag: return "UnknownTag";
    case Kind::BadSize: return "BadSize";
    case Kind::TrailingBytes: return "TrailingBytes";
    case Kind::TooDeep: return "TooDeep";
  }
  return "?";
}

Result<Packet, WireError> parse_at_depth(std::span<const std::uint8_t> bytes, std::size_t depth) {
  // Bundles nest by recursion, so this limit is what bounds the stack a packet can use.
  if (depth > kMaxDepth) return fail(Kind::TooDeep);
  if (bytes.empty()) return fail(Kind::Empty);
  Cursor c(bytes);
  if (bytes[0] == '#') return parse_bundle(c, bytes, depth);
  if (bytes[0] == '/') return parse_message(c);
  return fail(Kind::NotPacket);
}

std::vector<TimedMessage> Packet::messages() const {
  std::vector<TimedMessage> out;
  flatten(*this, std::nullopt, out);
  return out;
}

}  // namespace dorvek::osc
