#pragma once
// `HeadlessHost`: the document host with no editor, for a service that runs without the
// application (every later service and server test, a server without a window). It owns a
// `GraphBuilder` behind a mutex; it has no transport, macro bank, tempo link or OSC input, and no
// gesture deck unless a test gives it one (`set_gesture_deck`: a deck with a sample rate whose
// clock the test drives, no audio device) and no screenshot renderer unless a test gives one
// (`set_view_renderer`, usually a `RecordingRenderer`); `set_record_arm`, `set_launch_quantize`, `macro_turned`, `with_bindings` and
// `with_editor` answer false, so the service keeps its own offline state.
//
// What a test reads of it: each released access that moved the history is one report (the history
// path and its operations, as the application's editor would receive them), the latest
// `kLandedKept` of them kept, so that a server left running holds no copy of every edit it ever
// made; every hold of the mutex is timed; and a "human" edit can be made to run between two accesses
// of one service call.
//
// Threads: any; the mutex serialises the accesses. The mutex is not re-entrant.

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vesk_agent/host.hpp"

namespace vesk::agent {

class HeadlessHost final : public DocumentHost {
 public:
  // What the release of one access that moved the history reported.
  struct Landed {
    HistoryPath path;
    std::vector<DocOp> ops;
  };
  // How many reports are kept, the latest.
  static constexpr size_t kLandedKept = 1024;

  // Over a new builder (an empty patch) or a given one.
  explicit HeadlessHost(const Registry& registry);
  explicit HeadlessHost(GraphBuilder builder, std::optional<std::filesystem::path> folder = std::nullopt);
  ~HeadlessHost() override;  // in headless.cpp: compiled once

  std::unique_ptr<DocGuard> document() override;
  void replace_document(GraphBuilder builder, PatchMeta meta, std::optional<std::filesystem::path> folder,
                        std::string status) override;
  std::optional<std::filesystem::path> document_dir() override;
  std::shared_ptr<GestureDeck> gesture_deck() override;
  std::shared_ptr<Transport> transport() override { return nullptr; }
  std::shared_ptr<MacroBank> macros() override { return nullptr; }
  std::optional<RecordArmSetting> record_arm() override { return std::nullopt; }
  bool set_record_arm(RecordArmSetting) override { return false; }
  std::optional<LaunchQuantize> launch_quantize() override { return std::nullopt; }
  bool set_launch_quantize(LaunchQuantize) override { return false; }
  std::shared_ptr<LinkHandle> link() override { return nullptr; }
  std::shared_ptr<OscHandle> osc() override { return nullptr; }
  bool macro_turned(size_t, float) override { return false; }
  bool with_bindings(const std::function<void(midi::ActiveBindings&)>&) override { return false; }
  bool with_editor(const std::function<void(editor::Editor&)>&) override { return false; }
  std::shared_ptr<ViewRenderer> view_renderer() override;

  // ---- For tests ----
  // The deck `gesture_deck` answers from now on (nothing: no live patch again).
  void set_gesture_deck(std::shared_ptr<GestureDeck> deck);
  // The renderer `view_renderer` answers from now on (none by default: a headless server has no GPU).
  void set_view_renderer(std::shared_ptr<ViewRenderer> renderer);
  // Runs `edit` once, under the mutex, right after `accesses` more accesses have been released
  // (1: after the next one). The edit is the human's: it may open its own transactions, or leave
  // one open for the next agent edit to find.
  void human_after(size_t accesses, std::function<void(GraphBuilder&)> edit);
  // The reports kept (the latest `kLandedKept`), oldest first, and how many accesses were released.
  std::vector<Landed> landed() const;
  size_t accesses() const;
  // The longest single hold of the mutex so far (a guard's life), and starting over.
  std::chrono::nanoseconds longest_hold() const;
  void reset_holds();
  // What the last `replace_document` got: its metadata and status line.
  std::optional<PatchMeta> replaced_meta() const;
  std::optional<std::string> replaced_status() const;

 private:
  class Guard;
  void released(size_t position_before, std::chrono::steady_clock::time_point since);

  mutable std::mutex mutex_;          // the document's lock, held by a guard
  mutable std::mutex record_mutex_;   // what the tests read
  GraphBuilder builder_;
  std::optional<std::filesystem::path> folder_;
  std::optional<PatchMeta> replaced_meta_;
  std::optional<std::string> replaced_status_;
  std::deque<Landed> landed_;  // the latest `kLandedKept`
  size_t accesses_ = 0;
  uint64_t epoch_ = 0;  // replacements of the history, under `mutex_`
  std::chrono::nanoseconds longest_{0};
  size_t human_at_ = 0;  // the access count after which `human_` runs
  std::function<void(GraphBuilder&)> human_;
  std::shared_ptr<GestureDeck> deck_;  // under `record_mutex_`
  std::shared_ptr<ViewRenderer> renderer_;  // under `record_mutex_`
};

}  // namespace vesk::agent
