// The OSC input: liblo's oscsend (Debian's liblo-tools) on 127.0.0.1 into the input, which listens
// on a port the system picks (read back from its status); the status line, switching and ports
// against config.toml, the settings window's rows, and the input inside the application with and
// without a running stream.
#include "vesk_gui/osc.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "audio_fixture.hpp"
#include "dorvek_osc/recv.hpp"
#include "gui_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_midi/resolve.hpp"
#include "vesk_midi/store.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::gui::osc {
namespace {

using namespace std::chrono_literals;
using midi::OscBinding;
using testing::ScratchHome;

// Walks the colon-separated PATH entry by entry and answers at the first directory that holds an
// executable file of that name. With "/usr/bin:/bin" it tries "/usr/bin/oscsend", then
// "/bin/oscsend".
bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // The loop has no condition of its own: it ends at a hit or after the entry that no colon
  // follows.
  for (size_t start = 0;;) {
    const size_t colon = dirs.find(':', start);
    // For the last entry `colon` is npos, and substr cuts the oversized count down to what is left
    // of the string.
    const std::string dir = dirs.substr(start, colon - start);
    // An empty entry, as in "/bin::/opt", is passed over; without the check it would probe
    // "/oscsend" in the root folder.
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) return false;
    start = colon + 1;
  }
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave the helper and the test would run on.
#define NEED_OSCSEND() \
  if (!on_path("oscsend")) GTEST_SKIP() << "oscsend not found (install liblo-tools): the OSC input checks are skipped"

