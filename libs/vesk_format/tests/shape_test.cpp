/*
 * Checks the JSON shaper's line-breaking rule by comparing exact output text. A container is split
 * one element per line only when it holds a non-empty container and its one-line form would pass
 * column 100. Most tests call reshape on a whole text, while the column test calls emit directly
 * to choose the starting column. The last test strips the added white space and shapes the result
 * again.
 */
#include "vesk_format/shape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vesk::shape::emit;
using vesk::shape::reshape;

// Compact text of a container holding a nested one, whose one-line form is exactly `bytes` long.
std::string nested_of_length(size_t bytes) {
  // [[1],"xx…"]: one-line form is [[1], "…"] = 8 bytes plus the string's characters.
  return "[[1],\"" + std::string(bytes - 9, 'x') + "\"]";
}

std::string emitted_at(const std::string& compact, size_t column) {
  std::string out;
  // The returned offset must equal the input length, which shows the whole value was consumed.
  EXPECT_EQ(emit(compact, 0, 0, column, out), compact.size());
  return out;
}

TEST(Shape, ANestedContainerBreaksOnlyPastColumnOneHundred) {
  const std::string fits = nested_of_length(40);
  // Stops the test if the helper's length is off, since the column sums below depend on it.
  ASSERT_EQ(reshape(fits).size(), 40u);
  EXPECT_EQ(emitted_at(fits, 60), reshape(fits));
  const std::string wide = nested_of_length(41);
  // 60 + 40 reaches exactly 100 and stays on one line; 60 + 41 is 101 and breaks. The 32
  // characters are 41 less 9 of punctuation.
  EXPECT_EQ(emitted_at(wide, 60), "[\n  [1],\n  \"" + std::string(32, 'x') + "\"\n]");
}

TEST(Shape, FlatAndEmptyValuesStayOnOneLine) {
  std::string list = "[";
  for (int i = 0; i < 1000; ++i) list += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
  list += "]";
  const std::string shaped = reshape(list);
  EXPECT_EQ(shaped.find('\n'), std::string::npos);
  EXPECT_EQ(shaped.substr(0, 14), "[\"0\", \"1\", \"2\"");
  EXPECT_EQ(reshape("[1.0,2.0,3.5]"), "[1.0, 2.0, 3.5]");
  // The object breaks because its list is non-empty and long, yet the empty containers stay
  // inline.
  EXPECT_NE(reshape(R"({"a":{},"b":[],"c":)" + list + "}").find("  \"a\": {},\n  \"b\": [],\n"), std::string::npos);
  EXPECT_EQ(reshape("{}"), "{}");
  EXPECT_EQ(reshape("[]"), "[]");
  EXPECT_EQ(reshape("12.5"), "12.5");
  EXPECT_EQ(reshape(R"("a,b:c")"), R"("a,b:c")");
}

TEST(Shape, BrokenObjectsIndentTheirKeysAndStringsAreCopiedWhole) {
  // With 90 characters the inner list is 99 wide, but it starts at column 12 after its key, so it
  // ends at 111 and breaks.
  const std::string pad(90, 'p');
  const std::string compact = R"({"a":[1,2],"s":"x,y:\"z\"","n":{"deep":[[1],")" + pad + R"("]},"e":{}})";
  const std::string expected = "{\n"
                               "  \"a\": [1, 2],\n"
                               "  \"s\": \"x,y:\\\"z\\\"\",\n"
                               "  \"n\": {\n"
                               "    \"deep\": [\n"
                               "      [1],\n"
                               "      \"" + pad + "\"\n"
                               "    ]\n"
                               "  },\n"
                               "  \"e\": {}\n"
                               "}";
  EXPECT_EQ(reshape(compact), expected);
}

// Removes the white space a reshape adds (outside strings), giving the compact text back.
std::string compact_of(const std::string& shaped) {
  std::string out;
  bool in_string = false;
  for (size_t i = 0; i < shaped.size(); ++i) {
    const char c = shaped[i];
    if (in_string) {
      out.push_back(c);
      // Copies the escaped character too, so \" does not end the string.
      if (c == '\\') out.push_back(shaped[++i]);
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    if (c == ' ' || c == '\n') continue;
    out.push_back(c);
  }
  return out;
}

TEST(Shape, ReshapingTheCompactFormOfShapedTextGivesItBack) {
  const std::string pad(70, 'q');
  const std::string compact = R"({"nodes":[["1:0",{"kind":"sine","name":"a \"b\", c","params":[{"control":0,"value":440.0}]}],)"
                              R"(["2:0",{"kind":")" + pad + R"(","ports":[]}]],"macros":[null,null,null,null,null,null,null,null]})";
  const std::string shaped = reshape(compact);
  // Without a line break in the shaped text, the round trip would prove little.
  EXPECT_NE(shaped.find('\n'), std::string::npos);
  EXPECT_EQ(compact_of(shaped), compact);
  EXPECT_EQ(reshape(compact_of(shaped)), shaped);
}

}  // namespace
