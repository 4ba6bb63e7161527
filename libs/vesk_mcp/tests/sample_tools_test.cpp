// The sample tools through the pipeline, the user library and the working folder in temporary
// folders: load_sample's three answers and its undo, warp markers given, proposed and refused, the
// analysis of a click loop, zero crossings around a point, bundles and the samples shelf; the
// journal they keep, the refusals that change nothing, a foreign Origin, and the tools beside a
// second session and a human editing at once.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "dorvek_testkit/wav_file.hpp"
#include "gated_storage.hpp"
#include "server_rig.hpp"
#include "tools_rig.hpp"
#include "vesk_agent/headless.hpp"
#include "vesk_agent/texts.hpp"
#include "vesk_mcp/server/server.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_node/sample/warp.hpp"

namespace sample_tools_test {

namespace fs = std::filesystem;
namespace api = vesk::api;
namespace warp = vesk::warp;
using tools_rig::Out;
using vesk::NodeId;
using vesk::mcp::SharedGrid;

constexpr uint32_t kRate = 48000;

// A 16-bit PCM WAV file of interleaved frames at the rig's rate, its folders made.
void write_wav(const fs::path& path, uint16_t channels, const std::vector<float>& interleaved) {
  dorvek::testkit::write_pcm16_wav(path, kRate, channels, interleaved);
}

// Clicks on every beat at `bpm` for `seconds`.
std::vector<float> click_loop(float bpm, float seconds) {
  std::vector<float> x(static_cast<size_t>(kRate * seconds), 0.0f);
  const size_t period = static_cast<size_t>(std::lround(kRate * 60.0f / bpm));
  for (size_t start = 0; start < x.size(); start += period)
    for (size_t i = 0; i < 400 && start + i < x.size(); ++i)
      x[start + i] = std::sin(0.3f * float(i)) * std::exp(-float(i) / 80.0f) * 0.9f;
  return x;
}

// A 10 Hz sine whose crossings fall between frames, half a frame before every 50 ms.
std::vector<float> slow_sine(float seconds) {
  std::vector<float> x(static_cast<size_t>(kRate * seconds));
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 10.0 * (double(i) + 0.5) / kRate));
  return x;
}

std::vector<float> noise(float seconds) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> x(static_cast<size_t>(kRate * seconds));
  for (float& v : x) v = d(gen);
  return x;
}

// The shelf of the rig's library (the platform's data folder under the home).
fs::path shelf_of(const tools_rig::Home& home) { return home.path / "data" / "dorvek-vesk" / "samples"; }

// Every file under a folder, as relative paths with their sizes.
std::set<std::pair<std::string, uintmax_t>> files_under(const fs::path& folder) {
  std::set<std::pair<std::string, uintmax_t>> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out.emplace(fs::relative(e.path(), folder).string(), e.file_size());
  return out;
}

// The answer of a call that must succeed (a failure is reported and answers an empty value).
template <class T>
T ok(Out<T> r) {
  if (!r) {
    ADD_FAILURE() << "refused: " << r.error().message;
    return T{};
  }
  return std::move(*r);
}

struct Rig : tools_rig::GridRig {
  NodeId sampler = add("sampler", "sampler 3");
  uint16_t slot = reg.samples("sampler").front().control;

  Rig() { shelve(); }
  // Over a storage backend of the test's own (see `GridRig`).
  template <class Make>
  explicit Rig(Make make) : GridRig(std::move(make)) {
    shelve();
  }
  void shelve() {
    write_wav(shelf_of(home) / "kick.wav", 1, std::vector<float>(kRate / 2, 0.25f));
    write_wav(shelf_of(home) / "loops/clicks.wav", 1, click_loop(120, 8));
  }

  // Starts an operation and answers its answer to come: `call(grid, done)`.
  template <class T, class Call>
  std::future<Out<T>> start(Call call) {
    auto p = std::make_shared<std::promise<Out<T>>>();
    std::future<Out<T>> f = p->get_future();
    call(*grid, [p](Out<T> r) { p->set_value(std::move(r)); });
    return f;
  }
  Out<api::GraphView> graph() {
    return run<api::GraphView>([&](SharedGrid& g, auto done) { g.get_graph(api::VeskApiGetGraphParams{}, done); });
  }
  // The audio the service's store holds for what the block plays.
  vesk::SampleBufferRef stored() {
    const std::optional<vesk::SampleRef> ref = held();
    if (!ref) return nullptr;
    return service().lock_samples()->buffer(*ref);
  }
  // Whether the service's store knows the name as a load asks for it.
  bool stores(const std::string& name) {
    vesk::SampleRef asked;
    asked.name = name;
    return service().lock_samples()->entry(asked) != nullptr;
  }

  Out<std::string> load(std::string node, std::optional<std::string> name) {
    api::VeskApiLoadSampleParams p;
    p.node = std::move(node);
    p.name = std::move(name);
    return run<std::string>([&](SharedGrid& g, auto done) { g.load_sample(p, done); });
  }
  Out<std::string> load(std::optional<std::string> name) { return load(sampler.text(), std::move(name)); }
  Out<std::string> warp(std::optional<std::vector<api::WarpMarker>> markers, std::optional<bool> snap = std::nullopt,
                        std::optional<bool> to_patch_tempo = std::nullopt, std::optional<std::string> node = {}) {
    api::VeskApiWarpSampleParams p;
    p.node = node ? *node : sampler.text();
    p.markers = std::move(markers);
    p.snap = snap;
    p.to_patch_tempo = to_patch_tempo;
    return run<std::string>([&](SharedGrid& g, auto done) { g.warp_sample(p, done); });
  }
  Out<api::SampleAnalysis> analyze(std::optional<std::string> node = {}) {
    api::VeskApiAnalyzeSampleParams p;
    p.node = node ? *node : sampler.text();
    return run<api::SampleAnalysis>([&](SharedGrid& g, auto done) { g.analyze_sample(p, done); });
  }
  Out<api::ZeroCrossings> crossings(float position_s, std::optional<float> max_ms, std::optional<std::string> node = {}) {
    api::VeskApiZeroCrossingsParams p;
    p.node = node ? *node : sampler.text();
    p.position_s = position_s;
    p.max_ms = max_ms;
    return run<api::ZeroCrossings>([&](SharedGrid& g, auto done) { g.zero_crossings(p, done); });
  }
  Out<std::string> collect(const fs::path& into, std::optional<std::string> name) {
    api::VeskApiCollectSamplesParams p;
    p.into = into.string();
    p.name = std::move(name);
    return run<std::string>([&](SharedGrid& g, auto done) { g.collect_samples(p, done); });
  }
  Out<std::string> install() {
    return run<std::string>([&](SharedGrid& g, auto done) { g.install_samples(api::VeskApiInstallSamplesParams{}, done); });
  }

