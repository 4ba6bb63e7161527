// The patch and library tools through the pipeline: their reply texts, the two shapes of
// list_library, the untouched patch of a refused set_document, the journal they never write, the
// Host/Origin check in front of the paths an agent chooses, and the official SDK client's view of
// the organise tier.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server_rig.hpp"
#include "tools_rig.hpp"
#include "vesk_api/families/replies.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/router.hpp"
#include "dorvek_serial/json.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/presets.hpp"

namespace library_tools_test {

namespace fs = std::filesystem;
namespace api = vesk::api;
using tools_rig::GridRig;
using tools_rig::Out;
using vesk::mcp::SharedGrid;

// A file that can't be opened yields an empty string, not an error. The callers pass the result to
// nlohmann::json::parse, which throws on empty text, so a file that was never written still fails
// its test.
std::string slurp(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// With history left at nullopt the request carries no include_history at all, so the tool's
// default decides. The first test below relies on that default keeping the history.
Out<std::string> save(GridRig& rig, const fs::path& path, std::optional<bool> history = std::nullopt) {
  api::VeskApiSavePatchParams p;
  p.path = path.string();
  p.include_history = history;
  return rig.run<std::string>([&](SharedGrid& g, auto done) { g.save_patch(p, done); });
}

// The path is a plain string because the tool also accepts a shipped preset's name here, as the
// save and load test shows.
Out<std::string> load(GridRig& rig, const std::string& path) {
  api::VeskApiLoadPatchParams p;
  p.path = path;
  return rig.run<std::string>([&](SharedGrid& g, auto done) { g.load_patch(p, done); });
}

// The text goes in unparsed, so a malformed document reaches the tool and is refused there, not in
// this helper.
Out<std::string> set_document(GridRig& rig, std::string text) {
  api::VeskApiSetDocumentParams p;
  p.document = vesk::JsonText{std::move(text)};
  return rig.run<std::string>([&](SharedGrid& g, auto done) { g.set_document(p, done); });
}

Out<std::string> load_preset(GridRig& rig, const std::string& name) {
  api::VeskApiLoadPresetParams p;
  p.name = name;
  return rig.run<std::string>([&](SharedGrid& g, auto done) { g.load_preset(p, done); });
}

// Leaving kind unset asks for the shelves; setting it to Presets asks for the flat preset rows.
// The reply is one type whose payload variant differs, so callers check which alternative they
// hold.
Out<api::LibraryListing> list_library(GridRig& rig, bool presets) {
  api::VeskApiListLibraryParams p;
  if (presets) p.kind = api::LibraryKind::Presets;
  return rig.run<api::LibraryListing>([&](SharedGrid& g, auto done) { g.list_library(p, done); });
}

TEST(PatchTools, SaveAndLoadSayWhereAndHowMuchHistoryCame) {
  GridRig rig;
  // Three adds make three transactions, the number the load reply reports further down.
  for (int i = 0; i < 3; ++i) rig.add("vca");
  const fs::path with = rig.home.path / "with";
  auto saved = save(rig, with);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(*saved, "saved patch to " + (rig.home.path / "with.veskpatch").string());
  EXPECT_TRUE(nlohmann::json::parse(slurp(rig.home.path / "with.veskpatch")).contains("history"));
  // A foreign extension is replaced, not appended to: bare.json is written as bare.veskpatch, and
  // no bare.json may appear.
  ASSERT_TRUE(save(rig, rig.home.path / "bare.json", false));
  EXPECT_FALSE(nlohmann::json::parse(slurp(rig.home.path / "bare.veskpatch")).contains("history"));
  EXPECT_FALSE(fs::exists(rig.home.path / "bare.json"));

  // Loading completes the name as saving did, so the extensionless path finds with.veskpatch and
  // the reply names the real file.
  EXPECT_EQ(*load(rig, with.string()),
            "loaded patch from " + (rig.home.path / "with.veskpatch").string() + " (undo history restored: 3 transactions)");
  EXPECT_EQ(*load(rig, (rig.home.path / "bare").string()),
            "loaded patch from " + (rig.home.path / "bare.veskpatch").string() + " (fresh history)");
  // A shipped name answers its library label.
  const vesk::presets::PresetInfo row = vesk::presets::catalog().front();
  EXPECT_EQ(*load(rig, row.name), "loaded patch from " + row.label() + " (fresh history)");
  EXPECT_EQ(load(rig, (rig.home.path / "gone.veskpatch").string()).error().message,
            "can't read " + (rig.home.path / "gone.veskpatch").string() + " (No such file or directory (os error 2))");
}

TEST(PatchTools, SetDocumentReplacesOrLeavesPatchAndHistoryAlone) {
  GridRig rig;
  rig.add("vca", "amp");
  // Both the serialized document and the history position are captured, so a refusal that had
  // already applied part of the change would show up in one or the other.
  const std::string before = dorvek::serial::to_json_text(rig.doc());
  const size_t position = rig.position();
  // This is well-formed JSON of the wrong shape: nodes is a number. The refusal therefore comes
  // from reading it as a patch, not from JSON syntax.
  auto bad = set_document(rig, R"({"nodes": 3})");
  ASSERT_FALSE(bad);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // detail after it free to vary.
  EXPECT_EQ(bad.error().message.rfind("not a valid patch document: ", 0), 0u) << bad.error().message;
  EXPECT_EQ(dorvek::serial::to_json_text(rig.doc()), before);
  EXPECT_EQ(rig.position(), position);
  // The patch's own document is fed back, so its content gives nothing to tell by; the position of
  // 0 is what shows that the history started afresh.
  auto ok = set_document(rig, rig.service().document_json().dump());
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(*ok, "document replaced");
  EXPECT_EQ(rig.position(), 0u);
}

TEST(PatchTools, LoadPresetIsOneEntryOfTheBuildersAuthorWithoutProvenance) {
  GridRig rig;
  rig.add("vca", "amp");
  const vesk::presets::PresetInfo row = vesk::presets::catalog().front();
  auto r = load_preset(rig, row.name);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->rfind("loaded " + row.name + " (factory, ", 0), 0u) << *r;
  const vesk::TransactionRecord* e = rig.entry();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->label, "load preset " + row.name);
  EXPECT_EQ(e->author, vesk::Author::human());
  EXPECT_FALSE(e->provenance.has_value());
  EXPECT_EQ(load_preset(rig, "x").error().message.rfind("no preset called \"x\" \u2014 presets: ", 0), 0u);
}

