// The view tools, the catalogue tools and listen as a client meets them: the agent edit service
// over a headless host with a recording renderer, served on 127.0.0.1 at a free port and called
// over streamable HTTP. The human's edits land between the calls. What the renderer was asked to
// draw stands in for the picture until the window's renderer exists; the files and the wire are
// real, and the outside readers (pngcheck, sndfile-info, soxi, the official SDK client) read them
// when they are installed.

#include "server_rig.hpp"
#include "tools_rig.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dorvek_serial/base64.hpp"
#include "vesk_agent/headless.hpp"
#include "vesk_agent/view.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"
#include "vesk_nodes/table.hpp"

namespace view_server_test {

namespace fs = std::filesystem;
using nlohmann::json;
using server_rig::request_body;
using vesk::NodeId;

// What one tool call answered: the result's content blocks and structured content, or the error.
struct Answer {
  // Set only at the end of Session::call, so an HTTP failure, a protocol error and a tool's own
  // refusal all leave it false and put their text in error.
  bool ok = false;
  json content;     // the content blocks
  json value;       // structured content, else the first text block parsed, else that text
  std::string text;  // the first text block
  std::string error;
};

struct Session {
  server_rig::ToolClient tools;
  explicit Session(uint16_t port) : tools(port) {}

  // Three layers can fail, and they are checked from the outside in: the HTTP status, the error
  // member of the JSON-RPC body, then the isError flag of a result that is otherwise normal. Only
  // the last gives the tool's bare text, which is what the tests compare word for word; a protocol
  // error is dumped as JSON.
  Answer call(const std::string& tool, json args = json::object()) {
    Answer a;
    const auto r = tools.post_call(tool, std::move(args));
    if (!r || r->status != 200) {
      a.error = r ? r->body : "no answer";
      return a;
    }
    const json body = json::parse(r->body);
    if (body.contains("error")) {
      a.error = body["error"].dump();
      return a;
    }
    const json& result = body.at("result");
    a.content = result.at("content");
    a.text = a.content.at(0).value("text", "");
    if (result.value("isError", false)) {
      a.error = a.text;
      return a;
    }
    a.ok = true;
    a.value = server_rig::reply_value(result);
    return a;
  }
  // Without arguments this reads the camera and changes nothing. A failure is reported with
  // EXPECT, since gtest's ASSERT can't be used in a function that returns a value, and the caller
  // then gets a null value.
  json camera(json args = json::object()) {
    const Answer a = call("camera", std::move(args));
    EXPECT_TRUE(a.ok) << a.error;
    return a.value;
  }
};

// The floats are widened to double inside the JSON. Values such as 0.5 and 1.5 are exact in
// binary, so the tests can compare whole objects with ==.
json cam(float x, float y, float zoom) { return json{{"x", x}, {"y", y}, {"zoom", zoom}}; }

// The member order matters. The home folder comes first and so is destroyed last, after the
// storage that lives in it, and reg must exist before host is built from it. Tests assert server
// before anything else, because port() dereferences it unchecked.
struct Served {
  tools_rig::Home home;
  const vesk::Registry& reg = vesk::nodes::shared_registry();
  std::shared_ptr<vesk::agent::HeadlessHost> host = std::make_shared<vesk::agent::HeadlessHost>(reg);
  std::shared_ptr<vesk::agent::RecordingRenderer> renderer = std::make_shared<vesk::agent::RecordingRenderer>();
  std::shared_ptr<vesk::mcp::SharedGrid> grid;
  std::optional<vesk::mcp::Server> server;

  Served() {
    host->set_view_renderer(renderer);
    // The service is built inside this callback because its runtime comes from serve_tools, which
    // also fills in grid. The host is kept outside, so a test can edit the document directly while
    // the server runs on it.
    server = server_rig::serve_tools(grid, [this](vesk::mcp::Runtime runtime) {
      return vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home.path)),
                                   std::move(runtime), vesk::nodes::shared_registry());
    });
  }
  ~Served() {
    // The server is stopped before any member goes, as its service uses the host and the home
    // folder.
    if (server) server->shutdown();
  }
  uint16_t port() const { return server->port(); }
  // This reads the service without its guard, so it is for moments when no tool call is running.
  vesk::agent::GridService& service() { return grid->grid()->unguarded(); }

  // The human's canvas edits.
  NodeId add(std::string_view kind, std::string name, vesk::Pos at = {}, NodeId scope = vesk::kRootId) {
    // The guard is held only for this function. It must be released before the next tool call,
    // which needs the same document.
    auto guard = host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    // A subgrid has an insert call of its own. For other kinds the result is dereferenced without
    // a check, so the kind must be one the registry knows. Both ways end in the Rename below,
    // which gives the block the name that replies quote.
    const NodeId id = kind == "subgrid" ? b.insert_subgrid_shell(scope, name, at) : *b.add_node_at(scope, kind, at);
    (void)b.apply(vesk::cmd::Rename{id, std::move(name)});
    return id;
  }
  void remove(NodeId id) {
    auto guard = host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    const vesk::NodeRecord* record = b.doc().node(id);
    ASSERT_TRUE(record && record->owner);
    // The removal is applied in the scope that owns the block, so a block inside a subgrid can be
    // removed as well as one at the root. ASSERT works here because the function returns void.
    ASSERT_TRUE(b.apply_in(*record->owner, vesk::cmd::RemoveNode{id}));
  }
  // The tests take this together with text() before and after a run of view calls: equal values
  // mean that neither the history nor the document was touched.
  size_t position() const { return host->document()->builder().history_position(); }
  std::string text() const { return dorvek::serial::to_json_text(*host->snapshot()); }
  // When nothing was drawn this gives a default Shown and doesn't call back() on an empty list. A
  // default also has an empty selection, so the tests assert that the screenshot succeeded before
  // they look at it.
  vesk::agent::RecordingRenderer::Shown last_shown() const {
    const auto all = renderer->shown();
    return all.empty() ? vesk::agent::RecordingRenderer::Shown{} : all.back();
  }
};