  std::optional<vesk::SampleRef> held() const {
    const vesk::Document d = doc();
    const vesk::SampleRef* r = d.node(sampler)->sample(vesk::ControlId{slot});
    return r ? std::optional(*r) : std::nullopt;
  }
  std::vector<std::string> journaled() {
    std::vector<std::string> out;
    for (const auto& e : service().journal.entries) out.emplace_back(e.request.name());
    return out;
  }
  // What a refusal must leave as it was.
  struct Kept {
    std::string document;
    size_t position = 0;
    size_t entries = 0;
    size_t journal = 0;
    std::set<std::pair<std::string, uintmax_t>> shelf;
    bool operator==(const Kept&) const = default;
  };
  Kept kept() {
    return {service().document_json().dump(), position(), service().history().tree.size(),
            service().journal.entries.size(), files_under(shelf_of(home))};
  }
};

// The rig over a machine on which the shelf's slow.wav decodes only once the test opens the gate.
struct GatedRig : Rig {
  std::shared_ptr<gated_storage::Gate> gate;
  std::vector<std::thread> callers;

  GatedRig() : GatedRig(std::make_shared<gated_storage::Gate>("slow.wav")) {}
  ~GatedRig() {
    gate->open();
    for (std::thread& t : callers) t.join();
  }

  // Starts load_sample on a thread of its own (a call let in at once runs on the thread that made
  // it), handing it `abandon` as the transport hands a call its signal.
  std::future<Out<std::string>> start_load(std::string name, std::shared_ptr<vesk::mcp::Abandon> abandon = nullptr) {
    auto p = std::make_shared<std::promise<Out<std::string>>>();
    std::future<Out<std::string>> f = p->get_future();
    callers.emplace_back([this, p, name = std::move(name), abandon = std::move(abandon)]() mutable {
      vesk::mcp::starting_call(std::move(abandon));
      grid->load_sample(api::VeskApiLoadSampleParams{sampler.text(), std::move(name)},
                        [p](Out<std::string> r) { p->set_value(std::move(r)); });
    });
    return f;
  }
  // The answer of a call made while the gate is shut (gated_storage.hpp).
  template <class T>
  Out<T> answered(std::future<Out<T>>& f) {
    return gated_storage::answered_while_shut(f, *gate, grid->grid()->lock());
  }

 private:
  explicit GatedRig(std::shared_ptr<gated_storage::Gate> g)
      : Rig([g](const fs::path& root) { return std::make_shared<gated_storage::GatedFs>(root, g); }), gate(std::move(g)) {
    write_wav(shelf_of(home) / "slow.wav", 1, std::vector<float>(kRate / 2, 0.5f));
  }
};

// The rig with the ear held: every listening of analyze_sample and warp_sample waits on the
// ear's thread until the test opens the gate, so that the call is provably hearing its file.
struct HeldRig : Rig {
  std::shared_ptr<gated_storage::Gate> gate = std::make_shared<gated_storage::Gate>("");
  std::vector<std::thread> callers;

  HeldRig() {
    grid->hold_listening([g = gate] { g->hold(); });
    EXPECT_TRUE(load("loops/clicks"));
  }
  ~HeldRig() {
    gate->open();
    for (std::thread& t : callers) t.join();
  }

  // What a call answers, as a line: its text, "heard {bpm} bpm" for an analysis, or "refused: "
  // and the refusal.
  using Say = std::function<void(std::string)>;
  static std::string line(const Out<std::string>& r) { return r ? *r : "refused: " + r.error().message; }
  static std::string line(const Out<api::SampleAnalysis>& r) {
    return r ? fmt::format("heard {:.0f} bpm", r->bpm) : "refused: " + r.error().message;
  }
  // Starts a call on a thread of its own (a call let in at once runs on the thread that made it).
  std::future<std::string> start_line(std::function<void(SharedGrid&, Say)> call) {
    auto p = std::make_shared<std::promise<std::string>>();
    std::future<std::string> f = p->get_future();
    callers.emplace_back([this, p, call = std::move(call)] { call(*grid, [p](std::string l) { p->set_value(l); }); });
    return f;
  }
  std::future<std::string> start_analyze() {
    return start_line([node = sampler.text()](SharedGrid& g, Say say) {
      g.analyze_sample(api::VeskApiAnalyzeSampleParams{node}, [say](Out<api::SampleAnalysis> r) { say(line(r)); });
    });
  }
  std::future<std::string> start_warp(std::optional<std::vector<api::WarpMarker>> markers) {
    return start_line([node = sampler.text(), markers](SharedGrid& g, Say say) {
      api::VeskApiWarpSampleParams p;
      p.node = node;
      p.markers = markers;
      g.warp_sample(std::move(p), [say](Out<std::string> r) { say(line(r)); });
    });
  }
  // The answer of another session's call made while the ear is held (gated_storage.hpp).
  template <class T>
  Out<T> answered(std::future<Out<T>>& f) {
    return gated_storage::answered_while_shut(f, *gate, grid->grid()->lock());
  }
};

