#include "vesk_engine/runtime/probe.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "vesk_engine/runtime/executor.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_engine/runtime/pool.hpp"
#include "vesk_engine/runtime/retire.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"
#include "vesk_node/simd.hpp"

namespace vesk {

bool probe_avx2 = simd::wide();

using dorvek::unexpected;

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::optional<ArenaError> slot_error(uint32_t ref, std::span<const uint32_t> set_sizes, uint32_t shared,
                                     bool overflowed) {
  if (overflowed) return ArenaError::full();
  return Arena::outside(ref, set_sizes, shared);
}

// The larger of the peak so far and |x|; a NaN sample never wins.
void widen(float& peak, float x) noexcept {
  if (std::fabs(x) > peak) peak = std::fabs(x);
}

// A block's measure over both channels: the peak (the largest |x|, from 0) and, when asked, the
// sum of the squares in double precision (each square exact, a float's square fitting a double).
struct Measure {
  float peak = 0;
  double squares = 0;
};

// The low and high half of the N floats x, loaded from p, as doubles (at eight lanes each half
// widened straight from memory).
template <size_t N>
VESK_SIMD_INLINE void halves(const float* p, simd::Floats<N> x, simd::Doubles<N / 2>& low,
                             simd::Doubles<N / 2>& high) noexcept {
  if constexpr (N == 4) {
    low = simd::low_doubles(x), high = simd::high_doubles(x);
  } else {
    low = simd::widen(simd::Floats<4>::load(p)), high = simd::widen(simd::Floats<4>::load(p + 4));
  }
}

// `Measure` of frames [0, n), N frames a lane group: every lane keeps a peak of its own (the
// processor's max takes the second operand on NaN, so a NaN sample never wins) and the squares go
// into four sums of doubles, summed at the end; the frames past the last group one by one. With
// `kTwin` the right channel holds the left's bits and only the left is read: its sums stand for
// the right's too, and doubling them is exact, so the result has the same bits as reading both.
template <size_t N, bool kSquares, bool kTwin>
VESK_SIMD_INLINE Measure measure(const float* left, const float* right, size_t n) noexcept {
  using F = simd::Floats<N>;
  using D = simd::Doubles<N / 2>;
  F most = F::zero();
  D s0 = D::zero(), s1 = D::zero(), s2 = D::zero(), s3 = D::zero();
  size_t i = 0;
#pragma GCC unroll 2
  for (; i + N <= n; i += N) {
    const F l = F::load(left + i);
    most = max(abs(l), most);
    if constexpr (!kTwin) {
      const F r = F::load(right + i);
      most = max(abs(r), most);
      if constexpr (kSquares) {
        D r0, r1;
        halves<N>(right + i, r, r0, r1);
        s2 = s2 + r0 * r0, s3 = s3 + r1 * r1;
      }
    }
    if constexpr (kSquares) {
      D l0, l1;
      halves<N>(left + i, l, l0, l1);
      s0 = s0 + l0 * l0, s1 = s1 + l1 * l1;
    }
  }
  Measure m;
  // No lane's peak is NaN or negative, so the largest of them, taken pairwise, is what a walk over
  // the lanes would find.
  simd::Floats<4> q;
  if constexpr (N == 8)
    q = max(simd::low_half(most), simd::high_half(most));
  else
    q = most;
  q = max(q, simd::high_pair(q));
  q = max(q, simd::Floats<4>{__builtin_shufflevector(q.v, q.v, 1, 1, 1, 1)});
  m.peak = q.v[0];
  if constexpr (kSquares) {
    const D ls = s0 + s1;
    const D sum = kTwin ? ls + ls : ls + (s2 + s3);
    for (size_t k = 0; k < N / 2; ++k) m.squares += sum.lane(k);
  }
  for (; i < n; ++i) {
    const float r = kTwin ? left[i] : right[i];
    widen(m.peak, left[i]);
    widen(m.peak, r);
    if constexpr (kSquares) m.squares += double{left[i]} * double{left[i]} + double{r} * double{r};
  }
  return m;
}

// What one block of a slot reads as: its peak over both channels, the RMS over both (when asked)
// and the last frame of the left channel.
struct Reading {
  float peak = 0;
  float rms = 0;
  float last = 0;
};

// Whether the executor marked a slot as holding one value in every frame of both channels, or as
// twin channels (with the marks in use, as the executor reads them).
bool held_at(const PoolView& view, uint32_t slot) noexcept {
  return held_marks && view.marked(slot, kMarkHeld);
}
bool twins_at(const PoolView& view, uint32_t slot) noexcept {
  return held_marks && view.marked(slot, kMarkTwin);
}

// A held slot reads from its one value v alone: its peak is |v| (0 for NaN), the mean of its 2n
// equal squares is v² (the f32 root of the double sum is |v| exactly, as the root of v² is), and
// its last frame is v.
template <bool kSquares>
Reading held_reading(float v) noexcept {
  Reading r;
  r.last = v;
  widen(r.peak, v);
  if constexpr (kSquares) r.rms = static_cast<float>(std::sqrt(double{v} * double{v}));
  return r;
}

// Any other slot over its n frames (at least 1), N frames a lane group: a twin slot from its left
// channel, else both.
template <size_t N, bool kSquares>
VESK_SIMD_INLINE Reading measured_in(const PoolView& view, uint32_t slot, size_t n) noexcept {
  const float* left = view.left(slot);
  const float* right = view.right(slot);
  const Measure m = twins_at(view, slot) ? measure<N, kSquares, true>(left, right, n)
                                         : measure<N, kSquares, false>(left, right, n);
  Reading r;
  r.peak = m.peak;
  if constexpr (kSquares) r.rms = static_cast<float>(std::sqrt(m.squares / (2.0 * static_cast<double>(n))));
  r.last = left[n - 1];
  return r;
}
template <bool kSquares>
VESK_SIMD_WIDE Reading measured_8(const PoolView& view, uint32_t slot, size_t n) noexcept {
  const Reading r = measured_in<8, kSquares>(view, slot, n);
  simd::leave_wide();
  return r;
}
// At the width `probe_avx2` chooses.
template <bool kSquares>
Reading measured(const PoolView& view, uint32_t slot, size_t n) noexcept {
  return probe_avx2 ? measured_8<kSquares>(view, slot, n) : measured_in<4, kSquares>(view, slot, n);
}

template <bool kSquares>
Reading read_slot(const PoolView& view, uint32_t slot, size_t n) noexcept {
  return held_at(view, slot) ? held_reading<kSquares>(view.left(slot)[n - 1]) : measured<kSquares>(view, slot, n);
}

// A binding without payload that takes over the live one on the audio side.
ProbeBinding placeholder(const Subscription& s, ProbeId id, const ProbeMap::Located& at) {
  ProbeBinding b;
  b.voice_set = at.voice_set;
  b.shared = s.shared;
  b.id = id;
  b.slot = at.slot;
  b.inherit = true;
  return b;
}

}  // namespace

