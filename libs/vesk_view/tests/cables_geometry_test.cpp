// A cable's geometry: the shape rule and the polylines it samples, the distance to a cable, the
// part of a climb above a line, detours around blocks, the frame's routes and the climb rule of a
// knob socket.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk_view/cables/cable.hpp"

namespace vesk::editor::cables {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

float gap(Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); }

Pt cubic_at(Pt p0, Pt p1, Pt p2, Pt p3, float t) {
  const float s = 1 - t;
  const float b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
  return {b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y};
}

TEST(CableShape, StraightWithinFiftyTwoPointsElseTheCurve) {
  const RouteMap none;
  const Edge cable{PortId{1, 0}, PortId{2, 0}};
  const Pt from{10, 10};
  EXPECT_EQ(shape_for(cable, from, {62, 10}, none), CableShape{Straight{}});
  EXPECT_EQ(sample(Straight{}, from, {62, 10}), (std::vector<Pt>{from, {62, 10}}));
  EXPECT_EQ(shape_for(cable, from, {63, 10}, none), CableShape{Curve{}});

  // The curve's handles are horizontal and at least 20 long: sockets 10 apart across and 53 down
  // take handles of 20.
  const Pt a{0, 0}, b{10, 53};
  const std::vector<Pt> curve = sample(Curve{}, a, b);
  ASSERT_GE(curve.size(), 5u);
  const size_t n = curve.size() - 1;
  for (size_t i = 0; i <= n; ++i) {
    const Pt want = cubic_at(a, {20, 0}, {-10, 53}, b, static_cast<float>(i) / static_cast<float>(n));
    EXPECT_NEAR(curve[i].x, want.x, 1e-4f) << i;
    EXPECT_NEAR(curve[i].y, want.y, 1e-4f) << i;
  }
}

TEST(CableShape, SampleCountsFollowTheLengthAndWhetherACubicIsStraight) {
  struct Case {
    const char* what;
    Pt to;
    size_t points;
  };
  const Case cases[] = {
      {"a level curve is straight: 120 long, one point per 12", {120, 0}, 11},
      {"a short level curve: 20-point handles, 40 long", {20, 0}, 5},
      {"a bent curve: about one per 5 of its length", {300, 100}, 73},
      {"a long bent curve stops at 96", {1000, 300}, 97},
      {"a straight cubic far across the grid is bounded", {1e7f, 0}, 1025},
  };
  for (const Case& c : cases) EXPECT_EQ(sample(Curve{}, {0, 0}, c.to).size(), c.points) << c.what;
  // A tiny bend still takes 4 points.
  const Knot tiny[] = {{{0, 0}, {1, 0}, 0, 1}, {{1, 1}, {0, 1}, 1, 0}};
  EXPECT_EQ(sample_knots(tiny).size(), 5u);
  EXPECT_TRUE(sample_knots({}).empty());
}

TEST(CableShape, BothClimbApproachesEndExactlyOnTheTip) {
  const Climb straight{0, {200, 106}, {200, 100}, {200, 20}, 14};
  const Climb bent_up{1, {200, 26}, {200, 100}, {240, 20}, 14};
  struct Case {
    const char* what;
    Climb climb;
    Pt from;
  };
  const Case cases[] = {
      {"from above the foot: level, then an arc up into it", straight, {0, 0}},
      {"from well below the foot", straight, {0, 300}},
      {"from less than the radius below the foot", straight, {0, 110}},
      {"bent, from above", bent_up, {0, 0}},
      {"bent, from below", bent_up, {400, 300}},
  };
  for (const Case& c : cases) {
    const std::vector<Pt> points = sample(c.climb, c.from, c.climb.tip);
    ASSERT_GE(points.size(), 3u) << c.what;
    EXPECT_EQ(points.front(), c.from) << c.what;
    EXPECT_EQ(points.back(), c.climb.tip) << c.what;
    // Every climb passes through its foot.
    float nearest = kInf;
    for (const Pt& p : points) nearest = std::min(nearest, gap(p, c.climb.foot));
    EXPECT_LT(nearest, 1e-3f) << c.what;
  }
  // The level approach runs r below the foot before it turns up: its lowest point is there.
  const std::vector<Pt> above = sample(straight, {0, 0}, straight.tip);
  float lowest = -kInf;
  for (const Pt& p : above) lowest = std::max(lowest, p.y);
  EXPECT_NEAR(lowest, 114.0f, 1e-3f);
}

