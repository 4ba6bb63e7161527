#pragma once
// One editor reached by several threads: the GUI thread draws and edits it every frame, the shell
// reacts to its events, and the agent's editor host applies edits to it. `SharedEditor` is the
// editor behind one mutex (copies share it); `RepaintNotifier` is how any thread asks the window
// for a new frame after changing something it shows.
//
// Lock order across the system: the agent service's lock first, then the editor's mutex; the GUI
// thread takes only the editor's mutex, one editor frame at a time. `RepaintNotifier::notify`
// takes only the notifier's own mutex, so it may be called while the editor is locked, from any
// thread. A guard released by an escaping exception leaves the editor poisoned (its state may be
// half changed): every later `lock` is a fatal error.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace vesk::editor {

class Editor;

namespace shell {

// The window's side of a repaint request (a GLFW wake in the application). Thread-safe.
class RepaintContext {
 public:
  virtual ~RepaintContext() = default;
  virtual void request_repaint() = 0;
};

class RepaintNotifier {
 public:
  using Waker = std::function<void()>;

  static std::shared_ptr<RepaintNotifier> create() { return std::make_shared<RepaintNotifier>(); }

  // Stores the window context unless one is stored already; later calls change nothing.
  void set_context(std::shared_ptr<RepaintContext> context);
  // Replaces the waker (run on every notify), dropping the old one; none removes it.
  void set_waker(Waker waker);
  // Asks for a frame soon: raises the flag, asks the context (when one is stored) and runs the
  // waker (when one is installed). Any thread; never takes the editor's lock.
  void notify();

  // Whether a notify came since the flag was last taken; `take_requested` also lowers it.
  bool requested() const { return requested_.load(std::memory_order_acquire); }
  bool take_requested() { return requested_.exchange(false, std::memory_order_acq_rel); }
  // The stored context, or null.
  std::shared_ptr<RepaintContext> context() const;

 private:
  std::atomic<bool> requested_{false};
  mutable std::mutex mutex_;
  std::shared_ptr<RepaintContext> context_;
  Waker waker_;
};

class SharedEditor {
 public:
  // Holds the mutex while it lives; reads and changes the editor through it.
  class Guard {
   public:
    Guard(Guard&&) = delete;
    ~Guard();
    Editor& operator*() const { return *editor_; }
    Editor* operator->() const { return editor_; }

   private:
    friend class SharedEditor;
    struct State;
    Guard(State& state, Editor& editor);
    State* state_;
    Editor* editor_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_;
  };

  // Takes the editor over and shares its repaint notifier.
  explicit SharedEditor(std::unique_ptr<Editor> editor);

  // Locks the editor; fatal ("shared editor poisoned") when a holder left it by an exception.
  Guard lock() const;
  // The editor's own repaint notifier.
  const std::shared_ptr<RepaintNotifier>& repaint() const { return repaint_; }

 private:
  std::shared_ptr<Guard::State> state_;
  std::shared_ptr<RepaintNotifier> repaint_;
};

}  // namespace shell
}  // namespace vesk::editor
