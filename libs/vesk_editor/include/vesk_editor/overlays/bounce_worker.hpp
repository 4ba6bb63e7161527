#pragma once
// The bounce worker: one thread named "vesk-bounce" that renders a copy of the open patch offline
// into a stereo 32-bit float WAV file and sends one message back, the written path with the
// render's report or one line saying why it failed.
//
// The job is moved into the thread whole: the document copy, the sample sources, the macro values,
// the request and a storage handle of its own; the registry is shared read-only and must outlive
// the worker. The worker never touches the editor or the audio thread. Its frames go to a file
// beside the target, renamed over the target once the render is complete (`wav::RenderFile`): a
// render that fails removes only that file and leaves whatever was at the target as it was.
//
// `BounceWorker` is the editor's end: it keeps the thread's handle and the receiving end of the
// one-message channel. `poll` never waits. Dropping it while the render runs cancels the render
// (the next block's write fails, the partial file goes) and joins the thread, so no worker
// outlives the registry and storage it reads.
//
// Threads: `start`, `poll` and the destructor on the editor's thread; the job on the worker.

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_editor/overlays/bounce_hooks.hpp"
#include "vesk_engine/analysis/bounce.hpp"
#include "vesk_library/samples/store.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::editor::overlays {

// Everything one bounce needs, moved into the worker.
struct BounceJob {
  std::filesystem::path path;  // the target file
  Document document;           // a copy as it was when the bounce started
  samples::SampleSources sources;
  storage::Storage storage;    // creates, writes, renames and removes the files
  const Registry* registry = nullptr;
  analysis::bounce::Spec spec;
  analysis::bounce::Macros macros{};
};

// The worker's message.
struct Bounced {
  std::filesystem::path path;
  analysis::bounce::Report report;
};
struct BounceFailed {
  std::string text;
};
using BounceResult = std::variant<Bounced, BounceFailed>;

// What `poll` finds: nothing yet, the worker ended without sending, or its message.
struct BounceWaiting {};
struct BounceVanished {};
using BouncePolled = std::variant<BounceWaiting, BounceVanished, Bounced, BounceFailed>;

// The text a cancelled render fails with (it reaches nobody: the editor is gone).
inline constexpr std::string_view kCancelled = "the bounce was cancelled";

class BounceWorker {
 public:
  // Starts the thread; the system's reason when it cannot start.
  static dorvek::Result<BounceWorker, std::string> start(BounceJob job, const WorkerHooks& hooks = {});

  BounceWorker(BounceWorker&&) noexcept = default;
  BounceWorker& operator=(BounceWorker&&) = delete;
  // Cancels a render still running and joins the thread.
  ~BounceWorker();

  // Never blocks. After a message or a vanished worker has been seen, always `BounceVanished`.
  BouncePolled poll();

 private:
  BounceWorker(std::future<BounceResult> result, std::shared_ptr<std::atomic<bool>> cancel, std::thread thread)
      : result_(std::move(result)), cancel_(std::move(cancel)), thread_(std::move(thread)) {}

  std::future<BounceResult> result_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::thread thread_;
};

// The bounce being rendered: the worker's end and the name it reports under.
struct RunningBounce {
  BounceWorker worker;
  std::string name;
};

// The worker's steps on the calling thread, sending nothing: the message it would send.
BounceResult run_bounce(BounceJob& job, const std::atomic<bool>& cancel, const std::function<void()>& each_block = {});

}  // namespace vesk::editor::overlays
