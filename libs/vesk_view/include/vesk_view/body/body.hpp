#pragma once
// The contract between the canvas and the body kinds: a block's body is the small live view
// between its title band and its knob rows. Here are the interface every kind fulfils (`Body`)
// and the drawing context the canvas lends a body for one block and one frame (`Cx`). What a
// pointer can grab and the edits a body hands back are the editor model's (body/edit.hpp there),
// and so are which kind a block shows, its height, the ports it reads and its step lanes
// (body/kind.hpp there): a `Body` answers those through its kind. Which object draws a block is
// body/choice.hpp.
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
#include "vesk_editor/body/edit.hpp"
#include "vesk_editor/body/kind.hpp"
#include "vesk_editor/paint/display.hpp"
#include "vesk_editor/shell/live.hpp"
#include "vesk_node/spec.hpp"
#include "vesk_view/paint/painter.hpp"

namespace vesk::editor {
struct SampleView;  // a sampler block's reduced audio view, owned by the editor (beside `SampleViews`)
}  // namespace vesk::editor

namespace vesk::editor::body {

using paint::Pt;
using paint::Rect;

// The frame-scoped cache of computed frequency responses the frequency-response body reads and fills.
struct ResponseCache;

// ---- The drawing context ----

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

// Operations in slot order: every kind provides the first two; the others answer their defaults
// (no handles, no edit, no rectangle, no hint, false) unless a kind provides its own.
class Body {
 public:
  virtual ~Body() = default;

  // 1. Which of the sixteen kinds it draws.
  virtual BodyKind kind() const = 0;
  // 2. Paints into the context's painter inside its rectangle.
  virtual void draw(const Cx& cx) const = 0;
  // 3. The grab points.
  virtual std::vector<BodyHandle> handles(const Cx& cx) const;
  // 4. The edit a drag of the handle to `pointer` makes.
  virtual BodyEdit drag(const Cx& cx, HandleId id, Pt pointer) const;
  // 5. The band of the body that carries an axis, the rectangle changed in place to it; none and
  //    the rectangle left alone by default.
  virtual std::optional<Rect> axis_band(Rect& body) const;
  // 6. The pitch range the body shows (low, high).
  virtual std::optional<std::pair<float, float>> pitch_window(const Cx& cx) const;
  // 7. The body wants an opaque backdrop.
  virtual bool opaque_band() const;
  // 8. The area that reacts for the handle.
  virtual std::optional<Rect> hit(const Cx& cx, HandleId id) const;
  // 9. The edit a click on the handle makes.
  virtual BodyEdit click(const Cx& cx, HandleId id) const;
  // 10. The hover hint for the handle.
  virtual std::optional<std::string> hint(const Cx& cx, HandleId id) const;

  // The kind's facts as the editor model gives them (body/kind.hpp there): the ports whose live
  // readings the body reads, its height in points, whether it fills the whole block, and the
  // array declarations that act as step lanes.
  std::span<const std::string_view> probes() const { return body::probes(kind()); }
  float height(const BlockContent& content) const { return body::height(kind(), content); }
  bool fills_block(const BlockContent& content) const { return body::fills_block(kind(), content); }
  std::vector<const ArraySpec*> step_lanes(const BlockContent& content) const {
    return body::step_lanes(kind(), content);
  }
};

}  // namespace vesk::editor::body

namespace vesk::editor::body::ink {

// A knob read as a whole number for a picture that depends on a setting: its current value
// (`Cx::knob`) rounded half away from zero and saturated into 32 bits, NaN giving 0; `fallback`
// when the kind has no knob of that name or no value for it.
int32_t knob_int(const Cx& cx, std::string_view name, int32_t fallback);

}  // namespace vesk::editor::body::ink
