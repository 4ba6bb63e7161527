// The shape table against the tool table's `mutates`, the journaled kinds, the tools whose service
// has not arrived, and the server's initialisation answer.

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "vesk_api/meta.hpp"
#include "vesk_api/request.hpp"
#include "vesk_mcp/pipeline/session.hpp"
#include "not_yet.hpp"
#include "vesk_mcp/pipeline/shapes.hpp"

namespace {

using vesk::api::ToolId;
using vesk::mcp::Shape;

TEST(Shapes, EveryToolHasItsShapeAndTheEditShapeIsExactlyTheMutatingToolsButReplay) {
  // Reading a missing key through operator[] gives 0, so a shape that no tool has fails its count
  // below instead of going unnoticed.
  std::map<Shape, int> count;
  int journaled = 0;
  for (size_t i = 0; i < vesk::api::kToolCount; ++i) {
    const ToolId id = ToolId(i);
    const Shape shape = vesk::mcp::shape_of(id);
    ++count[shape];
    // Comparing two bools checks both directions: a mutating tool with another shape fails, and so
    // does an edit-shaped tool that does not mutate. Replay is the one exception.
    EXPECT_EQ(shape == Shape::edit, vesk::api::mutates(id) && id != ToolId::replay) << vesk::api::row(id).name;
    if (vesk::mcp::journaled(id)) {
      ++journaled;
      EXPECT_EQ(shape, Shape::edit) << vesk::api::row(id).name << " is journaled but no edit";
    }
  }
  // The six shape counts add up to 90, one for each tool, so adding a tool or changing its shape
  // means updating a number here.
  EXPECT_EQ(count[Shape::edit], 41);
  EXPECT_EQ(count[Shape::read], 32);
  EXPECT_EQ(count[Shape::view_write], 11);
  EXPECT_EQ(count[Shape::render], 3);
  EXPECT_EQ(count[Shape::per_action], 2);
  EXPECT_EQ(count[Shape::none], 1);
  EXPECT_EQ(journaled, 21);
  EXPECT_TRUE(vesk::api::mutates(ToolId::replay));
  // Replay mutates and yet has no edit shape, which is why the loop above leaves it out.
  EXPECT_EQ(vesk::mcp::shape_of(ToolId::replay), Shape::view_write);
  EXPECT_EQ(vesk::mcp::shape_of(ToolId::copy_nodes), Shape::read);
  EXPECT_FALSE(vesk::mcp::journaled(ToolId::paste));
  EXPECT_FALSE(vesk::mcp::journaled(ToolId::containerize));
  EXPECT_TRUE(vesk::mcp::journaled(ToolId::apply));
}

TEST(Shapes, AToolWithoutItsServiceAnswersNotImplementedYet) {
  vesk::mcp::testing::NotYet svc;
  std::optional<dorvek::Result<std::string, vesk::api::ApiError>> out;
  svc.remove_node({}, [&](dorvek::Result<std::string, vesk::api::ApiError> r) { out = std::move(r); });
  // Checks first that the callback has already run, then that it brought an error; `out->error()`
  // below needs both.
  ASSERT_TRUE(out && !*out);
  EXPECT_EQ(out->error().message, "not implemented yet: remove_node");
  EXPECT_EQ(out->error().kind, 2);
  // The enumerator ends in an underscore because `inline` is a C++ keyword; the text uses the
  // tool's name without it.
  EXPECT_EQ(vesk::mcp::testing::not_yet_text(ToolId::inline_), "not implemented yet: inline");
}

TEST(Session, TheServerNamesItselfAndCarriesTheAgentGuide) {
  const dorvek::api::ServerInfo info = vesk::mcp::server_info();
  EXPECT_EQ(info.implementation.name, "vesk-mcp");
  EXPECT_EQ(info.implementation.version, "0.7.8");
  EXPECT_EQ(info.implementation.title, "Dorvek Vesk grid");
  const std::string& guide = info.instructions;
  ASSERT_EQ(guide, vesk::mcp::agent_guide());
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(guide.rfind("# ", 0), 0u) << "the guide opens with a level-one heading";
  int sections = 0;
  // The space after the two hashes keeps deeper headings such as "### " out of the count.
  for (size_t at = guide.find("\n## "); at != std::string::npos; at = guide.find("\n## ", at + 1)) ++sections;
  EXPECT_EQ(sections, 14);
  // The opening heading has no newline before it, so any match here would be a second one.
  EXPECT_EQ(guide.find("\n# ", 1), std::string::npos) << "one level-one heading only";
}

}  // namespace
