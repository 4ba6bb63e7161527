/*
 * Pins how the render answer and the output choice cross the JSON boundary. One helper turns each
 * read of an output choice into a plain string, and the answer is compared as the full text it is
 * written to. Whole strings are compared, so key order, number formatting and the wording of
 * refusals are all fixed by these tests.
 */
#include <gtest/gtest.h>

#include "dorvek_kavel/render.hpp"
#include "kavel_check.hpp"

namespace dorvek::kavel {
namespace {

using testing::json;
using testing::written;

// Folds a success and a refusal into one string so that a table row can expect either; the "error:
// " prefix keeps the two apart.
std::string format_outcome(std::string_view text) {
  const auto r = serial::from_json_value<OutputFormat>(json::parse(text));
  if (!r) return "error: " + r.error().to_string();
  return *r == OutputFormat::File ? "file" : "wav_base64";
}

TEST(OutputFormat, OnlyTheTwoNamesRead) {
  // A name reads bare or as the single key of an object whose payload is null. Zero keys or two
  // keys are refused for their count, and {"file":{}} for its payload.
  const std::pair<const char*, const char*> cases[] = {
      {R"("file")", "file"},
      {R"("wav_base64")", "wav_base64"},
      {R"({"wav_base64":null})", "wav_base64"},
      {R"({"file":null})", "file"},
      {R"("wav")", "error: unknown variant `wav`, expected `file` or `wav_base64`"},
      {R"("File")", "error: unknown variant `File`, expected `file` or `wav_base64`"},
      {R"("WAV_BASE64")", "error: unknown variant `WAV_BASE64`, expected `file` or `wav_base64`"},
      {R"("wav_Base64")", "error: unknown variant `wav_Base64`, expected `file` or `wav_base64`"},
      {R"("fiel")", "error: unknown variant `fiel`, expected `file` or `wav_base64`"},
      {R"({"wav":null})", "error: unknown variant `wav`, expected `file` or `wav_base64`"},
      {R"({"file":{}})", "error: invalid type: map, expected unit"},
      {R"({})", "error: invalid value: map, expected map with a single key"},
      {R"({"file":null,"wav_base64":null})", "error: invalid value: map, expected map with a single key"},
      {"true", "error: invalid type: boolean `true`, expected string or map"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(format_outcome(text), expected) << text;
}

TEST(RenderAudioResponse, WritesOnlyWhatIsSet) {
  RenderAudioResponse r;
  r.sample_rate = 48000;
  r.channels = 2;
  r.frames = 96000;
  r.duration_s = 2;
  r.peak_db = -6.5;
  r.rms_db = -120;
  r.file_path = "/tmp/vesk-render-1-2.wav";
  // Keys come out sorted, and optional fields left unset are absent rather than null. The whole
  // number -120 is still written as -120.0.
  EXPECT_EQ(written(r),
            R"({"channels":2,"duration_s":2.0,"file_path":"/tmp/vesk-render-1-2.wav","frames":96000,)"
            R"("is_silent":false,"peak_db":-6.5,"rms_db":-120.0,"sample_rate":48000})");

  r.file_path.reset();
  r.wav_base64 = "UklGRg==";
  r.is_silent = true;
  r.warnings = {"a CC reached nothing"};
  // Widening the single-precision 0.1 gives 0.10000000149011612. Infinity is written as null,
  // which differs from an unset field.
  r.rms = 0.1f;
  r.peak_amplitude = std::numeric_limits<float>::infinity();
  EXPECT_EQ(written(r),
            R"({"channels":2,"duration_s":2.0,"frames":96000,"is_silent":true,"peak_amplitude":null,)"
            R"("peak_db":-6.5,"rms":0.10000000149011612,"rms_db":-120.0,"sample_rate":48000,)"
            R"("warnings":["a CC reached nothing"],"wav_base64":"UklGRg=="})");

  EXPECT_EQ(written(RenderAudioResponse{}),
            R"({"channels":0,"duration_s":0.0,"frames":0,"is_silent":false,"peak_db":0.0,"rms_db":0.0,"sample_rate":0})");
}

TEST(RenderAudioResponse, DefaultInstanceIsExact) { EXPECT_EQ(default_instance(), "default"); }

}  // namespace
}  // namespace dorvek::kavel
