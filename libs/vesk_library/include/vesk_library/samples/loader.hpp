#pragma once
// Sample loads run in the background: `Loader` runs the `LoadJob`s a store planned (`SampleStore::plan`,
// `plan_document`) one after another on a thread of its own ("vesk-sample-io"), holding nothing of
// the store's or its holder's, and hands each job that ran to what its holder gave with it; the
// holder then settles it into its store (`SampleStore::settle`) under its own lock, in one short
// step. `Ran` is such a holder's inbox: the loader's thread puts jobs in, the holder's thread takes
// them out.
//
// All the decodes of a loader run on its one thread, so that their scratch lives in one of the
// allocator's arenas, and what they leave free goes back to the system each time the queue runs
// dry: a process that decodes long files again and again stays the size of one decode.
//
// Threads: `post` from any thread; the jobs and their `Landed` run on the loader's thread, in the
// order posted. Dropping the loader drops the jobs still waiting (their `Landed` never runs), waits
// for the one running and its `Landed`, and joins the thread. The thread starts with the first post.

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vesk_library/samples/store.hpp"

namespace vesk::samples {

class Loader {
 public:
  // What to do with a job once it ran, on the loader's thread.
  using Landed = std::function<void(LoadJob)>;

  Loader();
  ~Loader();
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // Queues the job; `landed` gets it once it ran. A job that already ran is handed on as it is.
  void post(LoadJob job, Landed landed);

 private:
  struct Queue;
  std::unique_ptr<Queue> queue_;
  std::thread thread_;  // under the queue's mutex until it runs
};

// Jobs that ran, waiting for their holder (see the header).
class Ran {
 public:
  void put(LoadJob job);
  // Everything put in since the last take, oldest first.
  std::vector<LoadJob> take();

 private:
  std::mutex mutex_;
  std::vector<LoadJob> jobs_;
};

}  // namespace vesk::samples
