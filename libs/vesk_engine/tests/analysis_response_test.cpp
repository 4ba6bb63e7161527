// Blocks measured alone in a rig: magnitude responses, transfer curves, the harmonic test and the
// frequency and level lists.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <numbers>

#include "vesk_engine/analysis/response.hpp"
#include "vesk_node_testkit/rig.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::analysis {
namespace {

// Test kinds with an audio input "in" and an output "out": out = f(in, frame) per sample.
template <float (*F)(float, uint64_t)>
class MapNode final : public Node {
 public:
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(0);
    SlotOut out = io.output(0);
    for (size_t i = 0; i < ctx.frames; ++i) out.left[i] = out.right[i] = F(in.left[i], n_++);
  }

 private:
  uint64_t n_ = 0;
};

float pass(float x, uint64_t) { return x; }
float half(float x, uint64_t) { return 0.5f * x; }
float noisy(float x, uint64_t n) {
  uint64_t z = n * 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 31)) * 0xbf58476d1ce4e5b9ull;
  return x + static_cast<float>(static_cast<double>(z >> 40) / 16777216.0 * 2.0 - 1.0);
}
// An accumulator: an impulse leaves it at a constant for good.
float held_sum = 0;
float accumulate(float x, uint64_t n) {
  if (n == 0) held_sum = 0;
  held_sum += x;
  return held_sum;
}

const PortSpec kAudioPorts[] = {{.name = "in", .signal = Signal::Audio}, {.name = "out", .dir = PortDir::Output}};
const PortSpec kControlPorts[] = {{.name = "in", .signal = Signal::Control}, {.name = "out", .dir = PortDir::Output}};

template <float (*F)(float, uint64_t)>
ModuleSpec kind(std::string_view id, std::span<const PortSpec> ports = kAudioPorts) {
  return ModuleSpec{.id = id, .ports = ports, .make = [] { return std::unique_ptr<Node>(new MapNode<F>); },
                    .primary_in = "in", .primary_out = "out"};
}

const ModuleSpec& builtin(std::string_view id) {
  const ModuleSpec* spec = nodes::shared_registry().get(id);
  EXPECT_NE(spec, nullptr) << id;
  return *spec;
}

NodeRecord node_with(std::initializer_list<std::pair<uint16_t, float>> knobs) {
  NodeRecord r;
  for (auto [control, value] : knobs) r.params.push_back({ControlId{control}, "", value});
  return r;
}

TEST(Response, PassThroughIsUnityOverTwoBlocks) {
  const std::vector<float> freqs = log_freqs(64, 20, 20000);
  auto m = magnitude_response(kind<pass>("pass"), NodeRecord{}, freqs, 48000);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->size(), 64u);
  for (float v : *m) EXPECT_NEAR(v, 1.0f, 1e-6f);
  auto h = magnitude_response(kind<half>("half"), NodeRecord{}, freqs, 48000);
  for (float v : *h) EXPECT_NEAR(v, 0.5f, 1e-6f);
}

TEST(Response, CollectionLengths) {
  // The number of frames collected shows as the spacing of a response's nulls: a pass-through
  // collects 512 frames (its response is one impulse, flat), an accumulator never decays and stops
  // at 8192 frames, whose Goertzel sum of a constant 0.25 gives 4 × 0.25 × 8192 at 0 Hz.
  const float zero[] = {0.0f};
  auto m = magnitude_response(kind<accumulate>("sum"), NodeRecord{}, zero, 48000);
  ASSERT_TRUE(m);
  EXPECT_FLOAT_EQ((*m)[0], 4.0f * 0.25f * 8192.0f);
  auto p = magnitude_response(kind<pass>("pass"), NodeRecord{}, zero, 48000);
  EXPECT_FLOAT_EQ((*p)[0], 1.0f);
}

