// The factory presets: the checked-in files are what the generator builds, they match the catalog
// table (names, orders, tags, macro values, folders), and every one reads, needs no migration,
// compiles, validates without an error and writes back byte for byte; the self-playing ones sound.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "factory_presets.hpp"
#include "vesk_engine/analysis/bounce.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/graph/validate.hpp"
#include "vesk_format/migrate.hpp"
#include "vesk_library/samples/source.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/shipped.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

TEST(FactoryContent, DISABLED_WriteFactoryPresets) {
  const fs::path dir = fs::path(VESK_SHIPPED_LIBRARY) / "presets";
  fs::create_directories(dir);
  for (const test::FactoryPreset& p : test::factory_presets()) {
    std::ofstream out(dir / (p.stem + ".veskpatch"), std::ios::binary);
    out << encode_patch_file(p.doc, History(), p.meta);
    ASSERT_TRUE(out.good()) << p.stem;
  }
}

TEST(FactoryContent, ShippedFilesAreWhatTheGeneratorBuilds) {
  const auto presets = test::factory_presets();
  EXPECT_EQ(presets.size(), shipped::docs(LibraryKind::presets).size());
  for (const test::FactoryPreset& p : presets) {
    const auto text = shipped::json(LibraryKind::presets, p.stem);
    ASSERT_TRUE(text.has_value()) << p.stem << ": run the generator test";
    EXPECT_EQ(*text, encode_patch_file(p.doc, History(), p.meta)) << p.stem << ": run the generator test";
  }
}

struct Row {
  const char* stem;
  const char* name;
  std::optional<uint32_t> order;
  std::vector<std::string> tags;
  bool macros;
};

// The catalog, in catalog order.
const std::vector<Row>& table() {
  static const std::vector<Row> rows = {
      {"init", "Init", 1, {"init", "poly", "saw"}, true},
      {"demo", "Demo", 2, {"first", "sine"}, false},
      {"first-pluck", "First Pluck", 2, {"pluck", "velocity", "macro"}, true},
      {"glass-pad", "Glass Pad", 3, {"pad", "detuned", "slow"}, true},
      {"subgrid", "Subgrid", 3, {"subgrid", "boundary"}, false},
      {"acid-line", "Acid Line", 4, {"acid", "bass", "mono", "macro"}, true},
      {"acid-squelch", "Acid Squelch", 4, {"acid", "bass", "mono", "macro"}, true},
      {"modulation", "Knob-ports", 4, {"lfo", "knob-port"}, false},
      {"bell-jar", "Bell Jar", 5, {"bell", "ringmod", "decay"}, true},
      {"trim", "Trim knobs", 5, {"envelope", "trim", "knob-port"}, false},
      {"depth", "Modulation depth", 6, {"modulation", "depth"}, false},
      {"tin-hat", "Tin Hat", 6, {"hat", "noise", "percussion"}, true},
      {"auto-mix", "Auto-mix", 7, {"mixer", "editor"}, false},
      {"fogbank", "Fogbank", 7, {"drone", "detuned", "self-playing"}, true},
      {"grown-mixer", "Grown mixer", 8, {"mixer", "editor"}, false},
      {"scatter-arp", "Scatter Arp", 8, {"arp", "random", "pentatonic", "self-playing"}, true},
      {"switch", "Switch", 8, {"switch", "phase", "mixer"}, false},
      {"echo-chamber", "Echo Chamber", 9, {"dub", "delay", "feedback", "self-playing"}, true},
      {"filters", "Filters", 9, {"filter", "response"}, false},
      {"shaper", "Shapers", 10, {"shaper", "transfer"}, false},
      {"pitch-keyboard", "Pitch keyboard", 11, {"quantizer", "pitch"}, false},
      {"play-head", "Play head", 12, {"lag", "hold"}, false},
      {"sequencer", "Step editor", 13, {"sequencer", "steps", "arrays"}, false},
      {"step-curve", "Drawn curves", 14, {"curve", "ramp", "steps"}, false},
      {"note-row", "Note row", 15, {"sequencer", "notes", "phrase"}, false},
      {"clip", "Clip", 16, {"clip", "notes", "chords", "loop"}, false},
      {"living", "Living UI", 16, {"ui", "envelope", "lfo", "sequencer"}, false},
      {"arp", "Arp", 17, {"arp", "chords", "clip", "transport"}, false},
      {"rubber-bass", "Rubber Bass", 17, {"bass", "sub", "ladder"}, false},
      {"karplus-string", "Karplus String", 18, {"string", "pluck", "delay"}, false},
      {"feedback-fm", "Feedback FM", 19, {"fm", "feedback", "operator"}, false},
      {"bank", "All-pass bank", 20, {"allpass", "phaser", "pack"}, false},
      {"fdn-reverb", "FDN Reverb", 21, {"reverb", "feedback", "delay"}, false},
      {"random-trill", "Random Trill", 22, {"random", "trill", "clock", "self-playing"}, false},
      {"dust-perc", "Dust Perc", 23, {"percussion", "euclidean", "random", "self-playing"}, false},
      {"euclid-melody", "Euclid Melody", 24, {"euclidean", "melody", "polymeter", "self-playing"}, false},
      {"evolving-ambient", "Evolving Ambient", 24, {"ambient", "reverb", "self-playing"}, false},
      {"tide-pool", "Tide Pool", 25, {"ambient", "drone", "self-playing"}, false},
      {"four-on-floor", "Four On Floor", 26, {"track", "kick", "hats", "self-playing"}, false},
      {"plucked-echo", "Plucked echo", 27, {"pluck", "delay", "summed"}, false},
      {"kick-duck", "Kick Duck", 28, {"sidechain", "ducking", "bass", "kick"}, false},
      {"ambient-to-groove", "Ambient to Groove", 29, {"song", "sections", "scenes", "macro", "launch", "patterns"}, true},
      {"schroeder-reverb", "Schroeder Reverb", std::nullopt, {"reverb", "comb", "allpass"}, false},
  };
  return rows;
}

