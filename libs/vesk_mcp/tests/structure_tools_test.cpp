// The structure tools over HTTP: a server on 127.0.0.1 (a port of its own) over the agent edit
// service on a headless host, called as an MCP client calls them. Grouping and dissolving, copy and
// paste, the port tail, retyping, parts and inserted documents; their history entries, the journal,
// the refusals that change nothing, and a human edit between the service's accesses.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server_rig.hpp"
#include "tools_rig.hpp"
#include "vesk_agent/texts.hpp"
#include "vesk_format/name.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_mcp/server/server.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_nodes/table.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using vesk::Document;
using vesk::NodeId;
using vesk::Pos;

// A machine whose platform offers no folders: no library.
struct NoFolders : vesk::storage::Fs {
  // With `std::nullopt` for each folder asked for, a `Storage` built on this finds no place for a
  // library, which is the state `save_subgrid` has to refuse in.
  std::optional<fs::path> platform_dir(vesk::storage::PlatformDir) const override { return std::nullopt; }
};

// The service over a headless host, served on a free loopback port, and one client session.
struct Served {
  // Declaration order matters here. `storage` is built from `home.path` and `host` from `reg`, so
  // both sources come first. Destruction runs in reverse: the client goes before the server, the
  // server before the grid and host its callback uses, and the home folder last.
  tools_rig::Home home;
  const vesk::Registry& reg = vesk::nodes::shared_registry();
  std::shared_ptr<vesk::agent::HeadlessHost> host = std::make_shared<vesk::agent::HeadlessHost>(reg);
  vesk::storage::Storage storage;
  std::shared_ptr<vesk::mcp::SharedGrid> grid;
  // Both are optional because they can be filled only in the constructor's body: the server needs
  // the members above it, and the client needs the port the running server got.
  std::optional<vesk::mcp::Server> server;
  std::optional<server_rig::ToolClient> client;

  // With `library` true the library lives under this fixture's own home folder, so what one test
  // saves is not seen by another. With false the storage has no folders at all.
  explicit Served(bool library = true)
      : storage(library ? vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home.path))
                        : vesk::storage::Storage(std::make_shared<NoFolders>())) {
    // `grid` is null until this call sets it, and `service()` reaches through it afterwards. The
    // callback captures `this`, so the fixture has to stay where it was built for as long as the
    // server runs.
    server = server_rig::serve_tools(grid, [this](vesk::mcp::Runtime rt) {
      return vesk::mcp::service_on(host, storage, rt, vesk::nodes::shared_registry());
    });
    if (!server) throw std::runtime_error("the server did not start");
    client.emplace(server->port(), server_rig::TextReply::array);
  }

  // The reply of a call that must succeed: the structured record, an array, or the text.
  json ok(std::string_view tool, json args) { return client->ok(tool, std::move(args)); }
  std::string refused(std::string_view tool, json args) { return client->refused(tool, std::move(args)); }

  // ---- The human's side ----
  NodeId add(std::string_view kind, Pos at = {}) {
    // The edit goes straight to the builder, past the service, as a person's would. The result is
    // dereferenced unchecked, so `kind` has to be one the registry knows.
    auto guard = host->document();
    return *guard->builder_mut().add_node_at(vesk::kRootId, kind, at);
  }
  // Returns void because `ASSERT_TRUE` needs that; a failed assertion leaves this helper but not
  // the test that called it. Port names are looked up at the time of the call, so a tail port such
  // as "in 3" must have been grown before it can be cabled.
  void cable(NodeId from, std::string_view out, NodeId to, std::string_view in) {
    auto guard = host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    ASSERT_TRUE(b.apply(vesk::cmd::Connect{*b.doc().port_by_name(from, out), *b.doc().port_by_name(to, in)}));
  }
  // Returns a copy of the snapshot, so a `before` taken with it stays as it was while later calls
  // edit the live document.
  Document doc() const { return *host->snapshot(); }
  size_t position() const { return host->document()->builder().history_position(); }
  // The entry at the current history position, which is the last one applied. After an undo that
  // is an earlier entry, and there has to be one, since the result is dereferenced.
  vesk::TransactionRecord entry() const {
    auto guard = host->document();
    const vesk::GraphBuilder& b = guard->builder();
    return *b.history().entry(b.history_position());
  }
  bool undo() { return host->document()->builder_mut().undo().has_value(); }
  // Reaches the service in-process rather than over HTTP, for the state that the tests read or set
  // there directly: the journal and the subgrid the agent is viewing.
  vesk::agent::GridService& service() { return grid->grid()->unguarded(); }
  size_t journaled() { return service().journal.entries.size(); }
  fs::path library_root() const { return vesk::userlib::UserLibrary::open(storage)->root; }
};

