/*
 * Receives OSC packets on a matcher thread and turns the messages that match a bound row into
 * engine actions, transport changes and echoes for the interface. `OscIn` starts and stops that
 * thread, while `Shared` holds what the thread and the interface both touch, under separate locks.
 * A packet goes through `handle_packet` to the router, which reports fired rows to
 * `Delivery::fire`; from there actions go onto the ring and echoes into the feeds, to be collected
 * by the `drain_` methods. `reload` supplies the rows and can run whether or not the thread does.
 * Where the runner's lock and the status lock are both held, the runner's is taken first.
 */
#include "vesk_gui/osc.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

#include "dorvek_osc/recv.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_gui/config.hpp"
#include "vesk_midi/pulse.hpp"
#include "vesk_midi/resolve.hpp"

namespace vesk::gui::osc {

// Owned jointly by `OscIn` and the running matcher. `Delivery` takes the ring, transport and macro
// locks one after the other, never one inside another; keep it so, and no order between them is
// needed.
struct Shared {
  std::shared_ptr<UiFeeds> feeds;  // its pulse slot stays empty: the router stamps the OSC lights
  std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
  midi::OscRouter router;  // the resolved rows behind their lock, then the seen table behind its own
  mutable std::mutex status_mutex;
  OscStatus status;
  std::condition_variable tried;  // told when the matcher has tried to bind (the status's active flag)
  std::mutex ring_mutex;
  std::shared_ptr<SpscRing<MidiAction>> ring;
  std::mutex transport_mutex;
  std::shared_ptr<Transport> transport;
  std::mutex macro_mutex;
  std::shared_ptr<MacroBank> macros;

  // The seen table's clock.
  double seconds() const {
    // A steady clock, so the ages in the seen table don't jump when the system time is set.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - created).count();
  }
  std::optional<uint64_t> frames() {
    std::lock_guard lock(transport_mutex);
    return transport ? std::optional<uint64_t>(transport->frames()) : std::nullopt;
  }
  // Pushes onto the ring when there is one with room; a full ring drops the action.
  void play(const MidiAction& action) {
    // The ring is built for a single producer, and `receive` can run on another thread than the
    // matcher, so the lock covers the push as well as the pointer.
    std::lock_guard lock(ring_mutex);
    if (ring) (void)ring->push(MidiAction(action));
  }
};

namespace {

using dorvek::osc::Listener;
using midi::OscFire;

// Where the fired rows go (called with the router's table locked).
class Delivery final : public midi::OscSink {
 public:
  explicit Delivery(Shared& shared) : s_(shared) {}

