// Shelf names: which names are usable, where their files lie, and the refusal text.

#include <gtest/gtest.h>

#include "vesk_format/name.hpp"

using namespace vesk::name;

// Slashes separate folders, and each part between them must be non-empty and neither "." nor "..".
// A leading dot as in ".hidden" is fine.
TEST(ShelfName, UsableNames) {
  struct Case {
    std::string name;
    bool usable;
  };
  // The last case passes its length explicitly, because a plain literal would stop at the zero
  // byte and test the usable name "a".
  const Case cases[] = {
      {"Acid Line", true},        {"basses/Acid Line", true}, {"pads/Glas\u00e9 Pad", true},
      {".hidden", true},          {"a/b/c.d", true},          {"", false},
      {"/Acid", false},           {"basses/", false},         {"basses//Acid", false},
      {"./Acid", false},          {"basses/./Acid", false},   {"../Acid", false},
      {"basses/../Acid", false},  {"..", false},              {"basses\\Acid", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_shelf_name(c.name), c.usable) << c.name;
}

TEST(ShelfName, LeafAndFolder) {
  EXPECT_EQ(shelf_leaf("a/b/c"), "c");
  EXPECT_EQ(shelf_folder("a/b/c"), "a/b");
  EXPECT_EQ(shelf_leaf("c"), "c");
  // A name without a slash has no folder, which is told apart from an empty one.
  EXPECT_EQ(shelf_folder("c"), std::nullopt);
}

TEST(ShelfName, FileKeepsDotsInTheLeaf) {
  // The extension has to be appended: replacing the existing one would treat ".2" as an extension
  // and turn "Acid v1.2" into "Acid v1.veskpatch".
  const auto p = shelf_file("/lib/presets", "basses/deep/Acid v1.2", "veskpatch");
  EXPECT_EQ(p, std::filesystem::path("/lib/presets/basses/deep/Acid v1.2.veskpatch"));
  std::vector<std::string> parts;
  // Walking the relative path shows that the slashes in the name became real folders.
  for (const auto& c : p.lexically_relative("/lib/presets")) parts.push_back(c.string());
  EXPECT_EQ(parts, (std::vector<std::string>{"basses", "deep", "Acid v1.2.veskpatch"}));
}

TEST(ShelfName, RefusalText) {
  EXPECT_EQ(shelf_name_error("../x", "document", "Glass Pad"),
            "\"../x\" is not a usable document name \u2014 use a name relative to the shelf, e.g. "
            "\"Glass Pad\" or \"folder/Glass Pad\": no leading \"/\", no \"..\", no empty folder.");
  // A quote inside the name is escaped, so the quoted name in the message stays unambiguous.
  EXPECT_EQ(shelf_name_error("a\"b", "folder", "basses"),
            "\"a\\\"b\" is not a usable folder name \u2014 use a name relative to the shelf, e.g. "
            "\"basses\" or \"folder/basses\": no leading \"/\", no \"..\", no empty folder.");
}
