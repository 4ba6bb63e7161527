// The node checks, the cable checks, the root output check and the macro checks.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "dorvek_testkit/floats.hpp"
#include "validate_fixture.hpp"
#include "vesk_engine/graph/validate_checks.hpp"

namespace vesk::graph::validate {
namespace {

using test::kinds;
using test::messages;
using test::of_kind;
using vesk::test::Patch;

using dorvek::testkit::kNaN;

// Calls the node checks alone. The patches below can therefore leave out an output or cables
// without collecting findings about silence.
Diagnostics node_findings(const Patch& p) {
  Diagnostics out;
  nodes::check_nodes(p.doc, p.reg, out);
  return out;
}

// The cable checks need only the document, not the registry: they judge ports, owners and depths,
// and never a module's kind.
Diagnostics edge_findings(const Patch& p) {
  Diagnostics out;
  edges::check_edges(p.doc, out);
  return out;
}

TEST(ValidateNodes, SoundPatchGivesNothing) {
  Patch p;
  const NodeId out = p.output();
  const NodeId kb = p.add("keyboard", "kb");
  const NodeId osc = p.add("sine_osc", "osc");
  p.wire(kb, osc, "pitch", "pitch");
  p.wire(osc, out);
  const auto [shell, ext] = std::pair{p.shell("sub"), 0};
  (void)ext;
  // A boundary node comes with its exterior port on the shell, so the port is backed by exactly
  // one terminal, which is what the port check demands.
  const auto [in, port] = p.boundary("port_in", shell, "x");
  (void)in;
  (void)port;
  EXPECT_EQ(messages(node_findings(p)), std::vector<std::string>{});
  EXPECT_EQ(messages(edge_findings(p)), std::vector<std::string>{});
}

TEST(ValidateNodes, RootWithOwner) {
  Patch p;
  const NodeId shell = p.shell("sub");
  // Written straight into the record, since this state is broken on purpose. The root's owner is a
  // shell that lives in the root, so other ownership findings may follow; only the first is
  // pinned.
  p.doc.node_mut(kRootId)->owner = shell;
  const auto found = of_kind(node_findings(p), DiagnosticKind::Ownership);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].message, "the root node must have no owner");
  EXPECT_EQ(found[0].node, kRootId);
}

TEST(ValidateNodes, OwnershipCycleReportsEveryShellAndMemberAndStillChecksMembers) {
  Patch p;
  const NodeId a = p.shell("A");
  const NodeId b = p.shell("B", a);
  const NodeId osc = p.add("sine_osc", "osc", b);
  // B already lies in A, so putting A into B closes a ring. The oscillator is not part of the
  // ring, but its chain of owners leads into it and never ends, so it gets the same finding.
  // Following owners must stop at a repeat instead of running forever.
  p.doc.set_owner(a, b);
  p.set_param(osc, "track", kNaN);
  const Diagnostics found = node_findings(p);
  const auto own = of_kind(found, DiagnosticKind::Ownership);
  ASSERT_EQ(own.size(), 3u);
  const std::vector<NodeId> ids{a, b, osc};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(own[i].node, ids[i]);
    EXPECT_TRUE(own[i].message.ends_with(": ownership cycle \u2014 a subgrid contains itself")) << own[i].message;
  }
  EXPECT_EQ(own[2].message, "node \"osc\": ownership cycle \u2014 a subgrid contains itself");
  // A node with a broken owner still has its knobs checked, so one fault does not hide another.
  EXPECT_EQ(of_kind(found, DiagnosticKind::ParamNotFinite).size(), 1u);
}

TEST(ValidateNodes, OwnerReasons) {
  Patch p;
  // Four ways to lose the root: the owner id names no node, the owner is absent, a shell has no
  // owner, and a node sits in that shell. The last one's owner is alive, so only following the
  // chain further shows that it ends too early.
  const NodeId gone = p.add("sine_osc", "gone", NodeId{77, 0});
  const NodeId orphan = p.add("sine_osc", "orphan");
  p.doc.node_mut(orphan)->owner.reset();
  const NodeId top = p.shell("top");
  p.doc.node_mut(top)->owner.reset();
  const NodeId inner = p.add("sine_osc", "inner", top);
  const auto own = of_kind(node_findings(p), DiagnosticKind::Ownership);
  ASSERT_EQ(own.size(), 4u);
  EXPECT_EQ(own[0].message, "node \"gone\": owning graph is no live subgrid");
  EXPECT_EQ(own[1].message, "node \"orphan\": node has no owning graph");
  EXPECT_EQ(own[2].message, "node \"top\": node has no owning graph");
  EXPECT_EQ(own[3].message, "node \"inner\": ownership chain never reaches the root");
  EXPECT_EQ(own[0].node, gone);
  EXPECT_EQ(own[3].node, inner);
}

