// The bounce worker: the thread, its steps and the one-message channel back.

#include "vesk_editor/overlays/bounce_worker.hpp"

#include <pthread.h>

#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

#include "vesk_library/wav.hpp"

namespace vesk::editor::overlays {

namespace bounce = analysis::bounce;

BounceResult run_bounce(BounceJob& job, const std::atomic<bool>& cancel, const std::function<void()>& each_block) {
  DORVEK_ASSERT(job.registry != nullptr, "a bounce job names its registry");
  auto file = wav::RenderFile::begin(job.storage, job.path, static_cast<uint32_t>(job.spec.sample_rate));
  if (!file) return BounceFailed{std::move(file.error())};
  const samples::SampleStore store = job.sources.resolve(job.document, job.registry, job.spec.sample_rate);
  const bounce::Sink sink = [&](std::span<const float> left,
                                std::span<const float> right) -> std::optional<std::string> {
    if (each_block) each_block();
    if (cancel.load(std::memory_order_acquire)) return std::string(kCancelled);
    if (auto written = file->write(left, right); !written) return std::move(written.error());
    return std::nullopt;
  };
  auto rendered = bounce::render_to(job.document, *job.registry, job.spec, store, job.macros, sink);
  if (!rendered) {
    std::move(*file).discard();
    return BounceFailed{std::move(rendered.error())};
  }
  if (auto finished = std::move(*file).finish(); !finished) return BounceFailed{std::move(finished.error())};
  return Bounced{job.path, *rendered};
}

namespace {

// What the thread's body owns: the job and the sending end.
struct WorkerState {
  BounceJob job;
  std::promise<BounceResult> promise;
};

}  // namespace

dorvek::Result<BounceWorker, std::string> BounceWorker::start(BounceJob job, const WorkerHooks& hooks) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto state = std::make_shared<WorkerState>(WorkerState{std::move(job), {}});
  std::future<BounceResult> result = state->promise.get_future();
  std::function<void()> body = [state, cancel, each_block = hooks.each_block, vanish = hooks.vanish]() mutable {
    (void)pthread_setname_np(pthread_self(), "vesk-bounce");
    try {
      BounceResult message = run_bounce(state->job, *cancel, each_block);
      // The editor may have let go of its end already: the message is dropped with the promise.
      if (!vanish) state->promise.set_value(std::move(message));
    } catch (...) {
      // A worker that fails this way sends nothing; the editor says the bounce did not finish.
    }
    // The copies and the sending end go now, before the thread ends.
    state.reset();
  };
  state.reset();
  try {
    std::thread thread = hooks.launch ? hooks.launch(std::move(body)) : std::thread(std::move(body));
    return BounceWorker(std::move(result), std::move(cancel), std::move(thread));
  } catch (const std::system_error& e) {
    return dorvek::unexpected(std::string(e.what()));
  }
}

BounceWorker::~BounceWorker() {
  if (cancel_) cancel_->store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

BouncePolled BounceWorker::poll() {
  if (!result_.valid()) return BounceVanished{};
  if (result_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return BounceWaiting{};
  try {
    BounceResult message = result_.get();
    if (auto* done = std::get_if<Bounced>(&message)) return std::move(*done);
    return std::get<BounceFailed>(std::move(message));
  } catch (const std::future_error&) {
    return BounceVanished{};
  }
}

}  // namespace vesk::editor::overlays