TEST(SampleTools, LoadSampleAnswersLoadedMissingAndClearedAndUndoRestores) {
  Rig rig;
  EXPECT_EQ(ok(rig.load("kick")), "loaded kick into sampler 3 \u2014 0.50 s, mono");
  ASSERT_TRUE(rig.held());
  EXPECT_EQ(rig.held()->name, "kick");
  EXPECT_EQ(rig.held()->frames, kRate / 2);
  ASSERT_TRUE(rig.held()->sha256) << "the reference carries the file's identity";
  EXPECT_EQ(rig.entry()->label, "load_sample sampler 3");
  EXPECT_EQ(vesk::agent::author_str(rig.entry()->author), "agent:mcp");
  ASSERT_TRUE(rig.entry()->provenance);
  EXPECT_NE(rig.entry()->provenance->text.find("\"load_sample\""), std::string::npos);

  // A shelf name that is not there is written anyway, and the answer says why it is silent.
  EXPECT_EQ(ok(rig.load("x")),
            "sampler 3 wants x and it is not on the shelf \u2014 it stays empty, and the patch remembers what it asked "
            "for");
  EXPECT_EQ(rig.held()->name, "x");

  // An absolute path reads the file's own name; a stereo file says so.
  const fs::path outside = rig.home.path / "work" / "pad.wav";
  write_wav(outside, 2, std::vector<float>(kRate * 2, 0.1f));  // one second
  EXPECT_EQ(ok(rig.load(outside.string())), "loaded " + outside.string() + " into sampler 3 \u2014 1.00 s, stereo");
  EXPECT_EQ(rig.held()->name, "pad");
  EXPECT_EQ(rig.held()->path, outside.string());

  EXPECT_EQ(ok(rig.load(std::nullopt)), "cleared the audio on sampler 3");
  EXPECT_FALSE(rig.held());
  ASSERT_TRUE(rig.service().undo());
  EXPECT_EQ(rig.held()->name, "pad") << "undo puts the previous reference back";

  // Clearing is journaled like a load.
  EXPECT_EQ(rig.journaled(), (std::vector<std::string>{"load_sample", "load_sample", "load_sample", "load_sample"}));
}

// A file whose header claims a rate no audio has (here 2^31 - 1 Hz over a million frames) is
// answered at once with the rate named, and the patch keeps what it asked for, as for a missing one.
TEST(SampleTools, LoadSampleNamesTheRateOfAFileClaimingOneNoAudioHas) {
  Rig rig;
  const fs::path fast = rig.home.path / "work" / "fast.wav";
  dorvek::testkit::write_pcm16_wav(fast, 2147483647u, 1, std::vector<float>(1 << 20, 0.1f));
  EXPECT_EQ(ok(rig.load(fast.string())),
            "sampler 3 wants " + fast.string() +
                " and the file claims a sample rate of 2147483647 Hz, outside the 1000 to 768000 Hz a file may have "
                "\u2014 it stays empty, and the patch remembers what it asked for");
  ASSERT_TRUE(rig.held());
  EXPECT_EQ(rig.held()->path, fast.string());
  EXPECT_FALSE(rig.held()->sha256);
}

TEST(SampleTools, RefusalsNameTheBlockAndChangeNothing) {
  Rig rig;
  ASSERT_TRUE(rig.load("kick"));
  const NodeId gain = rig.add("gain", "level");
  const NodeId empty = rig.add("sampler", "pad");
  // A grab of noise too short to hold a beat: the ear proposes no marker.
  write_wav(rig.home.path / "noise.wav", 1, noise(0.3f));
  const NodeId noisy = rig.add("sampler", "hiss");
  {
    api::VeskApiLoadSampleParams p{noisy.text(), (rig.home.path / "noise.wav").string()};
    ASSERT_TRUE(rig.run<std::string>([&](SharedGrid& g, auto done) { g.load_sample(p, done); }));
  }
  const NodeId lost = rig.add("sampler", "lost");
  ASSERT_TRUE(rig.load(lost.text(), "gone"));
  const fs::path bundles = rig.home.path / "bundles";
  ASSERT_TRUE(rig.collect(bundles, "taken"));
  const std::string no_file = (rig.home.path / "nothing.wav").string();

  const std::string plays_no_file =
      "node level (gain) plays no file \u2014 this is for a sampler; list_modules says which kinds have a sample "
      "control";
  struct Case {
    std::string what;
    std::function<std::string()> call;  // the refusal's text
    std::string expected;
  };
  const auto refusal = [](auto out) { return out ? std::string("(accepted)") : out.error().message; };
  const std::vector<Case> cases = {
      {"load_sample on a gain", [&] { return refusal(rig.load(gain.text(), "kick")); },
       "node level (gain) plays no file \u2014 load_sample is for a sampler; list_modules says which kinds have a "
       "sample control"},
      {"load_sample of an absolute path with no file", [&] { return refusal(rig.load(no_file)); },
       "there is no file at " + no_file +
           " \u2014 an absolute path has to be a file that is there now; a name with no leading \"/\" is looked for "
           "on the samples shelf instead"},
      {"load_sample of a name leading out of the shelf", [&] { return refusal(rig.load("../kick")); },
       "\"../kick\" is not a usable sample name \u2014 use a name relative to the shelf, e.g. \"kick\" or "
       "\"folder/kick\": no leading \"/\", no \"..\", no empty folder"},
      {"load_sample on no node", [&] { return refusal(rig.load("99:0", "kick")); }, ""},
      {"warp_sample on a gain", [&] { return refusal(rig.warp({}, {}, {}, gain.text())); }, plays_no_file},
      {"warp_sample on an empty sampler", [&] { return refusal(rig.warp({}, {}, {}, empty.text())); },
       "pad holds no file \u2014 load_sample one first"},
      {"warp_sample hearing no beat in noise", [&] { return refusal(rig.warp(std::nullopt, {}, {}, noisy.text())); },
       "the ear heard no beat in hiss's file (confidence 0.00) \u2014 pass markers explicitly, or warp a file with "
       "hits in it"},
      {"analyze_sample of audio this machine lacks", [&] { return refusal(rig.analyze(lost.text())); },
       "lost wants gone but this machine has no audio for it \u2014 nothing to listen to"},
      {"zero_crossings on a gain", [&] { return refusal(rig.crossings(0.1f, {}, gain.text())); }, plays_no_file},
      {"collect_samples leading out of its folder", [&] { return refusal(rig.collect(bundles, "../x")); },
       "\"../x\" is not a usable bundle name \u2014 one plain name, no folders"},
      {"collect_samples over a bundle already there", [&] { return refusal(rig.collect(bundles, "taken")); },
       "there is already a file at " + (bundles / "taken.veskbundle").string() + " \u2014 pick another name"},
  };
  const std::set<std::pair<std::string, uintmax_t>> bundled = files_under(rig.home.path);
  for (const Case& c : cases) {
    const Rig::Kept before = rig.kept();
    const std::string text = c.call();
    if (c.expected.empty()) {
      EXPECT_NE(text, "(accepted)") << c.what;
    } else {
      EXPECT_EQ(text.substr(0, c.expected.size()), c.expected) << c.what << ": " << text;
    }
    EXPECT_TRUE(rig.kept() == before) << c.what;
  }
  EXPECT_EQ(files_under(rig.home.path), bundled) << "nothing written anywhere";
  EXPECT_FALSE(fs::exists(rig.home.path / "x.veskbundle"));
}

