/*
 * Turns raw pointer input into hover, drag and click responses for the knob controls, and keeps a
 * table of measured text sizes. HeadlessArea::frame must run first in a frame: it derives the
 * press edge from the previous button state and restarts the id counter. The claims then follow,
 * with at most one control holding the press until release, and popup_list answers a queued item
 * click.
 */
#include "vesk_view/controls/knob/area.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace vesk::editor::controls::knob {

namespace {

constexpr double kDoubleClick = 0.3;  // seconds

bool inside(Rect r, Pt p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

// FNV-1a over the base's bytes and then the salt's.
uint64_t fnv(uint64_t base, std::span<const unsigned char> salt) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&](unsigned char c) {
    h ^= c;
    h *= 0x100000001b3ull;
  };
  // Bytes are taken low first by shifting, so the id doesn't depend on the machine's byte order.
  for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(base >> (8 * i)));
  for (unsigned char c : salt) mix(c);
  return h;
}

// A 64-bit mix (splitmix64's finaliser).
uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

}  // namespace

WidgetId widget_id(WidgetId base, std::string_view salt) {
  return fnv(base, {reinterpret_cast<const unsigned char*>(salt.data()), salt.size()});
}

Pt TextSizes::measure(Painter& painter, FontChoice font, std::string_view text) {
  const float scale = painter.transform().scale;
  const uint64_t hash = mix(std::hash<std::string_view>{}(text) ^
                            mix((uint64_t(bits(font.size)) << 32 | bits(scale)) + uint64_t(font.family)));
  // Growing before the probe keeps at least half the slots unused, so the endless loop below is
  // sure to meet a free one. With 256 slots, the table stays as it is at 127 entries (2 * 128 =
  // 256) and doubles at 128.
  if (slots_.empty() || 2 * (count_ + 1) > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (!slot.used) {
      // The entry records where its text will start, so the append has to come after. An offset
      // stays good when texts_ reallocates; a pointer wouldn't.
      slot = {hash, uint32_t(texts_.size()), uint32_t(text.size()), font, scale, painter.measure(font, text), true};
      texts_.append(text);
      ++count_;
      return slot.measured;
    }
    if (slot.hash == hash && slot.font == font && slot.scale == scale &&
        std::string_view(texts_).substr(slot.at, slot.length) == text)
      return slot.measured;
  }
}

void TextSizes::clear() {
  for (Slot& slot : slots_) slot.used = false;
  texts_.clear();
  count_ = 0;
}

void TextSizes::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 256 : old.size() * 2, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (!slot.used) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].used) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

Pt measured(Painter& painter, TextSizes* sizes, FontChoice font, std::string_view text) {
  return sizes ? sizes->measure(painter, font, text) : painter.measure(font, text);
}

void HeadlessArea::frame(const Input& input) {
  input_ = input;
  pressed_ = input.down && !was_down_;
  released_ = !input.down && was_down_;
  was_down_ = input.down;
  next_ = 0;
  hand_ = false;
  shown_.clear();
  shown_popup_.reset();
  item_pending_ = item_click_;
  item_click_.reset();
  text_sizes().clear();
  // A press while a popup is open belongs to the popup: its items, or a click outside that closes it.
  if (open_ && pressed_ && !item_pending_) open_.reset();
  // A queued item click takes over the frame: without a press edge, no claim can begin a hold.
  if (item_pending_) pressed_ = released_ = false;
}

// The id comes from the claim's place in the frame, so controls must be claimed in the same order
// while one is held, or the hold can pass to another control.
Response HeadlessArea::claim(Rect rect) {
  Response r;
  r.id = mix(0x6b6e6f62ull + next_++);
  r.rect = rect;
  const paint::Transform& t = painter_.transform();
  const Pt a = t.apply({rect.x0, rect.y0}), b = t.apply({rect.x1, rect.y1});
  const Rect screen{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  r.pointer = input_.pointer;
  const bool over = input_.pointer && inside(screen, *input_.pointer);
  if (pressed_ && over && !active_) {
    active_ = r.id;
    press_ = *input_.pointer;
    moved_ = false;
  }
  const bool active = active_ == r.id;
  r.hovered = over && (!active_ || active);
  if (!active) return r;
  r.press = press_;
  if (input_.down) {
    // There is no threshold: any pointer position other than the press starts the drag, and coming
    // back to it doesn't end it.
    if (!moved_ && input_.pointer && !(*input_.pointer == press_)) {
      moved_ = true;
      r.drag_started = true;
    }
    r.dragged = moved_;
    return r;
  }
  // Released this frame (or the button went up unseen).
  if (moved_) {
    r.drag_stopped = true;
  } else if (over) {
    r.clicked = true;
    r.double_clicked = last_click_ == r.id && input_.time - last_click_time_ < kDoubleClick;
    // A double click forgets the last one, so a third can't pair with it: clicks at 0.0, 0.2 and
    // 0.4 s read as single, double, single.
    last_click_ = r.double_clicked ? std::nullopt : std::optional<WidgetId>(r.id);
    last_click_time_ = input_.time;
  }
  active_.reset();
  return r;
}

std::optional<ScrubMemory> HeadlessArea::recall(WidgetId key) {
  const auto it = memory_.find(key);
  if (it == memory_.end()) return std::nullopt;
  return it->second;
}

std::optional<size_t> HeadlessArea::popup_list(WidgetId popup, Rect, std::span<const ListItem> items) {
  if (open_ != popup) return std::nullopt;
  shown_popup_ = popup;
  for (const ListItem& item : items) shown_.push_back({std::string(item.text), item.selected, item.colour});
  // An index past the end of the list picks nothing and leaves the popup open. A valid one is used
  // up here, so it is returned once.
  if (item_pending_ && *item_pending_ < items.size()) {
    const size_t i = *item_pending_;
    item_pending_.reset();
    open_.reset();
    return i;
  }
  return std::nullopt;
}

}  // namespace vesk::editor::controls::knob
