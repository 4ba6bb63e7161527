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
  size_t best = 0;
  float best_distance = INFINITY;
  for (size_t i = 0; i < kBakedSizes.size(); ++i) {
    const float distance = std::fabs(std::log(points / kBakedSizes[i]));
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace vesk::editor::paint