TEST(SampleTools, WarpWritesGivenMarkersOrTheEarsAndAlwaysSetsWarpMode) {
  Rig rig;
  ASSERT_TRUE(rig.load("loops/clicks"));
  const auto tables = [&] {
    const vesk::Document d = rig.doc();
    const vesk::NodeRecord& r = *d.node(rig.sampler);
    const std::vector<float>* slices = r.array(vesk::ControlId{warp::kSlicesControl});
    const std::vector<float>* beats = r.array(vesk::ControlId{warp::kBeatsControl});
    return std::tuple(slices ? *slices : std::vector<float>{}, beats ? *beats : std::vector<float>{},
                      r.param(vesk::ControlId{warp::kModeControl}).value_or(-1));
  };

  // Forty markers, given from the last to the first: the 32 lowest file positions are written.
  std::vector<api::WarpMarker> forty;
  for (int k = 39; k >= 0; --k) forty.push_back({float(k) / 40.0f, float(k), false});
  const size_t before = rig.position();
  EXPECT_EQ(ok(rig.warp(forty, false)), "warped sampler 3 \u2014 40 marker(s) as given; mode is warp, and it sits on the "
                                     "patch's tempo");
  EXPECT_EQ(rig.position(), before + 1) << "one entry";
  EXPECT_EQ(rig.entry()->label, "warp_sample sampler 3");
  auto [slices, beats, mode] = tables();
  ASSERT_EQ(beats.size(), 32u);
  EXPECT_EQ(beats.front(), 0.0f);
  EXPECT_EQ(beats.back(), 31.0f);
  EXPECT_EQ(slices[62], 31.0f / 40.0f) << "the last start kept is the 32nd lowest";
  EXPECT_EQ(mode, 4.0f);

  // One marker is written; snapping moves it back to a crossing of the clicks.
  EXPECT_EQ(ok(rig.warp(std::vector<api::WarpMarker>{{0.5f, 0.0f, false}}, false, false)),
            "warped sampler 3 \u2014 1 marker(s) as given; mode is warp, and it sits on the patch's tempo anyway "
            "\u2014 under warp the head is the transport's, so to_patch_tempo: false changes nothing");
  std::tie(slices, beats, mode) = tables();
  EXPECT_EQ(beats, std::vector<float>{0.0f});
  EXPECT_EQ(slices.front(), 0.5f);

  // An empty list writes empty tables and still sets the mode.
  ASSERT_TRUE(rig.service().set_param(rig.sampler.text(), "mode", 1.0f));
  EXPECT_EQ(ok(rig.warp(std::vector<api::WarpMarker>{})), "warped sampler 3 \u2014 0 marker(s) as given; mode is warp, and "
                                                       "it sits on the patch's tempo");
  std::tie(slices, beats, mode) = tables();
  EXPECT_TRUE(beats.empty());
  EXPECT_EQ(mode, 4.0f);

  // No list: the ear's proposal, the same markers analyze_sample reports.
  const api::SampleAnalysis heard = ok(rig.analyze());
  const std::string ear = ok(rig.warp(std::nullopt));
  EXPECT_EQ(ear.rfind("warped sampler 3 \u2014 " + std::to_string(heard.markers.size()) + " markers from the ear: 12", 0),
            0u)
      << ear;
  std::tie(slices, beats, mode) = tables();
  ASSERT_EQ(beats.size(), std::min<size_t>(heard.markers.size(), 32));
  EXPECT_EQ(slices.front(), heard.markers.front().file_pos);

  EXPECT_EQ(rig.journaled(), (std::vector<std::string>{"load_sample", "warp_sample", "warp_sample", "warp_sample",
                                                       "warp_sample"}));
}

