// The sample tools over the service (see tools/shared_grid.hpp and vesk_agent/samples.hpp).

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <asio/post.hpp>
#include <fmt/format.h>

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

// The one thread on which analyze_sample and warp_sample listen (see shared_grid.hpp). Its jobs
// all run, in order; the last copy of the grid let go waits for them, unless it is let go on this
// thread itself (by a job's answer), when the thread finishes them alone.
class SampleEar {
 public:
  SampleEar() : thread_([queue = queue_] { drain(*queue); }) {}
  ~SampleEar() {
    {
      std::lock_guard lock(queue_->m);
      queue_->ending = true;
    }
    queue_->wake.notify_one();
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  SampleEar(const SampleEar&) = delete;
  SampleEar& operator=(const SampleEar&) = delete;

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(queue_->m);
      queue_->jobs.push_back(std::move(job));
    }
    queue_->wake.notify_one();
  }

  std::function<void()> hold;  // tests: runs before each listening, on this thread

 private:
  struct Queue {
    std::mutex m;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool ending = false;
  };
  static void drain(Queue& q) {
    (void)pthread_setname_np(pthread_self(), "vesk-sample-ear");
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(q.m);
        q.wake.wait(lock, [&] { return q.ending || !q.jobs.empty(); });
        if (q.jobs.empty()) return;
        job = std::move(q.jobs.front());
        q.jobs.pop_front();
      }
      job();
    }
  }

  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::thread thread_;
};

namespace {

// The listening protocol of analyze_sample and warp_sample: the block's audio found under the
// read lock, a moment; heard on the ear holding no lock (a call given up by then hears nothing);
// then `settle(audio, heard)`, on the ear's thread, which takes the lock for the call's one short
// step. A refusal of the first two answers at once, and nothing is journaled.
template <class Heard, class Reply>
void hear_then(const std::shared_ptr<SharedGrid::Grid>& grid, const std::shared_ptr<SampleEar>& ear,
               std::shared_ptr<Abandon> abandon, std::string node,
               std::function<agent::Served<Heard>(const agent::SamplerAudio&)> hear,
               std::function<void(std::shared_ptr<const agent::SamplerAudio>, std::shared_ptr<const Heard>)> settle,
               std::shared_ptr<api::Done<Reply>> finish) {
  const auto refuse = [finish](std::string text) { (*finish)(dorvek::unexpected(fail(std::move(text)))); };
  grid->template read<Reply>(
      abandon,
      [ear, abandon, node = std::move(node), hear = std::move(hear), settle = std::move(settle), finish,
       refuse](const Service& s, Held held) mutable {
        agent::Served<agent::SamplerAudio> found = agent::sampler_audio(s, node);
        held.release();
        if (!found) return refuse(std::move(found.error().message));
        auto audio = std::make_shared<const agent::SamplerAudio>(std::move(*found));
        // The job holds no handle on the ear: a last one let go on its thread could not wait for it.
        ear->post([hold = ear->hold, abandon, audio, hear = std::move(hear), settle = std::move(settle), finish,
                   refuse] {
          if (abandon && abandon->fired()) return refuse(std::string(kAbandoned));
          if (hold) hold();
          std::optional<agent::Served<Heard>> heard;
          try {
            heard.emplace(hear(*audio));
          } catch (const std::exception& e) {
            return refuse(fmt::format("listening to {}'s file failed: {} \u2014 nothing changed; try a shorter file",
                                      audio->name, e.what()));
          }
          if (!*heard) return refuse(std::move(heard->error().message));
          settle(audio, std::make_shared<const Heard>(std::move(**heard)));
        });
      },
      [finish](dorvek::Result<Reply, ApiError> r) { (*finish)(std::move(r)); });
}

}  // namespace

SharedGrid::SharedGrid(std::shared_ptr<Grid> grid) : grid_(std::move(grid)), ear_(std::make_shared<SampleEar>()) {}

void SharedGrid::hold_listening(std::function<void()> wait) { ear_->hold = std::move(wait); }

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
  using Params = api::VeskApiWarpSampleParams;
  std::shared_ptr<Abandon> abandon = take_starting_call();
  const bool replayed = api::dispatched_by_replay();
  std::shared_ptr<Grid> grid = grid_;
  auto finish = std::make_shared<api::Done<std::string>>(std::move(done));
  auto params = std::make_shared<const Params>(std::move(args));
  hear_then<agent::WarpPlan, std::string>(
      grid_, ear_, abandon, params->node,
      [params](const agent::SamplerAudio& audio) {
        return agent::warp_plan(audio, params->markers, params->snap.value_or(true));
      },
      [grid, abandon, replayed, params, finish](std::shared_ptr<const agent::SamplerAudio> audio,
                                                std::shared_ptr<const agent::WarpPlan> plan) {
        run_edit_with<ToolId::warp_sample, std::string, std::string>(
            *grid, abandon, replayed, *params,
            [audio, plan](Service& s, const Params& a) {
              return agent::apply_warp(s, *audio, *plan, a.to_patch_tempo.value_or(true));
            },
            same, [finish](dorvek::Result<std::string, ApiError> r) { (*finish)(std::move(r)); });
      },
      finish);
}

void SharedGrid::analyze_sample(api::VeskApiAnalyzeSampleParams args, api::Done<api::SampleAnalysis> done) {
  using Reply = api::SampleAnalysis;
  std::shared_ptr<Abandon> abandon = take_starting_call();
  std::shared_ptr<Grid> grid = grid_;
  auto finish = std::make_shared<api::Done<Reply>>(std::move(done));
  hear_then<Reply, Reply>(
      grid_, ear_, abandon, std::move(args.node), [](const agent::SamplerAudio& audio) { return agent::analysis_of(audio); },
      [grid, abandon, finish](std::shared_ptr<const agent::SamplerAudio> audio, std::shared_ptr<const Reply> heard) {
        grid->write<Reply>(
            abandon,
            [audio, heard, finish](Service& s, Held held) {
              agent::Served<std::string> still = agent::still_plays(s, *audio, "analyze_sample");
              held.release();
              if (!still) return (*finish)(dorvek::unexpected(fail(std::move(still.error().message))));
              (*finish)(*heard);
            },
            [finish](dorvek::Result<Reply, ApiError> r) { (*finish)(std::move(r)); });
      },
      finish);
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