// The shell's "command -v" exits with 0 only if it finds the program. The name goes into the
// command unquoted, so pass a plain program name.
bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

// This collects standard output only; commands that report on standard error add 2>&1 themselves.
// A line longer than the buffer arrives in several pieces, which the appending joins again. The
// exit status is dropped, and a command that can't be started gives an empty string.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

// The server runs inside the test process, so getpid() here gives the same number as in the file
// names it writes.
fs::path screenshot_path(uint64_t n) {
  return fs::temp_directory_path() / ("vesk-screenshot-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".png");
}

// ---- Scopes, clips and cameras ------------------------------------------------------------

TEST(ViewOverHttp, EnteringAndLeavingKeepsACameraPerLevelAndAClipKeepsTheDepth) {
  Served s;
  ASSERT_TRUE(s.server);
  const NodeId x = s.add("subgrid", "x", {4, 0});
  const NodeId y = s.add("subgrid", "y", {0, 0}, x);
  const NodeId c = s.add("clip", "c", {8, 0});
  const NodeId lpf = s.add("svf", "lpf", {12, 0});
  const NodeId gain = s.add("gain", "vca", {0, 4}, x);
  Session a(s.port());
  // The position and the text are taken after the setup edits, so the comparison at the end covers
  // just the view calls.
  const size_t position = s.position();
  const std::string before = s.text();

  EXPECT_EQ(a.camera(cam(2, 3, 0.5f)), cam(2, 3, 0.5f));
  ASSERT_TRUE(a.call("select", {{"nodes", {lpf.text()}}}).ok);
  EXPECT_EQ(a.call("enter_scope", {{"node", x.text()}}).value, "viewing subgrid 'x' (depth 1)");
  EXPECT_EQ(a.camera(), cam(0, 0, 1)) << "entering centres the camera at zoom 1";
  ASSERT_TRUE(a.call("screenshot").ok);
  EXPECT_TRUE(s.last_shown().selection.empty()) << "entering empties the selection";
  EXPECT_EQ(s.last_shown().scope_path, std::vector<NodeId>{x});
  // Only x is sent, so y and zoom stay as entering left them. This also gives the level a camera
  // of its own, which must come back after the visit to the subgrid inside it.
  EXPECT_EQ(a.camera({{"x", 1.5}}), cam(1.5f, 0, 1));
  EXPECT_EQ(a.call("enter_scope", {{"node", y.text()}}).value, "viewing subgrid 'y' (depth 2)");
  // The gain sits in x, but the view is now in y, which is empty. So the block is found and named,
  // yet refused, and the list of what can be entered reads "none".
  EXPECT_EQ(a.call("enter_scope", {{"node", gain.text()}}).error,
            "node vca (" + gain.text() + ") is not a subgrid or clip of the viewed scope (subgrid 'y'); enterable here: none");
  EXPECT_EQ(a.call("leave_scope").value, "viewing subgrid 'x' (depth 1)");
  EXPECT_EQ(a.camera(), cam(1.5f, 0, 1));
  EXPECT_EQ(a.call("leave_scope").value, "viewing root (depth 0)");
  // The root still has the camera from before the first enter_scope, though x had another one in
  // the meantime.
  EXPECT_EQ(a.camera(), cam(2, 3, 0.5f));
  EXPECT_EQ(a.call("leave_scope").error, "already viewing the root scope");

  // A clip opens without changing the depth; leaving closes it and nothing else.
  EXPECT_EQ(a.call("enter_scope", {{"node", c.text()}}).value, "viewing clip 'c' in root (depth 0)");
  // Unlike a subgrid, a clip gets no camera of its own: the root's stays in force.
  EXPECT_EQ(a.camera(), cam(2, 3, 0.5f));
  ASSERT_TRUE(a.call("screenshot").ok);
  EXPECT_EQ(s.last_shown().open_clip, c);
  EXPECT_EQ(a.call("leave_scope").value, "viewing root (depth 0)");
  EXPECT_EQ(a.call("leave_scope").error, "already viewing the root scope");
  // Entering a subgrid while a clip is open closes the clip.
  ASSERT_TRUE(a.call("enter_scope", {{"node", c.text()}}).ok);
  EXPECT_EQ(a.call("enter_scope", {{"node", x.text()}}).value, "viewing subgrid 'x' (depth 1)");
  ASSERT_TRUE(a.call("screenshot").ok);
  EXPECT_EQ(s.last_shown().open_clip, std::nullopt);
  // This goes back to the root, so the refusal below names the root and lists what can be entered
  // there.
  ASSERT_TRUE(a.call("leave_scope").ok);

  // The list holds x and c but not y, which lies inside x, nor the block that was asked for.
  EXPECT_EQ(a.call("enter_scope", {{"node", lpf.text()}}).error,
            "node lpf (" + lpf.text() + ") is not a subgrid or clip of the viewed scope (root); enterable here: x (" +
                x.text() + "), c (" + c.text() + ")");
  EXPECT_EQ(a.call("enter_scope", {{"node", "99:0"}}).error, "no node 99:0 in the graph (see get_graph)");

  // The view is the agent's alone: no entry, no journal, the document as it was.
  EXPECT_EQ(s.position(), position);
  EXPECT_EQ(s.text(), before);
  EXPECT_TRUE(a.call("journal").value.at("entries").empty());
}

TEST(ViewOverHttp, TheRepairFollowsRemovedShellsClipsAndSelections) {
  Served s;
  ASSERT_TRUE(s.server);
  const NodeId x = s.add("subgrid", "x", {4, 0});
  const NodeId y = s.add("subgrid", "y", {0, 0}, x);
  const NodeId a1 = s.add("lfo", "a", {0, 0});
  const NodeId b1 = s.add("lfo", "b", {4, 4});
  const NodeId c1 = s.add("lfo", "c", {8, 8});
  Session a(s.port());

  // Two levels entered, the inner shell removed: back in the outer one, camera reset.
  ASSERT_TRUE(a.call("enter_scope", {{"node", x.text()}}).ok);
  ASSERT_TRUE(a.call("enter_scope", {{"node", y.text()}}).ok);
  // The camera is moved away from its default, so that the reset seen after the removal can't be a
  // value that was there all along.
  a.camera(cam(5, 5, 2));
  // The removal goes straight to the host and tells the session nothing. The view is put right by
  // the time the next call answers.
  s.remove(y);
  EXPECT_EQ(a.camera(), cam(0, 0, 1));
  EXPECT_EQ(a.call("leave_scope").value, "viewing root (depth 0)") << "one level was left";
  // One level entered and its shell removed: back at the top, selection empty.
  ASSERT_TRUE(a.call("enter_scope", {{"node", x.text()}}).ok);
  a.camera(cam(5, 5, 2));
  s.remove(x);
  // This time a screenshot is the first call after the removal, so the repair has to have happened
  // before the renderer is asked to draw, not just for a camera call.
  ASSERT_TRUE(a.call("screenshot").ok);
  EXPECT_TRUE(s.last_shown().scope_path.empty());
  EXPECT_EQ(a.camera(), cam(0, 0, 1));
  EXPECT_EQ(a.call("leave_scope").error, "already viewing the root scope");

  // Removed blocks leave the selection, the rest in order.
  EXPECT_EQ(a.call("select", {{"nodes", {c1.text(), a1.text(), b1.text()}}}).value, "selected c, a, b");
  s.remove(a1);
  ASSERT_TRUE(a.call("screenshot").ok);
  // The selection was c, a, b; with a gone, c and b stay in that order.
  EXPECT_EQ(s.last_shown().selection, (std::vector<NodeId>{c1, b1}));
}

TEST(ViewOverHttp, CameraChecksEachPartAndARefusalChangesNothing) {
  Served s;
  ASSERT_TRUE(s.server);
  Session a(s.port());
  struct Case {
    json args;
    std::string error;  // empty: accepted
  };
  // Both ends of the zoom range are accepted: 0.05 and 3 pass, 0.049 and 3.5 don't.
  const Case cases[] = {
      {{{"zoom", 0.05}}, ""},
      {{{"zoom", 3}}, ""},
      {{{"zoom", 0.049}}, "zoom must be in [0.05, 3], got 0.049"},
      {{{"zoom", 0.04}}, "zoom must be in [0.05, 3], got 0.04"},
      {{{"zoom", 3.5}}, "zoom must be in [0.05, 3], got 3.5"},
      // A number no 32-bit float holds is refused by the argument reader, before the camera.
      {{{"x", 1e39}}, "failed to deserialize parameters: invalid value: floating point `1e39`, expected f32"},
      {{{"x", 1}, {"zoom", 9}}, "zoom must be in [0.05, 3], got 9"},
  };
  for (const Case& c : cases) {
    // Every round starts from the same camera, because an accepted case moves it and the refused
    // one after it is checked against this value.
    a.camera(cam(1, 2, 1));
    const Answer got = a.call("camera", c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(got.ok) << c.args << ": " << got.error;
    } else {
      EXPECT_EQ(got.error, c.error) << c.args;
      EXPECT_EQ(a.camera(), cam(1, 2, 1)) << c.args << " changed the camera";
    }
  }
  // What no JSON number can say, the service checks all the same, x before y before zoom.
  constexpr float inf = std::numeric_limits<float>::infinity();
  // JSON has no infinity or NaN, so these rows skip HTTP and call the grid directly. Rows with
  // several bad parts pin the order of the checks: with y = -inf and zoom = 9, the message is
  // about y.
  struct Unsendable {
    std::optional<float> x, y, zoom;
    std::string error;
  };
  const Unsendable unsendable[] = {
      {inf, std::nullopt, std::nullopt, "camera x must be finite, got inf"},
      {1.0f, -inf, 9.0f, "camera y must be finite, got -inf"},
      {std::nullopt, std::nullopt, std::nanf(""), "camera zoom must be finite, got NaN"},
      {inf, std::nanf(""), 9.0f, "camera x must be finite, got inf"},
  };
  for (const Unsendable& u : unsendable) {
    std::promise<tools_rig::Out<vesk::api::CameraView>> answered;
    vesk::api::VeskApiCameraParams params;
    params.x = u.x;
    params.y = u.y;
    params.zoom = u.zoom;
    // The answer comes through a callback, so a promise carries it back to this thread. The
    // callback holds answered by reference, which is fine because the get() below waits for it.
    s.grid->camera(params, [&](tools_rig::Out<vesk::api::CameraView> r) { answered.set_value(std::move(r)); });
    const auto r = answered.get_future().get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, u.error);
    // None of the rows is accepted, so the camera is still where the last refused case above left
    // it.
    EXPECT_EQ(a.camera(), cam(1, 2, 1));
  }

  a.camera(cam(1, 2, 0.5f));
  EXPECT_EQ(a.camera({{"x", 7}}), cam(7, 2, 0.5f)) << "x alone keeps y and zoom";
  // Nothing has been selected in this test, so there is nothing to frame. The call is refused and
  // does not fall back to the whole graph.
  EXPECT_EQ(a.call("camera", {{"fit", "selection"}}).error,
            "nothing is selected \u2014 `fit: graph` frames the whole graph, or select nodes first");
  // The fit would replace the zoom, but the zoom is checked first, so a value out of range refuses
  // the call anyway.
  EXPECT_EQ(a.call("camera", {{"zoom", 4}, {"fit", "graph"}}).error, "zoom must be in [0.05, 3], got 4");
}

