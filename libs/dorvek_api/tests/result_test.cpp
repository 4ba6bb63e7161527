/*
 * Checks how replies turn into tool results and how those results are written as JSON. Two kinds
 * of failure are kept apart throughout: an ApiError still gives a CallOutcome that holds a result,
 * marked is_error, while a reply that cannot be serialised gives an RpcError with kInternalError.
 * The local types Transport and Unwritable feed the typed path through their Serial
 * specialisations, and plain JSON values feed the untyped one. The last tests compare different
 * ways of writing the same result, which must agree exactly.
 */
#include "dorvek_api/mcp/result.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dorvek_api/mcp/json_response.hpp"

namespace {

using dorvek::api::ApiError;
using dorvek::api::CallOutcome;
using dorvek::api::ContentBlock;
using dorvek::api::ToolResult;
namespace rpc = dorvek::api::rpc;

// A reply whose record writes "bpm" before "bar_beats", with a 32-bit float and a text.
struct Transport {
  float bpm = 0;
  double bar_beats = 0;
  std::string state;
};
constexpr auto kTransport = dorvek::serial::record<Transport>(
    "Transport", "", dorvek::serial::field("bpm", &Transport::bpm),
    dorvek::serial::field("bar_beats", &Transport::bar_beats),
    dorvek::serial::field("state", &Transport::state));

// A reply whose writer refuses.
struct Unwritable {};

}  // namespace

// The unnamed namespace is closed for these specialisations, since they must stand in a namespace
// that encloses dorvek::serial. They also have to come before the tests that use them.
template <>
struct dorvek::serial::Serial<Transport> {
  static Transport read(In in) { return read_record(in, kTransport); }
  static void write(Writer& w, const Transport& t) { write_record(w, kTransport, t); }
};
// There is no read, as the type is used only as a reply. The text given to fail() ends up behind
// "result failed to serialize: " in the error message.
template <>
struct dorvek::serial::Serial<Unwritable> {
  static void write(Writer&, const Unwritable&) { fail("the meter is gone"); }
};

namespace {

// The EXPECT lines do not stop the test, so the block is taken with at(0): a result without
// content then throws instead of reading past the end.
std::string only_text(const ToolResult& r) {
  EXPECT_EQ(r.content.size(), 1u);
  EXPECT_EQ(r.content.at(0).kind, ContentBlock::Kind::Text);
  return r.content.at(0).text;
}

TEST(ToolResults, TextAndErrorReplies) {
  // An empty reply still carries one text block, whose text is empty; the content array itself
  // does not become empty.
  const ToolResult empty = dorvek::api::text_response(std::string());
  EXPECT_EQ(only_text(empty), "");
  EXPECT_FALSE(empty.is_error);
  EXPECT_EQ(dorvek::api::result_json(empty),
            nlohmann::json::parse(R"({"content":[{"type":"text","text":""}],"isError":false})"));

  // Line breaks and tabs must come through untouched. Both ways of making an error give the same
  // result, and the kNoSuchTool code leaves no trace in the text.
  const std::string lines = "first line\nsecond line\n\tthird";
  for (const ToolResult& r :
       {dorvek::api::text_response(dorvek::unexpected(ApiError{lines})),
        dorvek::api::error_response(ApiError{lines, ApiError::kNoSuchTool})}) {
    EXPECT_EQ(only_text(r), lines);
    EXPECT_TRUE(r.is_error);
    EXPECT_FALSE(r.structured);
    const nlohmann::json j = dorvek::api::result_json(r);
    EXPECT_FALSE(j.contains("structuredContent"));
    EXPECT_EQ(j["isError"], true);
  }
  // A failed structured reply is the same error result, never a protocol error.
  const CallOutcome failed =
      dorvek::api::json_response(dorvek::Result<Transport, ApiError>(dorvek::unexpected(ApiError{lines})));
  // This has to be an ASSERT, because the lines after it dereference the outcome.
  ASSERT_TRUE(failed);
  EXPECT_EQ(only_text(*failed), lines);
  EXPECT_TRUE(failed->is_error);
  EXPECT_FALSE(failed->structured);
}

TEST(ToolResults, StructuredRepliesAreCompactWithSortedKeys) {
  // NaN has no JSON form and is written as null. The float 0.1f is widened to double first, hence
  // 0.10000000149011612 in the expected text.
  const CallOutcome r = dorvek::api::json_response(
      dorvek::Result<Transport, ApiError>(Transport{0.1f, std::nan(""), "playing \"live\""}));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->is_error);
  const std::string text = only_text(*r);
  EXPECT_EQ(text, R"({"bar_beats":null,"bpm":0.10000000149011612,"state":"playing \"live\""})");
  EXPECT_TRUE(r->structured);
  const nlohmann::json j = dorvek::api::result_json(*r);
  // The text block and structuredContent must hold the same value, so a client may read either
  // one.
  EXPECT_EQ(j["structuredContent"], nlohmann::json::parse(text));
  EXPECT_EQ(j["content"][0]["text"], text);
}