// One message from oscsend to the loopback port: an address and its type tags and values, our own
// fixed texts.
void oscsend(uint16_t port, const std::string& message) {
  // The text goes through a shell unquoted, so a message with a pattern must bring its own quotes,
  // or the shell could expand the `*` as a file name.
  const std::string command = "oscsend 127.0.0.1 " + std::to_string(port) + " " + message + " >/dev/null 2>&1";
  // A failed ASSERT leaves just this helper; the calling test goes on and usually fails next at
  // its wait_for.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Waits until the input has counted `n` messages since it bound.
void wait_for(const OscIn& in, uint64_t n) {
  // Polling with a deadline turns a lost datagram into a failed check after five seconds instead
  // of a hang.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (in.status().messages < n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // Equality also catches a message too many. `n` is the running total since the bind, not the
  // number sent since the last call.
  ASSERT_EQ(in.status().messages, n);
}

// Waits until the matcher has tried to bind.
OscStatus bound_status(const OscIn& in) {
  // `active` is awaited rather than the state "listening", so a bind that failed can be looked at
  // too.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!in.status().active && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // On a timeout the status comes back as it is, without a failure here; callers check the state
  // themselves.
  return in.status();
}

// A port nothing listens on right now.
uint16_t free_port() {
  // Port 0 lets the system choose. The probe lives just as long as this call, so the number is
  // free for the caller to bind afterwards.
  auto probe = dorvek::osc::Listener::bind("0.0.0.0", 0);
  EXPECT_TRUE(probe.has_value());
  return probe ? probe->local_address().port : 0;
}

// Builds rows for targets set field by field. The address is in place before `fill` runs, and a
// `fill` that does nothing leaves a row without a target, which the label test uses.
OscBinding row_for(std::string address, auto&& fill) {
  OscBinding row;
  row.address = std::move(address);
  fill(row);
  return row;
}

// Three attenuverters (two under /mix, one a level deeper), a step sequencer, and an input
// listening on a port of the system's choosing with a ring of its own.
struct Listening {
  // Members are initialised in the order they are declared: `in` needs `home` and `transport`, and
  // the nodes need `builder`, so those must stay above them. Destruction runs the other way,
  // ending the input before its home folder goes.
  ScratchHome home;
  GraphBuilder builder{nodes::shared_registry()};
  NodeId a = *builder.add("attenuvert"), b = *builder.add("attenuvert"), deep = *builder.add("attenuvert");
  NodeId seq = *builder.add("step_seq");
  std::shared_ptr<Transport> transport = std::make_shared<Transport>();
  std::shared_ptr<SpscRing<MidiAction>> ring = std::make_shared<SpscRing<MidiAction>>(64);
  std::shared_ptr<MacroBank> macros = std::make_shared<MacroBank>();
  // Created switched on and with port 0, so the real port is known only once the bind has
  // happened.
  std::shared_ptr<OscIn> in = OscIn::create(home.storage, transport, true, 0);
  uint16_t port = 0;

  // The ring and the macro bank arrive after the input has been created, so no message may be sent
  // before this constructor is done. EXPECT is used because gtest's ASSERT cannot be used in a
  // constructor.
  Listening() {
    in->set_ring(ring);
    in->set_plan_macros(macros);
    const OscStatus st = bound_status(*in);
    EXPECT_EQ(st.state, "listening") << st.line();
    port = st.port;
  }
  std::string id(NodeId n) const { return midi::node_id_str(n); }
  // Pops until the ring is empty, so a second call returns just what was pushed in between.
  std::vector<MidiAction> played() {
    std::vector<MidiAction> out;
    while (auto action = ring->pop()) out.push_back(*action);
    return out;
  }
};

TEST(OscInput, APatternReachesEveryBoundAddressDirectlyUnderIt) {
  NEED_OSCSEND();
  Listening rig;
  midi::MidiMap map;
  map.osc = {OscBinding::knob("/mix/a", rig.id(rig.a), "gain"), OscBinding::knob("/mix/b", rig.id(rig.b), "gain"),
             OscBinding::knob("/mix/sub/c", rig.id(rig.deep), "gain"), OscBinding::knob("/other", rig.id(rig.deep), "gain")};
  rig.in->reload(map, rig.builder.doc(), nodes::shared_registry());

  oscsend(rig.port, "'/mix/*' f 1.0");
  // The matcher works on its own thread, so the count is awaited before anything is drained. One
  // datagram counts once, though it fires two rows.
  wait_for(*rig.in, 1);
  std::vector<ValueEcho> echoes = rig.in->drain_writes();
  // The echoes are expected in the order of the rows in the map.
  ASSERT_EQ(echoes.size(), 2u);
  EXPECT_EQ(std::get<ParamRef>(echoes[0].target), (ParamRef{rig.a, ControlId{0}}));
  EXPECT_EQ(std::get<ParamRef>(echoes[1].target), (ParamRef{rig.b, ControlId{0}}));
  EXPECT_EQ(echoes[0].value, 1.0f);  // the top of the gain's −1..1
  // No stream advances this transport, so its frame count read now still equals the one the write
  // was stamped with.
  EXPECT_EQ(echoes[0].stamp, std::optional<uint64_t>(rig.transport->frames()));
  std::vector<MidiAction> played = rig.played();
  // Each matched knob goes two ways: an echo for the interface, drained above, and a SetParam
  // action in the ring.
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].kind, MidiAction::Kind::SetParam);
  EXPECT_EQ(played[1].param.param, (ParamRef{rig.b, ControlId{0}}));
  EXPECT_EQ(played[1].param.value, 1.0f);
  // Matched: neither the last unbound address nor a sighting.
  EXPECT_EQ(rig.in->status().line(), "OSC: port " + std::to_string(rig.port) + " \u00b7 1 message(s) \u00b7 4 bound");
  EXPECT_TRUE(rig.in->seen().empty());
}

