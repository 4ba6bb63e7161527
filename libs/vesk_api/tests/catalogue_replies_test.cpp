// The catalogue, sample, library and media replies: which keys each record writes (one table per
// family), their schemas, and the media results' texts and blocks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dorvek_serial/json_value.hpp"
#include "dorvek_serial/schema.hpp"
#include "vesk_api/replies/catalogue.hpp"
#include "vesk_api/replies/library.hpp"
#include "vesk_api/replies/media.hpp"
#include "vesk_api/replies/samples.hpp"

using nlohmann::json;
using namespace vesk::api;

namespace {

// Gives a JSON value rather than text, so the tables below compare content and key order plays no
// part.
template <class T>
json written(const T& v) {
  return dorvek::serial::to_json_value(v);
}

// `got` is written out when the table is built; `expected` stays text until the comparison parses
// it.
struct Case {
  const char* what;
  json got;
  const char* expected;  // JSON text
};

void expect_cases(std::initializer_list<Case> cases) {
  // Equality is on the whole value, so an extra key fails a case just as a missing one does.
  // Numbers compare by value: 440 and 440.0 are equal here, so these tables don't tell integers
  // from floats. A malformed expected text throws instead of failing one row.
  for (const auto& c : cases) EXPECT_EQ(c.got, json::parse(c.expected)) << c.what << ": " << c.got.dump();
}

// Sets the two members that are written for each port; the others keep their defaults, so their
// keys stay out until a test sets them.
ModulePort port(std::string name, std::string dir) {
  ModulePort p;
  p.name = std::move(name);
  p.dir = std::move(dir);
  return p;
}

}  // namespace

// Two ways of being unset meet here: a module without a primary path still writes both primary
// keys, as null, while `arrays` and the optional port and param keys are left out.
TEST(CatalogueReplies, KeysFollowPresence) {
  ModuleInfo bare;
  bare.kind = "noise";
  bare.ports = {port("out", "output")};

  // Starts as a copy of the bare module, so its first port is "out" and is then filled in. The
  // second port gets just a knob, to show that the first one's extra keys aren't written for it.
  ModuleInfo full = bare;
  full.kind = "note_seq";
  full.ports[0].signal = "gate";
  full.ports[0].channels = 1;
  full.ports[0].switches_mode = true;
  full.ports.push_back(port("rate", "input"));
  full.ports[1].knob = "rate";
  // The positions are control, name, min, max, default, taper, unit, port, labels. This param has
  // labels and no port; the next has a port and no labels.
  ModuleParam shape{2, "shape", 0, 3, 0, "stepped", "none", std::nullopt,
                    std::vector<std::string>{"sine", "saw"}};
  ModuleParam rate{3, "rate", 0.1f, 20, 1, "log", "hz", "rate", std::nullopt};
  full.params = {shape, rate};
  full.arrays = {ModuleArray{4, "notes", "The score.", "notes", {}, 1, 96, -4, 4}};
  full.primary_in = "in";
  full.primary_out = "out";

  // The expected min of rate is 0.10000000149011612 because the float 0.1f is widened to double
  // when written. Plain 0.1 would not compare equal.
  expect_cases({
      {"a kind without arrays or primary path", written(bare),
       R"({"kind":"noise","params":[],"ports":[{"dir":"output","name":"out"}],
           "primary_in":null,"primary_out":null})"},
      {"every member", written(full),
       R"({"kind":"note_seq","primary_in":"in","primary_out":"out",
           "ports":[{"channels":1,"dir":"output","name":"out","signal":"gate","switches_mode":true},
                    {"dir":"input","knob":"rate","name":"rate"}],
           "params":[{"control":2,"default":0.0,"labels":["sine","saw"],"max":3.0,"min":0.0,
                      "name":"shape","taper":"stepped","unit":"none"},
                     {"control":3,"default":1.0,"max":20.0,"min":0.10000000149011612,"name":"rate",
                      "port":"rate","taper":"log","unit":"hz"}],
           "arrays":[{"control":4,"default":[],"description":"The score.","kind":"notes","max":4.0,
                      "max_len":96,"min":-4.0,"min_len":1,"name":"notes"}]})"},
  });
}