// ---- Map ----------------------------------------------------------------------------------------

dorvek::Result<std::optional<ProbeMap::Located>, ArenaError> ProbeMap::locate(PortId port) const {
  if (const auto alias = aliases.find(port); alias != aliases.end()) port = alias->second;
  if (!port_slots) return std::optional<Located>{};
  const auto found = port_slots->find(port);
  if (found == port_slots->end()) return std::optional<Located>{};
  const uint32_t ref = found->second;
  if (auto error = slot_error(ref, set_sizes, shared_slots, overflowed)) return unexpected(*error);
  Located at{ref, slot_ref::is_voice(ref) ? slot_ref::index(ref) : ref, std::nullopt};
  if (const auto set = voice_sets.find(port); set != voice_sets.end()) at.voice_set = set->second;
  return std::optional<Located>{at};
}

// ---- Subscriptions and handles ------------------------------------------------------------------

ProbeBinding Subscription::payload(ProbeId id, uint32_t slot, std::optional<uint64_t> voice_set,
                                   float sample_rate) const {
  shared->status.set(static_cast<uint8_t>(ProbeStatus::Bound));
  shared->per_voice.set_enabled(slot_ref::is_voice(slot));
  ProbeBinding b;
  b.voice_set = voice_set;
  b.shared = shared;
  b.id = id;
  b.slot = slot;
  const auto show = [&](std::pair<std::unique_ptr<Picture>, DisplayReader> made) {
    b.picture = std::move(made.first);
    std::lock_guard lock(frame_inbox->mutex);
    frame_inbox->reader = std::move(made.second);
  };
  std::visit(Overloaded{
                 [](const telemetry::shape::Scalar&) {},
                 [&](const telemetry::shape::Spectrum& s) { show(spectrum_picture(s.size, sample_rate)); },
                 [&](const telemetry::shape::Scope& s) { show(scope_picture(s.millis, sample_rate)); },
                 [&](const telemetry::shape::Xy&) { show(xy_picture()); },
                 [&](const telemetry::shape::Levels&) { show(levels_picture()); },
                 [&](const telemetry::shape::Trace& t) {
                   auto ring = std::make_shared<SpscRing<MinMax>>(std::max<uint64_t>(t.capacity, 1));
                   b.trace = ProbeTrace{ring, MinMaxWindow{.decimation = std::max<uint32_t>(t.decimation, 1)}};
                   b.channel = t.channel == ProbeChannel::Left ? 0 : 1;
                   std::lock_guard lock(trace_inbox->mutex);
                   trace_inbox->consumer = std::move(ring);
                 },
             },
             shape);
  return b;
}

