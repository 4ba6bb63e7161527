#pragma once
// The plane every picture is drawn in: a point and an axis-aligned rectangle, in whatever units
// the caller's transform gives them (canvas units on the canvas, screen points outside it).
//
// Plain values; any thread.

namespace vesk::editor::paint {

struct Pt {
  float x = 0, y = 0;
  bool operator==(const Pt&) const = default;
};

// An axis-aligned rectangle from (x0, y0) to (x1, y1).
struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  Pt centre() const { return {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f}; }
  bool operator==(const Rect&) const = default;
};

}  // namespace vesk::editor::paint
