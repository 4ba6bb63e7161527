#pragma once
// Two small picture vocabularies: a `Mark` is the pictogram a knob shows to say what it does (an
// envelope stage, a curve, a dial, a span, a glide), a `Notation` the mathematical sign on the face
// of an operator block (sum, product, root, integral, delay). Both are thin strokes scaled to the
// box they are given, in one colour chosen by the caller; neither keeps any state.
//
// A mark is drawn on a grid 11 units high: 11 wide for most, 16.5 for `RingsRight` and
// `RingsCentred` and 17.6 for the four envelope marks (`grid_width`); the caller gives a box of that
// aspect. Its full pen is h × weight / 11 points wide (h the box's height) in the caller's colour,
// its half pen as wide in the colour at half strength. A notation is drawn in a box of aspect 1.3
// (26 by 20 units; the bracket signs `FloorSign` and `RoundSign` in one of 1.5) with a pen
// h × weight / 20 wide, `SumGrey` always in #6f7b84. A pen of width 0 or less, or of a transparent
// colour, draws nothing (its dots and fills neither).
//
// Each picture is a row of data: the shapes it is made of, in drawing order.
//
// GUI thread, through the painter it is lent.

#include <cstdint>
#include <optional>
#include <string_view>

#include "vesk_view/paint/painter.hpp"

namespace vesk::editor::paint::marks {

enum class Mark : uint8_t {
  HoldFall, Bump, Stairs, Slope, DialLow, DialMid, Wedge, SCurve, RingsRight, RingsCentred, Divide,
  Percent, TwoBars, Pair, Wave, Slashes, Glide, PeakHold, EnvAttack, EnvDecay, EnvSustain,
  EnvRelease, FourLines, TwoOfFour, Span, FromLeft, FloorPost, CeilingPost, Knee, Leaf, Gap, Arc,
  PlusMinus,
};
inline constexpr size_t kMarkCount = 33;

enum class Notation : uint8_t {
  SumSign, LambdaSign, ProductSign, DivideSign, PercentSign, PlusMinusSign, AbsSign, RootSign,
  SquareSign, ReciprocalSign, IntegralSign, FloorSign, RoundSign, AtLeastSign, MaxSign, MinSign,
  UnitDelaySign, BlockDelaySign, OutOfWallSign, IntoWallSign, SumGrey, SumPlain,
};
inline constexpr size_t kNotationCount = 22;

// The mark's name as written in code ("HoldFall"); the width of its grid in units (the height is 11).
std::string_view name(Mark mark);
float grid_width(Mark mark);
// The notation's name ("SumSign"); the aspect of the box it is laid out in (1.3, or 1.5 for brackets).
std::string_view name(Notation notation);
float aspect(Notation notation);

// Draws the mark into the box.
void stroke_in(Mark mark, Painter& painter, Rect box, Color32 colour, float weight);
// Draws the sign into the box.
void draw_with(Notation notation, Painter& painter, Rect box, Color32 colour, float weight);

}  // namespace vesk::editor::paint::marks