TEST(ValidateNodes, ExteriorPortMapping) {
  Patch p;
  const NodeId out = p.add("audio_out", "main");
  const PortId root_in = p.add_port(kRootId, "mic", PortDir::Input);
  // An audio_out has to map to an output port, and "mic" is an input. The mapping exists but
  // points the wrong way, which the message treats like a missing one.
  p.doc.set_terminal_port(out, root_in);
  const NodeId stray = p.add("port_out", "stray");
  p.set_param(stray, "x", 0);
  const NodeId shell = p.shell("sub");
  const auto [first, ext] = p.boundary("port_in", shell, "x");
  const NodeId second = p.add("port_in", "again", shell);
  // A second terminal claims the exterior port that the first already backs, so the count for "x"
  // becomes 2.
  p.doc.set_terminal_port(second, ext);
  const PortId lonely = p.add_port(shell, "lonely", PortDir::Output);
  const NodeId unmapped = p.add("port_out", "loose", shell);
  const NodeId mapped_shell = p.shell("odd");
  // A shell is no boundary node, so its mapping is reported as stray and does not count towards
  // "x", which stays at 2 backers rather than 3.
  p.doc.set_terminal_port(mapped_shell, ext);
  const Diagnostics found = node_findings(p);

  const auto term = of_kind(found, DiagnosticKind::TerminalUnmapped);
  ASSERT_EQ(term.size(), 2u);
  EXPECT_EQ(term[0].message, "terminal \"main\": its exterior port is missing or misdirected");
  EXPECT_EQ(term[0].port, root_in);
  EXPECT_EQ(term[1].message, "terminal \"loose\" has no exterior port mapping");
  EXPECT_EQ(term[1].node, unmapped);

  // A port_out at the root has no shell that could own its exterior port. It is reported for its
  // place only, and not also as unmapped.
  const auto outside = of_kind(found, DiagnosticKind::TerminalOutsideSubgrid);
  ASSERT_EQ(outside.size(), 1u);
  EXPECT_EQ(outside[0].message, "boundary terminal \"stray\" outside a subgrid");

  const auto stray_map = of_kind(found, DiagnosticKind::StrayPortMapping);
  ASSERT_EQ(stray_map.size(), 1u);
  EXPECT_EQ(stray_map[0].message, "node \"odd\": only boundary nodes carry an exterior port mapping");
  EXPECT_EQ(stray_map[0].node, mapped_shell);

  const auto backing = of_kind(found, DiagnosticKind::ExteriorPortBacking);
  ASSERT_EQ(backing.size(), 3u);
  // The misdirected "main" does not count as backing, so "mic" shows 0 although a terminal refers
  // to it.
  EXPECT_EQ(backing[0].message, "root \"root\": exterior port \"mic\" is backed by 0 interior boundary nodes (want exactly 1)");
  EXPECT_EQ(backing[1].message, "subgrid \"sub\": exterior port \"x\" is backed by 2 interior boundary nodes (want exactly 1)");
  EXPECT_EQ(backing[1].node, shell);
  EXPECT_EQ(backing[1].port, ext);
  EXPECT_EQ(backing[2].port, lonely);
  (void)first;
}

TEST(ValidateNodes, KnobValues) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  // The bounds belong to the range: exactly 1 passes, and the very next float above it, printed as
  // 1.0000001, does not.
  p.set_param(osc, "track", 1.0f);
  EXPECT_TRUE(node_findings(p).empty());
  p.set_param(osc, "track", std::nextafter(1.0f, 2.0f));
  auto found = node_findings(p);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, DiagnosticKind::ParamOutOfRange);
  EXPECT_EQ(found[0].severity, Severity::Warning);
  EXPECT_EQ(found[0].message, "node \"osc\": param \"track\" is 1.0000001 \u2014 outside its manifest range [0, 1]");
  // NaN compares false with both bounds, so a range test alone would let it through. It gets its
  // own kind, and the single finding shows that the value is not reported as out of range too.
  p.set_param(osc, "track", kNaN);
  found = node_findings(p);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, DiagnosticKind::ParamNotFinite);
  EXPECT_EQ(found[0].message, "node \"osc\": param \"track\" is NaN \u2014 not a usable value");
  p.set_param(osc, "track", -std::numeric_limits<float>::infinity());
  EXPECT_EQ(node_findings(p)[0].message, "node \"osc\": param \"track\" is -inf \u2014 not a usable value");
}

