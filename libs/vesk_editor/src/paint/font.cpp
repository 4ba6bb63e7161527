// Family names and the baked size a text is set in.

#include "vesk_editor/paint/font.hpp"

#include <cmath>

namespace vesk::editor::paint {

std::string_view family_name(Family family) {
  switch (family) {
    case Family::Inter: return "Inter";
    case Family::InterMedium: return "Inter Medium";
    case Family::PlexMono: return "IBM Plex Mono";
    case Family::SpaceGroteskMedium: return "Space Grotesk Medium";
    case Family::PlexMonoMedium: return "IBM Plex Mono Medium";
  }
  return "Inter";
}

size_t nearest_baked(float points) {
  if (!(points > kBakedSizes.front()) || !std::isfinite(points)) {
    return points > kBakedSizes.front() ? kBakedSizes.size() - 1 : 0;  // +inf takes the largest
  }
  // Nearest by ratio: below the geometric middle of two neighbours the smaller one wins (on the
  // middle itself too), compared as squares so that no logarithm is taken.
  for (size_t i = 0; i + 1 < kBakedSizes.size(); ++i)
    if (points * points <= kBakedSizes[i] * kBakedSizes[i + 1]) return i;
  return kBakedSizes.size() - 1;
}

}  // namespace vesk::editor::paint