TEST(ToolResults, OnlyObjectsTravelAsStructuredContent) {
  struct Case {
    const char* value;
    bool structured;
  };
  // An array is not structured even when its elements are objects; what counts is the outermost
  // value. The first case has its inner keys out of order, and they come out sorted.
  const Case cases[] = {
      {R"({"nodes":[{"id":"0:0"}],"z":{"b":1,"a":[]}})", true},
      {R"([{"label":"a"},{"label":"b"}])", false},
      {R"("just text")", false},
      {R"(null)", false},
      {R"(12.5)", false},
  };
  for (const Case& c : cases) {
    const nlohmann::json v = nlohmann::json::parse(c.value);
    const CallOutcome r = dorvek::api::json_response(dorvek::Result<nlohmann::json, ApiError>(v));
    ASSERT_TRUE(r) << c.value;
    EXPECT_EQ(only_text(*r), dorvek::serial::value_text(v)) << c.value;
    EXPECT_EQ(r->structured, c.structured) << c.value;
    const nlohmann::json j = dorvek::api::result_json(*r);
    EXPECT_EQ(j.contains("structuredContent"), c.structured);
    if (c.structured) {
      EXPECT_EQ(j["structuredContent"], v) << c.value;
    }
  }
  // A list reply through its reply type.
  const CallOutcome list = dorvek::api::json_response(
      dorvek::Result<std::vector<Transport>, ApiError>(std::vector<Transport>{{120, 4, "a"}}));
  ASSERT_TRUE(list);
  // Whole numbers held in floating-point members keep their ".0", so 120 is written as 120.0 and 4
  // as 4.0.
  EXPECT_EQ(only_text(*list), R"([{"bar_beats":4.0,"bpm":120.0,"state":"a"}])");
  EXPECT_FALSE(list->structured);
}