TEST(ValidateNodes, RegistryMismatches) {
  Patch p;
  const NodeId odd = p.add("no_such_kind", "odd");
  const NodeId osc = p.add("sine_osc", "osc");
  // With one param missing, values can no longer be matched to their specs by position or range,
  // so the mismatch is reported and the knob values are left alone.
  p.doc.node_mut(osc)->params.pop_back();
  p.set_param(osc, "freq", kNaN);  // not tested: the params do not match
  const NodeId vca = p.add("vca", "amp");
  p.doc.node_mut(vca)->ports.entries.pop_back();
  const Diagnostics found = node_findings(p);
  EXPECT_EQ(messages(found), (std::vector<std::string>{
                                 "node \"odd\" has unknown module kind \"no_such_kind\"",
                                 "node \"osc\" (sine_osc) has params that don't match this build's manifest",
                                 "node \"amp\" (vca) has ports that don't match this build's manifest",
                             }));
  EXPECT_EQ(found[0].node, odd);
}

TEST(ValidateNodes, ArrayReportsOnlyTheFirstFault) {
  Patch p;
  const NodeId s = p.add("sampler", "smp");
  NodeRecord& r = *p.doc.node_mut(s);
  // Each array stops at its first bad element but does not stop the next array. In "slices" the
  // first two values pass and index 2 is NaN; in "beats" 600 at index 1 is reported and 700 behind
  // it is not.
  r.arrays.push_back({ControlId{6}, "slices", {0.5f, 3.0f, kNaN}});
  r.arrays.push_back({ControlId{10}, "beats", {1.0f, 600.0f, 700.0f}});
  const Diagnostics found = node_findings(p);
  EXPECT_EQ(messages(found), (std::vector<std::string>{
                                 "node \"smp\": array \"slices\"[2] is NaN \u2014 not a usable value",
                                 "node \"smp\": array \"beats\"[1] is 600 \u2014 outside its manifest range [0, 512]",
                             }));
}

TEST(ValidateNodes, NoteLanes) {
  Patch p;
  const NodeId seq = p.add("note_seq", "seq");
  NoteLane lane;
  lane.resolution = 0;
  lane.notes.push_back(NoteEvent{.at = 0, .len = 1, .pitch = 0});
  p.doc.node_mut(seq)->notes.push_back({ControlId{1}, "notes", lane});
  // Both lanes hold the same notes, so what makes this one stray is its identity and not its
  // content. The kind declares one lane, and a second must be reported rather than silently
  // ignored.
  p.doc.node_mut(seq)->notes.push_back({ControlId{2}, "extra", lane});
  const Diagnostics found = node_findings(p);
  const auto stray = of_kind(found, DiagnosticKind::ArraysMismatch);
  ASSERT_EQ(stray.size(), 1u);
  EXPECT_EQ(stray[0].message, "node \"seq\" (note_seq) carries a note lane \"extra\" this build's manifest does not declare");
}

TEST(ValidateEdges, Cables) {
  Patch p;
  const NodeId a = p.add("sine_osc", "a");
  const NodeId b = p.add("vca", "b");
  const NodeId shell = p.shell("sub");
  const NodeId c = p.add("vca", "c", shell);
  const NodeId d = p.add("sine_osc", "d", shell);
  EXPECT_TRUE(edge_findings(p).empty());

  const Edge twice = p.wire(a, b);
  // The document's list is extended directly, past the fixture's wire. Three copies of one cable
  // must give one finding, not one for each extra copy.
  p.doc.edges.push_back(twice);
  p.doc.edges.push_back(twice);
  const Edge nan_depth = p.wire(d, c, "out", "in", kNaN);
  const Edge backwards = p.cable(p.in(b, "cv"), p.out(a));
  // This cable breaks two rules at once: it runs from an input to an output, and its ends lie in
  // different graphs. Both are reported, in that order, so its edge appears twice in the list
  // below.
  const Edge crossing = p.cable(p.in(b, "level"), p.out(d));
  // No node owns this port id, so neither direction nor scope can be judged and the cable gets a
  // single finding.
  const Edge stale = p.cable(PortId{999, 0}, p.in(b, "cv"));
  const Edge from_root = p.cable(p.add_port(kRootId, "r", PortDir::Output), p.in(b, "cv"));

  const Diagnostics found = edge_findings(p);
  EXPECT_EQ(messages(found), (std::vector<std::string>{
                                 "the same cable is authored more than once",
                                 "cable amount is NaN \u2014 not a usable value",
                                 "cable \"b\"\u2192\"a\" must run output\u2192input",
                                 "cable \"b\"\u2192\"d\" must run output\u2192input",
                                 "cable \"b\"\u2192\"d\" crosses a subgrid boundary",
                                 "cable endpoint belongs to no node",
                                 "cable endpoint on the root node",
                             }));
  // Lines up with the messages one by one, which ties each finding to the cable that caused it.
  const std::vector<Edge> edges{twice, nan_depth, backwards, crossing, crossing, stale, from_root};
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].edge, edges[i]) << i;
    EXPECT_FALSE(found[i].node.has_value());
    EXPECT_EQ(found[i].severity, Severity::Error);
  }
}

