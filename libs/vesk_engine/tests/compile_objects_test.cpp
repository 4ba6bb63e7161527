// Module objects as plan assembly builds them: the order a kind is fed in, and what it gets where
// the record holds nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmt/format.h"
#include "vesk_engine/compile/assemble.hpp"
#include "vesk_node/sample/buffer.hpp"

namespace vesk::compile {
namespace {

// Every call the recording kind receives, in order.
std::vector<std::string>& calls() {
  // The log is one function-local static shared by the Recorder objects and build(). It outlives
  // each node, so its lines can still be read once the node is gone, and it must be cleared before
  // each build.
  static std::vector<std::string> log;
  return log;
}

// Joins the numbers with commas and no spaces. The "{}" format prints a float in its shortest
// form, so 3.0f becomes "3" and the default steps become "0.25,0.5", which is how the expected
// lines below spell them.
std::string values(std::span<const float> v) {
  std::string s;
  for (float f : v) s += fmt::format("{}{}", s.empty() ? "" : ",", f);
  return s;
}

// Each feeding call appends one line that names its control by number, so an expected list checks
// order, target and content together. process() logs nothing, as these tests only build the node
// and never run it.
class Recorder final : public Node {
 public:
  Recorder() { calls().push_back("make"); }
  void process(NodeIo&, const BlockContext&) noexcept override {}
  void set_array(uint16_t c, std::span<const float> v) noexcept override {
    calls().push_back(fmt::format("array {} [{}]", c, values(v)));
  }
  void set_sequence(uint16_t c, const Sequence&) override { calls().push_back(fmt::format("sequence {}", c)); }
  void set_notes(uint16_t c, const NoteLane& lane) override {
    calls().push_back(fmt::format("notes {} {}", c, lane.notes.size()));
  }
  void set_sample(uint16_t c, std::shared_ptr<const SampleBuffer>& b) noexcept override {
    // Comparing shared pointers tests identity: "empty" means the very buffer
    // SampleBuffer::empty() hands out, not merely one without frames. Any other buffer is logged
    // by its frame count, so the two-frame kick shows as 2.
    calls().push_back(fmt::format("sample {} {}", c, b == SampleBuffer::empty() ? "empty" : std::to_string(b->frames())));
  }
  void configure_patterns(uint32_t selected, std::span<const uint32_t> slots) override {
    // The slot numbers become floats only so that values() can print them; numbers this small
    // convert exactly.
    std::vector<float> s(slots.begin(), slots.end());
    calls().push_back(fmt::format("patterns {} [{}]", selected, values(s)));
  }
  void set_pattern_array(uint32_t slot, uint16_t c, std::span<const float> v) override {
    calls().push_back(fmt::format("pattern {} array {} [{}]", slot, c, values(v)));
  }
  void set_pattern_sequence(uint32_t slot, uint16_t c, const Sequence&) override {
    calls().push_back(fmt::format("pattern {} sequence {}", slot, c));
  }
  void set_pattern_notes(uint32_t slot, uint16_t c, const NoteLane& lane) override {
    calls().push_back(fmt::format("pattern {} notes {} {}", slot, c, lane.notes.size()));
  }
  void configure(uint16_t c, float v) override { calls().push_back(fmt::format("configure {} {}", c, v)); }
};

constexpr float kSteps[] = {0.25f, 0.5f};
// Only "steps" declares default values. That is why an unfilled steps array is still fed while an
// unfilled notes lane produces no call.
constexpr ArraySpec kArrays[] = {
    {.name = "steps", .default_values = kSteps, .min_len = 1, .max_len = 8, .control = 1},
    {.name = "notes", .min_len = 1, .max_len = 64, .default_resolution = 16, .control = 2, .kind = ArrayKind::Notes},
};
constexpr SampleDecl kSamples[] = {{.name = "sample", .control = 3}, {.name = "other", .control = 6}};
// "size" is structural and "level" is not, which separates the knob that goes through configure()
// from the one that never does.
const PortSpec kPorts[] = {
    {.knob = KnobSpec{.default_value = 3, .min = 0, .max = 8, .control = 4, .modulation = Modulation::Structural},
     .name = "size"},
    {.knob = KnobSpec{.default_value = 0.5f, .control = 7}, .name = "level"},
    {.name = "out", .dir = PortDir::Output},
};
const ModuleSpec kRecorder{.id = "recorder", .ports = kPorts, .make = [] { return std::unique_ptr<Node>(new Recorder); }};

const Registry& recorder_registry() {
  static const Registry reg = [] {
    Registry r;
    r.register_with_arrays(kRecorder, kArrays);
    r.register_samples(kRecorder, kSamples);
    r.register_banks(kRecorder);
    return r;
  }();
  return reg;
}

// Gives a two-frame buffer for the sample named "kick" and nothing for any other.
class OneSample final : public samples::SampleSource {
 public:
  // The null result stands for a sample the source cannot supply; the full record uses it through
  // the name "gone", and the node must then receive the shared empty buffer.
  SampleBufferRef buffer(const SampleRef& r) const override {
    return r.name == "kick" ? SampleBuffer::make({0.5f, 0.25f}, {}, 48000) : nullptr;
  }
  const samples::Resolved* resolved(const SampleRef&) const override { return nullptr; }
};

// Only the number of notes reaches the log, so their contents need to be no more than valid
// filler.
NoteLane lane_of(size_t notes) {
  NoteLane lane;
  lane.resolution = 16;
  for (size_t i = 0; i < notes; ++i) lane.notes.push_back({float(i) / 8, 0.1f, 0.0f, {}, {}});
  return lane;
}

std::vector<std::string> build(const NodeRecord& r) {
  // Without this, lines from an earlier build would stay in front of this one's, since the log is
  // static. The result is returned as a copy, so a later build cannot change it.
  calls().clear();
  const OneSample source;
  auto node = build_object(kRecorder, recorder_registry(), r, source);
  EXPECT_NE(node, nullptr);
  return calls();
}

TEST(CompileObjects, BareRecordGetsDefaultsInOrder) {
  NodeRecord r;
  r.kind = "recorder";
  // No array (its default), no note lane (not sent), no pattern bank, no samples (the empty
  // buffer), the structural knob unstored (configured at its default); the plain knob never.
  const std::vector<std::string> want = {"make", "array 1 [0.25,0.5]", "sample 3 empty", "sample 6 empty",
                                         "configure 4 3"};
  EXPECT_EQ(build(r), want);
}

TEST(CompileObjects, FullRecordFedInOrder) {
  NodeRecord r;
  r.kind = "recorder";
  // Both knobs are stored here, yet only control 4 may appear in the log. The params stand first
  // in the record but are configured last.
  r.params = {{ControlId{4}, "size", 5}, {ControlId{7}, "level", 0.9f}};
  r.arrays = {{ControlId{1}, "steps", {1, 2, 3}}};
  r.notes = {{ControlId{2}, "notes", lane_of(2)}};
  r.sequences = {{ControlId{5}, "shape", Sequence{}}};
  r.samples = {{ControlId{3}, "sample", SampleRef{.name = "kick"}}, {ControlId{6}, "other", SampleRef{.name = "gone"}}};
  // Pattern 2 is selected but has no entry in the stored list. It still joins the slot list, which
  // comes out ascending as [1,2,4] although the record stores 4 before 1. The record's own array,
  // notes and sequence are sent by the plain setters, and not again for slot 2.
  r.pattern = 2;
  r.pattern_name = "live";
  // Stored patterns in the record's order: slot 4 lacks the array (its default), slot 1 holds one.
  r.patterns = {{4, "b", {}, {{ControlId{5}, "shape", Sequence{}}}, {{ControlId{2}, "notes", lane_of(3)}}},
                {1, "a", {{ControlId{1}, "steps", {9}}}, {}, {}}};
  // Slot 4 is fed array, notes, then sequence, though its entry lists the sequence before the
  // notes. Slot 1 has neither notes nor a sequence, so it gets its array alone.
  const std::vector<std::string> want = {
      "make",
      "array 1 [1,2,3]",
      "notes 2 2",
      "sequence 5",
      "patterns 2 [1,2,4]",
      "pattern 4 array 1 [0.25,0.5]",
      "pattern 4 notes 2 3",
      "pattern 4 sequence 5",
      "pattern 1 array 1 [9]",
      "sample 3 2",
      "sample 6 empty",  // the source cannot give it
      "configure 4 5",
  };
  EXPECT_EQ(build(r), want);
}

}  // namespace
}  // namespace vesk::compile
