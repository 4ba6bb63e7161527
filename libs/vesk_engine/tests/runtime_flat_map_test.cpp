// The audio thread's lookup table: every inserted key is found after the table grew, absent keys
// (also of neighbouring generations and controls) are not, and lookups allocate nothing.

#include <gtest/gtest.h>

#include <utility>

#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_engine/runtime/flat_map.hpp"

namespace vesk {
namespace {

TEST(RuntimeFlatMap, FindsEveryKeyAndNothingElse) {
  FlatMap<ParamRef, uint32_t> map;
  EXPECT_EQ(map.find(ParamRef{NodeId{1, 0}, ControlId{0}}), nullptr);  // an empty table
  // Keys that differ only in their high bits (the node index) or by one control.
  for (uint32_t n = 0; n < 3000; ++n)
    for (uint16_t c = 0; c < 4; ++c) map[ParamRef{NodeId{n, 0}, ControlId{c}}] = n * 4 + c;
  map[ParamRef{NodeId{7, 0}, ControlId{1}}] = 99;  // written again, not added
  EXPECT_EQ(map.size(), 12000u);
  {
    dorvek::testkit::AllocGuard guard;
    for (uint32_t n = 0; n < 3000; ++n)
      for (uint16_t c = 0; c < 4; ++c) {
        const uint32_t* v = map.find(ParamRef{NodeId{n, 0}, ControlId{c}});
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, n == 7 && c == 1 ? 99u : n * 4 + c);
      }
    EXPECT_FALSE(map.contains(ParamRef{NodeId{5, 1}, ControlId{0}}));
    EXPECT_FALSE(map.contains(ParamRef{NodeId{5, 0}, ControlId{4}}));
    EXPECT_FALSE(map.contains(ParamRef{NodeId{3000, 0}, ControlId{0}}));
  }
  EXPECT_FALSE(map.emplace(ParamRef{NodeId{7, 0}, ControlId{1}}, 5));  // present: kept
  EXPECT_EQ(*map.find(ParamRef{NodeId{7, 0}, ControlId{1}}), 99u);
  size_t seen = 0;
  uint64_t sum = 0;
  for (const auto& [key, value] : std::as_const(map)) {
    ++seen;
    sum += key.control.value;
  }
  EXPECT_EQ(seen, 12000u);
  EXPECT_EQ(sum, 3000u * (0 + 1 + 2 + 3));
}

}  // namespace
}  // namespace vesk
