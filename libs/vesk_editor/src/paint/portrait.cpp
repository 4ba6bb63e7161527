/*
 * Supplies a block body that takes 34 units of height whatever the block's content, offers two
 * probe names and draws nothing of its own.
 */
#include "vesk_editor/paint/portrait.hpp"

#include <array>

namespace vesk::editor::paint::portrait {

namespace {

constexpr std::array<std::string_view, 2> kPortraitBodyProbes{"pan", "mix"};

}  // namespace

const PortraitBody portrait_body{};

std::span<const std::string_view> PortraitBody::probes() const { return kPortraitBodyProbes; }

float PortraitBody::height(const BlockContent&) const { return 34.0f; }

void PortraitBody::draw(const Cx&) const {}

}  // namespace vesk::editor::paint::portrait
