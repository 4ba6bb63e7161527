#include "vesk_editor/shell/shared.hpp"

#include "dorvek_serial/fatal.hpp"
#include "vesk_editor/editor.hpp"

namespace vesk::editor::shell {

void RepaintNotifier::set_context(std::shared_ptr<RepaintContext> context) {
  std::lock_guard lock(mutex_);
  if (!context_) context_ = std::move(context);
}

void RepaintNotifier::set_waker(Waker waker) {
  Waker old;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(waker_, std::move(waker));
  }
  // The old waker goes outside the lock: what it holds may take locks of its own when it goes.
}

std::shared_ptr<RepaintContext> RepaintNotifier::context() const {
  std::lock_guard lock(mutex_);
  return context_;
}

void RepaintNotifier::notify() {
  requested_.store(true, std::memory_order_release);
  std::lock_guard lock(mutex_);
  if (context_) context_->request_repaint();
  if (waker_) waker_();
}

struct SharedEditor::Guard::State {
  std::mutex mutex;
  std::unique_ptr<Editor> editor;
  bool poisoned = false;  // under `mutex`
};

SharedEditor::Guard::Guard(State& state, Editor& editor)
    : state_(&state), editor_(&editor), lock_(state.mutex), uncaught_(std::uncaught_exceptions()) {
  if (state_->poisoned) dorvek::fatal("shared editor poisoned");
}

SharedEditor::Guard::~Guard() {
  // Left by an exception: the editor may be half changed, and nobody may use it again.
  if (std::uncaught_exceptions() > uncaught_) state_->poisoned = true;
}

SharedEditor::SharedEditor(std::unique_ptr<Editor> editor) : state_(std::make_shared<Guard::State>()) {
  DORVEK_ASSERT(editor != nullptr, "a shared editor holds an editor");
  repaint_ = editor->repaint;
  state_->editor = std::move(editor);
}

SharedEditor::Guard SharedEditor::lock() const { return Guard(*state_, *state_->editor); }

}  // namespace vesk::editor::shell
