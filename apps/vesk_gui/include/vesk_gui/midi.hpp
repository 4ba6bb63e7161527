#pragma once
// The MIDI input of the running audio: every MIDI input port of the machine, or only those whose
// name holds the configured `midi_input` text, each with a message handler on the MIDI service's
// receiving thread. The handler feeds the port's MPE state, plays notes and note expressions,
// writes knob values through the port's resolved rows, fires launches, and reports learn captures,
// value echoes and launch, randomise and take presses. What the audio thread must hear goes
// straight into the MIDI-action ring without passing the interface thread; what the interface must
// hear goes through the unbounded channels of `UiFeeds`, after which the repaint notifier wakes
// the window.
//
// `start_midi` is called by each audio start (after the MIDI clock sender) and the `MidiIn` lives
// in that `Audio`. The port watcher ("midi-ports", `PortWatch`) lists the ports once a second and
// hands every changed list to the interface thread, where `MidiIn::follow` opens the new ports and
// closes the vanished ones. Recompiles and binding changes call `MidiIn::refresh` with a fresh
// listing; it rebuilds every port's table and the status line:
//   "MIDI: {ports} ({n} mapped)" or "no MIDI input", then " — could not open {port}: {error}" for
//   each port that would not open and " — {n} mapping(s) not in this patch" (each such row also on
//   standard error as "midi mapping ignored: {row}"); "no MIDI ({error})" when listing failed and
//   no port is open.
//
// Threads. The handlers run on the MIDI service's receiving thread; the ports share one ring
// producer, so a mutex serialises them. Lock order in a handler: the ring mutex, then the learn
// slot (briefly), then the port's table mutex; the repaint and pulse slots and the channels take
// their own short locks inside. The interface thread takes a port's table mutex only to swap the
// table, the learn slot only to arm or disarm, and never the ring mutex; it writes the channel
// override byte, which handlers read without a lock. A handler step that throws loses its message
// and is counted (`MidiIn::faults`); nothing thrown leaves the handler. The handler allocates only
// for learn captures, press copies and channel sends; ring pushes never block and a full ring
// drops the action.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dorvek_midi/input.hpp"
#include "dorvek_midi/system.hpp"
#include "dorvek_serial/result.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/ring.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_session/midi_action.hpp"
#include "vesk_gui/ui_feeds.hpp"
#include "vesk_midi/input.hpp"
#include "vesk_midi/map.hpp"
#include "vesk_midi/mpe.hpp"
#include "vesk_midi/resolve.hpp"

namespace vesk {
class Document;
class Registry;
}  // namespace vesk
namespace vesk::editor::shell {
class RepaintNotifier;
}

namespace vesk::gui {
using session::ControllerLaunch;
using session::MidiAction;


using PortList = std::vector<dorvek::midi::MidiPort>;
// The input ports, or the text of why they could not be listed.
using PortListing = dorvek::Result<PortList, std::string>;

// What one refresh did to the open ports.
struct PortChange {
  std::vector<std::string> connected;     // ports opened
  std::vector<std::string> disconnected;  // ports closed

  bool empty() const { return connected.empty() && disconnected.empty(); }
  // "MIDI connected: {a, b}" and "MIDI disconnected: {c}", each only when it names a port, joined
  // by " — "; empty for no change.
  std::string text() const;
  bool operator==(const PortChange&) const = default;
};

// Where ports are listed and opened.
class PortSystem {
 public:
  virtual ~PortSystem() = default;
  virtual PortListing list() = 0;
  virtual dorvek::Result<midi::input::Connection, std::string> open(const dorvek::midi::MidiPort& port,
                                                                    midi::input::MessageStep step) = 0;
};

// The machine's MIDI service (ALSA), never freed.
std::shared_ptr<dorvek::midi::MidiSystem> machine_midi();

// The ports of a MIDI service, through the product's client "dorvek-vesk".
class MachinePorts final : public PortSystem {
 public:
  explicit MachinePorts(std::shared_ptr<dorvek::midi::MidiSystem> system = machine_midi())
      : system_(std::move(system)) {}
  PortListing list() override;
  dorvek::Result<midi::input::Connection, std::string> open(const dorvek::midi::MidiPort& port,
                                                            midi::input::MessageStep step) override;
  const std::shared_ptr<dorvek::midi::MidiSystem>& system() const { return system_; }

 private:
  std::shared_ptr<dorvek::midi::MidiSystem> system_;
};

// The port watcher: a detached thread "midi-ports" that, once a period, lists the input ports and
// sends the list when it differs from the last one it reported (same ports in the same order,
// identifier and name, count as no change), then asks for a frame. A lister that cannot be made is
// tried again a period later, silently. The thread ends after the period in which the stop flag
// rose (dropping the `PortWatch` raises it) or when a send finds no receiver.
class PortWatch {
 public:
  // Waits one period (a second for the application; tests give their own).
  using Sleep = std::function<void()>;
  static void one_second();

  PortWatch(Receiver<PortList> lists, std::shared_ptr<std::atomic<bool>> stop)
      : lists_(std::move(lists)), stop_(std::move(stop)) {}
  PortWatch(PortWatch&&) noexcept = default;
  PortWatch& operator=(PortWatch&& other) noexcept;
  ~PortWatch();

  // Starts the thread with the list the caller obtained itself (empty when that failed); the
  // thread error's text when it could not be started.
  static std::optional<std::string> spawn(Sender<PortList> sender, PortList last, std::shared_ptr<std::atomic<bool>> stop,
                                          std::shared_ptr<UiFeeds> feeds,
                                          std::shared_ptr<dorvek::midi::MidiSystem> system, Sleep sleep = one_second);

  // The newest list waiting, the older ones dropped; none when nothing came.
  std::optional<PortList> newest();