TEST(FactoryContent, PresetsMatchTheCatalogTable) {
  const auto docs = shipped::docs(LibraryKind::presets);
  ASSERT_EQ(docs.size(), 43u);
  ASSERT_EQ(table().size(), 43u);
  for (size_t i = 0; i < docs.size(); ++i) {
    const Row& row = table()[i];
    EXPECT_EQ(docs[i].stem, row.stem) << "catalog position " << i;
    const auto decoded = decode_patch_meta(docs[i].json);
    ASSERT_TRUE(decoded) << row.stem << ": " << decoded.error().to_string();
    const PatchMeta& m = decoded->meta;
    EXPECT_EQ(m.name, row.name) << row.stem;
    EXPECT_EQ(m.order, row.order) << row.stem;
    EXPECT_EQ(m.tags, row.tags) << row.stem;
    EXPECT_EQ(m.macro_values.has_value(), row.macros) << row.stem;
    EXPECT_EQ(m.creator, "Dorvek") << row.stem;
    EXPECT_FALSE(m.description.empty()) << row.stem;
    EXPECT_FALSE(m.bindings.has_value()) << row.stem;
    EXPECT_FALSE(m.patch_id.has_value()) << row.stem;
    EXPECT_TRUE(decoded->history.is_empty()) << row.stem;
    EXPECT_EQ(docs[i].json.find("\"history\""), std::string_view::npos) << row.stem;
  }
}

bool self_playing(const PatchMeta& m) {
  return std::find(m.tags.begin(), m.tags.end(), "self-playing") != m.tags.end();
}

TEST(FactoryContent, EveryPresetReadsCompilesValidatesAndWritesBackUnchanged) {
  const Registry& reg = nodes::shared_registry();
  for (const shipped::Doc& d : shipped::docs(LibraryKind::presets)) {
    SCOPED_TRACE(std::string(d.stem));
    auto decoded = decode_patch_meta(d.json);
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    EXPECT_FALSE(decoded->note.has_value());
    EXPECT_EQ(decoded->document.schema_version, 2u);
    Document migrated = decoded->document;
    EXPECT_FALSE(migrate_document(reg, migrated));
    EXPECT_EQ(encode_patch(migrated, History()), encode_patch(decoded->document, History()));

    const auto plan = compile::compile(decoded->document, reg, compile::CompileOptions{.sample_rate = 48000});
    EXPECT_TRUE(plan) << (plan ? "" : plan.error().text());
    for (const auto& finding : graph::validate::validate(decoded->document, reg))
      EXPECT_NE(finding.severity, graph::validate::Severity::Error) << finding.message;

    EXPECT_EQ(encode_patch_file(decoded->document, decoded->history, decoded->meta), d.json);
    EXPECT_TRUE(d.json.ends_with("}\n"));
  }
}

