#pragma once
// The service lock of the tool pipeline and the render slots.
//
// `AdmissionLock` is a reader-writer lock for callbacks that admits waiters strictly in arrival
// order: a waiter enters only when every waiter ahead of it has entered, so a writer queued behind
// running readers enters before any reader that arrived after it, and a stream of readers never
// starves a writer. Readers at the head of the queue enter together. A waiter admitted at once (no
// one queued ahead, the mode fits) runs on the calling thread; one admitted later runs on the
// lock's executor, posted by the release that let it in. The `Held` it is given is the lock: it
// releases when it is destroyed (on any thread). A waiter whose `Abandon` fires while it waits
// leaves the queue, and its `dropped` runs instead, on the firing thread; one already admitted is
// not disturbed.
//
// `RenderSlots` is the counting semaphore that bounds the offline renders run at once, first come
// first served, with the same callback and abandonment rules. `max_concurrent_renders` sizes the
// process-wide one: the available cores less two, clamped to 1 to 8.
//
// Thread safety: everything here from any thread; each record keeps one mutex, never held while a
// callback runs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include <asio/any_io_executor.hpp>

#include "vesk_mcp/pipeline/abandon.hpp"

namespace vesk::mcp {

class AdmissionLock {
 public:
  enum class Mode : uint8_t { read, write };

  // The held lock (read or write); move-only; releases when destroyed or `release`d.
  class Held {
   public:
    Held() = default;
    Held(Held&&) noexcept;
    Held& operator=(Held&&) noexcept;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();
    void release();
    explicit operator bool() const { return state_ != nullptr; }

   private:
    friend class AdmissionLock;
    struct State;
    Held(std::shared_ptr<State> s, Mode m) : state_(std::move(s)), mode_(m) {}
    std::shared_ptr<State> state_;
    Mode mode_ = Mode::read;
  };

  explicit AdmissionLock(asio::any_io_executor wake);
  ~AdmissionLock();
  AdmissionLock(const AdmissionLock&) = delete;
  AdmissionLock& operator=(const AdmissionLock&) = delete;

  // Queues a waiter; `abandon` may be null (the wait cannot be abandoned).
  void acquire(Mode mode, std::shared_ptr<Abandon> abandon, std::function<void(Held)> run,
               std::function<void()> dropped);

  // For tests: the readers inside, whether a writer is inside, the waiters queued.
  size_t readers() const;
  bool writing() const;
  size_t queued() const;

 private:
  std::shared_ptr<Held::State> state_;
};

class RenderSlots {
 public:
  // One permit of the slots; gives it back when destroyed.
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&&) noexcept;
    Permit& operator=(Permit&&) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit();
    void release();

   private:
    friend class RenderSlots;
    struct State;
    explicit Permit(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
  };

  // `permits` at least 1.
  RenderSlots(size_t permits, asio::any_io_executor wake);
  ~RenderSlots();

  // As `AdmissionLock::acquire`, for one permit.
  void acquire(std::shared_ptr<Abandon> abandon, std::function<void(Permit)> run, std::function<void()> dropped);

  size_t permits() const;
  size_t in_use() const;

 private:
  std::shared_ptr<Permit::State> state_;
};

// The available cores less two, clamped to 1 to 8.
size_t max_concurrent_renders(size_t cores);
size_t max_concurrent_renders();

}  // namespace vesk::mcp