ProbeHandle::ProbeHandle(ProbeId id, PortId port, std::shared_ptr<telemetry::ProbeShared> shared,
                         std::shared_ptr<TraceInbox> trace_inbox, std::shared_ptr<FrameInbox> frame_inbox)
    : id_(id),
      port_(port),
      shared_(std::move(shared)),
      trace_inbox_(std::move(trace_inbox)),
      frame_inbox_(std::move(frame_inbox)) {}

std::vector<ProbeHandle::Voice> ProbeHandle::voices() const {
  std::vector<Voice> out;
  for (uint32_t v = 0; v < telemetry::kProbeVoices; ++v) {
    const telemetry::VoiceCells& cell = shared_->voices[v];
    if (cell.live.is_enabled()) out.push_back({v, cell.peak.get(), cell.last.get()});
  }
  return out;
}

const telemetry::DisplayFrame* ProbeHandle::frame() {
  {
    std::lock_guard lock(frame_inbox_->mutex);
    if (frame_inbox_->reader) {
      reader_ = std::move(frame_inbox_->reader);
      frame_inbox_->reader.reset();
    }
  }
  if (!reader_) return nullptr;
  return &reader_->read();
}

size_t ProbeHandle::trace(std::vector<MinMax>& out) {
  {
    std::lock_guard lock(trace_inbox_->mutex);
    if (trace_inbox_->consumer) trace_ = std::move(trace_inbox_->consumer);
  }
  if (!trace_) return 0;
  size_t taken = 0;
  while (std::optional<MinMax> pair = trace_->pop()) {
    out.push_back(*pair);
    ++taken;
  }
  return taken;
}

// ---- Registry -----------------------------------------------------------------------------------

ProbeHandle ProbeRegistry::subscribe(PortId port, ProbeShape shape) {
  const ProbeId id = next_id_++;
  Subscription s{std::move(shape), telemetry::ProbeShared::make(), std::make_shared<TraceInbox>(),
                 std::make_shared<FrameInbox>(), port};
  ProbeHandle handle(id, port, s.shared, s.trace_inbox, s.frame_inbox);
  subscriptions_.emplace(id, std::move(s));
  dirty_ = true;
  return handle;
}

void ProbeRegistry::unsubscribe(ProbeId id) {
  if (subscriptions_.erase(id)) dirty_ = true;
}

