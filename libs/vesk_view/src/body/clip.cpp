/*
 * Draws a block's free-positioned note lane as bars on a small face, with bar lines and a
 * playhead, and offers that face as a single handle. Drawing and the answers about the handle all
 * start from `ClipArt::of`, which works out the control, face, pitch window and bar count anew
 * from the `Cx`, so they agree without keeping state. A block without a free note lane gives no
 * art, and every method then draws or answers nothing. Times are fractions of one cycle, and a
 * note running past the end continues at the start.
 */
#include "vesk_view/body/clip.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "vesk_view/body/steps.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_node/pattern.hpp"

namespace vesk::editor::body::clip {

namespace {

using paint::Color32;
using paint::theme::kLit;
using paint::theme::kText;

constexpr float kStripUnderFace = 7.0f;
constexpr float kNoteHeight = 3.0f;

// The first match is taken and later free lanes are ignored. The pointer is into `arrays`.
const ArraySpec* free_lane_of(std::span<const ArraySpec> arrays) {
  for (const ArraySpec& a : arrays)
    if (a.kind == ArrayKind::Notes && a.default_positions == Positions::Free) return &a;
  return nullptr;
}

// u less its whole part, in [0, 1): a negative value's fraction plus 1.
float wrapped_fraction(float u) {
  float f = u - std::trunc(u);
  if (f < 0.0f) f += 1.0f;
  // Adding 1 to a tiny negative fraction such as −1e-9 rounds to exactly 1 in float, which would
  // fall outside the range.
  return f >= 1.0f ? 0.0f : f;
}

// A note's two pieces on the clip: where it starts, the piece up to the clip's end, and the rest
// that wraps to the clip's start.
struct Pieces {
  float start = 0, first = 0, rest = 0;
};

// A note at 0.75 with length 0.5 gives start 0.75, first 0.25 and rest 0.25. The length is capped
// at one cycle, so the wrapped piece ends at the latest where the note starts.
Pieces pieces_of(const NoteEvent& note) {
  Pieces p;
  p.start = wrapped_fraction(note.at);
  const float length = std::min(note.len, 1.0f);
  p.first = std::min(length, 1.0f - p.start);
  p.rest = std::max(length - p.first, 0.0f);
  return p;
}

}  // namespace

const ClipBody clip_body{};

std::optional<ClipArt> ClipArt::of(const Cx& cx) {
  const ArraySpec* declaration = free_lane_of(cx.content.arrays);
  if (!declaration) return std::nullopt;
  ClipArt art;
  art.control = ControlId{declaration->control};
  art.lane = cx.node.note_lane(art.control);
  // The declared lane is built only when the node stores none for this control.
  if (!art.lane) art.fallback = declaration->default_lane();
  const Rect& r = cx.rect;
  // The face keeps at least one point of height even when the rectangle is shorter than the strip
  // under it.
  art.face = {r.x0, r.y0, r.x1, std::max(r.y0 + 1.0f, r.y1 - kStripUnderFace)};

  bool any = false;
  float lowest = 0, highest = 0;
  for (const NoteEvent& note : art.notes().notes) {
    // Silent notes and non-finite pitches must not stretch the window; if none remain, the window
    // keeps its initial range.
    if (!sounds(note) || !std::isfinite(note.pitch)) continue;
    lowest = any ? std::min(lowest, note.pitch) : note.pitch;
    highest = any ? std::max(highest, note.pitch) : note.pitch;
    any = true;
  }
  if (any) {
    // Both edges land a quarter above a whole pitch: notes from 2 to 5 give 1.25 to 5.25. A lone
    // note at 0.25 would give 0.25 for both edges, so `high` is held at least 1 above `low`, which
    // `y_of` relies on when it divides by the difference.
    art.low = std::floor(lowest + 0.75f) - 0.75f;
    art.high = std::max(art.low + 1.0f, std::ceil(highest + 0.75f) - 0.75f);
  }
  // Merging this range in can widen the window but not narrow it.
  if (cx.press_pitch) {
    art.low = std::min(art.low, cx.press_pitch->first);
    art.high = std::max(art.high, cx.press_pitch->second);
  }

  // The cycle knob's stored value, else its declared default.
  std::optional<float> bars = bars_of(cx.node, *declaration);
  if (!bars && declaration->cycle_knob) bars = cx.param(ControlId{*declaration->cycle_knob});
  if (bars && std::isfinite(*bars)) art.bars = std::max(*bars, 1.0f);
  return art;
}

float ClipArt::y_of(float pitch) const {
  return face.y1 - std::clamp((pitch - low) / (high - low), 0.0f, 1.0f) * face.height();
}

std::optional<float> playing_position(const Cx& cx) {
  const shell::PortLive* phase = cx.live_at("phase");
  if (!phase) return std::nullopt;
  float value = phase->last;
  if (phase->per_voice) {
    if (phase->voices.empty()) return std::nullopt;
    value = phase->voices.front().last;
  }
  // Written as a negated comparison so that NaN is refused along with negative values.
  if (!(value >= 0.0f) || !std::isfinite(value)) return std::nullopt;
  return value - std::trunc(value);
}

void ClipBody::draw(const Cx& cx) const {
  const std::optional<ClipArt> art = ClipArt::of(cx);
  if (!art) return;
  const Rect& face = art->face;
  const float width = face.width();

  steps::draw_rules_in(cx.painter, face, {art->low, art->high}, 3);

  // At most one line every 4 points is drawn, so a huge bar count only needs to stay a number.
  const auto b = static_cast<int64_t>(std::clamp(std::round(art->bars), 1.0f, 1e12f));
  // The step doubles until lines stand at least 4 points apart: 64 bars over 100 points are 1.56
  // points each, so the step becomes 4 and lines fall at 6.25 points. Counting from `s` to below
  // `b` leaves both outer edges without a line.
  int64_t s = 1;
  while (s < b && static_cast<float>(s) * (width / static_cast<float>(b)) < 4.0f) s *= 2;
  const Color32 bar_line = kText.times(0.14f);
  for (int64_t k = s; k < b; k += s) {
    const float x = face.x0 + static_cast<float>(k) / static_cast<float>(b) * width;
    cx.painter.line({x, face.y0}, {x, face.y1}, {1.0f, bar_line});
  }

  const std::optional<float> p = playing_position(cx);
  const Color32 resting = cx.ink.times(0.75f);
  for (const NoteEvent& note : art->notes().notes) {
    if (!sounds(note)) continue;
    const Pieces piece = pieces_of(note);
    // Both pieces are half-open. The note at 0.75 with length 0.5 is lit at 0.9 and at 0.1, but no
    // longer at 0.25.
    const bool lit = p && ((piece.start <= *p && *p < piece.start + piece.first) || *p < piece.rest);
    const float velocity = std::clamp(note.velocity.value_or(kDefaultVelocity), 0.0f, 1.0f);
    // Velocity scales the colour from 0.55 to 1, so a note of velocity 0 remains visible.
    const Color32 colour = (lit ? kLit : resting).times(0.55f + 0.45f * velocity);
    const float y = art->y_of(note.pitch);
    const float top = std::clamp(y - kNoteHeight * 0.5f, face.y0, face.y1);
    const float bottom = std::clamp(y + kNoteHeight * 0.5f, face.y0, face.y1);
    const auto bar = [&](float from, float to) {
      const float left = face.x0 + from * width;
      // A very short note still gets one point of width.
      const float right = std::max(face.x0 + to * width, left + 1.0f);
      cx.painter.rect_filled({left, top, right, bottom}, 1.0f, colour);
    };
    bar(piece.start, piece.start + piece.first);
    if (piece.rest > 0.0f) bar(0.0f, piece.rest);
  }

  if (p) {
    const float x = face.x0 + std::min(*p, 1.0f) * width;
    cx.painter.line({x, face.y0}, {x, face.y1}, {1.0f, kLit});
  }
}

std::vector<BodyHandle> ClipBody::handles(const Cx& cx) const {
  const std::optional<ClipArt> art = ClipArt::of(cx);
  if (!art) return {};
  return {BodyHandle{HandleId::clip_face(art->control), art->face.centre()}};
}

std::optional<std::pair<float, float>> ClipBody::pitch_window(const Cx& cx) const {
  const std::optional<ClipArt> art = ClipArt::of(cx);
  if (!art) return std::nullopt;
  return std::pair{art->low, art->high};
}

std::optional<Rect> ClipBody::hit(const Cx& cx, HandleId id) const {
  if (id.kind != HandleId::Kind::ClipFace) return std::nullopt;
  const std::optional<ClipArt> art = ClipArt::of(cx);
  // The id may name another control than the lane this body draws; only a match gets the face.
  if (!art || art->control != id.control) return std::nullopt;
  return art->face;
}

std::optional<std::string> ClipBody::hint(const Cx& cx, HandleId id) const {
  if (id.kind != HandleId::Kind::ClipFace) return std::nullopt;
  const std::optional<ClipArt> art = ClipArt::of(cx);
  if (!art || art->control != id.control) return std::nullopt;
  return std::string("2×click to open this clip");
}

}  // namespace vesk::editor::body::clip
