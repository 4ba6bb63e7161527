/*
 * Renders one node by itself, block by block, with inputs made from knobs, cables or feeds.
 * Construction gives each port its own stereo slot in one pool and prepares the node; process then
 * fills the input slots, runs the node and collects its marks and notes, and run repeats that
 * while recording the outputs. Slot 0 is the shared silence, so port slots count from 1. Apart
 * from structural knobs, a changed setting reaches the node at the next process.
 */
#include "vesk_node_testkit/rig.hpp"
#include "vesk_node_testkit/vector_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_node/denormal.hpp"
#include "vesk_node/input.hpp"
#include "vesk_node/sample/buffer.hpp"

namespace vesk::rig {

// The rig keeps pointers into the registry and its specs, so the registry must outlive it. Slots
// go to fixed inputs first, then tail inputs, then outputs: a kind with three tail inputs and one
// output uses 1 to 3 and then 4.
NodeRig::NodeRig(const Registry& registry, std::string_view kind, size_t tail_ports, size_t max_frames,
                 float sample_rate)
    : registry_(&registry), stride_(max_frames) {
  spec_ = registry.get(kind);
  DORVEK_ASSERT(spec_ != nullptr, "rig: the kind is not registered");
  tail_ = registry.variadic(kind);
  DORVEK_ASSERT(tail_ != nullptr || tail_ports == 0, "rig: the kind has no tail");
  ctx_.sample_rate = sample_rate;

  for (const ParamSpec& p : spec_->params) knobs_.push_back({p.name, p.default_value, p.control});
  uint32_t next_slot = 1;
  for (const PortSpec& p : spec_->ports) {
    if (p.dir == PortDir::Input) {
      Input in;
      in.name = std::string(p.name);
      in.spec = &p;
      in.knob = p.knob ? &*p.knob : nullptr;
      in.own_slot = next_slot++;
      inputs_.push_back(std::move(in));
    }
  }
  if (tail_ && tail_->dir == PortDir::Input) {
    for (size_t k = 0; k < tail_ports; ++k) {
      Input in;
      in.name = tail_->port_name(k);
      in.fader = tail_->lane_knob(k);
      if (in.fader) knobs_.push_back({in.fader->name, in.fader->default_value, in.fader->control});
      in.own_slot = next_slot++;
      inputs_.push_back(std::move(in));
    }
  }
  for (const PortSpec& p : spec_->ports)
    if (p.dir == PortDir::Output) outputs_.push_back({std::string(p.name), next_slot++, {}, {}});
  if (tail_ && tail_->dir == PortDir::Output)
    for (size_t k = 0; k < tail_ports; ++k) outputs_.push_back({tail_->port_name(k), next_slot++, {}, {}});

  lay_out(next_slot);

  owned_ = spec_->make();
  node_ = owned_.get();
  for (const ArraySpec& a : registry.arrays(kind))
    if (a.kind == ArrayKind::Steps) node_->set_array(a.control, a.default_values);
  for (const SampleDecl& s : registry.samples(kind)) {
    SampleBufferRef empty = SampleBuffer::empty();
    node_->set_sample(s.control, empty);
  }
  // Structural knobs reach the node through configure as well as through an input slot, so their
  // starting values must be sent once before the first block.
  for (const PortSpec& p : spec_->ports)
    if (p.knob && p.knob->modulation == Modulation::Structural)
      node_->configure(p.knob->control, knob(p.knob->control));
  // Room for a full outbox is taken here, so process can copy notes without allocating.
  if (NoteOutbox* box = node_->notes_out()) notes_.reserve(box->capacity());
}

// A bare node has no spec and no knobs: ports are named by position, and set_knob always ends in
// the fatal call. The rig does not own the node, which must outlive it.
NodeRig::NodeRig(Node& node, size_t inputs, size_t outputs, size_t max_frames, float sample_rate)
    : node_(&node), stride_(max_frames) {
  ctx_.sample_rate = sample_rate;
  uint32_t next_slot = 1;
  for (size_t i = 0; i < inputs; ++i) {
    Input in;
    in.name = std::to_string(i);
    in.own_slot = next_slot++;
    inputs_.push_back(std::move(in));
  }
  for (size_t o = 0; o < outputs; ++o) outputs_.push_back({std::to_string(o), next_slot++, {}, {}});
  lay_out(next_slot);
  if (NoteOutbox* box = node_->notes_out()) notes_.reserve(box->capacity());
}

// Sizes the buffers that process works in. A slot is stride_ left samples followed by stride_
// right ones. The pool starts at zero and no port is given slot 0, so that slot stays silent.
void NodeRig::lay_out(uint32_t slots) {
  pool_.assign(size_t{slots} * stride_ * 2, 0.0f);
  sum_.assign(stride_ * 2, 0.0f);
  base_.assign(stride_, 0.0f);
  input_slots_.assign(inputs_.size(), 0);
  output_slots_.reserve(outputs_.size());
  for (const Output& o : outputs_) output_slots_.push_back(o.slot);
}

void NodeRig::set_knob(uint16_t control, float value) {
  for (ParamEntry& k : knobs_) {
    if (k.control != control) continue;
    k.value = value;
    // A structural value goes to the node at once; any other waits in knobs_ until fill_input
    // reads it. Neither is clamped to the knob's range.
    if (registry_->is_structural(spec_->id, control)) node_->configure(control, value);
    return;
  }
  dorvek::fatal("rig: the node has no knob with that control");
}

float NodeRig::knob(uint16_t control) const {
  for (const ParamEntry& k : knobs_)
    if (k.control == control) return k.value;
  dorvek::fatal("rig: the node has no knob with that control");
}

size_t NodeRig::input_index(std::string_view name) const {
  for (size_t i = 0; i < inputs_.size(); ++i)
    if (inputs_[i].name == name) return i;
  dorvek::fatal("rig: the node has no input of that name");
}

size_t NodeRig::output_index(std::string_view name) const {
  for (size_t i = 0; i < outputs_.size(); ++i)
    if (outputs_[i].name == name) return i;
  dorvek::fatal("rig: the node has no output of that name");
}

void NodeRig::cable(std::string_view input, float value, float amount) {
  inputs_[input_index(input)].cables.push_back({{value}, {value}, amount});
}

void NodeRig::cable(std::string_view input, std::vector<float> left, std::vector<float> right, float amount) {
  if (right.empty()) right = left;
  DORVEK_ASSERT(left.size() == right.size(), "rig: a cable's channels differ in length");
  inputs_[input_index(input)].cables.push_back({std::move(left), std::move(right), amount});
}

void NodeRig::clear_cables(std::string_view input) { inputs_[input_index(input)].cables.clear(); }

void NodeRig::feed(std::string_view input, Feed feed) {
  Input& in = inputs_[input_index(input)];
  // A feed wins over cables, which stay stored and count again after unfeed. Its values may differ
  // from frame to frame, so the input loses its held mark.
  in.feed = std::move(feed);
  in.held = false;
}

void NodeRig::unfeed(std::string_view input) {
  Input& in = inputs_[input_index(input)];
  in.feed = nullptr;
  in.held = false;
}

void NodeRig::hold(std::string_view input, float value) {
  Input& in = inputs_[input_index(input)];
  in.feed = [value](size_t, size_t) { return value; };
  in.held = true;
}

// Builds one input for the block from a feed if there is one, else from the cables, else from the
// knob, the unfed value or silence. A given scale is a stereo slot that multiplies the summed
// cables only.
void NodeRig::fill_input(size_t i, size_t frames, const float* scale) noexcept {
  Input& in = inputs_[i];
  float* dst = slot(in.own_slot);
  // held_ outlives the block, so the bit is cleared before a branch may set it. Inputs from 32 on
  // have no bit.
  if (i < 32) held_ &= ~(uint32_t{1} << i);
  if (in.feed) {
    for (size_t f = 0; f < frames; ++f) {
      // Feeds count frames from position_, so they see the same numbers however a run is cut into
      // blocks. Their values skip the scale, the knob map and the fader.
      dst[f] = in.feed(position_ + f, 0);
      dst[stride_ + f] = in.feed(position_ + f, 1);
    }
    input_slots_[i] = in.own_slot;
    if (in.held && i < 32) held_ |= uint32_t{1} << i;
    return;
  }
  if (in.cables.empty()) {
    if (i < 32) held_ |= uint32_t{1} << i;  // one value, or the silent slot
    if (in.knob) {
      std::fill(dst, dst + frames, knob(in.knob->control));
      std::fill(dst + stride_, dst + stride_ + frames, knob(in.knob->control));
      input_slots_[i] = in.own_slot;
    } else if (in.fader || !in.spec || in.spec->unfed == 0.0f) {
      input_slots_[i] = 0;
    } else {
      std::fill(dst, dst + frames, in.spec->unfed);
      std::fill(dst + stride_, dst + stride_ + frames, in.spec->unfed);
      input_slots_[i] = in.own_slot;
    }
    return;
  }
  float* sum = sum_.data();
  std::fill(sum, sum + stride_ * 2, 0.0f);
  for (const Cable& c : in.cables) {
    for (size_t f = 0; f < frames; ++f) {
      // A cable's list is read from its start in every block, and past its end the last value
      // holds: with four values over six frames, frames 4 and 5 read index 3.
      const size_t at = c.left.size() == 1 ? 0 : std::min(f, c.left.size() - 1);
      sum[f] += c.amount * c.left[at];
      sum[stride_ + f] += c.amount * c.right[at];
    }
  }
  // Scaling must come before the knob map: it shrinks the modulation and leaves the knob's own
  // value alone. A cable of 1 at scale 0.5 enters the map as 0.5.
  if (scale) {
    for (size_t f = 0; f < frames; ++f) {
      sum[f] *= scale[f];
      sum[stride_ + f] *= scale[stride_ + f];
    }
  }
  if (in.knob) {
    const KnobMap map = KnobMap::of(in.knob->on(knobs_));
    std::fill(base_.begin(), base_.begin() + static_cast<std::ptrdiff_t>(frames), knob(in.knob->control));
    const std::span<const float> base(base_.data(), frames);
    // map_channel works in place: dst goes in holding the cable sum and comes out as the knob's
    // effective value around base.
    std::copy(sum, sum + frames, dst);
    std::copy(sum + stride_, sum + stride_ + frames, dst + stride_);
    map_channel(map, base, {dst, frames});
    map_channel(map, base, {dst + stride_, frames});
  } else if (in.fader) {
    const float gain = knob(in.fader->control);
    for (size_t f = 0; f < frames; ++f) {
      dst[f] = sum[f] * gain;
      dst[stride_ + f] = sum[stride_ + f] * gain;
    }
  } else {
    std::copy(sum, sum + frames, dst);
    std::copy(sum + stride_, sum + stride_ + frames, dst + stride_);
  }
  input_slots_[i] = in.own_slot;
}

void NodeRig::process(size_t frames) noexcept {
  DORVEK_ASSERT(frames <= stride_, "rig: a block longer than the rig's largest block");
  ctx_.frames = frames;

  // The tracking input first: the pitch inputs are scaled by what it carries.
  const float* scale = nullptr;
  const size_t tracking = spec_ ? spec_->tracking_input().value_or(inputs_.size()) : inputs_.size();
  if (tracking < inputs_.size() && inputs_[tracking].knob) {
    fill_input(tracking, frames, nullptr);
    scale = slot(input_slots_[tracking]);
  }
  for (size_t i = 0; i < inputs_.size(); ++i) {
    if (scale && i == tracking) continue;
    const bool pitch = inputs_[i].spec && inputs_[i].spec->signal == Signal::Pitch;
    fill_input(i, frames, pitch ? scale : nullptr);
  }
  // Outputs of a kind start as not-a-number, so an output it forgets to write shows.
  if (spec_)
    for (const Output& o : outputs_) std::fill(slot(o.slot), slot(o.slot) + stride_ * 2, std::numeric_limits<float>::quiet_NaN());

  NodeIo io{input_slots_, output_slots_, pool_.data(), pool_.data(), stride_, frames, 0, held_marks_ ? held_ : 0};
  if (held_marks_)
    for (size_t i = 0; i < input_slots_.size() && i < 32; ++i) {
      const float* in = slot(input_slots_[i]);
      // The comparison is by bits: channels holding the same not-a-number bits are alike, while
      // 0.0 against -0.0 is not.
      if (std::memcmp(in, in + stride_, frames * sizeof(float)) == 0) io.alike |= uint32_t{1} << i;
    }
  {
    DenormalGuard guard;  // as every rendering thread runs
    node_->process(io, ctx_);
    // The look comes straight after the node, before other code can change the registers. A later
    // block that leaves them clear does not reset the flag.
    if (const std::optional<bool> dirty = upper_halves_in_use(); dirty && *dirty) upper_dirty_ = true;
  }

  twin_ = io.twin;
  notes_.clear();
  if (NoteOutbox* box = node_->notes_out()) {
    for (const NoteMessage& m : box->messages())
      if (notes_.size() < notes_.capacity()) notes_.push_back(m);
    box->clear();
  }
  // The beat moves after the node has run, so a block sees the beat of its first frame. At tempo
  // 120 and 48000 Hz, 480 frames add 120 / 60 / 48000 * 480 = 0.02.
  if (ctx_.playing)
    ctx_.beat += static_cast<double>(ctx_.tempo) / 60.0 / static_cast<double>(ctx_.sample_rate) *
                 static_cast<double>(frames);
  position_ += frames;
}

void NodeRig::run(size_t total, size_t block, bool guard) {
  DORVEK_ASSERT(block > 0, "rig: a block of no frames");
  for (size_t done = 0; done < total;) {
    // A block larger than the stride is cut to it, and the last may be shorter: 3 frames in blocks
    // of 2 run as 2 and 1.
    const size_t n = std::min({block, total - done, stride_});
    if (guard) {
      // Only process runs under the guard, since the records below allocate as they grow.
      dorvek::testkit::AllocGuard g;
      process(n);
    } else {
      process(n);
    }
    for (Output& o : outputs_) {
      const float* s = slot(o.slot);
      o.record_left.insert(o.record_left.end(), s, s + n);
      o.record_right.insert(o.record_right.end(), s + stride_, s + stride_ + n);
    }
    done += n;
  }
}

std::span<const float> NodeRig::left(std::string_view port) const {
  return {slot(outputs_[output_index(port)].slot), ctx_.frames};
}
std::span<const float> NodeRig::right(std::string_view port) const {
  return {slot(outputs_[output_index(port)].slot) + stride_, ctx_.frames};
}
// Goes through input_slots_, so it shows what the node read, shared silence included.
std::span<const float> NodeRig::input_left(std::string_view input) const {
  return {slot(input_slots_[input_index(input)]), ctx_.frames};
}
std::span<const float> NodeRig::input_right(std::string_view input) const {
  return {slot(input_slots_[input_index(input)]) + stride_, ctx_.frames};
}
bool NodeRig::twinned(std::string_view output) const {
  const size_t i = output_index(output);
  return i < 32 && ((twin_ >> i) & 1u) != 0;
}

const std::vector<float>& NodeRig::recorded_left(std::string_view output) const {
  return outputs_[output_index(output)].record_left;
}
const std::vector<float>& NodeRig::recorded_right(std::string_view output) const {
  return outputs_[output_index(output)].record_right;
}
void NodeRig::clear_record() {
  for (Output& o : outputs_) {
    o.record_left.clear();
    o.record_right.clear();
  }
}

// Restarts the records and the feeds' frame count. The node's own state, the beat, knobs and
// cables stay as they are.
void NodeRig::rewind() {
  clear_record();
  position_ = 0;
}

}  // namespace vesk::rig