bool ProbeRegistry::publish() {
  if (!outlet_) return false;
  Retired<ProbeList>(*outlet_->retired).drain();
  if (!dirty_ || outlet_->sets->full()) return false;
  ProbeList list;
  list.reserve(subscriptions_.size());
  for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
    const auto& [id, sub] = *it;
    const auto at = outlet_->map.locate(sub.port);
    if (!at || !*at) {  // an arena error counts as missing here
      sub.shared->status.set(static_cast<uint8_t>(ProbeStatus::Missing));
      it = subscriptions_.erase(it);
      continue;
    }
    if (live_.contains(id))
      list.push_back(placeholder(sub, id, **at));
    else
      list.push_back(sub.payload(id, (*at)->slot, (*at)->voice_set, outlet_->map.sample_rate));
    ++it;
  }
  live_.clear();
  for (const ProbeBinding& b : list) live_.insert(b.id);
  if (!outlet_->sets->push(list)) return false;
  dirty_ = false;
  return true;
}

dorvek::Result<PlanProbes, ArenaError> ProbeRegistry::bind_plan(const ProbeMap& map) {
  PlanProbes out;
  out.bindings.reserve(subscriptions_.size());
  std::vector<ProbeId> missing;
  for (const auto& [id, sub] : subscriptions_) {
    const auto at = map.locate(sub.port);
    if (!at) return unexpected(at.error());
    if (!*at) {
      sub.shared->status.set(static_cast<uint8_t>(ProbeStatus::Missing));
      missing.push_back(id);
      continue;
    }
    out.bindings.push_back(sub.payload(id, (*at)->slot, (*at)->voice_set, map.sample_rate));
  }
  for (ProbeId id : missing) subscriptions_.erase(id);
  out.inlet.sets = std::make_shared<SpscRing<ProbeList>>(kListRing);
  out.inlet.retired = std::make_shared<SpscRing<ProbeList>>(kListRing);
  if (wire_) {
    wire_->buckets = std::make_shared<SpscRing<WireBucket>>(std::max<size_t>(wire_->capacity, 1));
    wire_->commands = std::make_shared<SpscRing<WireCmd>>(kWireCommands);
    wire_->pending = false;
    out.inlet.wire.emplace(wire_command(map), wire_->buckets, wire_->commands);
  }
  outlet_ = Outlet{map, out.inlet.sets, out.inlet.retired};
  live_.clear();
  for (const ProbeBinding& b : out.bindings) live_.insert(b.id);
  dirty_ = false;
  return out;
}

dorvek::Result<std::optional<TapBinding>, ArenaError> ProbeRegistry::bind_tap(
    const std::map<PortId, uint32_t>& port_slots, const std::unordered_map<PortId, uint32_t>& voice_sets,
    const Arena& arena, uint64_t slot_frames) {
  if (!tap_) return std::optional<TapBinding>{};
  const auto found = port_slots.find(tap_->port);
  if (found == port_slots.end()) {
    if (tap_->progress) tap_->progress->missing.store(true, std::memory_order_release);
    return std::optional<TapBinding>{};
  }
  if (auto error = slot_error(found->second, arena.set_slots, arena.shared, arena.full)) return unexpected(*error);
  std::optional<uint64_t> set;
  if (const auto s = voice_sets.find(tap_->port); s != voice_sets.end()) set = s->second;
  return std::optional<TapBinding>{TapBinding::bind(*tap_, found->second, set, slot_frames)};
}

// ---- Audio side ---------------------------------------------------------------------------------

void inherit(ProbeList& next, ProbeList& old) noexcept {
  size_t j = 0;
  for (ProbeBinding& b : next) {
    if (!b.inherit) continue;
    while (j < old.size() && old[j].id < b.id) ++j;
    if (j < old.size() && old[j].id == b.id) std::swap(b, old[j]);
  }
}

