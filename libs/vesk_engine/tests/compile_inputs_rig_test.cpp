// A one-module patch feeds its module what the kinds' test rig feeds it: the input steps emission
// produces, run by the executor, fill the input slots with the rig's values bit for bit.

#include <bit>
#include <string>

#include <gtest/gtest.h>

#include "compile_middle.hpp"
#include "vesk_engine/runtime/executor.hpp"
#include "vesk_engine/runtime/pool.hpp"
#include "vesk_node_testkit/rig.hpp"

namespace vesk::compile {
namespace {

using test::middle;
using test::Middle;
using test::Patch;

constexpr size_t kFrames = 16;

struct Feed {
  std::string input;
  float value;   // what the source module puts out
  float amount;  // the cable's depth
};

// Compiles `kind` fed by one source module per cable, puts each source's value into its output
// slot, runs the global steps other than module runs, and compares every input slot of the
// module with the rig's after the same knobs and cables.
void expect_rig_inputs(std::string_view kind, size_t tail_ports, const std::vector<std::pair<uint16_t, float>>& knobs,
                       const std::vector<Feed>& feeds) {
  Patch p;
  const NodeId node = p.add(kind, "module");
  for (size_t i = p.reg.variadic(kind) ? p.reg.variadic(kind)->min_count : 0; i < tail_ports; ++i)
    p.add_port(node, p.reg.variadic(kind)->port_name(i), PortDir::Input);
  for (const auto& knob : knobs) {
    const uint16_t control = knob.first;
    const float value = knob.second;
    auto& params = p.doc.node_mut(node)->params;
    std::erase_if(params, [&](const ParamValue& v) { return v.control.value == control; });
    params.push_back({ControlId{control}, "knob", value});
  }
  std::vector<NodeId> sources;
  for (const Feed& f : feeds) {
    sources.push_back(p.add("lfo", "source " + f.input));
    p.cable(p.out(sources.back()), p.in(node, f.input), f.amount);
  }
  const NodeId out = p.output();
  p.cable(p.doc.node(node)->ports.port_by_name_and_dir(*p.reg.get(kind)->primary_out, PortDir::Output).value(),
          p.in(out));
  const Middle m = middle(p);
  ASSERT_TRUE(m.emitted);

  const SealedLayout sealed = m.out().arena.seal({}, kFrames);
  BufferPool pool(sealed.slots, kFrames);
  for (const auto& [slot, value] : m.layout().constants) pool.fill_slot(slot, value);
  for (const auto& [bits, slot] : m.out().constant_slots) pool.fill_slot(slot, std::bit_cast<float>(bits));
  for (size_t i = 0; i < feeds.size(); ++i) pool.fill_slot(m.output_slot(p.out(sources[i])), feeds[i].value);
  std::vector<Step> mixes;
  for (const Step& s : m.out().global_steps)
    if (s.kind() != Step::Kind::Run) mixes.push_back(s);
  ASSERT_FALSE(mixes.empty());
  const PoolView view = PoolView::make(pool, sealed.slots, kFrames);
  Executor executor;
  StepContext ctx = StepContext::shared(m.out().slots, m.out().gains, {}, {});
  executor.run(view, mixes, ctx);

  rig::NodeRig rig(p.reg, kind, tail_ports, kFrames);
  for (const auto& [control, value] : knobs) rig.set_knob(control, value);
  for (const Feed& f : feeds) rig.cable(f.input, f.value, f.amount);
  rig.process(kFrames);

  for (const PortEntry& port : p.doc.node(node)->ports.entries) {
    if (port.dir != PortDir::Input) continue;
    const uint32_t slot = m.input_slot(port.id);
    const std::span<const float> rig_left = rig.input_left(port.name);
    for (size_t f = 0; f < kFrames; ++f)
      ASSERT_EQ(std::bit_cast<uint32_t>(view.left(slot)[f]), std::bit_cast<uint32_t>(rig_left[f]))
          << kind << " " << port.name << " frame " << f << ": " << view.left(slot)[f] << " vs " << rig_left[f];
  }
}

TEST(CompileInputsRig, FilterWithKnobsTrackingAndCables) {
  expect_rig_inputs("svf", 0, {{0, 1000.0f}, {2, 0.5f}},
                    {{"in", 0.8f, 0.5f}, {"cutoff", 0.4f, 0.3f}, {"key", 1.0f, 1.0f}, {"track", 0.2f, 1.0f}});
  expect_rig_inputs("svf", 0, {}, {{"key", 0.5f, 1.0f}});  // tracking at its default of 0
}

TEST(CompileInputsRig, OscillatorPitchRidesItsKnob) {
  expect_rig_inputs("sine_osc", 0, {{0, 220.0f}}, {{"pitch", 1.0f, 1.0f}, {"fm", 3.0f, 0.25f}});
}

TEST(CompileInputsRig, MixerFaders) {
  expect_rig_inputs("mixer", 3, {{1, 0.5f}}, {{"in 2", 0.6f, 1.0f}, {"in 3", 0.3f, 0.5f}});
}

}  // namespace
}  // namespace vesk::compile
