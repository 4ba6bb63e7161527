// Live telemetry: what the view wants live, and the stores the shell's readings land in.

#include "vesk_editor/editor/live.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/place/insert.hpp"

namespace vesk::editor {

namespace {

// Edges count, so two rectangles that only touch still meet.
bool meets(const Rect& a, const Rect& view) {
  return a.x1 >= view.x0 && view.x1 >= a.x0 && view.y1 >= a.y0 && a.y1 >= view.y0;
}

// Written with negated comparisons so that a NaN edge counts as empty too.
bool empty_viewport(const Rect& r) { return !(r.x1 > r.x0) || !(r.y1 > r.y0); }

// A port of the block by name: among its ports of that direction first, else any.
std::optional<PortId> port_named(const NodeRecord& node, std::string_view name, PortDir dir) {
  if (auto port = node.ports.port_by_name_and_dir(name, dir)) return port;
  return node.ports.port_by_name(name);
}

// A count of samples from a real number: rounded, at least 1, at most the 32-bit ceiling; a value
// that is not a number gives 1.
uint32_t sample_count(double samples) {
  if (std::isnan(samples)) return 1;
  const double rounded = std::round(samples);
  // The upper and lower bounds are tested before the cast, because converting a double outside the
  // 32-bit range is undefined behaviour.
  if (rounded >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
    return std::numeric_limits<uint32_t>::max();
  if (rounded < 1.0) return 1;
  return static_cast<uint32_t>(rounded);
}

// The first knob of the kind that is a setting.
const KnobSpec* setting_knob(const ModuleSpec& spec) {
  // The result points into spec and is valid only as long as spec is; null means the kind has no
  // such knob.
  for (const PortSpec& port : spec.ports)
    if (port.knob && port.knob->modulation == Modulation::Structural) return &*port.knob;
  return nullptr;
}

}  // namespace

// ---- Screen ----

bool Screen::shows(NodeId node) const {
  // Without rects there is no view to test against and everything is shown. With rects, a block
  // missing from the map, such as one from another scope, is hidden.
  if (!rects) return true;
  const auto it = rects->find(node);
  return it != rects->end() && meets(it->second, view);
}

bool Screen::shows_cable(const Document& document, const Edge& edge) const {
  if (!rects) return true;
  const std::optional<NodeId> from = document.port_owner(edge.from);
  const std::optional<NodeId> to = document.port_owner(edge.to);
  if (!from || !to) return false;
  const auto a = rects->find(*from);
  const auto b = rects->find(*to);
  if (a == rects->end() || b == rects->end()) return false;
  // The box spans both end blocks, so a cable that crosses the view between two hidden blocks
  // still counts. With blocks at x 0 to 10 and 90 to 100 and a view from 40 to 60 at the same
  // height, the box runs from 0 to 100 and meets the view.
  const Rect box{std::min(a->second.x0, b->second.x0), std::min(a->second.y0, b->second.y0),
                 std::max(a->second.x1, b->second.x1), std::max(a->second.y1, b->second.y1)};
  return meets(box, view);
}

// The result tells whether there is room for more, not whether the port went in: the add that
// fills the last place returns false. A repeated port takes no place, and ports_ keeps the order
// of first adding.
bool Wanted::add(PortId port) {
  if (full()) return false;
  if (seen_.insert(port).second) ports_.push_back(port);
  return !full();
}

// How many samples one trace point covers. At a rate of 48000, audio gives 48000 / 12000 = 4, a
// gate 96000 / 202 = 475.2, rounded to 475, and the other signals 144000 / 202, rounded to 713. A
// NaN or tiny rate gives 1 through sample_count.
uint32_t trace_stride(Signal signal, float rate) {
  const double r = rate;
  switch (signal) {
    case Signal::Any:
    case Signal::Audio: return sample_count(r / 12000.0);
    case Signal::Gate: return sample_count(2.0 * r / 202.0);
    default: return sample_count(3.0 * r / 202.0);
  }
}

// ---- The plain bodies ----

std::vector<std::string> LiveBodies::probes(const ModuleSpec&, const NodeRecord&) const { return {}; }

void LiveBodies::push(Trace& trace, PortId port, Signal signal, std::span<const float> samples,
                      float seconds_per_point, std::optional<float> level) const {
  // Samples from two ports must not end up in one trace, so a change of port empties it first. For
  // the same port the new samples are appended to those already held.
  if (trace.port != port) trace.clear();
  trace.port = port;
  trace.signal = signal;
  trace.seconds_per_point = seconds_per_point;
  trace.samples.insert(trace.samples.end(), samples.begin(), samples.end());
  trace.level = level;
}

void LiveBodies::absorb(DisplayState& state, const telemetry::DisplayFrame& frame) const {
  state.absorb(frame);
}

// ---- What the view wants ----

std::optional<Screen> Editor::screen() const {
  // No usable view area gives nullopt, which watched() takes to mean that everything is shown.
  if (empty_viewport(view_rect)) return std::nullopt;
  const BlockGeometry geometry(*registry, *seats);
  const Pos origin{view_rect.x0, view_rect.y0};
  const NodeId scope = current_scope();
  Screen screen;
  screen.rects.emplace();
  for (const auto& [id, record] : builder.doc().nodes) {
    // Only blocks directly inside the current scope get a rectangle, and Screen::shows hides the
    // rest.
    if (record.owner != scope) continue;
    // The canvas rectangle is then mapped to the view as pan + zoom * coordinate: with pan 10 and
    // zoom 2, x 30 lands at 70.
    const Rect r = geometry.block_rect_as(record, 0, origin);
    (*screen.rects)[id] = Rect{pan.first + zoom * r.x0, pan.second + zoom * r.y0, pan.first + zoom * r.x1,
                               pan.second + zoom * r.y1};
  }
  // Widens the view by one cell at the current zoom on each side, so blocks just past the edge
  // already count as shown.
  const float grow = kCell * zoom;
  screen.view = Rect{view_rect.x0 - grow, view_rect.y0 - grow, view_rect.x1 + grow, view_rect.y1 + grow};
  return screen;
}

Watched Editor::watched() const {
  const std::optional<Screen> on = screen();
  const Screen all;  // everything shown
  const Screen& s = on ? *on : all;
  Watched w;
  w.ports = live_ports_on(s);
  // Uses the same signal and sample rate as set_trace, so the stride asked for here matches the
  // time per point worked out there.
  if (const std::optional<PortId> port = probe.probed()) w.trace = TraceRequest{*port, trace_stride(signal_of(*port), sample_rate)};
  w.displays = display_ports_on(s);
  return w;
}

Signal Editor::signal_of(PortId port) const { return place::port_signal(builder.doc(), *registry, port); }

// Wanted has limited room, so the order is a priority: the probed port, one poly output for each
// block that is its own voice source, the ports of shown blocks, clock outputs of hidden ones, and
// last the sources of visible cables.
std::vector<PortId> Editor::live_ports_on(const Screen& screen) const {
  const Document& document = builder.doc();
  Wanted wanted;
  if (const std::optional<PortId> port = probe.probed()) wanted.add(*port);
  for (const auto& [id, record] : document.nodes) {
    if (wanted.full()) break;
    if (document.voiced_by(id) != id) continue;
    for (const PortEntry& port : record.ports.entries)
      if (port.dir == PortDir::Output && document.is_poly(port.id)) {
        wanted.add(port.id);
        // One poly output per block is enough here; the others can still come in through probes or
        // cables.
        break;
      }
  }
  for (const auto& [id, record] : document.nodes) {
    if (wanted.full()) break;
    const ModuleSpec* spec = registry->get(record.kind);
    if (!spec) continue;
    // The block whose clip is open is treated as shown even when it lies outside the view.
    if (screen.shows(id) || open_clip == id) {
      for (const std::string& name : bodies->probes(*spec, record))
        if (auto port = port_named(record, name, PortDir::Output)) wanted.add(*port);
      for (const PortSpec& declared : spec->ports)
        if (declared.dir == PortDir::Input && declared.signal == Signal::Gate)
          if (auto port = port_named(record, declared.name, PortDir::Input)) wanted.add(*port);
      continue;
    }
    // A hidden block is watched in this pass only for its clock, and only if its kind declares a
    // port of that name and the bodies list it among their probes.
    const bool clocked = std::any_of(spec->ports.begin(), spec->ports.end(),
                                     [](const PortSpec& p) { return p.name == "clock"; });
    if (!clocked) continue;
    const std::vector<std::string> names = bodies->probes(*spec, record);
    if (std::find(names.begin(), names.end(), "clock") == names.end()) continue;
    if (auto port = port_named(record, "clock", PortDir::Output)) wanted.add(*port);
  }
  for (const Edge& edge : document.edges) {
    if (wanted.full()) break;
    // Several cables from one output add the same port, which Wanted stores once.
    if (screen.shows_cable(document, edge)) wanted.add(edge.from);
  }
  return wanted.take();
}

std::vector<DisplayRequest> Editor::display_ports_on(const Screen& screen) const {
  std::vector<DisplayRequest> requests;
  for (const auto& [id, record] : builder.doc().nodes) {
    if (requests.size() >= kMaxWatched) break;
    const ModuleSpec* spec = registry->get(record.kind);
    if (!spec || spec->category != Category::Display || !spec->primary_out || !screen.shows(id)) continue;
    const std::optional<PortId> out = record.ports.port_by_name_and_dir(*spec->primary_out, PortDir::Output);
    if (!out) continue;
    const KnobSpec* knob = setting_knob(*spec);
    // The block's own setting wins over the knob's default; 0 stands in when the kind has no
    // setting knob.
    const float x = knob ? record.param(ControlId{knob->control}).value_or(knob->default_value) : 0.0f;
    DisplayRequest request{DisplayRequest::Spectrum{}, id, *out};
    // The kind of reading follows the module id. A display with any other id gets a spectrum,
    // sized from its knob or 1024 without one.
    if (spec->id == "scope") request.kind = DisplayRequest::Scope{telemetry::scope_millis_at(x)};
    else if (spec->id == "xy") request.kind = DisplayRequest::Xy{};
    else if (spec->id == "vu") request.kind = DisplayRequest::Vu{};
    else request.kind = DisplayRequest::Spectrum{knob ? telemetry::size_at(x) : 1024u};
    requests.push_back(request);
  }
  return requests;
}

// ---- The stores ----

void Editor::set_live(std::map<PortId, shell::PortLive> readings) { set_live_at(std::move(readings), shell::LiveClock::now()); }

// Replaces the whole store, so a port absent from the new readings has no live value afterwards.
void Editor::set_live_at(std::map<PortId, shell::PortLive> readings, shell::Instant now) {
  for (auto& [port, reading] : readings) {
    const auto before = live.find(port);
    // Points into live, which therefore must stay untouched until every new reading has been
    // compared with its predecessor.
    const shell::PortLive* previous = before == live.end() ? nullptr : &before->second;
    reading.mark_rising(previous, now);
    reading.hold_shown(previous);
  }
  // Has to come before the move below, which empties readings.
  voice_watch.observe(builder.doc(), readings, now);
  live = std::move(readings);
}

void Editor::set_trace(PortId port, std::span<const float> samples) {
  const Signal signal = signal_of(port);
  // A NaN rate or one below 1 counts as 1, so the division cannot be by zero. For audio at 48000 a
  // point lasts 4 / 48000 seconds.
  const float rate = std::isnan(sample_rate) ? 1.0f : std::max(sample_rate, 1.0f);
  const float seconds = static_cast<float>(trace_stride(signal, sample_rate)) / rate;
  std::optional<float> level;
  // The level is the one last stored by set_live_at; a port without a reading is pushed with none.
  if (const auto it = live.find(port); it != live.end()) level = it->second.level();
  bodies->push(probe.trace, port, signal, samples, seconds, level);
}

void Trace::clear() {
  port.reset();
  signal = Signal::Any;
  samples.clear();
  seconds_per_point = 0;
  level.reset();
  cable.clear();
}

void Editor::clear_trace() { probe.trace.clear(); }

// The first frame for a block creates its display state through operator[].
void Editor::set_display(NodeId block, const telemetry::DisplayFrame& frame) { bodies->absorb(displays[block], frame); }

void Editor::set_output_levels(NodeId block, float first, float second) {
  OutputLevel& level = output_levels[block];
  // The held peak loses 3% per call, so its fall in time depends on how often levels arrive. From
  // 1.0, a first level of 0.5 leaves 0.97, while a louder one replaces it at once. A NaN only lets
  // it decay, and the second level does not affect it.
  const float decayed = level.held * 0.97f;
  level.held = std::isnan(first) ? decayed : std::max(decayed, first);
  level.first = first;
  level.second = second;
}

namespace {

// Sample views copied from another editor, as they were when copied; rebuilding keeps them.
class KeptSampleViews final : public SampleViews {
 public:
  explicit KeptSampleViews(std::map<NodeId, SampleView> views) : views_(std::move(views)) {}
  void rebuild(NodeId, uint16_t, const SampleRef*, WaveView) override {}
  // The pointer leads into this object's own map, which does not change after construction, so it
  // holds as long as the object does.
  const SampleView* view(NodeId block) const override {
    const auto it = views_.find(block);
    return it == views_.end() ? nullptr : &it->second;
  }

 private:
  std::map<NodeId, SampleView> views_;
};

}  // namespace

// Takes over the readings, rates and views of the other editor but not its probe trace.
void Editor::mirror_live(const Editor& shown) {
  live = shown.live;
  displays = shown.displays;
  output_levels = shown.output_levels;
  sample_rate = shown.sample_rate;
  tempo = shown.tempo;
  beats_per_bar = shown.beats_per_bar;
  transport_playing = shown.transport_playing;
  wave_views = shown.wave_views;
  std::map<NodeId, SampleView> views;
  // Walks this editor's own document, so only blocks that exist here get a view, and those the
  // other editor has no view for are left out.
  for (const auto& [id, record] : builder.doc().nodes)
    if (const SampleView* view = shown.sample_view(id)) views.emplace(id, *view);
  sample_views = std::make_shared<KeptSampleViews>(std::move(views));
}

}  // namespace vesk::editor