// Empty lists and zero figures are still written for silence; what can drop out is an onset's
// `beats` and either side of a zero crossing.
TEST(SampleReplies, KeysFollowPresence) {
  SampleAnalysis silence;
  silence.duration_s = 2;
  silence.sample_rate = 48000;

  SampleAnalysis loop = silence;
  // An onset is seconds, beats, strength. The second has no beats, so its object has two keys and
  // not three.
  loop.onsets = {{0.5f, 1.0f, 1.0f}, {0.75f, std::nullopt, 0.5f}};
  loop.bpm = 120;
  loop.markers = {{0, 0, false}, {0.25f, 1, true}};

  ZeroCrossings none;
  none.position_s = 0.25f;
  // Copies the position from the case without crossings, then adds the side after it, so `before`
  // must stay out while `after` appears.
  ZeroCrossings one_side = none;
  one_side.after = ZeroCrossing{0.5f, 0.25f, true};

  expect_cases({
      {"silence", written(silence),
       R"({"bars":0.0,"bpm":0.0,"confidence":0.0,"downbeat_s":0.0,"duration_s":2.0,"markers":[],
           "onsets":[],"sample_rate":48000.0})"},
      {"an onset off the grid has no beats; markers always say whether they snapped", written(loop),
       R"({"bars":0.0,"bpm":120.0,"confidence":0.0,"downbeat_s":0.0,"duration_s":2.0,
           "markers":[{"beat":0.0,"file_pos":0.0,"zero_crossing_snapped":false},
                      {"beat":1.0,"file_pos":0.25,"zero_crossing_snapped":true}],
           "onsets":[{"beats":1.0,"s":0.5,"strength":1.0},{"s":0.75,"strength":0.5}],
           "sample_rate":48000.0})"},
      {"no crossing within reach", written(none), R"({"position_s":0.25})"},
      {"a crossing on one side", written(one_side),
       R"({"after":{"file_pos":0.25,"rising":true,"s":0.5},"position_s":0.25})"},
  });
  // The text lists the keys in byte order.
  EXPECT_EQ(dorvek::serial::value_text(written(silence)).substr(0, 9), R"({"bars":0)");
}

// Shelves are built by position: kind, extension, path, count, names, folders, documents, shipped.
// Count and names are written even for an empty shelf, while the last three appear when they hold
// something.
TEST(LibraryReplies, KeysFollowPresence) {
  ShelfView gestures{"gestures", "veskgesture", "/lib/gestures", 0, {}, {}, {}, {}};
  ShelfView patches{"patches", "veskpatch", "/lib/patches", 0, {}, {}, {}, {"acid-line", "drone"}};
  ShelfView presets{"presets", "veskpatch", "/lib/presets", 2, {"bass/rubber", "pad"}, {"bass", "empty"},
                    {DocumentView{"bass/rubber", "bass", "Rubber", {"acid"}}, DocumentView{"pad", "", "", {}}},
                    {}};
  LibraryView bare{"/lib", {gestures}, {}};
  LibraryView packed{"/lib", {}, {PackView{"factory", "1.2.0"}}};
  // The positions are name, description, creator, source, slug, path. Each preset sets one of slug
  // and path, so each key is checked once present and once absent.
  PresetView factory{"Warm Pad", "A pad.", "", "factory", "warm-pad", std::nullopt};
  PresetView user{"Mine", "", "", "user", std::nullopt, "/lib/presets/mine.veskpatch"};

  expect_cases({
      {"an empty gestures shelf", written(gestures),
       R"({"count":0,"extension":"veskgesture","kind":"gestures","names":[],"path":"/lib/gestures"})"},
      {"an empty patches shelf keeps its factory names", written(patches),
       R"({"count":0,"extension":"veskpatch","kind":"patches","names":[],"path":"/lib/patches",
           "shipped":["acid-line","drone"]})"},
      {"documents at the root have no folder, untagged ones no tags", written(presets),
       R"({"count":2,"extension":"veskpatch","kind":"presets","names":["bass/rubber","pad"],
           "path":"/lib/presets","folders":["bass","empty"],
           "documents":[{"folder":"bass","name":"bass/rubber","tags":["acid"],"title":"Rubber"},
                        {"name":"pad"}]})"},
      {"no packs key without packs", written(bare),
       R"({"root":"/lib","shelves":[{"count":0,"extension":"veskgesture","kind":"gestures",
           "names":[],"path":"/lib/gestures"}]})"},
      {"a pack is its name and version", written(packed),
       R"({"packs":[{"name":"factory","version":"1.2.0"}],"root":"/lib","shelves":[]})"},
      {"a factory preset has a slug and no path", written(factory),
       R"({"description":"A pad.","name":"Warm Pad","slug":"warm-pad","source":"factory"})"},
      {"a user preset has a path and no slug", written(user),
       R"({"name":"Mine","path":"/lib/presets/mine.veskpatch","source":"user"})"},
  });
  // These two look at the text, where key order does count: "count" sorts first and "shipped"
  // last, although the expected JSON above lists the keys in another order.
  EXPECT_TRUE(dorvek::serial::value_text(written(presets)).starts_with(R"({"count":)"));
  EXPECT_TRUE(dorvek::serial::value_text(written(patches)).ends_with(R"("shipped":["acid-line","drone"]})"));
}

