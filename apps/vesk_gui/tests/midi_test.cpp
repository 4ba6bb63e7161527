// The MIDI input over the in-memory MIDI service: which ports open, what each message does (knob
// rows, the press edge of launch, randomise and take rows, MPE notes and expressions, learn, the
// channel rows, the binding lights), the status line and the port changes, a handler step that
// throws, and the port watcher with its period in the test's hands. The machine's own service is
// tried only where the ALSA sequencer exists.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio_fixture.hpp"
#include "dorvek_midi/fake.hpp"
#include "dorvek_testkit/alloc_guard.hpp"
#include "gui_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/shell/shared.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/midi.hpp"
#include "vesk_gui/settings.hpp"
#include "vesk_midi/pulse.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"

// A namespace of the file's own: the tests compile as one unit, beside files with helpers of these names.
namespace vesk::gui::midi_tests {
namespace {

using namespace std::chrono_literals;
using dorvek::midi::FakeMidiSystem;
using dorvek::midi::MidiPort;
using audio::kMidiActions;
using midi::node_id_str;

// The watcher's period, one tick at a time: each `tick` lets one waiting sleep return; `finish`
// lets every sleep return at once from then on.
struct Ticks {
  std::mutex mu;
  std::condition_variable cv;
  int allowed = 0;
  int entered = 0;  // sleeps begun
  bool open = false;

  void sleep() {
    std::unique_lock lock(mu);
    ++entered;
    cv.notify_all();
    cv.wait(lock, [&] { return open || allowed > 0; });
    if (!open) --allowed;
  }
  // Waits until the watcher sleeps for the n-th time (so that the tick before it was handled).
  bool reached(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 5s, [&] { return entered >= n; });
  }
  void tick() {
    std::lock_guard lock(mu);
    ++allowed;
    cv.notify_all();
  }
  void finish() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

PortWatch::Sleep sleep_on(const std::shared_ptr<Ticks>& ticks) {
  return [ticks] { ticks->sleep(); };
}

std::vector<MidiAction> drain(SpscRing<MidiAction>& ring) {
  std::vector<MidiAction> out;
  while (MidiAction* a = ring.front()) {
    out.push_back(*a);
    ring.pop();
  }
  return out;
}

// A patch with a knob to move (the level's gain), a block to launch (the oscillator) and a step
// sequencer to randomise.
struct MidiPatch {
  GraphBuilder builder{nodes::shared_registry()};
  NodeId osc = *builder.add("sine_osc");
  NodeId level = *builder.add("attenuvert");
  NodeId seq = *builder.add("step_seq");
  const Document& doc() const { return builder.doc(); }
  ParamRef gain() const { return ParamRef{level, ControlId{0}}; }
};

// The rows the tests play with.
midi::CcMapping knob(uint16_t cc, NodeId node, std::string control, std::optional<std::string> device = {}) {
  midi::CcMapping row;
  row.device = std::move(device);
  row.cc = cc;
  row.node = node_id_str(node);
  row.control = std::move(control);
  return row;
}
midi::LaunchMapping launch(uint16_t cc, NodeId node) {
  midi::LaunchMapping row;
  row.cc = cc;
  row.node = node_id_str(node);
  row.quantize = "now";
  return row;
}

struct MidiRig {
  std::shared_ptr<FakeMidiSystem> system = std::make_shared<FakeMidiSystem>();
  std::shared_ptr<Ticks> ticks = std::make_shared<Ticks>();
  MidiPatch patch;
  midi::MidiMap rows;
  SpscRing<MidiAction> ring{kMidiActions};
  std::shared_ptr<GestureDeck> deck = std::make_shared<GestureDeck>();
  std::shared_ptr<Transport> transport = std::make_shared<Transport>();
  std::shared_ptr<editor::shell::RepaintNotifier> repaint = editor::shell::RepaintNotifier::create();
  std::unique_ptr<MidiIn> in;