TEST(CableShape, BentRoundsEachCornerWithinHalfItsLegs) {
  const Pt corner[] = {{0, 0}, {100, 0}, {100, 100}};
  const std::vector<Knot> k = bent(corner, 14);
  ASSERT_EQ(k.size(), 4u);
  const float arc = (4.0f / 3.0f) * std::tan(std::numbers::pi_v<float> / 8.0f) * 14.0f;
  EXPECT_EQ(k[0], (Knot{{0, 0}, {1, 0}, 0, 86.0f / 3.0f}));
  EXPECT_EQ(k[1].pos, (Pt{86, 0}));
  EXPECT_NEAR(k[1].out_len, arc, 1e-5f);
  EXPECT_EQ(k[2].pos, (Pt{100, 14}));
  EXPECT_FLOAT_EQ(k[2].out_len, 86.0f / 3.0f);
  EXPECT_EQ(k[3], (Knot{{100, 100}, {0, 1}, 86.0f / 3.0f, 0}));

  const Pt short_leg[] = {{0, 0}, {10, 0}, {10, 100}};
  const std::vector<Knot> s = bent(short_leg, 14);
  EXPECT_EQ(s[1].pos, (Pt{5, 0}));
  EXPECT_EQ(s[2].pos, (Pt{10, 5}));
  const std::vector<Knot> unlimited = bent(short_leg, kNaN);
  EXPECT_EQ(unlimited[1].pos, (Pt{5, 0}));

  const Pt two[] = {{0, 0}, {30, 0}};
  EXPECT_EQ(bent(two, 14), (std::vector<Knot>{{{0, 0}, {1, 0}, 0, 10}, {{30, 0}, {1, 0}, 10, 0}}));
}

TEST(CableDistance, ToThePolylineAndNeverANumberThatIsNot) {
  EXPECT_EQ(polyline_distance({}, {0, 0}), kInf);
  const Pt one[] = {{1, 1}};
  EXPECT_EQ(polyline_distance(one, {1, 1}), kInf);
  const Pt degenerate[] = {{0, 0}, {0, 0}};
  EXPECT_FLOAT_EQ(polyline_distance(degenerate, {3, 4}), 5.0f);

  EXPECT_FLOAT_EQ(distance_to(Straight{}, {0, 0}, {100, 0}, {50, 10}), 10.0f);
  EXPECT_FLOAT_EQ(distance_to(Straight{}, {0, 0}, {100, 0}, {-3, 4}), 5.0f);
  // On the curve itself, and off it.
  const std::vector<Pt> curve = sample(Curve{}, {0, 0}, {200, 100});
  EXPECT_LT(distance_to(Curve{}, {0, 0}, {200, 100}, curve[curve.size() / 2]), 1e-4f);
  EXPECT_GT(distance_to(Curve{}, {0, 0}, {200, 100}, {0, 100}), 30.0f);
  for (const Pt bad : {Pt{kNaN, 0}, Pt{kInf, 0}}) {
    EXPECT_EQ(distance_to(Curve{}, bad, {100, 0}, {0, 0}), kInf);
    EXPECT_EQ(distance_to(Straight{}, {0, 0}, bad, {0, 0}), kInf);
    EXPECT_EQ(distance_to(Straight{}, {0, 0}, {10, 0}, bad), kInf);
  }
}