TEST(FactoryContent, SelfPlayingPresetsSoundInAnEightBeatBounce) {
  const Registry& reg = nodes::shared_registry();
  const samples::NoSamples none;
  size_t played = 0;
  for (const shipped::Doc& d : shipped::docs(LibraryKind::presets)) {
    auto decoded = decode_patch_meta(d.json);
    ASSERT_TRUE(decoded) << d.stem;
    if (!self_playing(decoded->meta)) continue;
    ++played;
    analysis::bounce::Spec spec;
    spec.beats = 8;
    const auto out = analysis::bounce::render_window(decoded->document, reg, spec, none, 0,
                                                     decoded->meta.macro_values.value_or(analysis::bounce::Macros{}));
    ASSERT_TRUE(out) << d.stem << ": " << out.error();
    EXPECT_TRUE(std::all_of(out->left.begin(), out->left.end(), [](float v) { return std::isfinite(v); })) << d.stem;
    EXPECT_GT(out->report.rms, 1e-3f) << d.stem << " is silent";
    EXPECT_LT(out->report.peak, 4.0f) << d.stem << " is far too loud";
  }
  EXPECT_EQ(played, 9u);
}

// The document with its keyboard replaced by a clip playing the clip's default chords with the
// keyboard's voice settings, wired to the same inputs at the same depths; nothing when it has no
// keyboard.
std::optional<Document> keys_played_by_a_clip(const Document& doc) {
  const Registry& reg = nodes::shared_registry();
  GraphBuilder b(reg);
  b.doc_mut() = doc;
  const auto keys = doc.first_of_kind_in(kRootId, "keyboard");
  if (!keys) return std::nullopt;
  const NodeId clip = *b.add("clip");
  // The keyboard's voice settings carry over (mode, voices, glide …).
  for (const ParamValue& p : doc.node(*keys)->params) {
    if (const auto c = reg.control_named(*b.doc().node(clip), p.name); c && p.name != "channel") {
      EXPECT_TRUE(b.set_param(ParamRef{clip, ControlId{*c}}, p.value).has_value()) << p.name;
    }
  }
  for (const Edge& e : doc.edges) {
    if (doc.port_owner(e.from) != keys) continue;
    const auto from = doc.node(*keys)->ports.name_of(e.from);
    EXPECT_TRUE(from.has_value());
    const PortId out = *b.doc().port_by_name_and_dir(clip, *from, PortDir::Output);
    EXPECT_TRUE(b.apply(cmd::Connect{out, e.to}).has_value());
    EXPECT_TRUE(b.apply(cmd::SetEdgeAmount{Edge{out, e.to}, doc.edge_amount(e)}).has_value());
  }
  EXPECT_TRUE(b.apply(cmd::RemoveNode{*keys}).has_value());
  return std::move(b).into_document();
}

// Every preset sounds, the played ones with a clip at their keys: the note players and voice sets
// of every preset run.
TEST(FactoryContent, EveryPresetSoundsWithAClipAtItsKeys) {
  const Registry& reg = nodes::shared_registry();
  const samples::NoSamples none;
  size_t played = 0;
  for (const shipped::Doc& d : shipped::docs(LibraryKind::presets)) {
    auto decoded = decode_patch_meta(d.json);
    ASSERT_TRUE(decoded) << d.stem;
    const auto clip = keys_played_by_a_clip(decoded->document);
    const Document& doc = clip ? *clip : decoded->document;
    played += clip ? 1 : 0;
    analysis::bounce::Spec spec;
    spec.beats = 8;
    const auto out = analysis::bounce::render_window(doc, reg, spec, none, 0,
                                                     decoded->meta.macro_values.value_or(analysis::bounce::Macros{}));
    ASSERT_TRUE(out) << d.stem << ": " << out.error();
    EXPECT_GT(out->report.rms, 1e-3f) << d.stem << " is silent";
    EXPECT_LT(out->report.peak, 4.0f) << d.stem << " is far too loud";
  }
  EXPECT_EQ(played, 14u);
}

}  // namespace
}  // namespace vesk
