// The render tools: `render_audio`, `listen` and `analyze` by the render protocol. The job is built
// under the read lock (the loaded patch for `listen` and `analyze`, the instance for
// `render_audio`); the lock is released and one render slot awaited; the render runs on a blocking
// worker. A refusal of the job or of the render is the tool's error text, unchanged.

#include <memory>
#include <utility>

#include "vesk_mcp/pipeline/abandon.hpp"
#include "vesk_mcp/render/run.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"

namespace vesk::mcp {

namespace {

// Renders the job of `instance` with `render`, answering its reply or its refusal.
template <class Reply>
void render_off_the_lock(SharedGrid::Grid& grid, std::optional<std::string> instance,
                         std::function<agent::Served<Reply>(const agent::RenderJob&)> render, api::Done<Reply> done) {
  auto finish = std::make_shared<api::Done<Reply>>(std::move(done));
  grid.off_the_lock<agent::RenderJob, agent::Served<Reply>>(
      take_starting_call(),
      [instance = std::move(instance)](const agent::GridService& s) -> dorvek::Result<agent::RenderJob, std::string> {
        auto job = s.render_job(instance ? std::optional<std::string_view>(*instance) : std::nullopt);
        if (!job) return dorvek::unexpected(std::move(job.error().message));
        return std::move(*job);
      },
      [render = std::move(render)](agent::RenderJob& job) { return render(job); },
      [finish](dorvek::Result<agent::Served<Reply>, ApiError> r) {
        if (!r) return (*finish)(dorvek::unexpected(std::move(r.error())));
        if (!*r) return (*finish)(dorvek::unexpected(fail(std::move(r->error().message))));
        (*finish)(std::move(**r));
      });
}

std::optional<uint32_t> rate_of(std::optional<float> rate) {
  if (!rate) return std::nullopt;
  // Whole rates pass; anything else fails the compile's range check with its own text.
  if (!(*rate >= 0.0f && *rate < 4294967296.0f)) return 0;
  return static_cast<uint32_t>(*rate);
}

}  // namespace

void SharedGrid::render_audio(api::VeskApiRenderAudioParams args, api::Done<dorvek::kavel::RenderAudioResponse> done) {
  RenderAudioArgs run;
  run.kavel = std::move(args.kavel);
  run.tempo_bpm = args.tempo_bpm;
  run.sample_rate = args.sample_rate;
  run.block_size = args.block_size;
  run.output_format = args.output_format.value_or(dorvek::kavel::OutputFormat::File);
  run.output_path = std::move(args.output_path);
  render_off_the_lock<dorvek::kavel::RenderAudioResponse>(
      *grid_, std::move(args.instance),
      [run = std::move(run)](const agent::RenderJob& job) { return mcp::render_audio(job, run); }, std::move(done));
}

void SharedGrid::listen(api::VeskApiListenParams args, api::Done<api::ListenView> done) {
  render_off_the_lock<api::ListenView>(
      *grid_, std::nullopt,
      [args = std::move(args)](const agent::RenderJob& job) {
        const std::vector<NoteSpec> notes = args.notes.value_or(std::vector<NoteSpec>{});
        const std::vector<std::string> ports = args.ports.value_or(std::vector<std::string>{});
        return mcp::listen(job, notes, args.gesture ? &*args.gesture : nullptr, args.seconds, ports);
      },
      std::move(done));
}

void SharedGrid::analyze(api::VeskApiAnalyzeParams args, api::Done<api::AnalyzeResult> done) {
  render_off_the_lock<api::AnalyzeResult>(
      *grid_, std::nullopt,
      [args = std::move(args)](const agent::RenderJob& job) {
        const std::vector<NoteSpec> notes = args.notes.value_or(std::vector<NoteSpec>{});
        return mcp::analyze(job, args.frequencies, rate_of(args.sample_rate), notes,
                            args.gesture ? &*args.gesture : nullptr, args.seconds);
      },
      std::move(done));
}

}  // namespace vesk::mcp
