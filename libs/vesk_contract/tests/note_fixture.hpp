#pragma once
// Note events and note lanes written briefly, for the sequence tests.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk_contract/sequence_doc.hpp"

namespace vesk {
namespace {

[[maybe_unused]] SeqLane note_lane(std::string name, uint32_t resolution, std::vector<NoteEvent> notes,
                                   Positions positions = Positions::Metrical) {
  return SeqLane::notes(std::move(name), NoteLane{resolution, std::move(notes), positions});
}

[[maybe_unused]] NoteEvent note(float at, float len, float pitch = 0,
                                std::optional<float> velocity = std::nullopt) {
  return NoteEvent{at, len, pitch, velocity, std::nullopt};
}

}  // namespace
}  // namespace vesk
