#pragma once
// Drives one node with raw input values (no knob clamping), block by block, recording its outputs:
// what a plan does once input resolution has filled the slots. For inputs a knob cannot reach
// (a time of 0, a window past its range) and for exact sample-level checks.

#include <cmath>
#include <cstddef>
#include <functional>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_node/node.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::nodes::test {

// The value of an input at an absolute frame and channel (0 left, 1 right).
using Feed = std::function<float(size_t frame, size_t channel)>;

inline Feed constant(float v) {
  return [v](size_t, size_t) { return v; };
}
inline Feed impulse(float left = 1, float right = 1, size_t at = 0) {
  return [=](size_t f, size_t c) { return f == at ? (c == 0 ? left : right) : 0.0f; };
}

class Drive {
 public:
  explicit Drive(const ModuleSpec& spec, float sample_rate = 48000, size_t stride = 512)
      : spec_(spec), node_(spec.make()), stride_(stride) {
    ctx_.sample_rate = sample_rate;
    for (const PortSpec& p : spec.ports) {
      if (p.dir == PortDir::Input) {
        inputs_.push_back(p.name);
        feeds_.push_back(p.knob ? constant(p.knob->default_value) : Feed{});
      } else {
        outputs_.push_back(p.name);
      }
    }
    out_left_.resize(outputs_.size());
    out_right_.resize(outputs_.size());
    pool_.assign((1 + inputs_.size() + outputs_.size()) * stride_ * 2, 0.0f);
  }

  Node& node() { return *node_; }
  BlockContext& context() { return ctx_; }

  // Feeds an input (by port name); an input without a feed reads the silence slot.
  void feed(std::string_view input, Feed f) { feeds_[index(inputs_, input)] = std::move(f); }
  void unfeed(std::string_view input) { feeds_[index(inputs_, input)] = Feed{}; }

  // Runs `frames` frames in blocks of at most `block` (at most the stride); with `guard` every
  // process call runs under an allocation guard.
  void run(size_t frames, size_t block = 64, bool guard = false) {
    while (frames > 0) {
      const size_t n = std::min({frames, block, stride_});
      std::vector<uint32_t> in_slots(inputs_.size()), out_slots(outputs_.size());
      for (size_t i = 0; i < inputs_.size(); ++i) {
        if (!feeds_[i]) continue;
        in_slots[i] = static_cast<uint32_t>(1 + i);
        float* s = pool_.data() + in_slots[i] * stride_ * 2;
        for (size_t f = 0; f < n; ++f) {
          s[f] = feeds_[i](position_ + f, 0);
          s[stride_ + f] = feeds_[i](position_ + f, 1);
        }
      }
      for (size_t o = 0; o < outputs_.size(); ++o) {
        out_slots[o] = static_cast<uint32_t>(1 + inputs_.size() + o);
        float* s = pool_.data() + out_slots[o] * stride_ * 2;
        std::fill(s, s + stride_ * 2, std::nanf(""));
      }
      NodeIo io{in_slots, out_slots, pool_.data(), pool_.data(), stride_, n, 0};
      ctx_.frames = n;
      if (guard) {
        dorvek::testkit::AllocGuard g;
        node_->process(io, ctx_);
      } else {
        node_->process(io, ctx_);
      }
      for (size_t o = 0; o < outputs_.size(); ++o) {
        const float* s = pool_.data() + out_slots[o] * stride_ * 2;
        out_left_[o].insert(out_left_[o].end(), s, s + n);
        out_right_[o].insert(out_right_[o].end(), s + stride_, s + stride_ + n);
      }
      if (ctx_.playing) ctx_.beat += double(ctx_.tempo) / 60.0 / ctx_.sample_rate * double(n);
      position_ += n;
      frames -= n;
    }
  }

  const std::vector<float>& left(std::string_view output = "out") const {
    return out_left_[index(outputs_, output)];
  }
  const std::vector<float>& right(std::string_view output = "out") const {
    return out_right_[index(outputs_, output)];
  }
  size_t position() const { return position_; }

 private:
  static size_t index(const std::vector<std::string_view>& names, std::string_view name) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    throw std::invalid_argument(std::string(name));
  }

  const ModuleSpec& spec_;
  std::unique_ptr<Node> node_;
  BlockContext ctx_;
  size_t stride_;
  std::vector<std::string_view> inputs_, outputs_;
  std::vector<Feed> feeds_;
  std::vector<float> pool_;
  std::vector<std::vector<float>> out_left_, out_right_;
  size_t position_ = 0;
};

// Index of the largest |value|.
inline size_t loudest(const std::vector<float>& v) {
  size_t best = 0;
  for (size_t i = 1; i < v.size(); ++i)
    if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
  return best;
}

}  // namespace vesk::nodes::test
