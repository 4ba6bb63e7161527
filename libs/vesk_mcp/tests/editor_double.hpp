#pragma once
// The editor as a test sees it behind `EditorPort`: a builder over the shared registry behind one
// plain (non-re-entrant) mutex, with everything the host hands it recorded (the landed lists, the
// replaced document, values, setter calls) and every hold of the mutex timed. The repaint notifier
// is the editor's own kind, with a waker that counts the wakes.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/shell/shared.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_mcp/server/editor_host.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_nodes/table.hpp"

namespace editor_double {

namespace fs = std::filesystem;

// A home of the test's own under the temporary folder.
struct Scratch {
  fs::path path;
  explicit Scratch(const std::string& name)
      : path(fs::temp_directory_path() / ("vesk_mcp_host_" + std::to_string(::getpid()) + "_" + name)) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Scratch() { fs::remove_all(path); }
};

class EditorDouble final : public vesk::mcp::EditorPort {
  Scratch home_;  // first: the storage below lives in it

 public:
  struct Replaced {
    vesk::PatchMeta meta;
    std::optional<fs::path> folder;
    std::string status;
    size_t nodes = 0;
  };

  explicit EditorDouble(const std::string& name)
      : home_(name), builder_(vesk::nodes::shared_registry()),
        bindings_(vesk::midi::ActiveBindings::from_map(storage(), vesk::midi::MidiMap{})) {
    repaint_->set_waker([this] { wakes_.fetch_add(1); });
  }

  class Hold final : public Held {
   public:
    explicit Hold(EditorDouble& d) : d_(d), lock_(d.mutex_), since_(std::chrono::steady_clock::now()) {
      d_.owner_ = std::this_thread::get_id();
    }
    ~Hold() override {
      d_.owner_ = std::thread::id();
      const auto held = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since_);
      d_.longest_ = std::max(d_.longest_, held);
      ++d_.holds_;
    }
    vesk::GraphBuilder& builder() override { return d_.builder_; }
    void external_edit_landed(std::span<const vesk::DocOp> ops) override {
      d_.landed_.emplace_back(ops.begin(), ops.end());
    }
    void external_document_replaced(vesk::GraphBuilder builder, vesk::PatchMeta meta, std::optional<fs::path> folder,
                                    std::string status) override {
      d_.replaced_ = Replaced{meta, folder, status, builder.doc().nodes.size()};
      d_.builder_ = std::move(builder);
      d_.folder_ = std::move(folder);
      ++d_.epoch_;
    }
    std::optional<fs::path> document_dir() override { return d_.folder_; }
    vesk::RecordArmSetting record_arm() override { return d_.record_arm_; }
    bool set_record_arm(vesk::RecordArmSetting setting) override {
      if (d_.recording_) return false;
      d_.record_arm_ = std::move(setting);
      return true;
    }
    vesk::LaunchQuantize launch_quantize() override { return d_.quantize_; }
    void set_launch_quantize(vesk::LaunchQuantize quantize) override { d_.quantize_ = std::move(quantize); }
    void set_value(const vesk::editor::ValueTarget& target, float value) override {
      d_.values_.emplace_back(target, value);
      d_.repaint_->notify();  // the editor's value path wakes the view itself
    }
    void with_bindings(const std::function<void(vesk::midi::ActiveBindings&)>& action) override {
      action(d_.bindings_);
      ++d_.bindings_changed_;
    }
    void with_editor(const std::function<void(vesk::editor::Editor&)>& action) override {
      if (!d_.editor_) {
        const vesk::Registry& registry = vesk::nodes::shared_registry();
        d_.editor_ = std::make_unique<vesk::editor::Editor>(vesk::GraphBuilder(registry), registry, d_.storage());
      }
      action(*d_.editor_);
    }
    std::shared_ptr<vesk::MacroBank> macros() override { return d_.macros_; }
    vesk::storage::Storage storage() override { return d_.storage(); }
    uint64_t history_epoch() override { return d_.epoch_; }

   private:
    EditorDouble& d_;
    std::unique_lock<std::mutex> lock_;
    std::chrono::steady_clock::time_point since_;
  };

  std::unique_ptr<Held> lock() override { return std::make_unique<Hold>(*this); }
  std::shared_ptr<vesk::editor::shell::RepaintNotifier> repaint() override { return repaint_; }

  // ---- For the tests (each takes the mutex like any holder) ----
  template <class F>
  auto with(F&& f) {
    Hold hold(*this);
    return std::forward<F>(f)(*this);
  }
  bool held_here() const { return owner_.load() == std::this_thread::get_id(); }
  int wakes() const { return wakes_.load(); }
  vesk::storage::Storage storage() const {
    return vesk::storage::Storage{std::make_shared<vesk::storage::Fs>(home_.path)};
  }

  // Read under `with`, or once no other thread runs.
  vesk::GraphBuilder builder_;
  std::vector<std::vector<vesk::DocOp>> landed_;
  std::optional<Replaced> replaced_;
  std::optional<fs::path> folder_;
  vesk::RecordArmSetting record_arm_;
  bool recording_ = false;
  vesk::LaunchQuantize quantize_;
  std::vector<std::pair<vesk::editor::ValueTarget, float>> values_;
  vesk::midi::ActiveBindings bindings_;
  size_t bindings_changed_ = 0;
  std::unique_ptr<vesk::editor::Editor> editor_;
  std::shared_ptr<vesk::MacroBank> macros_ = std::make_shared<vesk::MacroBank>();
  std::chrono::nanoseconds longest_{0};
  size_t holds_ = 0;
  uint64_t epoch_ = 0;  // the history replacements, as the editor counts them

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  std::shared_ptr<vesk::editor::shell::RepaintNotifier> repaint_ = vesk::editor::shell::RepaintNotifier::create();
  std::atomic<int> wakes_{0};
};

}  // namespace editor_double
