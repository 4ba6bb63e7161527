#pragma once
// The Bindings panel, the part that needs no GUI toolkit: the one edit a panel frame asks for
// (`Act`) and its execution, the filter, the OSC and MIDI lists with their headers, the pill's and
// the unscoped header's texts, where the panel hangs and how wide the grip makes it, the typed
// fields of a row (which row is being typed, what a commit asks for, when typing ends), and
// opening, closing and remembering the panel; a row's rectangles, colours and painted face
// (`paint_row`, through the toolkit-free painter), and what a panel frame does once its body has
// drawn (`after_body`). The windows, items and text edits are vesk_ui/overlays/bindings_panel.hpp.
//
// User texts (keys, addresses, device names) are data here: never format strings.
//
// GUI thread, inside the editor frame.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk_editor/controls/field.hpp"
#include "vesk_view/paint/painter.hpp"
#include "vesk_midi/overview.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::overlays::bindings_panel {

constexpr float kDefaultWidth = 300.0f;
constexpr float kMinWidth = 220.0f;
constexpr float kMaxWidth = 640.0f;
constexpr float kInsetRight = 8.0f;  // the anchor, in from the canvas's right edge
constexpr float kInsetTop = 52.0f;   // and down from its top, below the command menu's button
constexpr float kPad = 8.0f;         // the open panel's margin on each side of its width
constexpr float kMinHeight = 160.0f;
constexpr float kRowHeight = 34.0f;
constexpr float kGripWidth = 6.0f;
constexpr std::uint32_t kRepaintMs = 33;

// The one edit a panel frame asks for; a later request in the frame replaces an earlier one.
struct Act {
  struct Reveal { std::string key; bool operator==(const Reveal&) const = default; };
  struct Remove { std::string key; bool operator==(const Remove&) const = default; };
  struct Range { std::string key; float low = 0, high = 1; bool operator==(const Range&) const = default; };
  struct Scale { std::string key; float scale = 1; bool operator==(const Scale&) const = default; };
  struct Address { std::string key, text; bool operator==(const Address&) const = default; };
  struct Controller { std::string key, text; bool operator==(const Controller&) const = default; };
  struct Keep { std::string key; bool operator==(const Keep&) const = default; };
  struct ClearUnscoped { bool operator==(const ClearUnscoped&) const = default; };
  struct Status { std::string message; bool operator==(const Status&) const = default; };
  std::variant<Reveal, Remove, Range, Scale, Address, Controller, Keep, ClearUnscoped, Status> what;

  // Made, copied, moved, compared and destroyed in bindings_panel.cpp: the variant's constructors
  // and tables would otherwise be built again by every unit that asks for or hands on an act.
  Act(Reveal kind);
  Act(Remove kind);
  Act(Range kind);
  Act(Scale kind);
  Act(Address kind);
  Act(Controller kind);
  Act(Keep kind);
  Act(ClearUnscoped kind);
  Act(Status kind);
  Act(const Act&);
  Act(Act&&) noexcept;
  Act& operator=(const Act&);
  Act& operator=(Act&&) noexcept;
  ~Act();
  bool operator==(const Act&) const;
};

// Carries out the act through the binding edits or `reveal_binding`; their own status lines are
// posted, except for a reveal of a key that is gone, which posts nothing. `Status` posts its message.
void perform(Editor& e, const Act& act);

// ---- Lists ----

// Whether the row passes the filter: the filter trimmed and lower-cased (full Unicode) is empty,
// or is within the lower-cased source, target or detail text. Device, key and refusal are not read.
bool shows(const midi::BindingRow& row, std::string_view filter);

// One of the two lists, OSC first.
struct Section {
  bool midi = false;
  std::string header;                      // "OSC · 2", counted before filtering
  std::optional<std::string_view> empty;   // the empty text, only for a section without rows
  std::vector<std::size_t> kept;           // indexes of the rows that pass the filter, in order
};
std::vector<Section> sections(const std::vector<midi::BindingRow>& rows, std::string_view filter);

// "bindings · 3": the patch's rows, not the unscoped ones.
std::string pill_text(const std::vector<midi::BindingRow>& rows);
// "From other patches (unscoped) · 2  (show)".
std::string unscoped_header(std::size_t count, bool open);
// "×3" for a source shared by three rows; nothing below two.
std::optional<std::string> share_text(std::size_t count);
// A row's badge word, or nothing.
std::optional<std::string_view> badge(const midi::BindingRow& row);
bool is_midi(const midi::BindingRow& row);
// The text a row's source field shows and is compared against: "cc74@Keys", or the source label.
std::string source_text(const midi::BindingRow& row);

// ---- Placement ----

struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const Rect&) const = default;
};
// The top-right corner the panel and the pill hang from.
std::pair<float, float> anchor(const Rect& canvas);
// The largest height of the open panel: down to 8 above the canvas bottom, never under 160.
float largest_height(const Rect& canvas);
// The width after a grip drag of `dx` points (times the layer's scale), kept to 220 … 640.
float dragged_width(float width, float dx, float scale = 1.0f);

// ---- Open, close, remember ----