TEST(SampleTools, AnalyzeHearsAClickLoopAndSilenceAndKeepsTheJournal) {
  Rig rig;
  ASSERT_TRUE(rig.load("loops/clicks"));
  write_wav(shelf_of(rig.home) / "quiet.wav", 1, std::vector<float>(kRate, 0.0f));
  const NodeId quiet = rig.add("sampler", "quiet");
  ASSERT_TRUE(rig.load(quiet.text(), "quiet"));
  const size_t position = rig.position();
  const size_t journal = rig.service().journal.entries.size();

  const api::SampleAnalysis a = ok(rig.analyze());
  EXPECT_NEAR(a.bpm, 120.0f, 1.0f);
  EXPECT_FLOAT_EQ(a.duration_s, 8.0f);
  EXPECT_EQ(a.sample_rate, float(kRate));
  EXPECT_GT(a.confidence, 0.0f);
  EXPECT_LE(a.confidence, 1.0f);
  EXPECT_NEAR(a.bars, 4.0f, 0.3f);
  ASSERT_GE(a.markers.size(), 14u);
  for (size_t k = 0; k < a.markers.size(); ++k) EXPECT_EQ(a.markers[k].beat, float(k));
  ASSERT_GE(a.onsets.size(), 14u);
  size_t on_the_grid = 0;
  for (const api::SampleOnset& o : a.onsets) {
    EXPECT_GT(o.strength, 0.0f);
    EXPECT_LE(o.strength, 1.0f);
    if (o.beats) {
      ++on_the_grid;
      EXPECT_EQ(*o.beats, std::round(*o.beats)) << "a whole beat";
    }
  }
  EXPECT_GE(on_the_grid, 14u);

  const api::SampleAnalysis silent = ok(rig.analyze(quiet.text()));
  EXPECT_EQ(silent.bpm, 0.0f);
  EXPECT_EQ(silent.confidence, 0.0f);
  EXPECT_TRUE(silent.onsets.empty());
  EXPECT_FLOAT_EQ(silent.duration_s, 1.0f);

  EXPECT_EQ(rig.position(), position);
  EXPECT_EQ(rig.service().journal.entries.size(), journal);
  EXPECT_FALSE(rig.service().current_request());
}

TEST(SampleTools, ZeroCrossingsLookTwentyMillisecondsEitherSideByDefault) {
  Rig rig;
  write_wav(shelf_of(rig.home) / "sine.wav", 1, slow_sine(1));
  write_wav(shelf_of(rig.home) / "silence.wav", 1, std::vector<float>(kRate, 0.0f));
  ASSERT_TRUE(rig.load("sine"));
  const double length = kRate;

  // At 0.1 s the crossing half a frame back is at or after the centre frame; the one before lies
  // 50 ms back, out of the default reach.
  const api::ZeroCrossings near = ok(rig.crossings(0.1f, std::nullopt));
  EXPECT_EQ(near.position_s, 0.1f);
  ASSERT_TRUE(near.after);
  EXPECT_NEAR(near.after->s, 4799.5 / kRate, 1e-6);
  EXPECT_NEAR(near.after->file_pos, 4799.5 / length, 1e-6);
  EXPECT_TRUE(near.after->rising);
  EXPECT_FALSE(near.before) << "20 ms is the default reach";
  const api::ZeroCrossings wide = ok(rig.crossings(0.1f, 60.0f));
  ASSERT_TRUE(wide.before);
  EXPECT_NEAR(wide.before->s, 2399.5 / kRate, 1e-6);
  EXPECT_FALSE(wide.before->rising);

  // A negative position searches around frame 0 and answers the caller's value.
  const api::ZeroCrossings start = ok(rig.crossings(-1.0f, 60.0f));
  EXPECT_EQ(start.position_s, -1.0f);
  EXPECT_FALSE(start.before);
  ASSERT_TRUE(start.after);
  EXPECT_NEAR(start.after->s, 2399.5 / kRate, 1e-6);
  // A negative reach looks nowhere but the centre.
  EXPECT_FALSE(rig.crossings(0.1f, -5.0f)->before);

  ASSERT_TRUE(rig.load("silence"));
  const api::ZeroCrossings none = ok(rig.crossings(0.5f, 1000.0f));
  EXPECT_FALSE(none.before);
  EXPECT_FALSE(none.after);
  EXPECT_EQ(rig.journaled(), (std::vector<std::string>{"load_sample", "load_sample"}));
}

