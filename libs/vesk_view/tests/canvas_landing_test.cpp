// Cable landing over small patches: each release's undo label and status line, refusals rolling
// back whole, the growing label, and the cable hit test along the drawn shape.

#include <gtest/gtest.h>

#include <cmath>

#include "editor_fixture.hpp"
#include "vesk_view/canvas/landing.hpp"

namespace vesk::editor::canvas {
namespace {

// Fixture for cable landings: a patch is built directly through the builder, release_cable is then
// called on the editor, and the document, the undo labels and the status outbox are read back. b
// is a reference into *e, so it has to be declared after e, because members are initialised in
// declaration order.
struct Landed : ::testing::Test {
  test::QuietEnv env;
  std::unique_ptr<Editor> e = test::editor_on(test::no_folders());
  GraphBuilder& b = e->builder;

  // The result is dereferenced unchecked, so kind and position must be ones the builder accepts.
  NodeId add(std::string_view kind, Pos at = {}) { return *b.add_node_at(kRootId, kind, at); }
  // A missing port fails the test with its name but does not stop it: the caller goes on with a
  // default PortId instead of reading an empty optional.
  PortId port(NodeId node, std::string_view name, PortDir dir) const {
    const auto p = b.doc().port_by_name_and_dir(node, name, dir);
    EXPECT_TRUE(p.has_value()) << name;
    return p.value_or(PortId{});
  }
  PortId in(NodeId node, std::string_view name = "in") const { return port(node, name, PortDir::Input); }
  PortId out(NodeId node, std::string_view name = "out") const { return port(node, name, PortDir::Output); }
  std::string name(NodeId node) const { return b.doc().node(node)->name; }
  // Connects by command, without release_cable, so that setup does not depend on the landing rules
  // under test. The edge is returned even when the command failed, since EXPECT_TRUE does not
  // leave the function.
  Edge wire(PortId from, PortId to) {
    EXPECT_TRUE(b.apply(cmd::Connect{from, to}));
    return Edge{from, to};
  }
  bool has(const Edge& edge) const {
    return std::find(b.doc().edges.begin(), b.doc().edges.end(), edge) != b.doc().edges.end();
  }
  // The newest undo label, or "" with none.
  std::string last_label() const {
    const auto labels = b.history().tree().undo_labels();
    return labels.empty() ? std::string{} : labels.front();
  }
  // The block's first input of that signal.
  PortId signal_in(NodeId node, Signal signal) const {
    // Picks by signal and not by name, so the tests hold whatever the filter calls its ports.
    for (const PortEntry& entry : b.doc().node(node)->ports.entries)
      if (entry.dir == PortDir::Input && place::port_signal(b.doc(), *e->registry, entry.id) == signal)
        return entry.id;
    ADD_FAILURE() << "no such input";
    return {};
  }
};

TEST_F(Landed, EachReleaseIsOneLabelledEntryWithItsStatus) {
  const NodeId osc = add("saw_osc", {0, 0}), other = add("saw_osc", {0, 3}), gain = add("gain", {4, 0});
  const NodeId filter = add("svf", {4, 3}), mixer = add("mixer", {8, 0});
  const NodeId shell = add("subgrid", {8, 4}), spare = add("gain", {12, 0});
  // Three inputs, all filled by the loop below, leave the mixer no free input: a cable landing on
  // it has to grow it to 4.
  ASSERT_TRUE(b.apply(cmd::SetArity{mixer, 3}));
  const PortId knob = signal_in(filter, Signal::Control), audio = signal_in(filter, Signal::Audio);
  // The occupied sockets decide the cases. osc feeds gain and the filter's audio input, other
  // feeds the control input, while spare and the subgrid stay unwired. So other landing on audio
  // meets a foreign cable, and osc landing on knob does too.
  wire(out(osc), in(gain));
  wire(out(osc), audio);
  wire(out(other), knob);
  for (const char* tail : {"in 1", "in 2", "in 3"}) wire(out(osc), in(mixer, tail));
  const Edge lifted = Edge{out(osc), in(gain)};

  struct Case {
    const char* what;
    // A drag is the lifted edge (nullopt for a new cable), the port at the held end, and whether
    // that port is an output. The one row that starts from an input passes false.
    CableDrag drag;
    Landing landing;
    std::string label;   // "" : no entry
    std::vector<std::string> statuses;
    // The expected return of release_cable. In the table it is true exactly where a label is
    // expected, so a release that reports an edit must also have recorded one.
    bool edited;
  };
  const std::string audio_in = name(filter) + " \u00b7 " + std::string(*b.doc().node(filter)->ports.name_of(audio));
  const std::vector<Case> cases = {
      {"already connected", {std::nullopt, out(osc), true}, Landing::socket(in(gain)), "", {"already connected"}, false},
      {"the moved cable back on its socket", {lifted, out(osc), true}, Landing::socket(in(gain)), "", {}, false},
      {"a new cable on nothing", {std::nullopt, out(osc), true}, Landing::nowhere(), "", {}, false},
      {"connect", {std::nullopt, out(other), true}, Landing::socket(in(spare)), "connect", {}, true},
      {"from an input onto an output", {std::nullopt, in(gain), false}, Landing::socket(out(osc)), "", {"already connected"}, false},
      {"an occupied audio input", {std::nullopt, out(other), true}, Landing::socket(audio), "connect through a mixer",
       {audio_in + " already had a cable \u2014 added a mixer so both feed it"}, true},
      {"an occupied control input", {std::nullopt, out(osc), true}, Landing::socket(knob), "replace the cable",
       {"replaced " + name(other) + " \u00b7 out"}, true},
      {"onto a subgrid", {std::nullopt, out(other), true}, Landing::subgrid(shell), "connect into a subgrid", {}, true},
      {"onto a variadic block", {std::nullopt, out(other), true}, Landing::grow(mixer),
       "grow " + name(mixer) + " to 4 ins",
       {name(mixer) + " grew to 4 ins \u2014 the cable is on " + name(mixer) + " \u00b7 in 4"}, true},
      {"a grow refused", {std::nullopt, out(other), true}, Landing::grow(gain), "",
       {"can't grow " + name(gain) + ": this block grows no ports"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same patch: undo what the last one recorded.
    const size_t before = b.history_position();
    // Checked along with the history position, so a release that changes the edges without
    // recording an entry is caught too.
    const size_t edges = b.doc().edges.size();
    (void)e->take_outbox();
    // The outbox is emptied just before this call, because statuses left by the setup or by the
    // previous case's undo would otherwise be counted as this release's.
    EXPECT_EQ(release_cable(*e, kRootId, c.drag, c.landing), c.edited);
    EXPECT_EQ(test::take_statuses(*e), c.statuses);
    if (c.label.empty()) {
      EXPECT_EQ(b.history_position(), before);
      EXPECT_EQ(b.doc().edges.size(), edges);
    } else {
      EXPECT_NE(b.history_position(), before);
      EXPECT_EQ(last_label(), c.label);
      // An assertion and not an expectation: if the undo failed, the later cases would run on a
      // patch they were not written for.
      ASSERT_TRUE(b.undo());
    }
  }
}

TEST_F(Landed, MovedCablesMoveOrUnplug) {
  const NodeId osc = add("saw_osc", {0, 0}), gain = add("gain", {4, 0}), other = add("gain", {4, 3});
  const Edge cable = wire(out(osc), in(gain));
  EXPECT_TRUE(release_cable(*e, kRootId, CableDrag{cable, out(osc), true}, Landing::socket(in(other))));
  EXPECT_EQ(last_label(), "move the cable");
  EXPECT_TRUE(has(Edge{out(osc), in(other)}));
  EXPECT_FALSE(has(cable));
  (void)e->take_outbox();

  // The lifted edge must be the one the first release made. The original cable to gain is gone
  // from the document by now.
  EXPECT_TRUE(release_cable(*e, kRootId, CableDrag{Edge{out(osc), in(other)}, out(osc), true}, Landing::nowhere()));
  EXPECT_EQ(last_label(), "unplug the cable");
  EXPECT_EQ(test::take_statuses(*e), (std::vector<std::string>{"unplugged " + name(other) + " \u00b7 in"}));
  EXPECT_TRUE(b.doc().edges.empty());
}

TEST_F(Landed, ARefusedLandingLeavesDocumentAndHistoryAsTheyWere) {
  const NodeId osc = add("saw_osc"), gain = add("gain", {4, 0});
  // A copy, not a reference: b.doc() itself changes with the edit, so a reference would compare
  // the document with itself.
  const Document before = b.doc();
  const size_t position = b.history_position();
  // Set after both blocks are added so that the refusal meets the landing and not the setup. The
  // gain's input is free, so without it this release would be a plain connect.
  b.refuse_command_at(0);
  EXPECT_FALSE(release_cable(*e, kRootId, CableDrag{std::nullopt, out(osc), true}, Landing::socket(in(gain))));
  EXPECT_EQ(b.doc().edges, before.edges);
  EXPECT_EQ(b.history_position(), position);
  // Matching edges and position would not reveal a transaction left open, which later edits would
  // then run into, so it is checked by itself.
  EXPECT_FALSE(b.open_transaction());
  EXPECT_EQ(test::take_statuses(*e), (std::vector<std::string>{"refused by a test is not supported"}));
}

TEST_F(Landed, GrowLabelsAndPortNames) {
  const NodeId mixer = add("mixer"), gain = add("gain");
  ASSERT_TRUE(b.apply(cmd::SetArity{mixer, 2}));
  // The label names the count after growing: arity 2 is set above, so it reads 3. A gain has no
  // ports to grow, so its label leaves the count out, and an id with no node falls back to the
  // id's two numbers.
  EXPECT_EQ(grow_label(*e, mixer), "grow " + name(mixer) + " to 3 ins");
  EXPECT_EQ(grow_label(*e, gain), "grow " + name(gain));
  EXPECT_EQ(grow_label(*e, NodeId{999, 0}), "grow 999:0");

  EXPECT_EQ(port_label(b.doc(), in(gain)), name(gain) + " \u00b7 in");
  // The two helpers differ on a port that does not exist: port_label gives an empty string,
  // endpoint_name a question mark.
  EXPECT_EQ(port_label(b.doc(), PortId{999, 0}), "");
  EXPECT_EQ(endpoint_name(b.doc(), out(gain)), name(gain) + ".out");
  EXPECT_EQ(endpoint_name(b.doc(), PortId{999, 0}), "?");
}

TEST(OnCable, EightPointsHitsAndTheShapeIsTheDrawnOne) {
  const PortId a{1, 0}, z{2, 0};
  const Edge cable{a, z};
  // Each entry holds the socket's position and whether it is an output. With both sockets at y 0
  // the cable runs level from x 0 to 40, so the distance of (20, 8) from it is just its y, 8.
  place::SocketTable sockets{{a, {Pos{0, 0}, true}}, {z, {Pos{40, 0}, false}}};
  const cables::RouteMap none;
  EXPECT_EQ(on_cable(sockets, none, cable, {20, 8}), (CableHit{true, 8.0f}));
  // The reach of 8 is inclusive: 8.0 hits above and 8.01 misses here.
  EXPECT_FALSE(on_cable(sockets, none, cable, {20, 8.01f}).hit);
  // A NaN pointer must come out as a miss. Comparisons with NaN are false, so a test written as
  // "farther than 8, then miss" would let it through as a hit.
  EXPECT_FALSE(on_cable(sockets, none, cable, {NAN, 0}).hit);
  EXPECT_FALSE(on_cable({}, none, cable, {20, 0}).hit);

  // A detoured cable is found on its lane, not on the curve it would take without the route.
  sockets = {{a, {Pos{200, 100}, true}}, {z, {Pos{0, 100}, false}}};
  cables::RouteMap routes;
  // Here the output is to the right of the input, so the cable runs backwards. The lane lies at y
  // 300, and its ends at x 236 and -36 are each 36 beyond their socket (200 + 36 and 0 - 36). The
  // point (100, 300) is on the lane, and (100, 100), between the sockets, is 200 away from it.
  routes.emplace(cable, cables::Detour{236, 300, -36, 8});
  EXPECT_TRUE(on_cable(sockets, routes, cable, {100, 300}).hit);
  EXPECT_FALSE(on_cable(sockets, routes, cable, {100, 100}).hit);
  EXPECT_TRUE(on_cable(sockets, none, cable, {100, 100}).hit);
}

}  // namespace
}  // namespace vesk::editor::canvas
