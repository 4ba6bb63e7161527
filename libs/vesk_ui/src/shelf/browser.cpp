// The shelf browser's widgets and the save prompt, drawn with Dear ImGui.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/paint/font.hpp"
#include "vesk_editor/paint/theme.hpp"
#include "vesk_editor/shelf/browser.hpp"
#include "vesk_editor/shelf/save.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "vesk_ui/shelf/row.hpp"
#include "vesk_ui/shelf/save.hpp"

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
  explicit Points(float points) {
    ImFont* f = paint::font(*ImGui::GetIO().Fonts, ep::proportional(points));
    ImGui::PushFont(f);
    window_ = ImGui::GetCurrentWindow();
    previous_ = window_->FontWindowScale;
    ImGui::SetWindowFontScale(points / (f->FontSize * f->Scale * ImGui::GetIO().FontGlobalScale));
  }
  ~Points() {
    ImGui::SetWindowFontScale(previous_);
    ImGui::PopFont();
  }
  Points(const Points&) = delete;
  Points& operator=(const Points&) = delete;

 private:
  ImGuiWindow* window_ = nullptr;
  float previous_ = 1.0f;
};

void text(float points, std::string_view line, ep::Color32 colour) {
  Points sized(points);
  ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(colour));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(line.data(), line.data() + line.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void tooltip(std::string_view hover) {
  if (!ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(es::kSavePromptWidth);
  ImGui::TextUnformatted(hover.data(), hover.data() + hover.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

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
  constexpr ImGuiInputTextFlags kFlags = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_EnterReturnsTrue;
  if (hint) return ImGui::InputTextWithHint(id, hint, value.data(), value.capacity() + 1, kFlags, &grow, &value);
  return ImGui::InputText(id, value.data(), value.capacity() + 1, kFlags, &grow, &value);
}

// A row of items that wraps at the window's right edge, items `gap` apart.
class Wrap {
 public:
  explicit Wrap(float gap) : gap_(gap), right_(ImGui::GetWindowContentRegionMax().x + ImGui::GetWindowPos().x) {}
  // Places the next item of `width`.
  void next(float width) {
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

float button_width(std::string_view label) {
  return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// A selectable button sized to its text.
bool choice(const std::string& label, bool selected) {
  return ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_None, ImGui::CalcTextSize(label.c_str()));
}

constexpr ImGuiWindowFlags kLayer = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

}  // namespace

// ---- The row ----

ShelfRowResponse shelf_row(const es::DocRow& row, bool selected, size_t depth) {
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImGuiID id = ImGui::GetID("##shelf-row");
  const bool pressed = ImGui::InvisibleButton("##shelf-row", ImVec2(width, es::kShelfRowHeight),
                                              ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  ShelfRowResponse r;
  r.rect = editor::Rect{corner.x, corner.y, corner.x + width, corner.y + es::kShelfRowHeight};
  r.hovered = ImGui::IsItemHovered();
  const bool right = r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
  r.secondary_clicked = pressed && right;
  r.clicked = pressed && !right && !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
  // A drag starts on the first frame the held row is dragged past the threshold.
  ImGuiStorage* kept = ImGui::GetStateStorage();
  const bool dragging = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  r.drag_started = dragging && !kept->GetBool(id, false);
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
  ImGui::SetKeyboardFocusHere();
  return field("##path-field", value);
}

// ---- The library button ----

std::optional<editor::Rect> library_button(editor::Editor& editor, const editor::Rect& canvas) {
  if (!es::library_button_shown(editor)) return std::nullopt;
  ImGui::SetNextWindowPos(ImVec2(canvas.x0 + es::kLibraryButtonInset, canvas.y1 - es::kLibraryButtonInset),
                          ImGuiCond_Always, ImVec2(0.0f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));  // the area hugs the button
  const bool shown = ImGui::Begin(es::kLibraryButtonId, nullptr,
                                  kLayer | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing);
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
  if (clicked) es::press_library_button(editor);
  return drawn;
}

// ---- The save prompt ----

std::optional<SavePromptDrawn> save_prompt_overlay(editor::Editor& editor, editor::FrameInput& input) {
  editor::SavePrompt& prompt = editor.save_prompt;
  if (!prompt.open) return std::nullopt;
  if (input.consume(editor::Key::Escape, editor::mods::kNone)) {
    editor.cancel_save_prompt();
    return std::nullopt;
  }
  const es::SavePromptView view = editor.save_prompt_view();

  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  // The content is 320 points wide; the padding goes around it.
  const float width = es::kSavePromptWidth + 2.0f * ImGui::GetStyle().WindowPadding.x;
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, FLT_MAX));
  const bool shown = ImGui::Begin(es::kSavePromptId, nullptr, kLayer);
  SavePromptDrawn drawn;
  bool submit = false;
  bool cancel = false;
  if (shown) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    text(es::kSavePromptTitleSize, view.title, theme::kText);
    ImGui::Dummy(ImVec2(0.0f, es::kSavePromptGap));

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
        if (choice(root, prompt.folder.empty())) prompt.folder.clear();
        for (size_t i = 0; i < view.folders.size(); ++i) {
          const std::string& folder = view.folders[i];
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
      prompt.focus = false;
      ImGui::SetKeyboardFocusHere();
    }
    const bool name_entered = field("##save-name", prompt.name);
    tooltip(es::kNameHover);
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
          if (ImGui::SmallButton(label.c_str())) removed = i;
          tooltip("remove");
          ImGui::PopID();
        }
      }
      if (removed) prompt.tags.erase(prompt.tags.begin() + static_cast<std::ptrdiff_t>(*removed));
      const bool tag_entered = field("##save-tag", prompt.tag_input, es::kTagHint);
      if (es::take_tag_input(prompt, tag_entered)) ImGui::SetKeyboardFocusHere(-1);
    }

    ImGui::Dummy(ImVec2(0.0f, es::kSavePromptGap));
    // The fields return true on the Enter that leaves them.
    const bool entered = es::fields_submitted(name_entered || description_entered, name_entered, description_entered);
    drawn.save_enabled = view.valid;
    {
      Points sized(11.0f);
      ImGui::BeginDisabled(!view.valid);
      const bool save = ImGui::Button("Save");
      ImGui::EndDisabled();
      ImGui::SameLine();
      cancel = ImGui::Button("Cancel");
      submit = view.valid && (save || entered);
    }
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    drawn.area = editor::Rect{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    drawn.content_width = size.x - 2.0f * ImGui::GetStyle().WindowPadding.x;
  }
  ImGui::End();
  if (submit) (void)editor.submit_save_prompt();
  else if (cancel) editor.cancel_save_prompt();
  return drawn;
}

}  // namespace vesk::ui::shelf
