/*
 * Keeps a graph document in memory and lends it out through guards, recording on each release what
 * changed and how long the document was held. `mutex_` covers the builder, folder and epoch;
 * `record_mutex_` covers the records, the deck and the renderer. Code that needs both takes
 * `mutex_` first, and that order must be kept to avoid a deadlock.
 */
#include "vesk_agent/headless.hpp"

#include <utility>

namespace vesk::agent {

class HeadlessHost::Guard final : public DocGuard {
 public:
  // Members are initialized in the order they are declared, so the clock starts once the lock is
  // held and waiting does not count. The history position is read under the lock as well.
  explicit Guard(HeadlessHost& host)
      : host_(host), lock_(host.mutex_), since_(std::chrono::steady_clock::now()),
        before_(host.builder_.history_position()) {}
  ~Guard() override { host_.released(before_, since_); }

  const GraphBuilder& builder() const override { return host_.builder_; }
  GraphBuilder& builder_mut() override { return host_.builder_; }
  uint64_t epoch() const override { return host_.epoch_; }

 private:
  HeadlessHost& host_;
  std::unique_lock<std::mutex> lock_;  // released after `released` ran
  std::chrono::steady_clock::time_point since_;
  size_t before_;
};

HeadlessHost::HeadlessHost(const Registry& registry) : builder_(registry) {}

HeadlessHost::HeadlessHost(GraphBuilder builder, std::optional<std::filesystem::path> folder)
    : builder_(std::move(builder)), folder_(std::move(folder)) {}

HeadlessHost::~HeadlessHost() = default;

std::unique_ptr<DocGuard> HeadlessHost::document() { return std::make_unique<Guard>(*this); }

void HeadlessHost::released(size_t position_before, std::chrono::steady_clock::time_point since) {
  // Runs with the document's mutex still held.
  const size_t now = builder_.history_position();
  std::optional<Landed> report;
  // Only the end points are compared: an edit that was undone again before release reports
  // nothing.
  if (now != position_before) {
    HistoryPath path = path_between(builder_.history(), position_before, now);
    std::vector<DocOp> ops = path_ops(builder_.history(), path);
    report = Landed{std::move(path), std::move(ops)};
  }
  const auto held = std::chrono::steady_clock::now() - since;
  std::function<void(GraphBuilder&)> human;
  {
    std::lock_guard record(record_mutex_);
    if (report) {
      // Drops the oldest report so that the list never grows past kLandedKept.
      if (landed_.size() == kLandedKept) landed_.pop_front();
      landed_.push_back(std::move(*report));
    }
    ++accesses_;
    longest_ = std::max(longest_, std::chrono::duration_cast<std::chrono::nanoseconds>(held));
    // The exchange empties `human_`, so the edit runs once.
    if (human_ && accesses_ >= human_at_) human = std::exchange(human_, nullptr);
  }
  // Called outside the record lock but with the document still locked, so the edit must use the
  // builder it is given; asking the host for the document here would deadlock.
  if (human) human(builder_);
}

void HeadlessHost::replace_document(GraphBuilder builder, PatchMeta meta, std::optional<std::filesystem::path> folder,
                                    std::string status) {
  std::lock_guard lock(mutex_);
  builder_ = std::move(builder);
  folder_ = std::move(folder);
  // Marks cursors taken from the previous document as stale; changes_since answers those with a
  // resync.
  ++epoch_;
  std::lock_guard record(record_mutex_);
  replaced_meta_ = std::move(meta);
  replaced_status_ = std::move(status);
}

std::optional<std::filesystem::path> HeadlessHost::document_dir() {
  std::lock_guard lock(mutex_);
  return folder_;
}

std::shared_ptr<GestureDeck> HeadlessHost::gesture_deck() {
  std::lock_guard record(record_mutex_);
  return deck_;
}

void HeadlessHost::set_gesture_deck(std::shared_ptr<GestureDeck> deck) {
  std::lock_guard record(record_mutex_);
  deck_ = std::move(deck);
}

std::shared_ptr<ViewRenderer> HeadlessHost::view_renderer() {
  std::lock_guard record(record_mutex_);
  return renderer_;
}

void HeadlessHost::set_view_renderer(std::shared_ptr<ViewRenderer> renderer) {
  std::lock_guard record(record_mutex_);
  renderer_ = std::move(renderer);
}

// Counts from now: after 5 accesses, a value of 2 runs the edit at the release of the 7th. A
// second call replaces an edit still waiting.
void HeadlessHost::human_after(size_t accesses, std::function<void(GraphBuilder&)> edit) {
  std::lock_guard record(record_mutex_);
  human_at_ = accesses_ + accesses;
  human_ = std::move(edit);
}

std::vector<HeadlessHost::Landed> HeadlessHost::landed() const {
  std::lock_guard record(record_mutex_);
  return {landed_.begin(), landed_.end()};
}

size_t HeadlessHost::accesses() const {
  std::lock_guard record(record_mutex_);
  return accesses_;
}

std::chrono::nanoseconds HeadlessHost::longest_hold() const {
  std::lock_guard record(record_mutex_);
  return longest_;
}

void HeadlessHost::reset_holds() {
  std::lock_guard record(record_mutex_);
  longest_ = std::chrono::nanoseconds{0};
}

std::optional<PatchMeta> HeadlessHost::replaced_meta() const {
  std::lock_guard record(record_mutex_);
  return replaced_meta_;
}

std::optional<std::string> HeadlessHost::replaced_status() const {
  std::lock_guard record(record_mutex_);
  return replaced_status_;
}

}  // namespace vesk::agent
