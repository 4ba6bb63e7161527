/*
 * Pins the method table against fixed totals, fixed positions and a sample of argument kinds, so
 * that an edit to the table that shifts any of these has to be made here too. The table, the
 * ToolId values, the parameter record names and the argument kinds are separate lists joined only
 * by index, and the tests walk them side by side to show they agree. Lookups by argument name go
 * through two small helpers that record a failure and return a fallback when the name is absent.
 * Adding, removing or moving a row means updating the totals and the literal indices together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "dorvek_api/meta/tiers.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/params.hpp"

using dorvek::api::MethodMeta;
using vesk::api::ToolId;
using vesk::api::VESK_API_META;
using vesk::api::VESK_API_TIERS;

namespace {

// Takes a plain function pointer, which a lambda converts to only while it captures nothing.
size_t count_rows(bool (*pred)(const MethodMeta&)) {
  return size_t(std::count_if(VESK_API_META.methods.begin(), VESK_API_META.methods.end(), pred));
}

}  // namespace

TEST(ToolTable, CountsFromTheTable) {
  const auto& rows = VESK_API_META.methods;
  EXPECT_EQ(VESK_API_META.name, "VeskApi");
  // Fatal on a mismatch, because the literal indices 45 and 89 below would otherwise read past a
  // shorter table.
  ASSERT_EQ(rows.size(), 90u);
  ASSERT_EQ(rows.size(), vesk::api::kToolCount);

  std::map<std::string_view, size_t> per_tier;
  // Comparing whole maps also proves that no row with an empty tier comes out of tools(). The four
  // counts add up to 34 + 28 + 17 + 10 = 89, one less than the 90 rows.
  for (const MethodMeta& m : VESK_API_META.tools()) ++per_tier[m.tier];
  EXPECT_EQ(per_tier, (std::map<std::string_view, size_t>{
                          {"edit", 34}, {"organise", 28}, {"perform", 17}, {"session", 10}}));

  // The one row that is not a tool; its empty tier and cleared flags keep it out of the tier and
  // reply counts.
  const MethodMeta& analyze = rows[45];
  EXPECT_EQ(analyze.name, "analyze");
  EXPECT_EQ(analyze.tier, "");
  EXPECT_FALSE(analyze.is_tool || analyze.text_reply || analyze.media_reply);
  EXPECT_EQ(rows[89].name, "help");
  EXPECT_EQ(rows[0].name, "list_modules");

  // The tools split by reply: 38 text, 49 neither text nor media and the 2 media rows listed below
  // make 89. A tool whose reply changes form moves between these numbers.
  EXPECT_EQ(count_rows([](const MethodMeta& m) { return m.is_tool && m.text_reply; }), 38u);
  EXPECT_EQ(count_rows([](const MethodMeta& m) { return m.is_tool && !m.text_reply && !m.media_reply; }),
            49u);
  EXPECT_EQ(count_rows([](const MethodMeta& m) { return m.text_reply && m.media_reply; }), 0u);
  std::vector<std::string_view> media;
  for (const MethodMeta& m : rows)
    if (m.media_reply) media.push_back(m.name);
  // Compared as a list, so the order of the two rows in the table counts as well.
  EXPECT_EQ(media, (std::vector<std::string_view>{"screenshot", "listen"}));
  // The plain-text flag marks exactly the rows whose reply is text.
  for (const MethodMeta& m : rows) EXPECT_EQ(m.text_reply, m.reply_type == "string") << m.name;

  std::set<std::string_view> names;
  size_t args = 0, optional = 0;
  for (const MethodMeta& m : rows) {
    // insert() answers false in `second` for a name already present, so a duplicate is reported by
    // name.
    EXPECT_TRUE(names.insert(m.name).second) << m.name;
    EXPECT_EQ(m.method, m.name);
    EXPECT_NE(m.args_schema, nullptr) << m.name;
    EXPECT_NE(m.reply_schema, nullptr) << m.name;
    EXPECT_FALSE(m.reply_type.empty()) << m.name;
    // Being a tool and having a tier must go together: a tool without a tier fails here, and so
    // does a tier on a row that is no tool.
    EXPECT_EQ(m.is_tool, !m.tier.empty()) << m.name;
    args += m.args.size();
    // The flag adds 0 or 1.
    for (const auto& a : m.args) optional += a.optional;
  }
  EXPECT_EQ(args, 241u);
  EXPECT_EQ(optional, 138u);
}

TEST(ToolTable, OperationsRecordsAndRowsShareOneOrder) {
  for (size_t i = 0; i < vesk::api::kToolCount; ++i) {
    const MethodMeta& m = vesk::api::row(ToolId(i));
    // Compares addresses, not contents: row() has to hand out the table's own element, and a copy
    // with equal fields would fail.
    EXPECT_EQ(&m, &VESK_API_META.methods[i]);
    // Kinds and arguments are parallel lists; kind_of() below uses an index found in one to read
    // the other.
    EXPECT_EQ(vesk::api::arg_kinds(ToolId(i)).size(), m.args.size()) << m.name;
    // "VeskApi" + the name in upper camel case + "Params".
    std::string camel;
    bool up = true;
    for (char c : m.name) {
      if (c == '_') { up = true; continue; }
      // The shift to upper case is right only for a to z, so a name must have a lower-case letter
      // at its start and after each underscore. `set_link` becomes "SetLink", giving
      // "VeskApiSetLinkParams".
      camel += up ? char(c - 'a' + 'A') : c;
      up = false;
    }
    EXPECT_EQ(vesk::api::params_name(ToolId(i)), "VeskApi" + camel + "Params");
  }
  // `inline` and `goto` are C++ keywords, so the enumerators end in an underscore while the row
  // names callers see do not.
  EXPECT_EQ(vesk::api::row(ToolId::inline_).name, "inline");
  EXPECT_EQ(vesk::api::row(ToolId::goto_).name, "goto");
  EXPECT_EQ(size_t(ToolId::analyze), 45u);
}

TEST(ToolTable, ReplyTypeNames) {
  // A list reply is spelled as its element type followed by "[]", whether the element is a record
  // or a plain string.
  const std::pair<ToolId, std::string_view> cases[] = {
      {ToolId::list_modules, "ModuleInfo[]"}, {ToolId::get_document, "AnyValue"},
      {ToolId::set_arity, "PortView[]"},      {ToolId::browser_search, "string[]"},
      {ToolId::screenshot, "ScreenshotView"}, {ToolId::load_gesture, "Gesture"},
      {ToolId::load_sequence, "SequenceDoc"}, {ToolId::render_audio, "RenderAudioResponse"},
      {ToolId::analyze, "AnalyzeResult"},     {ToolId::help, "string"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(vesk::api::row(id).reply_type, name);
}

TEST(ToolTable, TiersAcceptTheTable) {
  auto tiers = dorvek::api::Tiers::create(VESK_API_META, VESK_API_TIERS, {});
  // With an empty third argument only the "edit" tier is enabled.
  EXPECT_EQ(tiers->enabled(), (std::vector<std::string_view>{"edit"}));
  // Every tier holds its tools in table order, and tiers never decide whether a tool exists.
  size_t listed = 0;
  for (std::string_view t : VESK_API_TIERS) {
    size_t last = 0;
    for (const MethodMeta& m : VESK_API_META.tier(t)) {
      // The row's index comes from its address, which means something only while tier() yields
      // references into the table and not copies.
      const size_t at = size_t(&m - VESK_API_META.methods.data());
      // `last` starts again at 0 for each tier, and the comparison admits equality so that a tier
      // may begin with row 0.
      EXPECT_GE(at, last);
      last = at;
      ++listed;
    }
  }
  // 89 is the number of tools, so a tool whose tier were absent from VESK_API_TIERS would leave
  // the sum short.
  EXPECT_EQ(listed, 89u);
}

namespace {

// Finds the argument's position by name, then reads the kind at the same position. For an unknown
// name the fallback Text could equal the expected kind, so it is the recorded failure that fails
// the test.
vesk::api::ArgKind kind_of(ToolId id, std::string_view arg) {
  const auto& m = vesk::api::row(id);
  for (size_t i = 0; i < m.args.size(); ++i)
    if (m.args[i].name == arg) return vesk::api::arg_kinds(id)[i];
  ADD_FAILURE() << m.name << " has no argument " << arg;
  return vesk::api::ArgKind::Text;
}

bool optional_of(ToolId id, std::string_view arg) {
  for (const auto& a : vesk::api::row(id).args)
    if (a.name == arg) return a.optional;
  ADD_FAILURE() << vesk::api::row(id).name << " has no argument " << arg;
  return false;
}

}  // namespace

// A shared argument name does not imply a shared type: `sample_rate` is F32 for `analyze` but U32
// for `render_audio`, and `notes` is a flag for `start_capture` but a list for `listen`. Whether
// it may be omitted varies too, as with `slot`. Merging such arguments into one definition would
// break these cases.
TEST(ToolTable, ArgumentsOfOneNameThatDifferBetweenTools) {
  using vesk::api::ArgKind;
  const struct {
    ToolId tool;
    std::string_view arg;
    ArgKind kind;
    bool optional;
  } cases[] = {
      {ToolId::connect, "amount", ArgKind::F32, true},
      {ToolId::set_modulation_amount, "amount", ArgKind::F32, false},
      {ToolId::analyze, "sample_rate", ArgKind::F32, true},
      {ToolId::render_audio, "sample_rate", ArgKind::U32, true},
      {ToolId::set_transport, "beats", ArgKind::F64, true},
      {ToolId::set_transport, "bpm", ArgKind::F32, true},
      {ToolId::set_link, "offset_ms", ArgKind::F64, true},
      {ToolId::render_audio, "tempo_bpm", ArgKind::F64, true},
      {ToolId::set_macro, "slot", ArgKind::U32, false},
      {ToolId::morph, "slot", ArgKind::U32, true},
      {ToolId::osc, "slot", ArgKind::U32, true},
      {ToolId::start_capture, "notes", ArgKind::Flag, true},
      {ToolId::listen, "notes", ArgKind::NoteSpecList, true},
      {ToolId::set_sequence, "sequence", ArgKind::Sequence, false},
      {ToolId::queue_sequence, "sequence", ArgKind::SequenceDoc, true},
      {ToolId::save_gesture, "gesture", ArgKind::Gesture, false},
      {ToolId::gesture, "gesture", ArgKind::Gesture, true},
      {ToolId::midi, "seconds", ArgKind::F32, true},
      {ToolId::listen, "seconds", ArgKind::F32, false},
      {ToolId::goto_, "id", ArgKind::Size, false},
      {ToolId::randomize_array, "seed", ArgKind::U64, true},
      {ToolId::set_arity, "n", ArgKind::Size, false},
      {ToolId::set_document, "document", ArgKind::Json, false},
      {ToolId::apply, "commands", ArgKind::EditCommandList, false},
      {ToolId::render_audio, "kavel", ArgKind::CompositeKavel, false},
      {ToolId::osc, "range", ArgKind::F32List, true},
      {ToolId::help, "tool", ArgKind::Text, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kind_of(c.tool, c.arg), c.kind) << vesk::api::row(c.tool).name << "." << c.arg;
    EXPECT_EQ(optional_of(c.tool, c.arg), c.optional) << vesk::api::row(c.tool).name << "." << c.arg;
  }
  // The widest records keep every argument, in order.
  EXPECT_EQ(vesk::api::row(ToolId::midi).args.size(), 15u);
  EXPECT_EQ(vesk::api::row(ToolId::osc).args.size(), 17u);
  EXPECT_EQ(vesk::api::row(ToolId::bindings).args.size(), 11u);
  EXPECT_EQ(vesk::api::row(ToolId::render_audio).args[1].name, "kavel");
}