// Under a limit the distance is the same number whenever it is below the limit, and never more
// than the distance otherwise: the nearest of many cables comes out the same, also where the cable
// touches its control points' box (beside its ends) and with limits a hair above the distance.
TEST(CableDistance, UnderALimitTheSameAnswerWheneverItCanMatter) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> coord(0.0f, 1600.0f);
  const Climb climb{1, {300, 260}, {300, 320}, {340, 250}, 14};
  struct Drawn {
    CableShape shape;
    Pt from, to;
  };
  std::vector<Drawn> cables;
  for (int i = 0; i < 300; ++i) {
    const Pt a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)};
    switch (i % 4) {
      case 0: cables.push_back({Curve{}, a, b}); break;
      case 1: cables.push_back({Straight{}, a, b}); break;
      case 2: cables.push_back({Detour{a.x + 36, std::max(a.y, b.y) + 40, b.x - 36, 14}, a, b}); break;
      default: cables.push_back({climb, a, climb.tip}); break;
    }
  }
  std::vector<Pt> probes = {{800, 800}, {0, 0}, {1600, 1600}, {300, 300}};
  for (int i = 0; i < 20; ++i) probes.push_back({coord(rng), coord(rng)});
  // Beside each curve's ends, where the curve meets its box.
  for (size_t i = 0; i < 12; i += 4) {
    const Drawn& c = cables[i];
    probes.push_back({std::min(c.from.x, c.to.x) - 25.0f, c.from.x < c.to.x ? c.from.y : c.to.y});
  }
  for (const Pt point : probes) {
    float nearest = kInf, nearest_limited = kInf;
    for (const Drawn& c : cables) {
      const float exact = distance_to(c.shape, c.from, c.to, point);
      nearest = std::min(nearest, exact);
      nearest_limited = std::min(nearest_limited, distance_to(c.shape, c.from, c.to, point, nearest_limited));
      for (const float limit : {0.0f, 12.0f, std::nextafter(exact, kInf), exact, 2.0f * exact + 1.0f, kInf}) {
        const float under = distance_to(c.shape, c.from, c.to, point, limit);
        if (exact < limit) {
          EXPECT_EQ(under, exact) << point.x << ", " << point.y << " limit " << limit;
        } else {
          EXPECT_GE(under, limit);
          EXPECT_LE(under, exact);
        }
      }
    }
    EXPECT_EQ(nearest_limited, nearest) << point.x << ", " << point.y;
  }
  // What the plain distance refuses, so does the limited one.
  EXPECT_EQ(distance_to(Curve{}, {kNaN, 0}, {100, 0}, {0, 0}, 10.0f), kInf);
  EXPECT_EQ(distance_to(Curve{}, {0, 0}, {100, 0}, {kInf, 0}, 10.0f), kInf);
}

// The distance to polylines of every length from 2 to 13 points, with repeated (degenerate)
// points among them, is exactly the nearest segment's, measured one segment at a time: the lanes
// that measure four segments at once lose no segment at any length and change no bit.
TEST(CableDistance, EverySegmentCountsWhateverThePolylinesLength) {
  const auto one_segment = [](Pt a, Pt b, Pt p) {
    const Pt d{b.x - a.x, b.y - a.y};
    const float d2 = d.x * d.x + d.y * d.y;
    Pt off{p.x - a.x, p.y - a.y};
    if (d2 > 1.1920929e-7f) {
      const float k = std::clamp((off.x * d.x + off.y * d.y) / d2, 0.0f, 1.0f);
      off = {off.x - d.x * k, off.y - d.y * k};
    }
    return off.x * off.x + off.y * off.y;
  };
  std::vector<Pt> line;
  for (size_t n = 2; n <= 13; ++n) {
    line.clear();
    for (size_t i = 0; i < n; ++i) {
      const float x = float(i % 3 == 2 ? i - 1 : i) * 17.0f;  // every third point repeats the one before
      line.push_back({x, 40.0f * std::sin(0.7f * float(i % 3 == 2 ? i - 1 : i))});
    }
    // Nearest to each segment in turn, the last one included.
    for (size_t near = 1; near < n; ++near) {
      const Pt p{0.5f * (line[near - 1].x + line[near].x) + 0.25f, 0.5f * (line[near - 1].y + line[near].y) + 3.0f};
      float want = std::numeric_limits<float>::infinity();
      for (size_t i = 1; i < n; ++i) want = std::min(want, one_segment(line[i - 1], line[i], p));
      EXPECT_EQ(polyline_distance(line, p), std::sqrt(want)) << n << " points, near segment " << near;
    }
  }
  // The samples of a cubic lie exactly on it, however many the curve takes.
  const Knot ends[] = {Knot{{0, 0}, {1, 0}, 0, 80}, Knot{{300, 120}, {1, 0}, 80, 0}};
  const std::vector<Pt> points = sample_knots(ends);
  ASSERT_GT(points.size(), 8u);
  const float step = 1.0f / float(points.size() - 1);
  for (size_t i = 1; i + 1 < points.size(); ++i)
    EXPECT_EQ(points[i], cubic_at({0, 0}, {80, 0}, {220, 120}, {300, 120}, float(i) * step)) << i;
  EXPECT_EQ(points.back(), (Pt{300, 120}));
}