 private:
  Receiver<PortList> lists_;
  std::shared_ptr<std::atomic<bool>> stop_;
};

// The capture tap of the handlers: notes go to the gesture deck's recorder and rolling memory.
struct MidiTap {
  std::shared_ptr<GestureDeck> deck;
  std::shared_ptr<Transport> transport;
};

// What every port handler writes to, shared by them all.
struct Outlets {
  std::mutex ring_mutex;
  SpscRing<MidiAction>* ring = nullptr;  // the first MIDI-action ring; it outlives the handlers
  std::shared_ptr<UiFeeds> feeds;
  std::optional<MidiTap> tap;
  std::atomic<uint64_t> faults{0};  // messages lost to a step that threw
};

// The learn slot: the sending end of the learn channel while a learn is armed.
struct LearnSlot {
  std::mutex mutex;
  std::optional<Sender<LearnedCc>> sender;
};

// One open port's state, shared by the `MidiIn` and the port's handler.
struct MidiDevice {
  explicit MidiDevice(std::string name) : name(std::move(name)) {}
  const std::string name;
  std::mutex mutex;     // over `table`
  midi::CcTable table;  // the rows that hear this port; its latches start clear at each rebuild
  std::atomic<uint8_t> channel_override{0};  // 0: none, else the stream plus 1
};

// The message handler of one port.
class PortHandler {
 public:
  PortHandler(std::shared_ptr<MidiDevice> device, std::shared_ptr<LearnSlot> learn, std::shared_ptr<Outlets> outlets)
      : device_(std::move(device)), learn_(std::move(learn)), outlets_(std::move(outlets)) {}
  // One decoded message; whatever the step throws is caught and counted.
  void operator()(const dorvek::midi::MidiMessage& message) noexcept;

 private:
  void step(const dorvek::midi::MidiMessage& message);
  uint8_t stream_of(uint8_t channel) const;
  void capture(uint8_t note, bool on, uint8_t stream, float velocity);
  void rows(const dorvek::midi::MidiMessage& message, uint16_t source);

  std::shared_ptr<MidiDevice> device_;
  std::shared_ptr<LearnSlot> learn_;
  std::shared_ptr<Outlets> outlets_;
  midi::MpeState mpe_;
};

using midi::kMemberNoteIds;

// What an audio start hands the MIDI input besides the document, the registry, its ring and the
// shared transport.
struct MidiStart {
  midi::MidiMap rows;                      // the binding rows in force
  std::optional<std::string> wanted;       // `midi_input`: open only ports whose name holds it
  std::vector<midi::MidiChannel> channels; // `[[midi_channel]]` rows
  std::shared_ptr<GestureDeck> deck;       // the capture tap's deck; none: no capture
  std::shared_ptr<editor::shell::RepaintNotifier> repaint;
  std::shared_ptr<dorvek::midi::MidiSystem> system = machine_midi();
  PortWatch::Sleep sleep = PortWatch::one_second;  // the watcher's period
};

class MidiIn {
 public:
  MidiIn(const MidiIn&) = delete;
  MidiIn& operator=(const MidiIn&) = delete;
  // Closes every port and drops the port watch, which stops the watcher.
  ~MidiIn();

  // Reconciles the open ports with a listing (an error keeps them as they are), rebuilds every
  // port's table from the rows against the document, and the status line.
  PortChange refresh(const PortListing& listing, const midi::MidiMap& rows, const Document& doc,
                     const Registry& registry);
  // Once per frame: the newest list the watcher sent, refreshed against; nothing when none came.
  PortChange follow(const midi::MidiMap& rows, const Document& doc, const Registry& registry);
  // The port system's current listing, for a refresh.
  PortListing list_ports() { return ports_->list(); }
  // New `[[midi_channel]]` rows; every open port's channel override follows at once.
  void set_channels(std::vector<midi::MidiChannel> rows);
  // Learn: the next source any port moves is sent here (replacing an armed sender); disarming drops
  // the sender.
  void arm_learn(Sender<LearnedCc> sender);
  void disarm_learn();

  const std::string& status() const { return status_; }
  UiDrains& drains() { return drains_; }
  UiFeeds& feeds() { return *outlets_->feeds; }
  const std::vector<std::string>& port_names() const { return names_; }
  uint64_t faults() const { return outlets_->faults.load(std::memory_order_relaxed); }

 private:
  friend std::unique_ptr<MidiIn> start_midi(const Document&, const Registry&, MidiStart, SpscRing<MidiAction>&,
                                            std::shared_ptr<Transport>);
  MidiIn() = default;

  struct OpenPort {
    std::string id;
    std::shared_ptr<MidiDevice> device;
    midi::input::Connection connection;
  };

  UiDrains drains_;
  std::optional<PortWatch> watch_;
  std::vector<OpenPort> open_;
  std::vector<std::string> names_;
  std::vector<std::string> failures_;
  std::vector<midi::MidiChannel> channels_;
  std::string status_;
  std::optional<std::string> listing_error_;
  std::optional<std::string> wanted_;
  std::unique_ptr<PortSystem> ports_;
  std::shared_ptr<Outlets> outlets_;
  std::shared_ptr<LearnSlot> learn_ = std::make_shared<LearnSlot>();
};

// Opens the MIDI input: the feeds and drains (the repaint notifier in its slot), every wanted port
// of the listing opened and its rows resolved, the watcher started on the same service (a thread
// that cannot start is reported on standard error as "midi: no port watcher ({}); ports open with
// the stream only").
std::unique_ptr<MidiIn> start_midi(const Document& doc, const Registry& registry, MidiStart in,
                                   SpscRing<MidiAction>& ring, std::shared_ptr<Transport> transport);

}  // namespace vesk::gui
