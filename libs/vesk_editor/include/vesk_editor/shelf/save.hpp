#pragma once
// Saving: the open document written to its shelf, and the save prompt, the one form that names
// what goes into the library (a document, a subgrid block, a block's pattern, a binding set).
//
// The document is written by `Editor::write_document` (shelf/save.cpp) through the shelf's folder
// view (`PresetDir::save`), which encodes it with a fresh history of one root: the editor's undo
// history never goes into the library. A document with a shelf identity is saved in its place at
// once; one without opens the prompt ("Save to…"), which picks the shelf (patches or presets), a
// folder, a name, a description and tags. Every outcome is one plain status line.
//
// Here: the prompt's record and the pure rules of its fields (the name it saves under, seeding a
// name that holds folders, the tag field, what the form shows). Drawing it is the GUI's
// (vesk_ui/shelf/save.hpp); opening, submitting and cancelling are `Editor` members.
//
// Control threads only (the thread that holds the editor).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_library/kind.hpp"

namespace vesk::editor {

// The save prompt. Every opening resets the fields it names; they persist in between.
struct SavePrompt {
  enum class Form : std::uint8_t { Document = 0, Subgrid = 1, Pattern = 2, BindingSet = 3 };
  bool open = false;
  Form form = Form::Document;
  std::string name;  // as typed; may hold folders (bass/rubber)
  std::string description;
  std::string folder;  // relative to the shelf; empty: the shelf's top
  std::vector<std::string> tags;
  std::string tag_input;  // the add-a-tag field
  LibraryKind shelf = LibraryKind::patches;  // the document form's shelf: patches or presets
  NodeId node{};                             // the block of the subgrid and pattern forms
  bool focus = false;                        // the name field takes the keyboard next frame

  // The shelf name to save under: "{folder}/{trimmed name}", or the trimmed name alone at the top.
  std::string document_name() const;
  // A name holding "/" is split at the last one into the folder and the name (either may end up
  // empty); the tags become a copy of `seed`.
  void seed_document(std::span<const std::string> seed);
  bool operator==(const SavePrompt&) const = default;
};

namespace shelf {

inline constexpr const char* kSavePromptId = "save-prompt";
inline constexpr float kSavePromptWidth = 320.0f;
inline constexpr float kSavePromptTitleSize = 12.0f;
inline constexpr float kSavePromptLabelSize = 10.0f;
inline constexpr float kSavePromptShelfSize = 11.0f;
inline constexpr float kSavePromptFolderSize = 10.5f;
inline constexpr float kSavePromptTagSize = 10.0f;
inline constexpr float kSavePromptWarningSize = 9.0f;
inline constexpr float kSavePromptGap = 6.0f;
inline constexpr float kSavePromptSmallGap = 4.0f;
// The warning lines' amber.
inline constexpr uint32_t kSavePromptAmber = 0xE8BE4A;  // 232, 190, 74

inline constexpr const char* kPatchesShelfHover = "work in progress \u2014 yours, not indexed by a host";
inline constexpr const char* kPresetsShelfHover = "meant to hand out \u2014 a DAW indexes this shelf";
inline constexpr const char* kNameHover = "a name, or a folder and a name \u2014 \"bass/rubber\" saves into bass/";
inline constexpr const char* kLeavesShelf = "a name may hold folders (bass/rubber) but may not leave the shelf";
inline constexpr const char* kTagHint = "add a tag \u2014 Enter or , adds it";
inline constexpr const char* kRootFolder = "(root)";

// The prompt's title for the form: "Save to…", "Save subgrid to library…", "Save pattern to
// library…", "Save MIDI bindings as…".
std::string_view save_prompt_title(SavePrompt::Form form);

// The trimmed name is a shelf name: Save is enabled and Enter submits.
bool save_prompt_valid(const SavePrompt& prompt);

// The tag field after an edit: once it holds a comma, or Enter left it with text in it, its text
// joins the tags as one entry and the list is normalised ("Dark, Bass" gives dark and bass), the
// field emptied; true then (the field takes the keyboard again).
bool take_tag_input(SavePrompt& prompt, bool entered);

// Enter pressed in the frame in which the name or the description field lost the keyboard.
inline bool fields_submitted(bool enter_pressed, bool name_left, bool description_left) {
  return enter_pressed && (name_left || description_left);
}

// What the form shows beside its fields this frame.
struct SavePromptView {
  std::string_view title;
  bool shelf_choice = false;  // the document form: the shelf buttons, the folders, the tags
  bool valid = false;
  // The amber lines under the name: a name that leaves the shelf; a name that already holds
  // another document of the shelf ("{} is already on your {} shelf — Save replaces it").
  std::optional<std::string> leaves_shelf;
  std::optional<std::string> replaces;
  // The folder buttons after "(root)": the shelf's folders in the browser's order, then the
  // current folder when it is none of them.
  std::vector<std::string> folders;
};

}  // namespace shelf
}  // namespace vesk::editor