TEST(MediaReplies, KeysFollowPresence) {
  ListenView quiet;
  quiet.sample_rate = 48000;
  quiet.wav_base64 = "UklGRg==";
  ListenView busy = quiet;
  // The positions are rms, peak, centroid, peaks, voices. Zero voices is a set value, so the
  // expected object has `"voices":0`.
  busy.ports["lead"] = PortReduction{0.5f, 1, 440, {{440, 0.5f}}, Uint(0)};
  busy.warnings = {"curve coerced"};
  // Analyzed tones write `frequency`, where the peaks of a listen write `freq_hz`. The two
  // spellings are part of the replies and must stay apart.
  AnalyzeResult analyzed{0.5f, 1, 48000, {{440, 0.25f}}, {}};

  // The busy listen is checked one key at a time. Looking up a key that wasn't written gives null,
  // which then fails the comparison.
  expect_cases({
      {"a quiet listen", written(quiet),
       R"({"duration_seconds":0.0,"peak_amplitude":0.0,"peaks":[],"rms":0.0,"sample_rate":48000.0,
           "spectral_centroid_hz":0.0,"wav_base64":"UklGRg=="})"},
      {"ports and warnings", written(busy)["ports"],
       R"({"lead":{"peak_amplitude":1.0,"peaks":[{"amplitude":0.5,"freq_hz":440.0}],"rms":0.5,
           "spectral_centroid_hz":440.0,"voices":0}})"},
      {"warnings", written(busy)["warnings"], R"(["curve coerced"])"},
      {"analyze", written(analyzed),
       R"({"peak_amplitude":1.0,"rms":0.5,"sample_rate":48000.0,
           "tones":[{"amplitude":0.25,"frequency":440.0}]})"},
  });
}

