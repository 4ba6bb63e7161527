#pragma once
// A patch of built-in blocks and a capture to fill by hand, at 48 kHz from frame 0, for the fitting
// and take-landing tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/recorder.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::take_test {

inline constexpr float kRate = 48000;
// Controls of the built-in `svf` block.
inline constexpr uint16_t kCutoff = 0;     // log 10..20000 Hz, five octaves per cable unit
inline constexpr uint16_t kResonance = 1;  // linear 0..0.98
inline constexpr uint16_t kTrack = 2;      // linear 0..1

struct TakeFixture : ::testing::Test {
  const Registry& reg = nodes::shared_registry();
  GraphBuilder g{reg};
  Capture cap = [] {
    Capture c;
    c.sample_rate = kRate;
    return c;
  }();

  // A block of `kind` named `name`, outside any transaction.
  NodeId block(std::string_view kind, const std::string& name) {
    const NodeId id = g.add(kind).value();
    g.doc_mut().set_name(id, name);
    return id;
  }
  Edge cable(NodeId from, const std::string& out, NodeId to, const std::string& in) {
    EXPECT_TRUE(g.connect_in(kRootId, {from, out}, {to, in}).has_value());
    return Edge{*g.doc().port_by_name_and_dir(from, out, PortDir::Output),
                *g.doc().port_by_name_and_dir(to, in, PortDir::Input)};
  }
  void move(NodeId node, uint16_t control, uint64_t frame, float value) {
    cap.params.push_back(ParamSample{frame, ParamRef{node, ControlId{control}}, value});
  }
  void move_depth(const Edge& edge, uint64_t frame, float value) {
    cap.params.push_back(ParamSample{frame, edge, value});
  }
  void note(uint64_t frame, uint8_t key, bool on, float velocity = 0.8f) {
    cap.notes.push_back(NoteSample{frame, velocity, key, on});
  }
  static uint64_t at_seconds(double s) { return static_cast<uint64_t>(s * kRate); }
};

}  // namespace vesk::take_test
