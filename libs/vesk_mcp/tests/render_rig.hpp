#pragma once
// What the render tests share: scores read from their JSON text, and small patches built through
// the edit layer and compiled at 48 kHz. The base patch is a sub_osc through a gain into the
// output; keyboards (each a sine per voice summed into the gain) and a macro_in are added on
// request.

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "dorvek_kavel/composite.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_mcp/render/translate.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::mcp::testing {

inline dorvek::kavel::CompositeKavel score_of(std::string_view json) {
  auto read = dorvek::serial::from_json_text<dorvek::kavel::CompositeKavel>(json);
  EXPECT_TRUE(read) << json << ": " << (read ? "" : read.error().to_string());
  return read ? *read : dorvek::kavel::CompositeKavel{};
}

struct Rig {
  const Registry& reg = nodes::shared_registry();
  GraphBuilder builder{reg};
  NodeId out, gain, sub;
  std::vector<midi::CcMapping> mapping;
  double tempo = 120;
  float rate = 48000;
  std::optional<Document> compiled_from;  // the plan's document when it is not the one translated

  Rig() {
    out = *builder.add("audio_out");
    gain = *builder.add("gain");
    sub = *builder.add("sub_osc");
    EXPECT_TRUE(builder.connect_in(kRootId, {sub, "out"}, {gain, "in"}));
    EXPECT_TRUE(builder.connect_in(kRootId, {gain, "out"}, {out, "in"}));
  }

  ParamRef knob(NodeId node, std::string_view name) const {
    const auto control = reg.control_named(*builder.doc().node(node), name);
    EXPECT_TRUE(control) << name;
    return ParamRef{node, ControlId{control.value_or(0)}};
  }

  // A keyboard listening to `channel` (0: any), playing a sine per voice into the gain.
  NodeId keyboard(float channel) {
    const NodeId kb = *builder.add("keyboard");
    const NodeId osc = *builder.add("sine_osc");
    const NodeId sum = *builder.add("voice_sum");
    EXPECT_TRUE(builder.set_param(knob(kb, "channel"), channel));
    EXPECT_TRUE(builder.connect_in(kRootId, {kb, "pitch"}, {osc, "pitch"}));
    EXPECT_TRUE(builder.connect_in(kRootId, {osc, "out"}, {sum, "in"}));
    EXPECT_TRUE(builder.connect_in(kRootId, {sum, "out"}, {gain, "in"}));
    return kb;
  }
  NodeId macro_in() { return *builder.add("macro_in"); }
  void bind_slot(uint8_t slot, std::optional<ParamRef> knob) {
    builder.begin(Author::human(), "bind");
    builder.doc_mut().set_macro_slot(slot, knob);
    builder.commit();
  }

  // The score translated through the patch as it stands.
  dorvek::Result<Translation, std::string> translate(const dorvek::kavel::CompositeKavel& score) const {
    const Document& doc = builder.doc();
    compile::CompileOptions options;
    options.sample_rate = rate;
    auto plan = compile::compile(compiled_from ? *compiled_from : doc, reg, options);
    EXPECT_TRUE(plan) << (plan ? "" : plan.error().text());
    if (!plan) return dorvek::unexpected(std::string("no plan"));
    const TranslationInput input{doc, reg, *plan, tempo, mapping, rate};
    return mcp::translate(score, input);
  }
  Translation translated(std::string_view json) const {
    auto t = translate(score_of(json));
    EXPECT_TRUE(t) << json << ": " << (t ? "" : t.error());
    return t ? std::move(*t) : Translation{};
  }
};

}  // namespace vesk::mcp::testing
