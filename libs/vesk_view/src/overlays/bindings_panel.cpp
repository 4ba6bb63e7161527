// The Bindings panel's lists, texts, placement, typed fields and remembered state.

#include "vesk_view/overlays/bindings_panel.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/binding_edits.hpp"
#include "vesk_library/prefs.hpp"
#include "vesk_node/units.hpp"
#include "vesk_view/overlays/bindings_add.hpp"

namespace vesk::editor::overlays::bindings_panel {

namespace field = controls::field;

namespace {

// Turns binding rows into the panel's sections, texts, rectangles and painted rows, and turns what
// the user types or clicks back into edits. Widgets don't change bindings while a body is drawn:
// commit_span and commit_source return an Act, ask stores it in BodyResults, and after_body hands
// it to perform once the body is done. The typing state is split between e.entry, the editor's
// shared text field, and bindings_panel.typing, the key of the row being typed, so drop_typing
// clears them together. row_rects lays out a row, and paint_row expects those same rectangles.
std::string lowered(std::string_view text) {
  std::string out;
  // The root locale keeps the result independent of the user's language; under Turkish rules "I"
  // would not lower to "i" and filters would miss.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// The result is a view into s, so it lives no longer than the text behind it. Blank input gives an
// empty view.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// Tells whether the open text field belongs to this panel, since e.entry can hold other targets
// too.
bool binding_entry(const Editor& e) {
  return e.entry && (std::holds_alternative<field::Target::BindingSpan>(e.entry->target.what) ||
                     std::holds_alternative<field::Target::BindingSource>(e.entry->target.what));
}

// The entry is reset just when it targets a binding, so a field opened elsewhere keeps its text
// while the panel still forgets its own key.
void drop_typing(Editor& e) {
  if (binding_entry(e)) e.entry.reset();
  e.bindings_panel.typing.reset();
}

}  // namespace

// The constructors move one kind into the variant `what`, so a widget can describe a change as a
// value, such as Act{Act::Range{key, 0.2f, 0.8f}}, without touching the editor yet.
Act::Act(Reveal kind) : what(std::move(kind)) {}
Act::Act(Remove kind) : what(std::move(kind)) {}
Act::Act(Range kind) : what(std::move(kind)) {}
Act::Act(Scale kind) : what(std::move(kind)) {}
Act::Act(Address kind) : what(std::move(kind)) {}
Act::Act(Controller kind) : what(std::move(kind)) {}
Act::Act(Keep kind) : what(std::move(kind)) {}
Act::Act(ClearUnscoped kind) : what(std::move(kind)) {}
Act::Act(Status kind) : what(std::move(kind)) {}
Act::Act(const Act&) = default;
Act::Act(Act&&) noexcept = default;
Act& Act::operator=(const Act&) = default;
Act& Act::operator=(Act&&) noexcept = default;
Act::~Act() = default;
bool Act::operator==(const Act&) const = default;

// Runs the edit an Act describes. The edit functions' results are discarded here. The final else
// handles Status, so a new kind needs its own branch above it.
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

// A blank filter keeps the row. Otherwise the filter must occur, ignoring case, inside one of
// source, target or detail; text that would span two of them does not match.
bool shows(const midi::BindingRow& row, std::string_view filter) {
  const std::string f = lowered(trimmed(filter));
  if (f.empty()) return true;
  if (lowered(row.source).find(f) != std::string::npos) return true;
  if (lowered(row.target).find(f) != std::string::npos) return true;
  return row.detail && lowered(*row.detail).find(f) != std::string::npos;
}

// A row whose input isn't Midi is treated as OSC throughout the panel.
bool is_midi(const midi::BindingRow& row) { return row.input == midi::RowInput::Midi; }

// Builds the OSC section first, then MIDI, and returns both even when empty. Kept entries are
// indices into `rows`, so they hold as long as that vector is unchanged.
std::vector<Section> sections(const std::vector<midi::BindingRow>& rows, std::string_view filter) {
  std::vector<Section> out;
  for (const bool midi : {false, true}) {
    Section s;
    s.midi = midi;
    size_t count = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (is_midi(rows[i]) != midi) continue;
      // Counted before the filter, so the header shows the full number: with three OSC rows and
      // one match it reads 3 while kept has one index.
      ++count;
      if (shows(rows[i], filter)) s.kept.push_back(i);
    }
    s.header = fmt::format("{} \u00b7 {}", midi ? "MIDI" : "OSC", count);
    // The hint depends on the unfiltered count, so a filter that hides existing rows doesn't claim
    // that nothing is bound.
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

// The word in brackets names what a click will do, hence "hide" while the list is open.
std::string unscoped_header(size_t count, bool open) {
  return fmt::format("From other patches (unscoped) \u00b7 {}  ({})", count, open ? "hide" : "show");
}

// A count below two gives no text; 3 gives "×3".
std::optional<std::string> share_text(size_t count) {
  if (count < 2) return std::nullopt;
  return fmt::format("\u00d7{}", count);
}

// A plain knob binding has no badge. The return after the switch covers a value outside the listed
// actions.
std::optional<std::string_view> badge(const midi::BindingRow& row) {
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

// The text commit_source compares typed input with. For a MIDI row with a cc it is rebuilt from
// controller and device; otherwise it is the row's own source.
std::string source_text(const midi::BindingRow& row) {
  if (is_midi(row) && row.cc) return midi::midi_source_text(*row.cc, row.device);
  return row.source;
}

std::pair<float, float> anchor(const Rect& canvas) { return {canvas.x1 - kInsetRight, canvas.y0 + kInsetTop}; }

// The space from the panel's top to the canvas bottom, with the right inset reused as bottom
// margin. On a short canvas kMinHeight wins.
float largest_height(const Rect& canvas) {
  return std::max(kMinHeight, canvas.y1 - kInsetRight - (canvas.y0 + kInsetTop));
}

// The panel hangs from the right edge, so dragging left widens it: width 300, dx -20 and scale 1
// give 320 before the clamp.
float dragged_width(float width, float dx, float scale) { return std::clamp(width - dx * scale, kMinWidth, kMaxWidth); }

// Saves the panel's current open flag and width, so call it after changing them. A failed save is
// reported as a status and leaves the panel's state as it is.
void persist_bindings_panel(Editor& e, bool remember) {
  if (!remember) return;
  const BindingsPanel& panel = e.bindings_panel;
  auto done = prefs::Prefs::update(e.storage, [&](prefs::Prefs& p) { p.set_bindings_panel(panel.open, panel.width); });
  if (!done) e.emit(EditorEvent::Status{fmt::format("couldn't remember the bindings panel: {}", done.error())});
}

void set_bindings_panel_open(Editor& e, bool open, bool remember) {
  BindingsPanel& panel = e.bindings_panel;
  // An unchanged state returns early, so nothing is written to the preferences.
  if (panel.open == open) return;
  panel.open = open;
  // Closing discards unfinished typing and the add form, so reopening doesn't bring back a
  // half-typed value.
  if (!open) {
    drop_typing(e);
    panel.add.reset();
  }
  persist_bindings_panel(e, remember);
}

// The key alone isn't enough: the shared entry must also be open on exactly this target, since a
// range row has separate low and high fields.
bool typing_binding(const Editor& e, std::string_view key, const field::Target& target) {
  return e.bindings_panel.typing == key && e.entry && e.entry->target == target;
}

// Ends typing when its row is gone or filtered out, or when the shared entry was closed or taken
// by another field.
void check_typing(Editor& e, const std::vector<midi::BindingRow>& rows) {
  const std::optional<std::string>& key = e.bindings_panel.typing;
  if (!key) return;
  const bool found = std::any_of(rows.begin(), rows.end(), [&](const midi::BindingRow& r) {
    return r.key == *key && shows(r, e.bindings_panel.filter);
  });
  if (!found || !binding_entry(e)) drop_typing(e);
}

// Reads a finished span field into an Act, or nothing if the value is unchanged. For a row with
// low 0.2 and high 0.8, typing 0.5 into low gives Range{key, 0.5, 0.8}. `high` picks the end and
// is ignored for a scale.
std::optional<Act> commit_span(Editor& e, const midi::BindingRow& row, bool high, field::FieldOutcome outcome) {
  if (outcome == field::FieldOutcome::Editing || !e.entry) return std::nullopt;
  if (outcome == field::FieldOutcome::Cancel) {
    drop_typing(e);
    return std::nullopt;
  }
  const std::string label = fmt::format("{} range", row.key);
  const bool scale = row.span.kind == midi::RowSpan::Kind::Scale;
  auto read = scale ? field::commit_percent(*e.entry, label) : field::commit(*e.entry, {label, std::nullopt}, 120.0f);
  // Unreadable text returns before drop_typing, so the field stays open for correction while the
  // error is shown as a status.
  if (!read) return Act{Act::Status{read.error()}};
  std::optional<Act> act;
  if (scale) {
    if (*read != row.span.fraction) act = Act{Act::Scale{row.key, *read}};
  } else {
    float low = row.span.low, high_end = row.span.high;
    (high ? high_end : low) = *read;
    if (low != row.span.low || high_end != row.span.high) act = Act{Act::Range{row.key, low, high_end}};
  }
  drop_typing(e);
  // Tab in the low field moves on to the high one. This must follow drop_typing, which would
  // otherwise reset the entry just opened.
  if (outcome == field::FieldOutcome::CommitTab && !high && !scale) (void)begin_binding_range_edit(e, row.key, true);
  return act;
}

// Reads a finished source field into a controller change for MIDI or an address change for OSC.
// Unlike commit_span it doesn't parse the text, and typing ends whether the outcome is a commit or
// a cancel.
std::optional<Act> commit_source(Editor& e, const midi::BindingRow& row, field::FieldOutcome outcome) {
  if (outcome == field::FieldOutcome::Editing || !e.entry) return std::nullopt;
  std::optional<Act> act;
  if (outcome != field::FieldOutcome::Cancel) {
    const std::string typed(trimmed(e.entry->text));
    if (typed != source_text(row)) {
      if (is_midi(row)) act = Act{Act::Controller{row.key, typed}};
      else act = Act{Act::Address{row.key, typed}};
    }
  }
  drop_typing(e);
  return act;
}

}  // namespace vesk::editor::overlays::bindings_panel

// ---- A row's face ----

namespace vesk::editor::overlays::bindings_panel {

namespace {

namespace row_colours {
constexpr paint::Color32 kRowText = paint::Color32::rgb(0xe8ecef);
constexpr paint::Color32 kRowLit = paint::Color32::rgb(0xf4f6f8);
}  // namespace row_colours

// The text colour at alpha `a` of 255.
paint::Color32 row_text_alpha(int a) { return row_colours::kRowText.times(static_cast<float>(a) / 255.0f); }

// Blends one channel and rounds halves up: from 10 to 15 at s 0.5 gives 12.5, stored as 13. The
// clamp comes before the cast because converting an out-of-range float to uint8_t is undefined.
uint8_t bar_toward(uint8_t from, uint8_t to, float s) {
  const float v = static_cast<float>(from) + (static_cast<float>(to) - static_cast<float>(from)) * s;
  return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5f), 0.0f, 255.0f));
}

// Splits a row into the source and span fields above and the target line below; row_rects and
// paint_row both use it.
constexpr float kRowUpperLine = 17.0f;

}  // namespace

paint::Color32 kind_hue(bool midi) { return midi ? kMidiHue : kOscHue; }

paint::Color32 reveal_fill(bool midi) { return kind_hue(midi).times(46.0f / 255.0f); }

// A refused row starts from a dimmer hue, but at strength 1 both end at kRowLit.
paint::Color32 kind_bar(bool midi, bool refused, float s) {
  const paint::Color32 base = kind_hue(midi).times(refused ? 0.35f : 0.9f);
  // std::clamp passes NaN through, so a strength that isn't finite is replaced by 0 first.
  const float k = std::clamp(std::isfinite(s) ? s : 0.0f, 0.0f, 1.0f);
  const paint::Color32 lit = row_colours::kRowLit;
  return {bar_toward(base.r, lit.r, k), bar_toward(base.g, lit.g, k), bar_toward(base.b, lit.b, k),
          bar_toward(base.a, lit.a, k)};
}

// The negated test also sends NaN to the default colour. Strength 0.5 gives 0.12 of kRowLit, and
// strengths of 1 or more stop at 0.24.
paint::Color32 light_fill(float s) {
  if (!(s > 0.0f)) return {};
  return row_colours::kRowLit.times(0.24f * std::min(s, 1.0f));
}

// Lays the row out from the right: unbind box, span fields, then the source in what is left.
// `dash_width` is the measured width of the dash between two range fields.
RowRects row_rects(const midi::BindingRow& row, float x0, float y0, float x1, float dash_width) {
  RowRects r;
  r.row = {x0, y0, x1, y0 + kRowHeight};
  r.lower = {x0, y0 + kRowUpperLine, x1, y0 + kRowHeight};
  r.unbind = {x1 - 10.0f - 7.0f, y0 + 10.0f - 7.0f, x1 - 10.0f + 7.0f, y0 + 10.0f + 7.0f};
  const float top = y0 + 3.0f, bottom = y0 + kRowUpperLine;
  const float first_right = x1 - 21.0f;
  float leftmost = 0;
  switch (row.span.kind) {
    case midi::RowSpan::Kind::None: break;
    case midi::RowSpan::Kind::Scale:
      r.spans = 1;
      r.span[0] = {first_right - kSpanWidth, top, first_right, bottom};
      leftmost = r.span[0].x0;
      break;
    // Index 0 is low and index 1 is high, as span_text expects, though high is placed first. With
    // x1 300 and a dash 5 wide, high ends at 279, the dash at 276 - kSpanWidth and low at 268 -
    // kSpanWidth.
    case midi::RowSpan::Kind::Range: {
      r.spans = 2;
      r.span[1] = {first_right - kSpanWidth, top, first_right, bottom};
      r.dash_right = r.span[1].x0 - 3.0f;
      const float low_right = r.dash_right - dash_width - 3.0f;
      r.span[0] = {low_right - kSpanWidth, top, low_right, bottom};
      leftmost = r.span[0].x0;
      break;
    }
  }
  // Beside span fields the source keeps at least 20 units, from x0 + 6 to x0 + 26, even if it then
  // overlaps them on a narrow panel.
  const float right = r.spans == 0 ? x1 - 23.0f : std::max(x0 + 26.0f, leftmost - 9.0f);
  r.source = {x0 + 6.0f, y0, right, bottom};
  return r;
}

std::string span_text(const midi::BindingRow& row, size_t field) {
  if (row.span.kind == midi::RowSpan::Kind::Scale) return units::format(Unit::Percent, row.span.fraction);
  return midi::fmt_num(field == 0 ? row.span.low : row.span.high);
}

// Paints back to front: hover, activity light, bar, then texts. `rects` must come from row_rects
// for this same row, as its span count decides which fields are drawn.
void paint_row(paint::Painter& painter, const midi::BindingRow& row, const RowRects& rects, const RowState& state) {
  const bool midi = is_midi(row);
  const bool refused = row.dangling.has_value();
  const float x0 = rects.row.x0, y0 = rects.row.y0, x1 = rects.row.x1;
  if (state.hovered) painter.rect_filled(rects.row, 4.0f, paint::Color32::stored(8, 8, 8, 8));
  if (state.strength > 0.0f) painter.rect_filled(rects.row, 4.0f, light_fill(state.strength));
  painter.rect_filled({x0, y0 + 6.0f, x0 + 2.0f, y0 + 28.0f}, 1.0f, kind_bar(midi, refused, state.strength));

  // The span fields, right to left.
  for (size_t i = 0; i < rects.spans; ++i) {
    // A field being typed is skipped, so the old value isn't painted in its place.
    if (state.span_typed[i]) continue;
    const paint::Rect& box = rects.span[i];
    const uint8_t a = state.span_hovered == static_cast<int>(i) ? 22 : 10;
    painter.rect_filled(box, 3.0f, paint::Color32::stored(a, a, a, a));
    painter.push_clip(box);
    (void)painter.text(box.centre(), paint::kCentre, paint::mono(9.0f), span_text(row, i), row_text_alpha(217));
    painter.pop_clip();
  }
  if (rects.spans == 2)
    (void)painter.text({rects.dash_right, y0 + 10.0f}, paint::kRightCentre, paint::proportional(9.0f), "\u2013",
                       row_text_alpha(115));

  // The source label and the share count.
  if (!state.source_typed) {
    // Keeps a long source from running into the span fields. The share count follows the label
    // inside the same clip, so a long label can push it out of sight.
    painter.push_clip(rects.source);
    const paint::Rect label =
        painter.text({x0 + 6.0f, y0 + 10.0f}, paint::kLeftCentre, paint::mono(10.0f), row.source,
                     refused ? kRefusedSource : row_colours::kRowText);
    if (const std::optional<std::string> share = share_text(row.drives))
      (void)painter.text({label.x1 + 4.0f, y0 + 10.0f}, paint::kLeftCentre, paint::proportional(9.0f), *share,
                         kOscHue.times(204.0f / 255.0f));
    painter.pop_clip();
  }

  // The badge and the target line.
  float target_right = x1 - 6.0f;
  // The badge is painted before the target line because its measured left edge decides where that
  // line must stop.
  if (const std::optional<std::string_view> word = badge(row)) {
    const paint::Rect box = painter.text({x1 - 6.0f, y0 + 24.0f}, paint::kRightCentre, paint::proportional(8.0f),
                                         *word, row_text_alpha(115));
    target_right = box.x0 - 6.0f;
  }
  // Leaves the target's clip at least 10 units wide, even beside a wide badge.
  target_right = std::max(target_right, x0 + 14.0f + 10.0f);
  std::string line = "\u2192 " + row.target;
  if (row.detail) line += "  \u00b7  " + *row.detail;
  painter.push_clip({x0 + 14.0f, y0 + kRowUpperLine, target_right, y0 + kRowHeight});
  (void)painter.text({x0 + 14.0f, y0 + 18.0f}, paint::kLeftTop, paint::proportional(10.0f), line,
                     refused ? kWarm : row_text_alpha(191));
  painter.pop_clip();

  // The cross appears just while the row is hovered, although row_rects gives its box for every
  // row.
  if (state.hovered)
    (void)painter.text(rects.unbind.centre(), paint::kCentre, paint::proportional(12.0f), "\u00d7",
                       state.unbind_hovered ? kWarm : row_text_alpha(128));
}

// A dangling reason takes precedence over the click hint, so a row that does nothing here doesn't
// offer a jump.
std::string goto_tooltip(const midi::BindingRow& row) {
  std::string out = row.source + " \u2192 " + row.target;
  if (row.dangling) out += "\ndoes nothing in this patch: " + *row.dangling;
  else if (row.node) out += "\nclick to go there";
  return out;
}

std::string source_tooltip(const midi::BindingRow& row) {
  if (!is_midi(row)) return "the address the sender speaks \u2014 double-click to type another";
  const std::string device = row.device ? "only from " + *row.device : std::string("from any MIDI input");
  return row.source + " " + device +
         " \u2014 double-click to type another controller, @device to listen to one device only";
}

std::string unbind_tooltip(const midi::BindingRow& row) {
  return "unbind " + row.key + " \u2014 bindings are not undoable";
}

std::string_view span_tooltip(const midi::BindingRow& row) {
  if (row.span.kind == midi::RowSpan::Kind::Scale)
    return "how much of the knob the controller sweeps, from the bottom \u2014 double-click to type it";
  return "the span the sender sweeps \u2014 double-click to type it";
}

// ---- The panel's frame ----

void ask(BodyResults& results, std::optional<Act> act) {
  if (act) results.act = std::move(act);
}

// Applies what the body collected, once drawing is done: close, the add toggle, the typing check,
// and the act last.
void after_body(Editor& e, const std::vector<midi::BindingRow>& rows, BodyResults& results, bool remember) {
  BindingsPanel& panel = e.bindings_panel;
  if (results.lit) panel.repaint_ms = kRepaintMs;
  if (results.close && panel.open) set_bindings_panel_open(e, false, remember);
  if (results.add) {
    // The add button toggles. With the form open it closes the form alone; otherwise the panel is
    // opened first if needed.
    if (panel.add.has_value()) {
      panel.add.reset();
    } else {
      set_bindings_panel_open(e, true, remember);
      open_binding_add(e);
    }
  }
  // Runs before the act, while `rows` still matches the bindings it was built from; a removal
  // shows up in the next set of rows.
  check_typing(e, rows);
  if (results.act) perform(e, *results.act);
  // Cleared so that reusing the same results can't perform the act twice.
  results.act.reset();
}

}  // namespace vesk::editor::overlays::bindings_panel
