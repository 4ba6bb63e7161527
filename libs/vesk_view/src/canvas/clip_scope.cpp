// The clip scope's layout, magnet, hit-tests, readings and painting.

#include "vesk_view/canvas/clip_scope.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "vesk_contract/sampling.hpp"
#include "vesk_view/body/steps.hpp"
#include "vesk_view/paint/plate.hpp"
#include "vesk_node/units.hpp"

namespace vesk::editor::canvas::clip_scope {

namespace {
namespace scope {

using paint::Color32;

// Converts between a clip's notes and the screen, and paints the clip from the same conversion.
// Geom::of divides an area into ruler, keys, grid and strip and fixes the scale; its methods map
// time, a fraction of the clip, to x and pitch, in octaves from A4, to y, and back. segments_of
// cuts a note that runs past the clip's end into two pieces, and the hit-tests and draw both work
// on those pieces, so a change to either mapping moves what is seen and what can be grabbed
// together.
constexpr Color32 kBeat = Color32::stored(0x17, 0x18, 0x18, 0x1a);
constexpr Color32 kBar = Color32::stored(0x20, 0x21, 0x21, 0x24);
constexpr Color32 kSnapLine = Color32::stored(0x25, 0x1e, 0x0c, 0x29);
constexpr Color32 kCaption = Color32::stored(0x70, 0x78, 0x82, 0xff);
constexpr Color32 kA4 = Color32::stored(0x9a, 0xa2, 0xab, 0xff);
constexpr Color32 kBandFill = Color32::stored(0x10, 0x11, 0x11, 0x12);
constexpr Color32 kBandEdge = Color32::stored(0xa2, 0xa5, 0xa7, 0xb3);

float clamp01(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }  // NaN counts as 0
float nearest(float x) { return round_whole(x); }
float fraction(float t) {
  const float f = std::fmod(t, 1.0f);
  return f < 0.0f ? f + 1.0f : f;
}
float velocity_of(const NoteEvent& n) {
  const float v = n.velocity.value_or(kDefaultVelocity);
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}
// segments_of returns a value exactly when this holds, which is why note_at may use its result
// unchecked after this test.
bool drawable(const NoteEvent& n) { return sounds(n) && std::isfinite(n.pitch); }

// Moves a channel 80% of the way to the target and rounds: from 100 towards 244 gives 215.
uint8_t toward(uint8_t from, uint8_t to) {
  return static_cast<uint8_t>(std::clamp(std::floor(from + (to - from) * 0.8f + 0.5f), 0.0f, 255.0f));
}

}  // namespace scope
}  // namespace

// ---- Layout ----

Geom Geom::of(const Rect& r, float lo, float hi, float bars) {
  Geom g;
  // The min and max calls let parts of a short area shrink to nothing rather than turn inside out.
  // An area from y 0 to 400 has its ruler at 48 to 65, its grid at 65 to 372 and its strip below.
  const float top = std::min(r.y1, r.y0 + 48.0f);
  const float grid_bottom = std::max(top, r.y1 - 28.0f);
  const float grid_top = std::min(grid_bottom, top + 17.0f);
  g.lo = lo;
  // Keeps the window's height above zero for ordinary bounds, since y_of divides by it.
  g.hi = std::max(hi, lo + 1e-6f);
  g.ruler = {r.x0 + kClipKeysWidth, top, r.x1, grid_top};
  g.keys = {r.x0, grid_top, r.x0 + kClipKeysWidth, grid_bottom};
  g.grid = {r.x0 + kClipKeysWidth, grid_top, r.x1, grid_bottom};
  g.strip = {r.x0, grid_bottom, r.x1, r.y1};
  const float b = scope::nearest(bars);
  // The bar count is at least 1, also for NaN and infinity, and is capped before the cast so that
  // it fits the integer.
  g.bars = b >= 1.0f && std::isfinite(b) ? static_cast<uint64_t>(std::min(b, 1e9f)) : 1;
  // The window's height in semitones; at least one row is assumed, so a narrow window does not
  // give rows taller than the grid.
  const float span = (g.hi - g.lo) / (1.0f / 12.0f);
  g.row = (grid_bottom - grid_top) / std::max(span, 1.0f);
  g.note_height = std::clamp(g.row - 1.0f, 3.0f, 13.0f);
  // Half a note plus a point: rows of 10 points give notes 9 high and an inset of 5.5.
  const float inset = g.note_height / 2.0f + 1.0f;
  g.lanes = {g.grid.x0, g.grid.y0 + inset, g.grid.x1, std::max(g.grid.y0 + inset, g.grid.y1 - inset)};
  return g;
}

// Times outside the clip are pinned to its edges, so x_of does not undo time_at there.
float Geom::x_of(float t) const { return lanes.x0 + scope::clamp01(t) * lanes.width(); }

// Not clamped, so a pointer dragged past the grid yields times below 0 or above 1 and the drag's
// distance keeps growing.
float Geom::time_at(float x) const { return (x - lanes.x0) / std::max(lanes.width(), 1.0f); }

float Geom::y_of(float pitch) const {
  return lanes.y1 - scope::clamp01((pitch - lo) / (hi - lo)) * lanes.height();
}

float Geom::pitch_at(float y) const {
  const float p = lo + (hi - lo) * scope::clamp01((lanes.y1 - y) / std::max(lanes.height(), 1.0f));
  // Rounds to the nearest semitone unless free_pitch is set: 0.26 octaves becomes 0.25.
  return free_pitch ? p : scope::nearest(p * 12.0f) / 12.0f;
}

Rect Geom::note_rect(float s, float e, float pitch) const {
  const float xs = x_of(s), y = y_of(pitch);
  // Kept inside the grid, not the mapped lanes: the lanes stand half a note (and a point) in from
  // the grid, so a note on the window's top or bottom line is drawn whole.
  return {xs, std::max(grid.y0, y - note_height / 2.0f), std::max(xs + 2.0f, x_of(e)),
          std::min(grid.y1, y + note_height / 2.0f)};
}

std::optional<Segments> segments_of(const NoteEvent& note) {
  if (!scope::drawable(note)) return std::nullopt;
  // A note at 0.875 of length 0.25 gives a main piece from 0.875 to 1 and a wrapped piece from 0
  // to 0.125. A length above 1 is cut to one full turn, so the pieces do not overlap.
  const float a = scope::fraction(note.at);
  const float b = std::min(1.0f, note.len);
  const float c = std::min(1.0f - a, b);
  Segments s;
  s.main = {a, a + c};
  if (b - c > 0.0f) s.wrap = std::pair{0.0f, b - c};
  return s;
}

// ---- Hit-tests ----

std::optional<std::pair<size_t, bool>> note_at(const Geom& g, std::span<const NoteEvent> notes, Pt p) {
  // Written as a negated test so that a NaN coordinate is turned away as well.
  if (!(p.x >= g.grid.x0 && p.x <= g.grid.x1 && p.y >= g.grid.y0 && p.y <= g.grid.y1)) return std::nullopt;
  const float tolerance = std::max(g.row / 2.0f, 2.0f);
  // Goes from last to first because draw paints later notes over earlier ones, so the topmost note
  // is the one hit.
  for (size_t k = notes.size(); k-- > 0;) {
    if (!scope::drawable(notes[k]) || std::fabs(g.y_of(notes[k].pitch) - p.y) > tolerance) continue;
    const std::optional<Segments> s = segments_of(notes[k]);
    const auto test = [&](float xs, float xe) -> std::optional<std::pair<size_t, bool>> {
      if (p.x < xs || p.x > xe) return std::nullopt;
      // The second value marks the length handle: the right third of the piece, at most 5 points.
      // A piece 9 points wide has a handle of 3, one 30 wide a handle of 5.
      return std::pair{k, p.x >= xe - std::min((xe - xs) / 3.0f, 5.0f)};
    };
    if (s->main.second > s->main.first) {
      const float xs = g.x_of(s->main.first);
      if (auto hit = test(xs, std::max(xs + 2.0f, g.x_of(s->main.second)))) return hit;
    }
    // The wrapped piece answers with the same index, so a note can be grabbed at either end of the
    // clip.
    if (s->wrap)
      if (auto hit = test(g.lanes.x0, std::max(g.lanes.x0 + 2.0f, g.x_of(s->wrap->second)))) return hit;
  }
  return std::nullopt;
}

bool note_in_band(const Geom& g, const NoteEvent& note, const Rect& band) {
  const std::optional<Segments> s = segments_of(note);
  if (!s) return false;
  const auto touches = [&](std::pair<float, float> seg) {
    const Rect r = g.note_rect(seg.first, seg.second, note.pitch);
    // Touching edges count as overlap, so a band with no width or height can still catch a note.
    return band.x1 >= r.x0 && r.x1 >= band.x0 && r.y1 >= band.y0 && band.y1 >= r.y0;
  };
  return (s->main.second > s->main.first && touches(s->main)) || (s->wrap && touches(*s->wrap));
}

// ---- Readings ----

std::string count_text(size_t n) { return fmt::format("{} note{}", n, n == 1 ? "" : "s"); }

std::string note_reading(const NoteEvent& note, uint64_t bars) {
  const float a = scope::fraction(note.at);
  // Bars count from 1: a start at 0.5 in a clip of 4 bars reads as bar 3. A start that is not
  // finite reads as bar 1.
  const double bar = std::isfinite(a) ? std::floor(static_cast<double>(a) * static_cast<double>(bars)) + 1 : 1;
  return fmt::format("{} \u00b7 {:.0f}% \u00b7 bar {:.0f}", units::pitch_reading(note.pitch),
                     scope::velocity_of(note) * 100.0f, bar);
}

std::string snap_reading(const std::optional<Snap>& snap, bool suspended) {
  if (suspended) return "snap off (\u2318 held)";
  if (snap) return fmt::format("snap {} \u00b7 \u2318 suspends it", snap->label);
  return "snap off";
}

std::string selection_reading(std::span<const NoteEvent> notes, std::span<const uint32_t> selection) {
  const std::string count = fmt::format("{} selected", count_text(selection.size()));
  std::vector<float> pitches;
  for (const uint32_t i : selection)
    if (i < notes.size()) pitches.push_back(notes[i].pitch);
  if (pitches.empty()) return count;
  // NaN pitches go last; a plain less-than would not give std::sort the consistent order it needs
  // when NaN is present.
  std::sort(pitches.begin(), pitches.end(), [](float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
  std::string names;
  for (size_t k = 0; k < std::min<size_t>(pitches.size(), 4); ++k) {
    if (k) names += ' ';
    names += units::pitch_reading(pitches[k]);
  }
  // Names the four lowest pitches and counts the others: six notes end in " +2".
  const std::string rest = pitches.size() > 4 ? fmt::format(" +{}", pitches.size() - 4) : std::string();
  return fmt::format("{}{} \u00b7 {}", names, rest, count);
}

// ---- Colours ----

paint::Color32 plain_colour(paint::Color32 colour) { return colour.times(0.75f); }

paint::Color32 selected_colour(paint::Color32 colour) {
  const paint::Color32 p = plain_colour(colour);
  return paint::Color32::stored(scope::toward(p.r, 244), scope::toward(p.g, 246), scope::toward(p.b, 248), 255);
}

// Velocity 0 keeps 55% of the colour, so silent notes remain visible; velocity 1 keeps it whole.
paint::Color32 at_velocity(paint::Color32 base, float velocity) { return base.times(0.55f + 0.45f * velocity); }

// ---- Painting ----

void draw(paint::Painter& painter, const Rect& r, const ScopeView& view) {
  const Geom g = Geom::of(r, view.window.first, view.window.second, view.bars);
  const Rect& L = g.lanes;
  const float W = L.width();
  // Pitch rules are left out for a window with extreme or NaN bounds.
  const bool bounded = std::fabs(g.lo) <= 1e6f && std::fabs(g.hi) <= 1e6f;
  if (bounded) body::steps::draw_rules_in(painter, L, {g.lo, g.hi}, 3);
  const auto vline = [&](float x, paint::Color32 c) { painter.line({x, g.grid.y0}, {x, g.grid.y1}, {1.0f, c}); };

  const auto bars = static_cast<double>(g.bars);
  const double beats = 4.0 * bars;
  // Beat lines appear from 4 points apart; every fourth is skipped because bar lines have their
  // own colour and spacing.
  if (W / beats >= 4.0)
    for (uint64_t i = 1; static_cast<double>(i) < beats; ++i)
      if (i % 4 != 0) vline(g.x_of(static_cast<float>(static_cast<double>(i) / beats)), scope::kBeat);
  // Doubles the interval until bar lines stand at least 4 points apart: 400 bars across 400 points
  // get a line every 4 bars.
  uint64_t c = 1;
  while (c < g.bars && static_cast<double>(c) * W / bars < 4.0) c *= 2;
  for (uint64_t k = c; k < g.bars; k += c) vline(g.x_of(static_cast<float>(static_cast<double>(k) / bars)), scope::kBar);
  if (view.snap && view.show_snap && W / static_cast<float>(view.snap->steps) >= 6.0f)
    for (uint64_t k = 0; k <= view.snap->steps; ++k)
      vline(g.x_of(static_cast<float>(k) / static_cast<float>(view.snap->steps)), scope::kSnapLine);
  painter.line({L.x0, g.grid.y0 - 0.5f}, {g.grid.x1, g.grid.y0 - 0.5f}, {1.0f, kEdge});

  // The same doubling for bar numbers, at 24 points: bars 4 points wide are numbered 1, 9, 17 and
  // so on.
  uint64_t b = 1;
  while (b < g.bars && static_cast<double>(b) * W / bars < 24.0) b *= 2;
  const float ruler_mid = (g.ruler.y0 + g.ruler.y1) / 2.0f;
  for (uint64_t n = 1; n <= g.bars; n += b)
    painter.text({g.x_of(static_cast<float>(static_cast<double>(n - 1) / bars)) + 4.0f, ruler_mid}, paint::kLeftCentre,
                 paint::proportional(9.0f), fmt::format("{}", n), scope::kCaption);

  // Pitch labels on A4 and every C, within ±127 semitones whatever the window.
  const float first = std::max(std::ceil(std::max(g.lo, -20.0f) * 12.0f), -127.0f);
  const float last = std::min(std::floor(std::min(g.hi, 20.0f) * 12.0f), 127.0f);
  for (auto i = static_cast<int32_t>(first); static_cast<float>(i) <= last; ++i) {
    // The second modulo makes negative semitones positive: i = -9 gives 3, the C below A4.
    const int32_t pc = ((i % 12) + 12) % 12;
    if (i != 0 && pc != 3) continue;
    const float p = static_cast<float>(i) / 12.0f;
    painter.text({L.x0 - 5.0f, g.y_of(p)}, paint::kRightCentre, paint::proportional(9.0f), units::note_name(p),
                 i == 0 ? scope::kA4 : scope::kCaption);
  }
  vline(L.x0 - 0.5f, kEdge);

  if (view.lane) {
    const paint::Color32 plain = plain_colour(view.colour), picked = selected_colour(view.colour);
    const std::vector<NoteEvent>& notes = view.lane->notes;
    // The order of this loop decides which note lies on top, and note_at searches in reverse to
    // match it.
    for (size_t i = 0; i < notes.size(); ++i) {
      const std::optional<Segments> s = segments_of(notes[i]);
      if (!s) continue;
      const bool selected =
          std::find(view.selection.begin(), view.selection.end(), static_cast<uint32_t>(i)) != view.selection.end();
      const paint::Color32 fill = at_velocity(selected ? picked : plain, scope::velocity_of(notes[i]));
      const auto paint_segment = [&](std::pair<float, float> seg) {
        const Rect nr = g.note_rect(seg.first, seg.second, notes[i].pitch);
        painter.rect_filled(nr, 1.0f, fill);
        if (selected) paint::plate::ring(painter, nr, kSelectedRing, 0.0f, 1.0f);
      };
      if (s->main.second > s->main.first) paint_segment(s->main);
      if (s->wrap) paint_segment(*s->wrap);
    }
  }
  if (view.band) {
    painter.rect_filled(*view.band, 2.0f, scope::kBandFill);
    painter.rect_stroked(*view.band, 2.0f, {1.0f, scope::kBandEdge});
  }
  // Drawn last so that it stays visible over notes and band; the phase is wrapped into a single
  // pass of the clip.
  if (view.playhead && std::isfinite(*view.playhead)) vline(g.x_of(scope::fraction(*view.playhead)), kPlayhead);
}

}  // namespace vesk::editor::canvas::clip_scope