TEST(Response, OnePoleLowpassMatchesItsAnalyticMagnitude) {
  const ModuleSpec& spec = builtin("one_pole");
  const NodeRecord node = node_with({{0, 1000.0f}, {1, 0.0f}});
  const float rate = 48000;
  const std::vector<float> freqs = log_freqs(64, 20, 20000);
  auto m = magnitude_response(spec, node, freqs, rate);
  ASSERT_TRUE(m);
  const double g = std::tan(std::numbers::pi * 1000.0 / rate);
  for (size_t i = 0; i < freqs.size(); ++i) {
    const double w = std::tan(std::numbers::pi * freqs[i] / rate) / g;
    const double expected_db = -10.0 * std::log10(1.0 + w * w);
    EXPECT_NEAR(20.0 * std::log10((*m)[i]), expected_db, 0.1) << freqs[i] << " Hz";
  }
}

// The bits of a list of magnitudes, folded (FNV-1a over each float's bits).
uint64_t bits_of(const std::vector<float>& m) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (float v : m) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    h = (h ^ b) * 0x100000001b3ull;
  }
  return h;
}

TEST(Response, MagnitudesAreTheSameBitsAtAnyListOfFrequencies) {
  // The responses drawn on filter blocks, to the bit, as they have always been worked out (the
  // folded bits below were taken from the frequency-at-a-time Goertzel sums); and each frequency's
  // magnitude is the same whether it is asked for alone or among any number of others.
  struct Case {
    const char* name;
    const ModuleSpec& kind;
    NodeRecord node;
    uint64_t bits;  // of the 64 magnitudes at log_freqs(64, 20, 20000), 48 kHz
  };
  const Case cases[] = {
      {"svf as it comes", builtin("svf"), NodeRecord{}, 0xb704e99d50cd8d14ull},
      {"svf at 800 Hz, resonant", builtin("svf"), node_with({{0, 800.0f}, {1, 0.9f}}), 0xbb01d425e8911895ull},
      {"one-pole at 1 kHz", builtin("one_pole"), node_with({{0, 1000.0f}, {1, 0.0f}}), 0x5d8ce83f95da08bcull},
      {"an accumulator (8192 frames)", kind<accumulate>("sum"), NodeRecord{}, 0x1fd27135dc1a90full},
  };
  const std::vector<float> freqs = log_freqs(64, 20, 20000);
  for (const Case& c : cases) {
    const auto all = magnitude_response(c.kind, c.node, freqs, 48000);
    ASSERT_TRUE(all) << c.name;
    EXPECT_EQ(bits_of(*all), c.bits) << c.name;
    // Alone, and in lists of other lengths that start at other places.
    for (const size_t count : {1u, 3u, 8u, 17u}) {
      for (size_t first = 0; first < freqs.size(); first += 13) {
        const size_t n = std::min(count, freqs.size() - first);
        const auto some = magnitude_response(c.kind, c.node, std::span(freqs).subspan(first, n), 48000);
        ASSERT_TRUE(some) << c.name;
        ASSERT_EQ(some->size(), n);
        for (size_t i = 0; i < n; ++i)
          EXPECT_EQ(std::bit_cast<uint32_t>((*some)[i]), std::bit_cast<uint32_t>((*all)[first + i]))
              << c.name << ", " << freqs[first + i] << " Hz among " << n;
      }
    }
  }
}

TEST(Response, RigRunsAKindAsTheNodeRigDoes) {
  // The same one-pole lowpass at 700 Hz, fed the same impulse, in the product rig and the test rig.
  auto rig = Rig::build(builtin("one_pole"), [](uint16_t c) { return c == 0 ? std::optional<float>(700.0f) : std::nullopt; },
                        true, 256, 48000);
  ASSERT_TRUE(rig);
  const float impulse[] = {0.25f, 0.0f};
  rig->feed(impulse);
  rig->run();
  rig::NodeRig reference(nodes::shared_registry(), "one_pole", 0, 256, 48000);
  reference.set_knob(0, 700.0f);
  reference.feed("in", [](size_t frame, size_t) { return frame == 0 ? 0.25f : 0.0f; });
  reference.process(256);
  const std::span<const float> ours = rig->out();
  const std::span<const float> theirs = reference.left("out");
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], theirs[i]) << i;
  EXPECT_GT(ours[0], 0.0f);
}