// What a refusal must leave as it was.
struct Kept {
  // The nodes are copied into an ordered map, so two states compare by id and content whatever
  // order the document iterates them in.
  std::map<NodeId, vesk::NodeRecord> nodes;
  std::vector<vesk::Edge> edges;
  size_t position = 0;
  size_t journal = 0;
  // Paths alone, without contents: equality says that no file or folder under the home appeared or
  // vanished.
  std::set<fs::path> files;

  // Take one right before the call under test and compare it with a second taken right after. Any
  // setup in between, even writing a patch file into the home folder, would show up as a
  // difference.
  static Kept of(Served& s) {
    Kept k;
    const Document d = s.doc();
    k.nodes.insert(d.nodes.begin(), d.nodes.end());
    k.edges = d.edges;
    k.position = s.position();
    k.journal = s.journaled();
    for (const auto& e : fs::recursive_directory_iterator(s.home.path)) k.files.insert(e.path());
    return k;
  }
  // Compares member by member, so a field added to this struct joins every refusal check without
  // further work.
  bool operator==(const Kept&) const = default;
};

std::vector<std::string> names_of(const json& ports) {
  std::vector<std::string> out;
  for (const json& p : ports) out.push_back(p["name"]);
  return out;
}

bool contains(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Splits "index:generation" at the colon: "12:3" gives index 12 from the part before it and
// generation 3 from the part after. A value that is not a string, or has no leading digits, throws
// and so fails the test.
NodeId id_of(const json& text) {
  const std::string t = text;
  const auto colon = t.find(':');
  return NodeId{uint32_t(std::stoul(t.substr(0, colon))), uint32_t(std::stoul(t.substr(colon + 1)))};
}

TEST(StructureTools, ContainerizeGroupsThreeBlocksAsOneUndoableEntry) {
  Served s;
  const NodeId osc = s.add("saw_osc");
  const NodeId flt = s.add("svf", {4, 0});
  const NodeId amp = s.add("gain", {8, 0});
  const NodeId after = s.add("gain", {12, 0});
  s.cable(osc, "out", flt, "in");
  s.cable(flt, "lp", amp, "in");
  s.cable(amp, "out", after, "in");
  const Document before = s.doc();
  const size_t journal = s.journaled();

  // The four blocks form a chain with three cables. Two of them, osc to flt and flt to amp, lie
  // inside the group; amp to after crosses its border, and it accounts for the single port
  // expected below.
  const json r = s.ok("containerize", {{"nodes", {osc.text(), flt.text(), amp.text()}}});
  EXPECT_EQ(r["moved"], 3);
  const NodeId shell = id_of(r["subgrid"]);
  const Document grouped = s.doc();
  ASSERT_NE(grouped.node(shell), nullptr);
  EXPECT_EQ(grouped.node(shell)->name, r["name"].get<std::string>());
  EXPECT_EQ(grouped.node(osc)->owner, shell);
  EXPECT_EQ(r["ports"].size(), grouped.node(shell)->ports.entries.size());
  EXPECT_EQ(r["ports"].size(), 1u) << "one port for the cable that crossed the border: " << r.dump();
  const vesk::TransactionRecord e = s.entry();
  EXPECT_EQ(e.label, "containerize 3 nodes");
  EXPECT_EQ(vesk::agent::author_str(e.author), "agent:mcp");
  // Asserted rather than expected, because the next line dereferences it.
  ASSERT_TRUE(e.provenance);
  EXPECT_TRUE(json::parse(e.provenance->text).contains("containerize"));
  EXPECT_EQ(s.journaled(), journal) << "containerize is not journaled";

  // A block inside the new shell gets its own shell there.
  const json inner = s.ok("containerize", {{"nodes", {flt.text()}}});
  EXPECT_EQ(s.doc().node(id_of(inner["subgrid"]))->owner, shell);
  EXPECT_EQ(inner["moved"], 1);

  // The first undo takes back the inner shell and the second the outer one. Comparing whole node
  // records also checks ids, owners and positions, not just that the blocks are back.
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.doc().nodes, before.nodes) << "one undo per containerize restores the blocks";
  EXPECT_EQ(s.doc().edges, before.edges);

  // x alone places the shell as neither does.
  const json x_only = s.ok("containerize", {{"nodes", {osc.text(), flt.text()}}, {"x", 1000}});
  const Pos with_x = s.doc().node(id_of(x_only["subgrid"]))->pos;
  // Each trial is undone before the next, so the same two blocks are grouped from the same places
  // every time. Otherwise a differing position could come from the starting layout instead of the
  // arguments.
  ASSERT_TRUE(s.undo());
  const json neither = s.ok("containerize", {{"nodes", {osc.text(), flt.text()}}});
  EXPECT_EQ(s.doc().node(id_of(neither["subgrid"]))->pos, with_x);
  ASSERT_TRUE(s.undo());
  const json both = s.ok("containerize", {{"nodes", {osc.text(), flt.text()}}, {"x", 40}, {"y", 30}});
  EXPECT_EQ(s.doc().node(id_of(both["subgrid"]))->pos, (Pos{40, 30}));
}

