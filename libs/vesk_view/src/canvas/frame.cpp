// The canvas frame: its steps in order, the knob commit and the empty subgrid's lines.

#include "vesk_view/canvas/frame.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "dorvek_serial/fatal.hpp"
#include "vesk_view/body/choice.hpp"
#include "vesk_editor/canvas/colors.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_view/canvas/descent.hpp"
#include "vesk_view/canvas/modulation.hpp"
#include "vesk_view/canvas/navigation.hpp"
#include "vesk_view/canvas/rest.hpp"

namespace vesk::editor::canvas {

namespace {

constexpr float kOverlayMargin = 8.0f;

void run(const CanvasSeams::Pass& pass, Editor& editor, FrameView& view) {
  if (pass) pass(editor, view);
}

bool run(const CanvasSeams::Edit& edit, Editor& editor, FrameView& view) { return edit && edit(editor, view); }

// The overlays that also run over an open clip, before its panels.
void clip_overlays(const CanvasSeams& seams, Editor& editor, FrameView& view) {
  run(seams.library_button, editor, view);
  run(seams.menu_button, editor, view);
  run(seams.shelf_overlays, editor, view);
  run(seams.panels, editor, view);
}

void apply_scene_picks(Editor& editor, const ScenePicks& picks) {
  if (picks.fire) {
    std::optional<LaunchQuantize> quantize;
    if (picks.fire_at_once) quantize = LaunchQuantize::immediate();
    (void)editor.fire_scene(*picks.fire, quantize);
  }
  if (picks.capture_first) (void)editor.capture_scene(*picks.capture_first);
  if (picks.rename) (void)editor.rename_scene(picks.rename->first, picks.rename->second);
  if (picks.capture_second) (void)editor.capture_scene(*picks.capture_second);
  if (picks.remove) (void)editor.delete_scene(*picks.remove);
  if (picks.move) (void)editor.move_scene(picks.move->first, picks.move->second);
}

// The root port a top-level output block feeds: its name and its index among the root's outputs.
std::optional<std::pair<std::string, size_t>> exterior_of(const Document& doc, NodeId scope, const NodeRecord& record) {
  if (scope != kRootId || record.kind != "audio_out" || !record.terminal_port) return std::nullopt;
  const NodeRecord* root = doc.node(kRootId);
  if (!root) return std::nullopt;
  size_t index = 0;
  for (const PortEntry& entry : root->ports.entries) {
    if (entry.dir != PortDir::Output) continue;
    if (entry.id == *record.terminal_port) return std::pair{entry.name, index};
    ++index;
  }
  return std::nullopt;
}

// What the block's facts take from its record and folds alone, measured again only after either
// (or the seat plan, or the grid's origin) changed.
const KeptFacts& derived_of(const Editor& editor, const BlockGeometry& geometry, CanvasTables& tables,
                            const NodeRecord& record, NodeId node, uint8_t folds, Pt origin) {
  KeptFacts& kept = tables.facts[node];
  if (kept.edition != 0 && kept.folds == folds && kept.origin.x == origin.x && kept.origin.y == origin.y &&
      kept.seats == editor.seats.get() && kept.revision == record.revision.value())
    return kept;
  kept.revision = record.revision.value();
  kept.folds = folds;
  kept.origin = origin;
  kept.seats = editor.seats.get();
  kept.edition = ++tables.editions;
  kept.spec = editor.registry->get(record.kind);
  kept.rect = geometry.block_rect_as(record, folds, Pos{origin.x, origin.y});
  kept.colour = block_colour(*editor.registry, record);
  kept.content = {};
  kept.identity = paint::identity::Identity::Plain;
  kept.body = nullptr;
  kept.assign_source = modulation::assign_source(editor, node);
  if (kept.spec) {
    kept.content = body::content_of(*editor.registry, record);
    kept.identity = paint::identity::identity_of(*kept.spec, kept.content);
    using paint::identity::Identity;
    if (kept.identity == Identity::Body || kept.identity == Identity::Plain)
      kept.body = body::body_for(*kept.spec, kept.content);
  }
  return kept;
}

Facts facts_of(const Editor& editor, const BlockGeometry& geometry, CanvasTables& tables, NodeId scope,
               NodeId node, const NodeRecord* record, const Rect& canvas_rect) {
  const Document& doc = editor.builder.doc();
  DORVEK_ASSERT(record != nullptr, "every block listed for the scope is in the document");
  Facts facts;
  facts.node = node;
  facts.record = record;
  const auto fold = editor.fold_masks.find(node);
  facts.folds = fold == editor.fold_masks.end() ? 0 : fold->second;
  const KeptFacts& derived =
      derived_of(editor, geometry, tables, *record, node, facts.folds, Pt{canvas_rect.x0, canvas_rect.y0});
  facts.edition = derived.edition;
  facts.spec = derived.spec;
  facts.rect = derived.rect;
  facts.screen = to_screen(camera_of(editor), facts.rect);
  facts.scope = scope;
  facts.origin = Pt{canvas_rect.x0, canvas_rect.y0};
  facts.is_shell = record->kind == "subgrid";
  facts.holds_field = editor.entry && editor.entry->node == node;
  facts.colour = derived.colour;
  facts.ring = voice_tint(doc, tables.voice_owners, node);
  facts.selected = editor.selection.contains(node);
  if (editor.landing && editor.landing->node == node && !editor.landing->finished)
    facts.take = editor.landing->progress;
  // `Editor::effective_muted`, the record at hand: a mute a launch landed, else the record's own.
  const auto landed = editor.session_mutes.find(node);
  facts.muted = landed != editor.session_mutes.end() ? landed->second : record->muted;
  if (const auto fault = editor.faults.find(node); fault != editor.faults.end()) facts.faulted = !fault->second.empty();
  facts.pending_mute = editor.pending_mutes.contains(node);
  facts.is_output = record->kind == "audio_out";
  facts.exterior = exterior_of(doc, scope, *record);
  facts.assign_source = derived.assign_source;
  facts.content = derived.content;
  facts.identity = derived.identity;
  facts.body = derived.body;
  return facts;
}

// Whether the editor is in a mode whose state a block's drawing follows from frame to frame (a
// cable or a block in the pointer's hand, a modulation or a controller being assigned): no block
// is left out then.
bool in_gesture(const Editor& editor) {
  return editor.pointer.has_value() || editor.assign.has_value() || editor.dragged_block.has_value() ||
         editor.osc_learn.has_value() || editor.midi_learn.armed;
}

// The block's kept stand-in when it still holds for the block as the frame finds it.
const KeptBlock* kept_for(const Editor& editor, CanvasTables& tables, const Facts& facts) {
  const KeptBlock* found = tables.kept.find(facts.node);
  if (!found) return nullptr;
  const KeptBlock& kept = *found;
  if (kept.folds != facts.folds || kept.zoom != editor.zoom || kept.show_wires != editor.show_wires ||
      !(kept.rect == facts.rect) || kept.revision != facts.record->revision.value())
    return nullptr;
  cables_at(editor.builder.doc(), tables, *facts.record, tables.scratch_cables);
  if (tables.scratch_cables != kept.cables) return nullptr;
  return &kept;
}

// Keeps what the block's drawn frame published, for the frames that leave it out.
void keep(const Editor& editor, CanvasTables& tables, const Facts& facts, const Collected& collected) {
  KeptBlock& kept = tables.kept[facts.node];
  kept.revision = facts.record->revision.value();
  kept.folds = facts.folds;
  kept.rect = facts.rect;
  kept.zoom = editor.zoom;
  kept.show_wires = editor.show_wires;
  cables_at(editor.builder.doc(), tables, *facts.record, kept.cables);
  kept.published.sockets = collected.sockets;
  kept.published.routes = collected.routes;
  kept.published.anchor = collected.anchor;
  kept.published.opaque = collected.opaque;
  kept.published.mod_sockets = collected.mod_sockets;
  kept.used = tables.frame;
}

// Whether two keys hold the same bytes.
bool same_key(std::span<const std::byte> a, std::span<const std::byte> b) {
  // memcmp: std::equal compares std::byte one at a time.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// Keeps what a block drawn under its rest key handed back, with what it published in `Gathered`.
void keep_resting(CanvasTables& tables, NodeId node, std::span<const std::byte> key, const Collected& collected) {
  RestingBlock& resting = tables.resting[node];
  resting.key.assign(key.begin(), key.end());
  resting.collected = collected;
  const auto band = tables.gathered.axis_bands.find(node);
  resting.axis_band = band == tables.gathered.axis_bands.end() ? std::nullopt : std::optional(band->second);
  const auto window = tables.gathered.pitch_windows.find(node);
  resting.pitch_window = window == tables.gathered.pitch_windows.end() ? std::nullopt : std::optional(window->second);
  resting.used = tables.frame;
}

// What the block at rest hands on this frame, as its last worked-out frame handed it back: written
// into the tables' record for it, whose lists keep their room from frame to frame.
Collected& rested(CanvasTables& tables, NodeId node, RestingBlock& resting) {
  resting.used = tables.frame;
  if (resting.axis_band) tables.gathered.axis_bands[node] = *resting.axis_band;
  if (resting.pitch_window) tables.gathered.pitch_windows[node] = *resting.pitch_window;
  tables.handed = resting.collected;
  tables.handed.ran = true;
  return tables.handed;
}

// The stand-in's publications as the block's interactions of this frame: nothing pressed.
Collected replayed(const KeptBlock& kept) {
  Collected c;
  c.sockets = kept.published.sockets;
  c.routes = kept.published.routes;
  c.anchor = kept.published.anchor;
  c.opaque = kept.published.opaque;
  c.mod_sockets = kept.published.mod_sockets;
  c.ran = true;
  return c;
}

}  // namespace

Detail detail_at(float zoom) { return Detail{zoom >= 0.5f, zoom >= 0.4f, zoom >= 0.35f}; }

void Gathered::clear() {
  shells.clear();
  anchors.clear();
  rects.clear();
  sockets.clear();
  block_rects.clear();
  refusals.clear();
  mod_sockets.clear();
  route_overrides.clear();
  routes.clear();
  axis_bands.clear();
  pitch_windows.clear();
  enter_subgrid.reset();
  enter_clip.reset();
  drag_begun.reset();
  edited = false;
}

bool step_landing(Editor& editor, double now) {
  if (!editor.landing || editor.landing->finished) return false;
  Editor::LandingHighlight& landing = *editor.landing;
  if (!landing.started) landing.started = now;
  landing.progress = static_cast<float>((now - *landing.started) * 0.5);
  if (landing.progress >= 1.0f) {
    landing.progress = 1.0f;
    landing.finished = true;
    return false;
  }
  return true;
}

void commit_knob(Editor& editor) {
  const bool changed = editor.knob_drag.active && editor.knob_drag.latest != editor.knob_drag.start;
  const std::optional<Editor::ShelfGesture> gesture = std::exchange(editor.shelf_gesture, std::nullopt);
  if (changed) {
    if (!editor.builder.open_transaction()) editor.builder.begin(Author::human(), "set param");
    const KnobDrag drag = editor.knob_drag;
    (void)editor.set_value(ValueTarget{ValueTarget::Param{drag.param}}, ValueMode::drag(true), drag.latest);
  } else {
    editor.knob_drag = KnobDrag{};
    if (!gesture && !editor.builder.open_transaction()) return;
    if (!editor.builder.open_transaction()) editor.builder.begin(Author::human(), "gesture");
  }
  if (gesture)
    (void)editor.set_value(ValueTarget{ValueTarget::Param{gesture->param}}, ValueMode::drag(true), gesture->value);
  (void)editor.builder.commit();
}

std::vector<uint8_t> search_categories(const Registry& registry, bool in_subgrid) {
  std::array<bool, kCategoryCount> held{};
  for (const ModuleSpec* spec : registry.specs()) {
    if (!in_subgrid && (spec->id == "port_in" || spec->id == "port_out")) continue;
    held[static_cast<size_t>(spec->category)] = true;
  }
  std::vector<uint8_t> out;
  for (uint8_t c = 0; c < 16; ++c)
    if (held[c]) out.push_back(c);
  out.push_back(16);
  return out;
}

void paint_empty_subgrid(paint::Painter& painter, const Rect& canvas_rect) {
  const paint::Color32 grey = paint::Color32::from_straight(128, 130, 131, 140);
  const Pt centre{(canvas_rect.x0 + canvas_rect.x1) * 0.5f, (canvas_rect.y0 + canvas_rect.y1) * 0.5f};
  const paint::FontChoice font = paint::proportional(13.0f);
  painter.text(centre, paint::kCentre, font, kEmptySubgridLine, grey);
  painter.text({centre.x, centre.y + 18.0f}, paint::kCentre, font, kEmptySubgridPorts, grey);
}

void paint_plain_block(paint::Painter& painter, const Facts& facts, const Detail& detail) {
  const paint::Rect r{facts.rect.x0, facts.rect.y0, facts.rect.x1, facts.rect.y1};
  // One screen point, in the painter's units.
  const float point = 1.0f / std::max(painter.transform().scale, 1e-6f);
  painter.rect_filled(r, 4.0f, paint::Color32::rgb(0x2e3339));
  // The outline inside the rectangle, which is all the block's area shows.
  const float half = 0.5f * point;
  painter.rect_stroked({r.x0 + half, r.y0 + half, r.x1 - half, r.y1 - half}, 4.0f, paint::Stroke{point, facts.colour});
  if (!detail.full || !facts.record) return;
  painter.push_clip(r);
  painter.text({r.x0 + 6.0f, r.y0 + 4.0f}, paint::kLeftTop, paint::proportional(11.0f), facts.record->name,
               paint::Color32::rgb(0xe8ecef));
  painter.pop_clip();
}

void canvas(Editor& editor, FrameInput& input, const Rect& canvas_rect, Surface& surface, const CanvasSeams& seams,
            CanvasTables& tables) {
  const auto step = [&](Step s) {
    if (seams.trace) seams.trace(s);
  };
  Gathered& gathered = tables.gathered;
  FrameView view{surface, input, canvas_rect, Detail{}, tables.blocks, gathered, std::nullopt, tables.obstacles};

  ++editor.responses.frame;  // the frequency bodies drop what this frame does not use

  step(Step::Landing);
  if (step_landing(editor, surface.time())) editor.repaint->notify();

  step(Step::Viewport);
  editor.set_viewport(canvas_rect);  // a pending zoom to fit runs once the viewport is not empty
  step(Step::Reveal);                // and so does a pending reveal, after it

  step(Step::ScopeRepair);
  (void)repair_scope(editor);

  step(Step::Breadcrumbs);
  if ((!editor.scope_path.empty() || editor.open_clip) && seams.breadcrumbs) {
    const Pt corner{canvas_rect.x0 + kOverlayMargin, canvas_rect.y0 + kOverlayMargin};
    if (const std::optional<size_t> level = seams.breadcrumbs(editor, view, corner)) crumb_clicked(editor, *level);
  }

  step(Step::ClipEditor);
  if (clip_shows(editor)) {
    run(seams.clip_canvas, editor, view);
    clip_overlays(seams, editor, view);
    return;
  }

  step(Step::ListBlocks);
  const NodeId scope = scope_of(editor);
  scope_blocks(editor.builder.doc(), scope, tables.blocks, &tables.records);
  const uint64_t listed = editor.builder.writes();
  editor.selection.retain_live(editor.builder.doc(), scope);

  step(Step::ScrollRouting);
  const Layer layer = surface.layer_under_pointer();
  NavInput nav;
  nav.canvas_rect = canvas_rect;
  if (input.pointer) nav.pointer = Pt{input.pointer->first, input.pointer->second};
  nav.over_other_layer =
      layer.kind == Layer::Kind::Other ||
      (layer.kind == Layer::Kind::Block &&
       !(layer.block && std::binary_search(tables.blocks.begin(), tables.blocks.end(), *layer.block)));
  nav.scroll = Pt{input.scroll.first, input.scroll.second};
  nav.zoom_factor = input.zoom_factor;
  nav.mods = input.held;
  nav.wheel = scroll_is_a_wheel(surface.scroll_device(), input.wheel);
  (void)route_scroll(editor, nav);

  step(Step::MinimapGeometry);
  if (seams.minimap_geometry) view.minimap = seams.minimap_geometry(editor, view);

  step(Step::Ground);
  if (seams.ground) seams.ground(editor, view, ground_level(editor.output_levels));
  run(seams.grid, editor, view);

  step(Step::Detail);
  view.detail = detail_at(editor.zoom);

  step(Step::FrameReset);
  // A view still waiting for audio read from disk is rebuilt until the audio is there.
  if (editor.views_pending()) {
    ++tables.sample_views;  // the views may change in place
    editor.refresh_sample_views();
    editor.repaint->notify();
  }
  editor.hover_text.reset();
  editor.latency.reset();
  editor.harmonic_cache.reset();
  editor.signal_source.reset();
  run(seams.active_nodes, editor, view);
  gathered.clear();
  gathered.drag_begun = std::exchange(editor.drag_begun, std::nullopt);

  step(Step::Blocks);
  {
    const BlockGeometry geometry(*editor.registry, *editor.seats);
    // The voice owners as `Document::voice_owners` lists them (ascending, each once), in the kept table.
    tables.voice_owners.clear();
    for (const auto& [voiced, owner] : editor.builder.doc().voice) tables.voice_owners.push_back(owner);
    std::sort(tables.voice_owners.begin(), tables.voice_owners.end());
    tables.voice_owners.erase(std::unique(tables.voice_owners.begin(), tables.voice_owners.end()),
                              tables.voice_owners.end());
    std::optional<BlockDrag> drag;
    if (editor.dragged_block)
      drag = BlockDrag{editor.dragged_block->node, Pt{editor.dragged_block->offset.first, editor.dragged_block->offset.second}};
    ++tables.frame;
    const bool may_leave_out = !in_gesture(editor);
    for (size_t i = 0; i < tables.blocks.size(); ++i) {
      const NodeId node = tables.blocks[i];
      // The record as listed while nothing has written the document since; else looked up.
      const NodeRecord* record =
          editor.builder.writes() == listed ? tables.records[i] : editor.builder.doc().node(node);
      const Facts facts = facts_of(editor, geometry, tables, scope, node, record, canvas_rect);
      const std::optional<Pt> pin = pin_of(camera_of(editor), facts.rect, node, editor.selection, drag);
      const bool raise = editor.last_opened_fold == node;
      // A block wholly off the canvas is left out while what its last drawn frame published for
      // the cables and the landing still holds; otherwise it is drawn (and cut away) and kept.
      std::optional<Rect> unseen;
      if (may_leave_out && pin && !raise && !facts.holds_field)
        unseen = surface.unseen_area(node, *pin, Pt{facts.screen.width(), facts.screen.height()});
      if (unseen) {
        if (const KeptBlock* kept = kept_for(editor, tables, facts)) {
          tables.kept[node].used = tables.frame;
          Collected collected = replayed(*kept);
          Response response;
          response.rect = *unseen;
          if (seams.apply_block_frame) seams.apply_block_frame(editor, view, facts, collected, response);
          continue;
        }
      }
      // What the area's contents reach, behind one pointer so that the callback is stored in place.
      struct Inside {
        Editor& editor;
        FrameView& view;
        const CanvasSeams& seams;
        const Facts& facts;
        Collected collected;
      } inside{editor, view, seams, facts, Collected{}};
      const auto contents = [in = &inside](paint::Painter& painter, const Response& response) {
        // The block draws in canvas units: its rectangle's corner lands on the area's corner.
        const float zoom = in->editor.zoom;
        const paint::Transform layer{{response.rect.x0 - zoom * in->facts.rect.x0,
                                      response.rect.y0 - zoom * in->facts.rect.y0},
                                     zoom};
        painter.push_transform(layer);
        if (in->seams.block_ui) in->collected = in->seams.block_ui(in->editor, in->view, painter, in->facts, response);
        painter.pop_transform();
        in->collected.ran = true;
      };
      const Pt size{facts.screen.width(), facts.screen.height()};
      // A block whose drawing reads nothing that changed since its last frame rests (rest.hpp).
      const bool rests = pin && !raise && rest_key(RestCx{editor, view, facts, tables}, seams.rest_reads, tables.rest_key);
      const std::span<const std::byte> key = tables.rest_key.bytes();
      RestingBlock* resting = rests ? tables.resting.find(node) : nullptr;
      const AreaRun area = rests ? surface.resting_area(node, pin, size, key, resting && same_key(resting->key, key),
                                                        contents)
                                 : surface.block_area(node, pin, size, raise, contents);
      Collected* handed = &inside.collected;
      if (area.rest == AreaRun::Rest::Again) {
        DORVEK_ASSERT(resting && same_key(resting->key, key), "a block drawn again hands on what it kept");
        handed = &rested(tables, node, *resting);
      } else if (area.rest == AreaRun::Rest::Kept) {
        keep_resting(tables, node, key, inside.collected);
      }
      Collected& collected = *handed;
      if (raise) editor.last_opened_fold.reset();
      DORVEK_ASSERT(area.ran && collected.ran, "every block area runs its contents");
      if (unseen && facts.record) keep(editor, tables, facts, collected);
      if (seams.apply_block_frame) seams.apply_block_frame(editor, view, facts, collected, area.response);
    }
    // Stand-ins of blocks gone from the scope go once they outnumber the blocks shown.
    if (tables.kept.size() > 2 * tables.blocks.size() + 16)
      tables.kept.erase_if([&](NodeId, const KeptBlock& kept) { return kept.used != tables.frame; });
    if (tables.resting.size() > 2 * tables.blocks.size() + 16)
      tables.resting.erase_if([&](NodeId, const RestingBlock& resting) { return resting.used != tables.frame; });
    if (tables.rest_cables.size() > 2 * tables.blocks.size() + 16)
      tables.rest_cables.erase_if([&](NodeId, const RestCables& kept) { return kept.used != tables.frame; });
    if (tables.facts.size() > 2 * tables.blocks.size() + 16) {
      tables.facts.erase_if([&](NodeId node, const KeptFacts&) {
        return !std::binary_search(tables.blocks.begin(), tables.blocks.end(), node);
      });
    }
  }

  step(Step::KeepBands);
  editor.axis_bands.swap(gathered.axis_bands);
  editor.pitch_windows.swap(gathered.pitch_windows);

  step(Step::Obstacles);
  tables.obstacles.assign(gathered.rects.begin(), gathered.rects.end());
  if (view.minimap) tables.obstacles.push_back(view.minimap->screen);

  step(Step::Routes);
  run(seams.routes, editor, view);

  step(Step::Hints);
  if (scope != kRootId && tables.blocks.empty()) paint_empty_subgrid(surface.painter(), canvas_rect);

  step(Step::DragInsertion);
  run(seams.drag_insertion, editor, view);
  step(Step::SignalPath);
  run(seams.signal_path, editor, view);
  step(Step::CablePass);
  run(seams.cable_pass, editor, view);

  step(Step::CableGestures);
  bool edited = run(seams.cable_gestures, editor, view);
  step(Step::CanvasGestures);
  edited = run(seams.canvas_gestures, editor, view) || edited;

  step(Step::LibraryButton);
  run(seams.library_button, editor, view);

  step(Step::SceneStrip);
  if (scope == kRootId && !editor.open_clip && seams.scene_strip &&
      (!editor.builder.doc().scenes.empty() || !tables.blocks.empty())) {
    const Pt bottom{(canvas_rect.x0 + canvas_rect.x1) * 0.5f, canvas_rect.y1 - kOverlayMargin};
    apply_scene_picks(editor, seams.scene_strip(editor, view, bottom));
  }

  step(Step::MenuButton);
  run(seams.menu_button, editor, view);

  step(Step::Minimap);
  if (view.minimap && seams.minimap) {
    const MinimapPick pick = seams.minimap(editor, view, *view.minimap);
    if (pick.hovered) editor.hover_text = std::string(kMinimapHover);
    if (pick.target) set_camera(editor, centre_view_on(canvas_rect, *pick.target, editor.zoom));
  }

  step(Step::ShelfOverlays);
  run(seams.shelf_overlays, editor, view);
  step(Step::BouncePrompt);
  run(seams.bounce, editor, view);

  step(Step::ModuleSearch);
  bool added = false;
  // Whether the popup swaps a kind, taken before a pick closes it (closing forgets the target).
  const bool swapping = editor.swap_target.has_value();
  if (editor.browser_open && seams.module_search)
    added = seams.module_search(editor, view, search_categories(*editor.registry, scope != kRootId));
  step(Step::RowDrops);
  added = run(seams.row_drops, editor, view) || added;
  if (added && !swapping) editor.emit(EditorEvent::Status{"added from browser"});
  edited = edited || added;

  step(Step::OscPopup);
  if (editor.osc_learn) run(seams.osc_popup, editor, view);
  step(Step::ClickSelection);
  run(seams.click_selection, editor, view);

  step(Step::KnobCommit);
  if (!surface.buttons_down()) commit_knob(editor);

  step(Step::Recompile);
  if (edited || gathered.edited) editor.ask_recompile();

  step(Step::Panels);
  run(seams.panels, editor, view);

  step(Step::DeferredScope);
  if (gathered.enter_subgrid) editor.enter_subgrid(*gathered.enter_subgrid);
  if (gathered.enter_clip) editor.enter_clip(*gathered.enter_clip);
}

}  // namespace vesk::editor::canvas
