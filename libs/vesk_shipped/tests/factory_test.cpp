// The factory pack as the library installs it, the catalog over a user's folder, and the
// embedding step's version digits.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dorvek_testkit/pattern.hpp"
#include "vesk_library/userlib.hpp"
#include "scratch.hpp"
#include "vesk_shipped/presets.hpp"
#include "vesk_shipped/shipped.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;


// Exercises the built-in pack from its embedded bytes to files on disk: the pack's documents are
// matched index for index with the catalog rows, installed into a scratch library, listed ahead of
// a user's own presets, and their version is followed through reruns of the CMake embedding
// script. Tests that touch the disk each work in a differently named Scratch folder, filled
// through `write`, which makes the parent folders, and read back through `slurp`. Both use binary
// mode, so texts compare byte for byte.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened gives an empty string, so it shows up as a failed comparison in the
// caller.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(FactoryPack, HoldsEveryPresetUnderItsPlace) {
  const pack::Pack& pack = shipped::factory();
  EXPECT_EQ(pack.manifest.name, "factory");
  EXPECT_EQ(pack.manifest.description, "The walkthrough scenes, the factory bank, and the Schroeder reverb.");
  EXPECT_EQ(pack.manifest.version, shipped::factory_version());
  EXPECT_EQ(pack.manifest.folders.size(), 7u);
  EXPECT_EQ(shipped::factory_manifest().find("version ="), std::string_view::npos);
  // Asserted, as the fixed indexes below reach up to 42.
  ASSERT_EQ(pack.docs.size(), 43u);
  const auto rows = presets::catalog();
  for (size_t i = 0; i < pack.docs.size(); ++i) {
    EXPECT_EQ(pack.docs[i].kind, LibraryKind::presets);
    // Pack and catalog keep one order: the stem of row i must find the very text of document i.
    EXPECT_EQ(pack.docs[i].text, *shipped::json(LibraryKind::presets, std::get<presets::PresetInfo::Shipped>(rows[i].source).stem));
  }
  EXPECT_EQ(pack.docs[0].name, "init");
  EXPECT_EQ(pack.docs[5].name, "basses/acid-line");
  EXPECT_EQ(pack.docs[5].label(), "presets/basses/acid-line");
  EXPECT_EQ(pack.docs[42].name, "fx/schroeder-reverb");
  // Every document but init lands in a folder.
  for (const pack::PackDoc& d : pack.docs) {
    if (d.name != "init") {
      EXPECT_NE(d.name.find('/'), std::string::npos) << d.name;
    }
  }
  // The same address on a second call: the pack is one shared object, handed out by reference.
  EXPECT_EQ(&shipped::factory(), &pack);
}

TEST(FactoryPack, FurnishesAnEmptyLibraryOnceForAVersion) {
  Scratch scratch("furnish");
  const userlib::UserLibrary library{scratch.dir / "library", scratch.storage()};
  const auto first = library.furnish(shipped::factory());
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], "installed factory " + std::string(shipped::factory_version()) + ": 43 added, 0 replaced");
  EXPECT_EQ(slurp(scratch.dir / "library/presets/basses/acid-line.veskpatch"),
            *shipped::json(LibraryKind::presets, "acid-line"));
  EXPECT_TRUE(fs::is_regular_file(scratch.dir / "library/presets/init.veskpatch"));
  EXPECT_EQ(library.installed_packs().at("factory"), shipped::factory_version());
  // The version recorded by the first call equals the pack's, so the second has nothing to report.
  EXPECT_TRUE(library.furnish(shipped::factory()).empty());
}

TEST(FactoryCatalog, UserPresetsFollowTheShippedOnes) {
  Scratch scratch("catalog");
  const fs::path dir = scratch.dir / "presets";
  // Order 1 ties with init's, yet the row lands at 43, behind all 43 shipped rows (0 to 42): order
  // sorts user presets among themselves.
  write(dir / "mine/Low One.veskpatch", "{\"description\": \"my own\", \"order\": 1}\n");
  write(dir / "broken.veskpatch", "not json");
  const presets::PresetDir user(dir, scratch.storage());
  const auto rows = presets::catalog(&user);
  ASSERT_EQ(rows.size(), 45u);
  EXPECT_EQ(rows[42].label(), "presets / schroeder-reverb");
  EXPECT_EQ(rows[43].name, "Low One");  // ordered first, named by its leaf
  EXPECT_EQ(rows[43].description, "my own");
  EXPECT_EQ(rows[43].label(), "presets / Low One");
  EXPECT_EQ(rows[44].name, "broken");
  // A file that doesn't parse is still listed, under its stem; the failure appears only on
  // reading.
  const auto read = rows[44].read();
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with(storage::shown(dir / "broken.veskpatch") + ": not a patch: ")) << read.error();
}

// Runs the embedding step on a library folder; gives the version it wrote.
std::string embedded_version(const fs::path& library, const fs::path& out) {
  // CMake takes the -D values only when they stand before -P. The program version is fixed, so
  // only the twelve hex digits can differ between runs.
  const std::string command = fmt::format("\"{}\" -DROOT=\"{}\" -DOUT=\"{}\" -DPROGRAM_VERSION=1.2.3 -P \"{}\"", VESK_CMAKE,
                                          library.string(), out.string(), VESK_SHIPPED_EMBED);
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const std::string source = slurp(out);
  const auto m = dorvek::testkit::regex_search(source, R"re(kVersion = "(1\.2\.3\+[0-9a-f]{12})")re");
  EXPECT_TRUE(m) << source;
  return m ? (*m)[1] : "";
}

TEST(FactoryEmbedding, TheVersionChangesExactlyWhenAShippedFileDoes) {
  Scratch scratch("embed");
  const fs::path lib = scratch.dir / "library";
  const fs::path out = scratch.dir / "embedded.cpp";
  write(lib / "pack.toml", "name = \"factory\"\n");
  write(lib / "presets/a.veskpatch", "{\"name\": \"A\"}\n");
  const std::string v1 = embedded_version(lib, out);
  EXPECT_EQ(embedded_version(lib, out), v1);
  // One letter changes and the length stays the same, so the digits must follow the content, not
  // the size.
  write(lib / "presets/a.veskpatch", "{\"name\": \"B\"}\n");
  const std::string v2 = embedded_version(lib, out);
  EXPECT_NE(v2, v1);
  write(lib / "presets/b.veskpatch", "{}\n");
  const std::string v3 = embedded_version(lib, out);
  EXPECT_NE(v3, v2);
  // The manifest counts towards the version too, not just the presets.
  write(lib / "pack.toml", "name = \"factory\"\ndescription = \"x\"\n");
  EXPECT_NE(embedded_version(lib, out), v3);
  EXPECT_NE(slurp(out).find("{\"presets\", \"b\","), std::string::npos);
}

}  // namespace
}  // namespace vesk
