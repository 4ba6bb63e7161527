/*
 * Resolves a record request against a transport reading into absolute start and stop frames, then
 * collects timed parameter and note samples until the take is fetched or discarded. arm resolves,
 * starts the capture and publishes the armed take, in that order; write and note_on_stream then
 * feed the capture, and both pass admit, which decides what is kept. recording_mutex_ guards the
 * capture and armed_mutex_ the armed take, and the two are never held together, so they need no
 * lock order. active_ is a relaxed flag for leaving early without a lock; the state behind it is
 * checked again under the mutex.
 */
#include "vesk_engine/edit/recorder.hpp"

#include <algorithm>
#include <cmath>

#include "dorvek_serial/text.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_engine/runtime/transport.hpp"

namespace vesk {

namespace {

// Absorbs rounding, so that a position a hair past a grid line still counts as on it. At beat
// 4.0000005 with a 4-beat grid from 0, the plain ceiling would wait until beat 8; less the
// tolerance it yields 4.
constexpr double kBeatTolerance = 0.000001;

// The eighteen division labels in table order, joined with ", ".
std::string division_list() {
  std::string out;
  for (const auto label : division_labels()) {
    if (!out.empty()) out += ", ";
    out += label;
  }
  return out;
}

// Tests against the remaining headroom before adding, because a wrapped sum would put a start or
// stop frame far in the past.
uint64_t saturating_add(uint64_t a, uint64_t b) noexcept { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace

TransportSnapshot TransportSnapshot::of(const Transport& transport, float sample_rate) {
  TransportSnapshot s;
  if (const auto loop = transport.loop_range()) s.loop = std::pair{loop->start, loop->end};
  s.frame = transport.frames();
  s.beats = transport.beats();
  s.bar_start = transport.bar_start();
  s.bar_beats = transport.bar_beats();
  s.bpm = transport.bpm();
  s.sample_rate = sample_rate;
  s.playing = transport.playing();
  return s;
}

// There is no default case, so an error without a case here gives an empty text; arm passes this
// text on as its failure message.
std::string_view capture_error_text(CaptureError e) {
  switch (e) {
    case CaptureError::AlreadyRunning:
      return "a gesture capture is already running — stop_capture returns it (and frees the recorder) before "
             "another can start";
    case CaptureError::NotCapturing:
      return "nothing is being captured — call start_capture first, then perform, then stop_capture";
    case CaptureError::NoClock:
      return "no audio is running here, so there is no clock to stamp a performance against — capture records "
             "what is being played on a live patch";
  }
  return "";
}

std::string_view capture_error_debug(CaptureError e) {
  switch (e) {
    case CaptureError::AlreadyRunning: return "AlreadyRunning";
    case CaptureError::NotCapturing: return "NotCapturing";
    case CaptureError::NoClock: return "NoClock";
  }
  return "";
}

// ---- Arming ---------------------------------------------------------------------------------

RecordArm RecordArmSetting::arm(NodeId block) const {
  RecordArm a = arm_curve();
  a.into = block;
  return a;
}

// Leaves into at its default; arm(block) adds the block on top, so a setting shared by both kinds
// of take belongs here.
RecordArm RecordArmSetting::arm_curve() const {
  RecordArm a;
  a.div = div;
  a.quantize = quantize;
  a.length_bars = length_bars;
  return a;
}

// Refuses a stopped transport, an unknown grid or division, a clock that gives no frame count and
// a length of zero bars. The result holds absolute frames, so later tempo changes do not move it.
dorvek::Result<ArmedRecord, std::string> ArmedRecord::resolve(const RecordArm& arm, const TransportSnapshot& t) {
  using dorvek::serial::display_f32;
  if (!t.playing) {
    return dorvek::unexpected(
        std::string("the transport is stopped, so there is no grid line to start on — start the transport, then arm"));
  }
  const auto interval = arm.quantize.interval_beats(t.bar_beats);
  if (!interval) {
    return dorvek::unexpected(arm.quantize.debug() + " is not a grid this build can quantise to — the divisions are " +
                              division_list());
  }
  const auto per_pulse = beats_per_pulse(arm.div);
  if (!per_pulse) {
    return dorvek::unexpected(dorvek::serial::debug_str(arm.div) + " is not a division — the grid is " + division_list());
  }

  // The next grid line, measured from the bar start.
  double line = t.beats;
  if (*interval > 0 && std::isfinite(*interval) && std::isfinite(t.beats) && std::isfinite(t.bar_start)) {
    // Counts whole intervals from the bar start, not from beat 0. With the bar at 8, the position
    // at 9.3 and an interval of 1, ceil(1.3) is 2 and the line is beat 10. An interval that is not
    // above zero skips this and starts at the current beat.
    line = t.bar_start + std::ceil((t.beats - t.bar_start) / *interval - kBeatTolerance) * *interval;
  }
  // target is where the transport will be when the wait ends and start_beat is the beat the take
  // begins on; they differ only across a loop wrap.
  double target = line;
  double start_beat = line;
  // A line at or past the loop end is where the loop wraps: the take starts on the loop start.
  if (t.loop && t.beats >= t.loop->first - kBeatTolerance && t.beats < t.loop->second - kBeatTolerance &&
      line >= t.loop->second - kBeatTolerance) {
    // The wait runs to the loop end even when the grid line lies further on. In a loop from 0 to
    // 8, at beat 6 with a 16-beat grid from 0, the line is 16, but the take starts after 2 beats,
    // on beat 0.
    target = t.loop->second;
    start_beat = t.loop->first;
  }

  const auto bad_clock = [&] {
    return dorvek::unexpected("the transport is at " + display_f32(t.bpm) + " BPM and " + display_f32(t.sample_rate) +
                              " Hz, which is not a clock a start frame can be computed from");
  };
  // The tolerance can leave the line slightly behind the position, hence the floor at zero. A NaN
  // passes through std::max as its first argument, and the next check rejects it.
  const double wait = std::max(target - t.beats, 0.0);
  // Written as a negated comparison so that a NaN tempo fails along with zero and negative ones,
  // before the division below.
  if (!std::isfinite(wait) || !(t.bpm > 0) || !std::isfinite(t.bpm)) return bad_clock();
  const double seconds = wait * 60.0 / t.bpm;
  const auto wait_frames = seconds_to_frames(seconds, t.sample_rate);
  if (!wait_frames) return bad_clock();

  ArmedRecord out;
  out.div = arm.div;
  out.length_bars = arm.length_bars;
  out.start = saturating_add(t.frame, *wait_frames);
  out.start_beat = start_beat;
  // The step that cycle_beats rounds an open-ended take to: the quantise interval, or one pulse of
  // the division when the start is not quantised.
  out.step_beats = *interval > 0 ? *interval : *per_pulse;
  out.into = arm.into;
  out.bpm = t.bpm;
  out.bar_beats = t.bar_beats;
  out.sample_rate = t.sample_rate;

  // Without a length, stop stays empty and the take runs until schedule_stop or a stop call ends
  // it.
  if (arm.length_bars) {
    const uint32_t bars = *arm.length_bars;
    if (bars == 0) return dorvek::unexpected(std::string("a take is at least one bar long, not zero"));
    const auto bad_length = [&] {
      return dorvek::unexpected(std::to_string(bars) + " bar(s) is not a length at " + display_f32(t.bpm) + " BPM");
    };
    // Two bars of 4 beats are 8 beats, which at 120 BPM is 4 seconds counted from the start frame,
    // not from the moment of arming.
    const double beats = static_cast<double>(t.bar_beats) * bars;
    if (!std::isfinite(beats)) return bad_length();
    const auto frames = seconds_to_frames(beats * 60.0 / t.bpm, t.sample_rate);
    if (!frames) return bad_length();
    out.stop = saturating_add(out.start, *frames);
  }
  return out;
}

double ArmedRecord::cycle_beats(double beats) const noexcept {
  if (length_bars && *length_bars != 0) return static_cast<double>(bar_beats) * *length_bars;
  if (!std::isfinite(start_beat) || !std::isfinite(beats) || !(step_beats > 0) || !std::isfinite(step_beats)) {
    return step_beats;
  }
  const double snapped = start_beat + std::round((beats - start_beat) / step_beats) * step_beats;
  const double length = snapped - start_beat;
  return length >= step_beats ? length : step_beats;
}

// An explicit stop is returned as it is. Otherwise the rounded length is converted at the tempo
// held in the take: 3 beats at 120 BPM and 48000 Hz end 72000 frames after start.
uint64_t ArmedRecord::punch_out(double beats) const noexcept {
  if (stop) return *stop;
  const double frames = std::round(cycle_beats(beats) * 60.0 / bpm * sample_rate);
  if (!(frames > 0)) return start;
  // The bound is 2 to the power 64; converting a double at or above it to uint64_t is undefined,
  // so it is tested before the cast.
  if (!(frames < 18446744073709551616.0)) return UINT64_MAX;
  return saturating_add(start, static_cast<uint64_t>(frames));
}

// ---- Recording ------------------------------------------------------------------------------

dorvek::Result<dorvek::Ok, CaptureError> GestureRecorder::start(CaptureRequest request) {
  if (!(request.sample_rate > 0) || !std::isfinite(request.sample_rate)) return dorvek::unexpected(CaptureError::NoClock);
  {
    std::lock_guard lock(recording_mutex_);
    // A second start is refused rather than replacing the capture, so the performance in progress
    // is kept.
    if (recording_) return dorvek::unexpected(CaptureError::AlreadyRunning);
    Recording r;
    // Must come before the move below, which empties the request it reads from.
    r.origin = request.start;
    r.request = std::move(request);
    recording_ = std::move(r);
  }
  active_.store(true, std::memory_order_relaxed);
  return dorvek::ok;
}

// Decides whether an event is kept, updating origin, last_frame and dropped as it goes. The caller
// must hold recording_mutex_.
bool GestureRecorder::admit(Recording& r, uint64_t frame) {
  if (r.clock_restarted) return false;
  // Without a requested start, the first event to get here sets the origin that all later frames
  // are measured from.
  if (!r.origin) {
    r.origin = frame;
  } else if (frame < *r.origin) {
    return false;
  }
  // The stop frame is exclusive: an event exactly on it is not part of the take.
  if (r.request.stop && frame >= *r.request.stop) return false;
  // Runs before the two limits below, so an event they refuse still extends the length of a take
  // that has no stop.
  r.last_frame = std::max(r.last_frame, frame);
  const float seconds = r.request.max_seconds > 0 ? r.request.max_seconds : 0.0f;
  const float limit_f = seconds * r.request.sample_rate;
  // Compared as float before the cast, since an out-of-range conversion is undefined. A duration
  // that is zero, negative or NaN gives a limit of 0, which admits only events on the origin frame
  // itself.
  const uint64_t limit = !(limit_f > 0) ? 0 : limit_f >= 18446744073709551616.0f ? UINT64_MAX : static_cast<uint64_t>(limit_f);
  if (frame - *r.origin > limit) return false;
  // Parameters and notes share one cap, and this is the only refusal counted in dropped.
  if (r.params.size() + r.notes.size() >= kCaptureSampleLimit) {
    ++r.dropped;
    return false;
  }
  return true;
}

void GestureRecorder::write(uint64_t frame, const CaptureTarget& target, bool from_editor, float value) {
  if (!std::isfinite(value) || !active_.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(recording_mutex_);
  // The flag was read without the lock, so stop or cancel may have emptied the recording since.
  if (!recording_) return;
  Recording& r = *recording_;
  if (r.request.from_editor && *r.request.from_editor != from_editor) return;
  // No target list accepts every target, while a list that is present but empty accepts none.
  if (r.request.targets && std::find(r.request.targets->begin(), r.request.targets->end(), target) == r.request.targets->end()) {
    return;
  }
  if (!admit(r, frame)) return;
  r.params.push_back(ParamSample{frame, target, value});
}

void GestureRecorder::note_on_stream(uint64_t frame, uint8_t key, bool on, std::optional<uint8_t> channel,
                                     float velocity) {
  if (key >= 128 || !active_.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(recording_mutex_);
  if (!recording_) return;
  Recording& r = *recording_;
  if (!r.request.notes) return;
  // Filters only when both sides name a channel; an event without one is let through.
  if (channel && r.request.channel && *channel != *r.request.channel) return;
  if (!admit(r, frame)) return;
  r.notes.push_back(NoteSample{frame, velocity, key, on});
}

// Moves last_frame on even when nothing is played, so silence counts towards the length. It
// returns true once the stop frame is reached but leaves the capture running; the caller has to
// fetch it.
bool GestureRecorder::tick(uint64_t frame) {
  if (!active_.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(recording_mutex_);
  if (!recording_) return false;
  recording_->last_frame = std::max(recording_->last_frame, frame);
  return recording_->request.stop && frame >= *recording_->request.stop;
}

void GestureRecorder::schedule_stop(uint64_t frame) {
  if (!active_.load(std::memory_order_relaxed)) return;
  uint64_t stop = frame;
  {
    std::lock_guard lock(recording_mutex_);
    if (recording_) {
      auto& s = recording_->request.stop;
      // A stop can only move earlier: with 96000 set, a call with 72000 gives 72000, and a later
      // call with 80000 changes nothing. The chosen frame is then copied to the armed take so that
      // both agree.
      s = s ? std::min(*s, frame) : frame;
      stop = *s;
    }
  }
  std::lock_guard lock(armed_mutex_);
  if (armed_) armed_->stop = stop;
}

// Clears the flag first so that new events turn away, then swaps the recording out under the lock
// and builds the result after releasing it. The armed take is dropped as well.
std::optional<Capture> GestureRecorder::stop() {
  active_.store(false, std::memory_order_relaxed);
  {
    std::lock_guard lock(armed_mutex_);
    armed_.reset();
  }
  std::optional<Recording> taken;
  {
    std::lock_guard lock(recording_mutex_);
    taken.swap(recording_);
  }
  if (!taken) return std::nullopt;
  Recording& r = *taken;
  uint64_t end = r.last_frame;
  if (r.request.stop) {
    // A set stop defines the length, however early the last event came.
    end = *r.request.stop;
  } else {
    for (const auto& s : r.params) end = std::max(end, s.frame);
    for (const auto& s : r.notes) end = std::max(end, s.frame);
  }
  Capture c;
  c.origin = r.origin.value_or(0);
  // A take ended before its start line has an end below its origin; it gets length 0 instead of a
  // wrapped difference.
  c.frames = end > c.origin ? end - c.origin : 0;
  c.params = std::move(r.params);
  c.notes = std::move(r.notes);
  c.dropped = r.dropped;
  c.sample_rate = r.request.sample_rate;
  c.clock_restarted = r.clock_restarted;
  return c;
}

std::optional<std::pair<ArmedRecord, Capture>> GestureRecorder::stop_record() {
  std::optional<ArmedRecord> take;
  {
    std::lock_guard lock(armed_mutex_);
    // Taken before stop is called, because stop clears armed_. A capture begun with start alone
    // has no armed take, so it gets nothing here and goes on running.
    take.swap(armed_);
  }
  if (!take) return std::nullopt;
  auto capture = stop();
  if (!capture) return std::nullopt;
  return std::pair{std::move(*take), std::move(*capture)};
}

void GestureRecorder::cancel() {
  active_.store(false, std::memory_order_relaxed);
  {
    std::lock_guard lock(recording_mutex_);
    recording_.reset();
  }
  std::lock_guard lock(armed_mutex_);
  armed_.reset();
}

// A failed resolve or start returns before armed_ is touched, so an earlier take stays as it was.
dorvek::Result<ArmedRecord, std::string> GestureRecorder::arm(const RecordArm& arm, const TransportSnapshot& t) {
  auto resolved = ArmedRecord::resolve(arm, t);
  if (!resolved) return resolved;
  CaptureRequest request;
  request.start = resolved->start;
  request.stop = resolved->stop;
  request.sample_rate = t.sample_rate;
  request.max_seconds = 600;
  request.channel = arm.channel;
  request.notes = true;
  // Events flagged as coming from the editor are left out; targets stays unset, so every other
  // parameter write counts.
  request.from_editor = false;
  if (auto started = start(std::move(request)); !started) {
    return dorvek::unexpected(std::string(capture_error_text(started.error())));
  }
  std::lock_guard lock(armed_mutex_);
  armed_ = *resolved;
  return resolved;
}

std::optional<ArmedRecord> GestureRecorder::armed() const {
  std::lock_guard lock(armed_mutex_);
  return armed_;
}

size_t GestureRecorder::notes_recorded() const {
  std::lock_guard lock(recording_mutex_);
  if (!recording_) return 0;
  // Counts only the note-on edges, so a key pressed and released is one note.
  return static_cast<size_t>(
      std::count_if(recording_->notes.begin(), recording_->notes.end(), [](const NoteSample& n) { return n.on; }));
}

// Makes admit refuse everything that follows, since new frame numbers can't be measured against
// the old origin. Samples already held are kept, and the capture carries the flag.
void GestureRecorder::clock_restarted() {
  if (!active_.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(recording_mutex_);
  if (recording_) recording_->clock_restarted = true;
}

}  // namespace vesk