// Each row splits a reply's keys into those the schema requires and those it leaves optional, so a
// member that changes sides in the records must move here too.
TEST(ReplySchemas, RequiredKeysAndNullablesFollowPresence) {
  const struct {
    json schema;
    json required;
    std::vector<std::string> optional;
  } cases[] = {
      {dorvek::serial::schema_of<ModuleInfo>(), {"kind", "ports", "params"},
       {"arrays", "primary_in", "primary_out"}},
      {dorvek::serial::schema_of<SampleAnalysis>(),
       {"duration_s", "sample_rate", "onsets", "bpm", "confidence", "bars", "downbeat_s", "markers"},
       {}},
      {dorvek::serial::schema_of<ZeroCrossings>(), {"position_s"}, {"before", "after"}},
      {dorvek::serial::schema_of<ShelfView>(), {"kind", "extension", "path", "count", "names"},
       {"folders", "documents", "shipped"}},
      {dorvek::serial::schema_of<PresetView>(), {"name", "source"}, {"description", "creator", "slug", "path"}},
      {dorvek::serial::schema_of<LibraryView>(), {"root", "shelves"}, {"packs"}},
      {dorvek::serial::schema_of<ListenView>(),
       {"duration_seconds", "sample_rate", "rms", "peak_amplitude", "spectral_centroid_hz", "peaks",
        "wav_base64"},
       {"ports", "warnings"}},
      {dorvek::serial::schema_of<ScreenshotView>(),
       {"png_path", "width", "height", "scope", "camera", "png_base64"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.schema["type"], "object") << c.schema["title"];
    // Required names are compared as an array, so their order counts as well.
    EXPECT_EQ(c.schema["required"], c.required) << c.schema["title"];
    // The optional keys enter as a number: ShelfView has 5 required and 3 optional, so 8
    // properties. A new member changes the total and fails here until its row is extended.
    EXPECT_EQ(c.schema["properties"].size(), c.required.size() + c.optional.size()) << c.schema["title"];
  }
  // These documents are const, and reading a missing key with [] on a const JSON value is not
  // allowed, so each path below has to exist in the schema.
  const json info = dorvek::serial::schema_of<ModuleInfo>();
  // Null is allowed because a module without a primary path writes this key as null, as the
  // catalogue table shows.
  EXPECT_EQ(info["properties"]["primary_in"]["type"], json({"string", "null"}));
  EXPECT_EQ(info["properties"]["arrays"]["items"]["$ref"], "#/$defs/ModuleArray");
  // The properties refer to these records by `$ref`, so the schema must carry their definitions to
  // stand alone.
  for (const char* def : {"ModulePort", "ModuleParam", "ModuleArray"}) EXPECT_TRUE(info["$defs"].contains(def)) << def;
  EXPECT_EQ(info["$defs"]["ModuleParam"]["properties"]["labels"]["type"], json({"array", "null"}));
  EXPECT_EQ(info["$defs"]["ModulePort"]["properties"]["channels"]["format"], "uint8");

  const json analysis = dorvek::serial::schema_of<SampleAnalysis>();
  const json& marker = analysis["$defs"]["WarpMarker"];
  // The snapped flag is not required and defaults to false, yet the sample table shows that
  // replies write it either way.
  EXPECT_EQ(marker["required"], json({"file_pos", "beat"}));
  EXPECT_EQ(marker["properties"]["zero_crossing_snapped"]["default"], false);
  EXPECT_EQ(analysis["properties"]["bpm"]["description"],
            "The tempo the hits imply; `0` when nothing periodic was heard.");
  // A nullable record is an `anyOf` of its reference and null, whereas a nullable plain type, such
  // as `labels` above, lists null in its `type`.
  EXPECT_EQ(dorvek::serial::schema_of<ZeroCrossings>()["properties"]["before"]["anyOf"],
            json::parse(R"([{"$ref":"#/$defs/ZeroCrossing"},{"type":"null"}])"));

  const json listen = dorvek::serial::schema_of<ListenView>();
  // Ports are a map from name to record, so the record is described under `additionalProperties`
  // and no port name appears in the schema.
  EXPECT_EQ(listen["properties"]["ports"]["additionalProperties"]["$ref"], "#/$defs/PortReduction");
  EXPECT_EQ(listen["$defs"]["PortReduction"]["properties"]["voices"]["format"], "uint");
  EXPECT_EQ(dorvek::serial::schema_of<ScreenshotView>()["properties"]["camera"]["$ref"], "#/$defs/CameraView");
}

// Compares whole texts, so a change in rounding, separators or wording shows up here.
TEST(MediaReplies, SummariesReadAsTheAgentSeesThem) {
  ListenView quiet;
  quiet.duration_seconds = 2;
  quiet.sample_rate = 48000;
  EXPECT_EQ(quiet.summary(),
            "listened 2.00 s @ 48000 Hz — rms 0.000, peak 0.000, spectral centroid 0.0 Hz; top peaks: "
            "none above the prominence floor");

  // The values are chosen to show rounding: 0.1234 prints as 0.123 and 440.04 as 440.0.
  ListenView busy = quiet;
  busy.rms = 0.1234f;
  busy.peak_amplitude = 0.5f;
  busy.spectral_centroid_hz = 440.04f;
  busy.peaks = {{440.04f, 0.5f}, {880, 0.125f}};
  // The ports go in as pad, lead, keys, choir and come out sorted by name. Between them they cover
  // the endings of a port line: zero voices, no voice count, one voice in the singular, and four
  // summed.
  busy.ports["pad"] = PortReduction{0.25f, 0.5f, 220, {}, Uint(0)};
  busy.ports["lead"] = PortReduction{0.5f, 1, 440, {{440, 0.5f}, {660, 0.25f}}, std::nullopt};
  busy.ports["keys"] = PortReduction{0.5f, 1, 440, {{440, 0.5f}}, Uint(1)};
  busy.ports["choir"] = PortReduction{0.5f, 1, 440, {{440, 0.5f}}, Uint(4)};
  busy.warnings = {"curve coerced on 3:0.shape", "2:0.cutoff held"};
  EXPECT_EQ(busy.summary(),
            "listened 2.00 s @ 48000 Hz — rms 0.123, peak 0.500, spectral centroid 440.0 Hz; top peaks: "
            "440.0 Hz @ 0.500, 880.0 Hz @ 0.125"
            "\nports:"
            "\n  choir: rms 0.500, peak 1.000, centroid 440.0 Hz, peaks: 440.0 Hz — 4 voices summed"
            "\n  keys: rms 0.500, peak 1.000, centroid 440.0 Hz, peaks: 440.0 Hz — 1 voice sounding"
            "\n  lead: rms 0.500, peak 1.000, centroid 440.0 Hz, peaks: 440.0 Hz, 660.0 Hz"
            "\n  pad: rms 0.250, peak 0.500, centroid 220.0 Hz, peaks: none — per voice, no voice sounding"
            "\nwarnings: curve coerced on 3:0.shape; 2:0.cutoff held");

  // The camera is left alone, so the expected text also pins its defaults: position 0, 0 and zoom
  // 1.
  ScreenshotView shot;
  shot.width = 1600;
  shot.height = 1000;
  shot.scope = "root";
  shot.png_path = "/tmp/vesk-screenshot-42-0.png";
  EXPECT_EQ(shot.summary(),
            "screenshot: 1600x1000 px of root (camera x=0.00 y=0.00 zoom=1.00); also saved to "
            "/tmp/vesk-screenshot-42-0.png");
  // The positions are x, y, zoom. The check stops after the camera part, as the saved path was
  // compared in full above.
  shot.camera = {-3.5f, 12.25f, 0.5f};
  shot.scope = "drums";
  EXPECT_TRUE(shot.summary().starts_with("screenshot: 1600x1000 px of drums (camera x=-3.50 y=12.25 zoom=0.50)"));
}

TEST(MediaReplies, ContentBlocksAreTheSummaryThenThePayloadMovedUnchanged) {
  using dorvek::api::ContentBlock;
  ListenView listen;
  listen.duration_seconds = 2;
  listen.sample_rate = 48000;
  // Long enough that the string keeps its characters on the heap. A short one may live inside the
  // string object, and then a move would change its address.
  listen.wav_base64.assign(5'000'000, 'A');
  // Summary and data pointer are taken first, because building the blocks consumes the view.
  const std::string summary = listen.summary();
  const char* wav = listen.wav_base64.data();
  const auto blocks = std::move(listen).into_content_blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], ContentBlock::of_text(summary));
  EXPECT_EQ(blocks[1].kind, ContentBlock::Kind::Audio);
  EXPECT_EQ(blocks[1].mime_type, "audio/wav");
  EXPECT_EQ(blocks[1].data.data(), wav);  // moved, not copied
  EXPECT_EQ(blocks[1].data.size(), 5'000'000u);

  ScreenshotView shot;
  shot.scope = "root";
  // This payload is short, so it is compared by value and not by address.
  shot.png_base64 = "iVBORw0KGgo=";
  const std::string shot_summary = shot.summary();
  const auto image = std::move(shot).into_content_blocks();
  ASSERT_EQ(image.size(), 2u);
  EXPECT_EQ(image[0], ContentBlock::of_text(shot_summary));
  EXPECT_EQ(image[1], ContentBlock::image("iVBORw0KGgo=", "image/png"));
}
