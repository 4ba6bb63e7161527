#pragma once
// Probes: measurements of chosen ports carried from the audio thread to the interface.
//
// The `ProbeRegistry` lives on the interface side. A subscriber names a port and a `ProbeShape`
// and gets a `ProbeHandle`; the compiler hands the registry every new plan's `ProbeMap`
// (`bind_plan`), which turns each subscription into a `ProbeBinding` for that plan; between
// compiles `publish` (once per interface frame) sends the running plan a fresh binding list
// whenever subscriptions changed. A binding still live on the audio side travels as a placeholder
// and takes over the live binding's picture and trace there (`inherit`), so a running scope sweep
// survives a new subscription.
//
// On the audio thread, after the block's steps, the probe pass (`run_probes`) installs a waiting
// list, measures every binding's slot into its cells (peak, RMS, last, per-voice cells), folds the
// samples into its picture or trace, and runs the cable trace. Lists come back through a ring and
// are freed by the next `publish` (or with their plan). The audio side takes no lock and
// allocates nothing; the inbox locks are taken on the interface side only.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_contract/telemetry/cells.hpp"
#include "vesk_contract/telemetry/probe.hpp"
#include "vesk_engine/runtime/arena.hpp"
#include "vesk_engine/runtime/picture.hpp"
#include "vesk_engine/runtime/ring.hpp"
#include "vesk_engine/runtime/tap.hpp"
#include "vesk_engine/runtime/wire.hpp"

namespace vesk {

struct Plan;
struct PoolView;

using telemetry::ProbeChannel;
using telemetry::ProbeId;
using telemetry::ProbeShape;
using telemetry::ProbeStatus;

// Where ports live in one plan, as the registry locates its subscriptions.
struct ProbeMap {
  std::vector<uint32_t> set_sizes;  // per voice set: its per-voice slots
  uint32_t shared_slots = 0;
  bool overflowed = false;  // the voice sets did not fit: every port fails to locate
  std::shared_ptr<const std::map<PortId, uint32_t>> port_slots;
  std::unordered_map<PortId, PortId> aliases;  // a port whose signal lives in another port's slot
  std::unordered_map<PortId, uint32_t> voice_sets;  // ports inside a voice set
  float sample_rate = 48000;

  struct Located {
    uint32_t slot = 0;   // the slot reference
    uint32_t index = 0;  // the shared slot, or the offset inside one voice
    std::optional<uint64_t> voice_set;
  };
  // Where `port` lives (aliases first); nothing when it has no slot; an arena error when the layout
  // overflowed or the slot lies outside it.
  dorvek::Result<std::optional<Located>, ArenaError> locate(PortId port) const;
};

// One bound subscription on the audio side. Its picture and trace are its payload.
struct ProbeBinding {
  std::optional<uint64_t> voice_set;
  std::unique_ptr<Picture> picture;
  std::shared_ptr<telemetry::ProbeShared> shared;
  ProbeId id = 0;
  std::optional<ProbeTrace> trace;
  uint32_t slot = 0;    // a slot reference
  uint8_t channel = 0;  // the trace's channel: 0 left, else right
  bool inherit = false;  // a placeholder: takes over the live binding with the same id

  // What this binding last wrote into the scalar cells, as bits, and which of them it wrote: only
  // this binding writes them while it runs, so a block that reads the same values leaves the
  // cells (and their cache line) alone. Audio side; travels with the payload.
  struct Written {
    uint32_t peak = 0, rms = 0, last = 0;
    uint8_t known = 0;  // kPeak | kRms | kLast: the fields that hold what the cells hold
    static constexpr uint8_t kPeak = 1, kRms = 2, kLast = 4, kAll = 7;
    // All three, written from a held slot's one value (the last): that value alone gives them.
    static constexpr uint8_t kHeld = kAll | 8;
  } written;
  // The voice cells whose active gate this binding may have left open (bit v for cell v): the
  // others are closed already and are not touched again. All of them at first, since a binding of
  // an earlier plan may have opened any.
  uint32_t open_voices = ~uint32_t{0};

  // Measures a shared slot: peak, RMS and last, then the picture and trace.
  // audio thread: no lock, no allocation
  void push(const PoolView& view) noexcept;
  // Measures voice `voice` (below 32) of a voice-relative slot into its voice cell.
  void push_voice(const PoolView& view, uint32_t voice, uint32_t base) noexcept;
  // No voice sounds: last from the voice at `base`, the trace fed flat at its last sample.
  void push_resting(const PoolView& view, uint32_t base) noexcept;
  // The picture, then the trace from the binding's channel.
  void fold(std::span<const float> left, std::span<const float> right) noexcept;
};

// Always in ascending id.
using ProbeList = std::vector<ProbeBinding>;

// Moves the payload of every live binding of `old` into the placeholder with its id in `next`.
// audio thread: no lock, no allocation
void inherit(ProbeList& next, ProbeList& old) noexcept;

// The plan's end of the registry's rings.
struct ProbeInlet {
  std::optional<WireTap> wire;
  std::shared_ptr<SpscRing<ProbeList>> sets;     // lists arriving
  std::shared_ptr<SpscRing<ProbeList>> retired;  // lists going back
};

// What `bind_plan` hands the plan.
struct PlanProbes {
  ProbeInlet inlet;
  ProbeList bindings;
};

// The probe pass of one block (after the step lists): hand-over, bindings, cable trace.
// audio thread: no lock, no allocation
void run_probes(Plan& plan, const PoolView& view) noexcept;

// Whether the probe pass measures eight frames at a time with AVX2 (where the processor has it;
// four at a time without). The peak is the same either way; the sum of squares may differ in its
// last double bits, as any order of the additions would. Tests switch it to run both ways.
extern bool probe_avx2;

// Holds at most one reader of a subscription's frames, taken out by its handle.
struct FrameInbox {
  std::mutex mutex;
  std::optional<DisplayReader> reader;
};
// Holds at most one consumer of a subscription's trace.
struct TraceInbox {
  std::mutex mutex;
  std::shared_ptr<SpscRing<MinMax>> consumer;
};

// One subscription, registry side.
struct Subscription {
  ProbeShape shape;
  std::shared_ptr<telemetry::ProbeShared> shared;
  std::shared_ptr<TraceInbox> trace_inbox;
  std::shared_ptr<FrameInbox> frame_inbox;
  PortId port;