TEST(CableStub, WhatLiesAboveTheCutStartingAtTheCrossing) {
  const Climb up{0, {0, 106}, {0, 100}, {0, 20}, 14};
  EXPECT_TRUE(stub(up, 10).empty());  // wholly below the cut

  const std::vector<Pt> crossing = stub(up, 60);
  ASSERT_GE(crossing.size(), 2u);
  EXPECT_LT(gap(crossing.front(), {0, 60}), 1e-4f);
  EXPECT_EQ(crossing.back(), up.tip);
  for (const Pt& p : crossing) EXPECT_LE(p.y, 60.0f);

  // Wholly above: the foot, the first sampled point, is not taken by itself.
  const std::vector<Pt> above = stub(up, 200);
  ASSERT_FALSE(above.empty());
  EXPECT_NE(above.front(), up.foot);
  EXPECT_EQ(above.back(), up.tip);

  // A bent climb's wire begins where it crosses the block's bottom edge.
  const Climb bent_climb{1, {10, 46}, {10, 94}, {60, 40}, 14};
  const std::vector<Pt> wire = stub(bent_climb, 80);
  EXPECT_LT(gap(wire.front(), {10, 80}), 1e-4f);
  EXPECT_EQ(wire.back(), bent_climb.tip);
}

TEST(CableDetour, WhenAndWhereABackwardCableGoesAround) {
  const Rect src{0, 0, 97, 100};
  const Pt from{100, 50};
  const Rect below_dst{0, 200, 97, 300};
  const Pt below_to{-3, 250};
  const Rect beside_dst{-200, 20, -103, 120};
  const Pt beside_to{-206, 70};
  struct Case {
    const char* what;
    Pt from, to;
    Rect dst;
    std::vector<Rect> others;
    float zoom;
    std::optional<Detour> want;
  };
  const Case cases[] = {
      {"the input 12 right of the output", from, {112, 250}, below_dst, {}, 1, std::nullopt},
      {"the input less than 12 right: around", from, {111, 250}, below_dst, {}, 1, Detour{143.5f, 157.5f, 62.5f, 14}},
      {"at zoom 2 the margin is 24", from, {124, 250}, below_dst, {}, 2, std::nullopt},
      {"52 apart or closer never detours", from, {60, 80}, below_dst, {}, 1, std::nullopt},
      {"a lane between the blocks", from, below_to, below_dst, {}, 1, Detour{143.5f, 157.5f, -51.5f, 14}},
      {"no room between: below both", from, beside_to, beside_dst, {}, 1, Detour{148.5f, 127, -254.5f, 14}},
      {"a block in the lane pushes it 14 below", from, below_to, below_dst, {{20, 130, 60, 170}}, 1,
       Detour{148.5f, 191.5f, -51.5f, 14}},
      {"each block crossed in turn, the input's too", from, below_to, below_dst,
       {{20, 130, 60, 170}, {20, 180, 60, 220}}, 1, Detour{148.5f, 307, -51.5f, 14}},
      {"a block off to the side is no obstacle", from, below_to, below_dst, {{400, 130, 460, 170}}, 1,
       Detour{143.5f, 157.5f, -51.5f, 14}},
      {"sizes follow the zoom", from, below_to, below_dst, {}, 2, Detour{199.5f, 177.5f, -87.5f, 28}},
      {"a socket that is not a number", {kNaN, 50}, below_to, below_dst, {}, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<Rect> obstacles{src, c.dst};
    obstacles.insert(obstacles.end(), c.others.begin(), c.others.end());
    const std::optional<Detour> got = detour(c.from, c.to, src, c.dst, obstacles, c.zoom);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (!got) continue;
    EXPECT_FLOAT_EQ(got->exit_x, c.want->exit_x) << c.what;
    EXPECT_FLOAT_EQ(got->lane_y, c.want->lane_y) << c.what;
    EXPECT_FLOAT_EQ(got->entry_x, c.want->entry_x) << c.what;
    EXPECT_FLOAT_EQ(got->radius, c.want->radius) << c.what;
  }

  // Drawn: out along the output's row, down the exit, along the lane, into the input's row.
  const Detour d = *detour(from, below_to, src, below_dst, std::vector<Rect>{src, below_dst}, 1);
  const std::vector<Pt> path = sample(d, from, below_to);
  EXPECT_EQ(path.front(), from);
  EXPECT_EQ(path.back(), below_to);
  for (const Pt probe : {Pt{d.exit_x, 100}, Pt{70, d.lane_y}, Pt{d.entry_x, 200}})
    EXPECT_LT(polyline_distance(path, probe), 0.5f) << probe.x << ", " << probe.y;
  // The corners are rounded: the exit's corner is cut by the radius, not passed through.
  EXPECT_GT(polyline_distance(path, {d.exit_x, from.y}), 3.0f);
}

// Blocks with one output and one input each, and the cables between them.
struct RoutePatch {
  Document doc = Document::create();
  NodeId block() {
    const NodeId id = doc.alloc_node_id();
    NodeRecord record;
    record.kind = "gain";
    record.owner = kRootId;
    doc.insert_node(id, record);
    return id;
  }
  std::pair<PortId, PortId> ports(NodeId node) {
    const PortId out = doc.alloc_port_id(), in = doc.alloc_port_id();
    doc.add_port(node, out, "out", PortDir::Output);
    doc.add_port(node, in, "in", PortDir::Input);
    return {out, in};
  }
};

TEST(CableRoutes, ForcedClimbsThenDetoursThenNone) {
  RoutePatch p;
  const NodeId a = p.block(), b = p.block(), c = p.block();
  const auto [a_out, a_in] = p.ports(a);
  const auto [b_out, b_in] = p.ports(b);
  const auto [c_out, c_in] = p.ports(c);
  const Edge forward{a_out, b_in}, backward{b_out, a_in}, forced{c_out, a_in}, unplaced{b_out, c_in};
  for (const Edge& e : {forward, backward, forced, unplaced}) p.doc.add_edge(e);

  place::SocketTable sockets{{a_out, {{100, 50}, true}}, {a_in, {{-3, 50}, false}}, {b_out, {{400, 250}, true}},
                             {b_in, {{297, 250}, false}}, {c_in, {{500, 500}, false}}};
  const std::unordered_map<NodeId, Rect> rects{{a, {0, 0, 97, 100}}, {b, {300, 200, 397, 300}}};
  const Climb climb{0, {0, 0}, {-3, 150}, {-3, 60}, 14};
  const std::map<Edge, Climb> overrides{{forced, climb}};
  const RouteMap routes = plan_routes(p.doc, overrides, sockets, rects, 1.0f);

  EXPECT_FALSE(routes.contains(forward));   // runs left to right
  EXPECT_FALSE(routes.contains(unplaced));  // its input's block has no rectangle
  ASSERT_TRUE(routes.contains(forced));     // its output socket was never drawn
  EXPECT_EQ(std::get<Climb>(routes.at(forced)), climb);
  ASSERT_TRUE(routes.contains(backward));
  const Detour want = *detour({400, 250}, {-3, 50}, rects.at(b), rects.at(a),
                              std::vector<Rect>{rects.at(a), rects.at(b)}, 1.0f);
  EXPECT_EQ(std::get<Detour>(routes.at(backward)), want);
  EXPECT_EQ(shape_for(backward, {400, 250}, {-3, 50}, routes), CableShape{want});
  EXPECT_EQ(shape_for(forced, {0, 0}, {1, 1}, routes), CableShape{climb});

  // The insertion search measures routed cables along what is drawn.
  const place::CableRoutes drawn = laid_out(p.doc, routes, sockets);
  EXPECT_TRUE(drawn.contains(backward));
  EXPECT_FALSE(drawn.contains(forced));  // not both sockets drawn
  const CanvasMeasure measure;
  const std::vector<Pt> lane = sample(want, {400, 250}, {-3, 50});
  const Pt mid = lane[lane.size() / 2];
  EXPECT_LT(measure.distance_to(Pos{mid.x, mid.y}, drawn.at(backward), Pos{400, 250}, Pos{-3, 50}), 1e-3f);
  const std::vector<Pt> curve = sample(Curve{}, {0, 0}, {300, 100});
  const Pt on = curve[curve.size() / 3];
  EXPECT_LT(measure.plain_curve_distance(Pos{on.x, on.y}, Pos{0, 0}, Pos{300, 100}), 1e-3f);
  EXPECT_EQ(measure.plain_curve_distance(Pos{0, 0}, Pos{kNaN, 0}, Pos{300, 100}), kInf);
}

TEST(CableRoutes, APlanAfterAChangeOfAnythingItReadsIsThePlanMadeAfresh) {
  // The plan is kept from call to call while what it reads comes out the same; each step below
  // changes one thing it reads (or nothing) and must give what a plan made from nothing gives.
  RoutePatch p;
  const NodeId a = p.block(), b = p.block(), c = p.block();
  const auto [a_out, a_in] = p.ports(a);
  const auto [b_out, b_in] = p.ports(b);
  const auto [c_out, c_in] = p.ports(c);
  p.doc.add_edge({b_out, a_in});
  p.doc.add_edge({c_out, b_in});
  place::SocketTable sockets{{a_out, {{100, 50}, true}}, {a_in, {{-3, 50}, false}}, {b_out, {{400, 250}, true}},
                             {b_in, {{297, 250}, false}}, {c_out, {{700, 450}, true}}, {c_in, {{597, 450}, false}}};
  std::unordered_map<NodeId, Rect> rects{{a, {0, 0, 97, 100}}, {b, {300, 200, 397, 300}}, {c, {600, 400, 697, 500}}};
  std::map<Edge, Climb> overrides;
  float zoom = 1.0f;
  // A plan made from nothing: another plan first, so that nothing kept serves.
  const auto afresh = [&] {
    (void)plan_routes(Document::create(), {}, {}, {}, 1.0f);
    return plan_routes(p.doc, overrides, sockets, rects, zoom);
  };
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"nothing", [] {}},
      {"a knob turned", [&] { p.doc.node_mut(a)->params.push_back({ControlId{0}, "", 0.5f}); }},
      {"a block in the lane", [&] { rects[c] = {150, 120, 250, 340}; }},
      {"a socket moved", [&] { sockets.insert_or_assign(a_in, {{-3, 80}, false}); }},
      {"zoomed", [&] { zoom = 0.75f; }},
      {"two blocks' rectangles traded", [&] { std::swap(rects[a], rects[c]); }},
      {"a climb forced", [&] { overrides[{b_out, a_in}] = Climb{0, {0, 0}, {-3, 150}, {-3, 60}, 14}; }},
      {"a cable added", [&] { p.doc.add_edge({c_out, a_in}); }},
      {"a block without a rectangle", [&] { rects.erase(b); }},
  };
  RouteMap last = plan_routes(p.doc, overrides, sockets, rects, zoom);
  for (const Step& step : steps) {
    step.change();
    const RouteMap kept = plan_routes(p.doc, overrides, sockets, rects, zoom);
    const RouteMap made = afresh();
    EXPECT_EQ(kept, made) << step.what;
    EXPECT_EQ(plan_routes(p.doc, overrides, sockets, rects, zoom), made) << step.what << ", planned again";
    last = made;
  }
  EXPECT_FALSE(last.empty());
}

