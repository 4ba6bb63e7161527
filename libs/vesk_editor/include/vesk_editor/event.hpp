#pragma once
// What the editor asks of its host. The editor never calls the shell: every operation that needs
// the audio thread, a file, a dialog, the settings or a recompile appends an `EditorEvent` to the
// editor's outbox, and the host takes the whole outbox once per frame and handles the events in
// order, outside the editor's lock (value-like events at once; recompile, shell commands, imports
// and the rig publication after the batch).
//
// The kinds are tagged in a fixed order (`EditorEvent::tag`); both shells read the same kinds and
// payloads. Plain values, no behaviour.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vesk_contract/division.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_contract/launch.hpp"
#include "vesk_engine/edit/recorder.hpp"
#include "vesk_library/kind.hpp"

namespace vesk::editor {

// A command only the shell can run, by its one-byte code.
enum class ShellCommand : uint8_t {
  Settings = 0,        // open the settings window
  OpenFile = 1,        // open a patch file from anywhere on disk (file dialog)
  Save = 2,            // save
  SaveAsFile = 3,      // save as a file anywhere on disk
  ExportCopy = 4,      // export a copy with its samples
  CollectSamples = 5,  // collect the samples next to the patch (folder dialog)
  InstallSamples = 6,  // install the patch's samples into the library
  ImportToLibrary = 7, // import patch files into the library (file dialog)
  CaptureGesture = 8,  // start or stop recording a gesture
};
inline constexpr uint8_t kShellCommands = 9;
// The command of a code, or nothing for a code past 8.
std::optional<ShellCommand> shell_command_of(uint8_t code);

// One note of the computer keyboard.
struct KeyboardNote {
  float velocity = 0;
  uint8_t key = 0;
  bool on = false;
  bool operator==(const KeyboardNote&) const = default;
};

// What the next OSC address heard is bound to while OSC learn is armed.
struct OscLearnTarget {
  enum class Kind : uint8_t { Knob, Launch, Randomize, Transport, Take };
  enum class Verb : uint8_t { Play, Stop, Toggle, Tempo };
  Kind kind = Kind::Knob;
  ParamRef knob{};          // Knob
  NodeId node{};            // Launch, Randomize
  bool full_range = false;  // Randomize: over the whole declared range
  Verb verb = Verb::Play;   // Transport

