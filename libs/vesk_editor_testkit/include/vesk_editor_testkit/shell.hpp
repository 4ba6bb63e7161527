#pragma once
// A shell for tests: it plays an editor's patch on a `CallbackCore` that the test renders on its
// own thread, and takes the editor's outbox through the same `Session` the application runs once
// per frame (values into the rings and the macro bank, launches, notes and samples, one compile per
// batch when asked for; vesk_session/session.hpp). What the session leaves to a shell is only
// recorded in the batch's summary (toggles counted, the last patch to open, status lines), for
// tests to read.
//
// Test support only (linked into test executables). One thread: the test's.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vesk_editor/editor.hpp"
#include "vesk_engine/runtime/callback.hpp"
#include "vesk_engine/runtime/inplace.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_session/outlet.hpp"
#include "vesk_session/session.hpp"

namespace vesk::editor::testkit {

// What one batch did.
struct Batch {
  size_t events = 0;              // taken from the outbox
  size_t sent = 0;                // values pushed into the rings or the bank
  size_t dropped = 0;             // values a full ring refused
  bool compiled = false;          // a new plan went into the new-plan ring
  std::optional<std::string> compile_error;  // the refusal of a compile the batch asked for
  uint32_t toggles = 0;           // ToggleTransport events; an odd count toggles play
  std::optional<std::string> open_patch;     // the last OpenPatch of the batch
  std::vector<std::string> statuses;         // Status and StatusWarning texts, in order
};

class TestShell {
 public:
  // Compiles the editor's document at the editor's sample rate into the first plan, playing
  // against the editor's macro bank (fatal when the document does not compile); the session
  // records into the editor's gesture deck when it has one.
  explicit TestShell(Editor& editor);
  ~TestShell();

  // Takes the editor's whole outbox and handles it as one batch, as a shell's frame does.
  Batch handle(Editor& editor);
  // One host buffer of `frames` on the calling thread.
  void render(size_t frames);

  Plan& plan() { return core_->plan(); }
  CallbackRings& rings() { return outlet_.rings(); }
  const InPlace& in_place() const { return outlet_.in_place(); }
  session::Session& session() { return *session_; }

 private:
  session::Outlet outlet_;
  std::unique_ptr<CallbackCore> core_;
  std::unique_ptr<session::Session> session_;
};

}  // namespace vesk::editor::testkit
