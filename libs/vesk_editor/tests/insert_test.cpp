// Insertion on cables and sockets over small patches: what a dropped block lands on, how a cable
// lands on an input that is already fed, boundary drops into subgrids, moved cable ends and the
// healing around a removed block.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "vesk_editor/place/insert.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::editor::place {
namespace {

// Builds small patches in a GraphBuilder and runs the placement functions on them, then reads the
// resulting cables back from the document. A test adds blocks, looks their ports up by name, wires
// them, and either asks find_target what a point would land on or calls an edit such as
// land_on_input, splice or move_cable. The target search gets its socket positions and routes from
// tables the test writes by hand, so its distances depend on no layout. The socket table itself is
// checked against a std::map.
struct Insert : ::testing::Test {
  const Registry& reg = nodes::shared_registry();
  GraphBuilder b{reg};
  StraightMeasure straight;

  NodeId add(std::string_view kind, Pos at = {}) { return *b.add_node_at(kRootId, kind, at); }
  PortId in(NodeId node, std::string_view name = "in") const {
    const auto p = b.doc().port_by_name_and_dir(node, name, PortDir::Input);
    EXPECT_TRUE(p.has_value()) << name;
    // A port that isn't found fails the test but gives a default PortId, so the rest of the test
    // still runs.
    return p.value_or(PortId{});
  }
  PortId out(NodeId node, std::string_view name = "out") const {
    const auto p = b.doc().port_by_name_and_dir(node, name, PortDir::Output);
    EXPECT_TRUE(p.has_value()) << name;
    return p.value_or(PortId{});
  }
  Edge wire(PortId from, PortId to, float amount = 1.0f) {
    EXPECT_TRUE(b.apply(cmd::Connect{from, to}));
    if (amount != 1.0f) EXPECT_TRUE(b.apply(cmd::SetEdgeAmount{Edge{from, to}, amount}));
    return Edge{from, to};
  }
  bool has(const Edge& edge) const {
    return std::find(b.doc().edges.begin(), b.doc().edges.end(), edge) != b.doc().edges.end();
  }
  std::vector<Edge> into(PortId input) const {
    // Cables come in document order, and comparing the whole list also proves that no other cable
    // feeds the input.
    std::vector<Edge> found;
    for (const Edge& e : b.doc().edges)
      if (e.to == input) found.push_back(e);
    return found;
  }
};

// ---- Drop targets ----

// The socket table holds what a map by port would hold, in the same order, through a frame's
// additions (in order, out of order, again), removals, lookups, reads and clearing: ports of one index in
// several generations, ports beyond the indexed ones, and a table reused after `clear`.
TEST(SocketTable, HoldsWhatAMapByPortHolds) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> pick(0, 99);
  const auto port = [&] {
    const int k = pick(random);
    // Of the 100 draws, 0–79 give indices 0–39, so ports often repeat; 80–89 lie just above 2^20;
    // 90–99 lie at four billion and up, beyond a signed 32-bit int but within uint32_t. With three
    // values for the second field, the same index turns up as several distinct ports.
    const uint32_t index = k < 80 ? uint32_t(k % 40) : k < 90 ? (1u << 20) + uint32_t(k) : 4000000000u + uint32_t(k);
    return PortId{index, uint32_t(pick(random) % 3)};
  };
  SocketTable table;
  for (int frame = 0; frame < 30; ++frame) {
    std::map<PortId, Socket> want;
    // The table outlives the frame while the map is new each time, so an entry that survived clear
    // would show up as a difference.
    table.clear();
    EXPECT_TRUE(table.empty());
    const int additions = 1 + pick(random) * (frame % 3 + 1);
    for (int a = 0; a < additions; ++a) {
      const PortId p = port();
      const Socket s{Pos{float(a), float(frame)}, a % 2 == 0};
      switch (pick(random) % 4) {
        case 3: {
          // Half the time this removes p itself, which may not be held, and then both sides must
          // report 0 removed; otherwise it takes a random held port. The empty check comes first
          // because the modulo by the map's size would divide by zero.
          const PortId gone = pick(random) % 2 || want.empty() ? p : std::next(want.begin(), pick(random) % int(want.size()))->first;
          EXPECT_EQ(table.erase(gone), want.erase(gone));
          break;
        }
        case 0: {
          const auto [at, added] = table.insert_or_assign(p, s);
          // Has to be compared before the map takes the entry below, since afterwards the map
          // contains p in either case.
          EXPECT_EQ(added, !want.contains(p));
          EXPECT_EQ(at->first, p);
          want.insert_or_assign(p, s);
          break;
        }
        case 1: table[p] = s, want[p] = s; break;
        default: table[p].output = true, want[p].output = true; break;
      }
      // Every port asked after each addition: the ones held and others.
      for (int q = 0; q < 6; ++q) {
        const PortId asked = q == 0 ? p : port();
        const auto found = table.find(asked);
        ASSERT_EQ(found != table.end(), want.contains(asked)) << asked.text();
        EXPECT_EQ(table.contains(asked), want.contains(asked));
        if (found == table.end()) {
          // For a port that isn't held, find gives end and at throws; the loop must then go on to
          // the next port, because end can't be dereferenced.
          EXPECT_THROW((void)table.at(asked), std::out_of_range);
          continue;
        }
        EXPECT_EQ(found->first, asked);
        EXPECT_EQ(found->second.at, want.at(asked).at);
        EXPECT_EQ(found->second.output, want.at(asked).output);
        EXPECT_EQ(table.at(asked).at, want.at(asked).at);
      }
    }
    ASSERT_EQ(table.size(), want.size());
    // The size check above stops the test on a mismatch, so w can't run past the end of the map.
    // Walking both together also checks the order.
    auto w = want.begin();
    for (const auto& [p, s] : table) {
      EXPECT_EQ(p, w->first);
      EXPECT_EQ(s.at, w->second.at);
      EXPECT_EQ(s.output, w->second.output);
      ++w;
    }
  }
}

