/*
 * Holds the messages the editor emits as one value type, a variant over a fixed set of kinds, with
 * a name for each kind and a checked conversion from raw shell command codes. The constructor
 * template is defined in this source file, so it has to be instantiated here for each kind. A new
 * kind therefore needs a name in the table, at the place its tag gives it, and a line among the
 * instantiations. Copy assignment goes through move assignment, which rebuilds the variant in
 * place.
 */
#include "vesk_editor/event.hpp"

#include <array>
#include <memory>
#include <type_traits>
#include <utility>

namespace vesk::editor {

namespace {

// Indexed by tag(), so the order must match the order of the kinds. Too many names fail to
// compile, but too few would leave empty names at the end without an error.
constexpr std::array<std::string_view, EditorEvent::kKinds> kEventNames = {
    "Recompile",     "ParamValue",      "MacroValue",      "ArrayEdited",     "SampleChanged",
    "LaunchMute",    "LaunchPattern",   "PatternSelected", "ArmTake",         "PunchOut",
    "CaptureLast",   "CycleLaunch",     "EdgeDepth",       "NotePlayed",      "Status",
    "StatusWarning", "ToggleTransport", "PublishRig",      "OpenPatch",       "RouteOutput",
    "MidiLearnArm",  "MidiLearnDisarm", "OscLearnArm",     "OscLearnCleared", "BindingsChanged",
    "RecentsChanged", "ShellCommand",   "ImportPatches"};

}  // namespace

// The code is unsigned, so one upper bound is enough. The cast relies on the commands being
// numbered from 0 without gaps up to kShellCommands.
std::optional<ShellCommand> shell_command_of(uint8_t code) {
  if (code >= kShellCommands) return std::nullopt;
  return static_cast<ShellCommand>(code);
}

// The constraint keeps this constructor to the listed kinds, so it does not compete with the copy
// and move constructors.
template <class T>
  requires kIsEventKindOf<T, EditorEvent::Kinds>
EditorEvent::EditorEvent(T kind) : value(std::move(kind)) {}
// Every kind's.
template EditorEvent::EditorEvent(EditorEvent::Recompile);
template EditorEvent::EditorEvent(EditorEvent::ParamValue);
template EditorEvent::EditorEvent(EditorEvent::MacroValue);
template EditorEvent::EditorEvent(EditorEvent::ArrayEdited);
template EditorEvent::EditorEvent(EditorEvent::SampleChanged);
template EditorEvent::EditorEvent(EditorEvent::LaunchMute);
template EditorEvent::EditorEvent(EditorEvent::LaunchPattern);
template EditorEvent::EditorEvent(EditorEvent::PatternSelected);
template EditorEvent::EditorEvent(EditorEvent::ArmTake);
template EditorEvent::EditorEvent(EditorEvent::PunchOut);
template EditorEvent::EditorEvent(EditorEvent::CaptureLast);
template EditorEvent::EditorEvent(EditorEvent::CycleLaunch);
template EditorEvent::EditorEvent(EditorEvent::EdgeDepth);
template EditorEvent::EditorEvent(EditorEvent::NotePlayed);
template EditorEvent::EditorEvent(EditorEvent::Status);
template EditorEvent::EditorEvent(EditorEvent::StatusWarning);
template EditorEvent::EditorEvent(EditorEvent::ToggleTransport);
template EditorEvent::EditorEvent(EditorEvent::PublishRig);
template EditorEvent::EditorEvent(EditorEvent::OpenPatch);
template EditorEvent::EditorEvent(EditorEvent::RouteOutput);
template EditorEvent::EditorEvent(EditorEvent::MidiLearnArm);
template EditorEvent::EditorEvent(EditorEvent::MidiLearnDisarm);
template EditorEvent::EditorEvent(EditorEvent::OscLearnArm);
template EditorEvent::EditorEvent(EditorEvent::OscLearnCleared);
template EditorEvent::EditorEvent(EditorEvent::BindingsChanged);
template EditorEvent::EditorEvent(EditorEvent::RecentsChanged);
template EditorEvent::EditorEvent(EditorEvent::ShellCommand);
template EditorEvent::EditorEvent(EditorEvent::ImportPatches);

EditorEvent::EditorEvent(const EditorEvent&) = default;
EditorEvent::EditorEvent(EditorEvent&&) noexcept = default;
// An assignment destroys the old event and makes the new one in its place: the variant's own
// assignments compile a case for every pair of kinds, and the event assigned is the same.
static_assert(std::is_nothrow_move_constructible_v<EditorEvent::Kinds>);
// The copy is finished before the old event is touched, so if copying throws, this event keeps its
// value.
EditorEvent& EditorEvent::operator=(const EditorEvent& other) { return *this = EditorEvent(other); }
EditorEvent& EditorEvent::operator=(EditorEvent&& other) noexcept {
  // Without this test a self-move would destroy the very value it is about to move from.
  if (this != &other) {
    std::destroy_at(&value);
    // No event exists between the destroy and this line, so the construction must not throw; the
    // assertion above guarantees that.
    std::construct_at(&value, std::move(other.value));
  }
  return *this;
}
EditorEvent::~EditorEvent() = default;

std::string_view EditorEvent::kind_name() const { return kEventNames[tag()]; }

}  // namespace vesk::editor
