#pragma once
// The save prompt on the GUI: while `Editor::save_prompt` is open, a layer "save-prompt" centred in
// the window, 320 points wide, in front of the canvas. Top to bottom: the form's title (12 points);
// for a document, "Shelf" with the patches and presets buttons (11 points, each with its hover)
// and "Folder" with "(root)" and the shelf's folders as a wrapping row (10.5 points); "Name" and
// its field (the keyboard on the frame after opening), the amber lines (9 points, #e8be4a) for a
// name that leaves the shelf and for one that holds another document; "Description" and its field;
// for a document, "Tags" with a chip "{tag} ×" per tag (a click removes it) and the add-a-tag field
// (a comma or Enter adds what it holds); then "Save" (only for a valid name) and "Cancel".
//
// Save, or Enter in the name or description field on a valid name, submits
// (`Editor::submit_save_prompt`); Cancel and Escape close it and drop a swap waiting for the save
// (`Editor::cancel_save_prompt`). The form's rules are the editor core's (vesk_editor/shelf/save.hpp).
//
// Threads: the GUI thread, inside a Dear ImGui frame whose context holds the theme's fonts, with
// the editor locked.

#include <optional>

#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/editor/keys.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::ui::shelf {

// Where the prompt drew, for the tests.
struct SavePromptDrawn {
  editor::Rect area;
  float content_width = 0;  // the area less its padding
  bool save_enabled = false;
  int amber_lines = 0;
};

// One frame of the prompt; nothing (none back) while it is closed or on Escape (its key consumed).
std::optional<SavePromptDrawn> save_prompt_overlay(editor::Editor& editor, editor::FrameInput& input);

}  // namespace vesk::ui::shelf
