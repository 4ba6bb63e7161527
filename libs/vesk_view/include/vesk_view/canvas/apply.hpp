#pragma once
// The block frame application: one block's `Collected` turned into effects right after the block
// was drawn, before the next block is, so that a block drawn later in the frame sees the edits of
// those drawn before it. The steps run in the order of `ApplyStep`, each only when its part of the
// record is set:
//
// - the block's geometry goes into the frame record (`Gathered`) through the block layer's
//   transform: sockets, grow anchor, forced routes, opaque rectangles, refusal texts of knob
//   sockets that take no cable, the knob sockets and the block's rectangle;
// - drags are live and leave no undo entry (a cable's amount, knob values while a button is
//   held); releases and typed values are recorded, each gesture one entry; a sync switch flipped
//   is recorded at once with the knob it converts, one entry "set param";
// - picks of the block's menus (pattern bank, output routing, library, rename, scale, randomize,
//   warp, layout, swap, colour) run the editor's operations;
// - assign mode arms and disarms, and a knob socket clicked while it is armed is fed by the source
//   in one transaction "connect";
// - the block area's own drag moves the block: the ghost at the snapped cell while dragging, then
//   the drop ("move {}") and the insertion onto the target the canvas found, one entry each.
//
// Refusals: a connect refused while assigning rolls the whole "connect" back (the cables that fed
// the socket stay) and says "can't connect: {why}"; an insertion refused keeps the move and says
// "can't insert {block}: {why}". A pick for a block that is gone by the time its record is applied
// does nothing.
//
// Every effect goes through `BlockOps`, the editor operations the steps call, so that a test can
// put a recording double in their place. `EditorOps` is the one over a real editor; what other parts
// of the canvas own (the body edits, `ApplyStep::StaleDrag` to `ApplyStep::DragRelease`, the block save prompt, the expression and
// curve edits) it reaches through `ApplySeams`, each of which does nothing while empty.
//
// GUI thread, inside the canvas frame, under the shared editor's mutex that the caller holds.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_editor/event.hpp"
#include "vesk_view/strip/status.hpp"
#include "vesk_view/canvas/frame.hpp"

namespace vesk::editor::canvas {

// The steps, in the order they run.
enum class ApplyStep : uint8_t {
  PatternPick = 1,
  LayerTransform,
  Sockets,
  Anchor,
  Routes,
  Opaque,
  Field,            // the open value field slot
  CableDrag,
  CableRelease,
  AssignControl,
  AssignTarget,
  TypedAmounts,
  Refusals,
  ModSockets,
  BlockRect,
  OutputPick,
  LibraryPick,
  Rename,
  ArrayReplace,
  Randomize,
  WarpPick,
  CellSet,
  ExprEdit,
  CurveEdit,
  LiveReadings,     // nothing is lent to a block in this canvas: never runs
  Focus,
  PressSelection,
  StaleDrag,        // through DragRelease: the body edits, through `BlockOps::body_step`
  DoubleClickUndo,
  Grab,
  WaveView,
  DragEdit,
  ClickEdit,
  DragRelease,
  KnobValues,
  LayoutPicks,
  ColourPick,
  BlockMove,
  Release,          // the record's lists emptied
};
inline constexpr size_t kApplyStepCount = 39;

// The refusal of a knob socket that takes no cable: "{block} · {knob} is not modulatable — no
// cable socket".
std::string no_cable_socket(std::string_view block, std::string_view knob);

// "randomize — 1 lane", "randomize (full range) — 3 lanes".
std::string randomize_status(bool full_range, size_t lanes);

// The block layer's transform: canvas units onto the screen, the block's resting rectangle
// (`Facts::rect`) on its area's top-left corner, at the camera's zoom.
paint::Transform block_layer(const Facts& facts, const Response& response, float zoom);

// The cell a moved block lands on: its area's top-left (screen points) brought back to canvas
// units, less the grid origin, in whole cells (halves away from zero, never −0).
Pos drop_cell(const Camera& camera, const Facts& facts, const Response& response);

// The landing ghost of a moved block at `cell`, in screen points: the cell's corner plus the
// block's size, through the camera. Its outline is 1 point of `kGhostOutline`, its corner
// radius round(4 × zoom) within 0 … 255.
Rect ghost_rect(const Camera& camera, const Facts& facts, Pos cell);
inline constexpr paint::Color32 kGhostOutline = paint::Color32::stored(0x41, 0x42, 0x43, 0x47);
float ghost_radius(float zoom);

// The editor operations the steps call, in the order the steps first use them.
class BlockOps {
 public:
  virtual ~BlockOps() = default;

