#pragma once
// The contract between the canvas and the body kinds: a block's body is the small live view
// between its title band and its knob rows. Here are the interface every kind fulfils (`Body`),
// the drawing context the canvas lends a body for one block and one frame (`Cx`), the things a
// pointer can grab inside a body (`HandleId`, `BodyHandle`), the edits a body hands back
// (`BodyEdit`, with the note, expression-point and breakpoint edit records) and what the layout
// reports about a block (`BlockContent`). Which kind a block shows is body/choice.hpp.
//
// Body kinds are stateless singletons: a kind is a record with no fields whose one shared object
// `body_for` hands out by address; nothing is allocated or freed. Everything a body shows comes
// from its arguments, and nothing here fails: a lookup answers none, an operation a kind does not
// provide answers its harmless default (no edit, no hint, no rectangle, empty lists).
//
// GUI thread, inside one editor frame; a `Cx` lives for one call of the canvas and is never kept.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_contract/node_record.hpp"
#include "vesk_contract/note_lane.hpp"
#include "vesk_editor/paint/painter.hpp"
#include "vesk_editor/shell/live.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::editor::paint::spectrum {
struct DisplayState;  // a display block's folded readings (paint/spectrum.hpp)
}  // namespace vesk::editor::paint::spectrum

namespace vesk::editor {
using paint::spectrum::DisplayState;
struct SampleView;  // a sampler block's reduced audio view, owned by the editor (beside `SampleViews`)
}  // namespace vesk::editor

namespace vesk::editor::body {

using paint::Pt;
using paint::Rect;

// The frame-scoped cache of computed frequency responses the frequency-response body reads and fills.
struct ResponseCache;

// ---- What a pointer can grab ----

struct HandleId {
  // In tag order.
  enum class Kind : uint16_t {
    Knob = 0,         // control: a point standing for a knob's value
    Step = 1,         // control, index: one element of an array control
    Length = 2,       // control: the length grip of an array control
    Note = 3,         // control, index: one note of a note lane
    NoteEnd = 4,      // control, index: the end of one note
    ExprPick = 5,     // control: the chooser of the expression lane under a note lane
    ExprPoint = 6,    // control, index: one point of an expression lane
    ExprField = 7,    // control: the open area of the expression lane
    NoteField = 8,    // control: the open area of a note lane
    CurvePoint = 9,   // control, index: one breakpoint of a curve lane
    ClipFace = 10,    // control: the face of a clip
    CurveField = 11,  // control: the open area of a curve lane
  };
  Kind kind = Kind::Knob;
  ControlId control;
  size_t index = 0;  // 0 for the kinds without an index

  static HandleId knob(ControlId c) { return {Kind::Knob, c, 0}; }
  static HandleId step(ControlId c, size_t i) { return {Kind::Step, c, i}; }
  static HandleId length(ControlId c) { return {Kind::Length, c, 0}; }
  static HandleId note(ControlId c, size_t i) { return {Kind::Note, c, i}; }
  static HandleId note_end(ControlId c, size_t i) { return {Kind::NoteEnd, c, i}; }
  static HandleId expr_pick(ControlId c) { return {Kind::ExprPick, c, 0}; }
  static HandleId expr_point(ControlId c, size_t i) { return {Kind::ExprPoint, c, i}; }
  static HandleId expr_field(ControlId c) { return {Kind::ExprField, c, 0}; }
  static HandleId note_field(ControlId c) { return {Kind::NoteField, c, 0}; }
  static HandleId curve_point(ControlId c, size_t i) { return {Kind::CurvePoint, c, i}; }
  static HandleId clip_face(ControlId c) { return {Kind::ClipFace, c, 0}; }
  static HandleId curve_field(ControlId c) { return {Kind::CurveField, c, 0}; }