namespace {

uint32_t bits(float x) noexcept { return std::bit_cast<uint32_t>(x); }

// `push` at N lanes, inlined into the probe pass of that width.
template <size_t N>
VESK_SIMD_INLINE void push_shared(ProbeBinding& b, const PoolView& view) noexcept {
  using W = ProbeBinding::Written;
  ProbeBinding::Written& written = b.written;
  const uint32_t slot = b.slot;
  const size_t n = view.frames;
  const bool payload = b.picture || b.trace;
  if (n == 0) {
    if ((written.known & W::kPeak) && written.peak == 0 && !payload) return;
    if (!b.shared->enabled.is_enabled()) return;
    b.shared->peak.set(0);
    written.peak = 0, written.known = (written.known & W::kAll) | W::kPeak;
    b.fold({view.left(slot), 0}, {view.right(slot), 0});
    return;
  }
  // A held slot whose value is the one it held when this binding last wrote its cells from it
  // reads the same again: nothing to compute or write.
  const bool held = held_at(view, slot);
  const float last = view.left(slot)[n - 1];
  if (held && written.known == W::kHeld && written.last == bits(last) && !payload) return;
  const Reading r = held ? held_reading<true>(last) : measured_in<N, true>(view, slot, n);
  const bool same = (written.known & W::kAll) == W::kAll && written.peak == bits(r.peak) &&
                    written.rms == bits(r.rms) && written.last == bits(r.last);
  if (same && !payload) {
    if (held) written.known = W::kHeld;
    return;
  }
  telemetry::ProbeShared& cells = *b.shared;
  if (!cells.enabled.is_enabled()) return;
  if (!same) {
    cells.peak.set(r.peak);
    cells.rms.set(r.rms);
    cells.last.set(r.last);
    written = {bits(r.peak), bits(r.rms), bits(r.last), held ? W::kHeld : W::kAll};
  }
  if (payload) b.fold({view.left(slot), n}, {view.right(slot), n});
}

VESK_SIMD_WIDE void push_shared_8(ProbeBinding& b, const PoolView& view) noexcept {
  push_shared<8>(b, view);
  simd::leave_wide();
}

}  // namespace

void ProbeBinding::push(const PoolView& view) noexcept {
  if (probe_avx2)
    push_shared_8(*this, view);
  else
    push_shared<4>(*this, view);
}

void ProbeBinding::push_voice(const PoolView& view, uint32_t voice, uint32_t base) noexcept {
  if (voice >= telemetry::kProbeVoices || !shared->enabled.is_enabled()) return;
  telemetry::VoiceCells& cell = shared->voices[voice];
  const uint32_t at = slot_ref::resolve(slot, base);
  if (view.frames > 0) {
    const Reading r = read_slot<false>(view, at, view.frames);
    cell.peak.set(r.peak);
    cell.last.set(r.last);
  } else {
    cell.peak.set(0);
  }
  cell.live.set_enabled(true);
  open_voices |= uint32_t{1} << voice;
}

void ProbeBinding::push_resting(const PoolView& view, uint32_t base) noexcept {
  if (view.frames == 0) return;
  const uint32_t at = slot_ref::resolve(slot, base);
  const size_t last = view.frames - 1;
  const float value = view.left(at)[last];
  const bool same = (written.known & Written::kLast) && written.last == bits(value);
  if (same && !trace) return;
  if (!shared->enabled.is_enabled()) return;
  if (!same) {
    shared->last.set(value);
    written.last = bits(value), written.known = (written.known & Written::kAll) | Written::kLast;
  }
  if (trace) trace->feed_constant((channel == 0 ? view.left(at) : view.right(at))[last], view.frames);
}

void ProbeBinding::fold(std::span<const float> left, std::span<const float> right) noexcept {
  if (picture) fold_picture(*picture, left, right);
  if (trace) trace->feed(channel == 0 ? left : right);
}