  // Each step as it starts (tests, profiling).
  virtual void step(ApplyStep) {}
  virtual void emit(EditorEvent event) = 0;

  virtual void pattern_command(const EditCommand& command) = 0;  // its text is not shown
  virtual void select_pattern_named(NodeId block, std::string_view name) = 0;
  virtual void set_edge_amount_unrecorded(const Edge& cable, float amount) = 0;
  virtual void commit_edge_amount(const Edge& cable, float amount) = 0;
  virtual void begin_assign(NodeId block) = 0;
  virtual void cancel_assign() = 0;
  // The graph builder's transactions.
  virtual void begin(std::string label) = 0;
  virtual ApplyResult apply_in(NodeId scope, const EditCommand& command) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual void open_block_save_prompt(NodeId block) = 0;
  // The module browser opened afresh (its shelf lists refreshed) to load a saved pattern into the
  // block, or to retype it.
  virtual void open_load_browser(NodeId block) = 0;
  virtual void open_swap_browser(NodeId block) = 0;
  virtual void rename_node(NodeId block, std::string_view name) = 0;
  virtual void commit_pattern(NodeId scope, const ParamRef& lane, std::vector<float> values) = 0;
  virtual uint64_t fresh_seed() = 0;
  virtual std::vector<std::string> randomize_node(NodeId block, std::optional<ControlId> only, bool full_range,
                                                  uint64_t seed) = 0;
  virtual Message warp_sample(NodeId block, bool warp) = 0;
  virtual std::vector<float> array_of(NodeId block, ControlId array) = 0;
  // The note lane after an expression edit; none when the edit does not apply.
  virtual std::optional<NoteLane> with_expr(const NoteLane& lane, const body::ExprEdit& edit) = 0;
  virtual void commit_notes(NodeId scope, const ParamRef& lane, NoteLane notes) = 0;
  // The curve after a point edit; none when the edit does not apply.
  virtual std::optional<Sequence> with_curve(const std::optional<Sequence>& curve, const body::CurveEdit& edit) = 0;
  virtual void commit_sequence(NodeId scope, const ParamRef& lane, Sequence sequence) = 0;
  // The body steps but `WaveView` (`StaleDrag` to `DragRelease`): the body's drags, clicks and
  // double-clicks.
  virtual void body_step(ApplyStep step, const Facts& facts, Collected& collected) = 0;
  virtual void set_wave_view(NodeId block, float start, float span) = 0;
  // A knob value, live (no undo entry) or recorded.
  virtual void set_value(const ParamRef& knob, bool live, float value) = 0;
  virtual void pack_selection() = 0;
  virtual void auto_layout_selection() = 0;
  virtual void recolor_selection(std::optional<Color> colour) = 0;
  virtual void recolor_nodes(NodeId block, std::optional<Color> colour) = 0;
  // The pointer's shape over a moved block: the open hand, or the closed one while it moves.
  virtual void grab_cursor(bool grabbing) = 0;
  virtual bool drop_block(NodeId block, Pos cell) = 0;
  virtual std::optional<Pos> mixer_cell(NodeId scope, NodeId target) = 0;
  // The insertions of a dropped block, inside the transaction the caller opened.
  virtual EditDone drop_on_input(NodeId scope, PortId input, Pos cell, NodeId block) = 0;
  virtual EditDone insert_after_output(NodeId scope, PortId output, NodeId block) = 0;
  virtual EditDone splice(NodeId scope, const Edge& cable, NodeId block) = 0;
};

// What `EditorOps` takes from the parts of the canvas that are built elsewhere.
struct ApplySeams {
  std::function<void(Editor&, ApplyStep, const Facts&, Collected&)> body_step;
  std::function<void(Editor&, NodeId)> open_block_save_prompt;
  std::function<std::optional<NoteLane>(const NoteLane&, const body::ExprEdit&)> with_expr;
  std::function<std::optional<Sequence>(const std::optional<Sequence>&, const body::CurveEdit&)> with_curve;
};

// The operations over a real editor, in one frame.
class EditorOps : public BlockOps {
 public:
  EditorOps(Editor& editor, FrameView& view, const ApplySeams& seams) : editor_(editor), view_(view), seams_(seams) {}

