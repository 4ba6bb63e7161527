// The block seat plan: which shelf row and which part of it each control takes, fold headers,
// the content height, the face, rule and shelf regions, and the block rectangles that placement,
// camera fits and the agent read through the same plan.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "vesk_editor/body/kind.hpp"
#include "vesk_editor/layout/seats.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::editor::layout {
namespace {

// One knob of a test kind: its name, its group and its fold.
struct K {
  std::string_view name;
  // Group and fold default to none, so K{"a"} is a plain single. A fold without a group needs
  // std::nullopt in the second place.
  std::optional<std::string_view> group{};
  std::optional<std::string_view> fold{};
};

// A kind whose parameters are knobs on its inputs, in order, with one output.
struct TestKind {
  std::vector<PortSpec> ports;
  std::vector<ParamSpec> params;
  ModuleSpec spec;
  TestKind(std::string_view id, uint8_t width, std::vector<K> knobs, uint8_t height = 2) {
    uint16_t c = 0;
    for (const K& k : knobs) {
      // The input port and the parameter of one knob share the control number c, which ties them
      // together. Group and fold are stored only on the port's knob.
      ports.push_back(PortSpec{.knob = KnobSpec{.name = k.name, .group = k.group, .section = k.fold, .control = c},
                               .name = k.name});
      params.push_back(ParamSpec{.name = k.name, .control = c});
      ++c;
    }
    ports.push_back(PortSpec{.name = "out", .dir = PortDir::Output});
    // The spec is built last, once both vectors have their final contents.
    spec = ModuleSpec{.id = id, .ports = ports, .params = params, .width = width, .height = height};
  }
  // Copying is off, so a spec can't be parted from the ports and params vectors it was built from.
  TestKind(const TestKind&) = delete;
};

// The plan, row by row: a seat as name:side, with slot/of inside a segment of several; a fold header
// as [name#index+] when open, [name#index-] when closed.
std::string render(const ModuleSpec& spec, const SeatPlan& plan) {
  std::vector<std::string> rows;
  // Rows grow on demand because all fold headers are written before any seat, so row numbers do
  // not arrive in order. A row that nothing fills would show as an empty part between the bars.
  auto at = [&](uint32_t row) -> std::string& {
    if (rows.size() <= row) rows.resize(row + 1);
    return rows[row];
  };
  auto add = [](std::string& row, const std::string& what) { row += (row.empty() ? "" : " ") + what; };
  for (const FoldRow& f : plan.folds) add(at(f.row), fmt::format("[{}#{}{}]", f.name, f.index, f.open ? '+' : '-'));
  // A position past the parameters is printed as a lane counted from zero: with 2 parameters,
  // position 3 becomes lane1.
  for (const Seat& s : plan.seats) {
    const std::string name = s.position < spec.params.size() ? std::string(spec.params[s.position].name)
                                                              : fmt::format("lane{}", s.position - spec.params.size());
    const char side = s.side == SeatSide::Whole ? 'W' : s.side == SeatSide::Left ? 'L' : 'R';
    // The slot is shown only when a segment holds several controls: the second knob of a group of
    // 3 on a whole row reads y:W1/3, and a single on its own row reads a:W.
    add(at(s.row), s.of > 1 ? fmt::format("{}:{}{}/{}", name, side, s.slot, s.of) : fmt::format("{}:{}", name, side));
  }
  std::string out;
  for (const std::string& r : rows) out += (out.empty() ? "" : " | ") + r;
  return out;
}

TEST(SeatPlan, SeatsControlsByWidthGroupsAndFolds) {
  const K a{"a"}, b{"b"}, c{"c"}, s{"s"}, t{"t"};
  const K x{"x", "g"}, y{"y", "g"}, z{"z", "g"};
  // Both knobs carry the same fold name, so next to each other they share one header, and with
  // another knob between them they get two.
  const K e1{"e1", std::nullopt, "env"}, e2{"e2", std::nullopt, "env"};
  struct Case {
    const char* what;
    uint8_t width;
    std::vector<K> knobs;
    // A bit mask of open folds, with bit 0 for the fold of index 0. The value 1 therefore opens
    // "env".
    uint8_t open;
    const char* rows;
  };
  // A cell is 36 wide, so half of 4 cells is 72, too narrow for a single, and half of 5 is 90,
  // which is enough. A group of 3 fits in 108, be it the whole of 3 cells or half of 6, but not in
  // the 72 of 2 cells. Both headers of a split fold carry index 0 and so open and close together.
  const Case cases[] = {
      {"4 cells, half 72: every control a whole row", 4, {a, b, c}, 0, "a:W | b:W | c:W"},
      {"5 cells, half 90: two singles share a row", 5, {a, b, c}, 0, "a:L b:R | c:L"},
      {"a group of 3 on 3 cells stays a group", 3, {x, y, z}, 0, "x:W0/3 y:W1/3 z:W2/3"},
      {"a group of 3 on 2 cells becomes singles", 2, {x, y, z}, 0, "x:W | y:W | z:W"},
      {"group of 3 and a single on 6 cells share a row", 6, {x, y, z, s}, 0, "x:L0/3 y:L1/3 z:L2/3 s:R"},
      {"a second single gives the group its own row", 6, {x, y, z, s, t}, 0, "x:W0/3 y:W1/3 z:W2/3 | s:L t:R"},
      {"a single then a group that fits beside it", 6, {s, x, y, z}, 0, "s:L x:R0/3 y:R1/3 z:R2/3"},
      {"a lone group name is no group", 5, {x, a}, 0, "x:L a:R"},
      {"a closed fold is one header and no seats", 4, {a, e1, e2, b}, 0, "a:W | [env#0-] | b:W"},
      {"an open fold adds its rows under the header", 4, {a, e1, e2, b}, 1, "a:W | [env#0+] | e1:W | e2:W | b:W"},
      {"a fold never joins a single beside it", 5, {a, e1}, 1, "a:L | [env#0+] | e1:L"},
      {"a split fold: one header per run, closed", 4, {e1, a, e2}, 0, "[env#0-] | a:W | [env#0-]"},
      {"a split fold: one header per run, open", 4, {e1, a, e2}, 1, "[env#0+] | e1:W | a:W | [env#0+] | e2:W"},
  };
  for (const Case& k : cases) {
    const TestKind kind("test_kind", k.width, k.knobs);
    SeatContent content;
    content.open_folds = k.open;
    EXPECT_EQ(render(kind.spec, plan(kind.spec, content)), k.rows) << k.what;
  }
}

TEST(SeatPlan, FoldsFromTheNinthStayClosedWithTheirHeaders) {
  std::vector<K> knobs;
  static const char* const kNames[] = {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8"};
  // Each knob gets a fold of its own, named like the knob, which makes nine folds with indexes 0
  // to 8.
  for (const char* n : kNames) knobs.push_back(K{n, std::nullopt, std::string_view(n)});
  const TestKind kind("test_folds", 4, knobs);
  EXPECT_EQ(fold_index(kind.spec, "f8"), 8u);
  EXPECT_EQ(fold_index(kind.spec, "none"), std::nullopt);
  SeatContent content;
  // This sets bits 0 to 7, one for each of the first eight folds; index 8 lies beyond them.
  content.open_folds = 0xff;
  const SeatPlan p = plan(kind.spec, content);
  ASSERT_EQ(p.folds.size(), 9u);
  EXPECT_TRUE(p.folds[7].open);
  EXPECT_FALSE(p.folds[8].open);
  EXPECT_EQ(p.seats.size(), 8u);
  // Nine headers and eight open knobs, each knob on a whole row at 4 cells wide, make 17 rows. The
  // closed ninth fold still costs its header row.
  EXPECT_EQ(shelf_rows(kind.spec, content), 17u);
}

TEST(SeatPlan, FoldIndexCountsFirstAppearancesInParameterOrder) {
  // "voice" comes first and takes 0, and its second run on d reuses that number. Knob b has no
  // fold and uses up no index, so "arp" is 1.
  const TestKind kind("test_kind", 4,
                      {K{"a", std::nullopt, "voice"}, K{"b"}, K{"c", std::nullopt, "arp"}, K{"d", std::nullopt, "voice"}});
  EXPECT_EQ(fold_index(kind.spec, "voice"), 0u);
  EXPECT_EQ(fold_index(kind.spec, "arp"), 1u);
}

TEST(SeatPlan, ContentHeightAndRegionsFollowTheShelfRows) {
  struct Case {
    const char* what;
    uint8_t width;
    std::vector<K> knobs;
    float content;
  };
  // The second row costs only 10 more, because the face gives up 10 when it appears: 68 with one
  // row, 78 with two. Without rows the rule and the margin go as well.
  const Case cases[] = {
      {"no rows: the face alone", 4, {}, 41},
      {"one row: face 41, rule, row, margin", 4, {K{"a"}}, 41 + 1 + 20 + 6},
      {"two rows: face 31", 4, {K{"a"}, K{"b"}}, 31 + 1 + 40 + 6},
      {"three rows", 4, {K{"a"}, K{"b"}, K{"c"}}, 31 + 1 + 60 + 6},
  };
  for (const Case& c : cases) {
    const TestKind kind("test_kind", c.width, c.knobs);
    EXPECT_EQ(content_h(kind.spec, SeatContent{}), c.content) << c.what;
  }

  const TestKind two("test_kind", 4, {K{"a"}, K{"b"}});
  // The rectangle is given as left, top, right, bottom, so it is 144 wide and 108 tall, 30 more
  // than the 78 that two rows need.
  const Regions r = regions_of(two.spec, SeatContent{}, Rect{10, 20, 154, 128});
  // The top of the rule, measured up from the bottom edge: 128 less the shelf and margin of 46,
  // less the rule's 1, is 81. The spare height thus goes to the face, which is 61 tall instead of
  // 31.
  const float m = 128 - (40 + 6) - 1;
  EXPECT_EQ(r.face, (Rect{10, 20, 154, m}));
  EXPECT_EQ(r.rule, (Rect{10, m, 154, m + 1}));
  // The margin of 6 is split in two, 3 below the rule and 3 above the bottom edge: the shelf runs
  // from 85 to 125. It is also inset by 3 at each side.
  EXPECT_EQ(r.shelf, (Rect{13, m + 4, 151, m + 44}));
  EXPECT_EQ(shelf_row(r.shelf, 1), (Rect{13, m + 24, 151, m + 44}));
  // The shelf is 138 wide. Each half takes 66 and a gap of 6 lies between them, from 79 to 85.
  EXPECT_EQ(shelf_half(r.shelf, 0, SeatSide::Left), (Rect{13, m + 4, 79, m + 24}));
  EXPECT_EQ(shelf_half(r.shelf, 0, SeatSide::Right), (Rect{85, m + 4, 151, m + 24}));

  const TestKind none("test_kind", 2, {});
  const Regions bare = regions_of(none.spec, SeatContent{}, Rect{0, 0, 72, 72});
  EXPECT_EQ(bare.face, (Rect{0, 0, 72, 72}));
  // Without rows the rule and shelf collapse to zero size at the far edges, so the face keeps the
  // full rectangle.
  EXPECT_EQ(bare.rule, (Rect{0, 72, 72, 72}));
  EXPECT_EQ(bare.shelf, (Rect{72, 72, 72, 72}));
}

TEST(SeatPlan, KeyboardFaceAndBodyHeights) {
  const Registry registry = nodes::builtin_registry();
  const ModuleSpec* keyboard = registry.get("keyboard");
  ASSERT_NE(keyboard, nullptr);
  GraphBuilder b(registry);
  const NodeRecord& kb = *b.doc().node(*b.add_node_at(kRootId, "keyboard", Pos{}));
  const SeatContent kc = content_of(registry, kb);
  // The heights below hold for a keyboard without a body, so the test stops here if it has one.
  ASSERT_EQ(body::body_kind(*keyboard, kc.block()), std::nullopt);
  const uint32_t rows = shelf_rows(*keyboard, kc);
  // The 20 on top of the rows is the 17 above the shelf and the 3 below it. Without rows the block
  // needs 14.
  EXPECT_EQ(content_h(*keyboard, kc), rows == 0 ? 14.0f : 20.0f * static_cast<float>(rows) + 20.0f);
  const Regions kr = regions_of(*keyboard, kc, Rect{0, 0, 72, 100});
  EXPECT_EQ(kr.face, (Rect{0, 0, 72, 0}));
  // The shelf starts 17 below the top even though the rectangle is 100 tall; for the other kinds
  // it is measured from the bottom edge.
  EXPECT_EQ(kr.shelf, (Rect{3, 17, 69, 17 + 20.0f * static_cast<float>(rows)}));

  // A kind with a body: the face is the body's height and 6, or 23 for a short body, at least 41
  // (31 from two rows).
  for (const std::string_view id : {"adsr_env", "steps", "abs"}) {
    const ModuleSpec* spec = registry.get(id);
    // A kind that the registry does not have is skipped, not failed.
    if (spec == nullptr) continue;
    const NodeRecord& n = *b.doc().node(*b.add_node_at(kRootId, id, Pos{}));
    const SeatContent c = content_of(registry, n);
    const std::optional<body::BodyKind> body = body::body_kind(*spec, c.block());
    ASSERT_TRUE(body) << id;
    const float h = body::height(*body, c.block());
    const auto r = static_cast<float>(shelf_rows(*spec, c));
    // A body of 40 gives a face of 46. One of 34 counts as short and gives 23, which the minimum
    // then lifts to 41, or to 31 from two rows on.
    const float face = std::max(h > 34 ? h + 6 : 23.0f, r < 2 ? 41.0f : 31.0f);
    EXPECT_EQ(content_h(*spec, c), r == 0 ? face : face + 1 + 20 * r + 6) << id;
  }
}

NodeRecord node_with(std::string kind, uint32_t inputs, uint32_t outputs) {
  NodeRecord n;
  n.kind = std::move(kind);
  // A position of (1, 2) in cells, so that the rectangle tests can tell it apart from the pixel
  // offset they pass.
  n.pos = Pos{1, 2};
  uint32_t id = 0;
  for (uint32_t i = 0; i < inputs; ++i) n.ports.entries.push_back({PortId{id++, 0}, fmt::format("in{}", i), PortDir::Input});
  // Port ids run on from the inputs, so no two ports of the node share one.
  for (uint32_t i = 0; i < outputs; ++i) n.ports.entries.push_back({PortId{id++, 0}, "out", PortDir::Output});
  return n;
}

TEST(SeatPlan, BlockRectanglesGrowWithPortsAndLoseKnobsWithoutASample) {
  Registry registry;
  const TestKind mix("test_mix", 5, {K{"level 1"}, K{"level 2"}});
  const TestKind sampler("test_sampler", 3, {K{"start"}, K{"end"}, K{"pitch"}});
  registry.register_with_arrays(mix.spec);
  registry.register_with_arrays(sampler.spec);
  // Control 40 keeps the sample slot clear of the three knobs, which use 0 to 2.
  const SampleDecl slot{.name = "sample", .control = 40};
  registry.register_samples(sampler.spec, std::span(&slot, 1));

  struct Case {
    const char* what;
    std::string kind;
    uint32_t inputs, outputs;
    float cells_w, cells_h;
  };
  // Extra ports add height: 5 inputs less the 2 with knobs need 3 cells, while 3 inputs leave 1
  // and the minimum of 2 holds. A kind the registry does not know is 2 cells wide, and its 5
  // outputs make it 5 tall.
  const Case cases[] = {
      {"a mixer with its declared inputs: its one shelf row fits 2 cells", "test_mix", 2, 1, 5, 2},
      {"a mixer with 5 inputs: 5 less its 2 knob inputs", "test_mix", 5, 1, 5, 3},
      {"a mixer with 3 inputs: never below 2 cells", "test_mix", 3, 1, 5, 2},
      {"an unknown kind with 5 outputs", "gone", 0, 5, 2, 5},
      {"a sampler without a sample: the face alone", "test_sampler", 3, 1, 3, 2},
  };
  for (const Case& c : cases) {
    const NodeRecord n = node_with(c.kind, c.inputs, c.outputs);
    // The node's cell position is scaled by 36 and the offset added: 1 * 36 + 10 = 46 and 2 * 36 +
    // 20 = 92.
    EXPECT_EQ(block_rect_as(registry, n, 0, Pos{10, 20}),
              (Rect{46, 92, 46 + 36 * c.cells_w, 92 + 36 * c.cells_h}))
        << c.what;
  }
  const SeatContent empty = content_of(registry, node_with("test_sampler", 3, 1));
  // The kind declares a sample slot and the node holds no value for it, which drops all three
  // knobs from the plan.
  EXPECT_TRUE(empty.no_sample);
  EXPECT_TRUE(plan(sampler.spec, empty).seats.empty());
  EXPECT_EQ(shelf_rows(sampler.spec, empty), 0u);
  EXPECT_EQ(content_h(sampler.spec, empty), 41.0f);

  NodeRecord loaded = node_with("test_sampler", 3, 1);
  // The value must carry control 40, the number the slot was declared with.
  loaded.samples.push_back(SampleValue{ControlId{40}, "sample", SampleRef{}});
  const SeatContent full = content_of(registry, loaded);
  EXPECT_FALSE(full.no_sample);
  EXPECT_EQ(shelf_rows(sampler.spec, full), 3u);
  // Three rows need 31 + 1 + 60 + 6 = 98, which rounds up to 3 cells, or 108. The empty sampler's
  // 41 fits in 2.
  EXPECT_EQ(block_rect_as(registry, loaded, 0, Pos{}).height(), 36.0f * 3);
}

// Every built-in kind's fresh block: cells wide and tall and shelf rows, folds closed.
struct Golden {
  std::string_view kind;
  int width, height, rows;
  bool operator==(const Golden&) const = default;
};

// The rows must stand in the registry's order, because the lists are compared element by element.
const Golden kGolden[] = {
#include "seats_golden.inc"
};

TEST(SeatPlan, BuiltInKindsKeepTheirBlockSizes) {
  const Registry registry = nodes::builtin_registry();
  GraphBuilder b(registry);
  std::vector<std::string_view> ids;
  for (const ModuleSpec* spec : registry.specs()) ids.push_back(spec->id);
  std::vector<Golden> actual;
  std::string table;
  for (const std::string_view id : ids) {
    const auto added = b.add_node_at(kRootId, id, Pos{});
    // A kind that can't be placed at the root gets no row, so the golden table must not list it.
    if (!added) continue;
    const NodeRecord& n = *b.doc().node(*added);
    const Rect r = block_rect_as(registry, n, 0, Pos{});
    const Golden g{id, static_cast<int>(r.width() / kCell), static_cast<int>(r.height() / kCell),
                   static_cast<int>(shelf_rows(*registry.get(id), content_of(registry, n)))};
    actual.push_back(g);
    // The same brace form as a Golden initializer, so the table printed on a mismatch can serve as
    // rows of the included list.
    table += fmt::format("    {{\"{}\", {}, {}, {}}},\n", g.kind, g.width, g.height, g.rows);
  }
  EXPECT_EQ(actual, std::vector<Golden>(std::begin(kGolden), std::end(kGolden))) << table;
}

}  // namespace
}  // namespace vesk::editor::layout
