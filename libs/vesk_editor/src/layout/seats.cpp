/*
 * Decides which row and column each knob of a block takes, and from that the block's height and
 * regions. The spec and the block's content become a list of items, the items are gathered into
 * units (single knobs, groups and folds), and plan lays the units out in rows. Height and regions
 * both take their row count from that plan, and they share the same margins, so a margin changed
 * in content_h must change in regions_of too. PlanSeats gives the answers per node and keeps them
 * under a lock.
 */
#include "vesk_editor/layout/seats.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "vesk_editor/body/kind.hpp"
#include "vesk_editor/body/lookups.hpp"

namespace vesk::editor::layout {

namespace {

constexpr float kKnobSeat = 30.0f;  // the width one knob of a group needs
constexpr float kHalfSeat = 90.0f;  // the half row a knob beside another needs

// One control to be seated. position is the parameter's index in the spec, or, for a lane, the
// parameter count plus its tail index; knob stays null when the spec has none for the control.
struct Item {
  ControlId control;
  uint32_t position = 0;
  const KnobSpec* knob = nullptr;
  bool lane = false;
};

// What plan places as one piece. name is filled for groups and folds, index and open for folds
// only. name is a view into text owned elsewhere, so a unit must not outlive the spec and content
// it was built from.
struct Unit {
  enum class Kind : uint8_t { Group, Single, Fold };
  Kind kind = Kind::Single;
  std::vector<Member> members;
  std::string_view name;
  uint32_t index = 0;
  bool open = false;
};

std::vector<Item> items_of(const ModuleSpec& spec, const SeatContent& content) {
  std::vector<Item> items;
  // A block whose sample is missing seats no controls at all, so its shelf has no rows.
  if (content.no_sample) return items;
  const auto params = static_cast<uint32_t>(spec.params.size());
  for (uint32_t i = 0; i < params; ++i) {
    const uint16_t c = spec.params[i].control;
    items.push_back(Item{ControlId{c}, i, spec.knob(c), false});
  }
  if (content.variadic != nullptr && content.variadic->lane_knob_template) {
    for (size_t i = 0; i < content.tail; ++i) {
      const std::optional<uint16_t> c = content.variadic->control_id(i);
      // A lane without a control id is skipped, but the later ones keep their numbering: with 3
      // parameters, tail index 2 has position 5 even if index 1 was skipped.
      if (!c) continue;
      items.push_back(Item{ControlId{*c}, params + static_cast<uint32_t>(i), spec.knob(*c), true});
    }
  }
  return items;
}

// A control with a KnobSpec takes its group from there, even if that is none. Only a lane without
// one falls back to the variadic's base name.
std::optional<std::string_view> group_of(const Item& item, const SeatContent& content) {
  if (item.knob != nullptr) return item.knob->group;
  if (item.lane && content.variadic != nullptr && !content.variadic->base.empty()) return content.variadic->base;
  return std::nullopt;
}

std::vector<Unit> units_of(const ModuleSpec& spec, const SeatContent& content) {
  const std::vector<Item> items = items_of(spec, content);
  const float w = static_cast<float>(spec.width) * kCell;
  // How many controls carry a group name: every parameter and every lane that is an item.
  auto carriers = [&](std::string_view name) {
    size_t n = 0;
    for (const ParamSpec& p : spec.params) {
      const KnobSpec* k = spec.knob(p.control);
      if (k != nullptr && k->group == name) ++n;
    }
    for (const Item& item : items)
      if (item.lane && group_of(item, content) == name) ++n;
    return n;
  };
  std::vector<Unit> units;
  // Held as an index and not a pointer, because adding units can move the vector's storage.
  std::optional<size_t> fold;  // the running fold's unit
  for (const Item& item : items) {
    const Member member{item.control, item.position};
    // A control from another section, or from none, ends the running fold. If the first section
    // then comes up again it gets a second fold unit with the same index, so both open and close
    // together.
    if (item.knob != nullptr && item.knob->section) {
      const std::string_view name = *item.knob->section;
      if (!fold || units[*fold].name != name) {
        Unit u;
        u.kind = Unit::Kind::Fold;
        u.name = name;
        u.index = fold_index(spec, name).value_or(0);
        // open_folds has one bit per fold, so a fold from index 8 on stays closed; the bound is
        // tested before the shift. With the bits 101, folds 0 and 2 are open.
        u.open = u.index < 8 && ((content.open_folds >> u.index) & 1u) != 0;
        units.push_back(std::move(u));
        fold = units.size() - 1;
      }
      units[*fold].members.push_back(member);
      // Members of a closed fold end here. Those of an open fold go on and also become group or
      // single units, which follow the fold's own row.
      if (!units[*fold].open) continue;
    } else {
      fold.reset();
    }
    std::optional<std::string_view> group = group_of(item, content);
    if (group) {
      const size_t size = carriers(*group);
      // A group needs at least two carriers and room for all of them: 2 need a width of 66, 3 need
      // 96. Otherwise its controls are seated as singles.
      if (size < 2 || w < kKnobSeat * static_cast<float>(size) + 6.0f) group.reset();
    }
    // Only neighbours share a group unit. If another unit stands between two controls of the same
    // group, the second starts a new one.
    if (group && !units.empty() && units.back().kind == Unit::Kind::Group && units.back().name == *group) {
      units.back().members.push_back(member);
    } else if (group) {
      Unit u;
      u.kind = Unit::Kind::Group;
      u.name = *group;
      u.members.push_back(member);
      units.push_back(std::move(u));
    } else {
      Unit u;
      u.kind = Unit::Kind::Single;
      u.members.push_back(member);
      units.push_back(std::move(u));
    }
  }
  return units;
}

// Puts a whole unit on one row: each member gets its slot number and the total, so 3 members
// become slots 0, 1 and 2 of 3.
void seat_all(SeatPlan& plan, const Unit& unit, uint32_t row, SeatSide side) {
  const auto n = static_cast<uint32_t>(unit.members.size());
  for (uint32_t i = 0; i < n; ++i)
    plan.seats.push_back(Seat{unit.members[i].position, row, i, n, unit.members[i].control, side});
}

bool keyboard_without_body(const ModuleSpec& spec, const SeatContent& content) {
  return body::glyph::glyph(spec) == body::glyph::Glyph::Keyboard && !body::body_kind(spec, content.block());
}

}  // namespace

body::BlockContent SeatContent::block() const {
  body::BlockContent b;
  b.tail = variadic;
  b.tail_count = tail;
  b.arrays = arrays;
  b.samples_missing = no_sample;
  return b;
}

// open_folds is not set here because it doesn't come from the node; PlanSeats::answer adds it
// afterwards.
SeatContent content_of(const Registry& registry, const NodeRecord& node) {
  const body::BlockContent b = body::content_of(registry, node);
  SeatContent c;
  c.variadic = b.tail;
  c.tail = b.tail_count;
  c.arrays = b.arrays;
  c.no_sample = b.samples_missing;
  return c;
}

// Numbers the sections by first appearance among the parameters. Sections A, B, A, C give A 0, B 1
// and C 2. This number is also the bit in open_folds, so reordering parameters can change which
// fold a bit opens.
std::optional<uint32_t> fold_index(const ModuleSpec& spec, std::string_view name) {
  std::vector<std::string_view> seen;
  for (const ParamSpec& p : spec.params) {
    const KnobSpec* k = spec.knob(p.control);
    if (k == nullptr || !k->section) continue;
    if (std::find(seen.begin(), seen.end(), *k->section) != seen.end()) continue;
    if (*k->section == name) return static_cast<uint32_t>(seen.size());
    seen.push_back(*k->section);
  }
  return std::nullopt;
}

SeatPlan plan(const ModuleSpec& spec, const SeatContent& content) {
  const std::vector<Unit> units = units_of(spec, content);
  const float w = static_cast<float>(spec.width) * kCell;
  const float half = w / 2.0f;
  // The width one half has for knobs once margins are taken off. A block 180 wide has 84 here,
  // enough for a group of 2 at 60 but not for 3 at 90.
  const float inner = (w - 12.0f) / 2.0f;
  auto fits = [&](const Unit& u) { return inner >= kKnobSeat * static_cast<float>(u.members.size()); };
  SeatPlan out;
  uint32_t row = 0;
  for (size_t i = 0; i < units.size(); ++i, ++row) {
    const Unit& u = units[i];
    const Unit* next = i + 1 < units.size() ? &units[i + 1] : nullptr;
    switch (u.kind) {
      case Unit::Kind::Single:
        // Two columns need a block at least 180 wide. The right half goes to the next unit if it
        // is a single or a group that fits, and ++i marks that unit as used; otherwise the right
        // half stays empty.
        if (half >= kHalfSeat) {
          seat_all(out, u, row, SeatSide::Left);
          if (next != nullptr && (next->kind == Unit::Kind::Single || (next->kind == Unit::Kind::Group && fits(*next)))) {
            seat_all(out, *next, row, SeatSide::Right);
            ++i;
          }
        } else {
          seat_all(out, u, row, SeatSide::Whole);
        }
        break;
      case Unit::Kind::Group: {
        const Unit* after = i + 2 < units.size() ? &units[i + 2] : nullptr;
        // A single joins the group's row only if no other single follows it. Group, single, single
        // gives the group a row and the two singles the next; group, single, fold puts the first
        // two on one row.
        if (half >= kHalfSeat && fits(u) && next != nullptr && next->kind == Unit::Kind::Single &&
            (after == nullptr || after->kind != Unit::Kind::Single)) {
          seat_all(out, u, row, SeatSide::Left);
          seat_all(out, *next, row, SeatSide::Right);
          ++i;
        } else {
          seat_all(out, u, row, SeatSide::Whole);
        }
        break;
      }
      case Unit::Kind::Fold:
        // A fold's heading takes a row of its own. When it is open, its members come in the units
        // after it.
        out.folds.push_back(FoldRow{u.members, u.name, u.index, row, u.open});
        break;
    }
  }
  return out;
}

uint32_t shelf_rows(const ModuleSpec& spec, const SeatContent& content) {
  const SeatPlan p = plan(spec, content);
  uint32_t rows = 0;
  // Rows count from 0, so the highest row used plus one is the count. With no seats and no folds
  // it is 0.
  for (const Seat& s : p.seats) rows = std::max(rows, s.row + 1);
  for (const FoldRow& f : p.folds) rows = std::max(rows, f.row + 1);
  return rows;
}

float content_h(const ModuleSpec& spec, const SeatContent& content) {
  const auto r = static_cast<float>(shelf_rows(spec, content));
  const body::BlockContent block = content.block();
  const std::optional<body::BodyKind> body = body::body_kind(spec, block);
  if (!body && body::glyph::glyph(spec) == body::glyph::Glyph::Keyboard)
    return r == 0.0f ? 14.0f : kShelfRow * r + 20.0f;
  float b = 0.0f;
  if (body) {
    const float h = body::height(*body, block);
    // A body taller than 34 gets 6 of margin, and a lower one counts as a flat 23: a height of 40
    // gives 46, a height of 30 gives 23.
    b = h > 34.0f ? h + 6.0f : 23.0f;
  }
  // The part above the shelf has a minimum height, 41 with no row or one row and 31 from two rows
  // on.
  const float a = std::max(b, r < 2.0f ? 41.0f : 31.0f);
  // The 1 is the line between body and shelf and the 6 the space around the rows; regions_of takes
  // off the same amounts from the bottom.
  return r == 0.0f ? a : a + 1.0f + kShelfRow * r + 6.0f;
}

Regions regions_of(const ModuleSpec& spec, const SeatContent& content, const Rect& rect) {
  const auto r = static_cast<float>(shelf_rows(spec, content));
  const float shelf_w = std::max(rect.width() - 6.0f, 0.0f);
  // A keyboard without a body gets two rectangles of zero height at the top edge, and its shelf
  // starts 17 below that edge.
  if (keyboard_without_body(spec, content)) {
    const Rect band{rect.x0, rect.y0, rect.x1, rect.y0};
    const float top = rect.y0 + 17.0f;
    return Regions{band, band, Rect{rect.x0 + 3.0f, top, rect.x0 + 3.0f + shelf_w, top + kShelfRow * r}};
  }
  if (r > 0.0f) {
    // Measured up from the bottom edge, so spare height goes to the part above the shelf. The 7
    // taken off besides the rows is the line of 1, then 3 above the rows and 3 below them.
    const float m = rect.y1 - (kShelfRow * r + 6.0f) - 1.0f;
    const float top = m + 4.0f;
    return Regions{Rect{rect.x0, rect.y0, rect.x1, m}, Rect{rect.x0, m, rect.x1, m + 1.0f},
                   Rect{rect.x0 + 3.0f, top, rect.x0 + 3.0f + shelf_w, top + kShelfRow * r}};
  }
  // Without rows the whole rectangle is the first region, and the other two have no area.
  return Regions{rect, Rect{rect.x0, rect.y1, rect.x1, rect.y1}, Rect{rect.x1, rect.y1, rect.x1, rect.y1}};
}

Rect shelf_row(const Rect& shelf, uint32_t row) {
  const float top = shelf.y0 + kShelfRow * static_cast<float>(row);
  return Rect{shelf.x0, top, shelf.x1, top + kShelfRow};
}

Rect shelf_half(const Rect& shelf, uint32_t row, SeatSide side) {
  Rect r = shelf_row(shelf, row);
  // Each half stops 3 short of the centre, leaving a gap of 6. Any other side gets the full row.
  const float centre = (shelf.x0 + shelf.x1) / 2.0f;
  if (side == SeatSide::Left) r.x1 = centre - 3.0f;
  if (side == SeatSide::Right) r.x0 = centre + 3.0f;
  return r;
}

Rect block_rect_as(const Registry& registry, const NodeRecord& node, uint8_t open_folds, Pos origin) {
  // These seats live only for this call, so the answers they keep are not reused by the next one.
  const PlanSeats seats(registry);
  return BlockGeometry(registry, seats).block_rect_as(node, open_folds, origin);
}

PlanSeats::Answer PlanSeats::answer(const ModuleSpec& spec, const NodeRecord& node, uint8_t open_folds) const {
  SeatContent c = content_of(*registry_, node);
  c.open_folds = open_folds;
  // Specs and variadics are told apart by address, so a kept answer counts on them staying in
  // place and unchanged.
  const Key key{&spec, c.variadic, c.tail, open_folds, c.no_sample};
  // Held from the lookup to the insertion, so threads that ask for the same key at once compute it
  // only once.
  const std::lock_guard lock(mutex_);
  if (const auto it = kept_.find(key); it != kept_.end()) return it->second;
  Answer a;
  a.content_h = layout::content_h(spec, c);
  // The body can fill the block only when there is no shelf row at all; otherwise fills keeps its
  // initial value.
  if (shelf_rows(spec, c) == 0) {
    const body::BlockContent block = c.block();
    const std::optional<body::BodyKind> body = body::body_kind(spec, block);
    a.fills = body && body::fills_block(*body, block);
  }
  kept_.emplace(key, a);
  return a;
}

float PlanSeats::content_h(const ModuleSpec& spec, const NodeRecord& node, uint8_t open_folds) const {
  return answer(spec, node, open_folds).content_h;
}

bool PlanSeats::body_fills_block(const ModuleSpec& spec, const NodeRecord& node, uint8_t open_folds) const {
  return answer(spec, node, open_folds).fills;
}

std::optional<uint32_t> PlanSeats::fold_index(const ModuleSpec& spec, std::string_view group) const {
  return layout::fold_index(spec, group);
}

}  // namespace vesk::editor::layout