TEST_F(Insert, DropTargetsByDistanceAndFreedom) {
  // A free gain is dropped near the sockets of a saw → filter cable.
  const NodeId osc = add("saw_osc"), filter = add("svf"), dropped = add("gain");
  const Edge cable = wire(out(osc), in(filter));
  const SocketTable sockets{{out(osc), Socket{Pos{0, 0}, true}}, {in(filter), Socket{Pos{40, 0}, false}},
                      {in(dropped), Socket{Pos{100, 100}, false}}};
  const CableRoutes none;
  struct Case {
    const char* what;
    Pos point;
    DropTarget want;
  };
  // At {40, 10} and {-10, 0} the cable is also 10 away, and the socket wins. At {20, 12} the
  // nearest socket is about 23 away, so the cable takes the block; 12 is within its reach and 12.5
  // is not. The last point lies exactly on the block's own input, which is no target for it.
  const Case cases[] = {
      {"an input 10.0 away", Pos{40, 10}, DropTarget::on_socket(in(filter), false)},
      {"an output 10.0 away", Pos{-10, 0}, DropTarget::on_socket(out(osc), true)},
      {"on the cable between", Pos{20, 12}, DropTarget::on_cable(cable, 12)},
      {"a cable 12.5 away", Pos{20, 12.5f}, DropTarget::none()},
      {"its own socket", Pos{100, 100}, DropTarget::none()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(find_target(b.doc(), reg, sockets, none, straight, dropped, c.point), c.want);
  }
  // A source (a free output, no input) reaches input sockets only: 10.1 away is too far.
  const NodeId source = add("saw_osc");
  // The point is 10.1 from the cable as well, within a cable's reach, but a block without an input
  // can't be spliced in, so nothing is left.
  EXPECT_EQ(find_target(b.doc(), reg, sockets, none, straight, source, Pos{40, 10.1f}), DropTarget::none());
  EXPECT_EQ(find_target(b.doc(), reg, sockets, none, straight, source, Pos{-10, 0}), DropTarget::none());
  EXPECT_EQ(find_target(b.doc(), reg, sockets, none, straight, source, Pos{20, 0}), DropTarget::none());
}

TEST_F(Insert, ABlockAlreadyCabledLandsOnLess) {
  const NodeId osc = add("saw_osc"), filter = add("svf"), fed = add("gain"), sink = add("gain");
  const Edge cable = wire(out(osc), in(filter));
  const SocketTable sockets{{out(osc), Socket{Pos{0, 0}, true}}, {in(filter), Socket{Pos{40, 0}, false}}};
  const CableRoutes none;
  // Its output feeds something: no input socket (and no path for the cable).
  wire(out(fed), in(sink));
  EXPECT_EQ(find_target(b.doc(), reg, sockets, none, straight, fed, Pos{40, 0}), DropTarget::none());
  // Its input is cabled: its output is still free for an input socket, but no output or cable.
  const NodeId fed_in = add("gain");
  wire(out(sink), in(fed_in));
  EXPECT_EQ(find_target(b.doc(), reg, sockets, none, straight, fed_in, Pos{40, 0}),
            DropTarget::on_socket(in(filter), false));
  EXPECT_EQ(find_target(b.doc(), reg, sockets, none, straight, fed_in, Pos{0, 0}), DropTarget::none());
  EXPECT_EQ(find_target(b.doc(), reg, sockets, none, straight, fed_in, Pos{20, 0}), DropTarget::none());
  (void)cable;
}

TEST_F(Insert, CablesAreMeasuredAlongTheirRoutes) {
  const NodeId a = add("gain"), c = add("gain"), dropped = add("gain");
  const Edge cable = wire(out(a), in(c));
  const SocketTable sockets{{out(a), Socket{Pos{0, 0}, true}}, {in(c), Socket{Pos{200, 0}, false}}};
  // Far apart with no route: the canvas's plain curve (here straight).
  EXPECT_EQ(find_target(b.doc(), reg, sockets, {}, straight, dropped, Pos{100, 5}).kind, DropTarget::Kind::Cable);
  // Routed down and across: the straight line no longer counts.
  const CableRoutes routes{{cable, Route{{Pos{0, 0}, Pos{0, 80}, Pos{200, 80}, Pos{200, 0}}}}};
  // The route's long run is at y = 80, so this point is 75 from it and 100 from the two verticals.
  // At y = 75 the point is 5 away and counts again.
  EXPECT_EQ(find_target(b.doc(), reg, sockets, routes, straight, dropped, Pos{100, 5}), DropTarget::none());
  EXPECT_EQ(find_target(b.doc(), reg, sockets, routes, straight, dropped, Pos{100, 75}),
            DropTarget::on_cable(cable, 5));
}

TEST_F(Insert, NearestSocketsAndPhantoms) {
  const NodeId a = add("gain"), c = add("gain");
  const SocketTable sockets{{in(a), Socket{Pos{0, 0}, false}}, {in(c), Socket{Pos{6, 0}, false}},
                            {out(a), Socket{Pos{3, 0}, true}}};
  // out(a) lies right under the point but has the wrong direction; in(a) and in(c) are both 3
  // away.
  EXPECT_EQ(nearest_socket(b.doc(), sockets, false, std::nullopt, Pos{3, 0}), in(a));  // a tie: first
  EXPECT_EQ(nearest_socket(b.doc(), sockets, false, a, Pos{3, 0}), in(c));
  EXPECT_EQ(nearest_socket(b.doc(), sockets, true, a, Pos{3, 0}), std::nullopt);
  const Phantom phantoms[] = {{a, Pos{0, 20}, false}, {c, Pos{0, 25}, false}, {c, Pos{0, 21}, true}};
  // Among inputs, c at y = 25 is 2 away and a at y = 20 is 3 away; the output phantom at 21 isn't
  // considered. In the last check 40 is 19 from that output phantom, which is out of reach.
  EXPECT_EQ(nearest_phantom(phantoms, false, std::nullopt, Pos{0, 23}), (PhantomHit{c, Pos{0, 25}}));
  EXPECT_EQ(nearest_phantom(phantoms, false, c, Pos{0, 23}), (PhantomHit{a, Pos{0, 20}}));
  EXPECT_EQ(nearest_phantom(phantoms, true, std::nullopt, Pos{0, 40}), std::nullopt);
}

// ---- Landing on an input ----

TEST_F(Insert, ASecondAudioCableIsSummedThroughAnAdd) {
  const NodeId first = add("saw_osc"), second = add("saw_osc"), filter = add("svf");
  wire(out(first), in(filter), 0.5f);
  // The input already has a cable, so an add block is placed at the given cell, the old source
  // goes to its input a and the new one to b.
  auto landed = land_on_input(b, reg, kRootId, out(second), Pos{3, 4}, in(filter));
  ASSERT_TRUE(landed) << landed.error().text();
  ASSERT_EQ(landed->kind, Landing::Kind::Summed);
  const NodeId adder = landed->adder;
  EXPECT_EQ(b.doc().node(adder)->pos, (Pos{3, 4}));
  EXPECT_TRUE(has(Edge{out(first), in(adder, "a")}));
  // The 0.5 belongs to the first source alone and moves with its cable; put on the cable after the
  // adder it would scale both sources.
  EXPECT_EQ(b.doc().edge_amount(Edge{out(first), in(adder, "a")}), 0.5f);
  EXPECT_TRUE(has(Edge{out(second), in(adder, "b")}));
  EXPECT_EQ(into(in(filter)), std::vector<Edge>{(Edge{out(adder), in(filter)})});
}

TEST_F(Insert, LandingOnAFedInput) {
  // A control input replaces; a source already there changes nothing.
  const NodeId lfo = add("saw_osc"), other = add("saw_osc"), filter = add("svf");
  const Edge old = wire(out(lfo), in(filter, "cutoff"));
  auto landed = land_on_input(b, reg, kRootId, out(other), Pos{}, in(filter, "cutoff"));
  ASSERT_TRUE(landed);
  EXPECT_EQ(landed->kind, Landing::Kind::Replaced);
  EXPECT_EQ(landed->removed, std::vector<Edge>{old});
  EXPECT_EQ(into(in(filter, "cutoff")), std::vector<Edge>{(Edge{out(other), in(filter, "cutoff")})});

  const size_t cables = b.doc().edges.size();
  // Repeating a landing must leave the history position alone as well as the cables, or undo would
  // gain a step that changes nothing.
  const size_t entries = b.history_position();
  landed = land_on_input(b, reg, kRootId, out(other), Pos{}, in(filter, "cutoff"));
  ASSERT_TRUE(landed);
  EXPECT_EQ(landed->kind, Landing::Kind::AlreadyConnected);
  EXPECT_EQ(b.doc().edges.size(), cables);
  EXPECT_EQ(b.history_position(), entries);

  const NodeId free_in = add("gain");
  landed = land_on_input(b, reg, kRootId, out(other), Pos{}, in(free_in));
  ASSERT_TRUE(landed);
  EXPECT_EQ(landed->kind, Landing::Kind::Connected);
}

TEST_F(Insert, AFedMixerInputGrowsTheTailUntilItIsFull) {
  struct Case {
    uint64_t inputs;
    Landing::Kind want;
  };
  // With 3 inputs the tail grows to a fourth; at 16 it can't grow, and the landing falls back to
  // summing through an add block.
  for (const Case c : {Case{3, Landing::Kind::Grown}, Case{16, Landing::Kind::Summed}}) {
    SCOPED_TRACE(c.inputs);
    b = GraphBuilder(reg);
    const NodeId mixer = add("mixer"), first = add("saw_osc"), second = add("saw_osc");
    ASSERT_TRUE(b.apply(cmd::SetArity{mixer, c.inputs}));
    // Only input 2 is taken. The new cable still goes to the grown input 4, not to the free 1 or
    // 3.
    wire(out(first), in(mixer, "in 2"));
    auto landed = land_on_input(b, reg, kRootId, out(second), Pos{}, in(mixer, "in 2"));
    ASSERT_TRUE(landed) << landed.error().text();
    EXPECT_EQ(landed->kind, c.want);
    if (c.want == Landing::Kind::Grown) {
      EXPECT_EQ(landed->grown, in(mixer, "in 4"));
      EXPECT_TRUE(has(Edge{out(second), in(mixer, "in 4")}));
    }
  }
  // A kind with no tail grows nothing.
  const NodeId gain = add("gain");
  const auto grown = grow_tail(b, reg, kRootId, gain);
  ASSERT_FALSE(grown);
  ASSERT_NE(grown.error().as<ApplyError::NotVariadic>(), nullptr);
  EXPECT_EQ(grown.error().as<ApplyError::NotVariadic>()->why, "this block grows no ports");
}

// ---- Blocks dropped on sockets and cables ----

TEST_F(Insert, DroppedBlocksRewire) {
  const NodeId osc = add("saw_osc"), a = add("gain"), c = add("gain");
  wire(out(osc), in(a));
  wire(out(osc), in(c));
  const NodeId after = add("gain");
  // The new block takes over the whole fan-out: the saw feeds only it, and it feeds both gains
  // that the saw fed before.
  ASSERT_TRUE(insert_after_output(b, reg, kRootId, out(osc), after));
  EXPECT_EQ(into(in(after)), std::vector<Edge>{(Edge{out(osc), in(after)})});
  EXPECT_TRUE(has(Edge{out(after), in(a)}));
  EXPECT_TRUE(has(Edge{out(after), in(c)}));

  const NodeId spliced = add("gain");
  // Splicing touches one branch only; the cable from after to c stays, and the refused splice
  // below is aimed at it.
  ASSERT_TRUE(splice(b, reg, kRootId, Edge{out(after), in(a)}, spliced));
  EXPECT_FALSE(has(Edge{out(after), in(a)}));
  EXPECT_TRUE(has(Edge{out(after), in(spliced)}));
  EXPECT_TRUE(has(Edge{out(spliced), in(a)}));

  // Neither a cabled block nor one without a primary input goes in.
  const auto refused = splice(b, reg, kRootId, Edge{out(after), in(c)}, spliced);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().as<ApplyError::Unsupported>()->what, "node has no free primary path");
  // Landing on an input needs just a free output on the dropped block, and after has its output in
  // use. A splice needs both ends free, hence the two different messages.
  const auto no_out = drop_on_input(b, reg, kRootId, in(c), Pos{}, after);
  ASSERT_FALSE(no_out);
  EXPECT_EQ(no_out.error().as<ApplyError::Unsupported>()->what, "node has no free primary out");
}

