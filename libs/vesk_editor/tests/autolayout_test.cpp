// The automatic layout over small patches of test kinds whose categories and port signals the
// test writes: columns along the cables, the control band over the audio rows, chains, loops.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "vesk_editor/place/autolayout.hpp"
#include "vesk_engine/edit/builder.hpp"

namespace vesk::editor::place {
namespace {

constexpr std::array<PortSpec, 1> kNoteOut = {PortSpec{.name = "out", .dir = PortDir::Output, .signal = Signal::Pitch}};
constexpr std::array<PortSpec, 2> kOscPorts = {
    PortSpec{.name = "pitch", .signal = Signal::Pitch},
    PortSpec{.name = "out", .dir = PortDir::Output, .signal = Signal::Audio}};
constexpr std::array<PortSpec, 4> kFilterPorts = {
    PortSpec{.name = "in", .signal = Signal::Audio}, PortSpec{.name = "in2", .signal = Signal::Audio},
    PortSpec{.name = "cv", .signal = Signal::Control},
    PortSpec{.name = "out", .dir = PortDir::Output, .signal = Signal::Audio}};
constexpr std::array<PortSpec, 2> kLfoPorts = {
    PortSpec{.name = "in", .signal = Signal::Control},
    PortSpec{.name = "out", .dir = PortDir::Output, .signal = Signal::Control}};
constexpr ModuleSpec kNotes{.id = "t_notes", .ports = kNoteOut, .width = 2, .height = 2, .category = Category::NoteIo};
constexpr ModuleSpec kOsc{.id = "t_osc", .ports = kOscPorts, .width = 2, .height = 2, .category = Category::Oscillator};
constexpr ModuleSpec kFilter{.id = "t_filter", .ports = kFilterPorts, .width = 3, .height = 2,
                             .category = Category::Filter};
constexpr ModuleSpec kLfo{.id = "t_lfo", .ports = kLfoPorts, .width = 2, .height = 3, .category = Category::Lfo};

struct Seats final : SeatHeights {
  float content = 0;
  float content_h(const ModuleSpec&, const NodeRecord&, uint8_t) const override { return content; }
  bool body_fills_block(const ModuleSpec&, const NodeRecord&, uint8_t) const override { return false; }
};

struct Patch {
  Registry reg;
  Seats seats;
  BlockGeometry geometry{reg, seats};
  GraphBuilder b{[this]() -> const Registry& {
    for (const ModuleSpec* spec : {&kNotes, &kOsc, &kFilter, &kLfo}) reg.register_with_arrays(*spec);
    return reg;
  }()};