// Sends bare addresses, without arguments. Presses must act on each message, while targets that
// need a number must keep theirs.
TEST(OscInput, WithoutAValuePressesFireEveryTimeAndKnobsMacrosAndTempoStayPut) {
  NEED_OSCSEND();
  Listening rig;
  midi::MidiMap map;
  map.osc = {
      OscBinding::for_transport("/play", "play"),
      OscBinding::for_transport("/stop", "stop"),
      OscBinding::for_transport("/toggle", "toggle"),
      OscBinding::for_transport("/tempo", "tempo"),
      OscBinding::knob("/knob", rig.id(rig.a), "gain"),
      row_for("/macro", [](OscBinding& r) { r.macro = 0; }),
      row_for("/launch", [&](OscBinding& r) { r.launch = rig.id(rig.b); }),
      row_for("/dice", [&](OscBinding& r) { r.randomize = rig.id(rig.seq); }),
      row_for("/take", [](OscBinding& r) { r.take = true; }),
  };
  rig.in->reload(map, rig.builder.doc(), nodes::shared_registry());
  // Without this check a row that failed to resolve would make the later "nothing changed" checks
  // pass for the wrong reason.
  ASSERT_EQ(rig.in->status().not_in_patch, 0u);
  // A known starting state: the first step expects `/play` to turn false into true.
  rig.transport->set_playing(false);
  const float bpm = rig.transport->tempo();
  const float macro = rig.macros->values()[0];

  // wait_for takes the total since the bind, so the lambda keeps a running count over all the
  // steps.
  uint64_t sent = 0;
  auto send = [&](const char* address) {
    oscsend(rig.port, address);
    wait_for(*rig.in, ++sent);
  };
  struct Step {
    const char* address;
    bool playing;  // after it
  };
  // Repeats tell a command from a switch: `/play` twice stays playing and `/stop` twice stays
  // stopped, while `/toggle` twice goes on and off again. The steps after that must leave the
  // transport stopped.
  const Step steps[] = {{"/play", true},   {"/play", true},    {"/stop", false}, {"/stop", false},
                        {"/toggle", true}, {"/toggle", false}, {"/knob", false}, {"/macro", false},
                        {"/tempo", false}, {"/launch", false}, {"/launch", false}, {"/dice", false},
                        {"/dice", false},  {"/take", false},   {"/take", false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.address);
    send(s.address);
    EXPECT_EQ(rig.transport->playing(), s.playing);
  }
  // Covers `/knob`, `/macro` and `/tempo` at once: none of them may have produced a write.
  EXPECT_TRUE(rig.in->drain_writes().empty());
  EXPECT_EQ(rig.macros->values()[0], macro);
  EXPECT_EQ(rig.transport->tempo(), bpm);
  const std::vector<LaunchPress> launches = rig.in->drain_launches();
  // Two presses give two entries; they are not merged between drains.
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].node, rig.b);
  // The row names no state, and such a launch resolves to Toggle.
  EXPECT_EQ(launches[0].state.kind, midi::ResolvedState::Toggle);
  const std::vector<RandomizePress> dice = rig.in->drain_randomizes();
  ASSERT_EQ(dice.size(), 2u);
  EXPECT_EQ(dice[1].node, rig.seq);
  // The drain returns the number of presses and resets it, so the second call gives 0.
  EXPECT_EQ(rig.in->drain_takes(), 2u);
  EXPECT_EQ(rig.in->drain_takes(), 0u);
  // Each launch press also went to the audio thread, quantised to the next bar.
  const std::vector<MidiAction> played = rig.played();
  // Of fifteen messages just the two launches reach the ring. Play, stop and toggle act on the
  // transport itself, and the dice and take presses are collected through their own drains.
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].kind, MidiAction::Kind::Launch);
  EXPECT_EQ(played[0].launch.node, rig.b);
  EXPECT_EQ(played[0].launch.period, 4.0);
}

TEST(OscInput, ValuesMoveKnobsMacrosAndTheTempoButANonFiniteTempoIsIgnored) {
  NEED_OSCSEND();
  Listening rig;
  midi::MidiMap map;
  map.osc = {OscBinding::for_transport("/tempo", "tempo"), OscBinding::knob("/knob", rig.id(rig.a), "gain"),
             row_for("/macro", [](OscBinding& r) { r.macro = 2; })};
  rig.in->reload(map, rig.builder.doc(), nodes::shared_registry());
  // Each pair is a message and the tempo expected after it. Infinity and NaN leave 133 standing;
  // the closing 90 shows that an integer argument works and that the input still takes tempos
  // after the bad ones.
  const std::pair<const char*, float> tempos[] = {
      {"/tempo f 133", 133.0f}, {"/tempo f inf", 133.0f}, {"/tempo f nan", 133.0f}, {"/tempo i 90", 90.0f}};
  uint64_t sent = 0;
  for (const auto& [message, bpm] : tempos) {
    SCOPED_TRACE(message);
    oscsend(rig.port, message);
    wait_for(*rig.in, ++sent);
    EXPECT_EQ(rig.transport->tempo(), bpm);
  }
  oscsend(rig.port, "/knob f 0.25");
  oscsend(rig.port, "/macro d 0.75");
  // Four tempo messages came before, so this waits for a total of 6.
  wait_for(*rig.in, sent += 2);
  EXPECT_EQ(rig.macros->values()[2], 0.75f);
  const std::vector<ValueEcho> echoes = rig.in->drain_writes();
  // Two echoes from six messages: the tempo changes leave none.
  ASSERT_EQ(echoes.size(), 2u);
  // The incoming 0..1 is spread over the gain's range of −1..1: −1 + 0.25 × 2 = −0.5.
  EXPECT_EQ(echoes[0].value, -0.5f);
  // Slots count from 0 and match `r.macro` as given. A macro takes the value unscaled, so 0.75
  // stays 0.75.
  EXPECT_EQ(std::get<ValueEcho::Macro>(echoes[1].target).slot, 2);
  EXPECT_EQ(echoes[1].value, 0.75f);
}