TEST(StructureTools, InlineAnswersTheInteriorInIdOrderWithoutItsTerminals) {
  Served s;
  const NodeId src = s.add("saw_osc");
  const NodeId osc = s.add("sine_osc", {4, 0});
  const NodeId amp = s.add("gain", {8, 0});
  const NodeId after = s.add("gain", {12, 0});
  s.cable(src, "out", osc, "fm");
  s.cable(osc, "out", amp, "in");
  s.cable(amp, "out", after, "in");
  // The ids are handed over in reverse, amp before osc, so that the id order expected from
  // `inline` cannot be a mere echo of the request.
  const json shell = s.ok("containerize", {{"nodes", {amp.text(), osc.text()}}});
  size_t terminals = 0;
  // Two cables cross the border, src to osc and amp to after, and each grew a terminal inside the
  // shell. Establishing this first gives the later check its meaning: there were terminals that
  // the reply had to leave out.
  for (const auto& [id, n] : s.doc().nodes)
    if (n.owner == id_of(shell["subgrid"]) && vesk::kinds::is_boundary_terminal(n.kind)) ++terminals;
  ASSERT_EQ(terminals, 2u) << "an input and an output crossed the border";

  const json r = s.ok("inline", {{"subgrid", shell["subgrid"]}});
  EXPECT_EQ(r["name"], shell["name"]);
  // The shell held osc, amp and two terminals. The reply lists the two blocks, lower id first, and
  // an exact comparison rejects a terminal anywhere in it.
  EXPECT_EQ(r["nodes"], json({osc.text(), amp.text()}));
  EXPECT_EQ(s.entry().label, "inline " + std::string(shell["name"]));
  EXPECT_EQ(s.doc().node(osc)->owner, vesk::kRootId);
  EXPECT_EQ(s.doc().node(id_of(shell["subgrid"])), nullptr);
}

TEST(StructureTools, CopyThenPasteDuplicatesTheBlocksAndOnlyTheirInteriorCables) {
  Served s;
  const NodeId a = s.add("saw_osc");
  const NodeId b = s.add("gain", {4, 0});
  const NodeId c = s.add("gain", {8, 0});
  s.cable(a, "out", b, "in");
  s.cable(b, "out", c, "in");
  // The set leaves c out, so one of the two cables (a to b) has both ends copied and the other (b
  // to c) has one end outside.
  const json text = s.ok("copy_nodes", {{"nodes", {a.text(), b.text()}}});
  ASSERT_TRUE(text.is_string());
  const size_t position = s.position();

  const json first = s.ok("paste", {{"patch", text}});
  const json second = s.ok("paste", {{"patch", text}});
  ASSERT_EQ(first["nodes"].size(), 2u);
  ASSERT_EQ(second["nodes"].size(), 2u);
  // A set drops repeats, so a size of four proves that the pastes share no id with each other; the
  // check below it rules out the originals.
  std::set<NodeId> ids;
  for (const json* landed : {&first, &second})
    for (const json& id : (*landed)["nodes"]) ids.insert(id_of(id));
  EXPECT_EQ(ids.size(), 4u) << "two pastes, four fresh ids";
  EXPECT_FALSE(ids.count(a) || ids.count(b));
  EXPECT_EQ(s.position(), position + 2);
  EXPECT_EQ(s.entry().label, "paste");

  const Document d = s.doc();
  std::set<NodeId> pasted;
  for (const json& id : first["nodes"]) pasted.insert(id_of(id));
  size_t inside = 0;
  size_t out_of_set = 0;
  // Cables are judged against the first paste's blocks alone. Its own a-to-b copy has both ends in
  // the set and counts as inside. The originals and the second paste's cable have neither end in
  // it and count nowhere. A cable from the pasted b to the original c would have one end in and
  // raise `out_of_set`.
  for (const vesk::Edge& e : d.edges) {
    const bool from = pasted.count(*d.port_owner(e.from)) > 0;
    const bool to = pasted.count(*d.port_owner(e.to)) > 0;
    inside += from && to;
    out_of_set += from != to;
  }
  EXPECT_EQ(inside, 1u) << "the cable between the copied blocks came along";
  EXPECT_EQ(out_of_set, 0u) << "the cable to the block left out did not";

  // Without `subgrid` a paste lands at the top level, whatever the agent views.
  const NodeId box = s.add("subgrid", {20, 0});
  // Moving the agent's view into the box makes the two possible defaults differ; with the view at
  // the top level, the next paste would land there under either rule.
  s.service().session.enter(box);
  const json top = s.ok("paste", {{"patch", text}});
  EXPECT_EQ(s.doc().node(id_of(top["nodes"][0]))->owner, vesk::kRootId);
  const json into = s.ok("paste", {{"patch", text}, {"subgrid", box.text()}});
  EXPECT_EQ(s.doc().node(id_of(into["nodes"][0]))->owner, box);
}

