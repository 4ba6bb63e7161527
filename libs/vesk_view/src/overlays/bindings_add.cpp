// The Bindings panel's add form: its targets, its choice, its keys and outcomes, the add, and one
// target row's face.

#include "vesk_view/overlays/bindings_add.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <any>

#include "dorvek_midi/message.hpp"
#include "vesk_view/controls/knob/row.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_midi/learn.hpp"
#include "vesk_view/controls/osc_pick.hpp"
#include "vesk_view/overlays/bindings_panel.hpp"

namespace vesk::editor::overlays::bindings_panel {

namespace {
namespace add_form {

using Mode = BindingAdd::Mode;
using Focus = BindingAdd::Focus;

// Whether the text's only characters outside ASCII are caseless punctuation and arrows (U+2000 to
// U+206F, U+2190 to U+21FF: the "›" and "→" of target labels), so that lowering its ASCII letters
// lowers it whole.
bool ascii_cased(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) continue;
    // Accepts only three-byte characters that start with E2 and lie wholly inside the text; "→" is
    // E2 86 92. Any other lead byte sends the label to ICU.
    if (c != 0xE2 || i + 2 >= s.size()) return false;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c1 != 0x80 && c1 != 0x81 && c1 != 0x86 && c1 != 0x87) return false;
    // Skips the two trailing bytes; the loop's own step passes the lead byte.
    i += 2;
  }
  return true;
}

// Lower case: ASCII letters by hand (most labels), anything else by ICU's root locale.
std::string lower(std::string_view s) {
  std::string out;
  if (ascii_cased(s)) {
    out.assign(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The query's words, lower-cased.
std::vector<std::string> words_of(std::string_view query) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < query.size()) {
    while (i < query.size() && space(query[i])) ++i;
    size_t j = i;
    while (j < query.size() && !space(query[j])) ++j;
    // Runs of blanks give no empty words, so a query of blanks alone gives an empty list, which
    // callers treat as no filter.
    if (j > i) words.push_back(lower(query.substr(i, j - i)));
    i = j;
  }
  return words;
}

bool holds_all(const std::string& label, const std::vector<std::string>& words) {
  // Words may appear anywhere in the label and in any order. Both sides must already be lower
  // case, as `find` compares bytes.
  return std::all_of(words.begin(), words.end(),
                     [&](const std::string& w) { return label.find(w) != std::string::npos; });
}

std::string_view trimmed(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && space(s[a])) ++a;
  while (b > a && space(s[b - 1])) --b;
  return s.substr(a, b - a);
}

bool same_target(const midi::Bindable::Target& a, const midi::Bindable::Target& b) {
  using Kind = midi::Bindable::Target::Kind;
  if (a.kind != b.kind) return false;
  // Compares only the field that belongs to the kind, so what the other one holds can't make equal
  // targets differ.
  return a.kind == Kind::Knob ? a.knob == b.knob : a.slot == b.slot;
}

// Posts the failure unless the call that failed posted it already (since `mark` outbox events).
midi::Line failed(Editor& e, size_t mark, std::string text) {
  const std::vector<EditorEvent>& out = e.outbox();
  bool posted = false;
  // `mark` has to be the outbox size from before the failing call; an older message with the same
  // text then doesn't suppress this one.
  for (size_t i = mark; i < out.size(); ++i)
    if (const auto* s = std::get_if<EditorEvent::Status>(&out[i].value)) posted = posted || s->text == text;
  if (!posted) e.emit(EditorEvent::Status{text});
  return dorvek::unexpected(std::move(text));
}

std::string unusable_address(std::string_view typed) {
  // Gives the same wording as the learn popup's refusal, with a fallback for when the address
  // itself has no error.
  const std::optional<std::string> why = midi::osc_address_error(trimmed(typed));
  return fmt::format("can't bind OSC: {}", why ? *why : std::string("nothing to bind yet"));
}

}  // namespace add_form
}  // namespace

