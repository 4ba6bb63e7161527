/*
 * Writes a render's result as JSON, reads and writes the output choice, and builds the schemas of
 * both. The kResponse table drives the response's writer and its schema alike, so a member added
 * there reaches both. The output choice is converted through its index in kFormatNames.
 */
#include "dorvek_kavel/render.hpp"

#include "docs.hpp"
#include "schema_util.hpp"

namespace dorvek::kavel {

std::string default_instance() { return "default"; }

namespace {

// The order must match the enumerators of OutputFormat, because read and write cast between index
// and enum.
constexpr std::string_view kFormatNames[] = {"file", "wav_base64"};

using Resp = RenderAudioResponse;
using serial::defaulted;
using serial::field;
constexpr auto kResponse = serial::record<Resp>(
    "RenderAudioResponse", docs::kResponse, field("sample_rate", &Resp::sample_rate),
    field("channels", &Resp::channels), field("frames", &Resp::frames),
    field("duration_s", &Resp::duration_s), field("peak_db", &Resp::peak_db),
    field("rms_db", &Resp::rms_db), field("is_silent", &Resp::is_silent),
    field("wav_base64", &Resp::wav_base64), field("file_path", &Resp::file_path),
    defaulted("warnings", &Resp::warnings, docs::kWarnings), field("rms", &Resp::rms, docs::kRms),
    field("peak_amplitude", &Resp::peak_amplitude, docs::kPeakAmplitude));

}  // namespace

}  // namespace dorvek::kavel

namespace dorvek::serial {

using namespace dorvek::kavel;
using kavel::detail::json;

OutputFormat Serial<OutputFormat>::read(In in) {
  return static_cast<OutputFormat>(read_unit_enum(in, kFormatNames));
}

void Serial<OutputFormat>::write(Writer& w, OutputFormat f) {
  w.string(kFormatNames[static_cast<size_t>(f)]);
}

void Serial<RenderAudioResponse>::write(Writer& w, const RenderAudioResponse& r) {
  w.begin_object();
  for_each_field(kResponse.fields, [&](const auto& f, size_t) {
    const auto& v = r.*(f.member);
    using M = typename std::decay_t<decltype(f)>::Member;
    // Tested by type, since a plain !v would also drop a false is_silent or a level of 0. An
    // optional that holds 0 is still written.
    if constexpr (is_optional<M>::value) {
      if (!v) return;
    } else if constexpr (std::is_same_v<M, std::vector<std::string>>) {
      if (v.empty()) return;
    }
    // Written after the early returns, so a skipped field leaves no key without a value.
    w.key(f.name);
    Serial<M>::write(w, v);
  });
  w.end_object();
}

std::string Schema<OutputFormat>::name() { return "OutputFormat"; }
std::string Schema<OutputFormat>::id() { return "dorvek_kavel::OutputFormat"; }
std::string Schema<RenderAudioResponse>::name() { return "RenderAudioResponse"; }
std::string Schema<RenderAudioResponse>::id() { return "dorvek_kavel::RenderAudioResponse"; }

// One const per value lets each carry its own description. The strings must equal those in
// kFormatNames.
json Schema<OutputFormat>::build(SchemaGen&) {
  using kavel::detail::string_const;
  return described({{"oneOf", json::array({string_const("file", docs::kOutputFile),
                                           string_const("wav_base64", docs::kOutputBase64)})}},
                   docs::kOutputFormat);
}

// Only the seven measurements are required: the texts, the linear levels and the warnings are left
// out when unset or empty.
json Schema<RenderAudioResponse>::build(SchemaGen& g) {
  // No defaults are passed, so warnings stays out of "required" even for the Write contract,
  // matching the writer, which omits an empty list.
  json s = kavel::detail::object_schema(g, kResponse);
  // Must follow object_schema, as it replaces the entries generated there.
  s["properties"]["channels"] = g.sub<USize>();
  s["properties"]["frames"] = g.sub<USize>();
  return s;
}

}  // namespace dorvek::serial
