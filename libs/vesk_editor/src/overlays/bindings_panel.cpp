// The Bindings panel's lists, texts, placement, typed fields and remembered state.

#include "vesk_editor/overlays/bindings_panel.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/binding_edits.hpp"
#include "vesk_library/prefs.hpp"
#include "vesk_node/units.hpp"

namespace vesk::editor::overlays::bindings_panel {

namespace field = controls::field;

namespace {

std::string lowered(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = s.find_first_not_of(kSpace);
  // Text of nothing but spaces must return here, since substr would throw on a start of npos. The
  // result is a view into s and lasts no longer than it.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// Tells whether the open text entry belongs to this panel, so that drop_typing leaves an entry
// opened by some other field alone.
bool binding_entry(const Editor& e) {
  return e.entry && (std::holds_alternative<field::Target::BindingSpan>(e.entry->target.what) ||
                     std::holds_alternative<field::Target::BindingSource>(e.entry->target.what));
}

void drop_typing(Editor& e) {
  if (binding_entry(e)) e.entry.reset();
  e.bindings_panel.typing.reset();
}

}  // namespace

// Calls the edit that belongs to the act and drops its result. The last branch takes any act not
// named before it and reads its message, so a new act without that field fails to compile until it
// has a branch.
void perform(Editor& e, const Act& act) {
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, Act::Reveal>) (void)e.reveal_binding(a.key);
        else if constexpr (std::is_same_v<A, Act::Remove>) (void)remove_binding(e, a.key);
        else if constexpr (std::is_same_v<A, Act::Range>) (void)set_binding_range(e, a.key, a.low, a.high);
        else if constexpr (std::is_same_v<A, Act::Scale>) (void)set_binding_scale(e, a.key, a.scale);
        else if constexpr (std::is_same_v<A, Act::Address>) (void)set_binding_address(e, a.key, a.text);
        else if constexpr (std::is_same_v<A, Act::Controller>) (void)set_binding_controller(e, a.key, a.text);
        else if constexpr (std::is_same_v<A, Act::Keep>) (void)keep_binding_for_patch(e, a.key);
        else if constexpr (std::is_same_v<A, Act::ClearUnscoped>) (void)clear_unscoped_bindings(e);
        else e.emit(EditorEvent::Status{a.message});
      },
      act.what);
}

bool shows(const midi::BindingRow& row, std::string_view filter) {
  // A filter of only spaces counts as empty and shows every row. Otherwise the lowered text may
  // match anywhere in the source, the target or, if there is one, the detail.
  const std::string f = lowered(trimmed(filter));
  if (f.empty()) return true;
  if (lowered(row.source).find(f) != std::string::npos) return true;
  if (lowered(row.target).find(f) != std::string::npos) return true;
  return row.detail && lowered(*row.detail).find(f) != std::string::npos;
}

bool is_midi(const midi::BindingRow& row) { return row.input == midi::RowInput::Midi; }

// Returns both sections, OSC first, even if they have no rows. kept holds indices into rows, so
// the result is only good for that same list.
std::vector<Section> sections(const std::vector<midi::BindingRow>& rows, std::string_view filter) {
  std::vector<Section> out;
  for (const bool midi : {false, true}) {
    Section s;
    s.midi = midi;
    size_t count = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (is_midi(rows[i]) != midi) continue;
      // Counted before the filter: with 5 MIDI rows of which 2 match, the header still says 5. The
      // empty text likewise means no rows at all, not that the filter hid them.
      ++count;
      if (shows(rows[i], filter)) s.kept.push_back(i);
    }
    s.header = fmt::format("{} \u00b7 {}", midi ? "MIDI" : "OSC", count);
    if (count == 0)
      s.empty = midi ? std::string_view("nothing mapped \u2014 + add, or right-click a knob \u203a MIDI learn")
                     : std::string_view("nothing bound \u2014 + add, or right-click a knob \u203a Bind OSC\u2026");
    out.push_back(std::move(s));
  }
  return out;
}

std::string pill_text(const std::vector<midi::BindingRow>& rows) {
  return fmt::format("bindings \u00b7 {}", rows.size());
}

std::string unscoped_header(size_t count, bool open) {
  return fmt::format("From other patches (unscoped) \u00b7 {}  ({})", count, open ? "hide" : "show");
}

std::optional<std::string> share_text(size_t count) {
  // The mark appears only from two on, so 1 gives nothing and 3 gives a times sign and 3.
  if (count < 2) return std::nullopt;
  return fmt::format("\u00d7{}", count);
}

std::optional<std::string_view> badge(const midi::BindingRow& row) {
  // There is no default case, so a compiler with switch warnings on points out a new action that
  // has no badge yet.
  switch (row.action) {
    case midi::RowAction::Knob: return std::nullopt;
    case midi::RowAction::Macro: return "macro";
    case midi::RowAction::Launch: return "launch";
    case midi::RowAction::Scene: return "scene";
    case midi::RowAction::Randomize: return "randomize";
    case midi::RowAction::Transport: return "transport";
    case midi::RowAction::Take: return "take";
  }
  return std::nullopt;
}