  explicit MidiRig(std::vector<std::string> ports = {"USB Keyboard"}) {
    for (size_t i = 0; i < ports.size(); ++i) system->add_input({"20:" + std::to_string(i), ports[i]});
  }
  ~MidiRig() {
    in.reset();
    ticks->finish();
  }
  MidiIn& start(std::optional<std::string> wanted = {}, std::vector<midi::MidiChannel> channels = {}) {
    in = start_midi(patch.doc(), nodes::shared_registry(),
                    MidiStart{rows, std::move(wanted), std::move(channels), deck, repaint, system, sleep_on(ticks)},
                    ring, transport);
    return *in;
  }
  PortChange refresh() { return in->refresh(in->list_ports(), rows, patch.doc(), nodes::shared_registry()); }
  void send(std::initializer_list<uint8_t> bytes, std::string_view port = "20:0") { system->send_from(port, bytes); }
  void cc(uint8_t controller, uint8_t value, uint8_t channel = 0, std::string_view port = "20:0") {
    send({static_cast<uint8_t>(0xB0 | channel), controller, value}, port);
  }
};

TEST(MidiIn, OpensThePortsTheSettingNames) {
  struct Case {
    std::optional<std::string> wanted;
    std::vector<std::string> open;
  };
  const Case cases[] = {
      {"key", {"USB Keyboard"}},
      {"KEY", {"USB Keyboard"}},
      {"", {"USB Keyboard", "Drum Pad"}},
      {std::nullopt, {"USB Keyboard", "Drum Pad"}},
      {"synth", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted.value_or("(none)"));
    MidiRig rig{std::vector<std::string>{"USB Keyboard", "Drum Pad"}};
    MidiIn& in = rig.start(c.wanted);
    EXPECT_EQ(in.port_names(), c.open);
    EXPECT_EQ(rig.system->connections_on("20:0").size(), c.open.size() >= 1 ? 1u : 0u);
    EXPECT_EQ(rig.system->connections_on("20:1").size(), c.open.size() == 2 ? 1u : 0u);
    EXPECT_EQ(in.status(), c.open.empty() ? "no MIDI input" : "MIDI: " + c.open.front() +
                                                                  (c.open.size() == 2 ? ", " + c.open[1] : "") +
                                                                  " (0 mapped)");
  }
}

TEST(MidiIn, KnobRowsOnOneControllerAllMove) {
  MidiRig rig;
  rig.rows.mapping = {knob(7, rig.patch.level, "0"), knob(7, rig.patch.osc, "0"), knob(8, rig.patch.level, "0")};
  MidiIn& in = rig.start();
  EXPECT_EQ(in.status(), "MIDI: USB Keyboard (3 mapped)");
  auto pulse = midi::BindingPulse::create();
  in.feeds().set_pulse(pulse);
  rig.transport->set_playing(true);
  rig.transport->advance(480, 48000);

  rig.cc(7, 127);
  const std::vector<MidiAction> actions = drain(rig.ring);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].kind, MidiAction::Kind::SetParam);
  EXPECT_EQ(actions[0].param.param, rig.patch.gain());
  EXPECT_EQ(actions[1].param.param, (ParamRef{rig.patch.osc, ControlId{0}}));
  const std::vector<ValueEcho> echoes = in.drains().values.drain();
  ASSERT_EQ(echoes.size(), 2u);
  EXPECT_EQ(echoes[0].stamp, std::optional<uint64_t>(480));
  EXPECT_EQ(echoes[0].target, (std::variant<ParamRef, ValueEcho::Macro>(rig.patch.gain())));
  EXPECT_EQ(echoes[0].value, actions[0].param.value);
  EXPECT_TRUE(rig.repaint->take_requested());
  const midi::PulseFrame frame = pulse->read();
  EXPECT_GT(frame.strength(midi::RowInput::Midi, midi::RowAction::Knob, 7, ""), 0.0f);
  EXPECT_EQ(frame.strength(midi::RowInput::Midi, midi::RowAction::Knob, 8, ""), 0.0f);
}

