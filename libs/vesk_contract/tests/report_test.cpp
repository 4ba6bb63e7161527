// The swap report: its one-line summary, the lossless verdict, the JSON form and the schemas.

#include <gtest/gtest.h>

#include <cmath>

#include "dorvek_serial/json_value.hpp"
#include "dorvek_serial/schema.hpp"
#include "vesk_contract/report.hpp"

using namespace vesk;
namespace serial = dorvek::serial;
using nlohmann::json;

namespace {
// The baseline for these tests: two kinds and no entries in any list, so a test sees only what it
// adds itself.
SwapReport to_lowpass() {
  SwapReport r;
  r.from = {"sine_osc"};
  r.to = {"lowpass"};
  return r;
}
}  // namespace

TEST(SwapReport, Summary) {
  SwapReport r = to_lowpass();
  r.dropped_ports.push_back({"sync", PortDir::Input, 2});
  r.clamped_knobs.push_back({"q", 30.0f, 20.0f});
  // Clauses are joined by a comma and a space. The kind named for a missing port is the new one,
  // and whole floats are shown without a decimal part.
  EXPECT_EQ(r.summary(), "lost 2 cables on sync (no sync on lowpass), clamped q 30 → 20");
  EXPECT_FALSE(r.is_lossless());

  // The fill functions capture nothing, so they convert to plain function pointers. Each one gets
  // a fresh baseline report, and no row depends on another.
  struct Case {
    const char* what;
    void (*fill)(SwapReport&);
    const char* summary;
  };
  // Ports count only through their cables: a dropped or renamed port with 0 cables adds nothing to
  // the line, while 1 cable takes the singular. Macro slots are stored from 0 but shown from 1, so
  // slots 0 and 7 read as macro 1 and macro 8.
  const Case cases[] = {
      {"nothing", [](SwapReport&) {}, ""},
      {"port without cables", [](SwapReport& r) { r.dropped_ports.push_back({"fm", PortDir::Input, 0}); }, ""},
      {"one cable", [](SwapReport& r) { r.dropped_ports.push_back({"fm", PortDir::Input, 1}); },
       "lost 1 cable on fm (no fm on lowpass)"},
      {"renamed without cables", [](SwapReport& r) { r.renamed_ports.push_back({"a", "b", PortDir::Output, 0}); }, ""},
      {"renamed with cables", [](SwapReport& r) { r.renamed_ports.push_back({"out", "lp", PortDir::Output, 3}); },
       "moved out to lp"},
      {"dropped knob", [](SwapReport& r) { r.dropped_knobs.push_back({"detune", 0.25f}); }, "dropped detune (0.25)"},
      {"clamped knob", [](SwapReport& r) { r.clamped_knobs.push_back({"res", 2.5f, 2.0f}); }, "clamped res 2.5 → 2"},
      {"odd values", [](SwapReport& r) { r.clamped_knobs.push_back({"x", NAN, -INFINITY}); }, "clamped x NaN → -inf"},
      {"dropped array", [](SwapReport& r) { r.dropped_arrays.push_back({"steps", "8 steps"}); }, "dropped steps (8 steps)"},
      {"macros", [](SwapReport& r) { r.dropped_macros = {0, 7}; }, "cleared macro 1, cleared macro 8"},
      {"additions only",
       [](SwapReport& r) {
         // What the new kind gains, and macros that were carried over, are no loss: they leave the
         // line empty and the verdict lossless.
         r.new_ports = {"sync"};
         r.new_knobs = {"q"};
         r.remapped_macros = {2};
       },
       ""},
      // The pieces come in a fixed order whatever order the lists were filled in.
      {"order",
       [](SwapReport& r) {
         // Filled roughly back to front on purpose. The line groups entries by list, ports first
         // and macros last, while two entries of one list keep the order they were pushed in: a
         // before c.
         r.dropped_macros = {1};
         r.dropped_arrays.push_back({"lane", "3 notes"});
         r.clamped_knobs.push_back({"b", 1.0f, 0.5f});
         r.dropped_knobs.push_back({"a", 0.1f});
         r.dropped_knobs.push_back({"c", 3.0f});
         r.renamed_ports.push_back({"x", "y", PortDir::Input, 1});
         r.dropped_ports.push_back({"p", PortDir::Output, 4});
       },
       "lost 4 cables on p (no p on lowpass), moved x to y, dropped a (0.1), dropped c (3), clamped b 1 → 0.5, "
       "dropped lane (3 notes), cleared macro 2"},
  };
  for (const auto& c : cases) {
    SwapReport r = to_lowpass();
    c.fill(r);
    EXPECT_EQ(r.summary(), c.summary) << c.what;
    // The verdict must agree with the line: a report is lossless exactly when there is nothing to
    // tell. A new kind of loss therefore has to be added to both summary and is_lossless.
    EXPECT_EQ(r.is_lossless(), std::string(c.summary).empty()) << c.what;
  }
  // Values are shown in their short form: 3 without a decimal part, 0.1 without the digits of
  // float error, and infinity as a word.
  EXPECT_EQ(trim(3.0f), "3");
  EXPECT_EQ(trim(0.1f), "0.1");
  EXPECT_EQ(trim(INFINITY), "inf");
}

