// Block and port references as agents write them, and the ports described back.

#include <gtest/gtest.h>

#include "agent_rig.hpp"
#include "vesk_agent/resolve.hpp"

namespace vesk::agent {
namespace {

using testing::AgentRig;

// A document whose node 7:0 exists: the allocator is walked up to index 7.
struct SevenRig : AgentRig {
  NodeId seven;
  SevenRig() {
    // Fresh blocks count up from index 1, so the seventh one gets 7:0.
    std::vector<NodeId> ids;
    for (int i = 0; i < 7; ++i) ids.push_back(add("gain", "g" + std::to_string(i)));
    seven = ids.back();
  }
};

TEST(ResolveBlock, ReadsIdTextsStrictlyAndEverythingElseAsANameHeldOnce) {
  SevenRig rig;
  // The cases below spell out 7:0 by hand, so the test stops here if the blocks were numbered
  // differently.
  ASSERT_EQ(rig.seven, (NodeId{7, 0}));
  // Three names look almost like ids: one has no colon, one a minus sign, one a second colon. Each
  // fails to read as an id and is then looked up as a name.
  const NodeId named_7 = rig.add("gain", "7");
  const NodeId named_minus = rig.add("gain", "-7:0");
  const NodeId named_two = rig.add("gain", "7:0:1");
  const NodeId decoy = rig.add("gain", "7:0");  // an id text always wins over this name
  (void)decoy;
  const Document doc = rig.doc();
  struct Case {
    const char* text;
    NodeId want;
  };
  // An id may have spaces around its colon and a leading plus, but not a leading minus.
  for (const Case& c : {Case{"7:0", rig.seven}, Case{"7 : 0", rig.seven}, Case{"+7:0", rig.seven},
                        Case{"7", named_7}, Case{"-7:0", named_minus}, Case{"7:0:1", named_two}}) {
    auto r = resolve_block(doc, c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.want) << c.text;
  }
}

TEST(ResolveBlock, NamesWhatIsMissingOrAmbiguous) {
  // Read only: a document with two "lfo" at ids 12:0 and 3:1.
  Document doc = Document::create();
  NodeRecord lfo;
  lfo.kind = "lfo";
  lfo.name = "lfo";
  lfo.owner = kRootId;
  // Raw insertion sets the ids outright, since adding two blocks to a fresh document would not
  // give index 12 or generation 1.
  doc.insert_node_raw(NodeId{12, 0}, lfo);
  doc.insert_node_raw(NodeId{3, 1}, lfo);
  // The ids are sorted as numbers. 12:0 was inserted first and would also come first as text, yet
  // 3:1 leads.
  EXPECT_EQ(resolve_block(doc, "lfo").error(), "2 blocks are named \"lfo\" \u2014 use the id: 3:1, 12:0");
  EXPECT_EQ(resolve_block(doc, "x").error(),
            "no node named \"x\" in the graph (see get_graph; ids are \"index:generation\")");
  EXPECT_EQ(resolve_block(doc, "70:0").error(), "no node 70:0 in the graph (see get_graph)");
  // The name is escaped in the message, so a quote or a tab inside it can't be mistaken for the
  // message's own text.
  EXPECT_EQ(resolve_block(doc, "a\"b\t").error(),
            "no node named \"a\\\"b\\t\" in the graph (see get_graph; ids are \"index:generation\")");
}

TEST(ResolveBlock, AnIdTextOfNoNodeNeverFallsBackToAName) {
  AgentRig rig;
  rig.add("gain", "7:0");
  // The text reads as an id, and that settles it: the block that bears the name is not considered.
  EXPECT_EQ(resolve_block(rig.doc(), "7:0").error(), "no node 7:0 in the graph (see get_graph)");
}

TEST(ResolvePortTarget, SplitsAtTheFirstDotAndNamesWhatIsMissing) {
  AgentRig rig;
  const NodeId lpf = rig.add("svf", "lpf");
  const NodeId dotted = rig.add("gain", "a.b");
  (void)dotted;
  rig.add("gain", "twin");
  rig.add("gain", "twin");
  const Document doc = rig.doc();
  auto out = resolve_port_target(doc, "lpf.lp");
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(doc.port_owner(*out), lpf);
  // An id contains a colon but no dot, so the first dot still separates the block from the port.
  auto by_id = resolve_port_target(doc, lpf.text() + ".in");
  ASSERT_TRUE(by_id) << by_id.error();
  EXPECT_EQ(doc.port_owner(*by_id), lpf);

  std::string lpf_ports;
  // The expected list is built from the document in the ports' own order, so the test does not fix
  // which ports the block has.
  for (std::string_view n : doc.node(lpf)->ports.names()) lpf_ports += (lpf_ports.empty() ? "" : ", ") + std::string(n);
  struct Case {
    // A std::string, because one case holds a zero byte and a C string would end there.
    std::string text;
    std::string error;
  };
  // Splitting at the first dot turns "a.b.lp" into block "a" and port "b.lp", so a block with a
  // dot in its name can't be reached by that name here. The last case passes its length of 8
  // explicitly to keep the zero byte; the error doubles the backslash and writes that byte as a
  // backslash and 0.
  const Case cases[] = {
      {"lpf", "malformed port specifier \"lpf\" (expected \"<node>.<port>\", e.g. \"lpf.out\" or \"3:0.out\")"},
      {"lpf.", "node lpf has no port \"\"; its ports are: " + lpf_ports},
      {"a.b.lp", "no node named \"a\" in the graph (see get_graph)"},
      {".out", "no node named \"\" in the graph (see get_graph)"},
      {"40:0.out", "no node 40:0 in the graph (see get_graph)"},
      {"twin.out", "ambiguous node name \"twin\"; specify by node id instead (e.g. \"3:0.out\")"},
      {"lpf.nope\n", "node lpf has no port \"nope\\n\"; its ports are: " + lpf_ports},
      {std::string("lpf.x\\\0y", 8), "node lpf has no port \"x\\\\\\0y\"; its ports are: " + lpf_ports},
  };
  for (const Case& c : cases) {
    auto r = resolve_port_target(doc, c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(PortView, FollowsTheDeclaration) {
  AgentRig rig;
  const NodeId shell = rig.add("subgrid", "box");
  const NodeId split = rig.add("stereo_split");
  const NodeId mixer = rig.add("mixer");
  const NodeId vca = rig.add("vca");
  {
    // The inner braces end the guard's life before the document is read again below.
    auto guard = rig.host->document();
    ASSERT_TRUE(guard->builder_mut().add_node_at(shell, "port_in", Pos{}));
  }
  const Document doc = rig.doc();
  ASSERT_FALSE(doc.node(shell)->ports.entries.empty());
  const std::string shell_port = doc.node(shell)->ports.entries.front().name;
  const auto view = [&](NodeId node, std::string_view name) {
    const NodeRecord& r = *doc.node(node);
    // The lookups are dereferenced without a check, so the lambda needs a block and a port name
    // that exist.
    const PortId id = *r.ports.port_by_name(name);
    return port_view(rig.reg, r.kind, id, name, *r.ports.dir_of(id));
  };
  // A shell's port: id, name and direction only.
  const api::PortView shell_in = view(shell, shell_port);
  EXPECT_EQ(shell_in.dir, "input");
  EXPECT_FALSE(shell_in.knob || shell_in.signal || shell_in.channels || shell_in.switches_mode || shell_in.summed);
  // A declared mono output shows its one channel; the stereo input shows none.
  const api::PortView left = view(split, "l");
  EXPECT_EQ(left.dir, "output");
  EXPECT_EQ(left.signal, "audio");
  // The count is an optional: 1 is shown for the mono output, while the stereo input below leaves
  // it empty instead of showing 2.
  EXPECT_EQ(left.channels, 1);
  EXPECT_FALSE(view(split, "in").channels.has_value());
  // A variadic tail port carries its signal only.
  const api::PortView lane = view(mixer, "in 1");
  EXPECT_EQ(lane.signal, "audio");
  EXPECT_FALSE(lane.knob || lane.channels || lane.switches_mode);
  // A knob-carrying input names its knob.
  EXPECT_EQ(view(vca, "level").knob, "level");
  EXPECT_EQ(view(vca, "level").signal, "control");
  // An input without a knob leaves the field empty rather than repeating its own name.
  EXPECT_FALSE(view(vca, "cv").knob.has_value());
  EXPECT_EQ(view(vca, "cv").id, rig.port(vca, "cv").text());
}

}  // namespace
}  // namespace vesk::agent
