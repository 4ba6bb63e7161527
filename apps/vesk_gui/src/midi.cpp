/*
 * Opens the MIDI input ports, turns their messages into actions for a ring and notices for the
 * interface, and follows ports as they come and go. start_midi lists and opens the ports, then
 * starts a detached thread that sends a new list whenever it changes; MidiIn::follow takes the
 * newest and refresh applies it. Each open port has its own handler, which shares a device record
 * with MidiIn and the outlets with the other ports. The ring mutex is taken before the learn or
 * device mutex, so code holding either of those must not take the ring mutex.
 */
#include "vesk_gui/midi.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "dorvek_midi/clock.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_editor/shell/shared.hpp"
#include "vesk_midi/pulse.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::gui {

using dorvek::midi::MidiMessage;
using dorvek::midi::MidiPort;

namespace {

std::string joined(const std::vector<std::string>& names, std::string_view separator) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += separator;
    out += name;
  }
  return out;
}

}  // namespace

// ---- Port changes and the port system ----

std::string PortChange::text() const {
  std::vector<std::string> parts;
  if (!connected.empty()) parts.push_back("MIDI connected: " + joined(connected, ", "));
  if (!disconnected.empty()) parts.push_back("MIDI disconnected: " + joined(disconnected, ", "));
  return joined(parts, " \u2014 ");
}

// The deleter does nothing because platform() returns a reference to an object this pointer does
// not own.
std::shared_ptr<dorvek::midi::MidiSystem> machine_midi() {
  return std::shared_ptr<dorvek::midi::MidiSystem>(&dorvek::midi::platform(), [](dorvek::midi::MidiSystem*) {});
}

PortListing MachinePorts::list() {
  auto ports = midi::input::input_ports(*system_);
  if (!ports) return dorvek::unexpected(ports.error().text());
  return std::move(*ports);
}

dorvek::Result<midi::input::Connection, std::string> MachinePorts::open(const MidiPort& port,
                                                                        midi::input::MessageStep step) {
  return midi::input::open_port(port, std::move(step), *system_);
}

// ---- The port watcher ----

void PortWatch::one_second() { std::this_thread::sleep_for(std::chrono::seconds(1)); }

// The watcher being replaced is told to stop before its flag is dropped; without that its thread
// would keep listing until a send failed. The self check keeps an object from stopping its own
// watcher.
PortWatch& PortWatch::operator=(PortWatch&& other) noexcept {
  if (this != &other) {
    if (stop_) stop_->store(true);
    lists_ = std::move(other.lists_);
    stop_ = std::move(other.stop_);
  }
  return *this;
}

// Only raises the flag. The thread is detached and sees it after its current sleep, so it can
// outlive this object by a period. A moved-from object has no flag and stops nothing.
PortWatch::~PortWatch() {
  if (stop_) stop_->store(true);
}

// Each list is complete in itself, so older ones waiting in the channel can be dropped.
std::optional<PortList> PortWatch::newest() {
  std::optional<PortList> last;
  while (std::optional<PortList> next = lists_.try_receive()) last = std::move(next);
  return last;
}

namespace {

// The loop owns everything it uses through values and shared pointers, since nobody joins it.
// `last` begins as the list the caller already acted on, so an unchanged first look sends nothing.
void watch_ports(Sender<PortList> sender, PortList last, std::shared_ptr<std::atomic<bool>> stop,
                 std::shared_ptr<UiFeeds> feeds, std::shared_ptr<dorvek::midi::MidiSystem> system,
                 PortWatch::Sleep sleep) {
  (void)pthread_setname_np(pthread_self(), "midi-ports");
  std::optional<midi::input::PortLister> lister;
  for (;;) {
    sleep();
    // Checked after the sleep, so a stop raised meanwhile prevents another listing.
    if (stop->load()) return;
    if (!lister) {
      auto made = midi::input::PortLister::create(*system);
      if (!made) continue;  // tried again a period later
      lister.emplace(std::move(*made));
    }
    PortList ports = lister->ports();
    if (ports == last) continue;
    last = ports;
    // A failed send means the receiver is gone, which ends the thread as well.
    if (!sender.send(std::move(ports))) return;
    if (feeds) feeds->notify();
  }
}

}  // namespace