  // Whether the kind carries an index.
  bool has_index() const;
  // The variant's name and its fields: "Step(ControlId(3), 4)", "ClipFace(ControlId(0))". The
  // canvas makes each handle's widget identity from it.
  std::string debug() const;
  auto operator<=>(const HandleId&) const = default;
};

// The variant's name: "Step", "ClipFace".
std::string_view handle_kind_name(HandleId::Kind kind);

// One grab point of a body.
struct BodyHandle {
  HandleId id;
  Pt anchor;  // canvas coordinates
  bool operator==(const BodyHandle&) const = default;
};

// ---- The edits a body hands back ----

// A note edit: a note index to change that note, none to add one.
struct NoteEdit {
  std::optional<size_t> note;
  std::optional<float> velocity;
  float at = 0;
  float len = 0;
  float pitch = 0;  // octaves, 0 at A4
  bool operator==(const NoteEdit&) const = default;
};

// An expression-point edit: a point index to move that point, none to add one, on the note's
// expression lane of the destination.
struct ExprEdit {
  std::optional<size_t> point;
  size_t note = 0;
  float t = 0;
  float value = 0;
  ExprDest dest = ExprDest::Pressure;
  bool operator==(const ExprEdit&) const = default;
};

// A breakpoint edit of a curve lane: a breakpoint index to move it, none to add one.
struct CurveEdit {
  std::optional<size_t> point;
  float t = 0;
  float value = 0;
  bool operator==(const CurveEdit&) const = default;
};

struct BodyEdit {
  // In tag order; every variant but `None` names the control it edits.
  struct SetKnob {  // the knob's value, live while the drag lasts
    ControlId control;
    float value = 0;
    bool operator==(const SetKnob&) const = default;
  };
  struct SetStep {  // one element of the array control in the drag's working copy
    ControlId control;
    float value = 0;
    size_t index = 0;
    bool operator==(const SetStep&) const = default;
  };
  struct Resize {  // the array control's working copy resized
    ControlId control;
    float length_value = 0;
    size_t length = 0;
    bool operator==(const Resize&) const = default;
  };
  struct EditNote {
    ControlId control;
    NoteEdit edit;
    bool operator==(const EditNote&) const = default;
  };
  struct PickExpr {  // which note's expression and which destination the note body shows
    ControlId control;
    size_t note = 0;
    ExprDest dest = ExprDest::Pressure;
    bool operator==(const PickExpr&) const = default;
  };
  struct Ramp {  // the lane's values replaced by the straight ramp from `from` to `to`
    ControlId control;
    float from = 0;
    float to = 0;
    bool operator==(const Ramp&) const = default;
  };
  struct EditExpr {
    ControlId control;
    ExprEdit edit;
    bool operator==(const EditExpr&) const = default;
  };
  struct EditCurve {
    ControlId control;
    CurveEdit edit;
    bool operator==(const EditCurve&) const = default;
  };
  struct MoveMarker {  // a sampler marker to a fraction of the sample
    ControlId control;
    float position = 0;
    size_t marker = 0;
    bool operator==(const MoveMarker&) const = default;
  };
  struct None {
    bool operator==(const None&) const = default;
  };

  std::variant<SetKnob, SetStep, Resize, EditNote, PickExpr, Ramp, EditExpr, EditCurve, MoveMarker, None> what =
      None{};

  // The variant's tag, 0 for `SetKnob` … 9 for `None`.
  uint16_t tag() const { return static_cast<uint16_t>(what.index()); }
  bool none() const { return std::holds_alternative<None>(what); }
  bool operator==(const BodyEdit&) const = default;
};

// ---- What the layout reports about a block ----

struct BlockContent {
  // The kind's growable tail when it declares one and the block's ports match it.
  const VariadicSpec* tail = nullptr;
  // The block's tail elements, raised to the tail's declared minimum.
  size_t tail_count = 0;
  std::span<const ArraySpec> arrays;  // the kind's array declarations
  uint8_t reserved = 0;               // always zero
  // The kind declares sample slots and none of them holds a sample.
  bool samples_missing = false;
  bool operator==(const BlockContent& o) const {
    return tail == o.tail && tail_count == o.tail_count && arrays.data() == o.arrays.data() &&
           arrays.size() == o.arrays.size() && reserved == o.reserved && samples_missing == o.samples_missing;
  }
};

// ---- The drawing context ----

// The note and expression destination a block's last `PickExpr` chose.
struct ExprPick {
  size_t note = 0;
  ExprDest dest = ExprDest::Pressure;
  bool operator==(const ExprPick&) const = default;
};

// An array control's values for a body: referenced from the node or the declaration, or owned
// (a lane held as a drawn sequence, turned into one value per step).
struct ArrayValues {
  const ArraySpec* spec = nullptr;
  std::variant<std::span<const float>, std::vector<float>> data;

