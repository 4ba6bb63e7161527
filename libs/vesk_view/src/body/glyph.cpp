// The sixteen glyph pictures and the corner mark.

#include "vesk_view/body/glyph.hpp"

#include <algorithm>
#include <array>

#include "dorvek_serial/fatal.hpp"

namespace vesk::editor::body::glyph {

namespace {

using ink::Ink;
using ink::Pulse;
using paint::Color32;
using paint::Pt;
using paint::Rect;
using paint::Stroke;

// Indexed by the enum's value, as are the aspects below, so both tables must keep the order of
// Glyph.
constexpr std::array<std::string_view, kGlyphCount> kNames = {
    "GateIn", "PitchIn", "VelocityIn", "PressureIn", "TimbreIn", "Keyboard", "Selector", "Split",
    "Merge", "Invert", "Exponential", "Logarithm", "DcBlock", "Die", "PortIn", "PortOut",
};
// Width over height; paint_corner_mark divides by it, so an entry must not be 0.
constexpr std::array<float, kGlyphCount> kAspects = {1.4f, 1.4f, 1.5f, 1.15f, 1.0f, 1.6f, 1.6f, 1.6f,
                                                     1.6f, 1.25f, 1.25f, 1.25f, 1.4f, 1.0f, 1.7f, 1.7f};

constexpr Color32 kLit = Color32::rgb(0xf4f6f8);

// A filled bar in the main ink's colour between the unit corners.
void bar(const Ink& ink, float x0, float y0, float x1, float y1) {
  if (ink.stroke.colour.transparent()) return;
  const Pt a = ink.at({x0, y0}), b = ink.at({x1, y1});
  ink.painter.rect_filled({a.x, a.y, b.x, b.y}, 0, ink.stroke.colour);
}

void path(const Ink& ink, std::initializer_list<Pt> pts) { ink.path(std::span<const Pt>(pts.begin(), pts.size())); }
void ghost_line(const Ink& ink, float x0, float y0, float x1, float y1) {
  const std::array<Pt, 2> pts = {{{x0, y0}, {x1, y1}}};
  ink.ghost(pts);
}

// Both port pictures share one arrow pointing right, and only the ghosted wall moves: at 0.08 the
// arrow starts from it, at 0.92 it runs up to it.
void port(const Ink& ink, float wall) {
  ghost_line(ink, wall, 0.1f, wall, 0.9f);
  ink.line(0.08f, 0.5f, 0.86f, 0.5f);
  path(ink, {{0.7f, 0.34f}, {0.92f, 0.5f}, {0.7f, 0.66f}});
}

}  // namespace

std::string_view name(Glyph glyph) { return kNames[static_cast<size_t>(glyph)]; }
float aspect(Glyph glyph) { return kAspects[static_cast<size_t>(glyph)]; }

// Draws in unit coordinates, which the Ink maps to its rectangle, so the same numbers serve at
// each size and aspect.
void draw_symbol(Glyph glyph, const Ink& ink) {
  switch (glyph) {
    case Glyph::GateIn: {
      const std::array<Pulse, 1> pulse = {{{0.14f, 0.62f}}};
      ink.train(pulse, 0.84f, 0.16f);
      return;
    }
    case Glyph::PitchIn:
      // The outline repeats its first corner at the end to close itself; the keyboard and the die
      // do the same.
      path(ink, {{0.05f, 0.14f}, {0.95f, 0.14f}, {0.95f, 0.86f}, {0.05f, 0.86f}, {0.05f, 0.14f}});
      bar(ink, 0.24f, 0.14f, 0.34f, 0.56f);
      bar(ink, 0.46f, 0.14f, 0.56f, 0.56f);
      bar(ink, 0.68f, 0.14f, 0.78f, 0.56f);
      return;
    case Glyph::VelocityIn:
      ink.line(0.04f, 0.9f, 0.96f, 0.9f);
      for (const Pt stem : {Pt{0.22f, 0.34f}, Pt{0.5f, 0.14f}, Pt{0.78f, 0.56f}}) {
        ink.line(stem.x, 0.9f, stem.x, stem.y);
        ink.dot(stem.x, stem.y, 0.085f);
      }
      return;
    case Glyph::PressureIn:
      path(ink, {{0.04f, 0.74f}, {0.3f, 0.74f}, {0.5f, 0.92f}, {0.7f, 0.74f}, {0.96f, 0.74f}});
      ink.line(0.5f, 0.08f, 0.5f, 0.56f);
      path(ink, {{0.34f, 0.4f}, {0.5f, 0.58f}, {0.66f, 0.4f}});
      return;
    case Glyph::TimbreIn: {
      ink.ring(0.5f, 0.5f, 0.19f);
      // Eight rays around the ring, each from 0.3 to 0.45 away from the centre. The diagonal ones
      // have those lengths multiplied by 0.7071: 0.5 + 0.3 × 0.7071 is 0.7121 and 0.5 + 0.45 ×
      // 0.7071 is 0.8182.
      constexpr std::array<std::array<float, 4>, 8> rays = {{
          {0.8f, 0.5f, 0.95f, 0.5f}, {0.7121f, 0.7121f, 0.8182f, 0.8182f}, {0.5f, 0.8f, 0.5f, 0.95f},
          {0.2879f, 0.7121f, 0.1818f, 0.8182f}, {0.2f, 0.5f, 0.05f, 0.5f}, {0.2879f, 0.2879f, 0.1818f, 0.1818f},
          {0.5f, 0.2f, 0.5f, 0.05f}, {0.7121f, 0.2879f, 0.8182f, 0.1818f},
      }};
      for (const auto& r : rays) ink.line(r[0], r[1], r[2], r[3]);
      return;
    }
    case Glyph::Keyboard:
      path(ink, {{0.02f, 0.22f}, {0.42f, 0.22f}, {0.42f, 0.78f}, {0.02f, 0.78f}, {0.02f, 0.22f}});
      bar(ink, 0.14f, 0.22f, 0.21f, 0.56f);
      bar(ink, 0.28f, 0.22f, 0.35f, 0.56f);
      ink.dot(0.5f, 0.5f, 0.075f);
      for (const float y : {0.06f, 0.28f, 0.5f, 0.72f, 0.94f}) ink.line(0.54f, 0.5f, 0.98f, y);
      return;
    // This picture depends on which way its arm lies, which a Glyph alone can't say. Callers have
    // to branch to select_arm before they get here, as paint_corner_mark does.
    case Glyph::Selector: dorvek::fatal("internal error: entered unreachable code: the switch draws through select_arm");
    case Glyph::Split:
      ink.line(0.04f, 0.5f, 0.4f, 0.5f);
      ink.dot(0.04f, 0.5f, 0.07f);
      path(ink, {{0.4f, 0.5f}, {0.6f, 0.18f}, {0.96f, 0.18f}});
      ink.dot(0.96f, 0.18f, 0.07f);
      path(ink, {{0.4f, 0.5f}, {0.6f, 0.82f}, {0.96f, 0.82f}});
      ink.dot(0.96f, 0.82f, 0.07f);
      return;
    case Glyph::Merge:
      path(ink, {{0.04f, 0.18f}, {0.4f, 0.18f}, {0.6f, 0.5f}});
      ink.dot(0.04f, 0.18f, 0.07f);
      path(ink, {{0.04f, 0.82f}, {0.4f, 0.82f}, {0.6f, 0.5f}});
      ink.dot(0.04f, 0.82f, 0.07f);
      ink.line(0.6f, 0.5f, 0.96f, 0.5f);
      ink.dot(0.96f, 0.5f, 0.07f);
      return;
    case Glyph::Invert:
      ghost_line(ink, 0.06f, 0.5f, 0.94f, 0.5f);
      // The ghost is the main line mirrored about y = 0.5, so the picture shows a ramp together
      // with its inverse.
      ghost_line(ink, 0.06f, 0.92f, 0.94f, 0.08f);
      ink.line(0.06f, 0.08f, 0.94f, 0.92f);
      return;
    case Glyph::Exponential: ink.plot(3); return;
    case Glyph::Logarithm: ink.plot(2); return;
    case Glyph::DcBlock: ink.plot(1); return;
    case Glyph::Die:
      path(ink, {{0.12f, 0.12f}, {0.88f, 0.12f}, {0.88f, 0.88f}, {0.12f, 0.88f}, {0.12f, 0.12f}});
      for (const Pt pip : {Pt{0.31f, 0.31f}, Pt{0.69f, 0.31f}, Pt{0.5f, 0.5f}, Pt{0.31f, 0.69f}, Pt{0.69f, 0.69f}}) {
        ink.dot(pip.x, pip.y, 0.062f);
      }
      return;
    case Glyph::PortIn: port(ink, 0.08f); return;
    case Glyph::PortOut: port(ink, 0.92f); return;
  }
}

// Draws the two input stubs, the output stub and the arm between them. The arm goes from the pivot
// at x = 0.74 to the contact at y = 0.8 when raised is set, and to the one at y = 0.2 otherwise.
void select_arm(const Ink& ink, bool raised) {
  ink.line(0.04f, 0.2f, 0.3f, 0.2f);
  ink.dot(0.04f, 0.2f, 0.07f);
  ink.line(0.04f, 0.8f, 0.3f, 0.8f);
  ink.dot(0.04f, 0.8f, 0.07f);
  ink.line(0.74f, 0.5f, 0.96f, 0.5f);
  ink.dot(0.96f, 0.5f, 0.07f);
  if (raised) {
    // Shares the painter and rectangle, so the lit arm lands in the same unit space; the stroke is
    // fixed at 1.3 whatever width the caller's ink has.
    const Ink lit{ink.painter, ink.rect, Stroke{1.3f, kLit}, ink.ghost_stroke};
    lit.line(0.74f, 0.5f, 0.32f, 0.8f);
  } else {
    ink.line(0.74f, 0.5f, 0.32f, 0.2f);
  }
  // Comes after the arm so that the pivot's ring is drawn over the arm's end.
  ink.ring(0.74f, 0.5f, 0.075f);
}

void paint_corner_mark(paint::Painter& painter, Rect block, Glyph glyph, Color32 colour) {
  const float a = aspect(glyph);
  // The slot starts 3 in from the block's top left corner and reads nothing else of the block, so
  // the mark keeps its size in a small one. An aspect of 1.6 makes it 17.6 wide and 11 tall.
  const Rect slot{block.x0 + 3, block.y0 + 3, block.x0 + 3 + 11 * a, block.y0 + 3 + 11};
  // The largest box of the glyph's aspect at most 11 tall that fits the slot, centred in it.
  const float h = std::min({11.0f, slot.height(), slot.width() / a});
  const float w = h * a;
  const Pt c = slot.centre();
  const Ink ink{painter, {c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2}, Stroke{1.6f, colour},
                Stroke{1.0f, Color32::stored(0x2e, 0x2f, 0x30, 0x33)}};
  // The selector has to be taken out here, since draw_symbol ends in a fatal error for it. The
  // mark shows its arm in the position that is not raised.
  if (glyph == Glyph::Selector) {
    select_arm(ink, false);
  } else {
    draw_symbol(glyph, ink);
  }
}

}  // namespace vesk::editor::body::glyph