std::string source_text(const midi::BindingRow& row) {
  if (is_midi(row) && row.cc) return midi::midi_source_text(*row.cc, row.device);
  return row.source;
}

std::pair<float, float> anchor(const Rect& canvas) { return {canvas.x1 - kInsetRight, canvas.y0 + kInsetTop}; }

float largest_height(const Rect& canvas) {
  // The right inset also serves as the margin at the bottom. On a canvas too short for it the
  // result stays at kMinHeight.
  return std::max(kMinHeight, canvas.y1 - kInsetRight - (canvas.y0 + kInsetTop));
}

// The panel hangs from the right edge, so moving left makes it wider: at scale 1, a dx of -20 adds
// 20 to the width before the limits apply.
float dragged_width(float width, float dx, float scale) { return std::clamp(width - dx * scale, kMinWidth, kMaxWidth); }

void persist_bindings_panel(Editor& e, bool remember) {
  if (!remember) return;
  const BindingsPanel& panel = e.bindings_panel;
  auto done = prefs::Prefs::update(e.storage, [&](prefs::Prefs& p) { p.set_bindings_panel(panel.open, panel.width); });
  // A failed save only produces a status message; the panel keeps its new state for this session.
  if (!done) e.emit(EditorEvent::Status{fmt::format("couldn't remember the bindings panel: {}", done.error())});
}

void set_bindings_panel_open(Editor& e, bool open, bool remember) {
  BindingsPanel& panel = e.bindings_panel;
  // An unchanged state returns early, so the preferences are written only when the panel really
  // opens or closes.
  if (panel.open == open) return;
  panel.open = open;
  if (!open) {
    drop_typing(e);
    panel.add.reset();
  }
  // Comes after the state is set, because the saved values are read from the panel itself.
  persist_bindings_panel(e, remember);
}

bool typing_binding(const Editor& e, std::string_view key, const field::Target& target) {
  return e.bindings_panel.typing == key && e.entry && e.entry->target == target;
}

void check_typing(Editor& e, const std::vector<midi::BindingRow>& rows) {
  // This refers to the panel's own field, which drop_typing resets, so it must not be read after
  // that call.
  const std::optional<std::string>& key = e.bindings_panel.typing;
  if (!key) return;
  const bool found = std::any_of(rows.begin(), rows.end(), [&](const midi::BindingRow& r) {
    return r.key == *key && shows(r, e.bindings_panel.filter);
  });
  // Typing ends when its row is gone or filtered out, or when the open entry no longer belongs to
  // a binding.
  if (!found || !binding_entry(e)) drop_typing(e);
}

std::optional<Act> commit_span(Editor& e, const midi::BindingRow& row, bool high, field::FieldOutcome outcome) {
  if (outcome == field::FieldOutcome::Editing || !e.entry) return std::nullopt;
  if (outcome == field::FieldOutcome::Cancel) {
    drop_typing(e);
    return std::nullopt;
  }
  const std::string label = fmt::format("{} range", row.key);
  const bool scale = row.span.kind == midi::RowSpan::Kind::Scale;
  auto read = scale ? field::commit_percent(*e.entry, label) : field::commit(*e.entry, {label, std::nullopt}, 120.0f);
  // Text that can't be read returns the error as a status and leaves the entry open, so the user
  // can correct it.
  if (!read) return Act{Act::Status{read.error()}};
  std::optional<Act> act;
  if (scale) {
    if (*read != row.span.fraction) act = Act{Act::Scale{row.key, *read}};
  } else {
    // Only the edited end changes. With a range of 0 to 1 and 0.3 typed at the low end, the act
    // carries 0.3 and 1. If neither end differs, no act is returned.
    float low = row.span.low, high_end = row.span.high;
    (high ? high_end : low) = *read;
    if (low != row.span.low || high_end != row.span.high) act = Act{Act::Range{row.key, low, high_end}};
  }
  drop_typing(e);
  // Tab goes on from the low end to the high end of the same row. This must follow drop_typing,
  // which would otherwise close the entry just opened. A scale has a single value, so there Tab
  // simply commits.
  if (outcome == field::FieldOutcome::CommitTab && !high && !scale) (void)begin_binding_range_edit(e, row.key, true);
  return act;
}

std::optional<Act> commit_source(Editor& e, const midi::BindingRow& row, field::FieldOutcome outcome) {
  if (outcome == field::FieldOutcome::Editing || !e.entry) return std::nullopt;
  std::optional<Act> act;
  if (outcome != field::FieldOutcome::Cancel) {
    // Copied into a string, because trimmed returns a view into the entry that drop_typing is
    // about to clear.
    const std::string typed(trimmed(e.entry->text));
    // Compared with the text source_text builds for the row, so leaving the field unchanged makes
    // no edit.
    if (typed != source_text(row)) {
      if (is_midi(row)) act = Act{Act::Controller{row.key, typed}};
      else act = Act{Act::Address{row.key, typed}};
    }
  }
  drop_typing(e);
  return act;
}

}  // namespace vesk::editor::overlays::bindings_panel