namespace {

// The first sounding voice of a set, or nothing.
std::optional<uint32_t> first_sounding(const Plan& plan, const VoiceSet& set) noexcept {
  for (uint32_t v = set.first_voice; v < set.end_voice && v < plan.voices.size(); ++v)
    if (plan.voices[v].sounding) return v;
  return std::nullopt;
}

uint32_t base_of(const Plan& plan, uint32_t voice) noexcept {
  return voice < plan.voice_bases.size() ? plan.voice_bases[voice] : 0;
}

// Whether a binding on the silence slot, which nothing writes and which is always held and
// always read, would read the zeros it last wrote its cells from again: many ports without a
// cable read it (a sixth of the A64 patch's watched ports), and this is what `push` would find
// for them, without its calls.
VESK_SIMD_INLINE bool rests_silent(const ProbeBinding& b, const PoolView& view) noexcept {
  return b.slot == slot_ref::kSilence && b.written.known == ProbeBinding::Written::kHeld && view.frames > 0 &&
         !b.picture && !b.trace && b.written.last == bits(view.left(slot_ref::kSilence)[view.frames - 1]);
}

void push_voiced(const Plan& plan, ProbeBinding& b, const PoolView& view) noexcept {
  const VoiceSet* set = b.voice_set && *b.voice_set < plan.voice_sets.size() ? &plan.voice_sets[*b.voice_set] : nullptr;
  telemetry::ProbeShared& cells = *b.shared;
  const auto voices = static_cast<uint32_t>(plan.voices.size());
  for (uint32_t v = 0; v < voices; ++v) {
    if (set && plan.voices[v].sounding && v >= set->first_voice && v < set->end_voice)
      b.push_voice(view, v, base_of(plan, v));
    else if (v < telemetry::kProbeVoices && (b.open_voices >> v & 1u)) {
      cells.voices[v].live.set_enabled(false);
      b.open_voices &= ~(uint32_t{1} << v);
    }
  }
  if (!set) return;
  if (const auto v = first_sounding(plan, *set)) {
    if (cells.enabled.is_enabled() && (b.picture || b.trace)) {
      const uint32_t at = slot_ref::resolve(b.slot, base_of(plan, *v));
      b.fold({view.left(at), view.frames}, {view.right(at), view.frames});
    }
  } else if (set->end_voice > set->first_voice) {
    b.push_resting(view, base_of(plan, set->first_voice));
  }
}

// The bindings of the current list, N lanes wide.
template <size_t N>
VESK_SIMD_INLINE void bindings_pass(Plan& plan, const PoolView& pool) noexcept {
  // A copy nothing else can reach stays in registers across the cells' and bindings' stores.
  const PoolView view = pool;
  // Each binding reads a slot and its cells that the block's steps have long left: asking for
  // those of a binding a few places on lets the memory fetch them meanwhile.
  constexpr size_t kAhead = 8;
  const std::span<ProbeBinding> list(plan.probes);
  for (size_t i = 0; i < list.size(); ++i) {
    if (i + kAhead < list.size()) {
      const ProbeBinding& next = list[i + kAhead];
      if (!slot_ref::is_voice(next.slot) && view.frames > 0) __builtin_prefetch(view.left(next.slot) + view.frames - 1);
      __builtin_prefetch(&next.shared->enabled);
    }
    ProbeBinding& b = list[i];
    if (rests_silent(b, view)) continue;
    // A shared slot marked read already is what `claim_read` would find (and leave) there; any
    // other is claimed, and one that was not read is written from the next block on.
    const bool read = !slot_ref::is_voice(b.slot) && view.marked(b.slot, kMarkRead);
    if (!read && !plan.claim_read(b.slot, b.voice_set)) continue;
    if (slot_ref::is_voice(b.slot))
      push_voiced(plan, b, pool);
    else
      push_shared<N>(b, view);
  }
}

void bindings_pass_4(Plan& plan, const PoolView& view) noexcept { bindings_pass<4>(plan, view); }
VESK_SIMD_WIDE void bindings_pass_8(Plan& plan, const PoolView& view) noexcept {
  bindings_pass<8>(plan, view);
  simd::leave_wide();
}

}  // namespace

void run_probes(Plan& plan, const PoolView& view) noexcept {
  if (!plan.inlet) return;
  ProbeInlet& inlet = *plan.inlet;
  if (inlet.sets && inlet.retired)
    Retiring<ProbeList>(*inlet.sets, *inlet.retired).relay(plan.probes, [](ProbeList& next, ProbeList& old) noexcept {
      inherit(next, old);
    });
  if (probe_avx2)
    bindings_pass_8(plan, view);
  else
    bindings_pass_4(plan, view);
  if (inlet.wire) inlet.wire->run(plan, view);
}

}  // namespace vesk