TEST(Response, KindsWithoutAPrimaryPathGiveNothing) {
  const float f[] = {100.0f};
  EXPECT_FALSE(magnitude_response(builtin("white_noise"), NodeRecord{}, f, 48000));
  EXPECT_FALSE(sweep(builtin("white_noise"), {}, f, 48000));
  EXPECT_EQ(harmonic_of_input(builtin("white_noise"), NodeRecord{}, 48000), Harmonic{});
}

TEST(Response, HarmonicOfInput) {
  struct Case {
    const char* name;
    ModuleSpec spec;
    NodeRecord node;
    Harmonic expected;
  };
  const Case cases[] = {
      {"chebyshev order 2", builtin("chebyshev"), node_with({{0, 2.0f}}), {true, 2}},
      {"chebyshev order 3", builtin("chebyshev"), node_with({{0, 3.0f}}), {true, 3}},
      {"a gain", kind<half>("half"), {}, {true, 1}},
      {"noise added", kind<noisy>("noisy"), {}, {false, 0}},
      {"no audio input", kind<pass>("control", kControlPorts), {}, {false, 1}},
  };
  for (const Case& c : cases) {
    const Harmonic h = harmonic_of_input(c.spec, c.node, 48000);
    EXPECT_EQ(h.yes, c.expected.yes) << c.name;
    if (c.expected.yes) { EXPECT_EQ(h.number, c.expected.number) << c.name; }
  }
}

TEST(Response, SweepGivesOneValuePerLevel) {
  const std::vector<float> levels = ramp(96, -1.0f, 1.0f);
  auto curve = sweep(builtin("chebyshev"), [](uint16_t) { return std::optional<float>(2.0f); }, levels, 48000);
  ASSERT_TRUE(curve);
  ASSERT_EQ(curve->size(), 96u);
  // Order 2: 2x² − 1 at the end and the middle (the shaper is anti-aliased over each step, so loosely).
  EXPECT_NEAR(curve->back(), 1.0f, 0.1f);
  EXPECT_NEAR((*curve)[48], -1.0f, 0.1f);
  auto half_curve = sweep(kind<half>("half"), {}, levels, 48000);
  for (size_t i = 0; i < levels.size(); ++i) EXPECT_EQ((*half_curve)[i], 0.5f * levels[i]);
  EXPECT_EQ(sweep(kind<half>("half"), {}, {}, 48000), std::vector<float>{});
}

TEST(Response, FrequencyAndLevelLists) {
  const std::vector<float> f = log_freqs(64, 20, 20000);
  ASSERT_EQ(f.size(), 64u);
  EXPECT_FLOAT_EQ(f.front(), 20.0f);
  EXPECT_FLOAT_EQ(f.back(), 20000.0f);
  for (size_t i = 1; i < f.size(); ++i) EXPECT_GT(f[i], f[i - 1]);
  EXPECT_FLOAT_EQ(log_freqs(3, 0, 10).front(), 0.001f);
  EXPECT_EQ(log_freqs(1, 0, 10), std::vector<float>{0.0f});
  EXPECT_TRUE(log_freqs(0, 20, 200).empty());
  EXPECT_EQ(ramp(1, 0.25f, 9.0f), std::vector<float>{0.25f});
  EXPECT_EQ(ramp(3, -1.0f, 1.0f), (std::vector<float>{-1.0f, 0.0f, 1.0f}));
  EXPECT_TRUE(ramp(0, 0, 1).empty());
}

}  // namespace
}  // namespace vesk::analysis
