/*
 * Provides two bodies, one for step lanes and one for notes, each as a shared constant object.
 * Only the step body's height depends on the block's content.
 */
#include "vesk_editor/body/steps.hpp"

#include <array>

namespace vesk::editor::body::steps {

namespace {

constexpr std::array<std::string_view, 9> kStepsBodyProbes{"clock", "phase", "out", "pitch", "gate", "cv", "pitch_phase", "gate_phase", "cv_phase"};
constexpr std::array<std::string_view, 2> kNotesBodyProbes{"phase", "clock"};

}  // namespace

const StepsBody steps_body{};

std::span<const std::string_view> StepsBody::probes() const { return kStepsBodyProbes; }

float StepsBody::height(const BlockContent& content) const {
  size_t lanes = 0;
  for (const ArraySpec& declaration : content.arrays)
    if (declaration.max_len >= 2) ++lanes;
  // Arrays that can hold fewer than two elements are not lanes. No lane or one gives 67, two give
  // 74 and three give 111.
  return lanes <= 1 ? 67.0f : 37.0f * static_cast<float>(lanes);
}

void StepsBody::draw(const Cx&) const {}

const NotesBody notes_body{};

std::span<const std::string_view> NotesBody::probes() const { return kNotesBodyProbes; }

float NotesBody::height(const BlockContent&) const { return 71.0f; }

void NotesBody::draw(const Cx&) const {}

}  // namespace vesk::editor::body::steps
