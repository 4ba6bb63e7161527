// The shelf browser's widgets, its overlay and prompts, and the save prompt, drawn with Dear ImGui.

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_editor/paint/font.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_editor/shelf/browser.hpp"
#include "vesk_editor/shelf/save.hpp"
#include "vesk_editor/shelf/tree.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "vesk_ui/shelf/overlay.hpp"
#include "vesk_ui/shelf/row.hpp"
#include "vesk_ui/shelf/save.hpp"
#include "vesk_view/shelf/overlay.hpp"
#include "vesk_view/shelf/row.hpp"

namespace vesk::ui::shelf {

namespace {

namespace ep = editor::paint;
namespace es = editor::shelf;
namespace theme = editor::paint::theme;

constexpr ep::Color32 kDimmed = theme::kSecondary;
constexpr ep::Color32 kAmber = ep::Color32::rgb(es::kSavePromptAmber);

// The theme's face at exactly `points` while this lives.
class Points {
 public:
  // ImGui sizes text by the pushed font times the window's font scale, so the scale makes up the
  // difference between the font's own size and the size asked for. A font of 22 points with both
  // other scales at 1, asked for 11, gets a scale of 0.5. The font stack is shared by all windows
  // but the scale belongs to the current one, so an object must be destroyed while the window it
  // was made in is still current, before that window's End.
  explicit Points(float points) {
    ImFont* f = paint::font(*ImGui::GetIO().Fonts, ep::proportional(points));
    ImGui::PushFont(f);
    window_ = ImGui::GetCurrentWindow();
    previous_ = window_->FontWindowScale;
    ImGui::SetWindowFontScale(points / (f->FontSize * f->Scale * ImGui::GetIO().FontGlobalScale));
  }
  ~Points() {
    // Puts back the scale found on entry, not 1, so one of these can live inside another in the
    // same window.
    ImGui::SetWindowFontScale(previous_);
    ImGui::PopFont();
  }
  Points(const Points&) = delete;
  Points& operator=(const Points&) = delete;