// The pointer form of `any_cast` gives null when the panel holds no form, so null is how the rest
// of the code learns that none is open. The pointer dies when `add` is reset or replaced.
BindingAdd* binding_add_form(Editor& e) { return std::any_cast<BindingAdd>(&e.bindings_panel.add); }
const BindingAdd* binding_add_form(const Editor& e) { return std::any_cast<BindingAdd>(&e.bindings_panel.add); }

void open_binding_add(Editor& e) { e.bindings_panel.add = BindingAdd{}; }

bool binding_add_listens(const Editor& e) {
  const BindingAdd* form = binding_add_form(e);
  return form != nullptr && form->mode == BindingAdd::Mode::Osc;
}

bool add::matches(std::string_view label, std::string_view query) {
  const std::vector<std::string> words = add_form::words_of(query);
  // Both sides are lowered, so "cut osc" finds "Osc 1 › Cutoff".
  return words.empty() || add_form::holds_all(add_form::lower(label), words);
}

std::vector<midi::Bindable> visible_targets(std::span<const midi::Bindable> all, const BindingAdd& form) {
  // The query is split once, ahead of the loop over the targets.
  const std::vector<std::string> words = add_form::words_of(form.query);
  std::vector<midi::Bindable> out;
  for (const midi::Bindable& b : all) {
    // Macros are offered for OSC only.
    if (form.mode == BindingAdd::Mode::Midi && b.target.kind == midi::Bindable::Target::Kind::Macro) continue;
    if (!words.empty() && !add_form::holds_all(add_form::lower(b.name), words)) continue;
    out.push_back(b);
  }
  return out;
}

std::optional<size_t> chosen_index(std::span<const midi::Bindable> visible, const BindingAdd& form) {
  if (visible.empty()) return std::nullopt;
  if (!form.chosen) return 0;
  for (size_t i = 0; i < visible.size(); ++i)
    if (add_form::same_target(visible[i].target, *form.chosen)) return i;
  // A choice hidden by the filter falls back to the first row but stays in the form, so it returns
  // once it is visible again.
  return 0;
}

std::optional<midi::Bindable> binding_add_chosen(const Editor& e) {
  const BindingAdd* form = binding_add_form(e);
  if (form == nullptr) return std::nullopt;
  // Built from the document on each call, so a target that has since gone can't be chosen. The
  // result is a copy, as both lists end with this function.
  const std::vector<midi::Bindable> all = midi::bindable_targets(e.builder.doc(), *e.registry);
  const std::vector<midi::Bindable> visible = visible_targets(all, *form);
  const std::optional<size_t> at = chosen_index(visible, *form);
  if (!at) return std::nullopt;
  return visible[*at];
}

void step_binding_add_target(Editor& e, bool down) {
  BindingAdd* form = binding_add_form(e);
  if (form == nullptr) return;
  const std::vector<midi::Bindable> all = midi::bindable_targets(e.builder.doc(), *e.registry);
  const std::vector<midi::Bindable> visible = visible_targets(all, *form);
  const std::optional<size_t> at = chosen_index(visible, *form);
  if (!at) return;
  // Stops at either end: with three rows, down from index 2 stays at 2 and up from 0 stays at 0.
  const size_t next = down ? std::min(*at + 1, visible.size() - 1) : (*at == 0 ? 0 : *at - 1);
  // Stores the target itself, since an index would point elsewhere after the filter changes.
  form->chosen = visible[next].target;
}

void switch_binding_add_mode(BindingAdd& form, BindingAdd::Mode mode) {
  // Starts from a blank form, so the controller text and the address pick of the old mode are
  // dropped; the query survives, and the choice too if it is a knob.
  BindingAdd next;
  next.mode = mode;
  // Moved out before `form` is overwritten below.
  next.query = std::move(form.query);
  if (form.chosen && form.chosen->kind == midi::Bindable::Target::Kind::Knob) next.chosen = form.chosen;
  next.focus = BindingAdd::Focus::Source;
  form = std::move(next);
}

