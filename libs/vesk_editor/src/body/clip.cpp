/*
 * Gives the clip body a fixed height of 55, whatever the content, and names "phase" as the one
 * probe it wants read.
 */
#include "vesk_editor/body/clip.hpp"

#include <array>

namespace vesk::editor::body::clip {

namespace {

constexpr std::array<std::string_view, 1> kClipBodyProbes{"phase"};

}  // namespace

const ClipBody clip_body{};

std::span<const std::string_view> ClipBody::probes() const { return kClipBodyProbes; }

float ClipBody::height(const BlockContent&) const { return 55.0f; }

void ClipBody::draw(const Cx&) const {}

}  // namespace vesk::editor::body::clip
