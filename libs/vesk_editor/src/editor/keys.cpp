// The frame's chords, in the order they are tried: the sheet, delete, Escape, selection and
// structure, arrows and Return, history, mutes, recording, randomize, panels, layout, digits,
// files, wires, camera, transport, and last the musical keyboard.

#include "vesk_editor/editor/keys.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/clip.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_editor/editor/randomize.hpp"

namespace vesk::editor {

bool FrameInput::consume(Key key, Mods held, bool repeats) {
  for (KeyEvent& event : keys) {
    if (event.consumed || !event.pressed || event.key != key || !(event.mods == held)) continue;
    if (event.repeat && !repeats) continue;
    event.consumed = true;
    if (toolkit_consume) toolkit_consume(Chord{held, key});
    return true;
  }
  return false;
}

bool FrameInput::consume_any(std::span<const Chord> chords, bool repeats) {
  for (const Chord& chord : chords)
    if (consume(chord, repeats)) return true;
  return false;
}

bool FrameInput::unconsumed_press() const {
  return std::any_of(keys.begin(), keys.end(), [](const KeyEvent& e) { return e.pressed && !e.consumed; });
}

bool free_canvas(const Editor& editor, const FrameInput& input, const KeyHooks& hooks) {
  return !input.text_focus && !input.popup_open && !editor.browser_open && !hooks.shelf_open &&
         !editor.save_prompt.open && !hooks.bounce_open && !hooks.guard_pending && !hooks.menu_open &&
         !editor.menu_open;
}

bool keys_g2(const Editor& editor, const FrameInput& input) { return !input.text_focus && !editor.browser_open; }

bool keys_g3(const FrameInput& input) { return !input.text_focus; }

bool unsaved_work(const Editor& editor) { return editor.has_unsaved_work(); }

std::optional<NodeId> selected_sampler(const Editor& editor) {
  if (editor.selection.size() != 1) return std::nullopt;
  const NodeId block = editor.selection.nodes().front();
  const NodeRecord* node = editor.builder.doc().node(block);
  if (!node || editor.registry->samples(node->kind).empty()) return std::nullopt;
  return block;
}

void toggle_bindings_panel(Editor& editor, KeyHooks& hooks) {
  BindingsPanel& panel = editor.bindings_panel;
  panel.open = !panel.open;
  if (!panel.open) {  // a typed row edit and the add form are dropped with the panel
    if (editor.entry && (std::holds_alternative<controls::field::Target::BindingSpan>(editor.entry->target.what) ||
                         std::holds_alternative<controls::field::Target::BindingSource>(editor.entry->target.what)))
      editor.entry.reset();
    panel.typing.reset();
    panel.add.reset();
  }
  if (hooks.persist_bindings_panel) hooks.persist_bindings_panel();
}

void set_typing_armed(Editor& editor, bool armed) {
  MusicalKeyboard& keyboard = editor.keyboard;
  keyboard.armed = armed;
  if (armed) {
    editor.emit(EditorEvent::Status{"keys on — A–K play from C" + std::to_string(keyboard.octave) +
                                    ", Z/X shift the octave; ⌥K stops"});
    return;
  }
  for (const auto& [key, note] : keyboard.held)
    editor.emit(EditorEvent::NotePlayed{KeyboardNote{0.0f, note, false}});
  keyboard.held.clear();
  editor.emit(EditorEvent::Status{"keys off — this keyboard plays nothing"});
}

namespace {

using namespace mods;

// Escape: the innermost thing in progress, then the selection, then one grid up.
void escape(Editor& e, KeyHooks& hooks) {
  if (e.band && !e.band_cancelled) {
    e.cancel_marquee();
  } else if (e.assign) {
    e.cancel_assign();
  } else if (hooks.cable_drag && e.pointer.has_value()) {
    e.pointer.reset();
    hooks.cable_drag = false;
  } else if (e.open_clip) {
    if (!e.clip_view.selection.empty()) e.clip_view.selection.clear();
    else e.leave_clip();
  } else if (!e.selection.empty()) {
    e.selection.clear();
  } else if (!e.scope_path.empty()) {
    e.ascend_to(e.scope_path.size() - 1);
  }
}

// The pattern slots a digit picks inside a clip: the names by ascending slot, the live one
// included; none without a bank.
std::vector<std::string> slot_names(const NodeRecord& node) {
  if (node.pattern_name.empty()) return {};
  std::vector<std::pair<uint32_t, std::string>> slots{{node.pattern, node.pattern_name}};
  for (const PatternSlot& slot : node.patterns) slots.emplace_back(slot.slot, slot.name);
  std::sort(slots.begin(), slots.end());
  std::vector<std::string> names;
  for (auto& [slot, name] : slots) names.push_back(std::move(name));
  return names;
}

constexpr std::array<Key, 9> kDigits = {Key::Num1, Key::Num2, Key::Num3, Key::Num4, Key::Num5,
                                        Key::Num6, Key::Num7, Key::Num8, Key::Num9};

// Digits: a pattern slot inside a clip, a scene on the grid.
void digits(Editor& e, FrameInput& in) {
  for (size_t i = 0; i < kDigits.size(); ++i) {
    if (!in.consume(kDigits[i], kNone)) continue;
    if (e.open_clip) {
      const NodeRecord* node = e.builder.doc().node(*e.open_clip);
      if (!node) continue;
      const std::vector<std::string> names = slot_names(*node);
      if (i < names.size()) (void)e.select_pattern_named(*e.open_clip, names[i]);
    } else {
      if (i < e.builder.doc().scenes.size()) e.fire_scene_slot(i);
    }
  }
}

// ⌘L opens the samples shelf for one selected block of a kind with sample slots, else nothing.
void load_sample(Editor& e, KeyHooks& hooks) {
  if (const std::optional<NodeId> block = selected_sampler(e)) hooks.open_sample_browser_on(*block);
}

// The file and library chords; each only where the hook it needs is installed.
void files(Editor& e, FrameInput& in, KeyHooks& hooks) {
  if (hooks.open_gesture_browser && in.consume(Key::R, kShiftCmd)) hooks.open_gesture_browser();
  if (in.consume(Key::Period, kCmd)) e.stop_gestures();
  if (e.routes_shell_keys) {
    const std::array<std::pair<Chord, ShellCommand>, 4> routed = {{
        {{kCmd, Key::Comma}, ShellCommand::Settings},
        {{kShiftCmd, Key::O}, ShellCommand::OpenFile},
        {{kShiftCmd, Key::S}, ShellCommand::SaveAsFile},
        {{kCmd, Key::R}, ShellCommand::CaptureGesture},
    }};
    for (const auto& [chord, command] : routed)
      if (in.consume(chord)) e.emit(EditorEvent::ShellCommand{command});
  }
  if (hooks.open_shelf_browser) {
    if (in.consume(Key::O, kCmd)) hooks.open_shelf_browser(false);
    if (in.consume(Key::P, kCmd)) hooks.open_shelf_browser(true);
  }
  if (hooks.new_patch && in.consume(Key::N, kCmd))
    hooks.new_patch(unsaved_work(e));
  if (hooks.open_sample_browser_on && in.consume(Key::L, kCmd)) load_sample(e, hooks);
  if (hooks.open_save_prompt && in.consume(Key::S, kAltCmd)) hooks.open_save_prompt();
  if (e.routes_shell_keys) {
    if (in.consume(Key::S, kCmd)) e.emit(EditorEvent::ShellCommand{ShellCommand::Save});
  } else if (hooks.save_document && in.consume(Key::S, kCmd)) {
    hooks.save_document();
  }
  if (hooks.open_bounce_prompt && in.consume(Key::B, kCmd)) hooks.open_bounce_prompt();
}

void camera(Editor& e, FrameInput& in) {
  static constexpr std::array<Chord, 2> kFit = {{{kAlt, Key::F}, {kAltCmd, Key::F}}};
  static constexpr std::array<Chord, 6> kIn = {{{kNone, Key::Equals},
                                                {kCmd, Key::Equals},
                                                {kShift, Key::Plus},
                                                {kShiftCmd, Key::Plus},
                                                {kNone, Key::Plus},
                                                {kCmd, Key::Plus}}};
  static constexpr std::array<Chord, 2> kOut = {{{kNone, Key::Minus}, {kCmd, Key::Minus}}};
  static constexpr std::array<Chord, 2> kReset = {{{kNone, Key::Num0}, {kCmd, Key::Num0}}};
  if (in.consume_any(kFit)) e.zoom_to_fit();
  if (in.consume_any(kIn, true)) e.zoom_by(1.25f);
  if (in.consume_any(kOut, true)) e.zoom_by(0.8f);
  if (in.consume_any(kReset)) e.zoom_by(1.0f / e.zoom);
}

}  // namespace

void frame_keys(Editor& e, FrameInput& in, KeyHooks& hooks) {
  const bool g1 = free_canvas(e, in, hooks);
  const bool g2 = keys_g2(e, in);
  const bool g3 = keys_g3(in);

  // 1. The shortcut sheet.
  bool toggled = false;
  if (g1 && (in.consume(Key::Questionmark, kNone) || in.consume(Key::Slash, kShift))) {
    e.sheet_open = !e.sheet_open;
    toggled = true;
  }
  if (!toggled && e.sheet_open) {
    if (in.consume(Key::Escape, kNone) || in.unconsumed_press() || in.clicked) e.sheet_open = false;
  }

  // 2. Delete: the selected notes of an open clip, else the selection.
  if (g3 && (in.consume(Key::Delete, kNone) || in.consume(Key::Backspace, kNone)))
    if (!delete_selected_notes(e)) e.delete_selected();

  // 3. Escape.
  if (g1 && !e.midi_learn.armed && in.consume(Key::Escape, kNone)) escape(e, hooks);

  // 4. Select all.
  if (g1 && in.consume(Key::A, kCmd)) {
    std::vector<NodeId> blocks;
    const NodeId scope = e.current_scope();
    for (const auto& [id, node] : e.builder.doc().nodes)
      if (node.owner == scope) blocks.push_back(id);
    e.selection.set_nodes(blocks);
    e.emit(EditorEvent::Status{"selected " + counted(blocks.size(), "block")});
  }

  // 5. Subgrids in and out.
  if (g1 && in.consume(Key::G, kShiftCmd)) (void)e.inline_selection();
  if (g1 && in.consume(Key::G, kCmd)) (void)e.containerize_selection();

  // 6. The keyboard instrument's arm switch.
  if (g2 && (in.consume(Key::K, kAlt) || in.consume(Key::K, kAltCmd))) set_typing_armed(e, !e.keyboard.armed);

  // 7. Swap.
  if (g1 && in.consume(Key::K, kCmd)) (void)e.swap_selection();

  // 8. Arrows move the selected blocks, or inside a clip the selected notes.
  const bool notes = e.open_clip && !e.clip_view.selection.empty();
  if (g1 && (notes || (!e.open_clip && !e.selection.nodes().empty()))) {
    static constexpr std::array<std::pair<Key, std::pair<int32_t, int32_t>>, 4> kArrows = {{
        {Key::ArrowLeft, {-1, 0}},
        {Key::ArrowRight, {1, 0}},
        {Key::ArrowUp, {0, -1}},
        {Key::ArrowDown, {0, 1}},
    }};
    for (const auto& [key, step] : kArrows)
      if (in.consume(key, kNone, true))
        (void)(notes ? nudge_notes(e, step.first, step.second, false) : e.nudge_selection(step.first, step.second));
    for (const auto& [key, step] : kArrows)
      if (in.consume(key, kShift, true))
        (void)(notes ? nudge_notes(e, step.first, step.second, true)
                     : e.nudge_selection(4 * step.first, 4 * step.second));
  }

  // 9. Return adds a note at the playhead of an open clip.
  if (g1 && e.open_clip && in.consume(Key::Enter, kNone)) (void)add_note_at_playhead(e);

  // 10. History.
  if (g3 && in.consume(Key::Z, kShiftCmd)) e.redo();
  if (g3 && in.consume(Key::Z, kCmd)) e.undo();

  // 11, 12. Mutes.
  if (g2 && in.consume(Key::M, kShift)) e.cycle_launch_quantize();
  if (g2 && in.consume(Key::M, kNone)) e.toggle_mute_selection();

  // 13. Recording.
  if (g2 && (in.consume(Key::R, kAltShift) || in.consume(Key::R, kAltShiftCmd))) e.capture_last();
  if (g2 && (in.consume(Key::R, kAlt) || in.consume(Key::R, kAltCmd))) e.toggle_record_arm();

  // 14. Randomize, over each lane's whole declared range first; fresh dice each press.
  if (g2 && in.consume(Key::D, kAltShift)) {
    randomize::Stream dice{Dice::fresh()};
    e.randomize_selection_with(true, dice);
  }
  if (g2 && in.consume(Key::D, kAlt)) {
    randomize::Stream dice{Dice::fresh()};
    e.randomize_selection_with(false, dice);
  }

  // 15 to 17. Panels.
  if (g3 && in.consume(Key::Y, kCmd)) e.history_open = !e.history_open;
  if (g3 && in.consume(Key::E, kCmd)) e.scenes_open = !e.scenes_open;
  if (g3 && in.consume(Key::J, kCmd)) toggle_bindings_panel(e, hooks);

  // 18. Layout.
  if (g2 && (in.consume(Key::L, kAlt) || in.consume(Key::L, kAltCmd))) {
    if (e.selection.size() < 2)
      (void)e.auto_layout_scope(e.current_scope());
    else
      (void)e.auto_layout_selection();
  }

  // 19, 20. Digits.
  if (g2) digits(e, in);

  // 21. Files and the library.
  if (g3) files(e, in, hooks);

  // 22. Modulation wires.
  if (g3 && in.consume(Key::M, kCmd)) e.toggle_modulation_wires();

  // 23. Camera.
  if (g2) camera(e, in);

  // 24. Transport.
  if (g3 && e.owns_transport && in.consume(Key::Space, kNone)) e.emit(EditorEvent::ToggleTransport{});

  // 25. The musical keyboard plays what is left of the frame's keys; a focused text field stops it
  // (every held note ends).
  if (hooks.musical_keyboard && hooks.musical_keyboard(in, g2 && !in.text_focus))
    e.emit(EditorEvent::Status{
        "keys off — A–K play notes only while the keyboard is armed; ⌥K or a click on the keys cell arms it"});
}

}  // namespace vesk::editor