TEST(ViewOverHttp, AFitFramesInAViewEditorAndTheScreenshotDrawsTheSameFrame) {
  Served s;
  ASSERT_TRUE(s.server);
  const NodeId far = s.add("lfo", "far", {60, 30});
  const NodeId near = s.add("gain", "near", {2, 2});
  (void)s.add("svf", "mid", {30, 10});
  Session a(s.port());

  // The whole graph: a view editor framing the same document gives the pan the screenshot shows.
  const json fitted = a.camera({{"x", 500}, {"fit", "graph"}});
  // A failed camera call returns null, and at() would throw on that; the assertion stops here with
  // a clearer message.
  ASSERT_TRUE(fitted.is_object());
  EXPECT_LT(fitted.at("zoom").get<float>(), 1.0f) << "a wide patch is framed below 100%";
  EXPECT_GT(fitted.at("x").get<float>(), 2.0f);
  EXPECT_LT(fitted.at("x").get<float>(), 62.0f) << "x was set, then the fit won";
  EXPECT_EQ(a.camera(), fitted);
  ASSERT_TRUE(a.call("screenshot").ok);
  const vesk::agent::RecordingRenderer::Shown shown = s.last_shown();
  {
    auto rebuilt = vesk::GraphBuilder::from_document(s.reg, *s.host->snapshot());
    ASSERT_TRUE(rebuilt);
    // The editor takes over a copy rebuilt from a snapshot, so framing here leaves the served
    // document as it is.
    vesk::editor::Editor view(std::move(*rebuilt), s.reg,
                              vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(s.home.path)));
    // The viewport must be the 1280 by 800 the screenshot is drawn with. The fit depends on it,
    // and another size would give another zoom and pan.
    view.set_viewport(vesk::editor::Rect{0, 0, 1280, 800});
    view.zoom_to_fit_scope();
    EXPECT_FLOAT_EQ(shown.zoom, view.zoom);
    EXPECT_NEAR(shown.pan.first, view.pan.first, 0.01);
    EXPECT_NEAR(shown.pan.second, view.pan.second, 0.01);
    // center = ((640, 400) − pan) ÷ zoom ÷ 36
    EXPECT_NEAR(fitted.at("x").get<float>(), (640 - view.pan.first) / view.zoom / 36, 1e-4);
    // The formula undoes the pan: with zoom 0.5 and a pan of 604 across, (640 - 604) / 0.5 / 36
    // gives back a centre of 2.
    EXPECT_NEAR(fitted.at("y").get<float>(), (400 - view.pan.second) / view.zoom / 36, 1e-4);
  }
  // One small block: never magnified past 100%.
  ASSERT_TRUE(a.call("select", {{"nodes", {near.text()}}}).ok);
  const json one = a.camera({{"fit", "selection"}});
  EXPECT_EQ(one.at("zoom"), 1.0);
  // The camera gives the centre of the frame, so x must lie to the right of 2, where the block
  // begins.
  EXPECT_GT(one.at("x").get<float>(), 2.0f);
  EXPECT_LT(one.at("x").get<float>(), 6.0f);
  ASSERT_TRUE(a.call("select", {{"nodes", {near.text(), far.text()}}}).ok);
  const json two = a.camera({{"fit", "selection"}});
  // The blocks start 58 units apart, from 2 to 60. At 36 points a unit that is 2088 points, more
  // than the 1280 of the view, so the zoom must fall below 1.
  EXPECT_LT(two.at("zoom").get<float>(), 1.0f);
}