TEST(SwapReport, Json) {
  SwapReport r = to_lowpass();
  // Empty lists are left out of the JSON, while the two kinds are written even when nothing else
  // is.
  EXPECT_EQ(serial::to_json_text(r), R"({"from":"sine_osc","to":"lowpass"})");
  r.new_ports = {"sync"};
  r.new_knobs = {"q"};
  r.remapped_macros = {2};
  EXPECT_EQ(serial::to_json_text(r),
            R"({"from":"sine_osc","to":"lowpass","new_ports":["sync"],"new_knobs":["q"],"remapped_macros":[2]})");
  // Fills the six lists the first report leaves empty, so between them the two texts cover all
  // nine lists and pin the order in which they are written.
  SwapReport full = to_lowpass();
  full.dropped_ports.push_back({"sync", PortDir::Input, 2});
  full.renamed_ports.push_back({"out", "lp", PortDir::Output, 1});
  // Not-a-number becomes null in JSON, whereas the summary spells it NaN.
  full.dropped_knobs.push_back({"detune", NAN});
  full.clamped_knobs.push_back({"q", 30.0f, 0.1f});
  full.dropped_arrays.push_back({"steps", "8 steps"});
  // JSON keeps the stored slot number, so 0 stays 0 here although the summary would call it macro
  // 1.
  full.dropped_macros = {0};
  EXPECT_EQ(serial::to_json_text(full),
            R"({"from":"sine_osc","to":"lowpass","dropped_ports":[{"name":"sync","dir":"Input","cables":2}],)"
            R"("renamed_ports":[{"from":"out","to":"lp","dir":"Output","cables":1}],)"
            R"("dropped_knobs":[{"name":"detune","value":null}],"clamped_knobs":[{"name":"q","from":30.0,"to":0.1}],)"
            R"("dropped_arrays":[{"name":"steps","held":"8 steps"}],"dropped_macros":[0]})");
}

TEST(SwapReport, Schemas) {
  const json doc = serial::schema_of<SwapReport>();
  EXPECT_EQ(doc["description"], "What a kind swap could not carry over, and what it moved.\nEmpty ⇒ the swap was lossless.");
  // Only the two kinds are required. This matches the writer, which omits empty lists.
  EXPECT_EQ(doc["required"], json({"from", "to"}));
  EXPECT_EQ(doc["properties"]["from"], json({{"$ref", "#/$defs/ModuleKind"}}));
  // The two kinds and the nine lists make 11. A field added to the report changes this count and
  // should get its own checks here.
  EXPECT_EQ(doc["properties"].size(), 11u);
  EXPECT_EQ(doc["properties"]["dropped_ports"],
            json({{"type", "array"},
                  {"items", {{"$ref", "#/$defs/DroppedPort"}}},
                  {"description", "Ports with no counterpart on the new kind, and the cables lost with them."}}));
  EXPECT_EQ(doc["properties"]["new_knobs"]["items"], json({{"type", "string"}}));
  EXPECT_EQ(doc["properties"]["dropped_macros"]["items"]["format"], "uint8");
  EXPECT_TRUE(doc["properties"]["renamed_ports"]["description"].get<std::string>().starts_with(
      "Cables that survived on a port matched by something other than its\nname"));
  // A reference into doc, which is const, so indexing cannot insert a missing key; the names
  // looked up below have to exist in the schema.
  const json& defs = doc["$defs"];
  EXPECT_EQ(defs["DroppedPort"],
            json::parse(R"({"type":"object","required":["name","dir","cables"],"properties":{
                "name":{"type":"string"},"dir":{"$ref":"#/$defs/PortDir"},
                "cables":{"type":"integer","format":"uint","minimum":0}}})"));
  EXPECT_EQ(defs["RenamedPort"]["required"], json({"from", "to", "dir", "cables"}));
  EXPECT_EQ(defs["DroppedKnob"]["properties"]["value"], json({{"type", "number"}, {"format", "float"}}));
  EXPECT_EQ(defs["ClampedKnob"]["required"], json({"name", "from", "to"}));
  EXPECT_EQ(defs["DroppedArray"]["properties"]["held"]["description"],
            "What it held, in words — `8 steps`, `3 notes`, `a curve` — because\n"
            "a step table, a note lane and a sequence riding a step control have\n"
            "no one length in common.");
  // The type itself carries no description although its held field does, so the schema must leave
  // the key out.
  EXPECT_FALSE(defs["DroppedArray"].contains("description"));
}
