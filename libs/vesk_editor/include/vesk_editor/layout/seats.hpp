#pragma once
// The geometry of one block on the grid: how wide and tall it is, where its face (body or glyph
// area), the rule under the face and the knob shelf lie, and on which shelf row and in which part
// of a row each of the kind's controls sits. The canvas, the knob shelf, placement, camera fits,
// the browser's ghost and the agent's array tools all size blocks through it, so they agree to the
// unit. Lengths are canvas units: a cell is 36 units square, a shelf row 20 units tall.
//
// Pure functions of their arguments; nothing is cached. Any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vesk_contract/node_record.hpp"
#include "vesk_editor/body/kind.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::editor::layout {

inline constexpr float kShelfRow = 20.0f;

// What the plan reads of a block beyond its kind.
struct SeatContent {
  const VariadicSpec* variadic = nullptr;  // the kind's tail, when the node's ports match it
  size_t tail = 0;                         // tail elements shown, at least the tail's minimum
  std::span<const ArraySpec> arrays;       // the kind's array and note-lane declarations
  uint8_t open_folds = 0;                  // bit i: fold i open
  bool no_sample = false;                  // sample slots declared, none holding a sample

  // The same content as the body choice reads it.
  body::BlockContent block() const;
};

// The node's content, folds all closed; for a kind the registry does not know, empty.
SeatContent content_of(const Registry& registry, const NodeRecord& node);

// The index of the fold `name` among the kind's folds, counted by first appearance in the kind's
// parameter order; none when no knob of the kind declares it.
std::optional<uint32_t> fold_index(const ModuleSpec& spec, std::string_view name);

enum class SeatSide : uint8_t { Whole = 0, Left = 1, Right = 2 };

struct Seat {
  uint32_t position = 0;  // parameter index, or parameter count + lane index
  uint32_t row = 0;
  uint32_t slot = 0;
  uint32_t of = 1;
  ControlId control;
  SeatSide side = SeatSide::Whole;
  bool operator==(const Seat&) const = default;
};

struct Member {
  ControlId control;
  uint32_t position = 0;
  bool operator==(const Member&) const = default;
};

// A fold's header row.
struct FoldRow {
  std::vector<Member> members;
  std::string_view name;
  uint32_t index = 0;
  uint32_t row = 0;
  bool open = false;
  bool operator==(const FoldRow&) const = default;
};

struct SeatPlan {
  std::vector<Seat> seats;    // in row order
  std::vector<FoldRow> folds;  // in row order
};

struct Regions {
  Rect face;   // body or glyph area
  Rect rule;   // the one-unit band under the face
  Rect shelf;  // the knob shelf
};

SeatPlan plan(const ModuleSpec& spec, const SeatContent& content);
// One more than the last row of the plan; 0 for an empty plan.
uint32_t shelf_rows(const ModuleSpec& spec, const SeatContent& content);
// The height of the block's content: face, rule and shelf.
float content_h(const ModuleSpec& spec, const SeatContent& content);
Regions regions_of(const ModuleSpec& spec, const SeatContent& content, const Rect& rect);
// Shelf row i of a shelf, whole, and its halves (the centre kept 3 units clear on each side).
Rect shelf_row(const Rect& shelf, uint32_t row);
Rect shelf_half(const Rect& shelf, uint32_t row, SeatSide side);

// The block's rectangle for a fold mask, with grid cell (0, 0) at `origin`.
Rect block_rect_as(const Registry& registry, const NodeRecord& node, uint8_t open_folds, Pos origin);

// The seat plan as the editor's block geometry reads it. Its answers are kept per kind, tail,
// sample state and fold mask (all a plan depends on), so a frame that sizes the same blocks again
// allocates nothing. Any thread: the kept answers are behind a lock.
class PlanSeats final : public SeatHeights {
 public:
  // The registry must outlive the seats.
  explicit PlanSeats(const Registry& registry) : registry_(&registry) {}
  float content_h(const ModuleSpec& spec, const NodeRecord& node, uint8_t open_folds) const override;
  bool body_fills_block(const ModuleSpec& spec, const NodeRecord& node, uint8_t open_folds) const override;
  std::optional<uint32_t> fold_index(const ModuleSpec& spec, std::string_view group) const override;

 private:
  struct Key {
    const ModuleSpec* spec;
    const VariadicSpec* variadic;
    size_t tail;
    uint8_t open_folds;
    bool no_sample;
    auto operator<=>(const Key&) const = default;
  };
  struct Answer {
    float content_h = 0;
    bool fills = false;
  };
  Answer answer(const ModuleSpec& spec, const NodeRecord& node, uint8_t open_folds) const;

  const Registry* registry_;
  mutable std::mutex mutex_;
  mutable std::map<Key, Answer> kept_;
};

}  // namespace vesk::editor::layout