TEST(OscInput, AnUnboundAddressIsTheLastUnboundAndIsSeenABoundOneNeither) {
  NEED_OSCSEND();
  Listening rig;
  midi::MidiMap map;
  map.osc = {OscBinding::for_transport("/play", "play"),
             OscBinding::knob("/gone", "99:0", "gain")};  // not in this patch
  ::testing::internal::CaptureStderr();
  rig.in->reload(map, rig.builder.doc(), nodes::shared_registry());
  const std::string err = ::testing::internal::GetCapturedStderr();
  // rfind with position 0 tests for a prefix; the reason after the colon is left open.
  EXPECT_EQ(err.rfind("osc binding ignored: /gone -> 99:0.gain: ", 0), 0u) << err;
  // One line for one unresolved row; the row that did resolve prints nothing.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);

  // The unbound message goes first, so that `/play` after it shows that a matched address does not
  // replace the last unbound one.
  oscsend(rig.port, "/nobody/fader f 0.3");
  oscsend(rig.port, "/play");
  wait_for(*rig.in, 2);
  const OscStatus st = rig.in->status();
  EXPECT_EQ(st.last_unbound, std::optional<std::string>("/nobody/fader"));
  // The row for 99:0 is counted as "not in this patch" and is left out of "bound", so two rows
  // read as 1 and 1.
  EXPECT_EQ(st.line(), "OSC: port " + std::to_string(rig.port) +
                           " \u00b7 2 message(s) \u00b7 1 bound \u00b7 1 not in this patch \u00b7 last unbound: "
                           "/nobody/fader");
  const std::vector<midi::OscSeen> seen = rig.in->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].address, "/nobody/fader");
  // With no target there is no range to scale to, and the value is reported as it was sent.
  EXPECT_EQ(seen[0].value, std::optional<float>(0.3f));
  // The agent's view of the same.
  const api::osc::OscServerView view = rig.in->view();
  EXPECT_TRUE(view.enabled);
  EXPECT_EQ(view.state, "listening");
  EXPECT_EQ(view.port, rig.port);
  EXPECT_EQ(view.received, 2u);
  EXPECT_EQ(view.last_unmatched, std::optional<std::string>("/nobody/fader"));
  // The filter matches part of the address and ignores case: "FADER" finds `/nobody/fader`, "knob"
  // finds nothing.
  EXPECT_EQ(rig.in->seen("FADER").size(), 1u);
  EXPECT_TRUE(rig.in->seen("knob").empty());
}

TEST(OscInput, ADatagramThatDoesNotParseIsAParseError) {
  NEED_OSCSEND();
  Listening rig;
  oscsend(rig.port, "/a S symbol");  // a type the reader does not take
  // A datagram that fails to parse is not counted as a message, so this second one is what the
  // wait can see.
  oscsend(rig.port, "/after i 1");
  wait_for(*rig.in, 1);
  // wait_for watches the message count alone, so the parse error count needs a wait of its own.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (rig.in->status().parse_errors == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(rig.in->status().line(), "OSC: port " + std::to_string(rig.port) +
                                         " \u00b7 1 message(s) \u00b7 0 bound \u00b7 1 parse error(s) \u00b7 last "
                                         "unbound: /after");
}

