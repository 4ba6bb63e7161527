// The factory presets: the checked-in files are what the generator builds, they match the catalog
// table (names, orders, tags, macro values, folders), and every one reads, needs no migration,
// compiles, validates without an error and writes back byte for byte; the self-playing ones sound.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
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

// The document with each `audio_in` block replaced by a 220 Hz sine at the same cables: an
// effect's input offline, where nothing arrives from a host.
Document input_played_by_a_sine(const Document& doc) {
  const Registry& reg = nodes::shared_registry();
  GraphBuilder b(reg);
  b.doc_mut() = doc;
  while (const auto in = b.doc().first_of_kind_in(kRootId, "audio_in")) {
    const NodeId sine = *b.add("sine_osc");
    EXPECT_TRUE(b.set_param(ParamRef{sine, ControlId{*reg.control_named(*b.doc().node(sine), "freq")}}, 220).has_value());
    const PortId out = *b.doc().port_by_name_and_dir(sine, "out", PortDir::Output);
    for (const Edge& e : std::vector<Edge>(b.doc().edges)) {
      if (b.doc().port_owner(e.from) != in) continue;
      EXPECT_TRUE(b.apply(cmd::Connect{out, e.to}).has_value());
      EXPECT_TRUE(b.apply(cmd::SetEdgeAmount{Edge{out, e.to}, b.doc().edge_amount(e)}).has_value());
    }
    EXPECT_TRUE(b.apply(cmd::RemoveNode{*in}).has_value());
  }
  return std::move(b).into_document();
}

// The preset as it is played in a test: a clip at its keys, a sine at its input.
Document as_played(const Document& doc) {
  const auto clip = keys_played_by_a_clip(doc);
  return input_played_by_a_sine(clip ? *clip : doc);
}

// Every preset sounds, the played ones with a clip at their keys and a sine at their input: the
// note players and voice sets of every preset run.
TEST(FactoryContent, EveryPresetSoundsWithAClipAtItsKeys) {
  const Registry& reg = nodes::shared_registry();
  const samples::NoSamples none;
  size_t played = 0;
  for (const shipped::Doc& d : shipped::docs(LibraryKind::presets)) {
    auto decoded = decode_patch_meta(d.json);
    ASSERT_TRUE(decoded) << d.stem;
    const Document doc = as_played(decoded->document);
    played += decoded->document.first_of_kind_in(kRootId, "keyboard") ? 1 : 0;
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

// The energy above 2 kHz: the RMS of the left channel through a second-order high-pass there.
float above_2k(const std::vector<float>& x, float rate = 48000) {
  const double w = 2 * std::numbers::pi * 2000 / rate, q = std::sqrt(0.5);
  const double alpha = std::sin(w) / (2 * q), cw = std::cos(w), a0 = 1 + alpha;
  const double b0 = (1 + cw) / 2 / a0, b1 = -(1 + cw) / a0, b2 = b0, a1 = -2 * cw / a0, a2 = (1 - alpha) / a0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0, sum = 0;
  for (const float v : x) {
    const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = v, y2 = y1, y1 = y;
    sum += y * y;
  }
  return x.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(x.size())));
}

float rms(const std::vector<float>& x) {
  double sum = 0;
  for (const float v : x) sum += double(v) * v;
  return x.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(x.size())));
}

// How much the level moves: the spread of the 10 ms RMS over its mean (a held pad is near 0, a
// beat far above).
float pulse(const std::vector<float>& x, size_t window = 480) {
  std::vector<double> levels;
  for (size_t i = 0; i + window <= x.size(); i += window) {
    double sum = 0;
    for (size_t j = i; j < i + window; ++j) sum += double(x[j]) * x[j];
    levels.push_back(std::sqrt(sum / window));
  }
  double mean = 0, spread = 0;
  for (const double l : levels) mean += l / levels.size();
  for (const double l : levels) spread += (l - mean) * (l - mean) / levels.size();
  return mean > 0 ? static_cast<float>(std::sqrt(spread) / mean) : 0.0f;
}

// The macro slots (0-based) a description names: "Macro 2", "Macros 1 to 3".
std::set<uint8_t> named_macros(const std::string& text) {
  std::set<uint8_t> out;
  static const std::regex macro(R"(Macros? ([1-8])(?: to ([1-8]))?)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), macro); it != std::sregex_iterator(); ++it) {
    const int first = std::stoi((*it)[1]);
    const int last = (*it)[2].matched ? std::stoi((*it)[2]) : first;
    for (int m = first; m <= last; ++m) out.insert(static_cast<uint8_t>(m - 1));
  }
  return out;
}

// The slots the `macro_in` blocks of a document read that cable into something.
std::set<uint8_t> cabled_macros(const Document& doc) {
  std::set<uint8_t> out;
  for (const auto& [id, node] : doc.nodes) {
    if (node.kind != "macro_in") continue;
    const auto from = doc.port_by_name_and_dir(id, "out", PortDir::Output);
    const bool cabled = from && std::any_of(doc.edges.begin(), doc.edges.end(), [&](const Edge& e) { return e.from == *from; });
    if (cabled && !node.params.empty()) out.insert(static_cast<uint8_t>(std::lround(node.params[0].value)));
  }
  return out;
}

