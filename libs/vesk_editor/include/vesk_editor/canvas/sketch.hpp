#pragma once
// Sketches: small flat drawings of one grid (the top grid or a subgrid's inside), one rectangle per
// block with its folds closed and one straight line per cable, in the blocks' colours. The minimap
// draws the current grid's; a subgrid block's face draws a miniature of its inside. `Sketches` is
// the editor's cache of them: looked at at most once per scope and history position, so a change
// that leaves the history where it is (a knob held, the camera, the selection) reuses them; the
// next use after a commit, undo, redo or history jump checks the scope's blocks against the
// records' revisions, finds again only what a changed record gives the sketch (its rectangle,
// colour and ports), and keeps the sketch as it was, edition and all, when nothing it shows
// changed (a knob turned), else builds it again from what it found.
//
// A reference `Sketches::of` hands out lasts until the next call: a block drawn after another in
// the same frame may have moved the history, and that call may build the sketch again.
//
// GUI thread, inside a canvas frame.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/paint/color.hpp"
#include "vesk_editor/paint/geometry.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::editor::canvas {

// Where the minimap sits and at what scale.
struct MinimapGeometry {
  Rect world;   // canvas units
  Rect screen;  // screen points
  float scale = 1.0f;
};

struct SketchBlock {
  NodeId id;
  Rect rect;             // canvas units, folds closed, cell (0, 0) at the origin
  paint::Color32 colour;  // its own colour, opaque, else its kind's category's
  bool muted = false;    // itself or through an enclosing subgrid
};

struct SketchCable {
  paint::Pt from;
  paint::Pt to;
  paint::Color32 colour;
};

// The minimap's ground, which also veils a muted block at alpha 168.
inline constexpr paint::Color32 kSketchGround = paint::Color32::rgb(0x0d1215);
inline constexpr paint::Color32 kSketchVeil = paint::Color32::stored(9, 12, 14, 168);

struct Sketch {
  std::vector<SketchBlock> blocks;  // in the document's node order
  std::vector<SketchCable> cables;  // in the document's cable order
  // The union of the blocks' rectangles; meaningful only with blocks.
  Rect bounds{kEmptyMin, kEmptyMin, kEmptyMax, kEmptyMax};

  static constexpr float kEmptyMin = 3.4028235e38f;
  static constexpr float kEmptyMax = -3.4028235e38f;

  // A number naming what the sketch shows, new each time a sketch is built (never reused within
  // the process): two sketches of one edition show the same, so a painter may keep their picture
  // under it.
  uint64_t edition = 0;

  bool empty() const { return blocks.empty(); }
  // The bounds, none without blocks.
  std::optional<Rect> extent() const;
};

// The grid inside `scope`, built from the document.
Sketch build_sketch(const Document& document, const Registry& registry, NodeId scope);

class Sketches {
 public:
  // The sketch of the grid inside `scope` (the root for the top grid) at history position
  // `position`; a position other than the one the cache was built for empties it first.
  const Sketch& of(const Document& document, const Registry& registry, uint64_t position, NodeId scope);
  // Forgets every sketch (a new document may start at the same position).
  void clear();

  std::optional<uint64_t> built_for;
  std::map<NodeId, Sketch> by_scope;

 private:
  // A port's anchor on its block (sketch units) and its kind of signal.
  struct Port {
    PortId id;
    paint::Pt at;
    Signal signal = Signal::Any;
  };
  // What a block gives its grid's sketch, found for one revision of its record; `content` names
  // its values, kept across revisions that leave them as they were.
  struct Footprint {
    uint64_t revision = 0;
    uint64_t content = 0;
    Rect rect;
    paint::Color32 colour;
    std::vector<Port> ports;
  };
  // What a scope's sketch was built from: its blocks in order (the contents of their footprints and
  // whether each was muted) and the document's cables; and the history position it was last
  // checked at.
  struct Source {
    struct Block {
      NodeId id;
      uint64_t content = 0;
      bool muted = false;
      bool operator==(const Block&) const = default;
    };
    uint64_t checked = 0;
    std::vector<Block> blocks;
    std::vector<Edge> edges;
  };
  const Footprint& footprint_of(const Registry& registry, NodeId id, const NodeRecord& node);
  Sketch build(const Document& document, const std::vector<Source::Block>& blocks) const;

  std::unordered_map<NodeId, Footprint> footprints_;
  std::map<NodeId, Source> sources_;
  uint64_t contents_ = 0;  // the last content number handed out
};

}  // namespace vesk::editor::canvas