// Returns the error text when the thread could not be started, and no value on success.
std::optional<std::string> PortWatch::spawn(Sender<PortList> sender, PortList last,
                                            std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<UiFeeds> feeds,
                                            std::shared_ptr<dorvek::midi::MidiSystem> system, Sleep sleep) {
  try {
    std::thread(watch_ports, std::move(sender), std::move(last), std::move(stop), std::move(feeds), std::move(system),
                std::move(sleep))
        .detach();
  } catch (const std::system_error& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// ---- The port handler ----

void PortHandler::operator()(const MidiMessage& message) noexcept {
  // The operator is noexcept, so an exception leaving it would end the process; a failing message
  // is counted and dropped instead.
  try {
    step(message);
  } catch (...) {
    outlets_->faults.fetch_add(1, std::memory_order_relaxed);
  }
}

// The override is stored as the stream plus one so that zero can mean none: a stored 3 gives
// stream 2. Without an override the MPE state picks the stream.
uint8_t PortHandler::stream_of(uint8_t channel) const {
  const uint8_t override = device_->channel_override.load(std::memory_order_relaxed);
  return override != 0 ? static_cast<uint8_t>(override - 1) : mpe_.stream_of(channel);
}

// Notes are recorded only when a deck is tapped. The recorder gets the frame count, or 0 without a
// transport; the rolling capture gets the note only while the deck can supply a transport
// snapshot.
void PortHandler::capture(uint8_t note, bool on, uint8_t stream, float velocity) {
  const std::optional<MidiTap>& tap = outlets_->tap;
  if (!tap || !tap->deck) return;
  const uint64_t frame = tap->transport ? tap->transport->frames() : 0;
  tap->deck->recorder().note_on_stream(frame, note, on, stream, velocity);
  if (std::optional<TransportSnapshot> t = tap->deck->transport_at())
    tap->deck->rolling().note(*t, note, on, stream, velocity);
}

void PortHandler::step(const MidiMessage& message) {
  const midi::MpeEvent event = mpe_.apply(message);
  // The ring allows a single producer, yet every open port pushes to it. Holding this mutex for
  // the rest of the step makes the ports take turns.
  std::lock_guard ring_lock(outlets_->ring_mutex);
  SpscRing<MidiAction>& ring = *outlets_->ring;
  const uint8_t channel = message.channel();

  if (const auto* on = event.get_if<midi::MpeEvent::NoteOn>()) {
    const uint8_t stream = stream_of(channel);
    capture(on->note, true, stream, on->velocity);
    NoteCommand command;
    command.kind = NoteCommand::Kind::On;
    command.note.key = on->note;
    command.note.velocity = on->velocity;
    command.note.channel = stream;
    // A note on a member channel gets an id derived from its stream, and the expression branch
    // below builds the same id to find it. Both sums must stay alike.
    if (on->stream) command.note.note_id = kMemberNoteIds + *on->stream;
    (void)ring.push(MidiAction::of_note(command));
    return;
  }
  if (const auto* off = event.get_if<midi::MpeEvent::NoteOff>()) {
    const uint8_t stream = stream_of(channel);
    capture(off->note, false, stream, 0.0f);
    NoteCommand command;
    command.kind = NoteCommand::Kind::Off;
    command.note.key = off->note;
    command.note.channel = stream;
    (void)ring.push(MidiAction::of_note(command));
    return;
  }
  if (const auto* expression = event.get_if<midi::MpeEvent::Expression>()) {
    // A member channel's expression reaches the notes of that channel; any other (polyphonic
    // pressure) the note on the stream its note-on was filed under.
    NoteCommand command;
    command.kind = NoteCommand::Kind::Expression;
    command.match.key = expression->note;
    if (expression->stream)
      command.match.note_id = kMemberNoteIds + *expression->stream;
    else
      command.match.channel = stream_of(channel);
    command.expression = static_cast<uint32_t>(expression->kind);
    command.value = expression->value;
    (void)ring.push(MidiAction::of_note(command));
    return;
  }
  const auto* pass = event.get_if<midi::MpeEvent::Pass>();
  if (!pass) return;  // a zone was configured
  const std::optional<midi::CcInput> input = midi::CcInput::of(pass->message);
  if (!input) return;
  {
    std::lock_guard learn_lock(learn_->mutex);
    // Learning does not swallow the message: it still goes on to the port's rows below.
    if (learn_->sender) (void)learn_->sender->send(LearnedCc{device_->name, input->source});
  }
  rows(pass->message, input->source);
}

namespace {

// Where the port's rows send a message: the MIDI-action ring, the interface's echoes and presses,
// the binding pulse's lanes.
class PortSink final : public midi::CcSink {
 public:
  // The frame is read once for the sink, which lives for one message, so all value echoes of that
  // message carry the same stamp.
  PortSink(Outlets& out, uint16_t source) : out_(&out), source_(source) {
    stamp_ = out.tap && out.tap->transport ? std::optional<uint64_t>(out.tap->transport->frames()) : std::nullopt;
  }

  void knob(const midi::CcTarget& target, float value) override {
    const ParamRef knob{target.node, target.control};
    (void)out_->ring->push(MidiAction::of_param({knob, value}));
    (void)out_->feeds->values.send(ValueEcho{stamp_, knob, value});
    light(midi::PulseLane::Knob);
  }
  void launch(const midi::CcLaunch& launch) override {
    (void)out_->ring->push(MidiAction::of_launch_in(
        {launch.node, launch.state.kind, launch.state.pattern, launch.bars, launch.grid_beats, launch.from_top}));
    (void)out_->feeds->launches.send(LaunchPress{launch.node, launch.state, launch.quantize, launch.from_top});
    light(midi::PulseLane::Launch);
  }
  // Unlike a knob or a launch, this puts nothing in the ring; the press goes to the interface
  // alone. Without an array, `only` stays empty.
  void randomize(const midi::CcRandomize& randomize) override {
    std::optional<ControlId> only;
    if (randomize.array) only = ControlId{*randomize.array};
    (void)out_->feeds->randomizes.send(RandomizePress{randomize.node, only, randomize.full_range});
    light(midi::PulseLane::Randomize);
  }
  void take(const midi::CcTake&) override {
    (void)out_->feeds->takes.send(TakePress{});
    light(midi::PulseLane::Take);
  }

 private:
  void light(midi::PulseLane lane) {
    // The pulse is fetched on the first row that fires and at most once per message. The separate
    // flag is needed because a null pulse is a valid answer that should not be asked for again.
    if (!pulse_read_) {
      pulse_ = out_->feeds->pulse();
      pulse_read_ = true;
    }
    if (pulse_) pulse_->stamp_midi(lane, source_, midi::pulse_clock());
  }

  Outlets* out_;
  uint16_t source_;
  std::optional<uint64_t> stamp_;
  std::shared_ptr<midi::BindingPulse> pulse_;
  bool pulse_read_ = false;
};

}  // namespace

// Under the ring mutex: the port's rows on one message.
void PortHandler::rows(const MidiMessage& message, uint16_t source) {
  // refresh replaces the table under this same mutex, so a message sees either the old rows or the
  // new ones, never a mix.
  std::lock_guard table_lock(device_->mutex);
  PortSink sink(*outlets_, source);
  if (device_->table.apply(message, sink)) outlets_->feeds->notify();
}

// ---- The input ----

MidiIn::~MidiIn() {
  open_.clear();  // the connections close before the outlets they write to can go
  watch_.reset();
}

// Brings the open ports in line with a listing, then rebuilds each port's table and the status
// line. A failed listing closes nothing: the ports already open stay and still get new tables. The
// returned change names only ports that were opened or closed here.
PortChange MidiIn::refresh(const PortListing& listing, const midi::MidiMap& rows, const Document& doc,
                           const Registry& registry) {
  PortChange change;
  if (!listing) {
    listing_error_ = listing.error();
  } else {
    listing_error_.reset();
    // With no wanted name every listed port is kept. An open port that the filter no longer lets
    // through counts as gone.
    PortList kept;
    for (const MidiPort& port : *listing)
      if (!wanted_ || dorvek::midi::name_matches(port.name, *wanted_)) kept.push_back(port);
    const auto listed = [&](const std::string& id) {
      return std::any_of(kept.begin(), kept.end(), [&](const MidiPort& p) { return p.id == id; });
    };
    for (auto it = open_.begin(); it != open_.end();) {
      if (listed(it->id)) {
        ++it;
        continue;
      }
      // The name is copied before the erase, which destroys the record holding it.
      change.disconnected.push_back(it->device->name);
      it = open_.erase(it);
    }
    // Ports that failed earlier are not in open_, so each good listing tries them again and the
    // failures are gathered afresh.
    failures_.clear();
    for (const MidiPort& port : kept) {
      if (std::any_of(open_.begin(), open_.end(), [&](const OpenPort& p) { return p.id == port.id; })) continue;
      auto device = std::make_shared<MidiDevice>(port.name);
      // Set before the port is opened, so the first message already uses the override.
      if (std::optional<uint8_t> stream = midi::stream_override(channels_, port.name))
        device->channel_override.store(static_cast<uint8_t>(*stream + 1));
      // The handler and the OpenPort entry below share this device record; that is how later table
      // and channel changes reach a handler already running.
      auto opened = ports_->open(port, PortHandler(device, learn_, outlets_));
      if (!opened) {
        failures_.push_back(port.name + ": " + opened.error());
        continue;
      }
      change.connected.push_back(port.name);
      open_.push_back(OpenPort{port.id, std::move(device), std::move(*opened)});
    }
  }
  names_.clear();
  for (const OpenPort& port : open_) names_.push_back(port.device->name);

  size_t mapped = 0;
  std::vector<std::string> ignored;
  for (OpenPort& port : open_) {
    // Built before the lock is taken, so the port's handler waits only for the move and not for
    // the build.
    midi::CcTable table = midi::CcTable::build(rows, port.device->name, doc, registry);
    mapped += table.targets.size() + table.launches.size() + table.randomizers.size() + table.takes.size();
    for (std::string& error : table.errors) ignored.push_back(std::move(error));
    table.errors.clear();
    std::lock_guard lock(port.device->mutex);
    port.device->table = std::move(table);
  }
  // Several ports can report the same row. Sorting puts equal texts side by side so unique can
  // remove them: two ports that both report one label count as one ignored mapping.
  std::stable_sort(ignored.begin(), ignored.end());
  ignored.erase(std::unique(ignored.begin(), ignored.end()), ignored.end());

  // The listing error takes over the status only when nothing is open; otherwise the working ports
  // are shown.
  if (open_.empty() && listing_error_) {
    status_ = "no MIDI (" + *listing_error_ + ")";
  } else {
    status_ = open_.empty() ? std::string("no MIDI input")
                            : fmt::format("MIDI: {} ({} mapped)", joined(names_, ", "), mapped);
    for (const std::string& failure : failures_) status_ += " \u2014 could not open " + failure;
    if (!ignored.empty()) {
      status_ += fmt::format(" \u2014 {} mapping(s) not in this patch", ignored.size());
      for (const std::string& label : ignored) std::fprintf(stderr, "midi mapping ignored: %s\n", label.c_str());
    }
  }
  return change;
}

// Without a watcher or a new list nothing is touched, so changed rows or a changed document need a
// direct refresh to take effect.
PortChange MidiIn::follow(const midi::MidiMap& rows, const Document& doc, const Registry& registry) {
  if (!watch_) return {};
  std::optional<PortList> newest = watch_->newest();
  if (!newest) return {};
  return refresh(PortListing(std::move(*newest)), rows, doc, registry);
}

// Open ports switch over at once without being reopened, and a port with no row goes back to 0,
// meaning no override. The rows are kept for ports opened later.
void MidiIn::set_channels(std::vector<midi::MidiChannel> rows) {
  channels_ = std::move(rows);
  for (OpenPort& port : open_) {
    const std::optional<uint8_t> stream = midi::stream_override(channels_, port.device->name);
    port.device->channel_override.store(stream ? static_cast<uint8_t>(*stream + 1) : uint8_t{0});
  }
}

// A newly armed sender replaces the previous one. The lock is needed because port handlers read
// the sender while messages arrive.
void MidiIn::arm_learn(Sender<LearnedCc> sender) {
  std::lock_guard lock(learn_->mutex);
  learn_->sender = std::move(sender);
}

void MidiIn::disarm_learn() {
  std::lock_guard lock(learn_->mutex);
  learn_->sender.reset();
}

// The ring is kept as a plain pointer in the outlets, so it must outlive the returned input and
// its connections.
std::unique_ptr<MidiIn> start_midi(const Document& doc, const Registry& registry, MidiStart in,
                                   SpscRing<MidiAction>& ring, std::shared_ptr<Transport> transport) {
  // 1. The feeds, with the repaint notifier.
  auto [feeds, drains] = UiFeeds::create();
  if (in.repaint) feeds->set_repaint(in.repaint);
  // 2. The input, with no port open yet.
  std::unique_ptr<MidiIn> midi(new MidiIn());
  midi->drains_ = std::move(drains);
  midi->wanted_ = std::move(in.wanted);
  midi->channels_ = std::move(in.channels);
  midi->outlets_ = std::make_shared<Outlets>();
  midi->outlets_->ring = &ring;
  midi->outlets_->feeds = feeds;
  // Without a deck there is no tap, so notes still reach the ring but are not recorded.
  if (in.deck) midi->outlets_->tap = MidiTap{in.deck, transport};
  midi->ports_ = std::make_unique<MachinePorts>(in.system);
  // 3–4. The ports as they are now.
  PortListing listing = midi->ports_->list();
  // A failed listing counts as an empty list, so the watcher reports the first ports it manages to
  // see as a change.
  PortList initial = listing ? *listing : PortList{};
  (void)midi->refresh(listing, in.rows, doc, registry);
  // 5–6. The watcher, from the same list.
  auto [sender, receiver] = channel<PortList>();
  // Shared by the thread and the PortWatch made below, whose destructor raises it.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  if (std::optional<std::string> failed =
          PortWatch::spawn(std::move(sender), std::move(initial), stop, feeds, in.system, std::move(in.sleep)))
    std::fprintf(stderr, "midi: no port watcher (%s); ports open with the stream only\n", failed->c_str());
  // Made even when the thread did not start; follow then finds no lists and changes nothing.
  midi->watch_.emplace(std::move(receiver), std::move(stop));
  return midi;
}

}  // namespace vesk::gui
