#pragma once
// Builds the factory presets as documents through the edit layer, so every block carries exactly
// what its kind declares (ports, knobs, default arrays) and the files read back unchanged. The
// generator test writes them under library/presets; the content tests compare them with the files.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "vesk_contract/command.hpp"
#include "vesk_contract/launch.hpp"
#include "vesk_contract/note_lane.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_node/vocab.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::test {

// `x` to three significant digits, so the files show round knob values and depths.
inline float round3(float x) {
  if (x == 0 || !std::isfinite(x)) return x;
  const double scale = std::pow(10.0, 2 - std::floor(std::log10(std::fabs(x))));
  return static_cast<float>(std::round(x * scale) / scale);
}

// A patch under construction: blocks by kind, named, placed on a grid of columns and rows.
struct Sketch {
  const Registry& reg = nodes::shared_registry();
  GraphBuilder b{reg};

  // A block of `kind` named `name` at column `col`, row `row` of `grid`.
  NodeId add(std::string_view kind, std::string name, float col, float row, NodeId grid = kRootId) {
    auto id = b.add_node_at(grid, kind, Pos{col * 6.0f, row * 4.0f});
    EXPECT_TRUE(id.has_value()) << kind;
    if (!id) return NodeId{};
    EXPECT_TRUE(b.apply_in(grid, cmd::Rename{*id, std::move(name)}).has_value()) << kind;
    return *id;
  }
  NodeId out(float col, float row) { return add("audio_out", "out", col, row); }

  // A knob's control (knob names come first: a step sequencer's "steps" knob is not its array).
  uint16_t control(NodeId n, std::string_view name) const {
    const NodeRecord* rec = b.doc().node(n);
    const auto c = reg.control_named(*rec, name);
    EXPECT_TRUE(c.has_value()) << rec->kind << " has no control " << name;
    return c.value_or(0);
  }
  uint16_t array_control(NodeId n, std::string_view name) const {
    const NodeRecord* rec = b.doc().node(n);
    for (const ArraySpec& a : reg.arrays(rec->kind))
      if (a.name == name) return a.control;
    ADD_FAILURE() << rec->kind << " has no array " << name;
    return 0;
  }

  Sketch& set(NodeId n, std::string_view knob, float value) {
    const auto r = b.set_param(ParamRef{n, ControlId{control(n, knob)}}, value);
    EXPECT_TRUE(r.has_value()) << knob << ": " << (r ? "" : r.error().text());
    return *this;
  }

  // A cable from an output to an input; a depth or gain other than 1 is stored with it.
  void wire(NodeId from, std::string_view out, NodeId to, std::string_view in, float amount = 1.0f,
            NodeId grid = kRootId) {
    const PortEnd a{from, std::string(out)};
    const PortEnd z{to, std::string(in)};
    EXPECT_TRUE(b.connect_in(grid, a, z).has_value()) << out << " → " << in;
    if (amount != 1.0f) {
      EXPECT_TRUE(b.set_edge_amount_in(grid, a, z, amount).has_value()) << out << " → " << in;
    }
  }
  // The primary path: "out" into "in".
  void chain(std::initializer_list<NodeId> nodes, NodeId grid = kRootId) {
    const NodeId* prev = nullptr;
    for (const NodeId& n : nodes) {
      if (prev) wire(*prev, "out", n, "in", 1.0f, grid);
      prev = &n;
    }
  }

  void array(NodeId n, std::string_view name, std::vector<float> values) {
    EXPECT_TRUE(b.apply(cmd::SetArray{ParamRef{n, ControlId{array_control(n, name)}}, std::move(values)}).has_value())
        << name;
  }
  void notes(NodeId n, NoteLane lane) {
    const auto r = b.apply(cmd::SetNotes{ParamRef{n, ControlId{array_control(n, "notes")}}, std::move(lane)});
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  }
  // Grows a block's port tail to `count` lanes, each with its lane knob, as the kind declares them.
  void arity(NodeId n, size_t count) {
    Document& d = b.doc_mut();
    const VariadicSpec* tail = reg.variadic(d.node(n)->kind);
    ASSERT_NE(tail, nullptr);
    size_t have = 0;
    for (const PortEntry& p : d.node(n)->ports.entries) have += tail->tail_index(p.name).has_value() ? 1 : 0;
    for (size_t i = have; i < count; ++i) {
      d.add_port(n, d.alloc_port_id(), tail->port_name(i), tail->dir);
      if (tail->lane_knob_template)
        d.insert_param(n, d.node(n)->params.size(), ControlId{*tail->control_id(i)}, tail->port_name(i),
                       tail->lane_knob_template->default_value);
    }
  }
  // A `macro_in` block reading macro slot `slot` (0 to 7, shown as Macro slot + 1).
  NodeId macro(uint8_t slot, float col, float row) {
    const NodeId m = add("macro_in", "macro " + std::to_string(slot + 1), col, row);
    set(m, "index", slot);
    return m;
  }
  // The macro block cabled into a knob: with the macro at `rest` (the preset's start value) the
  // knob sits at `value`, and the macro's whole way from 0 to 1 moves it by `span` of its travel
  // (negative: the knob falls as the macro rises).
  void ride(NodeId macro, NodeId n, std::string_view knob, float value, float rest, float span) {
    const uint16_t c = control(n, knob);
    const NodeRecord* rec = b.doc().node(n);
    const KnobSpec* k = reg.knob_on_kind(rec->kind, c);
    ASSERT_NE(k, nullptr) << knob;
    const float at_rest = taper_invert(k->taper, k->taper_param, value, k->min, k->max);
    const float base = at_rest - span * rest;
    EXPECT_GE(std::min(base, base + span), -1e-4f) << rec->kind << "." << knob << " runs off its bottom";
    EXPECT_LE(std::max(base, base + span), 1.0f + 1e-4f) << rec->kind << "." << knob << " runs off its top";
    const float at_base = taper_value(k->taper, k->taper_param, std::clamp(base, 0.0f, 1.0f), k->min, k->max);
    set(n, knob, span * rest == 0 ? value : round3(at_base));
    wire(macro, "out", n, knob, round3(span / k->travel_per_unit()));
  }
  void scene(std::string name, std::vector<Launch> actions) {
    EXPECT_TRUE(b.apply(cmd::SetScene{std::move(name), std::move(actions)}).has_value());
  }

  Document done() && { return std::move(b).into_document(); }
};

// A note on a free lane: onset and length as fractions of the cycle, pitch in semitones from A4.
inline NoteEvent free_note(float at, float len, float semitones, float velocity = 0.8f) {
  return NoteEvent{at, len, semitones / 12.0f, velocity, std::nullopt};
}
// A note on a metrical lane: onset and length in ticks.
inline NoteEvent tick_note(float at, float len, float semitones, float velocity = 0.8f) {
  return NoteEvent{at, len, semitones / 12.0f, velocity, std::nullopt};
}

// Cable depth on a knob of log taper spanning `lo`..`hi` that moves it one octave per unit.
inline float octave_depth(float lo, float hi) { return 1.0f / std::log2(hi / lo); }

}  // namespace vesk::test