TEST(StructureTools, SwapCandidatesAnswerTheEditLayersRankingAsItIs) {
  Served s;
  const NodeId mixer = s.add("mixer");
  const json omitted = s.ok("swap_candidates", {{"node", mixer.text()}});
  const json empty = s.ok("swap_candidates", {{"node", mixer.text()}, {"query", ""}});
  EXPECT_EQ(omitted, empty);
  // Checks a reply against the builder's own ranking for the same query, index by index, so a row
  // that is missing, added or moved fails. The reply is an argument, so the tool call is over
  // before the guard is taken.
  const auto expect_ranking = [&](const json& rows, std::string_view query) {
    auto guard = s.host->document();
    const auto ranked = guard->builder().swap_candidates(mixer, query);
    ASSERT_EQ(rows.size(), ranked.size()) << query;
    // Without this, two empty lists would match and the loop would check nothing.
    ASSERT_FALSE(ranked.empty());
    for (size_t i = 0; i < ranked.size(); ++i) {
      EXPECT_EQ(rows[i]["kind"], ranked[i].spec->id) << i;
      EXPECT_EQ(rows[i]["compatibility"], ranked[i].compatibility) << i;
      EXPECT_EQ(rows[i]["lossless"], ranked[i].report.is_lossless()) << i;
      EXPECT_EQ(rows[i]["category"], std::string(vesk::category_name(ranked[i].spec->category))) << i;
      EXPECT_NE(rows[i]["kind"], "mixer") << "never the block's own kind";
    }
  };
  expect_ranking(omitted, "");
  expect_ranking(s.ok("swap_candidates", {{"node", mixer.text()}, {"query", "switch"}}), "switch");

  const NodeId shell = s.add("subgrid", {8, 0});
  const NodeId terminal = s.add("audio_out", {16, 0});
  // A block that has nothing to swap to gets an empty array, not a refusal, so a client can tell
  // it from a wrong id.
  EXPECT_EQ(s.ok("swap_candidates", {{"node", shell.text()}}), json::array());
  EXPECT_EQ(s.ok("swap_candidates", {{"node", terminal.text()}}), json::array());
}

TEST(StructureTools, SetArityGrowsAndShrinksTheTailAsOneUndoableEntry) {
  Served s;
  const NodeId mixer = s.add("mixer");
  const NodeId a = s.add("saw_osc", {-8, 0});
  const NodeId b = s.add("sine_osc", {-8, 4});
  const json grown = s.ok("set_arity", {{"node", mixer.text()}, {"n", 4}});
  ASSERT_TRUE(grown.is_array());
  EXPECT_TRUE(contains(names_of(grown), "in 4"));
  EXPECT_EQ(grown.size(), s.doc().node(mixer)->ports.entries.size());
  // These cables need the growth to four: "in 3" and "in 4" are looked up by name. They sit on
  // just the ports that the shrink to two takes away, which lets the test see cables and gains go
  // with their ports.
  s.cable(a, "out", mixer, "in 3");
  s.cable(b, "out", mixer, "in 4");
  const Document before = s.doc();
  const size_t params = before.node(mixer)->params.size();

  const json shrunk = s.ok("set_arity", {{"node", mixer.text()}, {"n", 2}});
  EXPECT_FALSE(contains(names_of(shrunk), "in 3"));
  EXPECT_FALSE(contains(names_of(shrunk), "in 4"));
  EXPECT_TRUE(contains(names_of(shrunk), "in 2"));
  EXPECT_EQ(s.doc().edges.size(), before.edges.size() - 2) << "their cables went";
  EXPECT_EQ(s.doc().node(mixer)->params.size(), params - 2) << "their gains went";
  EXPECT_EQ(s.entry().label, "set_arity " + mixer.text() + " 2");
  const size_t position = s.position();
  // Two is already the length, so the call answers with the same ports and adds nothing to the
  // history. The single undo further down depends on this: an empty entry here would be undone in
  // place of the shrink.
  EXPECT_EQ(s.ok("set_arity", {{"node", mixer.text()}, {"n", 2}}), shrunk);
  EXPECT_EQ(s.position(), position) << "the length it has makes no entry";

  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.doc().nodes, before.nodes) << "one undo brings ports, gains and cables back";
  EXPECT_EQ(s.doc().edges, before.edges);

  const NodeId curve = s.add("cv_curve", {0, 8});
  EXPECT_TRUE(s.ok("set_arity", {{"node", curve.text()}, {"n", 1}}).is_array());
  struct Case {
    NodeId node;
    int n;
    std::string bounds;
  };
  // The numbers sit just outside the ranges, which include both ends: 1 and 17 around 2..=16, and
  // 9 above 1..=8. The accepted calls above cover the lower ends, 2 for the mixer and 1 for the
  // curve.
  for (const Case& k : {Case{mixer, 1, "2..=16"}, Case{mixer, 17, "2..=16"}, Case{curve, 9, "1..=8"}}) {
    EXPECT_EQ(s.refused("set_arity", {{"node", k.node.text()}, {"n", k.n}}),
              "edit rejected: node " + k.node.text() + " takes " + k.bounds + " tail ports, not " + std::to_string(k.n));
  }
}