  void fire(const OscFire& a) override {
    switch (a.kind) {
      case OscFire::Kind::Knob: {
        const ParamRef knob{a.node, a.control};
        // The ring and the feed are independent: when the ring is full or absent the action is
        // lost, but the interface still gets the echo.
        s_.play(MidiAction::of_param(ParamWrite{knob, a.value}));
        s_.feeds->values.send(ValueEcho{s_.frames(), knob, a.value});
        s_.feeds->notify();
        return;
      }
      case OscFire::Kind::Macro: {
        {
          // Macros are set in the bank directly rather than through the ring. The inner block
          // drops this lock before `frames` takes the transport's.
          std::lock_guard lock(s_.macro_mutex);
          if (s_.macros) s_.macros->set(a.slot, a.value);
        }
        s_.feeds->values.send(ValueEcho{s_.frames(), ValueEcho::Macro{a.slot}, a.value});
        s_.feeds->notify();
        return;
      }
      case OscFire::Kind::Play:
      case OscFire::Kind::Stop:
      case OscFire::Kind::Toggle: {
        std::lock_guard lock(s_.transport_mutex);
        if (!s_.transport) return;
        // Toggle reads the playing state and sets its opposite under the same lock, so
        // `set_transport` can't swap the transport in between.
        const bool on = a.kind == OscFire::Kind::Play     ? true
                        : a.kind == OscFire::Kind::Stop   ? false
                                                          : !s_.transport->playing();
        s_.transport->set_playing(on);
        return;
      }
      case OscFire::Kind::Tempo: {
        // A NaN or infinite tempo is dropped before it reaches the transport.
        if (!std::isfinite(a.value)) return;
        std::lock_guard lock(s_.transport_mutex);
        if (s_.transport) s_.transport->set_bpm(a.value);
        return;
      }
      case OscFire::Kind::Launch: {
        // A fired launch row must carry its launch; this dereference relies on it.
        const midi::OscLaunch& l = *a.launch;
        // Resolving needs the bar length, so without a transport the command stays empty and
        // nothing is played, but the press is still reported to the interface.
        std::optional<LaunchCommand> command;
        {
          std::lock_guard lock(s_.transport_mutex);
          if (s_.transport)
            command = ArmedLaunch::resolve(l.node, l.state.kind, l.state.pattern, l.quantize,
                                           s_.transport->bar_beats(), l.from_top);
        }
        if (command) s_.play(MidiAction::of_launch(*command));
        s_.feeds->launches.send(LaunchPress{l.node, l.state, l.quantize, l.from_top});
        s_.feeds->notify();
        return;
      }
      case OscFire::Kind::Randomize: {
        std::optional<ControlId> only;
        if (a.array) only = ControlId{*a.array};
        s_.feeds->randomizes.send(RandomizePress{a.node, only, a.full_range});
        s_.feeds->notify();
        return;
      }
      case OscFire::Kind::Take:
        s_.feeds->takes.send(TakePress{});
        s_.feeds->notify();
        return;
    }
  }

