#pragma once
// The step lanes body and the notes body: a step sequencer's lanes, and a small piano roll of a
// note-lane sequencer over one cycle.
//
// Stateless body kinds (body/body.hpp): one shared object each, everything shown read from the
// drawing context. They answer their probes and height, keep every other operation's default and
// draw nothing.
//
// GUI thread, inside one editor frame.

#include "vesk_editor/body/body.hpp"

namespace vesk::editor::body::steps {

class StepsBody final : public Body {
 public:
  std::span<const std::string_view> probes() const override;  // "clock", "phase", "out", "pitch", "gate", "cv", "pitch_phase", "gate_phase", "cv_phase"
  // n, the array declarations with a `max_len` of at least 2: 67 when n is 0 or 1, else n × 37.
  float height(const BlockContent& content) const override;
  void draw(const Cx& cx) const override;
};
extern const StepsBody steps_body;

class NotesBody final : public Body {
 public:
  std::span<const std::string_view> probes() const override;  // "phase", "clock"
  // 71 points.
  float height(const BlockContent& content) const override;
  void draw(const Cx& cx) const override;
};
extern const NotesBody notes_body;

}  // namespace vesk::editor::body::steps