TEST(ViewOverHttp, SelectKeepsTheOrderGivenAndOnlyTheViewedScope) {
  Served s;
  ASSERT_TRUE(s.server);
  const NodeId lfo = s.add("lfo", "lfo 1");
  const NodeId vca = s.add("gain", "vca 2");
  const NodeId x = s.add("subgrid", "x", {4, 0});
  const NodeId inner = s.add("gain", "inner", {0, 0}, x);
  Session a(s.port());
  EXPECT_EQ(a.call("select", {{"nodes", {lfo.text(), vca.text()}}}).value, "selected lfo 1, vca 2");
  // A repeated block is kept, both in the reply and in the session's list checked below.
  EXPECT_EQ(a.call("select", {{"nodes", {vca.text(), lfo.text(), vca.text()}}}).value, "selected vca 2, lfo 1, vca 2");
  // One block from another scope refuses the whole list, although the first one is in view.
  EXPECT_EQ(a.call("select", {{"nodes", {lfo.text(), inner.text()}}}).error,
            "node inner (" + inner.text() + ") is not in the viewed scope (root) \u2014 enter_scope/leave_scope first");
  EXPECT_EQ(a.call("select", {{"nodes", {"5:7"}}}).error, "no node 5:7 in the graph (see get_graph)");
  EXPECT_EQ(s.service().session.selection, (std::vector<NodeId>{vca, lfo, vca})) << "a refusal keeps the old selection";
  ASSERT_TRUE(a.call("screenshot").ok);
  // The session holds vca, lfo, vca. The renderer gets vca, lfo: the first mention keeps its place
  // and the repeat is dropped.
  EXPECT_EQ(s.last_shown().selection, (std::vector<NodeId>{vca, lfo})) << "the editor selects each block once";
  // An empty list is a valid request that clears the selection, not an error.
  EXPECT_EQ(a.call("select", {{"nodes", json::array()}}).value, "selection cleared");
  ASSERT_TRUE(a.call("enter_scope", {{"node", x.text()}}).ok);
  // The rule works in both directions: from inside the subgrid, a block at the root can't be
  // selected.
  EXPECT_EQ(a.call("select", {{"nodes", {lfo.text()}}}).error,
            "node lfo 1 (" + lfo.text() + ") is not in the viewed scope (subgrid 'x') \u2014 enter_scope/leave_scope first");
  EXPECT_EQ(a.call("select", {{"nodes", {inner.text()}}}).value, "selected inner");
}

// ---- Screenshots --------------------------------------------------------------------------