 private:
  Shared& s_;
};

// One received packet: every message matched, fired and counted, an unmatched one recorded.
void handle_packet(Shared& s, const dorvek::osc::Packet& packet) {
  Delivery delivery(s);
  for (const dorvek::osc::TimedMessage& m : packet.messages()) {
    // The router finishes, with its own locks released, before the status lock is taken. That lock
    // is then held for one message at a time, not for the whole packet.
    const bool matched = s.router.handle(*m.message, delivery, midi::pulse_clock(), s.seconds());
    std::lock_guard lock(s.status_mutex);
    ++s.status.messages;
    if (!matched) s.status.last_unbound = m.message->address;
  }
}

// The matcher: binds, then receives and matches until the stop flag is set.
void run(Shared& s, const std::atomic<bool>& stop, uint16_t port) {
  auto bound = Listener::bind("0.0.0.0", port);
  if (!bound) {
    {
      std::lock_guard lock(s.status_mutex);
      s.status.state = "failed";
      // Active means the bind has been tried, not that it worked. `start` waits for this flag, so
      // the failing path has to set it too.
      s.status.active = true;
      s.status.failure = bound.error().message();
    }
    s.tried.notify_all();
    return;
  }
  Listener& listener = *bound;
  {
    std::lock_guard lock(s.status_mutex);
    s.status.state = "listening";
    s.status.active = true;
    // Read back from the socket, because a requested port of 0 lets the system choose one.
    s.status.port = listener.local_address().port;
    s.status.messages = 0;
    s.status.parse_errors = 0;
    s.status.last_unbound.reset();
    s.status.failure.reset();
  }
  s.tried.notify_all();
  s.router.clear_seen();
  while (!stop.load()) {
    // The timeout bounds how long a stop goes unnoticed when no packets arrive.
    if (std::optional<dorvek::osc::Inbound> in = listener.recv_timeout(kReceiveWait)) handle_packet(s, in->packet);
    const uint64_t dropped = listener.dropped();
    std::lock_guard lock(s.status_mutex);
    // Assigned rather than added, since the listener keeps the running total itself.
    s.status.parse_errors = dropped;
  }
}

// The matcher thread's body: an error inside it ends the input, never the program.
void run_guarded(const std::shared_ptr<Shared>& s, const std::shared_ptr<std::atomic<bool>>& stop, uint16_t port) {
  try {
    run(*s, *stop, port);
  } catch (const std::exception& e) {
    {
      std::lock_guard lock(s->status_mutex);
      s->status.state = "failed";
      // Set here as well: an exception thrown before the bind was reported would otherwise leave
      // `start` waiting for good.
      s->status.active = true;
      s->status.failure = e.what();
    }
    s->tried.notify_all();
  }
}

// A node's name by its identifier text or its name; the text itself when no node has either.
std::string display_name(const Document& doc, std::string_view text) {
  // The first node in the document's order that matches wins, so with two nodes of the same name
  // either text gives the same label.
  for (const auto& [id, node] : doc.nodes)
    if (midi::node_id_str(id) == text || node.name == text) return node.name;
  return std::string(text);
}

// The first field that is set decides the label, so the order of the tests matters; a node without
// a control falls through to the later ones. A randomize row for node "Drums" and array "steps"
// with full range gives "Drums — steps (randomize, full range)".
std::string settings_label(const midi::OscBinding& row, const Document& doc) {
  if (row.node && row.control) return fmt::format("{} \u2014 {}", display_name(doc, *row.node), *row.control);
  if (row.macro) return midi::macro_name(*row.macro);
  if (row.transport) return fmt::format("transport \u00b7 {}", *row.transport);
  if (row.launch) {
    // A row without a state of its own toggles.
    const std::string name = display_name(doc, *row.launch);
    if (row.state.kind == LaunchState::Kind::Toggle) return fmt::format("{} (launch)", name);
    return fmt::format("{} (launch, {})", name, LaunchState::name(row.state.kind));
  }
  if (row.randomize) {
    const std::string_view how = row.full_range ? "randomize, full range" : "randomize";
    const std::string name = display_name(doc, *row.randomize);
    if (row.array) return fmt::format("{} \u2014 {} ({})", name, *row.array, how);
    return fmt::format("{} ({})", name, how);
  }
  if (row.take) return "take arm (\u2325R's twin)";
  return row.label();
}

}  // namespace

// ---- Status ----

std::string OscStatus::line() const {
  // A failure is shown whatever the state says. Otherwise a listening input on port 9000 with 12
  // messages and 3 rows reads "OSC: port 9000 · 12 message(s) · 3 bound", and the remaining parts
  // appear when they have something to tell.
  if (failure) return "OSC failed: " + *failure;
  if (state != "listening") return "OSC off";
  std::string out = fmt::format("OSC: port {} \u00b7 {} message(s) \u00b7 {} bound", port, messages, bound);
  if (not_in_patch != 0) out += fmt::format(" \u00b7 {} not in this patch", not_in_patch);
  if (parse_errors != 0) out += fmt::format(" \u00b7 {} parse error(s)", parse_errors);
  if (last_unbound) out += " \u00b7 last unbound: " + *last_unbound;
  return out;
}

std::vector<SettingsRow> rows_for_settings(const midi::MidiMap& rows, const Document& doc, const Registry& registry) {
  std::vector<SettingsRow> out;
  out.reserve(rows.osc.size());
  for (const midi::OscBinding& row : rows.osc)
    out.push_back(SettingsRow{settings_label(row, doc), row.address, row.target(), midi::osc_dangles(row, doc, registry)});
  return out;
}

// ---- The input ----

OscIn::OscIn(storage::Storage storage, std::shared_ptr<Transport> transport, uint16_t port)
    : storage_(std::move(storage)), shared_(std::make_shared<Shared>()) {
  // The sending ends go to the shared state for the matcher, the receiving ends stay in this
  // object for the `drain_` methods.
  std::tie(shared_->feeds, drains_) = UiFeeds::create();
  shared_->transport = std::move(transport);
  shared_->status.port = port;
  runner_.port = port;
}

std::shared_ptr<OscIn> OscIn::create(storage::Storage storage, std::shared_ptr<Transport> transport, bool enabled,
                                     uint16_t port) {
  std::shared_ptr<OscIn> in(new OscIn(std::move(storage), std::move(transport), port));
  if (enabled) in->start();
  return in;
}

OscIn::~OscIn() {
  std::optional<std::thread> matcher;
  {
    std::lock_guard lock(runner_mutex_);
    if (runner_.stop) runner_.stop->store(true);
    // Moved out under the lock but joined after it, so the wait does not block others on the
    // runner's lock.
    matcher = std::move(runner_.matcher);
  }
  if (matcher && matcher->joinable()) matcher->join();
}

void OscIn::start() {
  std::lock_guard lock(runner_mutex_);
  runner_.enabled = true;
  // A matcher whose bind failed still counts as present until `stop` clears it, so trying again
  // takes a stop and then a start.
  if (runner_.matcher) return;
  // A fresh flag for each thread: an old matcher still on its way out keeps its own raised flag
  // and can't be revived by a new start.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread matcher(run_guarded, shared_, stop, runner_.port);
    pthread_setname_np(matcher.native_handle(), "vesk-osc");
    runner_.matcher.emplace(std::move(matcher));
    runner_.stop = std::move(stop);
    // Whoever switched the input on reads its status next: it says whether the port is bound,
    // however long a busy machine takes to run the new thread.
    std::unique_lock status(shared_->status_mutex);
    // The runner's lock stays held during this wait, so the matcher must never take it before
    // reporting its bind, or both would wait forever.
    shared_->tried.wait(status, [&] { return shared_->status.active; });
  } catch (const std::system_error&) {
    // No thread: the status stays as it was.
  }
}

