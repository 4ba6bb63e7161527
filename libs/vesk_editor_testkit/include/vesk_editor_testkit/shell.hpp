#pragma once
// A shell for tests: it takes an editor's outbox the way the application does once per frame and
// plays the editor's patch on a `CallbackCore` that the test renders on its own thread. Knob,
// cable-depth, array and macro events go at once into the callback's rings and the macro bank;
// after the batch, one compile (`compile_with`, the editor's sample store) goes into the new-plan
// ring when the batch asked for one. What it does with the other kinds is only recorded in the
// batch's summary (toggles counted, the last patch to open, status lines), for tests to read.
//
// Test support only (linked into test executables). One thread: the test's.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vesk_editor/editor.hpp"
#include "vesk_engine/compile/error.hpp"
#include "vesk_engine/runtime/callback.hpp"
#include "vesk_engine/runtime/inplace.hpp"
#include "vesk_engine/runtime/plan.hpp"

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
  // against the editor's macro bank (fatal when the document does not compile).
  explicit TestShell(Editor& editor);
  ~TestShell();

  // Takes the editor's whole outbox and handles it as one batch; frees what the audio side gave
  // back.
  Batch handle(Editor& editor);
  // One host buffer of `frames` on the calling thread.
  void render(size_t frames);

  Plan& plan() { return core_->plan(); }
  CallbackRings& rings() { return rings_; }
  const InPlace& in_place() const { return in_place_; }

 private:
  // Compiles the editor's document into the new-plan ring; the refusal's text on failure.
  std::optional<std::string> compile(Editor& editor);

  CallbackRings rings_;
  std::unique_ptr<CallbackCore> core_;
  InPlace in_place_;  // of the latest plan compiled
  compile::CompileOptions options_;
};

}  // namespace vesk::editor::testkit
