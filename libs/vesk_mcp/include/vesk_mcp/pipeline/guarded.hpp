#pragma once
// A service behind the pipeline's service lock: the machinery of the tool call shapes, whatever
// the service. `Guarded<Service>` owns the service and an `AdmissionLock` over it; `read` and
// `write` run a body with the locked service (shapes 2 and 3, and the edit protocol built on
// `write`), and `off_the_lock` is the render protocol: the job is built under the read lock, the lock
// is released, one permit of the render slots is awaited, and the job runs on a blocking worker, so
// edits and views go on while it renders. The service handle of the agent tools (shared_grid.hpp)
// is one of these over the agent edit service; tests use it over their own services.
//
// A body runs on the thread that admitted it and holds the lock until it returns or releases the
// `Held` it was given. A call abandoned while it waits (for the lock or a render permit) completes
// with `kAbandoned` and never runs. A render job that throws completes with "render task failed: "
// and the exception's text; the permit goes back in every case.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>

#include "dorvek_api/meta/service.hpp"
#include "dorvek_serial/result.hpp"
#include "vesk_mcp/pipeline/abandon.hpp"
#include "vesk_mcp/pipeline/lock.hpp"

namespace vesk::mcp {

using dorvek::api::ApiError;

template <class T>
using Completion = std::function<void(dorvek::Result<T, ApiError>)>;

// Where the pipeline runs work: the workers that run calls admitted after a wait, the blocking
// workers that run render jobs, and the render slots.
struct Runtime {
  asio::any_io_executor workers;
  asio::any_io_executor blocking;
  std::shared_ptr<RenderSlots> renders;
};

// A failure made by the pipeline: the text unchanged, kind code 2.
inline ApiError fail(std::string message) { return ApiError{std::move(message), ApiError::kFailed}; }

template <class Service>
class Guarded {
 public:
  using Held = AdmissionLock::Held;

  Guarded(std::unique_ptr<Service> service, Runtime runtime)
      : runtime_(std::move(runtime)), lock_(runtime_.workers), service_(std::move(service)) {}

  template <class T>
  void read(std::shared_ptr<Abandon> abandon, std::function<void(const Service&, Held)> body, Completion<T> done) {
    lock_.acquire(
        AdmissionLock::Mode::read, std::move(abandon),
        [this, body = std::move(body)](Held h) { body(*service_, std::move(h)); },
        [done = std::move(done)] { done(dorvek::unexpected(fail(std::string(kAbandoned)))); });
  }

  template <class T>
  void write(std::shared_ptr<Abandon> abandon, std::function<void(Service&, Held)> body, Completion<T> done) {
    lock_.acquire(
        AdmissionLock::Mode::write, std::move(abandon),
        [this, body = std::move(body)](Held h) { body(*service_, std::move(h)); },
        [done = std::move(done)] { done(dorvek::unexpected(fail(std::string(kAbandoned)))); });
  }

  // `build` makes the job under the read lock (its error text fails the call unchanged); `run`
  // renders it on a blocking worker, holding a permit but no lock.
  template <class Job, class Reply>
  void off_the_lock(std::shared_ptr<Abandon> abandon,
                    std::function<dorvek::Result<Job, std::string>(const Service&)> build,
                    std::function<Reply(Job&)> run, Completion<Reply> done) {
    auto shared_done = std::make_shared<Completion<Reply>>(std::move(done));
    read<Reply>(
        abandon,
        [this, abandon, build = std::move(build), run = std::move(run), shared_done](const Service& s, Held h) mutable {
          dorvek::Result<Job, std::string> job = build(s);  // under the read lock
          h.release();
          if (!job) {
            (*shared_done)(dorvek::unexpected(fail(std::move(job.error()))));
            return;
          }
          auto owned = std::make_shared<Job>(std::move(*job));
          runtime_.renders->acquire(
              abandon,
              [this, owned, run = std::move(run), shared_done](RenderSlots::Permit p) mutable {
                auto permit = std::make_shared<RenderSlots::Permit>(std::move(p));
                asio::post(runtime_.blocking, [owned, run = std::move(run), shared_done, permit] {
                  dorvek::Result<Reply, ApiError> out = dorvek::unexpected(fail("render task failed: unknown failure"));
                  try {
                    out = run(*owned);
                  } catch (const std::exception& e) {
                    out = dorvek::unexpected(fail(std::string("render task failed: ") + e.what()));
                  } catch (...) {
                  }
                  permit->release();
                  (*shared_done)(std::move(out));
                });
              },
              [shared_done] { (*shared_done)(dorvek::unexpected(fail(std::string(kAbandoned)))); });
        },
        Completion<Reply>([shared_done](dorvek::Result<Reply, ApiError> r) { (*shared_done)(std::move(r)); }));
  }

  AdmissionLock& lock() { return lock_; }
  const Runtime& runtime() const { return runtime_; }
  // The service without the lock: for its construction and for tests that hold the lock.
  Service& unguarded() { return *service_; }

 private:
  Runtime runtime_;
  AdmissionLock lock_;
  std::unique_ptr<Service> service_;
};

}  // namespace vesk::mcp