 private:
  ImGuiWindow* window_ = nullptr;
  float previous_ = 1.0f;
};

// Draws one wrapped paragraph. A wrap position of 0 wraps at the window's content edge, and
// passing both ends of the view means the text needs no terminating null and a percent sign in it
// is drawn as it stands.
void text(float points, std::string_view line, ep::Color32 colour) {
  Points sized(points);
  ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(colour));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(line.data(), line.data() + line.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// Speaks about the item submitted just before the call, so it has to follow that item directly.
// The named text is kept in a local because ImGui is handed raw pointers into it.
void tooltip(std::string_view shown) {
  if (!ImGui::IsItemHovered()) return;
  const std::string hover = editor::keys_named(shown);
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(es::kSavePromptWidth);
  ImGui::TextUnformatted(hover.data(), hover.data() + hover.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// Lets an input field edit a std::string of any length. ImGui calls this when the text needs a
// different buffer size; resizing may move the string's storage, so the new address must be handed
// back in Buf or ImGui would go on writing to the old one.
int grow(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<std::string*>(data->UserData);
    s->resize(static_cast<size_t>(data->BufTextLen));
    data->Buf = s->data();
  }
  return 0;
}

// A single-line field on `value` across the width; true when Enter left it this frame.
bool field(const char* id, std::string& value, const char* hint = nullptr) {
  Points sized(11.0f);
  ImGui::SetNextItemWidth(-FLT_MIN);
  // CallbackResize is what makes ImGui call grow. EnterReturnsTrue changes the result from "edited
  // this frame" to "Enter was pressed"; the typed text still lands in `value` as it changes.
  constexpr ImGuiInputTextFlags kFlags = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_EnterReturnsTrue;
  // The buffer size counts the terminating null, which a std::string keeps room for beyond its
  // capacity, hence the + 1.
  if (hint) return ImGui::InputTextWithHint(id, hint, value.data(), value.capacity() + 1, kFlags, &grow, &value);
  return ImGui::InputText(id, value.data(), value.capacity() + 1, kFlags, &grow, &value);
}

// A row of items that wraps at the window's right edge, items `gap` apart.
class Wrap {
 public:
  // The content region is relative to the window while item rectangles are in screen coordinates,
  // so the window's position is added once here to make the two comparable.
  explicit Wrap(float gap) : gap_(gap), right_(ImGui::GetWindowContentRegionMax().x + ImGui::GetWindowPos().x) {}
  // Places the next item of `width`.
  void next(float width) {
    // Call this just before submitting each item: it measures from the last item's right edge.
    // With a gap of 4, a right edge at 300 and the last item ending at 250, an item 46 wide ends
    // at exactly 300 and stays on the line, while one 47 wide drops to the next. The first item
    // skips the test, or it would be joined to whatever was drawn before the row, such as its
    // label.
    if (!first_) {
      const float after = ImGui::GetItemRectMax().x + gap_;
      if (after + width <= right_) ImGui::SameLine(0.0f, gap_);
    }
    first_ = false;
  }

 private:
  float gap_;
  float right_;
  bool first_ = true;
};

// The width a button will take, needed before it is submitted so that Wrap can place it. It
// measures in the current font, so it belongs inside the same Points scope as the button. It fits
// SmallButton too, which drops only the vertical padding.
float button_width(std::string_view label) {
  return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// A selectable button sized to its text.
bool choice(const std::string& label, bool selected) {
  // A Selectable with no size stretches to the right edge of the window; the explicit size leaves
  // room for neighbours on the same line. The label is also the ID, so lists that may repeat a
  // label push an index first.
  return ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_None, ImGui::CalcTextSize(label.c_str()));
}

// Shared by the layers here that place themselves on each frame: the user can't move or resize
// them, nothing about them is written to the settings file, and they shrink or grow to their
// content within any size constraints set before Begin.
constexpr ImGuiWindowFlags kLayer = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

}  // namespace

// ---- The row ----

ShelfRowResponse shelf_row(const es::DocRow& row, bool selected, size_t depth) {
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  // InvisibleButton asserts on a zero size, so a row in a window with no room left still gets one
  // point of width.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // The same string in the same ID scope gives the ID the button below receives, so it can key the
  // drag state. Callers drawing several rows must push a distinct ID around each one.
  const ImGuiID id = ImGui::GetID("##shelf-row");
  // With both buttons accepted, the result is true on the release of either; which one it was is
  // worked out from the release state below.
  const bool pressed = ImGui::InvisibleButton("##shelf-row", ImVec2(width, es::kShelfRowHeight),
                                              ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  ShelfRowResponse r;
  r.rect = editor::Rect{corner.x, corner.y, corner.x + width, corner.y + es::kShelfRowHeight};
  r.hovered = ImGui::IsItemHovered();
  const bool right = r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
  r.secondary_clicked = pressed && right;
  // The row stays pressed when the pointer returns to it, so a drag that ends over its own row
  // would count as a click without the threshold test. IsMouseDragging can't serve here, as it is
  // already false on the frame the button comes up.
  r.clicked = pressed && !right && !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
  // A drag starts on the first frame the held row is dragged past the threshold.
  ImGuiStorage* kept = ImGui::GetStateStorage();
  const bool dragging = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  r.drag_started = dragging && !kept->GetBool(id, false);
  // Remembering last frame's state turns a held drag into a single event: dragging over four
  // frames as false, true, true, false gives drag_started as false, true, false, false.
  kept->SetBool(id, dragging);
  if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  paint::DrawListPainter painter(*ImGui::GetWindowDrawList(), *ImGui::GetIO().Fonts);
  (void)es::paint_shelf_row(painter, ep::Rect{r.rect.x0, r.rect.y0, r.rect.x1, r.rect.y1}, row, selected, r.hovered,
                            depth);
  return r;
}

// ---- The path field ----

bool path_field(std::string_view label, std::string_view hint, std::string& value) {
  text(12.0f, label, theme::kText);
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
  text(9.5f, hint, kDimmed);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  // Asked for on every frame, not just the first, so the field keeps the keyboard while the prompt
  // is up. The request goes to the next item submitted, so nothing may come between it and the
  // field.
  ImGui::SetKeyboardFocusHere();
  return field("##path-field", value);
}

// ---- The library button ----

std::optional<editor::Rect> library_button(editor::Editor& editor, const editor::Rect& canvas) {
  if (!es::library_button_shown(editor)) return std::nullopt;
  // The pivot (0, 1) pins the window's lower left corner, so the button grows up and to the right
  // from the canvas corner. On a canvas whose lower left is (0, 600), an inset of 12 would put
  // that corner at (12, 588).
  ImGui::SetNextWindowPos(ImVec2(canvas.x0 + es::kLibraryButtonInset, canvas.y1 - es::kLibraryButtonInset),
                          ImGuiCond_Always, ImVec2(0.0f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));  // the area hugs the button
  const bool shown = ImGui::Begin(es::kLibraryButtonId, nullptr,
                                  kLayer | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing);
  // Begin has read the three values by now. Popping them here keeps them away from the tooltip and
  // whatever else is drawn later; the count must match the pushes above.
  ImGui::PopStyleVar(3);
  std::optional<editor::Rect> drawn;
  bool clicked = false;
  if (shown) {
    Points sized(es::kLibraryButtonSize);
    clicked = ImGui::Button(es::kLibraryButtonLabel);
    tooltip(es::kLibraryButtonHover);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    drawn = editor::Rect{min.x, min.y, max.x, max.y};
  }
  ImGui::End();
  // Acts only once the window has ended, so whatever the press changes in the editor can't affect
  // a layout that is half drawn.
  if (clicked) es::press_library_button(editor);
  return drawn;
}

// ---- The save prompt ----

std::optional<SavePromptDrawn> save_prompt_overlay(editor::Editor& editor, editor::FrameInput& input) {
  // A reference, not a copy: the choices and fields below write straight into the editor's prompt,
  // so its contents last from frame to frame.
  editor::SavePrompt& prompt = editor.save_prompt;
  if (!prompt.open) return std::nullopt;
  // Taken before anything is drawn, so an Escape without modifiers closes the prompt with no last
  // frame of it on screen.
  if (input.consume(editor::Key::Escape, editor::mods::kNone)) {
    editor.cancel_save_prompt();
    return std::nullopt;
  }
  // Computed once, ahead of the fields. What is typed further down shows in the warnings and in
  // the Save button's state from the next frame on.
  const es::SavePromptView view = editor.save_prompt_view();

  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  // The content is 320 points wide; the padding goes around it.
  const float width = es::kSavePromptWidth + 2.0f * ImGui::GetStyle().WindowPadding.x;
  // Equal minimum and maximum fix the width and leave the height to the content. With a window
  // padding of 8 the width is 320 + 2 * 8 = 336, and the content width reported at the end comes
  // back to 336 - 16 = 320.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, FLT_MAX));
  const bool shown = ImGui::Begin(es::kSavePromptId, nullptr, kLayer);
  SavePromptDrawn drawn;
  bool submit = false;
  bool cancel = false;
  if (shown) {
    // Repeated on every frame, so a window that was raised in the meantime doesn't stay above the
    // prompt.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    text(es::kSavePromptTitleSize, view.title, theme::kText);
    ImGui::Dummy(ImVec2(0.0f, es::kSavePromptGap));

    // The shelf, the folder and, further down, the tags are offered together or not at all;
    // without them the prompt is just a name and a description.
    if (view.shelf_choice) {
      text(es::kSavePromptLabelSize, "Shelf", kDimmed);
      {
        Points sized(es::kSavePromptShelfSize);
        if (choice("patches", prompt.shelf == LibraryKind::patches)) prompt.shelf = LibraryKind::patches;
        tooltip(es::kPatchesShelfHover);
        ImGui::SameLine(0.0f, es::kSavePromptSmallGap);
        if (choice("presets", prompt.shelf == LibraryKind::presets)) prompt.shelf = LibraryKind::presets;
        tooltip(es::kPresetsShelfHover);
      }
      ImGui::Dummy(ImVec2(0.0f, es::kSavePromptSmallGap));
      text(es::kSavePromptLabelSize, "Folder", kDimmed);
      {
        Points sized(es::kSavePromptFolderSize);
        Wrap wrap(es::kSavePromptSmallGap);
        const std::string root = es::kRootFolder;
        wrap.next(ImGui::CalcTextSize(root.c_str()).x);
        // An empty folder string stands for the root, so choosing the root clears the string
        // instead of storing the label.
        if (choice(root, prompt.folder.empty())) prompt.folder.clear();
        for (size_t i = 0; i < view.folders.size(); ++i) {
          const std::string& folder = view.folders[i];
          // The index keeps IDs apart when a folder's name is the same text as the root's label.
          ImGui::PushID(static_cast<int>(i));
          wrap.next(ImGui::CalcTextSize(folder.c_str()).x);
          if (choice(folder, prompt.folder == folder)) prompt.folder = folder;
          ImGui::PopID();
        }
      }
      ImGui::Dummy(ImVec2(0.0f, es::kSavePromptSmallGap));
    }

    text(es::kSavePromptLabelSize, "Name", kDimmed);
    if (prompt.focus) {
      // Cleared as it is used, so the name takes the keyboard once; left set, it would pull the
      // keyboard back on every frame and the other fields could not be typed in.
      prompt.focus = false;
      ImGui::SetKeyboardFocusHere();
    }
    const bool name_entered = field("##save-name", prompt.name);
    tooltip(es::kNameHover);
    // Both warnings are optional and independent, so amber_lines ends at 0, 1 or 2. The loop goes
    // over pointers to avoid copying the strings.
    for (const std::optional<std::string>* line : {&view.leaves_shelf, &view.replaces}) {
      if (!*line) continue;
      text(es::kSavePromptWarningSize, **line, kAmber);
      ++drawn.amber_lines;
    }
    text(es::kSavePromptLabelSize, "Description", kDimmed);
    const bool description_entered = field("##save-description", prompt.description);

    if (view.shelf_choice) {
      text(es::kSavePromptLabelSize, "Tags", kDimmed);
      std::optional<size_t> removed;
      {
        Points sized(es::kSavePromptTagSize);
        Wrap wrap(es::kSavePromptSmallGap);
        for (size_t i = 0; i < prompt.tags.size(); ++i) {
          const std::string label = prompt.tags[i] + " \u00d7";
          ImGui::PushID(static_cast<int>(i));
          wrap.next(button_width(label));
          // Only noted here and erased after the loop: erasing at once would shift the remaining
          // tags under the index and change the IDs of the chips still to be drawn.
          if (ImGui::SmallButton(label.c_str())) removed = i;
          tooltip("remove");
          ImGui::PopID();
        }
      }
      if (removed) prompt.tags.erase(prompt.tags.begin() + static_cast<std::ptrdiff_t>(*removed));
      const bool tag_entered = field("##save-tag", prompt.tag_input, es::kTagHint);
      // The offset -1 means the item just submitted, so the tag field gets the keyboard back and
      // the next tag can be typed without a click.
      if (es::take_tag_input(prompt, tag_entered)) ImGui::SetKeyboardFocusHere(-1);
    }

    ImGui::Dummy(ImVec2(0.0f, es::kSavePromptGap));
    // The fields return true on the Enter that leaves them.
    const bool entered = es::fields_submitted(name_entered || description_entered, name_entered, description_entered);
    drawn.save_enabled = view.valid;
    {
      Points sized(11.0f);
      // Wraps Save alone, which leaves Cancel usable while the prompt is not valid.
      ImGui::BeginDisabled(!view.valid);
      const bool save = ImGui::Button("Save");
      ImGui::EndDisabled();
      ImGui::SameLine();
      cancel = ImGui::Button("Cancel");
      // Enter is held to the same condition as the button, so it does nothing while the prompt is
      // not valid. Enter in the tag field isn't part of `entered`; it only goes to take_tag_input,
      // so adding a tag doesn't save.
      submit = view.valid && (save || entered);
    }
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    drawn.area = editor::Rect{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    drawn.content_width = size.x - 2.0f * ImGui::GetStyle().WindowPadding.x;
  }
  ImGui::End();
  // Both calls wait until the window has ended, since they may change the prompt the drawing code
  // refers to. Submitting wins if both were asked for in one frame.
  if (submit) (void)editor.submit_save_prompt();
  else if (cancel) editor.cancel_save_prompt();
  return drawn;
}

// ---- The shelf browser overlay ----

namespace {

// The screen rectangle of the last item submitted, so it must be read before the next item goes
// in.
editor::Rect item_rect() {
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  return editor::Rect{min.x, min.y, max.x, max.y};
}

// The current window's rectangle: between BeginChild and EndChild that is the child, which is how
// the browser reports its list and its panel with the same helper.
editor::Rect window_rect() {
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  return editor::Rect{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
}

// The overlay's hover texts, at 11 points whatever the tooltip's own face.
void hover_note(std::string_view shown) {
  if (!ImGui::IsItemHovered()) return;
  const std::string hover = editor::keys_named(shown);
  ImGui::BeginTooltip();
  {
    // Made after BeginTooltip and gone before EndTooltip, so the scale is set and restored on the
    // tooltip's own window and not on the one that holds the item.
    Points sized(11.0f);
    ImGui::PushTextWrapPos(es::kPromptWidth);
    ImGui::TextUnformatted(hover.data(), hover.data() + hover.size());
    ImGui::PopTextWrapPos();
  }
  ImGui::EndTooltip();
}

// A menu's entries as items: the chosen one's action replaces `action` and closes the menu.
void menu_entries(const std::vector<es::TreeMenuEntry>& entries, std::optional<es::TreeAction>& action) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const es::TreeMenuEntry& entry = entries[i];
    ImGui::PushID(static_cast<int>(i));
    // A disabled entry is still drawn but can't be chosen. When nothing is chosen, `action` keeps
    // what it held, so several menus can share one slot in a frame.
    if (ImGui::MenuItem(entry.label.c_str(), nullptr, false, entry.enabled)) {
      action = entry.action;
      ImGui::CloseCurrentPopup();
    }
    if (!entry.hover.empty()) hover_note(entry.hover);
    ImGui::PopID();
  }
}

// The tag chips of the tags prompt: "{tag} ×" removes a tag; a comma or Enter in the field adds
// what it holds. Whether Enter was pressed in the field.
bool tag_chips(std::vector<std::string>& tags, std::string& typed) {
  std::optional<size_t> removed;
  {
    Points sized(es::kSavePromptTagSize);
    Wrap wrap(es::kSavePromptSmallGap);
    for (size_t i = 0; i < tags.size(); ++i) {
      const std::string label = tags[i] + " \u00d7";
      ImGui::PushID(static_cast<int>(i));
      wrap.next(button_width(label));
      if (ImGui::SmallButton(label.c_str())) removed = i;
      hover_note("remove");
      ImGui::PopID();
    }
  }
  // Done before the field's text is looked at, so a removal and a newly typed tag in the same
  // frame both take effect.
  if (removed) tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(*removed));
  ImGui::SetKeyboardFocusHere();
  const bool entered = field("##prompt-tag", typed, es::kTagHint);
  // take_tag_input works on a SavePrompt, so the tags and the typed text are carried through a
  // temporary one. Its results are taken over only when it returns true; otherwise both arguments
  // stay as they were.
  editor::SavePrompt chips;
  chips.tags = tags;
  chips.tag_input = typed;
  if (es::take_tag_input(chips, entered)) {
    tags = std::move(chips.tags);
    typed = std::move(chips.tag_input);
  }
  // Enter has two uses here: it is passed to take_tag_input above, and the caller counts it as a
  // wish to commit the prompt.
  return entered;
}

// The prompt's body and buttons: whether it committed, whether it was cancelled.
std::pair<bool, bool> prompt_body(es::ShelfPrompt& prompt, ShelfOverlayDrawn& drawn) {
  bool entered = false;
  const std::string heading = es::prompt_heading(prompt);
  // Each kind of prompt draws its own fields and says whether Enter was pressed; the buttons below
  // are shared. A value of another kind would get the buttons alone.
  if (auto* folder = std::get_if<es::ShelfPrompt::Folder>(&prompt.value)) {
    text(es::kPromptHeadingSize, heading, theme::kText);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    ImGui::SetKeyboardFocusHere();
    (void)field("##prompt-folder", folder->text);
    hover_note(es::kFolderNameHover);
    // Polls the key itself instead of using the field's result, so it doesn't matter whether the
    // field is active on this frame. Repeat is off, so holding Enter counts once.
    entered = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
    if (es::prompt_warns(prompt)) text(es::kPromptWarningSize, es::kFolderNameWarning, es::kPromptWarning);
  } else if (auto* tags = std::get_if<es::ShelfPrompt::Tags>(&prompt.value)) {
    text(es::kPromptHeadingSize, heading, theme::kText);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    entered = tag_chips(tags->tags, tags->text);
  } else if (auto* pack = std::get_if<es::ShelfPrompt::InstallPack>(&prompt.value)) {
    entered = path_field(es::kInstallPackLabel, es::kInstallPackHint, pack->path);
  } else if (auto* import = std::get_if<es::ShelfPrompt::Import>(&prompt.value)) {
    entered = path_field(heading, es::kImportHint, import->path);
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  // Checked after the fields have run, so it covers the text typed on this very frame, and it
  // decides both the button's state and whether Enter counts.
  const bool valid = es::prompt_valid(prompt);
  drawn.primary_enabled = valid;
  Points sized(11.0f);
  ImGui::BeginDisabled(!valid);
  const std::string button(es::prompt_button(prompt));
  const bool primary = ImGui::Button(button.c_str());
  ImGui::EndDisabled();
  ImGui::SameLine();
  const bool cancel = ImGui::Button("Cancel");
  return {valid && (primary || entered), cancel};
}

// Where each item of the list sits, worked out before it is laid out.
struct ListItem {
  // Index into the frame's sections. A row item also has an index into the browser's rows, which
  // is not the same as its position on screen.
  size_t section = 0;
  std::optional<size_t> row;       // none: the section's header
  std::optional<size_t> position;  // a row's place among the visible rows
  float y = 0;                     // from the list's top
  float height = 0;
};

}  // namespace

std::optional<ShelfOverlayDrawn> shelf_browser_overlay(editor::Editor& editor, editor::FrameInput& input) {
  // Decides what this frame shows: nothing, a prompt in place of the panel, or the panel itself.
  // The prompt path returns early, so the panel and its finishing call don't run while a prompt is
  // up.
  const es::BrowserStep step = es::browser_step(editor, input);
  if (step == es::BrowserStep::Closed) return std::nullopt;
  const ImGuiIO& io = ImGui::GetIO();
  ShelfOverlayDrawn drawn;

  if (step == es::BrowserStep::Prompt) {
    es::ShelfPrompt prompt = std::move(*editor.shelf_prompt);
    // The prompt is out of the editor while it is drawn. It goes back through finish_prompt_frame
    // together with the commit and cancel flags, so that call settles what becomes of it.
    editor.shelf_prompt.reset();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    const float width = es::kPromptWidth + 2.0f * ImGui::GetStyle().WindowPadding.x;
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, FLT_MAX));
    std::pair<bool, bool> outcome{false, false};
    if (ImGui::Begin(es::kShelfPromptId, nullptr, kLayer)) {
      ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
      outcome = prompt_body(prompt, drawn);
      drawn.area = window_rect();
    }
    ImGui::End();
    drawn.prompt = true;
    es::finish_prompt_frame(editor, std::move(prompt), outcome.first, outcome.second);
    return drawn;
  }

  es::ShelfBrowser& browser = editor.shelf_browser;
  const es::BrowserFrame frame = es::build_browser_frame(editor, input);
  // Clicks, drops and menu choices are gathered here while drawing and handed over in one go at
  // the end, so the rows and sections aren't changed while the loops run over them. There is one
  // slot for an action: a later one in the same frame replaces an earlier one.
  es::PanelReport report;
  // A working copy that the chips change; the controls after them already use the new value on the
  // same frame.
  std::optional<LibraryKind> filter = browser.shelf_filter;
  const bool dragging = frame.dragged.has_value();

  // The pivot (0.5, 0) centres the panel across the display and pins its top edge, so it grows
  // downwards as the list fills and the search field stays put.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, es::kShelfBrowserTop), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  const float width = es::kShelfBrowserWidth;
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, FLT_MAX));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, es::kShelfBrowserRounding);
  const bool shown = ImGui::Begin(es::kShelfBrowserId, nullptr, kLayer);
  ImGui::PopStyleVar();
  if (shown) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const bool any_popup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    // The search field: the keyboard on opening, and whenever it lost it with no popup open.
    {
      ImGuiStorage* kept = ImGui::GetStateStorage();
      const ImGuiID held = ImGui::GetID("##shelf-search-held");
      // Not while a row or header holds the pointer: taking the keyboard would end its click or drag.
      const bool pointer_busy = ImGui::IsAnyItemActive() || ImGui::IsAnyMouseDown();
      // The exchange stands first so that the flag is cleared whichever way the test goes. After a
      // click on a row, the field has lost the keyboard but the pointer is busy until the release
      // has been handled; on the next quiet frame the field takes the keyboard back.
      if (std::exchange(browser.focus_search, false) || (!kept->GetBool(held, false) && !any_popup && !pointer_busy))
        ImGui::SetKeyboardFocusHere();
      Points sized(11.0f);
      ImGui::SetNextItemWidth(-FLT_MIN);
      // Unlike the prompts' fields this one doesn't ask for EnterReturnsTrue, so the result is
      // true on each frame the text changes.
      report.query_changed = ImGui::InputTextWithHint("##shelf-search", frame.hint.c_str(), browser.query.data(),
                                                      browser.query.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                                                      &grow, &browser.query);
      // Read right after the field, while it is still the last item, for the test above on the
      // next frame.
      kept->SetBool(held, ImGui::IsItemActive());
    }
    ImGui::Dummy(ImVec2(0.0f, 4.0f));

    // The chips, and the library's controls from the right edge.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
    // With fewer than two shelves there is nothing to choose between, so no chips are drawn.
    if (frame.chips.size() >= 2) {
      Points sized(es::kShelfChipSize);
      if (choice(fmt::format("all {}", frame.total), !filter)) filter.reset();
      for (const auto& [shelf, count] : frame.chips) {
        ImGui::SameLine();
        const bool on = filter == shelf;
        ImGui::PushID(static_cast<int>(shelf));
        if (choice(fmt::format("{} {}", es::shelf_name(shelf), count), on)) {
          // A second click on the active chip takes the filter off, the same as choosing "all".
          if (on) filter.reset();
          else filter = shelf;
        }
        ImGui::PopID();
      }
    }
    if (frame.library_mode) {
      const LibraryKind target = es::chip_target(filter);
      Points sized(es::kShelfControlSize);
      const std::string more(es::kLibraryMenuLabel);
      const std::string import(es::kImportButton);
      const float spacing = ImGui::GetStyle().ItemSpacing.x;
      // The three controls and the two gaps between them. With a cell of 18, buttons of 50 and 20
      // and a spacing of 4 this is 18 + 50 + 20 + 8 = 96, so with the content ending at 400 they
      // start at 304.
      const float total = es::kNewFolderCell + button_width(import) + button_width(more) + 2.0f * spacing;
      const float right = ImGui::GetWindowContentRegionMax().x;
      // SameLine takes its offset from the window's left edge. The lower bound stops controls
      // wider than the panel from starting left of the line's own start.
      ImGui::SameLine(std::max(right - total, ImGui::GetCursorPosX()));
      // The new-folder cell.
      const ImVec2 corner = ImGui::GetCursorScreenPos();
      if (ImGui::InvisibleButton("##new-folder", ImVec2(es::kNewFolderCell, es::kNewFolderCell)))
        report.action = es::TreeAction{es::TreeAction::NewFolder{std::nullopt, target}};
      const bool hovered = ImGui::IsItemHovered();
      // Read before any other item is submitted. Painting into the draw list adds no item, so the
      // hover note after the drawing still refers to this cell.
      drawn.new_folder = item_rect();
      {
        paint::DrawListPainter painter(*ImGui::GetWindowDrawList(), *ImGui::GetIO().Fonts);
        const ep::Rect cell{corner.x, corner.y, corner.x + es::kNewFolderCell, corner.y + es::kNewFolderCell};
        if (hovered) {
          ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
          painter.rect_filled(cell, 4.0f, es::kSectionHover);
        }
        theme::folder_plus(painter, hovered ? es::kSectionLeaf : es::kSectionTitle,
                           {(cell.x0 + cell.x1) * 0.5f, (cell.y0 + cell.y1) * 0.5f});
      }
      hover_note(es::new_folder_hover(target));
      ImGui::SameLine();
      if (ImGui::Button(import.c_str()))
        report.action = es::TreeAction{es::TreeAction::Import{"", target}};
      hover_note(es::import_button_hover(target));
      ImGui::SameLine();
      // OpenPopup and BeginPopup have to name the popup in the same ID scope. BeginPopup returns
      // false until it is opened, and EndPopup is called only when it returned true.
      if (ImGui::Button(more.c_str())) ImGui::OpenPopup("##shelf-more");
      hover_note(es::kLibraryMenuHover);
      ImGui::SetNextWindowSizeConstraints(ImVec2(es::kLibraryMenuWidth, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
      if (ImGui::BeginPopup("##shelf-more")) {
        menu_entries(es::library_menu_entries(), report.action);
        ImGui::EndPopup();
      }
    }
    ImGui::PopStyleVar();
    ImGui::Separator();

    // The list: where every item sits, then only the items in view laid out.
    const float gap = ImGui::GetStyle().ItemSpacing.y;
    std::vector<ListItem> items;
    float y = 0;
    size_t position = 0;
    std::optional<float> selected_y;
    // First pass: positions only. With headers of 20, rows of 30 and a gap of 4, an open section
    // of two rows has its header at 2 and its rows at 26 and 60; y is then 94 and the next header
    // sits at 96.
    for (size_t s = 0; s < frame.sections.size(); ++s) {
      const es::Section& section = frame.sections[s];
      if (!section.visible) continue;
      y += 2.0f;
      items.push_back(ListItem{s, std::nullopt, std::nullopt, y, es::kSectionHeaderHeight});
      y += es::kSectionHeaderHeight + gap;
      // A collapsed section adds its header only. Its rows get no position, so the selection
      // counts just the rows that are on show.
      if (section.collapsed) continue;
      for (const size_t row : section.rows) {
        // The selection is a place among the visible rows, compared before the position moves on,
        // and not an index into the browser's rows.
        if (position == browser.selected) selected_y = y;
        items.push_back(ListItem{s, row, position++, y, es::kShelfRowHeight});
        y += es::kShelfRowHeight + gap;
      }
    }
    const bool any_row = position > 0;
    // As tall as its items up to the limit. The floor of 1 matters with no items, because a child
    // height of 0 means "use all the room left".
    const float list_height = std::min(es::kShelfListHeight, std::max(y, 1.0f));
    if (ImGui::BeginChild("##shelf-list", ImVec2(0.0f, list_height), false)) {
      drawn.list = window_rect();
      float scroll = ImGui::GetScrollY();
      // The request is cleared even when the selected row isn't on show, so it can't fire later
      // for another row.
      if (std::exchange(browser.scroll_to_selected, false) && selected_y) {
        // Scrolls by the least that brings the whole row into view. With a list 300 high at scroll
        // 100 and rows of 30, a row at 390 ends at 420 and moves the scroll to 120, a row at 80
        // moves it to 80, and a row at 200 leaves it alone.
        if (*selected_y < scroll) scroll = *selected_y;
        else if (*selected_y + es::kShelfRowHeight > scroll + list_height) scroll = *selected_y + es::kShelfRowHeight - list_height;
        ImGui::SetScrollY(scroll);
      }
      const float top = ImGui::GetCursorPosY();
      const float full = ImGui::GetContentRegionAvail().x;
      for (const ListItem& item : items) {
        // Items wholly above or below the view are skipped; one that is partly visible is still
        // laid out. At scroll 20 an item from 0 to 20 is kept, at scroll 21 it is skipped.
        if (item.y + item.height < scroll || item.y > scroll + list_height) continue;
        ImGui::SetCursorPosY(top + item.y);
        const es::Section& section = frame.sections[item.section];
        // Every header uses the same name, so the section's index tells them apart. Rows add their
        // own index inside this scope, which gives each its own click state, drag state and menu.
        ImGui::PushID(static_cast<int>(item.section));
        if (!item.row) {
          // The header.
          const ImVec2 corner = ImGui::GetCursorScreenPos();
          (void)ImGui::InvisibleButton("##header", ImVec2(std::max(full, 1.0f), es::kSectionHeaderHeight),
                                       ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
          // A dragged row holds the pointer: the header under it is hovered all the same.
          const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
          const editor::Rect rect = item_rect();
          drawn.headers.push_back(rect);
          if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
          paint::DrawListPainter painter(*ImGui::GetWindowDrawList(), *ImGui::GetIO().Fonts);
          (void)es::paint_section_header(painter, ep::Rect{corner.x, corner.y, rect.x1, rect.y1}, section, hovered,
                                         dragging);
          // Both parts are needed before the section can be read as a folder: the drop target and
          // the menu below dereference them.
          const bool folder = section.shelf && section.folder;
          if (!dragging) hover_note(folder ? es::kFolderHeaderHover : es::kSectionHoverText);
          // Acts on the press, whereas a row acts on the release. The action carries the state to
          // change to, so an open section sends true.
          if (ImGui::IsItemClicked(ImGuiMouseButton_Left))
            report.action = es::TreeAction{es::TreeAction::ToggleSection{section.fold_key(), !section.collapsed}};
          if (folder) {
            // Only headers laid out on this frame get here, so a folder scrolled out of view is
            // not offered as a place to drop.
            report.drops.push_back(es::DropTarget{rect, *section.shelf, *section.folder});
            if (frame.library_mode && ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("##folder-menu");
            ImGui::SetNextWindowSizeConstraints(ImVec2(es::kRowMenuWidth, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
            if (ImGui::BeginPopup("##folder-menu")) {
              menu_entries(es::folder_menu_entries(*section.shelf, *section.folder), report.action);
              ImGui::EndPopup();
            }
          }
        } else {
          const es::DocRow& row = browser.rows[*item.row];
          ImGui::PushID(static_cast<int>(*item.row));
          // The indent follows the folder's nesting: no folder gives 0, "a" gives 1 and "a/b"
          // gives 2.
          const size_t depth =
              section.folder ? size_t(std::count(section.folder->begin(), section.folder->end(), '/')) + 1 : 0;
          const ShelfRowResponse r = shelf_row(row, *item.position == browser.selected, depth);
          ++drawn.rows_drawn;
          // Reports the index into the browser's rows, while the selected test above uses the
          // position on show; the two differ once sections are sorted, hidden or collapsed.
          if (r.clicked) report.clicked = *item.row;
          // Dragging and the row menu are limited to library documents in library mode; other rows
          // can still be clicked.
          const bool library_row = frame.library_mode && row.source.kind == es::DocSource::Kind::Library;
          if (library_row && r.drag_started) report.drag_start = *item.row;
          if (library_row && r.secondary_clicked) ImGui::OpenPopup("##row-menu");
          ImGui::SetNextWindowSizeConstraints(ImVec2(es::kRowMenuWidth, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
          if (ImGui::BeginPopup("##row-menu")) {
            ImGui::SetNextWindowSizeConstraints(ImVec2(es::kRowMenuWidth, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
            if (ImGui::BeginMenu(std::string(es::kMoveToEntry).c_str())) {
              const std::vector<es::TreeMenuEntry> entries = es::move_to_entries(row, browser.folders);
              for (size_t i = 0; i < entries.size(); ++i) {
                // Sets the last entry apart from the ones before it, which is why the entries go
                // in one by one.
                if (i + 1 == entries.size()) ImGui::Separator();
                menu_entries({entries[i]}, report.action);
              }
              ImGui::EndMenu();
            }
            if (ImGui::MenuItem(std::string(es::kTagsEntry).c_str())) {
              report.action = es::TreeAction{es::TreeAction::Tags{row}};
              ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
          }
          ImGui::PopID();
        }
        ImGui::PopID();
      }
      // Skipped items leave no trace in the content size. Moving to the full height and submitting
      // an empty item there gives the list the scroll range it would have with every item laid
      // out.
      ImGui::SetCursorPosY(top + y);
      ImGui::Dummy(ImVec2(0.0f, 0.0f));
    }
    // EndChild is required whatever BeginChild returned, so it stands outside the block, as End
    // does for the windows.
    ImGui::EndChild();
    // Rows inside collapsed sections aren't counted, so the text also appears when every section
    // is folded.
    if (!any_row) text(10.0f, editor::keys_named(frame.empty_text), kDimmed);
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    text(es::kShelfFooterSize, frame.footer, kDimmed);
    drawn.area = window_rect();
    report.panel = drawn.area;
    // A press outside a menu closes the menu before this frame's panel sees it: a menu open in the
    // last frame still counts.
    ImGuiStorage* kept = ImGui::GetStateStorage();
    const ImGuiID held = ImGui::GetID("##shelf-menu-held");
    const bool menu_now = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    // If a menu is open on frame 1 and a press closes it before frame 2 is drawn, menu_now is
    // false on frame 2 but the kept flag is still true, so the press is reported with a menu open.
    // On frame 3 both are false.
    report.menu_open = input.popup_open || menu_now || kept->GetBool(held, false);
    kept->SetBool(held, menu_now);
  }
  ImGui::End();
  report.filter = filter;

  // The dragged row's title beside the pointer.
  if (frame.dragged && input.pointer) {
    const auto [px, py] = *input.pointer;
    // The pivot (0, 0.5) sets the middle of the label's left edge at a point to the right of the
    // pointer and a little above it. The window takes no input, so the headers beneath it can
    // still be hovered.
    ImGui::SetNextWindowPos(ImVec2(px + es::kShelfDragRight, py - es::kShelfDragUp), ImGuiCond_Always, ImVec2(0.0f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    if (ImGui::Begin(es::kShelfDragId, nullptr,
                     kLayer | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground)) {
      Points sized(es::kShelfDragSize);
      ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(es::kSectionLeaf));
      ImGui::TextUnformatted(frame.dragged->title.c_str());
      ImGui::PopStyleColor();
    }
    ImGui::End();
    ImGui::PopStyleVar();
  }

  bool released = false;
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) released = released || ImGui::IsMouseReleased(b);
  // Runs after all windows have ended, with everything collected above. It is reached even when
  // the panel's contents weren't drawn, so a release that ends a drag is still passed on.
  es::finish_browser_frame(editor, frame, std::move(report), input.pointer, released,
                           ImGui::IsMouseClicked(ImGuiMouseButton_Left));
  return drawn;
}

}  // namespace vesk::ui::shelf
