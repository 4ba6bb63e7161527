#pragma once
// Which face and size a text is set in, as data: a `FontChoice` is a family and a size in points.
// The GUI side bakes each family at the fixed sizes of `kBakedSizes` (the toolkit rasterises fonts
// ahead of time) times the window's pixel scale, and sets a text in the baked size nearest to the
// one asked for, scaled to it. The small sizes are those the painters name; the larger ones serve
// text that grows with the canvas zoom.
//
// Text is set in Inter unless a painter names `medium` (Inter Medium) or `mono` (the monospaced
// face); `font::hint` is the style of small hints and readouts.
//
// Plain values; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::editor::paint {

enum class Family : uint8_t {
  Inter = 0,               // the default, proportional family
  InterMedium = 1,         // "Inter Medium"
  PlexMono = 2,            // "IBM Plex Mono"
  SpaceGroteskMedium = 3,  // "Space Grotesk Medium"
  PlexMonoMedium = 4,      // "IBM Plex Mono Medium"
};
inline constexpr size_t kFamilyCount = 5;

// The family's name as installed ("Inter", "Inter Medium", "IBM Plex Mono", …).
std::string_view family_name(Family family);

struct FontChoice {
  Family family = Family::Inter;
  float size = 11.0f;  // points
  bool operator==(const FontChoice&) const = default;
};

// The sizes each family is baked at, in points, ascending.
inline constexpr std::array<float, 10> kBakedSizes = {8.0f, 8.5f, 9.0f, 10.0f, 11.0f, 13.0f,
                                                      16.0f, 20.0f, 26.0f, 34.0f};

// The index in `kBakedSizes` of the size nearest to `points` by ratio (a text at 30 points takes
// the 34-point face, not the 26): the smallest for sizes at or below 8 and for a size that is not
// a finite positive number, the largest above 34.
size_t nearest_baked(float points);

constexpr FontChoice proportional(float points) { return {Family::Inter, points}; }
constexpr FontChoice medium(float points) { return {Family::InterMedium, points}; }
constexpr FontChoice mono(float points) { return {Family::PlexMono, points}; }

namespace font {
// Small hints and readouts: mono at 9 points.
inline constexpr FontChoice hint{Family::PlexMono, 9.0f};
}  // namespace font

}  // namespace vesk::editor::paint
