#include "vesk_editor/event.hpp"

#include <array>

namespace vesk::editor {

namespace {

constexpr std::array<std::string_view, EditorEvent::kKinds> kEventNames = {
    "Recompile",     "ParamValue",      "MacroValue",      "ArrayEdited",     "SampleChanged",
    "LaunchMute",    "LaunchPattern",   "PatternSelected", "ArmTake",         "PunchOut",
    "CaptureLast",   "CycleLaunch",     "EdgeDepth",       "NotePlayed",      "Status",
    "StatusWarning", "ToggleTransport", "PublishRig",      "OpenPatch",       "RouteOutput",
    "MidiLearnArm",  "MidiLearnDisarm", "OscLearnArm",     "OscLearnCleared", "BindingsChanged",
    "RecentsChanged", "ShellCommand",   "ImportPatches"};

}  // namespace

std::optional<ShellCommand> shell_command_of(uint8_t code) {
  if (code >= kShellCommands) return std::nullopt;
  return static_cast<ShellCommand>(code);
}

std::string_view EditorEvent::kind_name() const { return kEventNames[tag()]; }

}  // namespace vesk::editor