// Launch, randomise and take rows fire on the rising edge through the middle, once per press.
TEST(MidiIn, PressRowsFireOnceAsTheControllerRises) {
  MidiRig rig;
  rig.rows.launch = {launch(20, rig.patch.osc)};
  midi::RandomizeMapping randomize;
  randomize.cc = 20;
  randomize.node = node_id_str(rig.patch.seq);
  rig.rows.randomize = {randomize};
  midi::TakeMapping take;
  take.cc = 20;
  rig.rows.take = {take};
  MidiIn& in = rig.start();
  ASSERT_EQ(in.status(), "MIDI: USB Keyboard (3 mapped)");

  struct Step {
    uint8_t value;
    bool fires;
  };
  const Step steps[] = {{0, false}, {63, false}, {64, true}, {127, false}, {64, false}, {63, false}, {64, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(int(s.value));
    rig.cc(20, s.value);
    const std::vector<MidiAction> actions = drain(rig.ring);
    const std::vector<LaunchPress> launches = in.drains().launches.drain();
    const std::vector<RandomizePress> randomizes = in.drains().randomizes.drain();
    const size_t takes = in.drains().takes.drain().size();
    if (!s.fires) {
      EXPECT_TRUE(actions.empty());
      EXPECT_TRUE(launches.empty() && randomizes.empty());
      EXPECT_EQ(takes, 0u);
      continue;
    }
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, MidiAction::Kind::LaunchIn);
    EXPECT_EQ(actions[0].controller.node, rig.patch.osc);
    EXPECT_EQ(actions[0].controller.kind, midi::ResolvedState::Toggle);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].node, rig.patch.osc);
    ASSERT_EQ(randomizes.size(), 1u);
    EXPECT_EQ(randomizes[0], (RandomizePress{rig.patch.seq, std::nullopt, false}));
    EXPECT_EQ(takes, 1u);
  }
}

// A wheel at rest (8192 of 16383) is past the middle: it counts as pressed. Each lane lights its
// own entry: the source, then 130, 260 and 390 past it.
TEST(MidiIn, PitchBendAtRestPressesAndEachLaneLightsItsEntry) {
  MidiRig rig;
  rig.rows.mapping = {knob(midi::kPitchBendSource, rig.patch.level, "0")};
  rig.rows.launch = {launch(midi::kPitchBendSource, rig.patch.osc)};
  midi::RandomizeMapping randomize;
  randomize.cc = midi::kPitchBendSource;
  randomize.node = node_id_str(rig.patch.seq);
  rig.rows.randomize = {randomize};
  midi::TakeMapping take;
  take.cc = midi::kPitchBendSource;
  rig.rows.take = {take};
  MidiIn& in = rig.start();
  auto pulse = midi::BindingPulse::create();
  in.feeds().set_pulse(pulse);

  const uint64_t before = midi::pulse_clock();
  rig.send({0xE0, 0x00, 0x40});  // 8192
  const uint64_t after = midi::pulse_clock();
  EXPECT_EQ(in.drains().launches.drain().size(), 1u);
  EXPECT_EQ(in.drains().randomizes.drain().size(), 1u);
  EXPECT_EQ(in.drains().takes.drain().size(), 1u);
  const std::vector<MidiAction> actions = drain(rig.ring);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_NEAR(actions[0].param.value, -1.0f + 2.0f * 8192.0f / 16383.0f, 1e-6f);  // the gain spans −1 to 1

  for (const midi::RowAction lane :
       {midi::RowAction::Knob, midi::RowAction::Launch, midi::RowAction::Randomize, midi::RowAction::Take}) {
    const float lit = pulse->read_at(after).strength(midi::RowInput::Midi, lane, midi::kPitchBendSource, "");
    EXPECT_GT(lit, 0.0f);
    // Stamped within the send: as bright as a stamp taken then can be.
    EXPECT_GE(lit, midi::pulse_strength(before, after));
    EXPECT_EQ(pulse->read_at(after).strength(midi::RowInput::Midi, lane, midi::kAftertouchSource, ""), 0.0f);
  }
}