TEST(KnobClimbRule, FeetFanBendsAndTheTrimRow) {
  const Rect block{0, 0, 100, 80};
  // A grouped knob: its left is its attach x, so the climb is straight.
  {
    const KnobClimbs k = knob_climbs(block, {{30, 40}, 40, 30}, 1);
    ASSERT_EQ(k.climbs.size(), 1u);
    EXPECT_EQ(k.climbs[0], (Climb{0, {30, 46}, {30, 94}, {30, 40}, 14}));
    EXPECT_LT(gap(k.wires[0].front(), {30, 80}), 1e-4f);
    EXPECT_EQ(k.wires[0].back(), (Pt{30, 40}));
    EXPECT_EQ(k.trims, (std::vector<Pt>{{30, 94}}));
  }
  // A row knob rises at the seat's left and bends 6 below the attach point, its knee rounded by 3.
  {
    const KnobClimbs k = knob_climbs(block, {{60, 40}, 80, 10}, 1);
    EXPECT_EQ(k.climbs[0], (Climb{1, {10, 46}, {10, 94}, {60, 40}, 14}));
    const std::vector<Knot> knots = climb_knots(k.climbs[0]);
    ASSERT_EQ(knots.size(), 4u);
    EXPECT_EQ(knots[1].pos, (Pt{10, 49}));  // 3 before the knee, 3 after it toward the tip
    const float run = std::hypot(50.0f, 6.0f);
    EXPECT_NEAR(knots[2].pos.x, 10 + 3 * 50 / run, 1e-5f);
    EXPECT_NEAR(knots[2].pos.y, 46 - 3 * 6 / run, 1e-5f);
  }
  // Fan offsets: at most 3 units across.
  struct Fan {
    size_t n;
    std::vector<float> offsets;
  };
  for (const Fan& f : {Fan{1, {0}}, Fan{2, {-0.75f, 0.75f}}, Fan{3, {-1.5f, 0, 1.5f}},
                       Fan{5, {-1.5f, -0.75f, 0, 0.75f, 1.5f}}})
    for (size_t i = 0; i < f.n; ++i) EXPECT_FLOAT_EQ(fan_offset(i, f.n), f.offsets[i]) << f.n << " " << i;
  {
    const KnobClimbs k = knob_climbs(block, {{60, 40}, 80, 30}, 3);
    EXPECT_EQ(k.climbs[0].tip, (Pt{58.5f, 40}));
    EXPECT_EQ(k.climbs[2].foot, (Pt{31.5f, 94}));
  }
  // The trim row.
  struct Row {
    const char* what;
    float left, width;
    size_t n;
    std::vector<float> xs;
  };
  const Row rows[] = {
      {"room both ways: 40 wide, centred on the seat's left", 30, 80, 3, {10, 30, 50}},
      {"near the block's left edge: shifted right to begin 9 inside", 12, 80, 3, {9, 29, 49}},
      {"no room right of the seat: it stays, narrower", 12, 25, 3, {6, 12, 18}},
      {"two trims, 20 apart at most", 30, 80, 2, {20, 40}},
  };
  for (const Row& r : rows) {
    const KnobClimbs k = knob_climbs(block, {{60, 40}, r.width, r.left}, r.n);
    ASSERT_EQ(k.trims.size(), r.n) << r.what;
    for (size_t i = 0; i < r.n; ++i) {
      EXPECT_FLOAT_EQ(k.trims[i].x, r.xs[i]) << r.what << " " << i;
      EXPECT_FLOAT_EQ(k.trims[i].y, 94.0f) << r.what;
    }
  }
  EXPECT_TRUE(knob_climbs(block, {{60, 40}, 80, 30}, 0).climbs.empty());
}

}  // namespace
}  // namespace vesk::editor::cables
