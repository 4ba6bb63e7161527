#pragma once
// The editor's colours: 8-bit RGBA as the GUI toolkit stores them, premultiplied by alpha. #rrggbb
// is opaque; a translucent colour is written by its four stored bytes. Two ways of fading a colour
// are in use and they round differently, so each has its own name: `times` (colour × f: each of
// the four stored bytes × f, rounded to the nearest value, halves up, clamped to 0 … 255) and
// `strength` (each byte × k + 0.5, truncated toward zero, clamped). Both fade alpha with the
// colour. `straight` is the colour as a straight-alpha toolkit takes it, at submission.
//
// Plain values; any thread.

#include <cstdint>

namespace vesk::editor::paint {

struct Straight {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Straight&) const = default;
};

struct Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 0;  // premultiplied

  // The opaque colour #rrggbb.
  static constexpr Color32 rgb(uint32_t rrggbb) {
    return {uint8_t((rrggbb >> 16) & 0xFF), uint8_t((rrggbb >> 8) & 0xFF), uint8_t(rrggbb & 0xFF), 255};
  }
  // A translucent colour given by its four stored (premultiplied) bytes.
  static constexpr Color32 stored(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {r, g, b, a}; }
  // A straight-alpha colour, premultiplied (each channel × a / 255, rounded to nearest).
  static Color32 from_straight(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

  // Colour × f: the four stored bytes × f, rounded to nearest (halves up), clamped to 0 … 255.
  // A factor that is not a number gives transparent black.
  Color32 times(float f) const;
  // The colour at strength k: each stored byte × k + 0.5, truncated, clamped to 0 … 255.
  Color32 strength(float k) const;
  // The colour as straight alpha: rgb × 255 / a, rounded to nearest; a channel stored above the
  // alpha (not a valid premultiplied value) is clamped to it first. Alpha 0 is transparent black.
  Straight straight() const;

  bool transparent() const { return a == 0 && r == 0 && g == 0 && b == 0; }
  bool operator==(const Color32&) const = default;
};

}  // namespace vesk::editor::paint