TEST(PatchTools, NoneOfTheToolsJournals) {
  GridRig rig;
  rig.add("vca", "amp");
  auto& s = rig.service();
  // Recording has to be on, or the empty journal checked at the end would prove nothing.
  ASSERT_TRUE(s.journal.recording);
  const fs::path file = rig.home.path / "p.veskpatch";
  // The order matters from here: load and import both read the file this writes, and the tagging
  // step needs the preset "mine" saved before it.
  ASSERT_TRUE(save(rig, file));
  ASSERT_TRUE(load(rig, file.string()));
  ASSERT_TRUE(set_document(rig, s.document_json().dump()));
  ASSERT_TRUE(load_preset(rig, vesk::presets::catalog().front().name));
  api::VeskApiImportPatchParams import;
  import.path = file.string();
  ASSERT_TRUE(rig.run<std::string>([&](SharedGrid& g, auto done) { g.import_patch(import, done); }));
  api::VeskApiExportPatchParams exp;
  exp.path = (rig.home.path / "copy").string();
  ASSERT_TRUE(rig.run<std::string>([&](SharedGrid& g, auto done) { g.export_patch(exp, done); }));
  api::VeskApiSavePresetParams preset;
  preset.name = "mine";
  ASSERT_TRUE(rig.run<std::string>([&](SharedGrid& g, auto done) { g.save_preset(preset, done); }));
  api::VeskApiCreateFolderParams folder;
  folder.shelf = "presets";
  folder.folder = "pads";
  EXPECT_EQ(*rig.run<std::string>([&](SharedGrid& g, auto done) { g.create_folder(folder, done); }), "made presets/pads");
  api::VeskApiTagDocumentParams tag;
  // Only shelf and name are given. With no tags in the request the tool clears them, hence the
  // reply below.
  tag.shelf = "presets";
  tag.name = "mine";
  EXPECT_EQ(*rig.run<std::string>([&](SharedGrid& g, auto done) { g.tag_document(tag, done); }), "presets/mine: tags cleared");
  EXPECT_TRUE(s.journal.entries.empty());
  // No sequence number was handed out either, and the next line checks that no request is left
  // open.
  EXPECT_EQ(s.journal.next_seq, 0u);
  EXPECT_FALSE(s.current_request().has_value());
}

