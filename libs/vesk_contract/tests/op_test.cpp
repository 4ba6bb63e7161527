/*
 * Checks how a DocOp is written as JSON and what happens when JSON is read back into one. The
 * samples from op_samples.hpp go out and back through both the text reader and the parsed-value
 * reader, and the two must agree. Further tests pin the exact written text, the values given to
 * absent fields and the wording of refusals. Those refusals go through one helper that turns a
 * read into a plain string, so an input that is wrongly accepted shows up as a mismatch too.
 */
#include "vesk_contract/op.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "dorvek_serial/json_value.hpp"
#include "op_samples.hpp"

using namespace vesk;
namespace serial = dorvek::serial;

namespace {

using namespace vesk::test;

// Gives the bare message without a position. A successful read becomes "read " plus the kind's
// name, so one string comparison covers both outcomes and a failure shows what was read instead.
std::string read_error(const std::string& text) {
  auto r = serial::from_json_text<DocOp>(text);
  return r ? "read " + std::string(kind_name(*r)) : r.error().message;
}

}  // namespace

TEST(DocOp, EveryKindRoundTrips) {
  const auto ops = every_kind();
  ASSERT_EQ(ops.size(), kDocOpKinds);
  for (size_t i = 0; i < ops.size(); ++i) {
    // Samples must stand in the order of the variant's alternatives. Together with the size check
    // above, this proves that each kind is present exactly once.
    EXPECT_EQ(ops[i].index(), i);
    const std::string text = serial::to_json_text(ops[i]);
    auto back = serial::from_json_text<DocOp>(text);
    ASSERT_TRUE(back) << text << ": " << back.error().message;
    EXPECT_EQ(*back, ops[i]) << text;
    // Writing the value a second time must give the same bytes, which catches a loss that
    // comparing the values could miss.
    EXPECT_EQ(serial::to_json_text(*back), text);
    auto from_value = serial::from_json_value<DocOp>(serial::to_json_value(ops[i]));
    ASSERT_TRUE(from_value) << text;
    EXPECT_EQ(*from_value, ops[i]) << text;
  }
}

TEST(DocOp, WrittenForm) {
  EXPECT_EQ(serial::to_json_text(DocOp(op::SetMuted{NodeId(7, 0), false, true})),
            R"({"SetMuted":{"node":"7:0","old":false,"new":true}})");
  EXPECT_EQ(serial::to_json_text(DocOp(op::SetColor{NodeId(7, 0), std::nullopt, Color{1, 2, 3}})),
            R"({"SetColor":{"node":"7:0","old":null,"new":[1,2,3]}})");
  EXPECT_EQ(serial::to_json_text(DocOp(op::SetBankHeader{NodeId(7, 0), BankHeader{2, "B"}, std::nullopt})),
            R"({"SetBankHeader":{"node":"7:0","old":[2,"B"],"new":null}})");
  // A not-a-number float is written as null, since JSON has no number for it. Reading is not
  // symmetric: the Refusals test expects null to be turned down for this same field.
  EXPECT_EQ(serial::to_json_text(DocOp(op::SetParamValue{p, NAN, 1.0f})),
            R"({"SetParamValue":{"param":{"node":"3:0","control":1},"old":null,"new":1.0}})");
}

TEST(DocOp, DefaultsWhenReading) {
  auto add = serial::from_json_text<DocOp>(R"({"AddEdge":{"index":2,"edge":{"from":"1:0","to":"4:0"}}})");
  ASSERT_TRUE(add);
  EXPECT_EQ(std::get<op::AddEdge>(*add).amount, 1.0f);
  // In the array form an edge is itself a pair, followed by the index. Only the amount is left out
  // here, and it reads as 1 just as it does in the object form.
  auto remove = serial::from_json_text<DocOp>(R"({"RemoveEdge":[["1:0","4:0"],0]})");
  ASSERT_TRUE(remove) << remove.error().message;
  EXPECT_EQ(std::get<op::RemoveEdge>(*remove).amount, 1.0f);
  auto color = serial::from_json_text<DocOp>(R"({"SetColor":{"node":"7:0"}})");
  ASSERT_TRUE(color);
  EXPECT_FALSE(std::get<op::SetColor>(*color).old || std::get<op::SetColor>(*color).new_);
  // An empty object is enough for this kind, so none of its fields is required.
  EXPECT_EQ(read_error(R"({"SetMorphSlot":{}})"), "read SetMorphSlot");
  // Fields may come in any order, an unknown member is skipped along with whatever is nested in
  // it, and a node id may be an object instead of the "7:0" text.
  EXPECT_EQ(read_error(R"({"SetMuted":{"new":true,"junk":[1,{"x":2}],"old":false,"node":{"index":7,"generation":0}}})"),
            "read SetMuted");
}

TEST(DocOp, Refusals) {
  std::string all = "one of ";
  // Builds the list that an unknown variant's message ends with. The first name gets only an
  // opening backtick and later ones a comma before it, giving one of `A`, `B`.
  for (size_t i = 0; i < kDocOpNames.size(); ++i) all += (i ? ", `" : "`") + std::string(kDocOpNames[i]) + "`";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"SetMuted":{"node":"7:0","old":false,"old":true,"new":true}})", "duplicate field `old`"},
      {R"({"SetMuted":["7:0",false]})", "invalid length 2, expected struct variant DocOp::SetMuted with 3 elements"},
      {R"({"AllocNodeId":[]})", "invalid length 0, expected struct variant DocOp::AllocNodeId with 1 element"},
      {R"({"AddEdge":[["1:0","4:0"]]})", "invalid length 1, expected struct variant DocOp::AddEdge with 3 elements"},
      {R"({"SetMuted":{"node":"7:0","old":false}})", "missing field `new`"},
      {R"({"SetMuted":{"old":false}})", "missing field `node`"},
      {R"({"setMuted":{}})", "unknown variant `setMuted`, expected " + all},
      {R"("SetMuted")", "invalid type: unit variant, expected struct variant"},
      {R"("Nope")", "unknown variant `Nope`, expected " + all},
      {R"({"SetMuted":3})", "invalid type: integer `3`, expected struct variant DocOp::SetMuted"},
      {R"({"SetMuted":{"node":"7:0","old":false,"new":true},"SetName":{}})", "expected value"},
      {R"({"SetParamValue":{"param":{"node":"3:0","control":1},"old":null,"new":1.0}})",
       "invalid type: null, expected f32"},
      {R"({"SetMacroSlot":{"slot":8}})", "invalid value: integer `8`, expected a macro slot from 0 to 7"},
      {R"({"SetMorphSlot":{"new":9}})", "invalid value: integer `9`, expected a macro slot from 0 to 7"},
      {R"({"SetMuted":["7:0",false,true,1]})", "trailing characters"},
      {R"({"SetNotes":[{"node":"3:0","control":1},"n",null]})",
       "invalid length 3, expected struct variant DocOp::SetNotes with 4 elements"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(read_error(text), message) << text;
  // A parsed value is refused for having two keys. The text reader meets the comma where the
  // object should close and reports a syntax fault for the same shape.
  EXPECT_EQ(serial::from_json_value<DocOp>(nlohmann::json::parse(R"({"SetMuted":{},"SetName":{}})")).error().message,
            "invalid value: map, expected map with a single key");
}
