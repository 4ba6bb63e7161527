#pragma once
// The bounce worker's seams for tests (bounce_worker.hpp), apart from the worker itself so that the
// editor's header holds them without the worker's channel and render types.

#include <functional>
#include <thread>

namespace vesk::editor::overlays {

// Seams for tests; all empty in the program.
struct WorkerHooks {
  // Starts the thread running `body` (a plain std::thread when empty); may throw std::system_error
  // as the std::thread constructor does.
  std::function<std::thread(std::function<void()> body)> launch;
  // Runs on the worker before each rendered block is written.
  std::function<void()> each_block;
  // The worker ends without sending anything.
  bool vanish = false;
};

}  // namespace vesk::editor::overlays