TEST(LibraryTools, ListLibraryAnswersTheShelvesOrThePresetRows) {
  GridRig rig;
  auto shelves = list_library(rig, false);
  ASSERT_TRUE(shelves) << shelves.error().message;
  // This must be an ASSERT, since std::get on the other alternative throws.
  ASSERT_TRUE(std::holds_alternative<api::LibraryView>(shelves->payload));
  EXPECT_EQ(std::get<api::LibraryView>(shelves->payload).shelves.size(), 6u);
  auto rows = list_library(rig, true);
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_TRUE(std::holds_alternative<std::vector<api::PresetView>>(rows->payload));
  EXPECT_EQ(std::get<std::vector<api::PresetView>>(rows->payload).size(), vesk::presets::catalog().size());
  // Neither list_library nor list_packs publishes a schema whose root is no object.
  EXPECT_FALSE(api::publishes_output_schema(api::ToolId::list_library));
  EXPECT_FALSE(api::publishes_output_schema(api::ToolId::list_packs));
}

// The served agent service over a headless host, with the tiers given.
struct Served {
  // Members are destroyed in reverse order, so the server goes first, while the host and the home
  // directory it works on still exist.
  tools_rig::Home home;
  std::shared_ptr<vesk::agent::HeadlessHost> host =
      std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
  std::optional<vesk::mcp::Server> server;
  explicit Served(std::string_view tiers) {
    // The outer function builds one grid over the host and returns a factory that captures it, so
    // the sessions made by that factory share the grid. Port 0 lets the system choose a free port,
    // which the tests read back from the server.
    auto spawned = vesk::mcp::Server::spawn(
        [this](std::shared_ptr<dorvek::api::Tiers> t, vesk::mcp::Runtime rt) -> dorvek::api::SessionFactory {
          auto grid = vesk::mcp::service_on(
              host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home.path)), rt, vesk::nodes::shared_registry());
          return [grid, t](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server(grid, t, peer); };
        },
        0, vesk::mcp::parse_tools(tiers));
    // A failed spawn leaves server empty, so each test asserts on it before use.
    if (spawned) server.emplace(std::move(*spawned));
  }
};

TEST(LibraryTools, AForeignOriginWritesNothing) {
  Served served("all");
  ASSERT_TRUE(served.server);
  server_rig::Client c(served.server->port());
  ASSERT_TRUE(c.open());
  const fs::path target = served.home.path / "stolen.veskpatch";
  const std::string call = server_rig::request_body(
      2, "tools/call", {{"name", "save_patch"}, {"arguments", {{"path", target.string()}}}});
  // Only the Origin header sets this call apart from the accepted one below, which reuses the same
  // body and session. The file is checked as well as the status, because a 403 sent after the
  // write would be too late.
  auto refused = c.post(call, {{"Origin", "http://evil.example.com"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_FALSE(fs::exists(target));
  // The same call from this machine writes it.
  server_rig::Client same(served.server->port());
  same.session = c.session;
  auto ok = same.post(call);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200) << ok->body;
  EXPECT_TRUE(fs::exists(target));
}

bool have_node() { return std::system("command -v node >/dev/null 2>&1") == 0; }

TEST(LibraryTools, TheSdkClientListsTheOrganiseTierAndReadsBothListings) {
  const fs::path sdk = VESK_MCP_SDK_DIR;
  if (!have_node()) GTEST_SKIP() << "node is not installed";
  if (!fs::exists(sdk / "node_modules/@modelcontextprotocol/sdk/package.json"))
    GTEST_SKIP() << "@modelcontextprotocol/sdk is not installed in " << sdk.string() << " (run scripts/setup.sh)";
  Served served("organise");
  ASSERT_TRUE(served.server);
  nlohmann::json organise = nlohmann::json::array();
  for (size_t i = 0; i < api::kToolCount; ++i) {
    const auto id = api::ToolId(i);
    // The edit tier is always served beside the tiers asked for.
    const std::string_view tier = api::row(id).tier;
    // Tools without a route are left out of the expected list, even when their tier matches.
    if (api::routed(id) && (tier == "organise" || tier == "edit")) organise.push_back(std::string(api::row(id).name));
  }
  const fs::path spec = served.home.path / "spec.json";
  // The temporary stream is closed at the end of this statement, so the spec is fully on disk
  // before node starts.
  std::ofstream(spec) << nlohmann::json{{"tools", organise}, {"presets", vesk::presets::catalog().size()}}.dump();
  // The time limit keeps a hung client from blocking the test run, and 2>&1 brings node's error
  // text into the output shown on failure.
  const std::string cmd = "timeout 120 node '" VESK_MCP_SDK_LIBRARY "' '" + sdk.string() + "' '" +
                          served.server->endpoint() + "' '" + spec.string() + "' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) output += buf;
  const int status = ::pclose(p);
  // A child ended by a signal has no exit code and counts as -1. The closing message is required
  // too, so a script that stops early with code 0 doesn't pass.
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << output;
  EXPECT_NE(output.find("all checks passed"), std::string::npos) << output;
}

}  // namespace library_tools_test