// Controller 74 on an MPE member channel is timbre and never learned; outside the zones it is
// learned and still drives its rows. Member notes carry their channel as the note id so their
// expressions reach them alone; the stream is the zone's.
TEST(MidiIn, LearnMpeAndTheirNotes) {
  MidiRig rig;
  rig.rows.mapping = {knob(74, rig.patch.level, "0")};
  MidiIn& in = rig.start();
  // A lower zone of 7 member channels (2 to 8): RPN 6 on channel 1.
  rig.cc(101, 0);
  rig.cc(100, 6);
  rig.cc(6, 7);
  (void)drain(rig.ring);
  (void)in.drains().values.drain();

  auto [sender, learned] = channel<LearnedCc>();
  in.arm_learn(std::move(sender));
  rig.send({0x93, 60, 100});  // note on, member channel 4
  rig.cc(74, 90, 3);
  EXPECT_EQ(learned.try_receive(), std::nullopt);
  std::vector<MidiAction> actions = drain(rig.ring);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].note.kind, NoteCommand::Kind::On);
  EXPECT_EQ(actions[0].note.note.channel, std::optional<uint8_t>(0));
  EXPECT_EQ(actions[0].note.note.note_id, std::optional<uint32_t>(kMemberNoteIds + 3));
  EXPECT_EQ(actions[1].note.kind, NoteCommand::Kind::Expression);
  EXPECT_EQ(actions[1].note.expression, 1u);  // timbre
  EXPECT_EQ(actions[1].note.match.note_id, std::optional<uint32_t>(kMemberNoteIds + 3));
  EXPECT_NEAR(actions[1].note.value, 90.0f / 127.0f, 1e-6f);
  EXPECT_TRUE(in.drains().values.drain().empty());

  rig.cc(74, 127, 0);  // the zone's master channel is not a member
  EXPECT_EQ(learned.try_receive(), (std::optional<LearnedCc>(LearnedCc{"USB Keyboard", 74})));
  actions = drain(rig.ring);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind, MidiAction::Kind::SetParam);

  // A newer arm replaces the older sender; disarming ends learning.
  auto [second, relearned] = channel<LearnedCc>();
  in.arm_learn(std::move(second));
  EXPECT_TRUE(learned.disconnected());
  rig.send({0xE5, 0, 0x40});  // pitch bend on channel 6: a member, so expression
  rig.send({0xD9, 30});       // pressure on channel 10: outside the zone
  EXPECT_EQ(relearned.try_receive(), (std::optional<LearnedCc>(LearnedCc{"USB Keyboard", midi::kAftertouchSource})));
  in.disarm_learn();
  rig.cc(74, 1, 0);
  EXPECT_EQ(relearned.try_receive(), std::nullopt);
  EXPECT_TRUE(relearned.disconnected());
}

TEST(MidiIn, AChannelRowPlaysEveryNoteOnItsStream) {
  MidiRig rig{std::vector<std::string>{"USB Keyboard", "Drum Pad"}};
  MidiIn& in = rig.start(std::nullopt, {{"keyboard", 3}, {"", 0}});
  const auto note_channels = [&](std::string_view port) {
    std::vector<std::optional<uint8_t>> channels;
    for (uint8_t ch : {0, 5, 15}) {
      rig.send({static_cast<uint8_t>(0x90 | ch), 60, 100}, port);
      rig.send({static_cast<uint8_t>(0x80 | ch), 60, 0}, port);
    }
    for (const MidiAction& a : drain(rig.ring)) channels.push_back(a.note.note.channel);
    return channels;
  };
  using C = std::vector<std::optional<uint8_t>>;
  EXPECT_EQ(note_channels("20:0"), (C{2, 2, 2, 2, 2, 2}));
  EXPECT_EQ(note_channels("20:1"), (C{0, 0, 5, 5, 15, 15}));  // a channel outside 1–16 applies to none
  in.set_channels({{"drum", 10}});
  EXPECT_EQ(note_channels("20:0"), (C{0, 0, 5, 5, 15, 15}));
  EXPECT_EQ(note_channels("20:1"), (C{9, 9, 9, 9, 9, 9}));
}

TEST(MidiIn, NotesReachTheCaptureTap) {
  MidiRig rig;
  rig.deck->set_sample_rate(48000.0f);
  rig.deck->set_transport(rig.transport);
  rig.transport->set_playing(true);
  rig.start();
  rig.transport->advance(96000, 48000);  // beat 4, the second bar
  rig.send({0x90, 64, 127});
  rig.transport->advance(48000, 48000);
  rig.send({0x80, 64, 0});
  rig.transport->advance(72000, 48000);  // beat 9: the second bar is the last whole one
  const auto captured = rig.deck->rolling().last_bars(*rig.deck->transport_at(), 1, std::nullopt);
  ASSERT_TRUE(captured.has_value()) << captured.error();
  EXPECT_EQ(captured->lane.notes.size(), 1u);
}