std::vector<ParamRef> bound_knobs(const std::vector<midi::BindingRow>& rows, BindingAdd::Mode mode) {
  const midi::RowInput input = mode == BindingAdd::Mode::Midi ? midi::RowInput::Midi : midi::RowInput::Osc;
  std::vector<ParamRef> out;
  // Takes only rows of the given mode that act on a knob and name one.
  for (const midi::BindingRow& r : rows)
    if (r.input == input && r.knob && r.action == midi::RowAction::Knob) out.push_back(*r.knob);
  // `unique` removes only neighbouring duplicates, so the list has to be sorted first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

midi::Line confirm_binding_add(Editor& e) {
  // Taken before anything can post a status, so `failed` can tell whether this attempt has already
  // reported its error.
  const size_t mark = e.outbox().size();
  BindingAdd* form = binding_add_form(e);
  if (form == nullptr) return add_form::failed(e, mark, "nothing is being added");
  const bool midi_mode = form->mode == BindingAdd::Mode::Midi;

  std::string source;
  if (midi_mode) {
    auto number = midi::parse_midi_source(form->controller);
    if (!number) return add_form::failed(e, mark, number.error());
    source = dorvek::midi::source_name(*number);
  } else {
    // In this form a valid typed address comes before the heard rows, unless one of them is
    // highlighted.
    controls::osc_pick::AddressPick pick{form->pick, true};
    const std::optional<controls::osc_pick::Choice> choice = pick.chosen(e.osc_seen);
    if (!choice) return add_form::failed(e, mark, add_form::unusable_address(form->pick.typed));
    source = choice->address;
  }

  // The source is checked before the target, so with both unusable the message is about the
  // source. Each failure returns with the form still open and its entries kept.
  const std::optional<midi::Bindable> target = binding_add_chosen(e);
  if (!target) return add_form::failed(e, mark, "no target matches the filter");

  midi::Line added = e.add_binding(midi_mode, source, target->target);
  if (!added) return add_form::failed(e, mark, added.error());

  BindingsPanel& panel = e.bindings_panel;
  // Destroys the form, so `form` must not be used from here on; `source` and `target` are copies
  // of their own.
  panel.add.reset();
  for (const midi::BindingRow& row : midi::rows(e.bindings.cut(), e.builder.doc(), *e.registry))
    if (row.key == *added && !shows(row, panel.filter)) panel.filter.clear();
  panel.reveal = *added;
  panel.scroll_once = true;
  return added;
}

AddKeys binding_add_keys(Editor& e, FrameInput& input, AddField focused) {
  AddKeys keys;
  BindingAdd* form = binding_add_form(e);
  if (form == nullptr) return keys;
  // Escape is taken only while one of the form's fields has the focus; otherwise it is left in the
  // input.
  if (focused != AddField::None && input.consume(Key::Escape, mods::kNone)) {
    // The form is gone after this, hence the immediate return.
    e.bindings_panel.add.reset();
    keys.closed = true;
    return keys;
  }
  std::optional<uint32_t>& repaint = e.bindings_panel.repaint_ms;
  // Addresses arrive without any key or pointer input, so OSC mode asks for timed repaints. The
  // shorter delay wins, and an earlier request for a quicker one stands.
  if (form->mode == BindingAdd::Mode::Osc) repaint = std::min(repaint.value_or(kOscRepaintMs), kOscRepaintMs);
  if (focused == AddField::None) return keys;
  keys.up = input.consume(Key::ArrowUp, mods::kNone, true);
  keys.down = input.consume(Key::ArrowDown, mods::kNone, true);
  keys.enter = input.consume(Key::Enter, mods::kNone);
  if (!keys.up && !keys.down) return keys;
  // Arrows in the source field move through the heard addresses in OSC mode and do nothing in MIDI
  // mode, though they are consumed in both. If both arrows come in one frame, down wins.
  if (focused == AddField::Source && form->mode == BindingAdd::Mode::Osc) {
    controls::osc_pick::AddressPick pick{form->pick, true};
    pick.step(e.osc_seen, keys.down);
  } else if (focused == AddField::Target) {
    step_binding_add_target(e, keys.down);
  }
  return keys;
}

void after_binding_add(Editor& e, AddField focused, const AddKeys& keys, const AddOutcome& outcome) {
  BindingAdd* form = binding_add_form(e);
  // Closing by Escape ends the frame's work here, so nothing else from the same frame is applied.
  if (form == nullptr || keys.closed) return;
  if (outcome.picked) {
    controls::osc_pick::AddressPick pick{form->pick, true};
    pick.set_text(*outcome.picked);
    form->focus = BindingAdd::Focus::Target;
  }
  // Comes before the click, so a target clicked in the same frame as an edit of the query stays
  // chosen.
  if (outcome.query_edited) form->chosen.reset();
  if (outcome.clicked) {
    form->chosen = *outcome.clicked;
    form->focus = BindingAdd::Focus::Target;
  }
  bool confirm = outcome.add;
  if (keys.enter) {
    // Enter in the source field only moves on to the target; Enter in the target field adds the
    // binding.
    if (focused == AddField::Source) form->focus = BindingAdd::Focus::Target;
    else if (focused == AddField::Target) confirm = true;
  }
  // A change of mode outranks cancel and add in the same frame, and cancel outranks add.
  if (outcome.mode && *outcome.mode != form->mode) {
    switch_binding_add_mode(*form, *outcome.mode);
    return;
  }
  if (outcome.cancel) {
    e.bindings_panel.add.reset();
    return;
  }
  // The result can be dropped because a failure has already been posted as a status. It is the
  // last step, as success destroys the form.
  if (confirm) (void)confirm_binding_add(e);
}

SourceNote controller_note(std::string_view controller) {
  // An empty field isn't an error yet, so it gets the neutral note; text that can't be parsed
  // shows the parser's message, flagged as an error.
  if (add_form::trimmed(controller).empty()) return {std::string(kAnyDevice), false};
  auto number = midi::parse_midi_source(controller);
  if (!number) return {number.error(), true};
  return {std::string(kAnyDevice), false};
}

std::optional<std::string_view> target_tag(const midi::Bindable& target, bool bound) {
  // Tested first, so a macro reads "macro" even when it is bound.
  if (target.target.kind == midi::Bindable::Target::Kind::Macro) return "macro";
  if (bound) return "bound";
  return std::nullopt;
}

void paint_target_row(paint::Painter& painter, paint::Rect rect, const midi::Bindable& target, bool chosen,
                      bool bound, bool hovered) {
  painter.push_clip(rect);
  if (chosen) painter.rect_filled(rect, 3.0f, kTargetChosen);
  else if (hovered) painter.rect_filled(rect, 3.0f, kTargetHovered);
  const float cy = (rect.y0 + rect.y1) * 0.5f;
  float right = rect.x1 - kTargetInset;
  // The tag is drawn before the label because its left edge sets how much room the label has.
  if (const std::optional<std::string_view> tag = target_tag(target, bound)) {
    const paint::Rect box =
        painter.text({rect.x1 - kTargetInset, cy}, paint::kRightCentre, paint::proportional(8.0f), *tag, kTargetTag);
    right = box.x0 - kTargetInset;
  }
  const float left = rect.x0 + kTargetInset;
  // The floor keeps a usable width for shortening when a narrow row or a wide tag leaves little or
  // less than nothing.
  const float room = std::max(right - left, kLeastLabelWidth);
  const paint::FontChoice font = paint::proportional(10.0f);
  const std::string label = controls::knob::elided(painter, target.name, font, room);
  (void)painter.text({left, cy}, paint::kLeftCentre, font, label, kTargetLabel);
  painter.pop_clip();
}

}  // namespace vesk::editor::overlays::bindings_panel