TEST(ToolResults, RepliesThatCannotBeWrittenAreInternalErrors) {
  // The bytes 0xff and 0xfe cannot occur anywhere in valid UTF-8.
  const std::string bad = "ok \xff\xfe";
  struct Case {
    nlohmann::json value;
    std::string message;
  };
  // Paths are written as JSON Pointers, where "~" becomes "~0" and "/" becomes "~1", so the key
  // "a/b~" shows as /a~1b~0. A bad key cannot be quoted in the message, so the object that holds
  // it is named instead: "the reply" at the root, /m one level down.
  const Case cases[] = {
      {nlohmann::json(bad), "result failed to serialize: the reply is not valid UTF-8"},
      {nlohmann::json{{"a", {1, bad}}},
       "result failed to serialize: the value at /a/1 is not valid UTF-8"},
      {nlohmann::json{{"a/b~", {{"c", bad}}}},
       "result failed to serialize: the value at /a~1b~0/c is not valid UTF-8"},
      {nlohmann::json{{"ok", 1}, {bad, 2}}, "result failed to serialize: a key of the reply is not valid UTF-8"},
      {nlohmann::json{{"m", {{bad, 2}}}}, "result failed to serialize: a key of the value at /m is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    const CallOutcome r = dorvek::api::json_value_response(c.value);
    // The error may be read only once the outcome is known to hold no value.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, rpc::kInternalError);
    EXPECT_EQ(r.error().message, c.message);
  }
  // A record written straight as text names the first bad text of its value in the same words.
  const CallOutcome bad_record =
      dorvek::api::json_response(dorvek::Result<Transport, ApiError>(Transport{120, 4, bad}));
  ASSERT_FALSE(bad_record);
  EXPECT_EQ(bad_record.error(), (dorvek::api::RpcError{rpc::kInternalError,
                                                       "result failed to serialize: the value at /state is not valid UTF-8"}));
  const CallOutcome refused = dorvek::api::json_response(dorvek::Result<Unwritable, ApiError>(Unwritable{}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (dorvek::api::RpcError{rpc::kInternalError,
                                                    "result failed to serialize: the meter is gone"}));
}

}  // namespace

// A result given up is written exactly as one kept: media blocks with type, data and MIME type.
TEST(ToolResults, MediaBlocksWrittenTheSameMovedOrKept) {
  ToolResult r;
  // The payload of 100,000 characters is far too long for a string's inline buffer, so moving the
  // result really hands over its storage.
  r.content = {dorvek::api::ContentBlock::of_text(R"({"a":1})"),
               dorvek::api::ContentBlock::audio(std::string(100'000, 'A'), "audio/wav"),
               dorvek::api::ContentBlock::image("iVBORw0KGgo=", "image/png")};
  // The flag alone asks for structuredContent; its value comes from the text block, here {"a":1}.
  r.structured = true;
  const nlohmann::json kept = dorvek::api::result_json(r);
  EXPECT_EQ(kept["content"][1], (nlohmann::json{{"type", "audio"}, {"data", std::string(100'000, 'A')},
                                                {"mimeType", "audio/wav"}}));
  EXPECT_EQ(kept["content"][2], nlohmann::json::parse(R"({"type":"image","data":"iVBORw0KGgo=","mimeType":"image/png"})"));
  EXPECT_EQ(kept["structuredContent"], nlohmann::json({{"a", 1}}));
  // The move comes last, since r must not be relied on after it.
  EXPECT_EQ(dorvek::api::result_json(std::move(r)), kept);
}

// The answer the server sends is written straight from the blocks, byte for byte the text of the
// answer built as a value: texts with escapes, control characters, other scripts and bytes that are
// not UTF-8 (a text reply is not checked), media, errors, structured content, ids of both kinds.
TEST(ToolResults, TheAnswerTextIsTheAnswerValueWritten) {
  ToolResult media;
  media.content = {ContentBlock::of_text("listened \"take 1\"\n\t2.00 s — ok"),
                   ContentBlock::audio("UklGRg==", "audio/wav"), ContentBlock::image("iVBORw0KGgo=", "image/png")};
  // This text mixes quotes, a backslash, control characters and a non-ASCII letter, so the writer
  // has to choose between escaping and copying within one string.
  const CallOutcome structured = dorvek::api::json_response(
      dorvek::Result<Transport, ApiError>(Transport{0.1f, -2.5, "a \"b\" \\ c\x01\x1f\x7f é"}));
  ASSERT_TRUE(structured);
  // This result has no blocks at all, unlike the reply with an empty text among the cases.
  ToolResult empty;
  const ToolResult cases[] = {
      dorvek::api::text_response(std::string("plain")),
      dorvek::api::text_response(std::string("bad \xff\xfe bytes\r\b\f")),
      dorvek::api::text_response(std::string()),
      dorvek::api::error_response(ApiError{"no scene \"x\" — the scenes here are: a, b"}),
      media,
      *structured,
      empty,
  };
  // Three ids with seven results give 21 comparisons. The string id contains quotes, so the id
  // needs escaping as well.
  for (const nlohmann::json& id : {nlohmann::json(7), nlohmann::json(-3), nlohmann::json("call \"1\"")}) {
    for (const ToolResult& r : cases) {
      // The keys are listed in sorted order, id, jsonrpc, result, which is also the order the
      // directly written text must follow.
      const std::string expected = dorvek::serial::value_text(
          {{"id", id}, {"jsonrpc", "2.0"}, {"result", dorvek::api::result_json(r)}});
      EXPECT_EQ(dorvek::api::result_reply_text(id, r), expected);
    }
  }
}