  // A binding with a fresh picture or trace (its reader or consumer put into the inbox); marks
  // the subscription bound. Interface side.
  ProbeBinding payload(ProbeId id, uint32_t slot, std::optional<uint64_t> voice_set, float sample_rate) const;
};

// What the interface reads of one subscription.
class ProbeHandle {
 public:
  struct Voice {
    uint32_t index = 0;
    float peak = 0;
    float last = 0;
    bool operator==(const Voice&) const = default;
  };

  ProbeHandle(ProbeId id, PortId port, std::shared_ptr<telemetry::ProbeShared> shared,
              std::shared_ptr<TraceInbox> trace_inbox, std::shared_ptr<FrameInbox> frame_inbox);
  ProbeHandle(ProbeHandle&&) noexcept = default;
  ProbeHandle& operator=(ProbeHandle&&) noexcept = default;

  ProbeId id() const noexcept { return id_; }
  PortId port() const noexcept { return port_; }
  float peak() const noexcept { return shared_->peak.get(); }
  float rms() const noexcept { return shared_->rms.get(); }
  float last() const noexcept { return shared_->last.get(); }
  ProbeStatus status() const noexcept { return static_cast<ProbeStatus>(shared_->status.get()); }
  bool is_per_voice() const noexcept { return shared_->per_voice.is_enabled(); }
  // The voice cells measured in the last block, by voice index.
  std::vector<Voice> voices() const;
  // The newest frame of the subscription's picture (switching to a newer picture's channel when a
  // plan made one), or null without a picture. Valid until the next call.
  const telemetry::DisplayFrame* frame();
  // Appends every min/max pair the trace produced since the last call (switching to a newer
  // plan's trace ring first); answers how many.
  size_t trace(std::vector<MinMax>& out);

 private:
  ProbeId id_;
  PortId port_;
  std::shared_ptr<telemetry::ProbeShared> shared_;
  std::shared_ptr<TraceInbox> trace_inbox_;
  std::shared_ptr<FrameInbox> frame_inbox_;
  std::shared_ptr<SpscRing<MinMax>> trace_;
  std::optional<DisplayReader> reader_;
};

// Interface thread; `bind_tap`, `bind_plan` and `set_tap` on the thread that compiles.
class ProbeRegistry {
 public:
  static constexpr size_t kListRing = 4;

  ProbeHandle subscribe(PortId port, ProbeShape shape);
  void unsubscribe(ProbeId id);
  // Sends the running plan a new binding list when subscriptions changed; true when one was sent.
  bool publish();

  // The bindings of every subscription the new plan can locate (a subscription whose port has no
  // slot is marked missing and dropped), the plan's inlet with new rings, and its cable trace.
  dorvek::Result<PlanProbes, ArenaError> bind_plan(const ProbeMap& map);
  // The tap's binding in a new plan: none without a tap request; none, with the recording's
  // `missing` raised, when the tapped port has no slot in the plan.
  dorvek::Result<std::optional<TapBinding>, ArenaError> bind_tap(
      const std::map<PortId, uint32_t>& port_slots, const std::unordered_map<PortId, uint32_t>& voice_sets,
      const Arena& arena, uint64_t slot_frames);
  // The armed tap's request that every later compile binds (nothing: no tap).
  void set_tap(std::optional<TapRequest> request) { tap_ = std::move(request); }

  // ---- Cable trace (wire.cpp) ----
  // Turns the cable trace on with a bucket ring of `capacity` from the next plan on.
  void trace_wires(size_t capacity);
  // Follows `watch` (nothing: no port), once per interface frame; a command that did not fit in
  // the ring is sent again by the next call.
  void watch_wire(std::optional<WireWatch> watch);
  // Appends the buckets of the current watch; answers the watched port, or nothing (and takes
  // nothing) while no port is watched.
  std::optional<PortId> drain_wire(std::vector<MinMax>& out);

 private:
  struct Outlet {
    ProbeMap map;
    std::shared_ptr<SpscRing<ProbeList>> sets;     // produced here
    std::shared_ptr<SpscRing<ProbeList>> retired;  // consumed here
  };
  // The command that makes a plan of `map` follow the current watch.
  WireCmd wire_command(const ProbeMap& map) const;

  std::optional<Outlet> outlet_;
  std::optional<Wire> wire_;
  ProbeId next_id_ = 0;
  std::map<ProbeId, Subscription> subscriptions_;
  std::optional<TapRequest> tap_;
  std::set<ProbeId> live_;
  bool dirty_ = false;
};

}  // namespace vesk