TEST_F(Insert, ABoundaryDropGrowsATerminalBelowTheOthers) {
  const NodeId osc = add("saw_osc"), gain = add("gain");
  const NodeId shell = *b.add_node_at(kRootId, "subgrid", Pos{});
  for (int i = 0; i < 2; ++i) (void)*b.add_node_at(shell, "gain", Pos{});
  // The flag tells which kind of end is outside: with true the outer socket is an input, so the
  // shell has to grow an output to feed it, and a port_out terminal appears inside.
  const auto grown = auto_port_drop(b, kRootId, shell, in(gain), true);
  ASSERT_TRUE(grown) << grown.error().text();
  EXPECT_TRUE(has(Edge{*grown, in(gain)}));
  const auto terminal = b.doc().first_of_kind_in(shell, "port_out");
  ASSERT_TRUE(terminal);
  EXPECT_EQ(b.doc().node(*terminal)->pos, (Pos{1, 5}));
  EXPECT_EQ(b.doc().node(*terminal)->terminal_port, *grown);

  // An output end: the shell gains an input the end feeds.
  const auto fed = auto_port_drop(b, kRootId, shell, out(osc), false);
  ASSERT_TRUE(fed);
  EXPECT_TRUE(has(Edge{out(osc), *fed}));
}

// ---- Moving cable ends ----

