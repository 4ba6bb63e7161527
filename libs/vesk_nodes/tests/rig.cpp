#include "rig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_node/denormal.hpp"

namespace vesk::nodes::test {

Rig::Rig(Node& node, size_t inputs, size_t outputs, float sample_rate, size_t stride)
    : node_(node), sample_rate_(sample_rate), stride_(stride), sources_(inputs),
      input_slots_(inputs, 0), output_slots_(outputs), outputs_(outputs) {
  // Slot 0 is silence, then one slot per input, then one per output.
  pool_.assign((1 + inputs + outputs) * stride * 2, 0.0f);
  for (size_t i = 0; i < outputs; ++i) output_slots_[i] = static_cast<uint32_t>(1 + inputs + i);
}

void Rig::feed(size_t input, Source source) {
  sources_.at(input) = std::move(source);
  input_slots_.at(input) = static_cast<uint32_t>(1 + input);
}

void Rig::constant(size_t input, float value) {
  feed(input, [value](size_t, size_t) { return value; });
}

void Rig::unfeed(size_t input) {
  sources_.at(input) = nullptr;
  input_slots_.at(input) = 0;
}

void Rig::run(size_t frames, size_t block, bool guard) {
  for (Stereo& o : outputs_) {
    o.left.resize(position_ + frames);
    o.right.resize(position_ + frames);
  }
  size_t done = 0;
  while (done < frames) {
    const size_t n = std::min({block, frames - done, stride_});
    for (size_t k = 0; k < sources_.size(); ++k) {
      if (!sources_[k]) continue;
      float* base = pool_.data() + input_slots_[k] * stride_ * 2;
      for (size_t i = 0; i < n; ++i) {
        base[i] = sources_[k](position_ + i, 0);
        base[stride_ + i] = sources_[k](position_ + i, 1);
      }
    }
    NodeIo io;
    io.inputs = input_slots_;
    io.outputs = output_slots_;
    io.pool_read = pool_.data();
    io.pool_write = pool_.data();
    io.stride = stride_;
    io.frames = n;
    BlockContext ctx;
    ctx.frames = n;
    ctx.sample_rate = sample_rate_;
    DenormalGuard flush;  // as every rendering thread runs
    if (guard) {
      dorvek::testkit::AllocGuard g;
      node_.process(io, ctx);
    } else {
      node_.process(io, ctx);
    }
    for (size_t k = 0; k < outputs_.size(); ++k) {
      const float* base = pool_.data() + output_slots_[k] * stride_ * 2;
      std::copy_n(base, n, outputs_[k].left.begin() + position_);
      std::copy_n(base + stride_, n, outputs_[k].right.begin() + position_);
    }
    position_ += n;
    done += n;
  }
}

void Rig::rewind() {
  for (Stereo& o : outputs_) {
    o.left.clear();
    o.right.clear();
  }
  position_ = 0;
}

KindRig rig_for(const ModuleSpec& spec, size_t extra_inputs, size_t extra_outputs,
                float sample_rate) {
  KindRig k;
  k.node = spec.make();
  k.rig = std::make_unique<Rig>(*k.node, spec.input_count() + extra_inputs,
                                spec.output_count() + extra_outputs, sample_rate);
  size_t input = 0;
  for (const PortSpec& p : spec.ports) {
    if (p.dir != PortDir::Input) continue;
    if (p.knob) k.rig->constant(input, p.knob->default_value);
    ++input;
  }
  return k;
}

size_t input_index(const ModuleSpec& spec, std::string_view name) {
  size_t input = 0;
  for (const PortSpec& p : spec.ports) {
    if (p.dir != PortDir::Input) continue;
    if (p.name == name) return input;
    ++input;
  }
  ADD_FAILURE() << spec.id << " has no input " << name;
  return 0;
}

Source sine(float hz, float amplitude, float sample_rate) {
  return [=](size_t frame, size_t) {
    return amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * frame / sample_rate));
  };
}

Source stereo(float left, float right) {
  return [=](size_t, size_t c) { return c == 0 ? left : right; };
}

}  // namespace vesk::nodes::test