  void emit(EditorEvent event) override;
  void pattern_command(const EditCommand& command) override;
  void select_pattern_named(NodeId block, std::string_view name) override;
  void set_edge_amount_unrecorded(const Edge& cable, float amount) override;
  void commit_edge_amount(const Edge& cable, float amount) override;
  void begin_assign(NodeId block) override;
  void cancel_assign() override;
  void begin(std::string label) override;
  ApplyResult apply_in(NodeId scope, const EditCommand& command) override;
  void commit() override;
  void rollback() override;
  void open_block_save_prompt(NodeId block) override;
  void open_load_browser(NodeId block) override;
  void open_swap_browser(NodeId block) override;
  void rename_node(NodeId block, std::string_view name) override;
  void commit_pattern(NodeId scope, const ParamRef& lane, std::vector<float> values) override;
  uint64_t fresh_seed() override;
  std::vector<std::string> randomize_node(NodeId block, std::optional<ControlId> only, bool full_range,
                                          uint64_t seed) override;
  Message warp_sample(NodeId block, bool warp) override;
  std::vector<float> array_of(NodeId block, ControlId array) override;
  std::optional<NoteLane> with_expr(const NoteLane& lane, const body::ExprEdit& edit) override;
  void commit_notes(NodeId scope, const ParamRef& lane, NoteLane notes) override;
  std::optional<Sequence> with_curve(const std::optional<Sequence>& curve, const body::CurveEdit& edit) override;
  void commit_sequence(NodeId scope, const ParamRef& lane, Sequence sequence) override;
  void body_step(ApplyStep step, const Facts& facts, Collected& collected) override;
  void set_wave_view(NodeId block, float start, float span) override;
  void set_value(const ParamRef& knob, bool live, float value) override;
  void pack_selection() override;
  void auto_layout_selection() override;
  void recolor_selection(std::optional<Color> colour) override;
  void recolor_nodes(NodeId block, std::optional<Color> colour) override;
  void grab_cursor(bool grabbing) override;
  bool drop_block(NodeId block, Pos cell) override;
  std::optional<Pos> mixer_cell(NodeId scope, NodeId target) override;
  EditDone drop_on_input(NodeId scope, PortId input, Pos cell, NodeId block) override;
  EditDone insert_after_output(NodeId scope, PortId output, NodeId block) override;
  EditDone splice(NodeId scope, const Edge& cable, NodeId block) override;

 private:
  Editor& editor_;
  FrameView& view_;
  const ApplySeams& seams_;
};

// Applies one block's interactions of this frame, in the order of `ApplyStep`, through `ops`; the
// record is consumed (its lists emptied).
void apply_block_frame(BlockOps& ops, Editor& editor, FrameView& view, const Facts& facts, Collected& collected,
                       const Response& response);

// The same over the editor itself.
void apply_block_frame(Editor& editor, FrameView& view, const Facts& facts, Collected& collected,
                       const Response& response, const ApplySeams& seams = {});

// The canvas frame's `apply_block_frame` seam over `seams`.
std::function<void(Editor&, FrameView&, const Facts&, Collected&, const Response&)> block_frame_seam(
    ApplySeams seams = {});

}  // namespace vesk::editor::canvas