  static OscLearnTarget of_knob(ParamRef knob) { return {Kind::Knob, knob, {}, false, Verb::Play}; }
  static OscLearnTarget launch(NodeId node) { return {Kind::Launch, {}, node, false, Verb::Play}; }
  static OscLearnTarget randomize(NodeId node, bool full_range) {
    return {Kind::Randomize, {}, node, full_range, Verb::Play};
  }
  static OscLearnTarget transport(Verb verb) { return {Kind::Transport, {}, {}, false, verb}; }
  static OscLearnTarget take() { return {Kind::Take, {}, {}, false, Verb::Play}; }
  bool operator==(const OscLearnTarget&) const = default;
};

// The resolved action of a `LaunchPattern`.
enum class LaunchAction : uint32_t { On = 0, Off = 1, Toggle = 2, Pattern = 3 };

// Whether `T` is one of the alternatives of the variant `Kinds`.
template <class T, class Kinds>
inline constexpr bool kIsEventKindOf = false;
template <class T, class... K>
inline constexpr bool kIsEventKindOf<T, std::variant<K...>> = (std::is_same_v<T, K> || ...);

struct EditorEvent {
  // 0: the document changed structurally; after the batch the shell compiles once and swaps.
  struct Recompile {
    bool operator==(const Recompile&) const = default;
  };
  // 1: a knob moved; written to the parameter ring at once.
  struct ParamValue {
    NodeId node;
    uint32_t control = 0;
    float value = 0;
    bool operator==(const ParamValue&) const = default;
  };
  // 2: a macro slot changed. `final` is false only while a strip macro knob is being dragged.
  struct MacroValue {
    uint64_t slot = 0;
    float value = 0;
    bool final = true;
    bool operator==(const MacroValue&) const = default;
  };
  // 3: a block's array changed; a live array edit.
  struct ArrayEdited {
    std::vector<float> values;
    NodeId node;
    uint32_t array = 0;
    bool operator==(const ArrayEdited&) const = default;
  };
  // 4: a block's sample slot changed; the shell sends the slot's buffer (empty when gone).
  struct SampleChanged {
    NodeId node;
    uint16_t slot = 0;
    bool operator==(const SampleChanged&) const = default;
  };
  // 5: arm a quantised mute or unmute of one block.
  struct LaunchMute {
    LaunchQuantize quantize;
    NodeId node;
    bool muted = false;
    bool operator==(const LaunchMute&) const = default;
  };
  // 6: one resolved launch of one block. A pattern launch banked across member blocks yields one
  // event per member with that member's pattern index; `muted` is the resolved mute for the
  // actions On, Off and Toggle, false for Pattern.
  struct LaunchPattern {
    LaunchQuantize quantize;
    LaunchState state;
    LaunchTarget target;
    bool from_top = false;
    LaunchAction action = LaunchAction::On;
    uint32_t pattern = 0;
    bool muted = false;
    bool operator==(const LaunchPattern&) const = default;
  };
  // 7: an edit changed a block's selected pattern.
  struct PatternSelected {
    NodeId node;
    uint32_t pattern = 0;
    bool operator==(const PatternSelected&) const = default;
  };
  // 8: arm a record take.
  struct ArmTake {
    RecordArm arm;
  };
  // 9: stop the running take and land it.
  struct PunchOut {
    bool operator==(const PunchOut&) const = default;
  };
  // 10: keep the last bars played on a keyboard as a clip.
  struct CaptureLast {
    NodeId keyboard;
    uint32_t bars = 4;
    bool operator==(const CaptureLast&) const = default;
  };
  // 11: after the batch (and the recompile), launch the block from the top at the next bar.
  struct CycleLaunch {
    NodeId node;
    bool operator==(const CycleLaunch&) const = default;
  };
  // 12: a cable's depth changed; `final` is false during a drag, true for a committed edit.
  struct EdgeDepth {
    Edge edge;
    float amount = 0;
    bool final = true;
    bool operator==(const EdgeDepth&) const = default;
  };
  // 13: a note from the computer keyboard.
  struct NotePlayed {
    KeyboardNote note;
    bool operator==(const NotePlayed&) const = default;
  };
  // 14, 15: replaces the status line.
  struct Status {
    std::string text;
    bool operator==(const Status&) const = default;
  };
  struct StatusWarning {
    std::string text;
    bool operator==(const StatusWarning&) const = default;
  };
  // 16: counted; an odd count in a batch toggles play and stop.
  struct ToggleTransport {
    bool operator==(const ToggleTransport&) const = default;
  };
  // 17: publish the output rig to the editor again after the batch.
  struct PublishRig {
    bool operator==(const PublishRig&) const = default;
  };
  // 18: open this patch file; the last of a batch wins.
  struct OpenPatch {
    std::string path;
    bool operator==(const OpenPatch&) const = default;
  };
  // 19: route a root output port to a device channel.
  struct RouteOutput {
    std::string port;
    std::optional<std::string> device;
    uint64_t channel = 0;
    bool operator==(const RouteOutput&) const = default;
  };
  // 20, 21: arm MIDI learn for one knob; cancel it.
  struct MidiLearnArm {
    ParamRef target;
    bool operator==(const MidiLearnArm&) const = default;
  };
  struct MidiLearnDisarm {
    bool operator==(const MidiLearnDisarm&) const = default;
  };
  // 22, 23: OSC learn started; ended.
  struct OscLearnArm {
    OscLearnTarget target;
    bool operator==(const OscLearnArm&) const = default;
  };
  struct OscLearnCleared {
    bool operator==(const OscLearnCleared&) const = default;
  };
  // 24: the bindings changed; the shell rebuilds its controller tables from the editor's rows.
  struct BindingsChanged {
    bool operator==(const BindingsChanged&) const = default;
  };
  // 25: write the editor's recents to the preferences after the batch.
  struct RecentsChanged {
    bool operator==(const RecentsChanged&) const = default;
  };
  // 26: a command only the shell runs; collected in order, each run once after the batch.
  struct ShellCommand {
    ::vesk::editor::ShellCommand code = ::vesk::editor::ShellCommand::Settings;
    bool operator==(const ShellCommand&) const = default;
  };
  // 27: pick patch files with a dialog and import them into a library folder; the last wins.
  struct ImportPatches {
    std::string folder_path;  // the destination folder on disk
    LibraryKind shelf = LibraryKind::patches;
    std::string folder;       // the shelf folder, "" for the shelf's top
    bool operator==(const ImportPatches&) const = default;
  };

  using Kinds = std::variant<Recompile, ParamValue, MacroValue, ArrayEdited, SampleChanged, LaunchMute,
                             LaunchPattern, PatternSelected, ArmTake, PunchOut, CaptureLast, CycleLaunch,
                             EdgeDepth, NotePlayed, Status, StatusWarning, ToggleTransport, PublishRig,
                             OpenPatch, RouteOutput, MidiLearnArm, MidiLearnDisarm, OscLearnArm,
                             OscLearnCleared, BindingsChanged, RecentsChanged, ShellCommand, ImportPatches>;
  static constexpr size_t kKinds = 28;
  static_assert(std::variant_size_v<Kinds> == kKinds);

  Kinds value;

  // An event of one kind. Made, copied, moved and destroyed in event.cpp, for every kind: the
  // variant's constructors and tables are large, and every unit that makes or hands on an event
  // would build them again.
  template <class T>
    requires kIsEventKindOf<T, Kinds>
  EditorEvent(T kind);
  EditorEvent(const EditorEvent&);
  EditorEvent(EditorEvent&&) noexcept;
  EditorEvent& operator=(const EditorEvent&);
  EditorEvent& operator=(EditorEvent&&) noexcept;
  ~EditorEvent();

  // The kind's tag, 0 to 27.
  size_t tag() const { return value.index(); }
  // The kind's name: "Recompile", "ParamValue", …
  std::string_view kind_name() const;
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
};

// One of the event's kinds (`EditorEvent::Status`, …), as written rather than a whole event.
template <class T>
concept EditorEventKind = kIsEventKindOf<T, EditorEvent::Kinds>;

}  // namespace vesk::editor