  std::span<const float> values() const;
  bool owned() const { return std::holds_alternative<std::vector<float>>(data); }
};

struct Cx {
  Rect rect;                                   // where the body draws and reacts
  std::optional<ExprPick> expr_pick;           // only when this block holds the editor's current pick
  const SampleView* sample = nullptr;          // a sampler block with a loaded sample
  std::pair<float, float> window{0.0f, 1.0f};  // the visible part of the sample: start, span
  const DisplayState* display = nullptr;       // a display block's latest readings
  paint::Painter& painter;
  const ModuleSpec& spec;
  const NodeRecord& node;
  const std::map<PortId, shell::PortLive>& live;  // the subscribed ports' readings
  ResponseCache* responses = nullptr;  // the canvas's shared cache; none outside the canvas
  std::span<const std::pair<PortId, std::string>> port_labels;  // the canvas's labels of the ports
  BlockContent content;
  paint::Color32 ink;  // the block's colour
  float sample_rate = 48000.0f;
  std::optional<Pt> press;  // where the press in flight on this block began
  std::optional<std::pair<float, float>> press_pitch;  // the pitch range kept when that press began
  bool line = false;  // ⌥: latched when the press began; else held now

  // The current value of the knob named `name`: the node's stored value for the control of the
  // first port of that name that carries a knob, else the kind's declared default; none when the
  // kind has no such knob or no value for it.
  std::optional<float> knob(std::string_view name) const;
  // The node's stored value of the control, else the kind's declared default, else none.
  std::optional<float> param(ControlId control) const;
  // The array declaration of `content` named `name` with its values: a sequence the node holds
  // for it (owned, one value per step), else the node's stored array, else the declaration's
  // defaults (both referenced); none when the kind declares no such array.
  std::optional<ArrayValues> array(std::string_view name) const;
  // The reading of the node's output port named `port_name`, else of any port of that name; none
  // without such a port or without a reading for it.
  const shell::PortLive* live_at(std::string_view port_name) const;
  // The last value of `live_at`'s reading (a per-voice reading's first voice), when it is a
  // finite number.
  std::optional<float> live_value(std::string_view port_name) const;
  // A kept drawing's key (`Painter::kept`) for a picture drawn from the kind, the rectangle, the
  // block's colour and the node's stored values: the picture's `tag` and all of those.
  paint::KeepKey knob_key(std::string_view tag) const;
};

// ---- The interface ----

// Operations in slot order: every kind provides the first three; the others answer their defaults
// (no handles, no edit, no rectangle, no hint, false, empty) unless a kind provides its own.
class Body {
 public:
  virtual ~Body() = default;

  // 1. The names of the ports whose live readings the body reads.
  virtual std::span<const std::string_view> probes() const = 0;
  // 2. The body's height in points.
  virtual float height(const BlockContent& content) const = 0;
  // 3. Paints into the context's painter inside its rectangle.
  virtual void draw(const Cx& cx) const = 0;
  // 4. The grab points.
  virtual std::vector<BodyHandle> handles(const Cx& cx) const;
  // 5. The edit a drag of the handle to `pointer` makes.
  virtual BodyEdit drag(const Cx& cx, HandleId id, Pt pointer) const;
  // 6. The band of the body that carries an axis, the rectangle changed in place to it; none and
  //    the rectangle left alone by default.
  virtual std::optional<Rect> axis_band(Rect& body) const;
  // 7. The pitch range the body shows (low, high).
  virtual std::optional<std::pair<float, float>> pitch_window(const Cx& cx) const;
  // 8. The body wants an opaque backdrop.
  virtual bool opaque_band() const;
  // 9. The area that reacts for the handle.
  virtual std::optional<Rect> hit(const Cx& cx, HandleId id) const;
  // 10. The body fills the whole block.
  virtual bool fills_block(const BlockContent& content) const;
  // 11. The edit a click on the handle makes.
  virtual BodyEdit click(const Cx& cx, HandleId id) const;
  // 12. The hover hint for the handle.
  virtual std::optional<std::string> hint(const Cx& cx, HandleId id) const;
  // 13. The array declarations that act as step lanes (rolled and randomised by the editor).
  virtual std::vector<const ArraySpec*> step_lanes(const BlockContent& content) const;
};

}  // namespace vesk::editor::body

namespace vesk::editor::body::ink {

// A knob read as a whole number for a picture that depends on a setting: its current value
// (`Cx::knob`) rounded half away from zero and saturated into 32 bits, NaN giving 0; `fallback`
// when the kind has no knob of that name or no value for it.
int32_t knob_int(const Cx& cx, std::string_view name, int32_t fallback);

}  // namespace vesk::editor::body::ink