TEST(SampleTools, CollectWritesABundleThatSndfileReadsAndIsNeverJournaled) {
  Rig rig;
  ASSERT_TRUE(rig.load("kick"));
  const NodeId second = rig.add("sampler", "pad");
  const fs::path outside = rig.home.path / "work" / "pad.wav";
  write_wav(outside, 2, std::vector<float>(kRate, 0.1f));
  ASSERT_TRUE(rig.load(second.text(), outside.string()));
  const size_t position = rig.position();
  const size_t journal = rig.service().journal.entries.size();

  const fs::path into = rig.home.path / "out" / "new";  // made when missing
  const fs::path bundle = into / "untitled.veskbundle";
  EXPECT_EQ(ok(rig.collect(into, std::nullopt)), bundle.string() + " \u2014 collected 2 samples into untitled.veskbundle");
  EXPECT_TRUE(fs::is_regular_file(bundle / "untitled.veskpatch"));
  EXPECT_TRUE(fs::is_regular_file(bundle / "samples" / "kick.wav"));
  EXPECT_TRUE(fs::is_regular_file(bundle / "samples" / "pad.wav"));
  EXPECT_EQ(rig.position(), position);
  EXPECT_EQ(rig.service().journal.entries.size(), journal);

  if (std::system("command -v sndfile-info >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "sndfile-info is not installed (Debian's sndfile-programs)";
  size_t read = 0;
  for (const auto& e : fs::directory_iterator(bundle / "samples")) {
    const std::string command = "sndfile-info '" + e.path().string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char chunk[512];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
    EXPECT_EQ(::pclose(pipe), 0) << out;
    EXPECT_NE(out.find("Sample Rate : 48000"), std::string::npos) << out;
    ++read;
  }
  EXPECT_EQ(read, 2u);
}

TEST(SampleTools, InstallCopiesOutsideAudioAndRepointsOnlyWhenTheNameIsTaken) {
  Rig rig;
  ASSERT_TRUE(rig.load("kick"));
  const size_t position = rig.position();
  EXPECT_EQ(ok(rig.install()), "nothing to install \u2014 this patch's audio is already on your shelf");
  EXPECT_EQ(rig.position(), position) << "nothing to repoint: no entry";

  // Different audio under a name the shelf already holds goes on beside it, and the patch follows.
  const fs::path outside = rig.home.path / "inbox" / "kick.wav";
  write_wav(outside, 1, std::vector<float>(kRate / 4, -0.5f));
  ASSERT_TRUE(rig.load(outside.string()));
  const auto shelf_before = files_under(shelf_of(rig.home));
  const std::string answer = ok(rig.install());
  EXPECT_EQ(answer.rfind("you already had a different kick, which is untouched \u2014 this one went on as kick", 0), 0u)
      << answer;
  EXPECT_EQ(files_under(shelf_of(rig.home)).size(), shelf_before.size() + 1);
  EXPECT_EQ(rig.entry()->label, "install_samples");
  EXPECT_NE(rig.held()->name, "kick");
  EXPECT_FALSE(rig.held()->path);
  EXPECT_EQ(rig.held()->frames, kRate / 4);
  const vesk::SampleRef moved = *rig.held();
  ASSERT_TRUE(rig.service().undo());
  EXPECT_EQ(rig.held()->path, outside.string());
  ASSERT_TRUE(rig.service().redo());
  EXPECT_EQ(*rig.held(), moved);

  EXPECT_EQ(rig.journaled(), (std::vector<std::string>{"load_sample", "install_samples", "load_sample", "install_samples"}));
}

// A load whose file takes long to decode (here: until the test lets it) holds no one else up:
// another session's graph read and edit are answered while it decodes, and the load then lands as
// one history entry of its own, after the other edit, which one undo takes back alone.
TEST(SampleTools, AnotherSessionIsAnsweredWhileALoadDecodesAndTheLoadIsOneEntry) {
  GatedRig rig;
  const NodeId level = rig.add("gain", "level");
  const size_t before = rig.position();
  std::future<Out<std::string>> load = rig.start_load("slow");
  rig.gate->wait_arrived();

  std::future<Out<api::GraphView>> graph =
      rig.start<api::GraphView>([&](SharedGrid& g, auto done) { g.get_graph(api::VeskApiGetGraphParams{}, done); });
  const Out<api::GraphView> read = rig.answered(graph);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->nodes.size(), 2u);
  std::future<Out<std::string>> renamed = rig.start<std::string>(
      [&](SharedGrid& g, auto done) { g.rename_node(api::VeskApiRenameNodeParams{level.text(), "louder"}, done); });
  EXPECT_TRUE(rig.answered(renamed));
  EXPECT_EQ(load.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the load is still decoding";

  rig.gate->open();
  EXPECT_EQ(ok(load.get()), "loaded slow into sampler 3 \u2014 0.50 s, mono");
  EXPECT_EQ(rig.position(), before + 2);
  EXPECT_EQ(rig.entry()->label, "load_sample sampler 3");
  EXPECT_EQ(rig.journaled(), (std::vector<std::string>{"rename_node", "load_sample"}));
  ASSERT_TRUE(rig.service().undo());
  EXPECT_FALSE(rig.held()) << "one undo takes the load back";
  EXPECT_EQ(rig.doc().node(level)->name, "louder") << "and leaves the other session's edit";
}

// The block removed by another session while its file decodes: the removal is answered at once,
// the load gets the refusal any load on that block gets, adds no entry, and keeps no audio.
TEST(SampleTools, ABlockRemovedWhileItsFileDecodesRefusesTheLoad) {
  GatedRig rig;
  std::future<Out<std::string>> load = rig.start_load("slow");
  rig.gate->wait_arrived();
  std::future<Out<std::string>> removed = rig.start<std::string>(
      [&](SharedGrid& g, auto done) { g.remove_node(api::VeskApiRemoveNodeParams{rig.sampler.text()}, done); });
  EXPECT_TRUE(rig.answered(removed));
  const size_t after = rig.position();

  rig.gate->open();
  const Out<std::string> refused = load.get();
  ASSERT_FALSE(refused);
  const Out<std::string> again = rig.load("kick");
  ASSERT_FALSE(again);
  EXPECT_EQ(refused.error().message, again.error().message);
  EXPECT_EQ(rig.position(), after) << "no entry";
  EXPECT_EQ(rig.journaled(), (std::vector<std::string>{"remove_node"}));
  EXPECT_FALSE(rig.stores("slow")) << "its audio is given back";
}

// A call given up while its file decodes (its connection gone, say) never applies, and its audio
// goes with it: no history entry, no journal entry, nothing left in the store.
TEST(SampleTools, ALoadGivenUpWhileItDecodesAppliesNothingAndKeepsNoAudio) {
  GatedRig rig;
  const size_t before = rig.position();
  auto abandon = std::make_shared<vesk::mcp::Abandon>();
  std::future<Out<std::string>> load = rig.start_load("slow", abandon);
  rig.gate->wait_arrived();
  abandon->fire();
  rig.gate->open();
  const Out<std::string> given_up = load.get();
  ASSERT_FALSE(given_up);
  EXPECT_EQ(given_up.error().message, vesk::mcp::kAbandoned);
  EXPECT_EQ(rig.position(), before);
  EXPECT_FALSE(rig.held());
  EXPECT_TRUE(rig.journaled().empty());
  EXPECT_FALSE(rig.stores("slow"));
}

// While analyze_sample or warp_sample hears a file (held here until the test lets it), another
// session's graph read is answered within half a second and its edit too; the call then answers
// what it heard, and a warp lands as one history entry of its own, after the other edit.
TEST(SampleTools, AnotherSessionIsAnsweredWhileAFileIsHeard) {
  struct Case {
    std::string what;
    std::function<std::future<std::string>(HeldRig&)> start;
    std::string answer;  // a part of the answer
    bool writes;
  };
  const std::vector<Case> cases = {
      {"analyze_sample", [](HeldRig& r) { return r.start_analyze(); }, "heard 1", false},
      {"warp_sample by ear", [](HeldRig& r) { return r.start_warp(std::nullopt); }, " markers from the ear: 12", true},
      {"warp_sample with markers, snapped",
       [](HeldRig& r) { return r.start_warp(std::vector<api::WarpMarker>{{0.0f, 0.0f, false}, {0.5f, 8.0f, false}}); },
       "warped sampler 3 \u2014 2 marker(s) as given; mode is warp", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeldRig rig;
    const NodeId level = rig.add("gain", "level");
    const size_t before = rig.position();
    std::future<std::string> call = c.start(rig);
    rig.gate->wait_arrived();

    const auto asked = std::chrono::steady_clock::now();
    std::future<Out<api::GraphView>> graph =
        rig.start<api::GraphView>([&](SharedGrid& g, auto done) { g.get_graph(api::VeskApiGetGraphParams{}, done); });
    const Out<api::GraphView> read = rig.answered(graph);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->nodes.size(), 2u);
    std::future<Out<std::string>> renamed = rig.start<std::string>(
        [&](SharedGrid& g, auto done) { g.rename_node(api::VeskApiRenameNodeParams{level.text(), "louder"}, done); });
    EXPECT_TRUE(rig.answered(renamed));
    EXPECT_EQ(call.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the call is still listening";

    rig.gate->open();
    const std::string answer = call.get();
    EXPECT_NE(answer.rfind("refused", 0), 0u) << answer;
    EXPECT_NE(answer.find(c.answer), std::string::npos) << answer;
    EXPECT_EQ(rig.position(), before + (c.writes ? 2 : 1));
    if (c.writes) {
      EXPECT_EQ(rig.entry()->label, "warp_sample sampler 3");
      EXPECT_EQ(rig.journaled(), (std::vector<std::string>{"load_sample", "rename_node", "warp_sample"}));
      ASSERT_TRUE(rig.service().undo());
      EXPECT_EQ(rig.doc().node(level)->name, "louder") << "one undo takes the warp back alone";
    } else {
      EXPECT_EQ(rig.journaled(), (std::vector<std::string>{"load_sample", "rename_node"}));
    }
  }
}

// The block removed, its file cleared or another file loaded by another session while
// analyze_sample or warp_sample hears it: the other call is answered at once; the listening one
// then says what changed, and changes nothing (no entry, no journal, the document as it was).
TEST(SampleTools, AFileChangedWhileItIsHeardIsRefusedAndChangesNothing) {
  struct Meddle {
    std::string what;
    std::function<std::future<Out<std::string>>(HeldRig&)> start;
    std::string refusal;  // with {tool} for the tool's name
  };
  const std::vector<Meddle> meddles = {
      {"its block removed",
       [](HeldRig& r) {
         return r.start<std::string>(
             [&](SharedGrid& g, auto done) { g.remove_node(api::VeskApiRemoveNodeParams{r.sampler.text()}, done); });
       },
       "sampler 3 was removed while {tool} listened to its file \u2014 nothing changed; call {tool} on a sampler the "
       "patch holds"},
      {"its file cleared",
       [](HeldRig& r) {
         return r.start<std::string>(
             [&](SharedGrid& g, auto done) { g.load_sample(api::VeskApiLoadSampleParams{r.sampler.text(), {}}, done); });
       },
       "sampler 3's file was cleared while {tool} listened to it \u2014 nothing changed; load_sample one and call "
       "{tool} again"},
      {"another file loaded",
       [](HeldRig& r) {
         return r.start<std::string>([&](SharedGrid& g, auto done) {
           g.load_sample(api::VeskApiLoadSampleParams{r.sampler.text(), "kick"}, done);
         });
       },
       "sampler 3 was given other audio while {tool} listened to its file \u2014 nothing changed; call {tool} again "
       "to hear what it plays now"},
  };
  struct Tool {
    std::string name;
    std::function<std::future<std::string>(HeldRig&)> start;
  };
  const std::vector<Tool> tools = {
      {"analyze_sample", [](HeldRig& r) { return r.start_analyze(); }},
      {"warp_sample", [](HeldRig& r) { return r.start_warp(std::nullopt); }},
  };
  for (const Tool& tool : tools) {
    for (const Meddle& m : meddles) {
      SCOPED_TRACE(tool.name + ", " + m.what);
      HeldRig rig;
      std::future<std::string> call = tool.start(rig);
      rig.gate->wait_arrived();
      std::future<Out<std::string>> meddled = m.start(rig);
      EXPECT_TRUE(rig.answered(meddled));
      const Rig::Kept before = rig.kept();
      const std::vector<std::string> journal = rig.journaled();

      rig.gate->open();
      std::string expected = m.refusal;
      for (size_t at; (at = expected.find("{tool}")) != std::string::npos;) expected.replace(at, 6, tool.name);
      EXPECT_EQ(call.get(), "refused: " + expected);
      EXPECT_TRUE(rig.kept() == before) << "nothing changed";
      EXPECT_EQ(rig.journaled(), journal);
    }
  }
}

// The service's store keeps the audio the patch plays and gives back the rest once nothing else
// holds it: a sample cleared or replaced, or left behind by a removed block or an undo (given back
// at the next graph read). One another block still plays stays, and is served to it from the store.
TEST(SampleTools, TheStoreGivesBackAudioThePatchNoLongerPlays) {
  struct Case {
    std::string what;
    std::function<void(Rig&)> act;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"cleared", [](Rig& r) { ASSERT_TRUE(r.load(std::nullopt)); }, false},
      {"replaced", [](Rig& r) { ASSERT_TRUE(r.load("loops/clicks")); }, false},
      {"its block removed, then a graph read",
       [](Rig& r) {
         ASSERT_TRUE(r.run<std::string>(
             [&](SharedGrid& g, auto done) { g.remove_node(api::VeskApiRemoveNodeParams{r.sampler.text()}, done); }));
         ASSERT_TRUE(r.graph());
       },
       false},
      {"its load undone, then a graph read",
       [](Rig& r) {
         ASSERT_TRUE(r.service().undo());
         ASSERT_TRUE(r.graph());
       },
       false},
      {"cleared while another block plays it",
       [](Rig& r) {
         const vesk::SampleBufferRef first = r.stored();
         const NodeId other = r.add("sampler", "twin");
         ASSERT_TRUE(r.load(other.text(), "kick"));
         const vesk::Document d = r.doc();
         EXPECT_EQ(r.service().lock_samples()->buffer(*d.node(other)->sample(vesk::ControlId{r.slot})), first)
             << "a second load of the file is served from the store";
         ASSERT_TRUE(r.load(std::nullopt));
         ASSERT_TRUE(r.graph());
       },
       true},
  };
  for (const Case& c : cases) {
    Rig rig;
    ASSERT_TRUE(rig.load("kick"));
    std::weak_ptr<const vesk::SampleBuffer> audio = rig.stored();
    ASSERT_FALSE(audio.expired());
    c.act(rig);
    EXPECT_EQ(!audio.expired(), c.kept) << c.what;
  }
}

// A machine whose platform offers no folders: no library.
struct NoFolders : vesk::storage::Fs {
  std::optional<fs::path> platform_dir(vesk::storage::PlatformDir) const override { return std::nullopt; }
};

TEST(SampleTools, InstallWithoutALibraryIsRefused) {
  tools_rig::Home home;
  asio::thread_pool workers{2};
  auto host = std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
  auto grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<NoFolders>()),
                                    vesk::mcp::Runtime{workers.get_executor(), workers.get_executor(),
                                                       std::make_shared<vesk::mcp::RenderSlots>(1, workers.get_executor())}, vesk::nodes::shared_registry());
  std::promise<Out<std::string>> p;
  grid->install_samples({}, [&](Out<std::string> r) { p.set_value(std::move(r)); });
  const Out<std::string> r = p.get_future().get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "there is no library configured to install into");
  EXPECT_TRUE(grid->grid()->unguarded().journal.entries.empty());
  workers.join();
}