TEST(ScreenshotOverHttp, TheRendererIsAskedForTheSessionsViewAndTheFilesAreNumberedInOrder) {
  Served s;
  ASSERT_TRUE(s.server);
  const NodeId lfo = s.add("lfo", "lfo");
  const NodeId x = s.add("subgrid", "x", {4, 0});
  Session a(s.port());
  const std::string before = s.text();
  const size_t position = s.position();

  // This tells which number the next screenshot will take without using it up. The tests ask for
  // it and don't assume 0, because earlier tests in the same process have already moved it on.
  const uint64_t n = vesk::agent::next_screenshot_number();
  const Answer first = a.call("screenshot");
  ASSERT_TRUE(first.ok) << first.error;
  ASSERT_EQ(first.content.size(), 2u);
  EXPECT_EQ(first.content[0]["type"], "text");
  EXPECT_EQ(first.content[1]["type"], "image");
  EXPECT_EQ(first.content[1]["mimeType"], "image/png");
  const fs::path path0 = screenshot_path(n);
  // The size is in pixels: 1280 by 800 points at 1.25 pixels per point make 1600 by 1000.
  EXPECT_EQ(first.text, "screenshot: 1600x1000 px of root (camera x=0.00 y=0.00 zoom=1.00); also saved to " +
                            path0.string());
  std::ifstream in(path0, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(dorvek::serial::base64(bytes), first.content[1]["data"].get<std::string>()) << "the image is the file's bytes";
  struct stat st {};
  ASSERT_EQ(::stat(path0.c_str(), &st), 0);
  // Only the owner may read or write the file, which lies in the shared temporary folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  vesk::agent::RecordingRenderer::Shown shown = s.last_shown();
  EXPECT_EQ(shown.width, 1280.0f);
  EXPECT_EQ(shown.height, 800.0f);
  EXPECT_EQ(shown.pixels_per_point, 1.25f);
  EXPECT_EQ(shown.viewport, (vesk::editor::Rect{0, 0, 1280, 800}));
  EXPECT_FALSE(shown.frame_pending);
  // A camera at 0, 0 puts the origin in the middle of the view, and half of 1280 by 800 is 640,
  // 400.
  EXPECT_EQ(shown.pan, std::make_pair(640.0f, 400.0f));
  EXPECT_TRUE(shown.modulation_wires);

  // The session's camera, scope, selection and switch, whatever the human's editor shows.
  EXPECT_EQ(a.call("show_modulation_wires", {{"on", false}}).value,
            "modulation wires hidden \u2014 depths read off the knob rings");
  ASSERT_TRUE(a.call("select", {{"nodes", {lfo.text()}}}).ok);
  a.camera(cam(2, -1, 0.5f));
  const Answer second = a.call("screenshot");
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(second.text, "screenshot: 1600x1000 px of root (camera x=2.00 y=-1.00 zoom=0.50); also saved to " +
                             screenshot_path(n + 1).string());
  shown = s.last_shown();
  EXPECT_FALSE(shown.modulation_wires);
  EXPECT_EQ(shown.selection, std::vector<NodeId>{lfo});
  EXPECT_EQ(shown.zoom, 0.5f);
  // The pan is the middle of the view less the camera position times 36 times the zoom. For x = 2
  // at zoom 0.5 that is 640 - 36 = 604; y = -1 moves the other way, 400 + 18 = 418.
  EXPECT_EQ(shown.pan, std::make_pair(640.0f - 0.5f * 2 * 36, 400.0f + 0.5f * 36));
  EXPECT_EQ(a.call("show_modulation_wires", {{"on", true}}).value, "modulation wires shown");
  ASSERT_TRUE(a.call("enter_scope", {{"node", x.text()}}).ok);
  const Answer third = a.call("screenshot");
  ASSERT_TRUE(third.ok);
  // rfind with start position 0 can match only at the beginning, so it tests for a prefix. The
  // file path after it is left out of the comparison.
  EXPECT_EQ(third.text.rfind("screenshot: 1600x1000 px of subgrid 'x' (camera x=0.00 y=0.00 zoom=1.00)", 0), 0u);

  if (have("pngcheck")) {
    const std::string out = run("pngcheck '" + path0.string() + "' 2>&1");
    EXPECT_NE(out.find("OK:"), std::string::npos) << out;
    EXPECT_NE(out.find("(1600x1000,"), std::string::npos) << out;
  } else {
    std::cout << "pngcheck is missing (apt install pngcheck): the PNG is not checked from outside\n";
  }
  EXPECT_EQ(s.position(), position);
  EXPECT_EQ(s.text(), before);
  EXPECT_TRUE(a.call("journal").value.at("entries").empty());
  // The test took three screenshots, numbered n to n + 2. They are outside the home folder, so
  // they have to be removed here.
  for (uint64_t i = n; i < n + 3; ++i) fs::remove(screenshot_path(i));
}

TEST(ScreenshotOverHttp, ANamePlantedInTheTemporaryFolderIsPassedOverNeverWrittenThrough) {
  Served s;
  ASSERT_TRUE(s.server);
  Session a(s.port());
  // The next two names are occupied beforehand, n by a plain file and n + 1 by a link, so the
  // screenshot has to end up at n + 2.
  const uint64_t n = vesk::agent::next_screenshot_number();
  const fs::path planted = screenshot_path(n);
  const fs::path linked = screenshot_path(n + 1);
  const fs::path target = s.home.path / "victim";
  std::ofstream(planted) << "planted";
  // The link's target exists and has known contents, so a write that followed the link would show
  // up as changed text.
  std::ofstream(target) << "victim";
  fs::create_symlink(target, linked);
  const Answer shot = a.call("screenshot");
  ASSERT_TRUE(shot.ok) << shot.error;
  EXPECT_NE(shot.text.find(screenshot_path(n + 2).string()), std::string::npos) << shot.text;
  std::string kept;
  std::ifstream(planted) >> kept;
  EXPECT_EQ(kept, "planted");
  std::ifstream(target) >> kept;
  EXPECT_EQ(kept, "victim");
  // Removing n + 1 deletes the link and not the file it points to, which lies in the home folder.
  for (uint64_t i = n; i < n + 3; ++i) fs::remove(screenshot_path(i));
}

TEST(ScreenshotOverHttp, AFailingRendererOrNoneAnswersItsTextAndWritesNothing) {
  Served s;
  ASSERT_TRUE(s.server);
  Session a(s.port());
  // A camera other than the default lets the check after the failure show that the view was left
  // alone.
  a.camera(cam(3, 4, 2));
  const uint64_t n = vesk::agent::next_screenshot_number();
  s.renderer->fail_with("the GPU device was lost");
  EXPECT_EQ(a.call("screenshot").error, "the GPU device was lost");
  EXPECT_FALSE(fs::exists(screenshot_path(n)));
  // The failed call used up no number, so the next picture that succeeds is still n.
  EXPECT_EQ(vesk::agent::next_screenshot_number(), n);
  EXPECT_EQ(a.camera(), cam(3, 4, 2));
  // Having no renderer at all is a different case from one that fails, with a message that points
  // the caller to get_graph.
  s.host->set_view_renderer(nullptr);
  EXPECT_EQ(a.call("screenshot").error,
            "can't render the editor offscreen \u2014 this server has no GPU renderer; get_graph describes the patch "
            "instead");
  EXPECT_FALSE(fs::exists(screenshot_path(n)));
}

// ---- The catalogue ------------------------------------------------------------------------

TEST(CatalogueOverHttp, ListModulesMirrorsTheDeclarationsInKindOrder) {
  Served s;
  ASSERT_TRUE(s.server);
  Session a(s.port());
  const Answer listed = a.call("list_modules");
  ASSERT_TRUE(listed.ok) << listed.error;
  const json& kinds = listed.value;
  ASSERT_TRUE(kinds.is_array());
  // There is one entry for each declared kind. The strict comparison in the loop below also rules
  // out a kind listed twice.
  EXPECT_EQ(kinds.size(), s.reg.specs().size());
  for (size_t i = 1; i < kinds.size(); ++i)
    EXPECT_LT(kinds[i - 1].at("kind").get<std::string>(), kinds[i].at("kind").get<std::string>());
  // An unknown kind gives null, which has no members, so the checks on the result fail instead of
  // passing quietly.
  const auto find = [&](std::string_view kind) {
    for (const json& k : kinds)
      if (k.at("kind") == kind) return k;
    return json();
  };
  const json sine = find("sine_osc");
  ASSERT_TRUE(sine.is_object());
  EXPECT_FALSE(sine.contains("arrays")) << "a kind without arrays has no arrays member";
  bool cutoff = false;
  const json svf = find("svf");
  for (const json& p : svf.at("params"))
    if (p.at("name") == "cutoff") {
      cutoff = true;
      EXPECT_EQ(p.at("unit"), "hz");
      EXPECT_EQ(p.at("taper"), "log");
      EXPECT_EQ(p.at("port"), "cutoff");
      EXPECT_EQ(p.at("default"), 4000.0);
      EXPECT_FALSE(p.contains("labels"));
    }
  // Without this flag the checks inside the loop would pass unseen if svf had no parameter named
  // cutoff. The flags labelled, notes and bare below do the same job for their loops.
  EXPECT_TRUE(cutoff);
  bool labelled = false;
  for (const json& k : kinds)
    for (const json& p : k.at("params")) {
      EXPECT_TRUE(p.contains("taper") && p.contains("unit") && p.contains("default")) << p;
      if (p.contains("labels")) {
        labelled = true;
        EXPECT_EQ(p.at("taper"), "stepped") << k.at("kind") << " " << p;
      }
    }
  EXPECT_TRUE(labelled) << "a selector lists its labels";
  bool notes = false;
  // A kind without arrays leaves the member out altogether, so an empty list stands in for it
  // here.
  for (const json& k : kinds)
    for (const json& arr : k.value("arrays", json::array()))
      if (arr.at("kind") == "notes") {
        notes = true;
        EXPECT_TRUE(arr.at("default").empty()) << k.at("kind");
      }
  EXPECT_TRUE(notes);
  bool bare = false;
  for (const json& k : kinds) {
    // Here a missing value is written as null and the member stays, unlike arrays; at() would
    // throw if it were left out.
    if (k.at("primary_in").is_null()) bare = true;
    // This is a closed list of what a port may contain. A new member in the reply fails here until
    // its name is added.
    for (const json& p : k.at("ports"))
      for (const auto& [key, v] : p.items())
        EXPECT_TRUE(key == "name" || key == "dir" || key == "knob" || key == "signal" || key == "channels" ||
                    key == "switches_mode")
            << key;
  }
  EXPECT_TRUE(bare) << "a kind without a primary path writes null";
}

TEST(CatalogueOverHttp, BrowserSearchWritesKindCategoryDescriptionAndTheKnobThatMatched) {
  Served s;
  ASSERT_TRUE(s.server);
  Session a(s.port());
  const Answer filt = a.call("browser_search", {{"query", "filt"}});
  ASSERT_TRUE(filt.ok) << filt.error;
  ASSERT_FALSE(filt.value.empty());
  // The dash takes several bytes in UTF-8 and std::regex works on single chars. It matches as a
  // plain sequence, but inside a bracket class it would fall apart into separate bytes.
  const std::regex line("[a-z0-9_]+ \u2014 [A-Za-z/ ]+ \u2014 .+");
  for (const json& l : filt.value) EXPECT_TRUE(std::regex_match(l.get<std::string>(), line)) << l;
  const Answer cutoff = a.call("browser_search", {{"query", "cutoff"}});
  ASSERT_TRUE(cutoff.ok);
  bool knob = false;
  for (const json& l : cutoff.value)
    if (l.get<std::string>().find(" \u2014 knob cutoff") != std::string::npos) knob = true;
  EXPECT_TRUE(knob) << cutoff.value;
  const Answer sine = a.call("browser_search", {{"query", "sine_osc"}});
  ASSERT_TRUE(sine.ok);
  // A query that is the exact name of a kind has to put that kind first.
  EXPECT_EQ(sine.value.at(0).get<std::string>().rfind("sine_osc \u2014 Oscillator \u2014 ", 0), 0u) << sine.value;
  // A query that is empty or only blanks finds nothing; it neither lists everything nor fails.
  for (const char* blank : {"", "   "}) EXPECT_EQ(a.call("browser_search", {{"query", blank}}).value, json::array());
}

TEST(CatalogueOverHttp, GetGraphAndGetDocumentReadTheLivePatch) {
  Served s;
  ASSERT_TRUE(s.server);
  const NodeId lfo = s.add("lfo", "wobble");
  Session a(s.port());
  const Answer graph = a.call("get_graph");
  ASSERT_TRUE(graph.ok) << graph.error;
  ASSERT_EQ(graph.value.at("nodes").size(), 1u);
  EXPECT_EQ(graph.value.at("nodes")[0].at("id"), lfo.text());
  const Answer doc = a.call("get_document");
  ASSERT_TRUE(doc.ok) << doc.error;
  // Both sides are compared as parsed JSON, so layout and the order of members don't count.
  EXPECT_EQ(doc.value, json::parse(s.text()));
}

// ---- Listening ----------------------------------------------------------------------------

TEST(ListenOverHttp, TheWavReadsBackAs48kStereo16BitAndTheSummaryIsTheRecordsText) {
  Served s;
  ASSERT_TRUE(s.server);
  const NodeId osc = s.add("sine_osc", "osc");
  const NodeId level = s.add("gain", "level", {4, 0});
  const NodeId out = s.add("audio_out", "out", {8, 0});
  {
    // The inner block releases the document before the first tool call, which needs it.
    auto guard = s.host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    ASSERT_TRUE(b.connect_in(vesk::kRootId, {osc, "out"}, {level, "in"}));
    ASSERT_TRUE(b.connect_in(vesk::kRootId, {level, "out"}, {out, "in"}));
  }
  Session a(s.port());
  // The level fixes the loudness: a sine scaled by 0.25 should show up with that peak in the
  // summary, in its strongest partial and in the file.
  ASSERT_TRUE(a.call("set_param", {{"node", level.text()}, {"control", "level"}, {"value", 0.25}}).ok);

  const Answer heard = a.call("listen", {{"seconds", 1}});
  ASSERT_TRUE(heard.ok) << heard.error;
  ASSERT_EQ(heard.content.size(), 2u);
  EXPECT_EQ(heard.content[0]["type"], "text");
  EXPECT_EQ(heard.content[1]["type"], "audio");
  EXPECT_EQ(heard.content[1]["mimeType"], "audio/wav");
  std::smatch m;
  // The match results point into the string that was searched, so it needs a name and must outlive
  // m. The groups are 1 rms, 2 peak, 3 centroid, then 4 and 5 for the frequency and size of the
  // strongest peak.
  const std::string summary = heard.text;
  ASSERT_TRUE(std::regex_match(summary, m,
                               std::regex("listened 1\\.00 s @ 48000 Hz \u2014 rms (\\d\\.\\d{3}), peak (\\d\\.\\d{3}), "
                                          "spectral centroid (\\d+\\.\\d) Hz; top peaks: (\\d+\\.\\d) Hz @ "
                                          "(\\d\\.\\d{3})(, \\d+\\.\\d Hz @ \\d\\.\\d{3})*")))
      << summary;
  EXPECT_NEAR(std::stod(m[2]), 0.25, 0.01) << "a sine of amplitude A peaks at about A";
  // The rms of a sine is its peak divided by the square root of two, here about 0.177.
  EXPECT_NEAR(std::stod(m[1]), 0.25 / std::sqrt(2.0), 0.01);
  // The test sets no pitch, so 440 Hz is what the oscillator plays by default.
  EXPECT_NEAR(std::stod(m[4]), 440.0, 1.0);
  EXPECT_NEAR(std::stod(m[5]), 0.25, 0.01);

  const std::string b64 = heard.content[1]["data"];
  const fs::path coded = s.home.path / "listen.b64";
  const fs::path wav = s.home.path / "listen.wav";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // shell command reads it.
  std::ofstream(coded) << b64;
  ASSERT_EQ(std::system(("base64 -d '" + coded.string() + "' > '" + wav.string() + "'").c_str()), 0);
  if (have("sndfile-info")) {
    const std::string info = run("sndfile-info '" + wav.string() + "' 2>&1");
    EXPECT_NE(info.find("Sample Rate : 48000"), std::string::npos) << info;
    EXPECT_NE(info.find("Channels    : 2"), std::string::npos) << info;
    EXPECT_NE(info.find("WAVE_FORMAT_PCM"), std::string::npos) << info;
    EXPECT_NE(info.find("Bit Width     : 16"), std::string::npos) << info;
    // One second at 48000 Hz is 48000 frames; a frame counts once for both channels.
    EXPECT_NE(info.find("Frames      : 48000"), std::string::npos) << info;
  } else {
    std::cout << "sndfile-info is missing (apt install sndfile-programs): not read by libsndfile's reader\n";
  }
  if (have("soxi") && have("sox")) {
    EXPECT_EQ(run("soxi -r '" + wav.string() + "'"), "48000\n");
    EXPECT_EQ(run("soxi -c '" + wav.string() + "'"), "2\n");
    EXPECT_EQ(run("soxi -b '" + wav.string() + "'"), "16\n");
    // sox prints its statistics on standard error, so they have to be redirected to be caught.
    const std::string stats = run("sox '" + wav.string() + "' -n stat 2>&1");
    std::smatch amp;
    ASSERT_TRUE(std::regex_search(stats, amp, std::regex("Maximum amplitude:\\s+([0-9.]+)"))) << stats;
    EXPECT_NEAR(std::stod(amp[1]), 0.25, 0.01);
  } else {
    std::cout << "sox or soxi is missing (apt install sox): not read by sox\n";
  }

  // The range leaves out 0 and includes 20, the length the tests below ask for.
  for (const double bad : {0.0, 20.5, -1.0}) {
    const Answer refused = a.call("listen", {{"seconds", bad}});
    EXPECT_NE(refused.error.find("seconds must be in (0, 20] for listen"), std::string::npos) << refused.error;
  }
  EXPECT_EQ(s.grid->grid()->runtime().renders->in_use(), 0u) << "refused renders give their permits back";
}

TEST(ListenOverHttp, EditsGoOnWhileARenderRunsAndARefusedJobTakesNoPermit) {
  Served s;
  ASSERT_TRUE(s.server);
  const NodeId osc = s.add("sine_osc", "osc");
  const NodeId out = s.add("audio_out", "out", {8, 0});
  {
    auto guard = s.host->document();
    ASSERT_TRUE(guard->builder_mut().connect_in(vesk::kRootId, {osc, "out"}, {out, "in"}));
  }
  // Each call waits for its answer, so the edit needs a session of its own while the first one is
  // busy with the render.
  Session listener(s.port());
  Session editor(s.port());
  // This drops the hold times measured during the setup, so that longest_hold() speaks only of
  // what follows.
  s.host->reset_holds();
  const auto asked = std::chrono::steady_clock::now();
  auto take = std::async(std::launch::async, [&] { return listener.call("listen", {{"seconds", 20}}); });
  // While the render holds a permit, an edit and a view go through.
  const auto started = std::chrono::steady_clock::now();
  // The loop waits until the render has its permit, but no more than ten seconds, so a render that
  // never starts fails the check below and doesn't hang the test.
  while (s.grid->grid()->runtime().renders->in_use() == 0 &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool rendering = s.grid->grid()->runtime().renders->in_use() == 1;
  const Answer added = editor.call("add_node", {{"kind", "lfo"}, {"with_companion", false}});
  EXPECT_TRUE(added.ok) << added.error;
  const bool still = s.grid->grid()->runtime().renders->in_use() == 1;
  EXPECT_TRUE(rendering);
  // How fast the render runs depends on the machine. If it finishes before the edit is answered,
  // that is only printed and not counted as a failure.
  if (rendering && !still) std::cout << "the render finished before the edit: the overlap was not observed\n";
  // The clock stops only after the listen has answered, so took spans the whole call, from just
  // before it was sent.
  const Answer heard = take.get();
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(heard.ok) << heard.error;
  EXPECT_EQ(heard.text.rfind("listened 20.00 s @ 48000 Hz", 0), 0u);
  // The render held the document only while its job copied it, never while it rendered.
  EXPECT_LT(s.host->longest_hold() * 4, took) << "the longest hold of the document is a quarter of the call";

  // The instance doesn't exist, so the job is turned down, and the count below must be back at 0.
  const Answer refused = editor.call("render_audio", {{"instance", "no such preset"}, {"kavel", {{"duration_beats", 1}}}});
  EXPECT_EQ(refused.error.rfind("no instance \"no such preset\"", 0), 0u) << refused.error;
  EXPECT_EQ(s.grid->grid()->runtime().renders->in_use(), 0u);
}

TEST(ListenOverHttp, AListenWhoseClientHungUpGivesItsPermitBack) {
  Served s;
  ASSERT_TRUE(s.server);
  const NodeId osc = s.add("sine_osc", "osc");
  const NodeId out = s.add("audio_out", "out", {8, 0});
  {
    auto guard = s.host->document();
    ASSERT_TRUE(guard->builder_mut().connect_in(vesk::kRootId, {osc, "out"}, {out, "in"}));
  }
  Session a(s.port());
  const auto& slots = *s.grid->grid()->runtime().renders;
  // This polls until the count is reached or thirty seconds have passed, then returns what holds
  // at that moment, so a timeout turns into a failed check.
  const auto wait_for = [&](size_t in_use) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (slots.in_use() != in_use && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return slots.in_use() == in_use;
  };
  {
    // A raw socket is used because it can be dropped without reading the reply: the end of this
    // block closes it. The request borrows the session id of a, so the server takes it as a normal
    // call.
    server_rig::Raw raw(s.port());
    ASSERT_TRUE(raw.send(server_rig::post_request(
        s.port(), a.tools.client.session,
        request_body(90, "tools/call", {{"name", "listen"}, {"arguments", {{"seconds", 20}}}}))));
    // The permit must be seen in use before the hang-up. Otherwise the count of 0 checked
    // afterwards could simply mean that the render had not begun.
    EXPECT_TRUE(wait_for(1)) << "the render never started";
  }  // the client hangs up mid-render
  EXPECT_TRUE(wait_for(0)) << "the abandoned render kept its permit";
  // The count alone isn't enough: a new listen has to run to its end, and it must give its permit
  // back too.
  const Answer next = a.call("listen", {{"seconds", 0.5}});
  EXPECT_TRUE(next.ok) << next.error;
  EXPECT_EQ(slots.in_use(), 0u);
}

// ---- The official SDK client --------------------------------------------------------------

TEST(ViewSdk, TheClientAcceptsTheImageTheAudioAndTheModuleList) {
  // The folder of the SDK and the path of its client script are set by the build. Without node or
  // the package the test is skipped before a server is started.
  const fs::path dir = VESK_MCP_SDK_DIR;
  if (!have("node")) GTEST_SKIP() << "node is not installed";
  if (!fs::exists(dir / "node_modules/@modelcontextprotocol/sdk/package.json"))
    GTEST_SKIP() << "@modelcontextprotocol/sdk is not installed in " << dir.string() << " (run scripts/setup.sh)";
  Served s;
  ASSERT_TRUE(s.server);
  const NodeId osc = s.add("sine_osc", "osc");
  const NodeId out = s.add("audio_out", "out", {8, 0});
  {
    auto guard = s.host->document();
    ASSERT_TRUE(guard->builder_mut().connect_in(vesk::kRootId, {osc, "out"}, {out, "in"}));
  }
  const uint64_t n = vesk::agent::next_screenshot_number();
  // The script for these tools lies beside the client the build names, so only its file name is
  // replaced.
  const fs::path client = fs::path(VESK_MCP_SDK_CLIENT).parent_path() / "view_client.mjs";
  // run() drops the exit status, so the shell prints it as the last line. timeout ends a stuck
  // client after 120 seconds with a status other than 0, and that fails the check for "exit 0".
  const std::string out_text = run("timeout 120 node '" + client.string() + "' '" + dir.string() + "' '" +
                                   s.server->endpoint() + "' 2>&1; echo \"exit $?\"");
  EXPECT_NE(out_text.find("all checks passed"), std::string::npos) << out_text;
  EXPECT_NE(out_text.find("exit 0"), std::string::npos) << out_text;
  // The number was read before the client ran, so this is the file of its first screenshot.
  fs::remove(screenshot_path(n));
}

}  // namespace view_server_test