TEST(ValidateEdges, AudioOutMustSitAtTheRoot) {
  Patch p;
  const NodeId shell = p.shell("sub");
  // An audio_out inside a shell does not count. The check looks at the root scope only, so the
  // patch is still without an output.
  p.boundary("audio_out", shell, "o");
  Diagnostics found;
  edges::check_audio_out(p.doc, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "patch has no audio_out at the root scope");
  EXPECT_EQ(found[0].kind, DiagnosticKind::NoAudioOut);
  p.output();
  // The check appends to the list it is given, so the earlier finding has to be cleared before the
  // second run.
  found.clear();
  edges::check_audio_out(p.doc, found);
  EXPECT_TRUE(found.empty());
}

TEST(ValidateEdges, Macros) {
  Patch p;
  const NodeId filter = p.add("svf", "Filter");
  const NodeId gone = p.add("sine_osc", "gone");
  const ParamRef cutoff{filter, ControlId{0}};
  // Three slots share one target. Each is reported against the previous slot with that target,
  // giving 0 with 3 and 3 with 6, but not 0 with 6.
  for (uint8_t slot : {0, 3, 6}) p.doc.set_macro_slot(slot, cutoff);
  p.doc.set_macro_slot(1, ParamRef{gone, ControlId{0}});
  // The node exists but has no control 99, which must be treated like a route to a deleted node.
  p.doc.set_macro_slot(2, ParamRef{filter, ControlId{99}});
  // Removed only after slot 1 was routed, so the slot keeps a reference that no longer leads
  // anywhere.
  p.doc.remove_node(gone);
  Diagnostics found;
  edges::check_macros(p.doc, found);
  EXPECT_EQ(messages(found), (std::vector<std::string>{
                                 "macro slot 1 routes to a param that no longer exists",
                                 "macro slot 2 routes to a param that no longer exists",
                                 "macro slots 0 and 3 both route to a param of \"Filter\"",
                                 "macro slots 3 and 6 both route to a param of \"Filter\"",
                             }));
  // The target node is gone, so there is nothing to attach the finding to. A duplicate still has a
  // live target and carries its id and name.
  EXPECT_FALSE(found[0].node.has_value());
  EXPECT_EQ(found[2].node, filter);
  EXPECT_EQ(found[3].node_name, "Filter");
  EXPECT_EQ(found[3].kind, DiagnosticKind::MacroDuplicate);
  EXPECT_EQ(found[3].severity, Severity::Warning);
}

}  // namespace
}  // namespace vesk::graph::validate

namespace vesk::graph::validate {
namespace {

TEST(ValidateNodes, VariadicFaders) {
  vesk::test::Patch p;
  const NodeId mix = test::add_full(p, "mixer", "mix");
  p.doc.node_mut(mix)->params[1].value = std::numeric_limits<float>::quiet_NaN();
  // add_full gave the mixer two inputs with a fader each. A third input without a fader makes the
  // counts differ, yet the NaN in the second fader is still reported: unlike a mismatch of the
  // fixed params, this one does not stop the value check.
  p.add_port(mix, "in 3", PortDir::Input);
  Diagnostics found;
  nodes::check_nodes(p.doc, p.reg, found);
  EXPECT_EQ(test::messages(found), (std::vector<std::string>{
                                       "node \"mix\" (mixer) has 2 variadic faders for 3 inputs",
                                       "node \"mix\": param \"in 2\" is NaN \u2014 not a usable value",
                                   }));
}

TEST(ValidateNodes, ATailWithoutLaneKnobsHasNoFaders) {
  vesk::test::Patch p;
  const NodeId sw = test::add_full(p, "switch", "switch");
  // The switch's repeated inputs have no knob of their own, so add_full adds no faders and a third
  // input leaves nothing to compare. Counting them like a mixer's would report a mismatch on every
  // switch.
  p.add_port(sw, "in 3", PortDir::Input);
  Diagnostics found;
  nodes::check_nodes(p.doc, p.reg, found);
  EXPECT_EQ(test::messages(found), std::vector<std::string>{});
}

}  // namespace
}  // namespace vesk::graph::validate
