#pragma once
// The GUI area a knob row or cell is lent for one frame, as the widgets need it and no more: a
// painter in the area's units, rectangles claimed for clicks and drags with their response, the
// modifier keys held, a per-widget memory for the scrub, a popup list, the pointing-hand cursor,
// and the frame's cache of text sizes. The GUI library implements it over its toolkit;
// `HeadlessArea` is the scripted one tests and benchmarks drive with an injected pointer.
//
// Identities: each claim in a frame takes the area's next identity (the same claims in the same
// order give the same identities frame after frame); memory and popups hang off an identity
// combined with a text (`widget_id`).
//
// Pointer positions in a response are screen points; the painter's transform turns the area's
// units into them (the block layer's is the canvas zoom).
//
// GUI thread, inside one frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk_view/controls/knob/scrub.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_view/paint/painter.hpp"

namespace vesk::editor::controls::knob {

using paint::FontChoice;

using WidgetId = uint64_t;

// An identity derived from another and a text ("scrub-from", "list").
WidgetId widget_id(WidgetId base, std::string_view salt);

// What the pointer did to a claimed rectangle this frame.
struct Response {
  WidgetId id = 0;
  Rect rect;                    // as claimed, in the area's units
  bool hovered = false;
  bool clicked = false;         // the primary button pressed on it and released without a drag
  bool double_clicked = false;  // a click that follows a click on it closely
  bool drag_started = false;    // the first frame a press on it moved
  bool dragged = false;         // held after the press on it moved
  bool drag_stopped = false;    // released after a drag
  std::optional<Pt> press;      // screen points: where the primary press began, while it lasts
  std::optional<Pt> pointer;    // screen points
  bool changed = false;         // the widget changed the value it was lent
  std::string reading;          // the value as text, the accessible value
};

// One button of a popup list.
struct ListItem {
  std::string_view text;
  bool selected = false;
  std::optional<Color32> colour;  // the text's colour; none: the theme's
};

// Text sizes measured once a frame: by text, font and the painter's scale. A frame's cache is
// emptied when the frame starts, its room kept: an open-addressed table over one buffer of texts,
// so that a frame that measures no more than the last one allocates nothing.
class TextSizes {
 public:
  // The text's size in the painter's current units.
  Pt measure(Painter& painter, FontChoice font, std::string_view text);
  void clear();
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint64_t hash = 0;
    uint32_t at = 0, length = 0;  // the text in `texts_`
    FontChoice font;
    float scale = 0;
    Pt measured;
    bool used = false;
  };
  void grow();
  std::vector<Slot> slots_;  // a power of two long
  std::string texts_;
  size_t count_ = 0;
};

// Measures through the cache when there is one.
Pt measured(Painter& painter, TextSizes* sizes, FontChoice font, std::string_view text);

class Area {
 public:
  virtual ~Area() = default;

  // Where the widgets paint, in the area's units.
  virtual Painter& painter() = 0;
  // Claims the rectangle (the area's units) for clicks and drags: its response this frame.
  virtual Response claim(Rect rect) = 0;
  // The modifier keys held now.
  virtual Mods held() = 0;
  // The scrub's memory under a key, kept by the toolkit from frame to frame.
  virtual std::optional<ScrubMemory> recall(WidgetId key) = 0;
  virtual void remember(WidgetId key, const ScrubMemory& memory) = 0;
  virtual void forget(WidgetId key) = 0;
  // A popup list under an identity: opened by `open_popup`; while open, `popup_list` shows one
  // button per item below `anchor` (the area's units) and answers the index of the one clicked,
  // closing the popup.
  virtual void open_popup(WidgetId popup) = 0;
  virtual bool popup_open(WidgetId popup) = 0;
  virtual std::optional<size_t> popup_list(WidgetId popup, Rect anchor, std::span<const ListItem> items) = 0;
  // The pointer shows the pointing hand this frame.
  virtual void pointing_hand() = 0;

  // The frame's text sizes: the area's own, or those it was lent.
  TextSizes& text_sizes() { return lent_ ? *lent_ : sizes_; }
  // Measures into `sizes` (none: the area's own) from now on; the lender empties them.
  void lend_text_sizes(TextSizes* sizes) { lent_ = sizes; }

 private:
  TextSizes sizes_;
  TextSizes* lent_ = nullptr;
};

// A scripted area over a painter: each `frame` gives the pointer, the primary button and the
// modifiers; claims hit-test the painter's transformed rectangles. A press on a claim makes it the
// active one until release; the first move of the pointer from the press point starts its drag;
// a release without a drag is a click, and a click within 0.3 s of the last click on the same
// claim a double click. The first claim hit by a press takes it. A popup clicked closes; clicks
// on its items are injected (`click_item`) and reach no claim beneath.
class HeadlessArea final : public Area {
 public:
  struct Input {
    std::optional<Pt> pointer;  // screen points; none off the window
    bool down = false;          // the primary button
    Mods held;
    double time = 0;  // seconds
  };

  explicit HeadlessArea(Painter& painter) : painter_(painter) {}

  // Starts a frame: identities from the first again, the text sizes emptied.
  void frame(const Input& input);

  // The next frame's click on item `index` of the open popup.
  void click_item(size_t index) { item_click_ = index; }
  // What the popup list showed this frame (texts copied), and its identity; empty when none.
  struct Shown {
    std::string text;
    bool selected = false;
    std::optional<Color32> colour;
  };
  const std::vector<Shown>& shown() const { return shown_; }
  std::optional<WidgetId> shown_popup() const { return shown_popup_; }
  std::optional<WidgetId> open() const { return open_; }
  bool hand() const { return hand_; }
  const std::unordered_map<WidgetId, ScrubMemory>& memories() const { return memory_; }

  Painter& painter() override { return painter_; }
  Response claim(Rect rect) override;
  Mods held() override { return input_.held; }
  std::optional<ScrubMemory> recall(WidgetId key) override;
  void remember(WidgetId key, const ScrubMemory& memory) override { memory_[key] = memory; }
  void forget(WidgetId key) override { memory_.erase(key); }
  void open_popup(WidgetId popup) override { open_ = popup; }
  bool popup_open(WidgetId popup) override { return open_ == popup; }
  std::optional<size_t> popup_list(WidgetId popup, Rect anchor, std::span<const ListItem> items) override;
  void pointing_hand() override { hand_ = true; }

 private:
  Painter& painter_;
  Input input_;
  bool was_down_ = false;
  bool pressed_ = false;   // the button went down this frame
  bool released_ = false;  // the button went up this frame
  uint64_t next_ = 0;
  std::optional<WidgetId> active_;
  Pt press_;
  bool moved_ = false;
  std::optional<WidgetId> last_click_;
  double last_click_time_ = -1e9;
  std::unordered_map<WidgetId, ScrubMemory> memory_;
  std::optional<WidgetId> open_;
  std::optional<size_t> item_click_;
  std::optional<size_t> item_pending_;  // this frame's injected click
  std::vector<Shown> shown_;
  std::optional<WidgetId> shown_popup_;
  bool hand_ = false;
};

}  // namespace vesk::editor::controls::knob
