/*
 * Builds the JSON schemas of the score types and the render answer and checks them in three ways:
 * against a golden file byte for byte, through spot checks of single shapes, and by running an
 * outside validator over a suite of values. Throughout, a type has a read schema for what is
 * accepted and a write schema for what is produced, and the two may differ. The validator test
 * writes the suite to a temporary file, runs the command found on this machine and judges it by
 * exit status and output; it is skipped when no validator is found.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "dorvek_kavel/composite.hpp"
#include "dorvek_kavel/render.hpp"
#include "dorvek_serial/schema.hpp"
#include "kavel_check.hpp"

namespace dorvek::kavel {
namespace {

using serial::Contract;
using serial::schema_of;
using testing::json;
using testing::read_value;

const std::string kTestDir = DORVEK_KAVEL_TEST_DIR;

// The documents agents read: the score and the output choice as arguments, the score and the
// answer as written. Every other type is filed under the score's "$defs".
json published() {
  return {{"arguments",
           {{"CompositeKavel", schema_of<CompositeKavel>(Contract::Read)},
            {"OutputFormat", schema_of<OutputFormat>(Contract::Read)}}},
          {"replies",
           {{"CompositeKavel", schema_of<CompositeKavel>(Contract::Write)},
            {"RenderAudioResponse", schema_of<RenderAudioResponse>(Contract::Write)}}}};
}

// A file that cannot be opened gives an empty string, so a missing golden file shows up as a
// difference in the comparison.
std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(KavelSchema, MatchesTheGoldenFile) {
  const std::string path = kTestDir + "/golden/schemas.json";
  // The closing newline is part of the comparison, so the golden file must end with one too.
  const std::string actual = published().dump(2) + "\n";
  // Only the presence of the variable counts: even VESK_UPDATE_GOLDEN=0 overwrites the golden
  // file. Such a run is reported as skipped because nothing was compared.
  if (std::getenv("VESK_UPDATE_GOLDEN")) {
    std::ofstream(path) << actual;
    GTEST_SKIP() << "wrote " << path;
  }
  if (file_text(path) != actual) {
    // The relative name puts this file in the directory the test runs from, not beside the golden
    // file.
    std::ofstream("schemas.actual.json") << actual;
    FAIL() << "the published schemas differ from " << path
           << "; the schemas as built are in schemas.actual.json (run with VESK_UPDATE_GOLDEN=1 "
              "to accept them)";
  }
}

TEST(KavelSchema, ShapesTheReadersRely) {
  const json args = schema_of<CompositeKavel>(Contract::Read);
  const json replies = schema_of<CompositeKavel>(Contract::Write);
  // As an argument, a score may leave out every field, so "{}" is accepted; as written, the six
  // fields below are always present.
  EXPECT_FALSE(args.contains("required"));
  EXPECT_EQ(replies.at("required"),
            json({"notes", "ccs", "params", "raw_events", "duration_beats", "loop_mode"}));
  const json& event = args.at("$defs").at("KavelEvent").at("oneOf");
  // An assertion rather than an expectation, because the checks below index entry 3 and must not
  // run on a shorter list.
  ASSERT_EQ(event.size(), 10u);
  // Entry 3 is the cc event. Its interpolation may be omitted on reading but is always written, so
  // only the write schema requires it.
  EXPECT_EQ(event[3].at("required"), json({"type", "channel", "controller", "value"}));
  EXPECT_EQ(replies.at("$defs").at("KavelEvent").at("oneOf")[3].at("required"),
            json({"type", "channel", "controller", "value", "interpolation"}));
  // A target is an object when read through this schema, but is written as one string such as
  // "1:74".
  EXPECT_EQ(args.at("$defs").at("CcTarget").at("required"), json({"channel", "controller"}));
  EXPECT_EQ(replies.at("$defs").at("CcTarget").at("type"), "string");
  EXPECT_EQ(schema_of<RenderAudioResponse>(Contract::Write).at("required"),
            json({"sample_rate", "channels", "frames", "duration_s", "peak_db", "rms_db", "is_silent"}));
}

// ---- Validation by an outside validator ------------------------------------------------------

struct Validator {
  // Used only in the failure message, to tell which validator complained.
  std::string name;
  std::string command;  // takes the suite file as its last argument
};

// Success means exit status 0. The command goes through the shell, so quoted arguments work and a
// program that is not installed simply gives a nonzero status. Its output is discarded.
bool runs(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// ajv (installed beside the tests by scripts/setup.sh), else Python's jsonschema.
std::optional<Validator> find_validator() {
  // The ajv package alone is not enough: node must also start, or the search moves on to Python.
  const std::string ajv_dir = kTestDir + "/schema_check";
  if (std::filesystem::exists(ajv_dir + "/node_modules/ajv/package.json") && runs("node --version"))
    return Validator{"ajv", "node " + ajv_dir + "/validate.mjs"};
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    const std::string p = python;
    // Importing the class, not just the module, also rules out a jsonschema too old to have it.
    // The second interpreter path helps when the python3 found first lacks the package.
    if (runs(p + " -c 'from jsonschema import Draft202012Validator'"))
      return Validator{"jsonschema", p + " " + ajv_dir + "/validate.py"};
  }
  return std::nullopt;
}

// Every published document and every type's own document, with values that must validate (the
// written forms against the reply schemas) and a few that must not.
json suite() {
  json schemas = json::object();
  // The type appears only as a template argument and cannot be deduced from the name, hence the
  // explicit operator() calls below.
  auto both = [&]<class T>(const std::string& name) {
    schemas["read/" + name] = schema_of<T>(Contract::Read);
    schemas["write/" + name] = schema_of<T>(Contract::Write);
  };
  both.operator()<CompositeKavel>("CompositeKavel");
  both.operator()<KavelEvent>("KavelEvent");
  both.operator()<TimedKavelEvent>("TimedKavelEvent");
  both.operator()<InterpolationMode>("InterpolationMode");
  both.operator()<LoopMode>("LoopMode");
  both.operator()<CancelTarget>("CancelTarget");
  both.operator()<NoteItem>("NoteItem");
  both.operator()<CcPointItem>("CcPointItem");
  both.operator()<ParamPointItem>("ParamPointItem");
  both.operator()<PerNotePoint>("PerNotePoint");
  both.operator()<PerNoteLane>("PerNoteLane");
  both.operator()<CcTarget>("CcTarget");
  // The output choice is only ever an argument and the render answer only ever a reply, so each
  // gets one schema.
  schemas["read/OutputFormat"] = schema_of<OutputFormat>(Contract::Read);
  schemas["write/RenderAudioResponse"] = schema_of<RenderAudioResponse>(Contract::Write);

  json cases = json::array();
  // Only records a case; the verdict is reached later by the outside validator.
  auto expect = [&](const std::string& schema, json value, bool valid) {
    cases.push_back({{"schema", schema}, {"value", std::move(value)}, {"valid", valid}});
  };

  // A score with every part, and the scores of the other tests, as written.
  const char* scores[] = {
      "{}",
      R"({"notes":[[0,"C3",0.5,90,2],{"beat":1,"note":61}],"ccs":{"74":[[0,64,"exp"]],"1:7":[[1,3]]},)"
      R"("params":{"9":[[2,0.25,"log"]]},"raw_events":[[0,["note_on",0,60,100]],[1,["cc",0,1,2]],)"
      R"([2,["timed_note",0,60,1,0.5]],[3,["param",1,0.1]],[4,["pitch_bend",0,-8192]],[5,["pressure",0,1]],)"
      R"([6,["poly_pressure",0,60,1]],[7,["per_note_pitch_bend",0,60,1.5]],[8,["per_note_pressure",0,60,0.5]],)"
      R"([9,["note_off",0,60,0]]],"duration_beats":16,"loop_mode":{"times":2},"tag":"m","cancel":{"tag":"m"},)"
      R"("pitch_bends":[{"note":"C3","points":[[0,1.5],[1,0,null]],"interpolation":"linear"}],)"
      R"("pressures":[["D3",1,[[0,0.5]]]]})",
      R"({"loop_mode":"ping_pong","cancel":"all"})",
  };
  for (const char* text : scores) {
    // The literal is read and written again, so the cases hold what the serializer really
    // produces, not the shorthand typed above.
    const CompositeKavel k = read_value<CompositeKavel>(text);
    const json out = serial::to_json_value(k);
    expect("write/CompositeKavel", out, true);
    expect("read/CompositeKavel", out, true);  // the object forms are arguments too
    // A score such as "{}" may compile to no events and then has no last one to take, so a fixed
    // note stands in for it.
    expect("write/KavelEvent", serial::to_json_value(k.compile().events.empty()
                                                         ? KavelEvent(NoteOn{0, 60, 1})
                                                         : k.compile().events.back().event),
           true);
    for (const auto& e : k.compile().events) expect("write/TimedKavelEvent", serial::to_json_value(e), true);
  }
  expect("write/LoopMode", serial::to_json_value(LoopMode::repeat(4)), true);
  // "forever" is accepted on reading but written as "loop", so the write schema must refuse it.
  expect("write/LoopMode", "forever", false);
  expect("write/CancelTarget", serial::to_json_value(CancelTarget::with_tag("x")), true);
  expect("write/CancelTarget", json{{"tag", "x"}, {"all", nullptr}}, false);
  // The same value passes one contract and fails the other, since it lacks the interpolation that
  // written events carry.
  expect("read/KavelEvent", json{{"type", "cc"}, {"channel", 0}, {"controller", 1}, {"value", 2}}, true);
  expect("write/KavelEvent", json{{"type", "cc"}, {"channel", 0}, {"controller", 1}, {"value", 2}}, false);
  // 256 is one more than the u8 of a note can hold.
  expect("read/KavelEvent", json{{"type", "note_on"}, {"channel", 0}, {"note", 256}, {"velocity", 1}}, false);
  expect("read/KavelEvent", json{{"type", "Note_On"}, {"channel", 0}, {"note", 1}, {"velocity", 1}}, false);
  expect("read/NoteItem", json{{"beat", 0}, {"note", 60}, {"duration", 1}}, true);
  expect("read/OutputFormat", "wav_base64", true);
  expect("read/OutputFormat", "wav", false);
  expect("write/CcTarget", "1:74", true);
  expect("read/CcTarget", json{{"channel", 1}, {"controller", 74}}, true);

  RenderAudioResponse r;
  r.sample_rate = 48000;
  r.channels = 2;
  r.frames = 48000;
  r.duration_s = 1;
  r.peak_db = -3;
  r.rms_db = -9;
  r.file_path = "/tmp/x.wav";
  expect("write/RenderAudioResponse", serial::to_json_value(r), true);
  r.file_path.reset();
  r.wav_base64 = "UklGRg==";
  r.warnings = {"a CC reached nothing"};
  r.rms = 0.25f;
  r.peak_amplitude = 0.5f;
  expect("write/RenderAudioResponse", serial::to_json_value(r), true);
  expect("write/RenderAudioResponse", json{{"sample_rate", 48000}}, false);

  return {{"schemas", std::move(schemas)}, {"cases", std::move(cases)}};
}

TEST(KavelSchema, CompilesAndValidatesUnderAnOutsideValidator) {
  const auto validator = find_validator();
  if (!validator)
    GTEST_SKIP() << "neither ajv (scripts/setup.sh installs it where npm is) nor Python's jsonschema "
                    "is installed";
  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's suite.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kavel-schema-suite-" + std::to_string(::getpid()) + ".json"))
                               .string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the validator opens it.
  std::ofstream(path) << suite().dump();
  std::string output;
  FILE* p = ::popen((validator->command + " " + path + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  // The output is drained to its end before pclose; waiting first could hang once the validator
  // fills the pipe.
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  const int status = ::pclose(p);
  // pclose has waited for the validator to exit, so nothing is reading the suite any more.
  std::filesystem::remove(path);
  EXPECT_EQ(status, 0) << validator->name << ":\n" << output;
  // Exit status 0 alone would also pass a script that ended without doing its work, so its report
  // must appear as well.
  EXPECT_NE(output.find("schemas compiled"), std::string::npos) << output;
}

}  // namespace
}  // namespace dorvek::kavel
