/*
 * Builds a first plan from the editor's document, then alternates two steps at the test's call:
 * `handle` passes the outbox through the session, and `render` runs the callback core on the
 * calling thread. The outlet joins them, since the core is built on its rings and the session is
 * attached to it. Edits are therefore heard only in a render that follows a `handle`.
 */
#include "vesk_editor_testkit/shell.hpp"

#include <type_traits>
#include <utility>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/compile/driver.hpp"

namespace vesk::editor::testkit {

namespace {

// Drops each rendered block; tests read results from the plan's slots instead.
class Discard final : public BlockSink {
 public:
  void after(const Plan&, size_t, size_t) noexcept override {}
};

}  // namespace

TestShell::TestShell(Editor& editor) {
  compile::CompileOptions options;
  options.sample_rate = editor.sample_rate;
  auto first = compile::compile_with(editor.builder.doc(), *editor.registry, options, nullptr, editor.sample_store);
  if (!first) dorvek::fatal("the test shell's first plan: " + first.error().text());
  auto plan = std::make_unique<Plan>(std::move(*first));
  plan->macros = editor.macros;
  // Must come before the next line, which moves the plan away and leaves `plan` null.
  outlet_.start_with(*plan, options.sample_rate);
  core_ = std::make_unique<CallbackCore>(outlet_.rings(), std::move(plan));
  session_ = std::make_unique<session::Session>(editor.macros, editor.gesture_deck);
  session_->attach(&outlet_);
}

// Detaches the session first, then frees the core while the outlet whose rings it was given still
// exists.
TestShell::~TestShell() {
  session_->attach(nullptr);
  core_.reset();
}

Batch TestShell::handle(Editor& editor) {
  // The shells' frame step: the outbox as one batch, the compile it asked for handed over, the
  // batch's last cycle launch, the housekeeping.
  session::Batch taken = session_->take(editor, editor.take_outbox());
  Batch batch;
  batch.events = taken.events;
  batch.sent = taken.sent;
  batch.dropped = taken.dropped;
  if (taken.recompile) {
    auto plan = session_->compile(editor);
    // Empty means the hand-over was accepted; a failed compile skips the hand-over and keeps its
    // own error.
    batch.compile_error = plan ? session_->hand_over(std::move(*plan)) : std::move(plan.error());
    batch.compiled = !batch.compile_error;
  }
  if (taken.cycle_launch) session_->cycle_launch(*taken.cycle_launch);
  session_->housekeep(outlet_.transport()->frames());
  for (EditorEvent& event : taken.left) {
    std::visit(
        [&](auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, EditorEvent::ToggleTransport>) {
            ++batch.toggles;
          } else if constexpr (std::is_same_v<T, EditorEvent::OpenPatch>) {
            // Overwrites any earlier path, so the last one wins.
            batch.open_patch = std::move(e.path);
          } else if constexpr (std::is_same_v<T, EditorEvent::Status> || std::is_same_v<T, EditorEvent::StatusWarning>) {
            batch.statuses.push_back(std::move(e.text));
          }
        },
        event.value);
  }
  return batch;
}

void TestShell::render(size_t frames) {
  Discard sink;
  core_->render(frames, nullptr, sink);
}

}  // namespace vesk::editor::testkit
