// The sample tools over the service (see tools/shared_grid.hpp and vesk_agent/samples.hpp).

#include <memory>
#include <string>
#include <utility>

#include <asio/post.hpp>

#include "protocol.hpp"
#include "vesk_agent/samples.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"

namespace vesk::mcp {

namespace {

using protocol::Held;
using protocol::run_edit;
using protocol::run_edit_with;
using protocol::run_write;
using protocol::same;
using Service = agent::GridService;
using api::ToolId;

}  // namespace

// The file is found under the read lock, opened or decoded on a blocking worker holding no lock, and
// put into the stores by the edit, under the write lock, right before it applies: other sessions'
// calls go on while a long file decodes. A call given up meanwhile never takes the write lock, and
// its audio goes with it. Clearing a block decodes nothing and is the plain edit protocol.
void SharedGrid::load_sample(api::VeskApiLoadSampleParams args, api::Done<std::string> done) {
  using Params = api::VeskApiLoadSampleParams;
  if (!args.name) {
    run_edit<ToolId::load_sample, std::string, std::string>(
        *grid_, std::move(args), [](Service& s, const Params& a) { return agent::load_sample(s, a.node, a.name); },
        same, std::move(done));
    return;
  }
  // Both belong to the thread that starts the call.
  std::shared_ptr<Abandon> abandon = take_starting_call();
  const bool replayed = api::dispatched_by_replay();
  std::shared_ptr<Grid> grid = grid_;
  auto finish = std::make_shared<api::Done<std::string>>(std::move(done));
  auto params = std::make_shared<const Params>(std::move(args));
  auto edit = [grid, abandon, replayed, params, finish](std::shared_ptr<agent::SampleFetch> fetch) {
    run_edit_with<ToolId::load_sample, std::string, std::string>(
        *grid, abandon, replayed, *params,
        [fetch](Service& s, const Params& a) {
          fetch->settle(s);
          agent::Served<std::string> out = agent::load_sample(s, a.node, a.name);
          fetch->let_go(s);
          return out;
        },
        same, [finish](dorvek::Result<std::string, ApiError> r) { (*finish)(std::move(r)); });
  };
  grid->read<std::string>(
      abandon,
      [grid, abandon, params, edit](const Service& s, Held held) {
        auto fetch = std::make_shared<agent::SampleFetch>(agent::SampleFetch::look(s, params->node, *params->name));
        held.release();
        if (!fetch->needs_run()) return edit(std::move(fetch));
        asio::post(grid->runtime().blocking, [abandon, fetch, edit] {
          // A call given up while it waited for a worker decodes nothing; its edit is given up too.
          if (!(abandon && abandon->fired())) fetch->run();
          edit(fetch);
        });
      },
      [finish](dorvek::Result<std::string, ApiError> r) { (*finish)(std::move(r)); });
}

void SharedGrid::warp_sample(api::VeskApiWarpSampleParams args, api::Done<std::string> done) {
  run_edit<ToolId::warp_sample, std::string, std::string>(
      *grid_, std::move(args),
      [](Service& s, const api::VeskApiWarpSampleParams& a) {
        return agent::warp_sample(s, a.node, a.markers, a.snap.value_or(true), a.to_patch_tempo.value_or(true));
      },
      same, std::move(done));
}

void SharedGrid::analyze_sample(api::VeskApiAnalyzeSampleParams args, api::Done<api::SampleAnalysis> done) {
  run_write<ToolId::analyze_sample, api::SampleAnalysis, api::SampleAnalysis>(
      *grid_, std::move(args),
      [](Service& s, const api::VeskApiAnalyzeSampleParams& a) { return agent::analyze_sample(s, a.node); }, same,
      std::move(done));
}

void SharedGrid::zero_crossings(api::VeskApiZeroCrossingsParams args, api::Done<api::ZeroCrossings> done) {
  run_write<ToolId::zero_crossings, api::ZeroCrossings, api::ZeroCrossings>(
      *grid_, std::move(args),
      [](Service& s, const api::VeskApiZeroCrossingsParams& a) {
        return agent::zero_crossings(s, a.node, a.position_s, a.max_ms);
      },
      same, std::move(done));
}

void SharedGrid::collect_samples(api::VeskApiCollectSamplesParams args, api::Done<std::string> done) {
  run_edit<ToolId::collect_samples, std::string, std::string>(
      *grid_, std::move(args),
      [](Service& s, const api::VeskApiCollectSamplesParams& a) { return agent::collect_samples(s, a.into, a.name); },
      same, std::move(done));
}

void SharedGrid::install_samples(api::VeskApiInstallSamplesParams args, api::Done<std::string> done) {
  run_edit<ToolId::install_samples, std::string, std::string>(
      *grid_, std::move(args), [](Service& s, const api::VeskApiInstallSamplesParams&) { return agent::install_samples(s); },
      same, std::move(done));
}

}  // namespace vesk::mcp