TEST(StructureTools, SwapKindRenamesReportsLossesAndRefusesAnUnknownKindFirst) {
  Served s;
  // Builds the list the refusal should carry, in the registry's order, with ", " before every id
  // but the first.
  std::string kinds;
  for (const vesk::ModuleSpec* spec : s.reg.specs()) kinds += (kinds.empty() ? "" : ", ") + std::string(spec->id);
  // Both arguments are wrong, yet the text speaks of the kind alone, which shows that the kind is
  // checked before the node id is parsed.
  EXPECT_EQ(s.refused("swap_kind", {{"node", "not an id"}, {"kind", "warp_drive"}}),
            "unknown module kind \"warp_drive\"; known kinds: " + kinds);

  const NodeId mixer = s.add("mixer");
  const std::string index = std::to_string(mixer.index);
  // The rename depends on this starting name of kind and index. For index 1, "mixer 1" becomes
  // "switch 1": the word follows the kind while the index, like the id, stays.
  ASSERT_EQ(s.doc().node(mixer)->name, "mixer " + index);
  const json swapped = s.ok("swap_kind", {{"node", mixer.text()}, {"kind", "switch"}});
  EXPECT_EQ(swapped["node"], mixer.text());
  EXPECT_EQ(swapped["name"], "switch " + index);
  EXPECT_EQ(swapped["from"], "mixer");
  EXPECT_EQ(swapped["to"], "switch");
  EXPECT_EQ(swapped["ports"].size(), s.doc().node(mixer)->ports.entries.size());
  EXPECT_EQ(s.entry().label, "swap_kind " + mixer.text() + " -> switch");

  const size_t position = s.position();
  const json same = s.ok("swap_kind", {{"node", mixer.text()}, {"kind", "switch"}});
  EXPECT_EQ(same["lossless"], true);
  EXPECT_EQ(same["summary"], "");
  EXPECT_EQ(s.position(), position) << "its own kind makes no entry";

  const NodeId svf = s.add("svf", {0, 8});
  // The new gain is an argument, so it is added before `cable` takes its own hold of the document.
  // The three cables put one on "lp" and two on "hp", and the summary must count the two.
  s.cable(svf, "lp", s.add("gain", {8, 4}), "in");
  s.cable(svf, "hp", s.add("gain", {8, 8}), "in");
  s.cable(svf, "hp", s.add("gain", {8, 12}), "in");
  const json lossy = s.ok("swap_kind", {{"node", svf.text()}, {"kind", "ladder"}});
  EXPECT_EQ(lossy["lossless"], false);
  // `rfind` with position 0 can match only at the start, so this tests a prefix and leaves the
  // rest of the summary open.
  EXPECT_EQ(std::string(lossy["summary"]).rfind("lost 2 cables on hp (no hp on ladder)", 0), 0u) << lossy["summary"];
}