TEST(MidiIn, StatusLines) {
  struct Case {
    const char* what;
    std::vector<FakeMidiSystem::Port> ports;
    std::string refuse_clients;
    bool bad_rows = false;
    std::string status;
    std::string errors;  // standard error
  };
  const std::string bad1 = "any device cc1 -> 99:0.0";
  const std::string bad2 = "any device cc2 -> 98:0.0";
  const Case cases[] = {
      {"no ports", {}, "", false, "no MIDI input", ""},
      {"no service", {{"20:0", "Keys"}}, "ALSA is not there", false,
       "no MIDI (no MIDI client: ALSA is not there)", ""},
      {"a port that will not open", {{"20:0", "Keys"}, {"20:1", "Pads", "busy"}}, "", false,
       "MIDI: Keys (1 mapped) \u2014 could not open Pads: busy", ""},
      {"only a port that vanished", {{"20:1", "Pads", "", true}}, "", false,
       "no MIDI input \u2014 could not open Pads: port disappeared", ""},
      {"rows not in this patch, on two ports", {{"20:0", "Keys"}, {"20:1", "Pads"}}, "", true,
       "MIDI: Keys, Pads (2 mapped) \u2014 2 mapping(s) not in this patch", "midi mapping ignored: " + bad1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MidiRig rig{std::vector<std::string>{}};
    for (const auto& port : c.ports) rig.system->add_input(port);
    rig.system->refuse_clients(c.refuse_clients);
    rig.rows.mapping = {knob(7, rig.patch.level, "0")};
    if (c.bad_rows) {
      midi::CcMapping first = knob(2, rig.patch.level, "0");
      first.node = "98:0";
      midi::CcMapping second = knob(1, rig.patch.level, "0");
      second.node = "99:0";
      rig.rows.mapping.push_back(first);
      rig.rows.mapping.push_back(second);
    }
    ::testing::internal::CaptureStderr();
    MidiIn& in = rig.start();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(in.status(), c.status);
    if (c.bad_rows) {
      // Sorted and each said once, although both ports refused both rows.
      const size_t one = errors.find("midi mapping ignored: " + bad1);
      const size_t two = errors.find("midi mapping ignored: " + bad2);
      ASSERT_NE(one, std::string::npos) << errors;
      ASSERT_NE(two, std::string::npos) << errors;
      EXPECT_LT(one, two);
      EXPECT_EQ(errors.find("midi mapping ignored: " + bad1, one + 1), std::string::npos);
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2);
    } else {
      EXPECT_EQ(errors, c.errors);
    }
  }
}

TEST(MidiIn, PortChangeTexts) {
  EXPECT_EQ(PortChange{}.text(), "");
  EXPECT_EQ((PortChange{{"A"}, {}}).text(), "MIDI connected: A");
  EXPECT_EQ((PortChange{{}, {"B", "C"}}).text(), "MIDI disconnected: B, C");
  EXPECT_EQ((PortChange{{"A", "D"}, {"B"}}).text(), "MIDI connected: A, D \u2014 MIDI disconnected: B");
}

// Ports come and go between refreshes; a listing that fails keeps what is open.
TEST(MidiIn, RefreshFollowsThePorts) {
  MidiRig rig{std::vector<std::string>{"Keys", "Pads"}};
  MidiIn& in = rig.start();
  rig.system->remove_input("20:1");
  EXPECT_EQ(rig.refresh(), (PortChange{{}, {"Pads"}}));
  EXPECT_EQ(in.status(), "MIDI: Keys (0 mapped)");
  rig.system->add_input({"20:2", "Lights"});
  EXPECT_EQ(rig.refresh(), (PortChange{{"Lights"}, {}}));
  EXPECT_EQ(in.status(), "MIDI: Keys, Lights (0 mapped)");
  EXPECT_EQ(rig.refresh(), PortChange{});

  rig.system->refuse_clients("gone");
  EXPECT_EQ(rig.refresh(), PortChange{});
  EXPECT_EQ(in.status(), "MIDI: Keys, Lights (0 mapped)");
  EXPECT_EQ(rig.system->connections_on("20:0").size(), 1u);
  rig.system->refuse_clients("");

  rig.system->remove_input("20:0");
  rig.system->remove_input("20:2");
  EXPECT_EQ(rig.refresh(), (PortChange{{}, {"Keys", "Lights"}}));
  EXPECT_EQ(in.status(), "no MIDI input");
  EXPECT_TRUE(rig.system->connections_on("20:0").empty());

  rig.system->refuse_clients("gone");
  EXPECT_EQ(rig.refresh(), PortChange{});
  EXPECT_EQ(in.status(), "no MIDI (no MIDI client: gone)");
}

// The rows are resolved again at every refresh, and the press latches start clear.
TEST(MidiIn, RefreshRebuildsTheTables) {
  MidiRig rig;
  rig.rows.launch = {launch(20, rig.patch.osc)};
  MidiIn& in = rig.start();
  rig.cc(20, 127);
  EXPECT_EQ(in.drains().launches.drain().size(), 1u);
  rig.rows.mapping = {knob(7, rig.patch.level, "0")};
  (void)rig.refresh();
  EXPECT_EQ(in.status(), "MIDI: USB Keyboard (2 mapped)");
  rig.cc(20, 127);  // held across the rebuild: pressed again
  EXPECT_EQ(in.drains().launches.drain().size(), 1u);
  rig.cc(7, 0);
  EXPECT_EQ(in.drains().values.drain().size(), 1u);
}

