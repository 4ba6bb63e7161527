/*
 * Gives the keyboard body a fixed height of 36 whatever the block holds, an empty draw and one
 * probe name, through a single shared constant.
 */
#include "vesk_editor/controls/pitchkeys.hpp"

#include <array>

namespace vesk::editor::controls::pitchkeys {

namespace {

constexpr std::array<std::string_view, 1> kKeyboardBodyProbes{"in"};

}  // namespace

const KeyboardBody keyboard_body{};

std::span<const std::string_view> KeyboardBody::probes() const { return kKeyboardBodyProbes; }

float KeyboardBody::height(const BlockContent&) const { return 36.0f; }

void KeyboardBody::draw(const Cx&) const {}

}  // namespace vesk::editor::controls::pitchkeys