TEST(StructureTools, OnlySwapKindAndInsertPatchAreJournaled) {
  Served s;
  const NodeId osc = s.add("saw_osc");
  const NodeId amp = s.add("gain", {4, 0});
  const NodeId mixer = s.add("mixer", {8, 0});
  s.cable(osc, "out", amp, "in");
  const fs::path file = s.home.path / "riff.veskpatch";
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file, so it is complete on disk when `insert_patch` reads it later.
  std::ofstream(file) << std::string(s.ok("copy_nodes", {{"nodes", {osc.text()}}}));
  const size_t journal = s.journaled();

  // The order of the calls matters: the shell has to exist to be saved, "voice" has to be saved
  // before it can be loaded, and `inline` comes after the save because it dissolves the shell.
  const json shell = s.ok("containerize", {{"nodes", {osc.text(), amp.text()}}});
  s.ok("save_subgrid", {{"node", shell["subgrid"]}, {"name", "voice"}});
  s.ok("load_subgrid", {{"name", "voice"}});
  s.ok("inline", {{"subgrid", shell["subgrid"]}});
  s.ok("set_arity", {{"node", mixer.text()}, {"n", 3}});
  s.ok("swap_candidates", {{"node", mixer.text()}});
  s.ok("swap_kind", {{"node", mixer.text()}, {"kind", "switch"}});
  s.ok("insert_patch", {{"name", file.string()}});

  const auto& entries = s.service().journal.entries;
  // Eight calls follow the baseline and two may leave an entry. The lines below also fix their
  // order, the swap first and the insertion second.
  ASSERT_EQ(entries.size(), journal + 2);
  EXPECT_TRUE(entries[journal].request.serialize()->contains("swap_kind"));
  EXPECT_TRUE(entries[journal + 1].request.serialize()->contains("insert_patch"));
}