TEST_F(Insert, MovedCableEndsKeepTheirAmount) {
  const NodeId src = add("saw_osc"), other_src = add("saw_osc"), dst = add("gain"), other_dst = add("gain");
  struct Case {
    const char* what;
    bool input_end;
    Edge want;
  };
  const Case cases[] = {
      {"the input end to another input", true, Edge{out(src), in(other_dst)}},
      {"the output end to another output", false, Edge{out(other_src), in(dst)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Wired again for each case, with an amount other than 1.0, so that a move which made a new
    // cable without carrying the amount over would show.
    const Edge cable = wire(out(src), in(dst), 0.25f);
    CableDrop drop{CableDrop::Kind::Socket, c.input_end};
    drop.socket = c.input_end ? in(other_dst) : out(other_src);
    const auto moved = move_cable(b, reg, kRootId, cable, drop);
    ASSERT_TRUE(moved) << moved.error().text();
    EXPECT_FALSE(has(cable));
    ASSERT_EQ(moved->cable, c.want);
    EXPECT_EQ(b.doc().edge_amount(c.want), 0.25f);
    ASSERT_TRUE(moved->landing);
    // In the second case dst's input was fed by the very cable being moved. It counts as free
    // here, so the old cable has to be off before the new one lands.
    EXPECT_EQ(moved->landing->kind, Landing::Kind::Connected);
    ASSERT_TRUE(b.apply(cmd::Disconnect{c.want}));
  }
  // Dropped nowhere: the cable is gone and nothing new is reported.
  const Edge cable = wire(out(src), in(dst), 0.25f);
  const auto gone = move_cable(b, reg, kRootId, cable, CableDrop{});
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->cable);
  EXPECT_FALSE(gone->landing);
  EXPECT_TRUE(b.doc().edges.empty());
}

TEST_F(Insert, MovedCableEndsOntoPhantomsAndSubgrids) {
  const NodeId src = add("saw_osc"), dst = add("gain"), mixer = add("mixer");
  const NodeId shell = *b.add_node_at(kRootId, "subgrid", Pos{});
  // Onto the mixer's phantom third input: the tail grows and the amount follows.
  Edge cable = wire(out(src), in(dst), 0.5f);
  CableDrop drop{CableDrop::Kind::Phantom, true};
  // The mixer starts with two inputs, so its next one is named in 3; it doesn't exist until the
  // drop.
  drop.block = mixer;
  auto moved = move_cable(b, reg, kRootId, cable, drop);
  ASSERT_TRUE(moved) << moved.error().text();
  ASSERT_EQ(moved->cable, (Edge{out(src), in(mixer, "in 3")}));
  EXPECT_EQ(b.doc().edge_amount(*moved->cable), 0.5f);

  // The output end onto a subgrid: the shell grows an output that feeds the kept input.
  cable = *moved->cable;
  // The second move starts from the cable the first one made, and false says that this time its
  // output end is moved.
  drop = CableDrop{CableDrop::Kind::Subgrid, false};
  drop.block = shell;
  moved = move_cable(b, reg, kRootId, cable, drop);
  ASSERT_TRUE(moved) << moved.error().text();
  ASSERT_TRUE(moved->cable);
  EXPECT_EQ(moved->cable->to, in(mixer, "in 3"));
  EXPECT_EQ(b.doc().port_owner(moved->cable->from), shell);
  EXPECT_EQ(b.doc().edge_amount(*moved->cable), 0.5f);
}

// ---- Healing ----

TEST_F(Insert, HealingCablesEverySourceToEveryDestination) {
  const NodeId s1 = add("saw_osc"), s2 = add("saw_osc"), mid = add("gain");
  const NodeId d1 = add("gain"), d2 = add("gain"), d3 = add("gain");
  wire(out(s1), in(mid), 0.5f);
  // A plain Connect accepts a second cable on the input; the summing in the tests above comes from
  // land_on_input.
  wire(out(s2), in(mid));
  for (const NodeId d : {d1, d2, d3}) wire(out(mid), in(d), 0.75f);
  ASSERT_TRUE(heal_and_remove(b, reg, kRootId, mid));
  EXPECT_EQ(b.doc().node(mid), nullptr);
  ASSERT_EQ(b.doc().edges.size(), 6u);
  // Two sources times three destinations make six cables, listed source by source.
  const std::vector<Edge> want{{out(s1), in(d1)}, {out(s1), in(d2)}, {out(s1), in(d3)},
                               {out(s2), in(d1)}, {out(s2), in(d2)}, {out(s2), in(d3)}};
  EXPECT_EQ(b.doc().edges, want);
  // The amounts 0.5 and 0.75 aren't carried over or multiplied to 0.375; the healed cables start
  // at 1.0.
  for (const Edge& e : want) EXPECT_EQ(b.doc().edge_amount(e), 1.0f);

  const auto missing = heal_and_remove(b, reg, kRootId, mid);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().as<ApplyError::UnknownNode>(), nullptr);
}

}  // namespace
}  // namespace vesk::editor::place
