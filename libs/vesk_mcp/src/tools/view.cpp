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
#include "vesk_mcp/tools/shared_grid.hpp"

#include "protocol.hpp"

namespace vesk::mcp {

using api::ToolId;
using tool_shapes::run_read;
using tool_shapes::same;

namespace {

// Shape 3: the write lock, the service, the reply; no current request, no journal.
template <class Out, class Call>
void run_view(SharedGrid::Grid& grid, Call call, api::Done<Out> done) {
  auto finish = std::make_shared<api::Done<Out>>(std::move(done));
  grid.write<Out>(
      take_starting_call(),
      [call = std::move(call), finish](agent::GridService& s, AdmissionLock::Held held) mutable {
        agent::Served<Out> out = call(s);
        held.release();
        if (!out) return (*finish)(dorvek::unexpected(fail(std::move(out.error().message))));
        (*finish)(std::move(*out));
      },
      [finish](dorvek::Result<Out, ApiError> r) { (*finish)(std::move(r)); });
}

}  // namespace

void SharedGrid::get_graph(api::VeskApiGetGraphParams args, api::Done<api::GraphView> done) {
  run_read<ToolId::get_graph, api::GraphView, api::GraphView>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiGetGraphParams&) -> agent::Served<api::GraphView> {
        return s.graph();
      },
      same, std::move(done));
}

void SharedGrid::get_document(api::VeskApiGetDocumentParams args, api::Done<nlohmann::json> done) {
  run_read<ToolId::get_document, nlohmann::json, nlohmann::json>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiGetDocumentParams&) -> agent::Served<nlohmann::json> {
        return s.document_json();
      },
      same, std::move(done));
}

void SharedGrid::list_modules(api::VeskApiListModulesParams args, api::Done<std::vector<api::ModuleInfo>> done) {
  using Rows = std::vector<api::ModuleInfo>;
  run_read<ToolId::list_modules, Rows, Rows>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiListModulesParams&) -> agent::Served<Rows> {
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

void SharedGrid::camera(api::VeskApiCameraParams args, api::Done<api::CameraView> done) {
  run_view<api::CameraView>(
      *grid_,
      [args = std::move(args)](agent::GridService& s) -> agent::Served<api::CameraView> {
        if (args.x || args.y || args.zoom) {
          auto set = s.camera_set(args.x, args.y, args.zoom);
          if (!set || !args.fit) return set;
        }
        if (args.fit) return s.camera_fit(*args.fit == api::CameraFit::Selection);
        return s.camera_view();
      },
      std::move(done));
}

void SharedGrid::select(api::VeskApiSelectParams args, api::Done<std::string> done) {
  run_view<std::string>(
      *grid_, [args = std::move(args)](agent::GridService& s) { return s.select(args.nodes); }, std::move(done));
}

void SharedGrid::show_modulation_wires(api::VeskApiShowModulationWiresParams args, api::Done<std::string> done) {
  run_view<std::string>(
      *grid_,
      [on = args.on](agent::GridService& s) -> agent::Served<std::string> { return s.show_modulation_wires(on); },
      std::move(done));
}

void SharedGrid::enter_scope(api::VeskApiEnterScopeParams args, api::Done<std::string> done) {
  run_view<std::string>(
      *grid_, [args = std::move(args)](agent::GridService& s) { return s.enter_scope(args.node); }, std::move(done));
}

void SharedGrid::leave_scope(api::VeskApiLeaveScopeParams, api::Done<std::string> done) {
  run_view<std::string>(*grid_, [](agent::GridService& s) { return s.leave_scope(); }, std::move(done));
}

void SharedGrid::screenshot(api::VeskApiScreenshotParams, api::Done<api::ScreenshotView> done) {
  run_view<api::ScreenshotView>(*grid_, [](agent::GridService& s) { return s.screenshot(); }, std::move(done));
}

}  // namespace vesk::mcp