TEST(StructureTools, PartsAreSavedLoadedTwiceAndDocumentsInsertedAtTheTopLevel) {
  Served s;
  const NodeId osc = s.add("saw_osc");
  const NodeId amp = s.add("gain", {4, 0});
  s.cable(osc, "out", amp, "in");
  const json shell = s.ok("containerize", {{"nodes", {osc.text(), amp.text()}}});
  const size_t position = s.position();
  const Document before = s.doc();

  const std::string saved = s.ok("save_subgrid", {{"node", shell["subgrid"]}, {"name", "bass"}, {"description", "low"}});
  const std::string prefix = "saved subgrid \"bass\" to ";
  ASSERT_EQ(saved.rfind(prefix, 0), 0u) << saved;
  const fs::path path = saved.substr(prefix.size());
  EXPECT_TRUE(fs::exists(path));
  // Both sides are resolved first, so a symbolic link or a differently spelled path to the
  // temporary folder does not make equal folders look different.
  EXPECT_EQ(fs::weakly_canonical(path).parent_path(), fs::weakly_canonical(s.library_root() / "patches"));
  EXPECT_EQ(s.position(), position) << "saving is no edit";
  EXPECT_EQ(s.doc().nodes, before.nodes);

  // The agent views a subgrid; parts and documents still land at the top level.
  s.service().session.enter(id_of(shell["subgrid"]));
  const json one = s.ok("load_subgrid", {{"name", "bass"}});
  const json two = s.ok("load_subgrid", {{"name", "bass"}});
  EXPECT_EQ(s.entry().label, "load subgrid bass");
  const Document d = s.doc();
  const NodeId first = id_of(one["id"]);
  const NodeId second = id_of(two["id"]);
  ASSERT_NE(first, second);
  EXPECT_EQ(d.node(first)->owner, vesk::kRootId);
  EXPECT_EQ(d.node(second)->owner, vesk::kRootId);
  EXPECT_EQ(one["name"], "bass");
  std::set<NodeId> inside_first;
  std::set<NodeId> inside_second;
  // Collects the direct children of each loaded part by their owner, to compare what the two loads
  // brought in.
  for (const auto& [id, n] : d.nodes) {
    if (n.owner == first) inside_first.insert(id);
    if (n.owner == second) inside_second.insert(id);
  }
  EXPECT_EQ(inside_first.size(), inside_second.size());
  // Two empty parts would also have equal sizes, so the saved content has to be seen inside the
  // first one.
  EXPECT_FALSE(inside_first.empty());
  for (NodeId id : inside_first) EXPECT_EQ(inside_second.count(id), 0u) << "two independent parts";

  // The text is checked in pieces: the name that failed, a list of names that would open, with the
  // part saved above among them, and the way to make a part.
  const std::string unknown = s.refused("load_subgrid", {{"name", "nope"}});
  EXPECT_EQ(unknown.rfind("could not load subgrid \"nope\": ", 0), 0u) << unknown;
  EXPECT_NE(unknown.find("openable by name: "), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("bass"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("; a part is a document whose root holds one shell \u2014 build one with containerize and keep "
                         "it with save_subgrid"),
            std::string::npos);

  // A patch file whose metadata has no name is named after its stem.
  const fs::path file = s.home.path / "riff.veskpatch";
  std::ofstream(file) << std::string(s.ok("copy_nodes", {{"nodes", {osc.text(), amp.text()}}}));
  // The file holds two blocks, yet the reply carries a single id: the document arrives as one node
  // at the top level.
  const json inserted = s.ok("insert_patch", {{"name", file.string()}});
  EXPECT_EQ(inserted["name"], "riff");
  EXPECT_EQ(s.entry().label, "insert riff");
  EXPECT_EQ(s.doc().node(id_of(inserted["id"]))->owner, vesk::kRootId);
  EXPECT_FALSE(inserted.contains("companions"));
}

TEST(StructureTools, SaveSubgridRefusesANameOutsideTheShelfAndWritesNothing) {
  Served s;
  const json shell = s.ok("containerize", {{"nodes", {s.add("saw_osc").text()}}});
  // Lies under the home folder, so anything written there would also show in the file list of
  // `Kept`.
  const fs::path outside = s.home.path / "outside";
  // Two ways out of the folder: a relative name that climbs, and an absolute path.
  for (const std::string& name : {std::string("../x"), (outside / "abs").string()}) {
    const Kept before = Kept::of(s);
    EXPECT_EQ(s.refused("save_subgrid", {{"node", shell["subgrid"]}, {"name", name}}),
              vesk::name::shelf_name_error(name, "document", "Glass Pad"));
    EXPECT_TRUE(Kept::of(s) == before) << name;
  }
  // Parts are kept in `patches` under the library root, so "../x" taken literally would land here,
  // one level up.
  EXPECT_FALSE(fs::exists(s.library_root() / "x.veskpatch"));
  EXPECT_FALSE(fs::exists(outside));
}

TEST(StructureTools, EveryRefusalLeavesDocumentHistoryJournalAndLibraryAsTheyWere) {
  Served s;
  const NodeId gain = s.add("gain");
  const NodeId shell = s.add("subgrid", {8, 0});
  const std::string g = gain.text();
  const std::string gain_name = s.doc().node(gain)->name;
  struct Case {
    std::string tool;
    json args;
    std::string says;  // the whole text, or its start when `prefix`
    bool prefix = false;
  };
  // Each row is one call with the text it must be refused with. Pairing a good id with an absent
  // one, as in the "99:0" row, shows that a call is refused whole and the good block is not
  // grouped alone. Rows marked as a prefix leave the end of the text open.
  const std::vector<Case> cases = {
      {"containerize", {{"nodes", json::array()}}, "no nodes to containerize"},
      {"containerize", {{"nodes", {"0:0"}}}, "the root node cannot be containerized"},
      {"containerize", {{"nodes", {g, "99:0"}}}, "no node 99:0 in the graph (see get_graph)"},
      {"containerize", {{"nodes", {"gain"}}}, "malformed node id \"gain\" (expected \"index:generation\", e.g. \"3:0\")"},
      {"inline", {{"subgrid", g}}, "node " + gain_name + " (" + g + ") is a gain, not a subgrid"},
      {"copy_nodes", {{"nodes", json::array()}}, "no nodes to copy"},
      {"paste", {{"patch", "not a patch"}}, "edit rejected: that is not a patch: ", true},
      {"paste", {{"patch", "{}"}, {"subgrid", g}}, "node " + gain_name + " (" + g + ") is a gain, not a subgrid"},
      {"swap_candidates", {{"node", "5:9"}}, "no node 5:9 in the graph (see get_graph)"},
      {"swap_kind", {{"node", "0:0"}, {"kind", "mixer"}}, "the root node has no kind to swap"},
      {"swap_kind", {{"node", shell.text()}, {"kind", "mixer"}},
       "edit rejected: a subgrid's ports are grown from its interior, not from a manifest"},
      {"set_arity", {{"node", "0:0"}, {"n", 3}}, "the root node has no port tail"},
      {"set_arity", {{"node", g}, {"n", 3}}, "edit rejected: gain has no growable port tail"},
      {"set_arity", {{"node", shell.text()}, {"n", 3}},
       "edit rejected: a subgrid's ports are grown from its interior, not from a manifest"},
      {"insert_patch", {{"name", "nothing/here.veskpatch"}}, "can't read nothing/here.veskpatch (", true},
      {"load_subgrid", {{"name", "nope"}}, "could not load subgrid \"nope\": ", true},
      {"save_subgrid", {{"node", g}, {"name", "x"}}, "node " + gain_name + " (" + g + ") is a gain, not a subgrid"},
  };
  for (const Case& k : cases) {
    // Taken anew for each row, so a row that does change something fails by itself and does not
    // make the later ones fail too.
    const Kept before = Kept::of(s);
    const std::string text = s.refused(k.tool, k.args);
    if (k.prefix) {
      EXPECT_EQ(text.rfind(k.says, 0), 0u) << k.tool << ": " << text;
    } else {
      EXPECT_EQ(text, k.says) << k.tool;
    }
    EXPECT_TRUE(Kept::of(s) == before) << k.tool << " " << k.args.dump();
  }

  Served bare(false);
  // The node has to be a real shell here, so that the call gets past the check of its kind and the
  // lack of a library is what stops it.
  const json box = bare.ok("containerize", {{"nodes", {bare.add("gain").text()}}});
  const Kept before = Kept::of(bare);
  EXPECT_EQ(bare.refused("save_subgrid", {{"node", box["subgrid"]}, {"name", "x"}}),
            "this system has no library to save subgrids in");
  EXPECT_TRUE(Kept::of(bare) == before);
}

TEST(StructureTools, AReadBackAfterTheHumanRemovedTheBlockNamesIt) {
  Served s;
  struct Case {
    std::string tool;
    std::string kind;
    json extra;
  };
  for (const Case& k : {Case{"set_arity", "mixer", {{"n", 3}}}, Case{"swap_kind", "mixer", {{"kind", "switch"}}}}) {
    const NodeId block = s.add(k.kind);
    // The check is one access, the transaction a second; the human removes the block before the
    // read-back.
    s.host->human_after(2, [block](vesk::GraphBuilder& b) { ASSERT_TRUE(b.apply(vesk::cmd::RemoveNode{block})); });
    // The block's id is known only once the loop has added it, so it joins the prepared arguments
    // here.
    json args = k.extra;
    args["node"] = block.text();
    // The edit itself went through; what fails is reading the block back for the reply. The caller
    // gets a refusal that names the block instead of a result describing one that is gone.
    const std::string text = s.refused(k.tool, args);
    EXPECT_NE(text.find("node " + block.text() + " is no longer in the graph"), std::string::npos) << text;
    EXPECT_EQ(s.doc().node(block), nullptr);
  }
  EXPECT_TRUE(s.ok("containerize", {{"nodes", {s.add("gain").text()}}}).contains("subgrid")) << "still serving";
}

TEST(StructureTools, ARequestWithAForeignOriginReachesNoneOfThem) {
  Served s;
  const NodeId gain = s.add("gain");
  const fs::path file = s.home.path / "riff.veskpatch";
  // Gives `insert_patch` a file that exists, and it is written before the state below is taken so
  // that it counts as already there.
  std::ofstream(file) << std::string(s.ok("copy_nodes", {{"nodes", {gain.text()}}}));
  const Kept before = Kept::of(s);
  // Each element is an object with one key, the tool's name, whose value is the arguments; the
  // loop reads both through `begin()`.
  const json calls[] = {
      {{"containerize", {{"nodes", {gain.text()}}}}},
      {{"inline", {{"subgrid", gain.text()}}}},
      {{"swap_kind", {{"node", gain.text()}, {"kind", "vca"}}}},
      {{"set_arity", {{"node", gain.text()}, {"n", 3}}}},
      {{"swap_candidates", {{"node", gain.text()}}}},
      {{"insert_patch", {{"name", file.string()}}}},
      {{"load_subgrid", {{"name", "riff"}}}},
      {{"save_subgrid", {{"node", gain.text()}, {"name", "x"}}}},
  };
  for (const json& c : calls) {
    const std::string tool = c.begin().key();
    // A connection of its own, as a page in a browser would open.
    httplib::Client page("127.0.0.1", s.server->port());
    // The session id is the live client's own, so the request belongs to a known session and the
    // `Origin` header is what sets it apart.
    const httplib::Headers headers = {{"Accept", "application/json, text/event-stream"},
                                      {"Mcp-Session-Id", s.client->client.session},
                                      {"Origin", "http://evil.example.com"}};
    auto r = page.Post("/mcp", headers,
                       server_rig::request_body(99, "tools/call", {{"name", tool}, {"arguments", c.begin().value()}}),
                       "application/json");
    // The result is empty when no response came, and reading the status would then dereference
    // nothing, so this stops the test first.
    ASSERT_TRUE(r) << tool;
    // The answer is an HTTP status, not a tool's refusal text, so the request is turned away
    // before any tool replies.
    EXPECT_EQ(r->status, 403) << tool;
  }
  // One comparison after the loop covers all eight calls: a change by any of them would still be
  // there to see.
  EXPECT_TRUE(Kept::of(s) == before);
}

}  // namespace
