#pragma once
// The clip body: the face of a free-timed note lane (the clip), its phrase over its length. The
// face is read-only: pitch rules, bar lines, the notes (a note running past the clip's end wraps
// to its start) and the playing line; a double-click on it opens the clip editor (the canvas's
// side, on the one `ClipFace` handle).
//
// Stateless body kind (body/body.hpp): one shared object, everything shown read from the drawing
// context on every call. A kind without a free-timed note lane has no face: nothing is drawn and
// no handle, rectangle, hint or pitch window is offered.
//
// GUI thread, inside one editor frame.

#include <optional>
#include <utility>

#include "vesk_view/body/body.hpp"

namespace vesk::editor::body::clip {

// The face's layout for one call.
struct ClipArt {
  const NoteLane* lane = nullptr;   // the node's lane, or `fallback`
  std::optional<NoteLane> fallback;  // the declaration's default lane, when the node holds none
  ControlId control;                 // the note lane's control
  Rect face;                         // the body less the 7-point strip under it
  float low = -1.75f, high = 0.25f;  // the pitch range, octaves (C3 … C5 without notes)
  float bars = 1;                    // the clip's length in bars, at least 1

  // The layout for the kind's first free-timed note-lane declaration; none without one.
  static std::optional<ClipArt> of(const Cx& cx);
  const NoteLane& notes() const { return lane ? *lane : *fallback; }
  // The height of a pitch on the face.
  float y_of(float pitch) const;
};

// The playing position, 0 … 1 of the clip, from the "phase" reading: the first voice's value for
// a per-voice reading; none for a negative value, a value that is not finite, or no reading.
std::optional<float> playing_position(const Cx& cx);

class ClipBody final : public Body {
 public:
  BodyKind kind() const override { return BodyKind::Clip; }
  void draw(const Cx& cx) const override;
  // One `ClipFace` at the face's centre.
  std::vector<BodyHandle> handles(const Cx& cx) const override;
  std::optional<std::pair<float, float>> pitch_window(const Cx& cx) const override;
  // `ClipFace`: the face.
  std::optional<Rect> hit(const Cx& cx, HandleId id) const override;
  // `ClipFace`: "2×click to open this clip".
  std::optional<std::string> hint(const Cx& cx, HandleId id) const override;
};
extern const ClipBody clip_body;

}  // namespace vesk::editor::body::clip
