// The table's texts against the golden file, and the shape of every long description.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "vesk_api/meta.hpp"

using dorvek::api::MethodMeta;
using vesk::api::VESK_API_META;

namespace {

// kind → key → text, with the C escapes of the file undone.
std::map<std::string, std::map<std::string, std::string>> read_golden() {
  std::ifstream in(VESK_API_GOLDEN);
  // Not fatal, since the ASSERT macros return without a value and cannot be used in a function
  // that returns a map. If the file does not open, the map stays empty and the callers' checks
  // fail as well.
  EXPECT_TRUE(in.good()) << VESK_API_GOLDEN;
  std::map<std::string, std::map<std::string, std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // The first two tabs split the line. For "arg", tab, "help.tool", tab, text: a = 3 and b = 13,
    // so the key is the 13 - 3 - 1 = 9 characters from 4 and the text starts at 14.
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    EXPECT_NE(b, std::string::npos) << line;
    std::string text;
    for (size_t i = b + 1; i < line.size(); ++i) {
      // Backslash-n and backslash-t become a newline and a tab; any other escaped character stands
      // for itself, so a doubled backslash yields one. A lone backslash at the end of the line is
      // kept.
      if (line[i] == '\\' && i + 1 < line.size()) {
        const char c = line[++i];
        text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      } else {
        text += line[i];
      }
    }
    // emplace() does not overwrite, so a key repeated within one kind keeps its first text and is
    // reported. The same key may appear under different kinds.
    EXPECT_TRUE(out[line.substr(0, a)].emplace(line.substr(a + 1, b - a - 1), text).second) << line;
  }
  return out;
}

// Returns a reference, so an unknown name still needs some row to refer to. The first row serves,
// and the recorded failure marks the test as failed whatever the later comparisons give.
const MethodMeta& row_named(std::string_view name) {
  for (const MethodMeta& m : VESK_API_META.methods)
    if (m.name == name) return m;
  ADD_FAILURE() << "no row " << name;
  return VESK_API_META.methods[0];
}

}  // namespace

TEST(ToolTexts, ShortDescriptionsAndArgumentTextsEqualTheGoldenFile) {
  // Not const because operator[] inserts: a kind absent from the file becomes an empty map, and
  // the lookups below then fail.
  auto golden = read_golden();
  const auto& shorts = golden["short"];
  const auto& args = golden["arg"];
  size_t tools = 0, arg_count = 0;
  for (const MethodMeta& m : VESK_API_META.methods) {
    // Only tools have a "short" entry in the file, while the arguments of every row are looked up,
    // hence the two separate counters.
    if (m.is_tool) {
      ++tools;
      auto it = shorts.find(std::string(m.name));
      // Fatal, because the next line dereferences the iterator.
      ASSERT_NE(it, shorts.end()) << m.name;
      EXPECT_EQ(m.short_desc, it->second) << m.name;
    }
    for (const auto& a : m.args) {
      ++arg_count;
      auto it = args.find(std::string(m.name) + "." + std::string(a.name));
      ASSERT_NE(it, args.end()) << m.name << "." << a.name;
      EXPECT_EQ(a.doc, it->second) << m.name << "." << a.name;
    }
  }
  // The file holds nothing the table lacks.
  EXPECT_EQ(shorts.size(), tools);
  EXPECT_EQ(args.size(), arg_count);
  EXPECT_EQ(tools, 89u);
  EXPECT_EQ(arg_count, 241u);
}

// Takes in the row that is no tool too, whose short text the golden comparison skips.
TEST(ToolTexts, ShortDescriptionsAreOneParagraphOnOneLine) {
  for (const MethodMeta& m : VESK_API_META.methods) {
    EXPECT_FALSE(m.short_desc.empty()) << m.name;
    EXPECT_EQ(m.short_desc.find('\n'), std::string_view::npos) << m.name;
    for (const auto& a : m.args) EXPECT_FALSE(a.doc.empty()) << m.name << "." << a.name;
  }
}

