#pragma once
// The pitch keyboard body: one octave of keys for a kind that lets a set of pitch classes through
// its 12-element array (1 lets a class through; index 0 is A, 3 is C). The five black keys sit in a
// row above the seven white ones; allowed keys are lit in the block's colour, the classes sounding
// at the input in white, and a press sweeping across keys sets them all to the opposite of the
// key it began on.
//
// A stateless body kind (body/body.hpp): one shared object, everything shown read from the drawing
// context.
//
// GUI thread, inside one editor frame.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "vesk_view/body/body.hpp"

namespace vesk::editor::controls::pitchkeys {

using body::BlockContent;
using body::Body;
using body::BodyEdit;
using body::BodyHandle;
using body::Cx;
using body::HandleId;
using paint::Pt;
using paint::Rect;

// The keys' geometry in a body rectangle.
struct Keys {
  float column = 0;  // width / 7
  float key = 0;     // max(column − 1.5, 1)
  float x0 = 0;
  float top = 0;     // the black row's top
  float row = 0;     // max(min((height − 2) / 2, 1.3 × column), 1)

  static Keys of(const Rect& body);
  // The key of the pitch class (0 A … 11 G♯).
  Rect key_rect(uint8_t pitch_class) const;
  // The key under the point, black keys first; none in the gap, beside the keys or off the rows.
  static std::optional<uint8_t> at_pos(const Keys& keys, Pt point);
  // The white key of the column under x (clamped into the seven columns).
  uint8_t white_of_column(float x) const;
};

// The keyboard array of the kind: the first declaration of exactly 12 elements within 0 … 1.
const ArraySpec* keyboard_array(std::span<const ArraySpec> arrays);

// The root names, from A: "A", "A#", … "G#".
std::string_view root_name(uint8_t root);
// A scale given on the root A (bit k for pitch class k) rotated up to the root: the root's name and
// the twelve values (1 for a class of the scale, else 0) from A. A root above 11 is a programming
// fault.
std::pair<std::string_view, std::array<float, 12>> scale_root(uint8_t root, uint16_t mask);

class KeyboardBody final : public Body {
 public:
  body::BodyKind kind() const override { return body::BodyKind::Keyboard; }
  void draw(const Cx& cx) const override;
  std::vector<BodyHandle> handles(const Cx& cx) const override;
  BodyEdit drag(const Cx& cx, HandleId id, Pt pointer) const override;
  std::optional<Rect> hit(const Cx& cx, HandleId id) const override;
};
extern const KeyboardBody keyboard_body;

}  // namespace vesk::editor::controls::pitchkeys
