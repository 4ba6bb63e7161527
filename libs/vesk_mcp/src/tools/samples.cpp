// The sample tools over the service (see tools/shared_grid.hpp and vesk_agent/samples.hpp).

#include <string>
#include <utility>

#include "protocol.hpp"
#include "vesk_agent/samples.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"

namespace vesk::mcp {

namespace {

using protocol::run_edit;
using protocol::run_write;
using protocol::same;
using Service = agent::GridService;
using api::ToolId;

}  // namespace

void SharedGrid::load_sample(api::VeskApiLoadSampleParams args, api::Done<std::string> done) {
  run_edit<ToolId::load_sample, std::string, std::string>(
      *grid_, std::move(args),
      [](Service& s, const api::VeskApiLoadSampleParams& a) { return agent::load_sample(s, a.node, a.name); }, same,
      std::move(done));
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