TEST(ToolTexts, LongDescriptionsBeginWithTheShortOne) {
  const std::set<std::string_view> alone = {
      "remove_node",   "inline",        "disconnect",     "set_param",   "set_enum",    "launches",
      "scenes",        "undo",          "redo",           "history",     "goto",        "create_folder",
      "rename_folder", "tag_document",  "list_packs",     "select",      "leave_scope", "browser_search",
      "start_capture", "save_gesture",  "load_gesture",   "save_bindings"};
  // A set drops repeats silently, so a name listed twice would show up here as a smaller size.
  ASSERT_EQ(alone.size(), 22u);
  size_t equal = 0;
  for (const MethodMeta& m : VESK_API_META.methods) {
    // Fatal, because the code below cuts the long text at the short one's length, which is
    // meaningful only if the short text is its prefix.
    ASSERT_TRUE(m.long_desc.starts_with(m.short_desc)) << m.name;
    if (m.long_desc == m.short_desc) {
      ++equal;
      EXPECT_TRUE(alone.contains(m.name)) << m.name;
      continue;
    }
    // The list must match in both directions: a listed tool that gains further paragraphs fails
    // here, an unlisted one without any fails above.
    EXPECT_FALSE(alone.contains(m.name)) << m.name;
    // Further paragraphs follow one blank line each, none empty.
    const std::string_view more = m.long_desc.substr(m.short_desc.size());
    // For a short text "A." and a long text "A.", blank line, "B.", the remainder begins with two
    // newlines. A third in a row would mean an empty paragraph.
    ASSERT_TRUE(more.starts_with("\n\n")) << m.name;
    EXPECT_EQ(more.find("\n\n\n"), std::string_view::npos) << m.name;
    EXPECT_FALSE(more.ends_with("\n")) << m.name;
  }
  // Together with the membership check, this count shows that each listed name belongs to a real
  // row; a misspelt entry would leave it below 22.
  EXPECT_EQ(equal, 22u);
}

TEST(ToolTexts, QuotedFurtherParagraphs) {
  auto golden = read_golden();
  const auto& more = golden["more"];
  // Without this count a file lacking the "more" kind would give an empty map, and the loop would
  // pass without comparing anything.
  EXPECT_EQ(more.size(), 8u);
  for (const auto& [name, text] : more) {
    const MethodMeta& m = row_named(name);
    // The golden text starts after the blank line, so the separator is put back here and the whole
    // description is compared, not just a part of it.
    EXPECT_EQ(m.long_desc, std::string(m.short_desc) + "\n\n" + text) << name;
  }
}

TEST(ToolTexts, LongDescriptionsCarryTheirFacts) {
  // A few of the facts each further paragraph must carry, names and numbers above all.
  const std::pair<std::string_view, std::vector<std::string_view>> cases[] = {
      {"list_modules", {"`min_len`", "`switches_mode`", "`sampler.scan`", "stereo pair"}},
      {"get_graph", {"`summed: true`", "`voice_budget`", "`sample_changed`", "`timbre_in`"}},
      {"set_document", {"\"history\"", "`load_patch`"}},
      {"load_patch", {"twenty-four", "`shipped`", "version 1"}},
      {"insert_patch", {"`out 1`", "`note_seq`", "One undo step"}},
      {"add_node", {"`vca`", "one cell to their right", "origin"}},
      {"set_arity", {"`n`", "middle", "number"}},
      {"randomize_array", {"50 %", "a quarter of the declared range", "semitone"}},
      {"set_notes", {"\"metrical\"", "\"free\"", "4096", "16 simultaneous"}},
      {"load_sample", {"fingerprint", "`install_samples`"}},
      {"analyze_sample", {"`confidence`", "factor of two"}},
      {"warp_sample", {"0..=1", "`snap`", "`to_patch_tempo`"}},
      {"collect_samples", {"MyPatch.veskbundle/MyPatch.veskpatch"}},
      {"import_patch", {"`name-2`", "`install_samples`"}},
      {"set_transport", {"`launch_quantize`", "`set_macro`"}},
      {"set_link", {"`offset_ms`", "plug-in"}},
      {"set_macro", {"\"Macro 1\"", "0..7", "`macro.<slot>`"}},
      {"pattern", {"at most 8", "\"1\""}},
      {"morph", {"0-7", "`pairs`"}},
      {"apply", {"`{\"AddNode\": {\"kind\": \"sine_osc\"", "`journal`"}},
      {"render_audio", {"900 s", "60 s", "1.0 s", "±8192", "`{\"times\": n}`"}},
      {"analyze", {"Goertzel", "Not an MCP tool"}},
      {"listen", {"20 s", "900 s", "key 69"}},
      {"gesture", {"32 lanes", "512 points", "`describe`", "Headless"}},
      {"take", {"`take-1`", "`cv_curve`", "4"}},
      {"save_sequence", {"polymeter", "`ref_dur_s`", "0.8"}},
      {"queue_sequence", {"7/12 = 0.5833"}},
      {"midi", {"*identify*", "*map_take*"}},
      {"osc", {"0-7", "*cancel_learn*"}},
      {"bindings", {"`unscoped`", "*goto*"}},
      {"list_library", {"`init`", "`packs`"}},
      {"camera", {"100%"}},
      {"enter_scope", {"`set_notes`"}},
  };
  for (const auto& [name, facts] : cases) {
    const MethodMeta& m = row_named(name);
    // Only the part after the short description is searched, so a fact stated in the short text
    // alone does not count. A row with no further paragraphs leaves an empty remainder and fails
    // for each of its facts.
    const std::string_view more = m.long_desc.substr(m.short_desc.size());
    // The match is exact, including case, backticks and quotes, so rewording a description can
    // fail here although its meaning is unchanged.
    for (std::string_view f : facts) EXPECT_NE(more.find(f), std::string_view::npos) << name << ": " << f;
  }
}