  NodeId add(std::string_view kind, Pos at = {}) { return *b.add_node_at(kRootId, kind, at); }
  void wire(NodeId from, NodeId to, std::string_view input = "in") {
    const auto out = b.doc().port_by_name_and_dir(from, "out", PortDir::Output);
    const auto in = b.doc().port_by_name_and_dir(to, input, PortDir::Input);
    ASSERT_TRUE(out && in);
    ASSERT_TRUE(b.apply(cmd::Connect{*out, *in}).has_value());
  }
  std::vector<Placement> layout(std::vector<NodeId> nodes, float ax = 0, float ay = 0) const {
    return compute_layout(b.doc(), reg, geometry, nodes, ax, ay);
  }
};

float block_rect_height_cells(const BlockGeometry& geometry, const NodeRecord& node) {
  return geometry.block_rect_as(node, 0, Pos{}).height() / kCell;
}

Pos cell(const std::vector<Placement>& out, NodeId id) {
  for (const Placement& p : out)
    if (p.node == id) return Pos{p.x, p.y};
  ADD_FAILURE() << "no placement for " << id.text();
  return Pos{-99, -99};
}

TEST(ComputeLayout, EmptyAndSingleInputs) {
  Patch p;
  EXPECT_TRUE(p.layout({}).empty());
  const NodeId a = p.add("t_osc", Pos{7, 7});
  EXPECT_EQ(p.layout({a}, 3, 4), (std::vector<Placement>{{a, 3, 4}}));
  const NodeId gone{90, 0};
  EXPECT_EQ(p.layout({gone}, 1, 1), (std::vector<Placement>{{gone, 1, 1}}));
  // With two or more, a block that does not exist is left out.
  EXPECT_EQ(p.layout({a, gone}).size(), 1u);
}

TEST(ComputeLayout, ALoopIsALineFromTheBlockSearchedFirst) {
  Patch p;
  const NodeId a = p.add("t_filter"), b = p.add("t_filter");
  p.wire(a, b);
  p.wire(b, a);
  const auto ab = p.layout({a, b});
  EXPECT_LT(cell(ab, a).x, cell(ab, b).x);
  EXPECT_EQ(cell(ab, a).y, cell(ab, b).y);
  const auto ba = p.layout({b, a});
  EXPECT_LT(cell(ba, b).x, cell(ba, a).x);
}

TEST(ComputeLayout, EqualAudioBlocksInSeriesFormChainsFromFive) {
  struct Case {
    size_t count;
    size_t columns, rows;
  };
  for (const Case c : {Case{4, 4, 1}, Case{5, 5, 1}, Case{6, 3, 2}, Case{11, 4, 3}, Case{16, 4, 4}}) {
    SCOPED_TRACE(c.count);
    Patch p;
    std::vector<NodeId> run;
    for (size_t i = 0; i < c.count; ++i) {
      run.push_back(p.add("t_filter"));
      if (i > 0) p.wire(run[i - 1], run[i]);
    }
    const auto out = p.layout(run, 1, 1);
    ASSERT_EQ(out.size(), c.count);
    for (size_t i = 0; i < c.count; ++i) {
      // Filters are 3 cells wide and 2 tall: columns 4 apart, rows 3 apart.
      const size_t column = i % c.columns, row = i / c.columns;
      EXPECT_EQ(cell(out, run[i]), (Pos{1 + 4.0f * column, 1 + 3.0f * row})) << i;
    }
  }
}

TEST(ComputeLayout, ControlBlocksSitInABandOverTheAudioPath) {
  Patch p;
  const NodeId notes = p.add("t_notes"), osc = p.add("t_osc"), filter = p.add("t_filter"), lfo = p.add("t_lfo");
  p.wire(notes, osc, "pitch");
  p.wire(osc, filter);
  p.wire(lfo, filter, "cv");
  const auto out = p.layout({notes, osc, filter, lfo}, 2, 5);
  // Columns 0, 1, 2 (widths 2, 2 and 3 plus a gap); the lfo joins column 1, in the band over the
  // audio row, whose top is the band's height (the lfo's 3 cells) plus one below the anchor.
  EXPECT_EQ(cell(out, notes), (Pos{2, 5}));
  EXPECT_EQ(cell(out, lfo), (Pos{5, 5}));
  EXPECT_EQ(cell(out, osc), (Pos{5, 9}));
  EXPECT_EQ(cell(out, filter), (Pos{8, 9}));
  // In a column, the band's blocks come first.
  EXPECT_EQ(out[1].node, lfo);
  EXPECT_EQ(out[2].node, osc);
  // Without control blocks the audio path starts at the anchor's row.
  const auto audio_only = p.layout({osc, filter}, 2, 5);
  EXPECT_EQ(cell(audio_only, osc), (Pos{2, 5}));
  EXPECT_EQ(cell(audio_only, filter), (Pos{5, 5}));
}

TEST(ComputeLayout, TwoCablesBetweenOnePairCountTwice) {
  Patch p;
  const NodeId hi = p.add("t_osc"), lo = p.add("t_osc"), y = p.add("t_filter"), x = p.add("t_filter");
  p.wire(hi, x);
  p.wire(hi, x, "in2");
  p.wire(lo, x, "cv");
  p.wire(hi, y, "cv");
  p.wire(lo, y);
  p.wire(lo, y, "in2");
  // x hears the upper oscillator twice, y the lower one: x goes above y despite the input order.
  const auto out = p.layout({hi, lo, y, x});
  EXPECT_EQ(cell(out, x).x, cell(out, y).x);
  EXPECT_LT(cell(out, x).y, cell(out, y).y);
}

TEST(ComputeLayout, BadInputStillGivesFiniteCells) {
  Patch p;
  const NodeId drifted = *p.b.add_node_at(kRootId, "t_osc", Pos{std::numeric_limits<float>::quiet_NaN(), 0});
  const NodeId filter = p.add("t_filter");
  p.wire(drifted, filter);
  p.wire(filter, filter, "in2");  // a cable to itself is ignored
  p.seats.content = std::numeric_limits<float>::quiet_NaN();
  const auto out = p.layout({drifted, filter, drifted}, std::numeric_limits<float>::infinity(), 1);
  ASSERT_EQ(out.size(), 2u);
  for (const Placement& cell : out) {
    EXPECT_TRUE(std::isfinite(cell.x) && std::isfinite(cell.y));
  }
}

TEST(ComputeLayout, UnknownKindsAreControlBlocksSizedByTheirPorts) {
  Patch p;
  const NodeId osc = p.add("t_osc"), filter = p.add("t_filter");
  p.wire(osc, filter);
  // Read against a registry that knows neither kind: both control blocks, in the band at the
  // anchor's row; the filter's three inputs make it three cells tall, its width is 2.
  Registry none;
  const BlockGeometry sizes(none, p.seats);
  const std::vector<NodeId> nodes{osc, filter};
  const auto out = compute_layout(p.b.doc(), none, sizes, nodes, 0, 0);
  EXPECT_EQ(cell(out, osc), (Pos{0, 0}));
  EXPECT_EQ(cell(out, filter), (Pos{3, 0}));
  EXPECT_EQ(block_rect_height_cells(sizes, *p.b.doc().node(filter)), 3.0f);
}

TEST(IsUnpositioned, AllAtTheOriginOnly) {
  Patch p;
  EXPECT_FALSE(is_unpositioned(p.b.doc(), kRootId));
  p.add("t_osc", Pos{0, 0});
  const NodeId b = p.add("t_osc", Pos{-0.0f, -0.0f});
  EXPECT_TRUE(is_unpositioned(p.b.doc(), kRootId));
  ASSERT_TRUE(p.b.apply(cmd::SetPosition{b, Pos{1, 0}}).has_value());
  EXPECT_FALSE(is_unpositioned(p.b.doc(), kRootId));
}

TEST(ApplyLayoutToDocument, WritesCellsWithoutJournalingAndOnlyOnce) {
  Patch p;
  const NodeId osc = p.add("t_osc"), filter = p.add("t_filter");
  p.wire(osc, filter);
  Document doc = p.b.doc();
  const Journal before = doc.journal;
  EXPECT_TRUE(apply_layout_to_document(doc, p.reg, p.geometry, kRootId, 1, 1));
  EXPECT_EQ(doc.journal, before);
  EXPECT_EQ(doc.node(osc)->pos, (Pos{1, 1}));
  EXPECT_EQ(doc.node(filter)->pos, (Pos{4, 1}));
  EXPECT_FALSE(apply_layout_to_document(doc, p.reg, p.geometry, kRootId, 1, 1));
  Document empty = GraphBuilder(p.reg).doc();
  EXPECT_FALSE(apply_layout_to_document(empty, p.reg, p.geometry, kRootId, 1, 1));
}

}  // namespace
}  // namespace vesk::editor::place