void OscIn::stop() {
  std::shared_ptr<std::atomic<bool>> stop;
  std::optional<std::thread> matcher;
  {
    std::lock_guard lock(runner_mutex_);
    runner_.enabled = false;
    stop = std::move(runner_.stop);
    matcher = std::move(runner_.matcher);
    // Moving from an optional leaves it engaged with an empty thread; without the reset the next
    // `start` would see a matcher and return.
    runner_.matcher.reset();
  }
  if (stop) stop->store(true);
  if (matcher && matcher->joinable()) matcher->join();
  // A start that came in meanwhile (another thread) owns the status now.
  std::lock_guard runner(runner_mutex_);
  if (runner_.matcher) return;
  // The bound and not-in-patch counts describe the rows, which a stop leaves as they are.
  std::lock_guard lock(shared_->status_mutex);
  OscStatus& st = shared_->status;
  st.state = "off";
  st.port = runner_.port;
  st.messages = 0;
  st.parse_errors = 0;
  st.failure.reset();
  st.last_unbound.reset();
  st.active = false;
}

api::osc::OscServerView OscIn::set_enabled(bool on) {
  bool changed = false;
  {
    std::lock_guard lock(runner_mutex_);
    // Compared under the lock but acted on after it is released, because `start` and `stop` take
    // the same lock themselves.
    changed = runner_.enabled != on;
  }
  if (changed) {
    if (on) start();
    else stop();
    // Saves the switch as the user set it, even when the port could not be bound; the returned
    // view carries that failure.
    write_config(storage_, change::OscSwitch{on});
  }
  return view();
}

void OscIn::set_port(uint16_t port) {
  bool enabled = false;
  {
    std::lock_guard lock(runner_mutex_);
    if (runner_.port == port) return;
    runner_.port = port;
    enabled = runner_.enabled;
  }
  write_config(storage_, change::OscPort{port});
  if (enabled) {
    // The thread got its port when it was started, so a new port needs a new thread.
    stop();
    start();
  } else {
    std::lock_guard lock(shared_->status_mutex);
    shared_->status.port = port;
  }
}

