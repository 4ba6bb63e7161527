/*
 * Pins the JSON forms of events, timed events and the small enums: which spellings are read, the
 * one form each is written in, and the exact wording of each refusal. Most tests are tables of
 * input and expected text run through one helper that reads a value and writes it back, or reports
 * the error. Accepted events and timed events are then also put through a round-trip check, while
 * the enum tables compare text only. Non-finite floats are built directly in code and only
 * written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dorvek_kavel/types.hpp"
#include "kavel_check.hpp"

namespace dorvek::kavel {
namespace {

using testing::expect_round_trip;
using testing::outcome;
using testing::read_value;
using testing::written;

// Both members are borrowed pointers, so text built at run time must live in a named string that
// outlasts the table.
struct Case {
  const char* in;
  const char* out;  // the value as written, or "error: " and the refusal
};

// Refusals list the tags in exactly this order, so adding or moving a tag changes the expected
// text of each unknown-tag case.
const std::string kTags =
    "one of `note_on`, `note_off`, `timed_note`, `cc`, `param`, `pitch_bend`, `pressure`, "
    "`poly_pressure`, `per_note_pitch_bend`, `per_note_pressure`";

TEST(KavelEvent, ReadsBothFormsAndWritesSortedObjects) {
  // Kept in a variable because a row below stores its c_str(); a temporary would be gone before
  // the loop reads it.
  const std::string unknown_tag = "error: unknown variant `Note_On`, expected " + kTags;
  // Lengths in the array refusals leave out the tag: ["note_on",0,60] has length 2. Elements are
  // checked in order before surplus ones are counted, so ["note_on","0",60,100,1] is refused for
  // its string channel, not for its length. Only the trailing interpolation may be left off:
  // ["cc",0,74,100] gets "none", while ["cc",0,74] lacks its value and is refused. In the object
  // form "cc" and "controller" are one field, so giving both is a duplicate even when the values
  // agree.
  const Case cases[] = {
      // The controller under its other spelling; the interpolation always written.
      {R"({"type":"cc","channel":0,"cc":74,"value":100})",
       R"({"channel":0,"controller":74,"interpolation":"none","type":"cc","value":100})"},
      {R"({"channel":0,"controller":74,"value":100,"type":"cc","interpolation":"exp","x":[1]})",
       R"({"channel":0,"controller":74,"interpolation":"exp","type":"cc","value":100})"},
      {R"({"type":"cc","channel":0,"cc":74,"controller":74,"value":100})",
       "error: duplicate field `controller`"},
      {R"({"type":"note_on"})", "error: missing field `channel`"},
      {R"({"type":"timed_note","channel":0,"note":60,"velocity":1})",
       "error: missing field `duration_beats`"},
      {R"({"channel":0,"note":60,"velocity":1})", "error: missing field `type`"},
      {R"({"type":"Note_On","channel":0,"note":60,"velocity":1})", unknown_tag.c_str()},
      {R"({"type":5})", "error: invalid type: integer `5`, expected variant identifier"},
      {"5", "error: invalid type: integer `5`, expected internally tagged enum KavelEvent"},
      {"null", "error: invalid type: null, expected internally tagged enum KavelEvent"},
      // The array form: the tag, then the fields in table order.
      {R"(["note_on",0,60,100])", R"({"channel":0,"note":60,"type":"note_on","velocity":100})"},
      {R"(["note_on",0,60])",
       "error: invalid length 2, expected struct variant KavelEvent::NoteOn with 3 elements"},
      {R"(["note_on",0,60,100,1])", "error: invalid length 4, expected 3 elements in sequence"},
      {R"(["note_on","0",60,100,1])", "error: invalid type: string \"0\", expected u8"},
      {R"(["cc",0,74,100])",
       R"({"channel":0,"controller":74,"interpolation":"none","type":"cc","value":100})"},
      {R"(["cc",0,74])", "error: invalid length 2, expected struct variant KavelEvent::Cc with 4 elements"},
      {R"(["cc",0,74,100,"log"])",
       R"({"channel":0,"controller":74,"interpolation":"log","type":"cc","value":100})"},
      {"[]", "error: missing field `type`"},
      {"[7]", "error: invalid type: integer `7`, expected variant identifier"},
      {R"(["timed_note",1,61,90,0.5])",
       R"({"channel":1,"duration_beats":0.5,"note":61,"type":"timed_note","velocity":90})"},
      // Widths only: a note of 128, a channel of 200, a bend of 20000 read.
      {R"({"type":"note_off","channel":200,"note":128,"velocity":0})",
       R"({"channel":200,"note":128,"type":"note_off","velocity":0})"},
      {R"({"type":"note_on","channel":0,"note":256,"velocity":1})",
       "error: invalid value: integer `256`, expected u8"},
      {R"({"type":"note_on","channel":0,"note":-1,"velocity":1})",
       "error: invalid value: integer `-1`, expected u8"},
      {R"({"type":"note_on","channel":0,"note":60.0,"velocity":1})",
       "error: invalid type: floating point `60.0`, expected u8"},
      {R"({"type":"pitch_bend","channel":0,"value":20000})",
       R"({"channel":0,"type":"pitch_bend","value":20000})"},
      {R"({"type":"pitch_bend","channel":0,"value":-32769})",
       "error: invalid value: integer `-32769`, expected i16"},
      {R"(["pressure",2,127])", R"({"channel":2,"type":"pressure","value":127})"},
      {R"(["poly_pressure",2,60,64])", R"({"channel":2,"note":60,"type":"poly_pressure","value":64})"},
      // Floats widened exactly from single precision.
      {R"({"type":"param","id":7,"value":0.5})",
       R"({"id":7,"interpolation":"none","type":"param","value":0.5})"},
      {R"(["param",4294967295,0.1,"linear"])",
       R"({"id":4294967295,"interpolation":"linear","type":"param","value":0.10000000149011612})"},
      {R"(["per_note_pitch_bend",0,60,-2,"exp"])",
       R"({"channel":0,"interpolation":"exp","note":60,"semitones":-2.0,"type":"per_note_pitch_bend"})"},
      {R"({"type":"per_note_pressure","channel":0,"note":60,"pressure":0.25})",
       R"({"channel":0,"interpolation":"none","note":60,"pressure":0.25,"type":"per_note_pressure"})"},
      // The body is read buffered: an empty object stands for the null of a name without payload.
      {R"({"type":"cc","channel":0,"cc":1,"value":2,"interpolation":{"linear":{}}})",
       R"({"channel":0,"controller":1,"interpolation":"linear","type":"cc","value":2})"},
      {R"({"type":"cc","channel":0,"cc":1,"value":2,"interpolation":{"linear":null}})",
       R"({"channel":0,"controller":1,"interpolation":"linear","type":"cc","value":2})"},
      {R"({"type":"cc","channel":0,"cc":1,"value":2,"interpolation":"Linear"})",
       "error: unknown variant `Linear`, expected one of `none`, `linear`, `exp`, `log`"},
      {R"({"type":"cc","channel":0,"cc":1,"value":2,"interpolation":null})",
       "error: invalid type: null, expected string or map"},
  };
  for (const Case& c : cases) {
    // Each row prints its input on failure, since all rows share this one line.
    EXPECT_EQ(outcome<KavelEvent>(c.in), c.out) << c.in;
    // A refused input yields no value to carry round, so its row ends with the text comparison.
    if (std::string_view(c.out).starts_with("error: ")) continue;
    expect_round_trip(read_value<KavelEvent>(c.in), c.in);
  }
  // Every tag in another case or form is refused with the whole list.
  for (const char* tag : {"noteOn", "NOTE_ON", "note-on", "Cc"})
    EXPECT_EQ(outcome<KavelEvent>(std::string(R"({"type":")") + tag + R"("})"),
              "error: unknown variant `" + std::string(tag) + "`, expected " + kTags);
}

// Covers NaN and both infinities, in single-precision fields and in the double of a timed note.
// There is deliberately no round trip here: null no longer tells which of these values it came
// from.
TEST(KavelEvent, NonFiniteFloatsAreWrittenAsNull) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(written(KavelEvent(Param{1, std::nanf(""), InterpolationMode::None})),
            R"({"id":1,"interpolation":"none","type":"param","value":null})");
  EXPECT_EQ(written(KavelEvent(PerNotePressure{0, 60, -inf, InterpolationMode::Log})),
            R"({"channel":0,"interpolation":"log","note":60,"pressure":null,"type":"per_note_pressure"})");
  // The duration is a double, so this case takes the double-precision path that the two above do
  // not.
  EXPECT_EQ(written(KavelEvent(TimedNote{0, 60, 1, std::numeric_limits<double>::infinity()})),
            R"({"channel":0,"duration_beats":null,"note":60,"type":"timed_note","velocity":1})");
}

// The offset 2 is read from an integer but written as 2.0, so readers of the output see one number
// type. The event inside may come in its array or object form and is written as an object either
// way.
TEST(TimedKavelEvent, OffsetIsAlwaysAFloat) {
  // Objects and arrays treat surplus differently: the unknown key "extra" is ignored, while a
  // third array element is refused. A negative offset such as -0.5 is accepted, but a number
  // inside a string is not converted.
  const Case cases[] = {
      {R"({"beat_offset":2,"event":["note_on",0,60,127],"extra":true})",
       R"({"beat_offset":2.0,"event":{"channel":0,"note":60,"type":"note_on","velocity":127}})"},
      {R"([-0.5,{"type":"pressure","channel":0,"value":1}])",
       R"({"beat_offset":-0.5,"event":{"channel":0,"type":"pressure","value":1}})"},
      {R"([1])", "error: invalid length 1, expected struct TimedKavelEvent with 2 elements"},
      {R"([1,["pressure",0,1],2])", "error: invalid length 3, expected fewer elements in array"},
      {R"({"event":["pressure",0,1]})", "error: missing field `beat_offset`"},
      {R"({"beat_offset":"1","event":["pressure",0,1]})",
       "error: invalid type: string \"1\", expected f64"},
      {R"("x")", "error: invalid type: string \"x\", expected struct TimedKavelEvent"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome<TimedKavelEvent>(c.in), c.out) << c.in;
    // The same prefix test as for events: only accepted rows have a value to carry round.
    if (!std::string_view(c.out).starts_with("error: ")) expect_round_trip(read_value<TimedKavelEvent>(c.in), c.in);
  }
}

// These enums share one pattern: a name without payload may stand bare or as the single key of an
// object holding null, and is written bare. A name with payload, "times" or "tag", must come as an
// object, so the bare word is refused as a unit variant.
TEST(KavelEnums, NamesPayloadsAndAliases) {
  // Both "forever" and "loop" appear in this list, although they read as the same mode and only
  // "loop" is written.
  const std::string loops = "one of `once`, `forever`, `loop`, `ping_pong`, `times`";
  // The count spans the whole u32 range: 0 and 4294967295 are both kept as given, while -1 is
  // refused for its value and 1.5 for its type.
  const Case loop_cases[] = {
      {R"("once")", R"("once")"},
      {R"("forever")", R"("loop")"},
      {R"({"forever":null})", R"("loop")"},
      {R"("ping_pong")", R"("ping_pong")"},
      {R"({"times":0})", R"({"times":0})"},
      {R"({"times":4294967295})", R"({"times":4294967295})"},
      {R"({"times":-1})", "error: invalid value: integer `-1`, expected u32"},
      {R"({"times":1.5})", "error: invalid type: floating point `1.5`, expected u32"},
      {R"("times")", "error: invalid type: unit variant, expected newtype variant"},
      // Outside an event the payload of a bare name must be null.
      {R"({"loop":{}})", "error: invalid type: map, expected unit"},
      {R"({"once":null,"loop":null})", "error: invalid value: map, expected map with a single key"},
      {"3", "error: invalid type: integer `3`, expected string or map"},
  };
  for (const Case& c : loop_cases) EXPECT_EQ(outcome<LoopMode>(c.in), c.out) << c.in;
  // Names are case sensitive. This check stands outside the table because its expected text is
  // joined at run time.
  EXPECT_EQ(outcome<LoopMode>(R"("Loop")"), "error: unknown variant `Loop`, expected " + loops);

  // Two keys are refused even though each would be valid alone, so a cancel can never name a tag
  // and all at once. The tag must be a string: 7 is not turned into "7".
  const Case cancel_cases[] = {
      {R"("none")", R"("none")"},
      {R"({"tag":"melody"})", R"({"tag":"melody"})"},
      {R"("all")", R"("all")"},
      {R"({"all":null})", R"("all")"},
      {R"({"tag":"melody","all":null})", "error: invalid value: map, expected map with a single key"},
      {R"("All")", "error: unknown variant `All`, expected one of `none`, `tag`, `all`"},
      {R"("tag")", "error: invalid type: unit variant, expected newtype variant"},
      {R"({"tag":7})", "error: invalid type: integer `7`, expected a string"},
  };
  for (const Case& c : cancel_cases) EXPECT_EQ(outcome<CancelTarget>(c.in), c.out) << c.in;

  // {"linear":{}} is refused here, yet the same object is accepted as the interpolation of a cc
  // event in the first table. A change to how null payloads are read has to keep both results.
  const Case curve_cases[] = {
      {R"("exp")", R"("exp")"},
      {R"({"log":null})", R"("log")"},
      {R"({"linear":{}})", "error: invalid type: map, expected unit"},
      {R"("EXP")", "error: unknown variant `EXP`, expected one of `none`, `linear`, `exp`, `log`"},
  };
  for (const Case& c : curve_cases) EXPECT_EQ(outcome<InterpolationMode>(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace dorvek::kavel
