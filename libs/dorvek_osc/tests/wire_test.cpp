/*
 * Parses OSC datagrams built byte by byte and compares each result with the expected packet or the
 * exact refusal, position included. Two helpers build the same nesting once as bytes and once as a
 * packet value, so the depth limit can be tested from both sides. The later tests walk a parsed
 * packet down to its innermost message and check the flattened list of messages with their time
 * tags.
 */
#include "dorvek_osc/wire.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <variant>

#include "osc_bytes.hpp"

namespace dorvek::osc {
namespace {

using test::Bytes;
using test::bundle;
using test::bundle_head;
using test::msg;
using K = WireError::Kind;

// The default position 0 serves the kinds NotPacket, Empty and TooDeep, which the cases expect at
// the start of the packet or element concerned.
WireError err(K k, std::size_t pos = 0) { return WireError::at(k, pos); }
// An unknown tag is compared with its character as well as its position.
WireError tag_err(char tag, std::size_t pos) { return WireError{K::UnknownTag, pos, tag}; }

// Bundles nested so that a message lies at `depth` (the outermost bundle at 0).
Bytes nested(std::size_t depth) {
  Bytes inner = Bytes{}.str("/deep").str(",i").u32(7);
  // Wraps from the inside out, so the innermost bundle has time tag `depth` and the outermost 1.
  // Depth 0 leaves the bare message.
  for (std::size_t d = depth; d > 0; --d) inner = bundle_head(d).element(inner);
  return inner;
}

Packet nested_packet(std::size_t depth) {
  Packet inner = msg("/deep", {std::int32_t{7}});
  // The time tags must run as in nested(), or the parsed packet would not equal this one.
  for (std::size_t d = depth; d > 0; --d) inner = bundle(d, {std::move(inner)});
  return inner;
}

// The alternative held by `want` decides whether the case must parse or be refused.
struct ParseCase {
  const char* name;
  Bytes in;
  std::variant<Packet, WireError> want;
};

TEST(OscParse, HandBuiltDatagrams) {
  // All eight bytes differ, so a time tag read in the wrong byte order cannot compare equal.
  const std::uint64_t tt = 0x0102030405060708ull;
  // Positions count bytes from 0, and strings are padded with NULs to a multiple of four. "/a"
  // fills bytes 0 to 3 and the comma is byte 4, so the first tag is byte 5 and the arguments of a
  // short tag string start at 8. A bundle's head takes 16 bytes, so its first element size is at
  // 16 and the element at 20. Bad padding is reported where the padding starts: the blob byte at
  // 12 is followed by 0, 2, 0, and the error is at 13, not 14.
  const ParseCase cases[] = {
      {"address alone", Bytes{}.str("/a"), msg("/a")},
      {"comma alone", Bytes{}.str("/a").str(","), msg("/a")},
      {"comma then one byte", Bytes{}.str("/a").str(",").raw({0}), err(K::TrailingBytes, 8)},
      {"T F N", Bytes{}.str("/a").str(",TFN"), msg("/a", {true, false, Nil{}})},
      {"every fixed-width tag",
       Bytes{}.str("/v").str(",ifhdt").u32(0xFFFFFFFE).u32(std::bit_cast<std::uint32_t>(1.5f))
           .u64(0x8000000000000001ull).u64(std::bit_cast<std::uint64_t>(-0.25)).u64(tt),
       msg("/v", {std::int32_t{-2}, 1.5f, std::int64_t{-9223372036854775807LL}, -0.25, TimeTag{tt}})},
      {"string and blobs",
       Bytes{}.str("/s").str(",sbbb").str("héllo").u32(5).raw({1, 2, 3, 4, 5, 0, 0, 0}).u32(4)
           .raw({9, 9, 9, 9}).u32(0),
       msg("/s", {std::string("héllo"), Blob{1, 2, 3, 4, 5}, Blob{9, 9, 9, 9}, Blob{}})},
      {"4-byte string takes 4 NULs", Bytes{}.str("/abc").str(",s").str("wxyz"),
       msg("/abc", {std::string("wxyz")})},
      {"non-zero after a 4-byte address", Bytes{}.text("/abc").raw({0, 0, 7, 0}), err(K::BadPadding, 4)},
      {"non-zero after a 4-byte argument", Bytes{}.str("/a").str(",s").text("wxyz").raw({0, 0, 0, 1}),
       err(K::BadPadding, 12)},
      {"string without NUL", Bytes{}.text("/abc"), err(K::Truncated, 4)},
      {"padding past the end", Bytes{}.text("/abcd").raw({0, 0}), err(K::Truncated, 7)},
      {"argument padding past the end", Bytes{}.str("/a").str(",s").text("xy").raw({0}),
       err(K::Truncated, 11)},
      {"address not UTF-8", Bytes{}.text("/a\xff").raw({0}), err(K::BadUtf8, 2)},
      {"argument not UTF-8", Bytes{}.str("/a").str(",s").text("ok\xc3").raw({0}), err(K::BadUtf8, 10)},
      {"first byte a letter", Bytes{}.str("a/b"), err(K::NotPacket)},
      {"#bundl", Bytes{}.str("#bundl").u64(1), err(K::NotPacket)},
      {"#bundles", Bytes{}.str("#bundles").u64(1), err(K::NotPacket)},
      {"#bundle and 4 bytes", Bytes{}.str("#bundle").u32(0), err(K::Truncated, 8)},
      {"empty bundle keeps its time tag", bundle_head(tt), bundle(tt, {})},
      {"element size 0", bundle_head(1).u32(0), err(K::Empty)},
      {"element size 6", bundle_head(1).u32(6).raw({0, 0, 0, 0, 0, 0, 0, 0}), err(K::BadSize, 16)},
      {"element size 2^31", bundle_head(1).u32(0x80000000u), err(K::BadSize, 16)},
      {"element past the end", bundle_head(1).u32(8).str("/a"), err(K::Truncated, 20)},
      {"2 bytes where a size is due", bundle_head(1).raw({0, 0}), err(K::Truncated, 16)},
      {"depth 32 parses", nested(32), nested_packet(32)},
      {"depth 33", nested(33), err(K::TooDeep)},
      {"tag S", Bytes{}.str("/a").str(",S").str("x"), tag_err('S', 5)},
      {"tag c", Bytes{}.str("/a").str(",c").u32(65), tag_err('c', 5)},
      {"tag m", Bytes{}.str("/a").str(",im").u32(1).u32(0x90403c00), tag_err('m', 6)},
      {"tag I", Bytes{}.str("/a").str(",I"), tag_err('I', 5)},
      {"tag [", Bytes{}.str("/a").str(",[i]").u32(1), tag_err('[', 5)},
      {"no type tags", Bytes{}.str("/a").str("i").u32(1), err(K::NoTypeTags, 4)},
      {"empty type tag string", Bytes{}.str("/a").str(""), err(K::NoTypeTags, 4)},
      {"int cut short", Bytes{}.str("/a").str(",i").raw({0, 0}), err(K::Truncated, 8)},
      {"double cut short", Bytes{}.str("/a").str(",d").u32(0), err(K::Truncated, 8)},
      {"blob size cut short", Bytes{}.str("/a").str(",b").raw({0, 0}), err(K::Truncated, 8)},
      {"blob size negative", Bytes{}.str("/a").str(",b").u32(0xFFFFFFFF), err(K::BadSize, 8)},
      {"blob bytes past the end", Bytes{}.str("/a").str(",b").u32(8).u32(1), err(K::Truncated, 12)},
      {"blob padding past the end", Bytes{}.str("/a").str(",b").u32(5).raw({1, 2, 3, 4, 5}),
       err(K::Truncated, 17)},
      {"blob padding not zero", Bytes{}.str("/a").str(",b").u32(1).raw({1, 0, 2, 0}),
       err(K::BadPadding, 13)},
      {"bytes after the last argument", Bytes{}.str("/a").str(",i").u32(1).u32(2), err(K::TrailingBytes, 12)},
      // A bad element refuses the whole bundle, its position counted from the element's start.
      {"bad element", bundle_head(1).element(Bytes{}.str("/ok")).element(Bytes{}.str("/a").str(",x")),
       tag_err('x', 5)},
  };
  for (const auto& c : cases) {
    // Adds the case's name to failure messages, which would otherwise point at the same few lines
    // for every case.
    SCOPED_TRACE(c.name);
    const auto got = parse_at_depth(c.in.span(), 0);
    if (const auto* want = std::get_if<WireError>(&c.want)) {
      // Must end the test on failure, since error() may be read only from a refusal. The cases
      // after it are then not run.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), *want);
    } else {
      // Prints the refusal when a datagram that should parse does not.
      ASSERT_TRUE(got.has_value()) << testing::PrintToString(got.error());
      EXPECT_TRUE(*got == std::get<Packet>(c.want));
    }
  }
}

TEST(OscParse, DepthIsTestedBeforeAnythingElse) {
  // The input is empty as well as too deep, so the result shows which test comes first. One level
  // up, at 32, the same input is Empty.
  EXPECT_EQ(parse_at_depth({}, 33).error(), err(K::TooDeep));
  EXPECT_EQ(parse_at_depth({}, 32).error(), err(K::Empty));
  const Bytes m = Bytes{}.str("/a");
  // Depth 32 is still allowed; the limit refuses from 33 on.
  EXPECT_TRUE(parse_at_depth(m.span(), 32).has_value());
  EXPECT_EQ(parse_at_depth(m.span(), 33).error(), err(K::TooDeep));
  // The nested datagram's message really lies at depth 32.
  const auto deep = parse_at_depth(nested(32).span(), 0);
  ASSERT_TRUE(deep.has_value());
  std::size_t depth = 0;
  // Points into `deep`, which has to stay alive and unchanged during the walk.
  const Packet* p = &*deep;
  // bundle() gives null for a message, which ends the loop at the innermost packet.
  while (const Bundle* b = p->bundle()) {
    // Stops the test before elements[0] is read from an empty bundle.
    ASSERT_EQ(b->elements.size(), 1u);
    p = &b->elements[0];
    ++depth;
  }
  // One step was counted for each bundle passed, so 32 bundles lie around the message.
  EXPECT_EQ(depth, 32u);
  EXPECT_EQ(p->message()->address, "/deep");
}

TEST(OscParse, MessagesFlattenInWireOrderWithTheInnermostTimeTag) {
  const std::uint64_t a = 100, b = 200;
  const Bytes inner = bundle_head(b).element(Bytes{}.str("/two")).element(Bytes{}.str("/three"));
  // "/four" follows the inner bundle, so its time must go back to the outer tag: the expected
  // times are 100, 200, 200, 100.
  const Bytes outer = bundle_head(a).element(Bytes{}.str("/one")).element(inner).element(Bytes{}.str("/four"));
  const auto p = parse_at_depth(outer.span(), 0);
  ASSERT_TRUE(p.has_value());
  const auto flat = p->messages();
  // The loop below indexes four entries, so a shorter list must stop the test here.
  ASSERT_EQ(flat.size(), 4u);
  const char* names[] = {"/one", "/two", "/three", "/four"};
  const std::uint64_t times[] = {a, b, b, a};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(flat[k].message->address, names[k]);
    EXPECT_EQ(flat[k].time, times[k]);
  }
  // A message outside any bundle still gives one entry, but without a time, which differs from a
  // time of 0.
  const auto bare = parse_at_depth(Bytes{}.str("/x").span(), 0);
  ASSERT_EQ(bare->messages().size(), 1u);
  EXPECT_FALSE(bare->messages()[0].time.has_value());
  // An empty bundle gives no entry, so its time tag does not show up in the list.
  EXPECT_TRUE(bundle(5, {}).messages().empty());
}

}  // namespace
}  // namespace dorvek::osc