// A macro reaches a patch through its `macro_in` blocks: every macro a description names, and
// every macro a preset starts with a value for, is read by one that is cabled, and no preset leans
// on the document's macro-slot table.
TEST(FactoryContent, EveryMacroAPresetSpeaksOfIsCabledFromAMacroBlock) {
  size_t speaking = 0;
  for (const shipped::Doc& d : shipped::docs(LibraryKind::presets)) {
    SCOPED_TRACE(std::string(d.stem));
    const auto decoded = decode_patch_meta(d.json);
    ASSERT_TRUE(decoded);
    const std::set<uint8_t> cabled = cabled_macros(decoded->document);
    const std::set<uint8_t> named = named_macros(decoded->meta.description);
    speaking += named.empty() ? 0 : 1;
    for (const uint8_t m : named) EXPECT_TRUE(cabled.contains(m)) << "Macro " << m + 1 << " moves nothing";
    if (decoded->meta.macro_values) {
      EXPECT_FALSE(cabled.empty()) << "macro values, and no macro block";
    }
    for (const auto& slot : decoded->document.macros) EXPECT_FALSE(slot.has_value());
  }
  EXPECT_EQ(speaking, 5u);  // init, first-pluck, acid-line, tin-hat, ambient-to-groove
}

// Each macro does what its preset says: rendered with the macro at 0 and at 1 (the others at the
// preset's start values), the promised measure rises.
TEST(FactoryContent, MacrosDoWhatTheirPresetsSay) {
  enum class Rise { Brightness, Level, Pulse };
  const struct Case {
    const char* stem;
    uint8_t slot;
    Rise rise;
    float by;  // the least ratio of the measure at 1 to the measure at 0
  } cases[] = {
      {"init", 0, Rise::Brightness, 4},         // "Macro 1 opens the filter"
      {"first-pluck", 0, Rise::Brightness, 2},  // "Macro 1 is brightness"
      {"first-pluck", 1, Rise::Level, 1.3f},    // "Macro 2 length"
      {"acid-line", 0, Rise::Brightness, 2},    // "Macros 1 to 3 are cutoff, resonance and decay"
      {"acid-line", 1, Rise::Brightness, 1.1f},
      {"acid-line", 2, Rise::Brightness, 1.1f},  // a longer sweep of the filter
      {"acid-squelch", 0, Rise::Brightness, 2},
      {"tin-hat", 0, Rise::Level, 1.5f},        // "Macro 1 opens it"
      {"ambient-to-groove", 0, Rise::Pulse, 2},  // "Macro 1 crosses from a drifting pad to a kick and bass line"
      {"glass-pad", 0, Rise::Brightness, 2},
      {"fogbank", 0, Rise::Brightness, 2},
      {"scatter-arp", 2, Rise::Brightness, 1.5f},
      {"echo-chamber", 0, Rise::Level, 1.2f},
      {"bell-jar", 0, Rise::Level, 1.1f},
  };
  const Registry& reg = nodes::shared_registry();
  const samples::NoSamples none;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} Macro {}", c.stem, c.slot + 1));
    const auto decoded = decode_patch_meta(*shipped::json(LibraryKind::presets, c.stem));
    ASSERT_TRUE(decoded);
    const Document doc = as_played(decoded->document);
    float measure[2] = {};
    for (int at = 0; at < 2; ++at) {
      analysis::bounce::Macros macros = decoded->meta.macro_values.value_or(analysis::bounce::Macros{});
      macros[c.slot] = static_cast<float>(at);
      analysis::bounce::Spec spec;
      spec.beats = 8;
      const auto out = analysis::bounce::render_window(doc, reg, spec, none, 0, macros);
      ASSERT_TRUE(out) << out.error();
      measure[at] = c.rise == Rise::Brightness ? above_2k(out->left) : c.rise == Rise::Level ? rms(out->left) : pulse(out->left);
    }
    std::printf("%-18s Macro %d: %.4f at 0, %.4f at 1\n", c.stem, c.slot + 1, measure[0], measure[1]);
    EXPECT_GT(measure[1], measure[0] * c.by) << measure[0] << " at 0, " << measure[1] << " at 1";
  }
}

// The fx folder's presets work on what arrives at their input: each has an `audio_in` block, and
// the pure effects among them are silent without it.
TEST(FactoryContent, TheEffectsProcessTheirInput) {
  const Registry& reg = nodes::shared_registry();
  const samples::NoSamples none;
  const auto& folders = shipped::factory().manifest.folders;
  const auto fx = folders.find("fx");
  ASSERT_NE(fx, folders.end());
  for (const std::string& entry : fx->second) {
    const std::string stem = entry.substr(entry.find('/') + 1);
    SCOPED_TRACE(stem);
    const auto decoded = decode_patch_meta(*shipped::json(LibraryKind::presets, stem));
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(decoded->document.first_of_kind_in(kRootId, "audio_in")) << "ignores its input";
    const bool own_sound = self_playing(decoded->meta) || decoded->document.first_of_kind_in(kRootId, "keyboard");
    analysis::bounce::Spec spec;
    spec.beats = 4;
    const auto macros = decoded->meta.macro_values.value_or(analysis::bounce::Macros{});
    const auto dry = analysis::bounce::render_window(decoded->document, reg, spec, none, 0, macros);
    const auto fed = analysis::bounce::render_window(input_played_by_a_sine(decoded->document), reg, spec, none, 0, macros);
    ASSERT_TRUE(dry && fed);
    if (!own_sound) {
      EXPECT_LT(dry->report.rms, 1e-6f);
    }
    EXPECT_GT(fed->report.rms, dry->report.rms + 0.05f);
  }
}

}  // namespace
}  // namespace vesk