// Checks the text built from plain status values, with no input or socket involved.
TEST(OscInput, StatusLines) {
  OscStatus listening;
  listening.state = "listening";
  listening.port = 9000;
  listening.messages = 12;
  listening.bound = 3;
  struct Case {
    const char* what;
    OscStatus status;
    std::string line;
  };
  // Changes a copy of the base status, so the cases do not affect one another.
  auto with = [&](auto&& change) {
    OscStatus s = listening;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"off", OscStatus{}, "OSC off"},
      {"failed", with([](OscStatus& s) {
         // The port and counts from the base are still set here, yet a failed status shows only
         // the reason.
         s.state = "failed";
         s.failure = "Address already in use";
       }),
       "OSC failed: Address already in use"},
      {"listening", listening, "OSC: port 9000 \u00b7 12 message(s) \u00b7 3 bound"},
      {"every part", with([](OscStatus& s) {
         // Fixes the order of the optional parts. In the plain listening case they are zero or
         // unset and drop out of the line.
         s.not_in_patch = 2;
         s.parse_errors = 5;
         s.last_unbound = "/x";
       }),
       "OSC: port 9000 \u00b7 12 message(s) \u00b7 3 bound \u00b7 2 not in this patch \u00b7 5 parse error(s) \u00b7 "
       "last unbound: /x"},
      {"parse errors only", with([](OscStatus& s) { s.parse_errors = 1; }),
       "OSC: port 9000 \u00b7 12 message(s) \u00b7 3 bound \u00b7 1 parse error(s)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status.line(), c.line) << c.what;
}

TEST(OscInput, APortAlreadyTakenFailsUntilStopped) {
  ScratchHome home;
  // Held until the end of the test, so the port stays occupied while the input tries to bind it.
  auto taken = dorvek::osc::Listener::bind("0.0.0.0", 0);
  ASSERT_TRUE(taken.has_value());
  const uint16_t port = taken->local_address().port;
  auto in = OscIn::create(home.storage, std::make_shared<Transport>(), true, port);
  const OscStatus st = bound_status(*in);
  // The expected text is taken from the system's own message for the error, so the check does not
  // depend on its wording.
  const std::string reason = std::error_code(EADDRINUSE, std::system_category()).message();
  EXPECT_EQ(st.state, "failed");
  EXPECT_EQ(st.port, port);
  EXPECT_EQ(st.line(), "OSC failed: " + reason);
  EXPECT_EQ(in->view().failure, std::optional<std::string>(reason));
  // A failed matcher stays recorded: starting again changes nothing until a stop.
  in->start();
  EXPECT_EQ(in->status().state, "failed");
  // Stopping clears the recorded failure as well: the status goes from failed to off.
  in->stop();
  EXPECT_EQ(in->status().line(), "OSC off");
  EXPECT_FALSE(in->view().enabled);
  EXPECT_TRUE(home.empty());  // start and stop write nothing
}

// Follows the saved setting and the running input side by side through each change of switch and
// port.
TEST(OscInput, SwitchingAndPortsAreWrittenOnlyWhenTheyChange) {
  ScratchHome home;
  auto in = OscIn::create(home.storage, std::make_shared<Transport>(), false, 0);
  EXPECT_EQ(in->status().line(), "OSC off");
  EXPECT_TRUE(home.empty());

  // Disabled: a new port changes the status port and the setting only.
  in->set_port(4567);
  EXPECT_EQ(in->status().port, 4567);
  EXPECT_EQ(in->status().state, "off");
  EXPECT_EQ(Config::load(home.storage).osc, (OscConfig{false, 4567}));

  // Enabling writes `enabled`; enabling again touches nothing.
  const uint16_t first = free_port();
  in->set_port(first);
  const api::osc::OscServerView on = in->set_enabled(true);
  EXPECT_TRUE(on.enabled);
  EXPECT_EQ(Config::load(home.storage).osc, (OscConfig{true, first}));
  EXPECT_EQ(bound_status(*in).line(), "OSC: port " + std::to_string(first) + " \u00b7 0 message(s) \u00b7 0 bound");
  // With the file removed, any write by the next two calls would show as the file coming back.
  std::filesystem::remove(home.config());
  in->set_enabled(true);
  EXPECT_FALSE(std::filesystem::exists(home.config()));
  // The port already in force is set again, which must not write either.
  in->set_port(first);
  EXPECT_FALSE(std::filesystem::exists(home.config()));

  // Enabled: a new port restarts the matcher there.
  const uint16_t second = free_port();
  in->set_port(second);
  EXPECT_EQ(Config::load(home.storage).osc.port, second);
  const OscStatus st = bound_status(*in);
  EXPECT_EQ(st.state, "listening");
  EXPECT_EQ(st.port, second);
  // A plain condition instead of NEED_OSCSEND, so the other checks also run where the tool is
  // missing.
  if (on_path("oscsend")) {
    oscsend(second, "/hello");
    wait_for(*in, 1);
  }
  // The old port is free again.
  EXPECT_TRUE(dorvek::osc::Listener::bind("0.0.0.0", first).has_value());

  // Switching off keeps the port in both the status and the file, ready for the next switch on.
  in->set_enabled(false);
  EXPECT_EQ(in->status().line(), "OSC off");
  EXPECT_EQ(in->status().port, second);
  EXPECT_EQ(Config::load(home.storage).osc, (OscConfig{false, second}));
}

// A row's label depends on the document: a block is shown by name whether the row refers to it by
// id or by name.
TEST(OscInput, SettingsRowLabels) {
  Document doc = Document::create();
  NodeRecord level;
  level.kind = "attenuvert";
  level.name = "Level";
  level.owner = kRootId;
  level.params = {{ControlId{0}, "gain", 1}};
  // Inserted with a fixed id, so that the rows below can write it as "1:0"; the sequencer is "2:0"
  // in the same way.
  doc.insert_node_raw({1, 0}, level);
  NodeRecord seq;
  seq.kind = "step_seq";
  seq.name = "Steps";
  seq.owner = kRootId;
  doc.insert_node_raw({2, 0}, seq);

  struct Case {
    OscBinding row;
    std::string label;
  };
  // "1:0" and "Level" both read as Level. "7:0" names no block here, so its own text is shown.
  // Macros count from 0 in a row but from 1 on screen, so slot 2 reads "Macro 3".
  const Case cases[] = {
      {OscBinding::knob("/a", "1:0", "gain"), "Level \u2014 gain"},
      {OscBinding::knob("/b", "Level", "gain"), "Level \u2014 gain"},
      {OscBinding::knob("/c", "7:0", "gain"), "7:0 \u2014 gain"},
      {row_for("/d", [](OscBinding& r) { r.macro = 2; }), "Macro 3"},
      {OscBinding::for_transport("/e", "toggle"), "transport \u00b7 toggle"},
      {row_for("/f", [](OscBinding& r) { r.launch = "1:0"; }), "Level (launch)"},
      {row_for("/g", [](OscBinding& r) {
         r.launch = "Level";
         r.state = LaunchState::off();
       }),
       "Level (launch, off)"},
      {row_for("/h", [](OscBinding& r) { r.randomize = "2:0"; }), "Steps (randomize)"},
      {row_for("/i", [](OscBinding& r) {
         r.randomize = "Steps";
         r.full_range = true;
       }),
       "Steps (randomize, full range)"},
      {row_for("/j", [](OscBinding& r) {
         r.randomize = "2:0";
         r.array = "pitch";
       }),
       "Steps \u2014 pitch (randomize)"},
      {row_for("/k", [](OscBinding& r) { r.take = true; }), "take arm (\u2325R's twin)"},
      {row_for("/l", [](OscBinding&) {}), "/l -> nothing"},
  };
  midi::MidiMap map;
  for (const Case& c : cases) map.osc.push_back(c.row);
  const std::vector<SettingsRow> rows = rows_for_settings(map, doc, nodes::shared_registry());
  // ASSERT, because the loop below indexes `cases` by row; the rows must come back in the map's
  // order.
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].label, cases[i].label) << i;
    EXPECT_EQ(rows[i].address, cases[i].row.address);
    EXPECT_EQ(rows[i].target, cases[i].row.target());
  }
  // The indices refer to `cases`: 0 is the knob on Level and 4 the transport row, which both
  // resolve.
  EXPECT_EQ(rows[0].dangles, std::nullopt);
  EXPECT_EQ(rows[4].dangles, std::nullopt);
  EXPECT_TRUE(rows[2].dangles.has_value());  // no block 7:0
  EXPECT_TRUE(rows[11].dangles.has_value());  // no target
}

