// The view tools: the four that read the patch or the module catalogue under the read lock
// (get_graph, get_document, list_modules, browser_search; the last two need no service at all),
// and the six that steer the agent's own view under the write lock without touching the current
// request or the journal (camera, select, show_modulation_wires, enter_scope, leave_scope,
// screenshot). Each answer is the service's, unchanged; a refusal is its text.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vesk_agent/catalogue.hpp"
#include "vesk_mcp/pipeline/scratch.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"

#include "protocol.hpp"

namespace vesk::mcp {

using api::ToolId;
using tool_shapes::run_read;
using tool_shapes::run_write;
using tool_shapes::same;

// Answers questions about the patch and moves the agent's view, each through one pipeline call
// made of a service step and a reply step. The service step runs under the lock, and the reply
// step gets its result afterwards. The whole-patch readers use that second step to give back
// scratch memory once a large result has been built; the others pass the result on with `same`.
// Camera is the one tool here that picks between several service calls.
void SharedGrid::get_graph(api::VeskApiGetGraphParams args, api::Done<api::GraphView> done) {
  run_read<ToolId::get_graph, api::GraphView, api::GraphView>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiGetGraphParams&) -> agent::Served<api::GraphView> {
        return s.graph();
      },
      [](api::GraphView view, const api::VeskApiGetGraphParams&) {
        // The lock is released; the compile and the copies behind the view are freed.
        if (view.nodes.size() >= kLargeView) give_back_scratch();
        // The view is owned by this step, so returning scratch memory beforehand does not touch
        // it. The threshold is inclusive: a patch of exactly kLargeView nodes triggers it.
        return view;
      },
      std::move(done));
}

// Same two steps as get_graph, but the result is raw JSON, so the node count has to be looked up
// in the document.
void SharedGrid::get_document(api::VeskApiGetDocumentParams args, api::Done<nlohmann::json> done) {
  run_read<ToolId::get_document, nlohmann::json, nlohmann::json>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiGetDocumentParams&) -> agent::Served<nlohmann::json> {
        return s.document_json();
      },
      [](nlohmann::json document, const api::VeskApiGetDocumentParams&) {
        // find yields end() when the key is missing, where a const operator[] lookup would need
        // the key to exist; such a document skips the scratch step and is returned as it is.
        const auto nodes = document.find("nodes");
        if (nodes != document.end() && nodes->size() >= kLargeView) give_back_scratch();
        return document;
      },
      std::move(done));
}

void SharedGrid::list_modules(api::VeskApiListModulesParams args, api::Done<std::vector<api::ModuleInfo>> done) {
  using Rows = std::vector<api::ModuleInfo>;
  run_read<ToolId::list_modules, Rows, Rows>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiListModulesParams&) -> agent::Served<Rows> {
        // The catalogue is built from the registry alone, so the reply does not depend on what the
        // patch holds. The declared return type wraps the rows as a Served result.
        return agent::module_catalogue(s.registry());
      },
      same, std::move(done));
}

void SharedGrid::browser_search(api::VeskApiBrowserSearchParams args, api::Done<std::vector<std::string>> done) {
  using Lines = std::vector<std::string>;
  run_read<ToolId::browser_search, Lines, Lines>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiBrowserSearchParams& a) -> agent::Served<Lines> {
        return agent::browser_lines(s.registry(), a.query);
      },
      same, std::move(done));
}

// Position and zoom are applied before a fit, so when both are given the fit has the last word.
// With neither, the call just reports the current view.
void SharedGrid::camera(api::VeskApiCameraParams args, api::Done<api::CameraView> done) {
  run_write<ToolId::camera, api::CameraView, api::CameraView>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiCameraParams& a) -> agent::Served<api::CameraView> {
        // One given field is enough, and all three are handed over together, leaving the absent
        // ones for camera_set to handle.
        if (a.x || a.y || a.zoom) {
          auto set = s.camera_set(a.x, a.y, a.zoom);
          // Returns early on a refusal, so a failed set is reported and no fit follows, or when no
          // fit was asked for. With a zoom and a Selection fit, a successful set falls through and
          // its own view is dropped in favour of the fit's.
          if (!set || !a.fit) return set;
        }
        // Selection becomes true; any other fit value becomes false.
        if (a.fit) return s.camera_fit(*a.fit == api::CameraFit::Selection);
        return s.camera_view();
      },
      same, std::move(done));
}

// The selection is view state, so it takes the write shape and not the edit shape; the reply is
// the service's own string.
void SharedGrid::select(api::VeskApiSelectParams args, api::Done<std::string> done) {
  run_write<ToolId::select, std::string, std::string>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiSelectParams& a) { return s.select(a.nodes); }, same,
      std::move(done));
}

void SharedGrid::show_modulation_wires(api::VeskApiShowModulationWiresParams args, api::Done<std::string> done) {
  run_write<ToolId::show_modulation_wires, std::string, std::string>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiShowModulationWiresParams& a) -> agent::Served<std::string> {
        return s.show_modulation_wires(a.on);
      },
      same, std::move(done));
}

void SharedGrid::enter_scope(api::VeskApiEnterScopeParams args, api::Done<std::string> done) {
  run_write<ToolId::enter_scope, std::string, std::string>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiEnterScopeParams& a) { return s.enter_scope(a.node); }, same,
      std::move(done));
}

void SharedGrid::leave_scope(api::VeskApiLeaveScopeParams args, api::Done<std::string> done) {
  run_write<ToolId::leave_scope, std::string, std::string>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiLeaveScopeParams&) { return s.leave_scope(); }, same,
      std::move(done));
}

void SharedGrid::screenshot(api::VeskApiScreenshotParams args, api::Done<api::ScreenshotView> done) {
  run_write<ToolId::screenshot, api::ScreenshotView, api::ScreenshotView>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiScreenshotParams&) { return s.screenshot(); }, same,
      std::move(done));
}

}  // namespace vesk::mcp
