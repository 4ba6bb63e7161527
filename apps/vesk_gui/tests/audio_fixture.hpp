#pragma once
// What the audio tests share: a tone patch (a sine at 440 Hz through an attenuverter into the
// output), a fake output device, and a compile of a patch at a rate.

#include <memory>

#include <gtest/gtest.h>

#include "dorvek_audio_device/fake.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_library/samples/source.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::gui::testing {

// sine_osc → attenuvert (its gain knob, control 0, is the level) → audio_out.
struct TonePatch {
  GraphBuilder builder{nodes::shared_registry()};
  NodeId osc, level, out;

  TonePatch() {
    osc = *builder.add("sine_osc");
    level = *builder.add("attenuvert");
    out = *builder.add("audio_out");
    EXPECT_TRUE(builder.connect_in(kRootId, {osc, "out"}, {level, "in"}).has_value());
    EXPECT_TRUE(builder.connect_in(kRootId, {level, "out"}, {out, "in"}).has_value());
  }
  ParamRef gain() const { return ParamRef{level, ControlId{0}}; }
};

inline std::unique_ptr<Plan> compile_at(const GraphBuilder& builder, float rate) {
  compile::CompileOptions options;
  options.sample_rate = rate;
  auto plan = compile::compile(builder.doc(), nodes::shared_registry(), options);
  EXPECT_TRUE(plan.has_value());
  return std::make_unique<Plan>(std::move(*plan));
}

// An output device (the default unless told otherwise).
inline void one_output(dorvek::audio::FakeLayer& layer, const std::string& name = "Out", uint32_t rate = 48000,
                       uint16_t channels = 2, bool is_default = true) {
  layer.add({.name = name, .default_output = dorvek::audio::StreamConfig{channels, rate}}, is_default);
}

}  // namespace vesk::gui::testing