// One datagram of one message with one float, from a socket of its own, to the loopback.
class Sender {
 public:
  Sender() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~Sender() { close(fd_); }
  void send(uint16_t port, const std::string& address, float value) {
    std::vector<uint8_t> b;
    // Writes an OSC string: the text, at least one zero, then zeros up to a multiple of four.
    // "/knob" takes 5 + 3 bytes, ",f" takes 2 + 2, and a text of four characters gets four zeros.
    // Testing the size of the whole buffer works because each earlier part already ends on such a
    // boundary.
    auto put = [&](const std::string& text) {
      b.insert(b.end(), text.begin(), text.end());
      do b.push_back(0);
      while (b.size() % 4 != 0);
    };
    put(address);
    put(",f");
    const uint32_t v = std::bit_cast<uint32_t>(value);
    // OSC numbers are big-endian, so the highest byte goes first: 1.0f is 0x3F800000 and is sent
    // as 3F 80 00 00.
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // The result is ignored: the input is off part of the time, and a lost datagram does not
    // matter to the test.
    sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

 private:
  int fd_;
};

// The matcher firing into the ring, transport and macro bank while the interface thread drains,
// reloads and hands over new ones and an agent's thread switches the input off and on (run it
// under the tsan preset for the lock order).
TEST(OscInput, TheMatcherTheInterfaceAndTheAgentMeetOnlyThroughTheLocks) {
  Listening rig;
  // A fixed port, since the sender keeps one target while the input goes off and on. `rig.port`
  // was read before this change and is not used here.
  const uint16_t port = free_port();
  rig.in->set_port(port);
  ASSERT_EQ(bound_status(*rig.in).state, "listening");
  midi::MidiMap map;
  map.osc = {OscBinding::knob("/knob", rig.id(rig.a), "gain"), OscBinding::for_transport("/toggle", "toggle"),
             row_for("/macro", [](OscBinding& r) { r.macro = 1; }),
             row_for("/launch", [&](OscBinding& r) { r.launch = rig.id(rig.b); })};
  std::atomic<bool> done{false};
  std::thread sender([&] {
    Sender out;
    const char* addresses[] = {"/knob", "/toggle", "/macro", "/launch", "/nobody"};
    for (int i = 0; !done.load(); ++i) {
      // With five addresses and two values each address gets both: `/knob` is sent 0 at i = 0 and
      // 1 at i = 5.
      out.send(port, addresses[i % 5], static_cast<float>(i % 2));
      std::this_thread::sleep_for(100us);
    }
  });
  std::thread agent([&] {
    // Even rounds switch off and odd ones on, so the first call already stops a listening input.
    for (int i = 0; !done.load(); ++i) {
      (void)rig.in->set_enabled(i % 2 == 1);
      (void)rig.in->view();
      (void)rig.in->seen("no");
      std::this_thread::sleep_for(2ms);
    }
  });
  const auto until = std::chrono::steady_clock::now() + 300ms;
  for (int frame = 0; std::chrono::steady_clock::now() < until; ++frame) {
    (void)rig.in->drain_writes();
    (void)rig.in->drain_launches();
    (void)rig.in->drain_takes();
    (void)rig.in->status().line();
    (void)rig.in->seen();
    rig.played();
    ::testing::internal::CaptureStderr();
    rig.in->reload(map, rig.builder.doc(), nodes::shared_registry());
    (void)::testing::internal::GetCapturedStderr();
    // Frames 0, 20, 40 hand over the ring and macro bank, and frames 10, 30, 50 take them away, so
    // messages meet the input with and without them. The transport is a new one each time.
    if (frame % 10 == 0) {
      rig.in->set_transport(std::make_shared<Transport>());
      rig.in->set_ring(frame % 20 == 0 ? rig.ring : nullptr);
      rig.in->set_plan_macros(frame % 20 == 0 ? rig.macros : nullptr);
    }
    std::this_thread::sleep_for(1ms);
  }
  // Must come before the joins: both threads loop until they see it.
  done = true;
  sender.join();
  agent.join();
  // Whatever the last switch was, the input comes back whole.
  rig.in->set_enabled(false);
  EXPECT_EQ(rig.in->status().line(), "OSC off");
  rig.in->set_enabled(true);
  const OscStatus st = bound_status(*rig.in);
  EXPECT_EQ(st.state, "listening");
  EXPECT_EQ(st.port, port);
  // The rows survive the switching: nothing is reloaded between the off and the on, yet all four
  // are bound.
  EXPECT_EQ(st.bound, 4u);
}

// ---- Inside the application ----

// The tone patch in an application object, with "/level" bound to the tone's gain, "/m1" to macro
// 1 and "/play" to play in the machine's mapping file.
struct AppRig {
  // `tone` stands above `shared`, which moves the builder out of it, and `layer` above `app`, so
  // that the application is destroyed before the devices it uses.
  ScratchHome home;
  testing::TonePatch tone;
  dorvek::audio::FakeLayer layer;
  editor::shell::SharedEditor shared{
      std::make_unique<editor::Editor>(std::move(tone.builder), nodes::shared_registry(), home.storage)};
  std::unique_ptr<App> app;

