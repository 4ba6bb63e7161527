/*
 * Checks the macro input node, the note terminal kinds and the keyboard's declared parameters as
 * the shared registry presents them. The macro node runs once through the rig and once on a
 * hand-laid sample pool, which shows where its index input and output slots lie. The remaining
 * tests read specs from the registry, apart from a death test that calls process() on a keyboard
 * node.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_node/keyboard.hpp"
#include "vesk_node_testkit/rig.hpp"
#include "vesk_nodes/note_io.hpp"

namespace vesk::nodes {
namespace {

using rig::NodeRig;

TEST(MacroIn, RampsAcrossTheBlockAMoveLandsIn) {
  NodeRig r(shared_registry(), "macro_in");
  r.set_knob(0, 2);
  // Slot 2's value at the block's start sits at index 2 and its value at the block's end at 2 + 8
  // = 10. Over four frames the step is (0.6 - 0.2) / 4 = 0.1, and the first frame already carries
  // one step, hence 0.3 and not 0.2.
  r.context().macros[2] = 0.2f;
  r.context().macros[10] = 0.6f;
  {
    dorvek::testkit::AllocGuard guard;
    r.process(4);
  }
  const float want[] = {0.3f, 0.4f, 0.5f, 0.6f};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(r.left("out")[i], want[i]) << i;
    EXPECT_FLOAT_EQ(r.right("out")[i], want[i]) << i;
  }
  EXPECT_EQ(r.left("out")[3], 0.6f);  // the last frame carries the new value exactly

  r.context().macros[2] = 0.45f;
  r.context().macros[10] = 0.45f;
  r.process(3);
  for (float v : r.left("out")) EXPECT_EQ(v, 0.45f);
}

TEST(MacroIn, SlotChoiceFollowsTheRoundingRule) {
  // The slot is chosen from what the index input carries, rounded half away from zero.
  BlockContext ctx;
  ctx.frames = 1;
  // Each slot holds its own number at both ends of the block, so the output tells which slot was
  // read.
  for (size_t s = 0; s < 8; ++s) ctx.macros[s] = ctx.macros[s + 8] = static_cast<float>(s);
  // Indices out of range clamp to 0..7, so 9 reads slot 7 and -7 reads slot 0; NaN reads slot 0
  // too.
  struct Case {
    float index;
    float slot;
  } cases[] = {{2.5f, 3}, {-0.4f, 0}, {9, 7}, {NAN, 0}, {-7, 0}, {3.4999f, 3}};
  for (const Case& c : cases) {
    // Three slots of two channels of one frame each: slot s starts at s * 2, so the output, slot
    // 2, is pool[4] and pool[5].
    std::vector<float> pool(3 * 2 * 1, 0.0f);
    pool[2] = pool[3] = c.index;  // slot 1 carries the index
    const uint32_t in[] = {1};
    const uint32_t out[] = {2};
    NodeIo io{in, out, pool.data(), pool.data(), 1, 1, 0};
    note_io::MacroIn node;
    node.process(io, ctx);
    EXPECT_EQ(pool[4], c.slot) << c.index;
    EXPECT_EQ(pool[5], c.slot) << c.index;
  }
}

TEST(NoteTerminals, ReachingProcessIsFatal) {
  auto node = shared_registry().get("keyboard")->make();
  std::vector<float> pool(2, 0.0f);
  NodeIo io{{}, {}, pool.data(), pool.data(), 1, 1, 0};
  BlockContext ctx;
  EXPECT_DEATH(node->process(io, ctx),
               "internal error: entered unreachable code: note terminals are written slots; the compiler "
               "emits no step for them");
}

TEST(NoteTerminals, RetiredKindsResolveButAreNotListed) {
  const Registry& reg = shared_registry();
  for (std::string_view kind : {"pitch_in", "gate_in", "velocity_in", "pressure_in", "timbre_in"}) {
    ASSERT_NE(reg.get(kind), nullptr) << kind;
    EXPECT_TRUE(reg.is_retired(kind)) << kind;
    EXPECT_TRUE(reg.is_terminal(kind)) << kind;
    // get() still resolves a retired kind, but a walk over specs() must not meet it.
    for (const ModuleSpec* s : reg.specs()) EXPECT_NE(s->id, kind);
    // The terminal's one port carries the keyboard's text word for word.
    const ModuleSpec& spec = *reg.get(kind);
    ASSERT_EQ(spec.ports.size(), 1u);
    const PortSpec* kb = reg.get("keyboard")->port_decl(nullptr, spec.ports[0].name, PortDir::Output).fixed;
    ASSERT_NE(kb, nullptr);
    EXPECT_EQ(spec.ports[0].description, kb->description);
    EXPECT_EQ(spec.primary_out, spec.ports[0].name);
  }
  EXPECT_TRUE(reg.is_terminal("keyboard"));
}

TEST(Keyboard, KnobsFeedTheVoiceConfiguration) {
  const ModuleSpec& kb = *shared_registry().get("keyboard");
  const std::vector<std::string_view> names = {"channel", "mode", "priority", "voices", "glide",
                                               "fingered", "unison", "detune", "width", "hold",
                                               "rate", "direction", "range", "duty"};
  // Control numbers do not follow list order: hold is tenth in the list with control 13, and rate
  // comes after it with control 9. knob() takes the control number, so knob(9) below is rate.
  const std::vector<uint16_t> controls = {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 9, 10, 11, 12};
  ASSERT_EQ(kb.params.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(kb.params[i].name, names[i]);
    EXPECT_EQ(kb.params[i].control, controls[i]) << names[i];
    const KnobSpec* k = kb.knob(controls[i]);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->modulation, Modulation::Structural) << names[i];
    EXPECT_TRUE(k->voice);
  }
  EXPECT_EQ(kb.knob(9)->labels.size(), 18u);
  EXPECT_EQ(kb.knob(9)->labels[13], "1/16");
  EXPECT_EQ(*kb.knob(9)->section, "arp");
  EXPECT_EQ(kb.knob(0)->labels[0], "any");
  EXPECT_EQ(kb.knob(0)->labels[16], "16");

  // The defaults read back as the default voice configuration.
  std::vector<ParamEntry> params;
  for (const ParamSpec& p : kb.params) params.push_back({p.name, p.default_value, p.control});
  EXPECT_EQ(VoiceConfig::of(params), VoiceConfig{});
}

}  // namespace
}  // namespace vesk::nodes