// A step that throws loses its message, is counted, and the next message goes through: the ring
// mutex and the port's table were let go.
TEST(MidiIn, AThrowingStepIsCaughtAndCounted) {
  MidiRig rig;
  rig.rows.mapping = {knob(7, rig.patch.level, "0")};
  MidiIn& in = rig.start();
  bool throwing = true;
  rig.repaint->set_waker([&] {
    if (throwing) throw std::runtime_error("no window");
  });
  rig.cc(7, 10);
  EXPECT_EQ(in.faults(), 1u);
  throwing = false;
  rig.cc(7, 20);
  EXPECT_EQ(in.faults(), 1u);
  EXPECT_EQ(drain(rig.ring).size(), 2u);
  EXPECT_EQ(in.drains().values.drain().size(), 2u);
}

// A full ring drops the action; the echo still goes to the interface.
TEST(MidiIn, AFullRingDropsActionsOnly) {
  MidiRig rig;
  rig.rows.mapping = {knob(7, rig.patch.level, "0")};
  MidiIn& in = rig.start();
  for (size_t i = 0; i < kMidiActions + 5; ++i) rig.cc(7, static_cast<uint8_t>(i % 128));
  EXPECT_EQ(rig.ring.size(), kMidiActions);
  EXPECT_EQ(in.drains().values.drain().size(), kMidiActions + 5);
  EXPECT_EQ(in.faults(), 0u);
}

// Two ports play at once while the interface swaps their tables, arms and disarms learning, moves
// the channel rows and a third port comes and goes, and the audio side drains the ring: every
// message is handled, none throws, and nothing deadlocks. (Built with ThreadSanitizer, this is
// also the check of the lock order: ring, learn slot, table.)
TEST(MidiIn, PortsPlayWhileTheInterfaceChangesEverything) {
  MidiRig rig{std::vector<std::string>{"Keys", "Pads"}};
  rig.rows.mapping = {knob(7, rig.patch.level, "0")};
  rig.rows.launch = {launch(20, rig.patch.osc)};
  MidiIn& in = rig.start();
  std::atomic<int> playing{3};
  std::atomic<size_t> consumed{0};
  // The ports keep playing until the interface has been through enough rounds while they played
  // (a fast machine could otherwise finish the messages before the first round arms learning).
  std::atomic<bool> enough{false};
  const auto play = [&](std::string port) {
    for (int i = 0; (i < 2000 || !enough.load()) && i < 200000; ++i) {
      rig.cc(7, static_cast<uint8_t>(i % 128), 0, port);
      rig.cc(20, static_cast<uint8_t>((i % 2) * 127), 0, port);
      rig.send({0x90, 60, 100}, port);
      rig.send({0x80, 60, 0}, port);
    }
    --playing;
  };
  std::thread keys(play, "20:0"), pads(play, "20:1"), lights(play, "20:9");
  std::thread audio([&] {
    while (playing.load() > 0 || !rig.ring.empty()) {
      if (rig.ring.pop()) ++consumed;
    }
  });
  size_t learned = 0;
  for (int round = 0; playing.load() > 0; ++round) {
    auto [sender, receiver] = channel<LearnedCc>();
    in.arm_learn(std::move(sender));
    if (round % 2) rig.system->add_input({"20:9", "Lights"});
    else rig.system->remove_input("20:9");
    (void)rig.refresh();
    in.set_channels({{"pads", static_cast<uint8_t>(round % 16 + 1)}});
    learned += receiver.drain().size();
    in.disarm_learn();
    (void)in.drains().values.drain();
    (void)in.drains().launches.drain();
    if (round >= 8 && learned > 0) enough = true;
  }
  for (std::thread* t : {&keys, &pads, &lights, &audio}) t->join();
  EXPECT_EQ(in.faults(), 0u);
  EXPECT_GT(consumed.load(), 0u);
  EXPECT_GT(learned, 0u);
}

