#include <gtest/gtest.h>

#include "dorvek_kavel/composite.hpp"

namespace dorvek::kavel {
namespace {

std::string text_outcome(std::string_view text) {
  const auto r = serial::from_json_text<CompositeKavel>(text);
  if (!r) return "error: " + r.error().to_string();
  return serial::to_json_text(*r);
}

// Read from text, the score keeps its declared key order and every refusal names its place: a
// value where it ends, a key at its closing quote, a buffered event where the event ends.
TEST(CompositeText, RefusalsReadFromTextCarryTheirPlace) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"notes": [[0, 128]]})", "error: MIDI note must be 0..127 at line 1 column 18"},
      {R"({"notes": [{"beat": 0}]})",
       "error: data did not match any variant of untagged enum NoteItemHelper at line 1 column 22"},
      {R"({"ccs": {"16:74": []}})",
       "error: MIDI channel 16 in CC target '16:74' must be 0..=15 at line 1 column 16"},
      {R"({"params": {"x": []}})", "error: invalid type: string \"x\", expected u32 at line 1 column 15"},
      {R"({"raw_events": [[0, ["note_on", 0, 60]]]})",
       "error: invalid length 2, expected struct variant KavelEvent::NoteOn with 3 elements at line 1 "
       "column 37"},
      {R"({"raw_events": [[0, {"type": "cc", "channel": 0, "cc": 1, "controller": 1, "value": 2}]]})",
       "error: duplicate field `controller` at line 1 column 86"},
      {R"({"pressures": [[60, 0, [], "none", 5]]})", "error: trailing characters at line 1 column 36"},
      {R"({"notes": [[0, 60]], "loop_mode": "forever", "tag": "t"})",
       R"({"notes":[{"beat":0.0,"note":60,"duration":1.0,"velocity":100,"channel":0}],"ccs":{},)"
       R"("params":{},"raw_events":[],"duration_beats":null,"loop_mode":"loop","tag":"t"})"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text_outcome(text), expected) << text;
}

}  // namespace
}  // namespace dorvek::kavel