void OscIn::reload(const midi::MidiMap& rows, const Document& doc, const Registry& registry) {
  midi::OscTable table = midi::OscTable::build(rows, doc, registry);
  for (const std::string& error : table.errors) std::fprintf(stderr, "osc binding ignored: %s\n", error.c_str());
  // Both counts are read before the table is moved into the router.
  const uint64_t bound = table.targets.size();
  const uint64_t dangling = table.errors.size();
  shared_->router.replace(std::move(table));
  std::lock_guard lock(shared_->status_mutex);
  shared_->status.bound = bound;
  shared_->status.not_in_patch = dangling;
}

void OscIn::set_pulse(std::shared_ptr<midi::BindingPulse> pulse) { shared_->router.set_pulse(std::move(pulse)); }

void OscIn::set_repaint(std::shared_ptr<editor::shell::RepaintNotifier> repaint) {
  shared_->feeds->set_repaint(std::move(repaint));
}

void OscIn::set_transport(std::shared_ptr<Transport> transport) {
  std::lock_guard lock(shared_->transport_mutex);
  shared_->transport = std::move(transport);
}

void OscIn::set_ring(std::shared_ptr<SpscRing<MidiAction>> ring) {
  std::shared_ptr<SpscRing<MidiAction>> old;
  {
    std::lock_guard lock(shared_->ring_mutex);
    // `old` outlives the inner block, so if this was the last reference the ring is destroyed
    // after the lock is released.
    old = std::exchange(shared_->ring, std::move(ring));
  }
}

void OscIn::set_plan_macros(std::shared_ptr<MacroBank> macros) {
  std::lock_guard lock(shared_->macro_mutex);
  shared_->macros = std::move(macros);
}

// Takes the same path as a packet from the network, but on the caller's thread; it counts in the
// status and works with the input switched off.
void OscIn::receive(const dorvek::osc::Packet& packet) { handle_packet(*shared_, packet); }

OscStatus OscIn::status() const {
  std::lock_guard lock(shared_->status_mutex);
  return shared_->status;
}

bool OscIn::enabled() const {
  std::lock_guard lock(runner_mutex_);
  return runner_.enabled;
}

// Ages are worked out with the same clock that stamped the messages in `handle_packet`.
std::vector<midi::OscSeen> OscIn::seen() const { return shared_->router.ranked(shared_->seconds()); }

std::vector<ValueEcho> OscIn::drain_writes() {
  std::lock_guard lock(drains_mutex_);
  return drains_.values.drain();
}

std::vector<LaunchPress> OscIn::drain_launches() {
  std::lock_guard lock(drains_mutex_);
  return drains_.launches.drain();
}

std::vector<RandomizePress> OscIn::drain_randomizes() {
  std::lock_guard lock(drains_mutex_);
  return drains_.randomizes.drain();
}

size_t OscIn::drain_takes() {
  std::lock_guard lock(drains_mutex_);
  // A take press carries no data, so the number of presses is all the caller needs.
  return drains_.takes.drain().size();
}

api::osc::OscServerView OscIn::view() {
  // `enabled` is the user's switch and `state` is what came of it, so enabled together with
  // "failed" is a valid pair.
  const bool on = enabled();
  const OscStatus st = status();
  api::osc::OscServerView v;
  v.enabled = on;
  v.state = std::string(st.state);
  v.port = st.port;
  v.received = st.messages;
  v.parse_errors = st.parse_errors;
  v.last_unmatched = st.last_unbound;
  v.failure = st.failure;
  return v;
}

std::vector<api::osc::OscSeenView> OscIn::seen(const std::string& filter) {
  std::vector<api::osc::OscSeenView> out;
  for (const midi::OscSeen& row : midi::osc_seen_matching(seen(), filter))
    out.push_back(api::osc::OscSeenView{row.address, row.value, row.activity, row.messages, row.age_seconds});
  return out;
}

}  // namespace vesk::gui::osc