// A launch in the controller form takes its grid from the running plan's bar, on the audio thread
// without allocating.
TEST(MidiAction, ALaunchInBarsTakesThePlansBar) {
  testing::TonePatch patch;
  std::unique_ptr<Plan> plan = testing::compile_at(patch.builder, 48000);
  plan->transport->set_time_signature(3, 4);
  const MidiAction action = MidiAction::of_launch_in({patch.osc, midi::ResolvedState::Off, 0, 2, 0.5, false});
  {
    dorvek::testkit::AllocGuard guard;
    action.apply(*plan);
  }
  ASSERT_EQ(plan->pending_launches.size(), 1u);
  EXPECT_EQ(plan->pending_launches[0], (LaunchCommand{midi::ResolvedState::Off, 0, patch.osc, 6.5, false}));
}

// ---- The port watcher ----

struct WatchRig {
  std::shared_ptr<FakeMidiSystem> system = std::make_shared<FakeMidiSystem>();
  std::shared_ptr<Ticks> ticks = std::make_shared<Ticks>();
  std::shared_ptr<editor::shell::RepaintNotifier> repaint = editor::shell::RepaintNotifier::create();
  std::shared_ptr<UiFeeds> feeds;
  std::optional<PortWatch> watch;
  std::weak_ptr<Ticks> alive = ticks;  // expires when the thread has ended

  explicit WatchRig(PortList last) {
    auto made = UiFeeds::create();
    feeds = made.first;
    feeds->set_repaint(repaint);
    auto [sender, receiver] = channel<PortList>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    EXPECT_EQ(PortWatch::spawn(std::move(sender), std::move(last), stop, feeds, system, sleep_on(ticks)), std::nullopt);
    watch.emplace(std::move(receiver), std::move(stop));
    EXPECT_TRUE(ticks->reached(1));
  }
  ~WatchRig() {
    watch.reset();
    if (ticks) ticks->finish();
  }
  // One period: the watcher wakes, looks, and sleeps again.
  void period() {
    const int n = entered() + 1;
    ticks->tick();
    EXPECT_TRUE(ticks->reached(n));
  }
  int entered() {
    std::lock_guard lock(ticks->mu);
    return ticks->entered;
  }
};

TEST(PortWatch, SendsOnlyChangedListsAndAsksForAFrame) {
  WatchRig rig{PortList{{"20:0", "Keys"}, {"20:1", "Pads"}}};
  rig.system->add_input({"20:0", "Keys"});
  rig.system->add_input({"20:1", "Pads"});
  rig.period();
  rig.period();
  EXPECT_EQ(rig.watch->newest(), std::nullopt);
  EXPECT_FALSE(rig.repaint->take_requested());

  // The same ports in another order are a change.
  rig.system->remove_input("20:0");
  rig.system->add_input({"20:0", "Keys"});
  rig.period();
  EXPECT_EQ(rig.watch->newest(), (std::optional<PortList>(PortList{{"20:1", "Pads"}, {"20:0", "Keys"}})));
  EXPECT_TRUE(rig.repaint->take_requested());

  // Only the newest of several waiting lists counts.
  rig.system->add_input({"20:2", "Lights"});
  rig.period();
  rig.system->remove_input("20:1");
  rig.period();
  EXPECT_EQ(rig.watch->newest(), (std::optional<PortList>(PortList{{"20:0", "Keys"}, {"20:2", "Lights"}})));
  EXPECT_EQ(rig.watch->newest(), std::nullopt);
}

TEST(PortWatch, AListerThatCannotBeMadeIsTriedAgainSilently) {
  WatchRig rig{PortList{}};
  rig.system->refuse_clients("no sequencer");
  rig.system->add_input({"20:0", "Keys"});
  rig.period();
  rig.period();
  EXPECT_EQ(rig.watch->newest(), std::nullopt);
  EXPECT_FALSE(rig.repaint->take_requested());
  rig.system->refuse_clients("");
  rig.period();
  EXPECT_EQ(rig.watch->newest(), (std::optional<PortList>(PortList{{"20:0", "Keys"}})));
}

TEST(PortWatch, EndsWithinOnePeriodOfBeingDropped) {
  WatchRig rig{PortList{}};
  rig.watch.reset();
  rig.ticks.reset();
  std::shared_ptr<Ticks> ticks = rig.alive.lock();
  ASSERT_TRUE(ticks);
  ticks->tick();
  ticks.reset();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!rig.alive.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(rig.alive.expired());
}