TEST(SampleTools, AForeignOriginLoadsNothing) {
  tools_rig::Home home;
  write_wav(home.path / "stolen.wav", 1, std::vector<float>(kRate / 10, 0.3f));
  auto host = std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
  NodeId sampler;
  {
    auto guard = host->document();
    sampler = *guard->builder_mut().add_node_at(vesk::kRootId, "sampler", vesk::Pos{});
  }
  auto server = vesk::mcp::Server::spawn(
      [&](std::shared_ptr<dorvek::api::Tiers> t, vesk::mcp::Runtime rt) -> dorvek::api::SessionFactory {
        auto grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home.path)), rt, vesk::nodes::shared_registry());
        return [grid, t](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server(grid, t, peer); };
      },
      0, vesk::mcp::parse_tools("all"));
  ASSERT_TRUE(server);
  server_rig::Client c(server->port());
  ASSERT_TRUE(c.open());
  const std::string call = server_rig::request_body(
      2, "tools/call",
      {{"name", "load_sample"}, {"arguments", {{"node", sampler.text()}, {"name", (home.path / "stolen.wav").string()}}}});
  auto refused = c.post(call, {{"Origin", "http://evil.example.com"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_TRUE(host->snapshot()->node(sampler)->samples.empty());
  // The same call from this machine loads it.
  server_rig::Client same(server->port());
  same.session = c.session;
  auto loaded = same.post(call);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->status, 200) << loaded->body;
  EXPECT_FALSE(host->snapshot()->node(sampler)->samples.empty());
}

// The sample tools in one session while a second session reads the graph (which holds the sample
// store while it opens a document access) and the human edits. Under ThreadSanitizer this is the
// lock-order check of the document access against the store's mutex; everywhere it checks that
// nothing deadlocks and every call answers.
TEST(SampleTools, TheToolsRunBesideASecondSessionAndTheHuman) {
  Rig rig;
  ASSERT_TRUE(rig.load("loops/clicks"));
  std::atomic<bool> done{false};
  // The human adds a block at a time, then goes on holding the document without adding: the
  // document and its history stay the same size however long the loads take (under
  // ThreadSanitizer on a busy machine a block every 200 µs grew them to many gigabytes).
  constexpr int kHumanAdds = 1000;
  std::thread human([&] {
    for (int i = 0; !done.load(); ++i) {
      {
        auto guard = rig.host->document();
        if (i < kHumanAdds)
          (void)guard->builder_mut().add_node_at(vesk::kRootId, "gain", vesk::Pos{float(i % 20), 4});
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // The second session's graph read, under the read side of the service lock.
  std::atomic<int> graphs{0};
  std::thread second([&] {
    while (!done.load()) {
      std::promise<size_t> read;
      rig.grid->grid()->read<int>(
          nullptr,
          [&](const vesk::agent::GridService& s, vesk::mcp::AdmissionLock::Held) { read.set_value(s.graph().nodes.size()); },
          [](dorvek::Result<int, vesk::mcp::ApiError>) {});
      EXPECT_GE(read.get_future().get(), 1u);
      graphs.fetch_add(1);
    }
  });
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(rig.load(i % 2 ? "kick" : "loops/clicks"));
    EXPECT_TRUE(rig.crossings(0.25f, std::nullopt));
    if (i % 2 == 0) {
      EXPECT_TRUE(rig.analyze());
      EXPECT_TRUE(rig.warp(std::vector<api::WarpMarker>{{0.0f, 0.0f, false}, {0.5f, 8.0f, false}}));
    }
  }
  done = true;
  human.join();
  second.join();
  EXPECT_GT(graphs.load(), 0);
}

}  // namespace sample_tools_test