  AppRig() {
    // The rows are stored before the application is created, under the same patch id that
    // `open.meta` gets below. With a different id they would belong to another patch.
    write_rows({OscBinding::knob("/level", midi::node_id_str(tone.level), "gain"),
                row_for("/m1", [](OscBinding& r) { r.macro = 0; }), OscBinding::for_transport("/play", "play")});
    OpenPatch open;
    open.meta.patch_id = "osc-test";
    app = App::base(shared, std::make_shared<GestureDeck>(), std::make_shared<Transport>(), nodes::shared_registry(),
                    std::move(open));
    app->use_devices(layer);
  }
  // The rows of this patch in midi.toml.
  void write_rows(std::vector<OscBinding> rows) {
    // Replaces the whole list for this patch; rows from an earlier call do not stay.
    auto written = midi::store::update(home.storage, midi::BindingScope::of_patch("osc-test"),
                                       [&](midi::MidiMap& map) { map.osc = rows; });
    ASSERT_TRUE(written.has_value()) << written.error();
  }
  // Dereferences without a check, so a test must call host_osc first.
  OscIn& osc() { return *app->osc_host(); }
  uint16_t port() { return bound_status(osc()).port; }
  // The peak of the last 256 frames after `frames` more frames.
  float peak_after(size_t frames) {
    // Looked up on each call, so after an audio restart the new stream is rendered and not the old
    // one.
    dorvek::audio::FakeStream* out = layer.last_output();
    // Renders whole blocks of 256: 1024 frames are 4 blocks, 4096 are 16. The buffer read below
    // belongs to the last one, so a change still settling in earlier blocks does not count.
    for (size_t done = 0; done < frames; done += 256) out->render(256);
    float peak = 0;
    for (float v : out->buffer()) peak = std::max(peak, std::abs(v));
    return peak;
  }
};

TEST(OscInput, WithoutAudioValuesAndPressesAreEchoedButNothingPlays) {
  NEED_OSCSEND();
  AppRig rig;
  rig.app->restart_audio();  // no device
  ASSERT_EQ(rig.app->audio(), nullptr);
  rig.app->host_osc(true, 0);
  const float macro = rig.shared.lock()->macros->values()[0];
  oscsend(rig.port(), "/level f 0.5");
  oscsend(rig.port(), "/m1 f 0.9");
  wait_for(rig.osc(), 2);
  // The interface still learns of both values, although no stream is there to play them.
  EXPECT_EQ(rig.osc().drain_writes().size(), 2u);
  EXPECT_EQ(rig.shared.lock()->macros->values()[0], macro);  // no plan's bank to write
  EXPECT_EQ(rig.osc().status().bound, 3u);
}

TEST(OscInput, EachAudioStartHandsTheInputItsRingTransportAndMacroBank) {
  NEED_OSCSEND();
  AppRig rig;
  testing::one_output(rig.layer);
  rig.app->restart_audio();
  ASSERT_NE(rig.app->audio(), nullptr);
  rig.app->host_osc(true, 0);
  EXPECT_FALSE(rig.app->audio()->take_osc_ring());  // the input holds it
  // Read once for both passes: restarting the audio does not rebind the input, so its port and its
  // message count carry on.
  const uint16_t port = rig.port();
  uint64_t sent = 0;
  // The second pass repeats the checks on a restarted stream, where an input still holding the old
  // ring would leave the sound unchanged.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "the first stream" : "after a restart");
    if (start == 1) {
      rig.app->restart_audio();
      ASSERT_NE(rig.app->audio(), nullptr);
      EXPECT_FALSE(rig.app->audio()->take_osc_ring());
    }
    EXPECT_GT(rig.peak_after(1024), 0.1f);  // the document's gain of 1
    // 0.5 lands on −1 + 0.5 × 2 = 0, a gain of zero, so the output must fall silent.
    oscsend(port, "/level f 0.5");          // the middle of −1..1
    wait_for(rig.osc(), ++sent);
    EXPECT_LT(rig.peak_after(4096), 1e-3f);
    // Stopped by hand, so that `/play` has something to change in each pass.
    rig.app->transport()->set_playing(false);
    oscsend(port, "/play");
    // Each pass sends a different value, so the second cannot succeed on what the first left in
    // the bank.
    oscsend(port, start == 0 ? "/m1 f 0.25" : "/m1 f 0.5");
    wait_for(rig.osc(), sent += 2);
    EXPECT_TRUE(rig.app->transport()->playing());
    EXPECT_EQ(rig.shared.lock()->macros->values()[0], start == 0 ? 0.25f : 0.5f);
  }
  // A recompile reloads the rows in force.
  EXPECT_EQ(rig.osc().status().bound, 3u);
  rig.write_rows({OscBinding::for_transport("/stop", "stop")});
  // The file alone changes nothing in the input; the recompile picks the new rows up, and the
  // bound count goes from 3 to 1.
  rig.app->recompile_and_swap();
  EXPECT_EQ(rig.osc().status().bound, 1u);
}

}  // namespace
}  // namespace vesk::gui::osc