// `follow` refreshes against the newest list the watcher sent, and only then.
TEST(MidiIn, FollowTakesTheWatchersNewestList) {
  MidiRig rig{std::vector<std::string>{"Keys"}};
  MidiIn& in = rig.start();
  EXPECT_TRUE(rig.ticks->reached(1));
  const auto period = [&] {
    int n;
    {
      std::lock_guard lock(rig.ticks->mu);
      n = rig.ticks->entered + 1;
    }
    rig.ticks->tick();
    EXPECT_TRUE(rig.ticks->reached(n));
  };
  const auto follow = [&] { return in.follow(rig.rows, rig.patch.doc(), nodes::shared_registry()); };
  period();
  EXPECT_EQ(follow(), PortChange{});
  rig.system->add_input({"20:5", "Pads"});
  EXPECT_EQ(follow(), PortChange{});  // not seen yet
  period();
  const PortChange change = follow();
  EXPECT_EQ(change.text(), "MIDI connected: Pads");
  EXPECT_EQ(in.status(), "MIDI: Keys, Pads (0 mapped)");
  rig.system->remove_input("20:0");
  period();
  EXPECT_EQ(follow().text(), "MIDI disconnected: Keys");
}

// ---- In the application ----

struct AppRig {
  testing::ScratchHome home;
  editor::shell::SharedEditor shared{std::make_unique<editor::Editor>(
      default_patch::empty_grid(nodes::shared_registry()), nodes::shared_registry(), home.storage)};
  std::shared_ptr<GestureDeck> deck = std::make_shared<GestureDeck>();
  dorvek::audio::FakeLayer layer;
  std::shared_ptr<FakeMidiSystem> system = std::make_shared<FakeMidiSystem>();
  std::unique_ptr<App> app;

  AppRig() {
    testing::one_output(layer);
    system->add_input({"20:0", "Keys"});
    app = App::on_shared(shared, deck, std::make_shared<Transport>(), nodes::shared_registry(), OpenPatch{});
    app->use_devices(layer);
    app->use_midi(system);
  }
};

TEST(MidiIn, StartsWithTheAudioAndFollowsRecompiles) {
  AppRig rig;
  testing::put(rig.home.config(), "midi_input = \"k\"\n");
  rig.app->restart_audio();
  ASSERT_NE(rig.app->audio(), nullptr);
  MidiIn* in = rig.app->audio()->midi();
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(rig.app->status().text, "Out @ 48000 Hz \u2014 MIDI: Keys (0 mapped) \u2014 drag knobs, drag nodes");
  EXPECT_EQ(rig.system->connections_on("20:0").size(), 1u);
  EXPECT_EQ(AudioSnapshot::of(*rig.app->audio()).midi_inputs, std::vector<std::string>{"Keys"});  // the settings' rows

  // The editor's binding pulse lights up from this input.
  const std::shared_ptr<midi::BindingPulse> pulse = rig.shared.lock()->pulse;
  ASSERT_NE(pulse, nullptr);
  EXPECT_EQ(in->feeds().pulse(), pulse);

  rig.system->add_input({"20:1", "Keys 2"});
  rig.system->add_input({"20:2", "Pads"});
  rig.app->recompile_and_swap();
  EXPECT_EQ(rig.app->status().text, "MIDI connected: Keys 2 \u2014 MIDI: Keys, Keys 2 (0 mapped)");

  // A restart closes the old input's ports and opens them again.
  rig.app->restart_audio();
  EXPECT_EQ(rig.system->connections_on("20:0").size(), 1u);
  EXPECT_EQ(rig.system->connections_on("20:1").size(), 1u);
}

// The machine's own MIDI service, where there is one.
TEST(MidiIn, TheMachinesSequencer) {
  if (::access("/dev/snd/seq", R_OK | W_OK) != 0) GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq) on this machine";
  MidiPatch patch;
  SpscRing<MidiAction> ring{kMidiActions};
  auto ticks = std::make_shared<Ticks>();
  std::unique_ptr<MidiIn> in =
      start_midi(patch.doc(), nodes::shared_registry(), MidiStart{{}, {}, {}, nullptr, nullptr, machine_midi(), sleep_on(ticks)},
                 ring, std::make_shared<Transport>());
  EXPECT_TRUE(in->status() == "no MIDI input" || in->status().rfind("MIDI: ", 0) == 0) << in->status();
  in.reset();
  ticks->finish();
}

}  // namespace
}  // namespace vesk::gui::midi_tests