// Writes the open flag and width to the preferences when `remember` is set; a failure posts
// "couldn't remember the bindings panel: {}" and changes nothing in memory.
void persist_bindings_panel(Editor& e, bool remember);
// Sets the open flag (nothing when it has that value already); closing drops a binding field being
// typed, the typing key and the add form. Then remembers.
void set_bindings_panel_open(Editor& e, bool open, bool remember);

// ---- Typing ----

// The open entry belongs to this row and target (for a span, the same end).
bool typing_binding(const Editor& e, std::string_view key, const controls::field::Target& target);
// Typing goes on only while its row exists and passes the filter; otherwise a binding entry is
// dropped with the typing key.
void check_typing(Editor& e, const std::vector<midi::BindingRow>& rows);
// The outcome of a span field of the row being typed (`high`: the range's high end): an act, or
// nothing. Cancel and a successful read drop the entry (Tab on a low end moves on to the high
// end); a read error keeps the entry and asks for its `Status`.
std::optional<Act> commit_span(Editor& e, const midi::BindingRow& row, bool high, controls::field::FieldOutcome outcome);
// The outcome of the row's source field: `Controller` or `Address` when the trimmed text differs
// from the shown text; the entry is dropped on every commit and on cancel.
std::optional<Act> commit_source(Editor& e, const midi::BindingRow& row, controls::field::FieldOutcome outcome);

// ---- A row's face ----

inline constexpr paint::Color32 kMidiHue = paint::Color32::rgb(0xe0a43c);
inline constexpr paint::Color32 kOscHue = paint::Color32::rgb(0x3fcbb4);
inline constexpr paint::Color32 kWarm = paint::Color32::rgb(0xd97a5b);      // refusals, the unbind ×
inline constexpr paint::Color32 kRefusedSource = paint::Color32::rgb(0x9aa2ab);
inline constexpr float kSpanWidth = 40.0f;

// The section's accent: MIDI #e0a43c, OSC #3fcbb4.
paint::Color32 kind_hue(bool midi);
// The highlight behind the revealed row: its kind's hue at alpha 46.
paint::Color32 reveal_fill(bool midi);
// The kind bar: the hue × 0.9 (× 0.35 for a refused row), moved toward opaque #f4f6f8 by the
// light's strength `s` (each stored byte, rounded).
paint::Color32 kind_bar(bool midi, bool refused, float s);
// The light over the row: #f4f6f8 at alpha 0.24 × s; transparent at 0.
paint::Color32 light_fill(float s);

// Where a row's parts sit, in the row's own coordinates (its left, top and right; 34 points tall).
struct RowRects {
  paint::Rect row, lower;          // the whole row; the lower line, the "goto" area
  paint::Rect unbind;              // the 14-point square of the "×"
  size_t spans = 0;                // span fields: 0, 1 (a scale) or 2 (a range: low, then high)
  paint::Rect span[2];
  paint::Rect source;              // the source label, or its typed field
  float dash_right = 0;            // a range's en dash, right-aligned here
};
// `dash_width`: the en dash's width at 9 points.
RowRects row_rects(const midi::BindingRow& row, float x0, float y0, float x1, float dash_width);

// The text a span field shows: a range end by `fmt_num`, a scale in percent.
std::string span_text(const midi::BindingRow& row, size_t field);

// What a row's face shows this frame besides the row itself.
struct RowState {
  float strength = 0;             // the light, 0 … 1
  bool hovered = false;           // the pointer is over the row
  bool unbind_hovered = false;
  int span_hovered = -1;          // the span field under the pointer, or −1
  bool span_typed[2] = {false, false};  // a span field is the open entry (not painted here)
  bool source_typed = false;      // the source label is the open entry
};
// Paints the row's face: hover and light fills, the kind bar, the span boxes and the dash, the
// source label (clipped) with its share count, the badge, the target line (clipped), and while
// hovered the "×". User texts are drawn as they are.
void paint_row(paint::Painter& painter, const midi::BindingRow& row, const RowRects& rects, const RowState& state);

// Hover texts of a row.
std::string goto_tooltip(const midi::BindingRow& row);    // "{source} → {target}\nclick to go there"
std::string source_tooltip(const midi::BindingRow& row);  // the address's, or the controller's with its device
std::string unbind_tooltip(const midi::BindingRow& row);  // "unbind {key} — bindings are not undoable"
std::string_view span_tooltip(const midi::BindingRow& row);

// ---- The panel's frame ----

// What the panel body reports for one frame.
struct BodyResults {
  bool lit = false;         // some row's light is above 0
  std::optional<Act> act;   // the last act a row or a control asked for
  bool close = false;       // the header's "×"
  bool add = false;         // the header's "+ add"
};
// Records an act in the frame's slot; a later one replaces an earlier one.
void ask(BodyResults& results, std::optional<Act> act);

// A frame's steps after the body: the repaint interval while lit, the close and add flags (the
// add form is discarded when open; otherwise the panel is opened with a fresh add form,
// overlays/bindings_add.hpp), the typing check over `rows`,
// then the act performed. `remember`: the preferences may be written.
void after_body(Editor& e, const std::vector<midi::BindingRow>& rows, BodyResults& results, bool remember);

}  // namespace vesk::editor::overlays::bindings_panel
