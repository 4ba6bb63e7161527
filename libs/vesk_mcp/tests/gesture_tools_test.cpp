// The gesture and sequence tools through the server: the `gesture` tool by action over a headless
// host that holds a gesture deck whose clock the test advances (the real runner playing a compiled
// plan, no audio device), the no-live-patch road without one, and set_sequence, load_sequence,
// save_sequence, queue_sequence, save_gesture and load_gesture.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dorvek_serial/json.hpp"
#include "dorvek_testkit/alloc_guard.hpp"
#include "tools_rig.hpp"
#include "vesk_agent/gestures.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/gesture_runner.hpp"
#include "vesk_midi/store.hpp"

namespace gesture_tools {

namespace fs = std::filesystem;
namespace api = vesk::api;
using tools_rig::Out;
using vesk::mcp::SharedGrid;
using Action = api::GestureAction;

// The deck, the runner and the transport all use this one rate; with different rates, a start time
// in seconds would fall on the wrong frame.
constexpr float kRate = 48000;

// A parse failure is recorded and an empty gesture returned, so the test goes on to its other
// checks. The streamed error is read only when the expectation fails, which is when there is an
// error to read.
vesk::Gesture gesture_of(const std::string& json) {
  auto g = dorvek::serial::from_json_text<vesk::Gesture>(json);
  EXPECT_TRUE(g) << json << ": " << g.error().to_string();
  return g ? *g : vesk::Gesture{};
}

// Works as gesture_of does: bad text marks the test as failed and gives an empty document.
vesk::SequenceDoc sequence_of(const std::string& json) {
  auto d = dorvek::serial::from_json_text<vesk::SequenceDoc>(json);
  EXPECT_TRUE(d) << json << ": " << d.error().to_string();
  return d ? *d : vesk::SequenceDoc{};
}

// A ramp on one knob: "{node}.{param}" to `to` (natural units) over `dur` seconds.
std::string ramp(const std::string& target, float dur = 1.0f, float to = 1000.0f) {
  // std::to_string writes six decimals, so the default target goes into the text as 1000.000000,
  // which JSON still reads as a number.
  return R"({"param": ")" + target + R"(", "type": "ramp", "to": )" + std::to_string(to) + R"(, "dur": )" +
         std::to_string(dur) + "}";
}

// The audio side of a deck: the runner playing a plan compiled from the document, driven by hand.
struct DeckClock {
  // The same deck the host holds: what the tools queue through the server is what callback drains.
  std::shared_ptr<vesk::GestureDeck> deck;
  vesk::GestureRunner runner{kRate};
  // Carries commands to the runner and finished gestures back. The callback fills one direction
  // and drain_finished empties the other.
  vesk::GestureRings rings;
  // Compiled once, when the clock starts. Its transport holds the playing position that all timing
  // here is counted from.
  vesk::Plan plan;

  DeckClock(std::shared_ptr<vesk::GestureDeck> d, vesk::Plan p) : deck(std::move(d)), plan(std::move(p)) {}

  // One callback of `frames`, as the shell and the device drive it.
  void callback(uint64_t frames = 512) {
    // Draining comes before the step, so a gesture queued since the last callback is taken up in
    // this one. The deck is given the plan's current frame to place the start against.
    if (deck->has_pending()) deck->drain(plan.frames(), rings.commands);
    vesk::gesture_step(runner, rings, plan);
    // A block is cut wherever the runner asks for it. If next_split gave 200 of 512 frames, the
    // second pass would ask about the remaining 312. Values are applied before the transport
    // advances, because they belong to the frames about to be played.
    for (uint64_t done = 0; done < frames;) {
      const uint64_t len = runner.next_split(plan.frames(), frames - done);
      runner.apply(plan.frames(), len, plan);
      plan.transport->advance(len, kRate);
      done += len;
    }
  }
  void seconds(float s) {
    // Rounds up to whole blocks, so the time asked for is reached: 0.1 s is 4800 frames or 9.375
    // blocks, which becomes 10 blocks and 5120 frames, about 0.107 s. Tests that check a moment
    // must leave room for this.
    const auto blocks = static_cast<uint64_t>(s * kRate / 512.0f) + 1;
    for (uint64_t i = 0; i < blocks; ++i) {
      callback();
      // Emptied after every block, so finished gestures do not pile up in the ring over a long
      // run.
      vesk::drain_finished(rings);
    }
  }
};

// A served service over a headless host with a filter and an output; with a deck unless `live` is
// false.
struct Rig : tools_rig::GridRig {
  // Null in a rig built with live false, so a test that starts the clock or reads the deck needs a
  // live rig.
  std::shared_ptr<vesk::GestureDeck> deck;
  vesk::NodeId out;
  vesk::NodeId svf;
  // Empty until start_clock, since a plan can be compiled only once the nodes exist. Tests that
  // never start it have gestures that wait in the deck and don't end on their own.
  std::optional<DeckClock> clock;

  // Both nodes are added before the early return, so a rig without a deck has the same knobs to
  // describe and the refusals there come from the missing deck alone.
  explicit Rig(bool live = true) {
    out = add("audio_out", "out");
    svf = add("svf", "filter");
    if (!live) return;
    deck = std::make_shared<vesk::GestureDeck>();
    deck->set_sample_rate(kRate);
    host->set_gesture_deck(deck);
  }
  // Starts the audio side over the document as it is now.
  DeckClock& start_clock() {
    auto plan = vesk::compile::compile(doc(), reg, vesk::compile::CompileOptions{});
    EXPECT_TRUE(plan.has_value());
    // Replaces an earlier clock together with its runner, rings and position, so a reference
    // returned by a former call is no longer valid.
    clock.emplace(deck, std::move(*plan));
    return *clock;
  }
  // Joins the node's id and the control's name into the address that lanes use, in the form
  // 7:0.cutoff.
  std::string knob(std::string_view param = "cutoff") const { return svf.text() + "." + std::string(param); }

  // The helpers queue, act, describe and live all end here, so they go through the tool's own
  // argument checks and not straight to the deck.
  Out<api::GestureReply> gesture(api::VeskApiGestureParams p) {
    return run<api::GestureReply>([&](SharedGrid& g, auto done) { g.gesture(p, done); });
  }
  // Arguments left out stay absent in the request, so the defaults seen in the replies are the
  // service's and not this helper's.
  Out<api::GestureReply> queue(const vesk::Gesture& g, std::optional<float> at_s = std::nullopt,
                               std::optional<std::string> cancel_mode = std::nullopt,
                               std::optional<std::string> tag = std::nullopt,
                               std::optional<std::string> loop_mode = std::nullopt) {
    api::VeskApiGestureParams p;
    p.action = Action::Queue;
    p.gesture = g;
    p.at_s = at_s;
    p.cancel_mode = std::move(cancel_mode);
    p.tag = std::move(tag);
    p.loop_mode = std::move(loop_mode);
    return gesture(std::move(p));
  }
  // Puts no condition on the pair: tests send an id, a tag, both or neither, and the tool has to
  // sort them out.
  Out<api::GestureReply> act(Action action, std::optional<uint64_t> id = std::nullopt,
                             std::optional<std::string> tag = std::nullopt) {
    api::VeskApiGestureParams p;
    p.action = action;
    p.gesture_id = id;
    p.tag = std::move(tag);
    return gesture(std::move(p));
  }
  Out<api::GestureReply> describe(std::optional<vesk::Gesture> g, std::optional<std::string> name = std::nullopt) {
    api::VeskApiGestureParams p;
    p.action = Action::Describe;
    p.gesture = std::move(g);
    p.name = std::move(name);
    return gesture(std::move(p));
  }
  // A failed list is recorded as a failure before the empty result is returned, so a check that
  // nothing is live can't pass because the call itself was refused.
  std::vector<api::GestureStatus> live() {
    auto r = act(Action::List);
    EXPECT_TRUE(r) << r.error().message;
    if (!r) return {};
    EXPECT_EQ(r->variant(), api::GestureReply::Variant::List);
    return std::get<std::vector<api::GestureStatus>>(r->payload);
  }
  // Text that does not parse is recorded and the call still goes out with a default sequence.
  Out<std::string> set_sequence(std::string node, std::string array, const std::string& sequence_json) {
    api::VeskApiSetSequenceParams p;
    p.node = std::move(node);
    p.array = std::move(array);
    auto s = dorvek::serial::from_json_text<vesk::Sequence>(sequence_json);
    EXPECT_TRUE(s) << sequence_json;
    if (s) p.sequence = *s;
    return run<std::string>([&](SharedGrid& g, auto done) { g.set_sequence(p, done); });
  }
  Out<vesk::SequenceDoc> load_sequence(std::string name, std::optional<std::string> node = std::nullopt) {
    api::VeskApiLoadSequenceParams p;
    p.name = std::move(name);
    p.node = std::move(node);
    return run<vesk::SequenceDoc>([&](SharedGrid& g, auto done) { g.load_sequence(p, done); });
  }
  Out<std::string> save_sequence(api::VeskApiSaveSequenceParams p) {
    return run<std::string>([&](SharedGrid& g, auto done) { g.save_sequence(p, done); });
  }
  Out<api::GestureQueued> queue_sequence(api::VeskApiQueueSequenceParams p) {
    return run<api::GestureQueued>([&](SharedGrid& g, auto done) { g.queue_sequence(p, done); });
  }
  // The gesture is copied into the request first, because inside the lambda the name g means the
  // grid.
  Out<std::string> save_gesture(const vesk::Gesture& g, std::string name) {
    api::VeskApiSaveGestureParams p;
    p.gesture = g;
    p.name = std::move(name);
    return run<std::string>([&](SharedGrid& g, auto done) { g.save_gesture(p, done); });
  }
  Out<vesk::Gesture> load_gesture(std::string name) {
    api::VeskApiLoadGestureParams p;
    p.name = std::move(name);
    return run<vesk::Gesture>([&](SharedGrid& g, auto done) { g.load_gesture(p, done); });
  }
  // Counts the service's journal entries. Tests compare it before and after a call to tell a
  // journaled call from one that leaves no trace.
  size_t journaled() { return service().journal.entries.size(); }
};

// A reply of another variant gives a default value with no failure recorded here, so it is the
// caller's comparison that has to notice it.
api::GestureQueued queued(const Out<api::GestureReply>& r) {
  EXPECT_TRUE(r) << r.error().message;
  if (!r || r->variant() != api::GestureReply::Variant::Queued) return {};
  return std::get<api::GestureQueued>(r->payload);
}
// For the actions that answer with a sentence. Any other variant gives an empty string, which
// matches none of the expected texts.
std::string done_text(const Out<api::GestureReply>& r) {
  EXPECT_TRUE(r) << r.error().message;
  if (!r || r->variant() != api::GestureReply::Variant::Done) return {};
  return std::get<std::string>(r->payload);
}
// A call that unexpectedly works gives a marker text, so the comparison with the expected refusal
// fails and shows why.
std::string error_of(const Out<api::GestureReply>& r) { return r ? std::string("(succeeded)") : r.error().message; }

// ---- cancel_mode, at_s, loop_mode ----

TEST(GestureTools, CancelModeReadsLayerAllAndTagsAndRefusesTheRestQuotingTheTrimmedText) {
  // Takes the text as the message should quote it, already trimmed: the input " Tag:x " must come
  // back as "Tag:x".
  const auto unknown = [](std::string_view t) {
    return "unknown cancel_mode \"" + std::string(t) +
           "\" \u2014 expected \"none\" (layer, the default), \"tag:NAME\", or \"all\"";
  };
  struct Case {
    std::optional<std::string> text;
    std::optional<vesk::CancelMode> mode;
    std::string refusal;
  };
  // Spaces around the whole text are dropped but those after the colon belong to the name, so
  // "tag: x" means the tag " x". Case counts, which is why ALL and Tag:x are refused, and a tag
  // without a name is refused too.
  const std::vector<Case> cases = {
      {std::nullopt, vesk::CancelMode::layer(), ""},
      {"", vesk::CancelMode::layer(), ""},
      {" none ", vesk::CancelMode::layer(), ""},
      {" all ", vesk::CancelMode::all(), ""},
      {"tag: x", vesk::CancelMode::of_tag(" x"), ""},
      {"ALL", std::nullopt, unknown("ALL")},
      {"tag:", std::nullopt, unknown("tag:")},
      {" Tag:x ", std::nullopt, unknown("Tag:x")},
  };
  // One rig serves all the cases, so the checks after the loop cover the three refusals together.
  Rig rig;
  for (const Case& c : cases) {
    // Keeps an absent text apart from an empty one; both must read as layer.
    std::optional<std::string_view> view;
    if (c.text) view = *c.text;
    const auto mode = vesk::agent::cancel_mode(view);
    if (c.mode) {
      ASSERT_TRUE(mode) << *c.text;
      EXPECT_EQ(*mode, *c.mode);
    } else {
      ASSERT_FALSE(mode) << *c.text;
      EXPECT_EQ(mode.error(), c.refusal);
      // Through the tool: the same text, nothing queued, no id used.
      EXPECT_EQ(error_of(rig.queue(gesture_of(R"({"lanes": [)" + ramp(rig.knob()) + "]}"), std::nullopt, c.text)),
                c.refusal);
    }
  }
  EXPECT_TRUE(rig.live().empty());
  EXPECT_EQ(queued(rig.queue(gesture_of(R"({"lanes": [)" + ramp(rig.knob()) + "]}"))).gesture_id, 1u)
      << "a refused cancel_mode takes no id";
}

TEST(GestureTools, AtSIsZeroToThirtyAndLoopModeReadsCounts) {
  Rig rig;
  const vesk::Gesture g = gesture_of(R"({"lanes": [)" + ramp(rig.knob()) + "]}");
  EXPECT_FLOAT_EQ(queued(rig.queue(g)).starts_in_s, 0.1f) << "omitted, it starts 0.1 s from now";
  EXPECT_FLOAT_EQ(queued(rig.queue(g, 0.0f)).starts_in_s, 0.0f);
  // Both ends of the range are accepted; the refusals below lie just outside it.
  EXPECT_FLOAT_EQ(queued(rig.queue(g, 30.0f)).starts_in_s, 30.0f);
  EXPECT_EQ(error_of(rig.queue(g, 30.5f)), "at_s must be in [0, 30], got 30.5");
  EXPECT_EQ(error_of(rig.queue(g, -0.1f)), "at_s must be in [0, 30], got -0.1");
  // Infinity is refused by the same range check and printed as inf.
  EXPECT_EQ(error_of(rig.queue(g, std::numeric_limits<float>::infinity())), "at_s must be in [0, 30], got inf");

  // Counts of 0 and 1 both mean a single pass, and a leading plus sign is read but not repeated in
  // the reply, so "+4" is reported as "4".
  const std::vector<std::pair<std::string, std::string>> loops = {
      {"once", "once"}, {"1", "once"}, {"0", "once"}, {"forever", "forever"}, {"+4", "4"}};
  for (const auto& [text, name] : loops) {
    EXPECT_EQ(queued(rig.queue(g, std::nullopt, std::nullopt, std::nullopt, text)).loop_mode, name) << text;
  }
  EXPECT_EQ(error_of(rig.queue(g, std::nullopt, std::nullopt, std::nullopt, "twice")),
            "unknown loop_mode \"twice\" \u2014 expected \"once\" (the default), \"forever\", or a repeat count like "
            "\"4\"");
  // Three queued with valid start times and five with valid loop modes make eight. No clock runs,
  // so none has ended meanwhile.
  EXPECT_EQ(rig.live().size(), 8u) << "the refusals queued nothing";
}

// ---- ids, the limit, the replies ----

TEST(GestureTools, IdsGrowPerAttemptAndTheSeventeenthIsRefusedUnlessItCancelsAll) {
  Rig rig;
  const vesk::Gesture g = gesture_of(R"({"lanes": [)" + ramp(rig.knob(), 20) + "]}");
  const api::GestureQueued first = queued(rig.queue(g, 5.0f, std::nullopt, "sweep"));
  EXPECT_EQ(first.gesture_id, 1u);
  EXPECT_EQ(first.tag, std::optional<std::string>("sweep"));
  EXPECT_EQ(first.lanes.value, 1u);
  EXPECT_NEAR(first.duration_s, 20.0f, 1e-3f);
  EXPECT_TRUE(first.cancelled.empty());

  // A compile refusal uses an id: the next success skips it.
  const std::string refused = error_of(rig.queue(gesture_of(R"({"lanes": [)" + ramp("9:0.cutoff") + "]}")));
  EXPECT_NE(refused.find("9:0"), std::string::npos) << refused;
  EXPECT_EQ(queued(rig.queue(g)).gesture_id, 3u);

  // Ids 1 and 3 are live, id 2 having gone to the refusal. Fourteen more, 4 to 17, fill the deck
  // to its limit of 16.
  std::vector<uint64_t> ids = {1, 3};
  while (ids.size() < 16) ids.push_back(queued(rig.queue(g)).gesture_id);
  EXPECT_EQ(ids.back(), 17u);
  // This refused attempt takes id 18, which is why the next success is 19.
  EXPECT_EQ(error_of(rig.queue(g)),
            "16 gestures are already live (limit 16) \u2014 cancel one first (cancel_gesture / cancel_gestures_by_tag / "
            "clear_gestures)");
  EXPECT_EQ(rig.live().size(), 16u);

  // Passes at the limit because it cancels the sixteen live gestures as part of the same call.
  const api::GestureQueued all = queued(rig.queue(g, std::nullopt, "all"));
  EXPECT_EQ(all.gesture_id, 19u);
  // The reply names the cancelled gestures in the order they were queued.
  EXPECT_EQ(all.cancelled, ids);
  const auto rows = rig.live();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].gesture_id, 19u);
  EXPECT_EQ(rig.journaled(), 0u) << "gestures are session state, never journaled";
}

TEST(GestureTools, ListShowsWaitingAndPlayingGesturesButNeverFinishedOnesAndGetRoundTrips) {
  Rig rig;
  DeckClock& clock = rig.start_clock();
  // One second long and queued to start at 5 s, so it can be watched first waiting and then
  // playing.
  const vesk::Gesture later = gesture_of(R"({"lanes": [)" + ramp(rig.knob(), 1) + R"(], "release": "hold"})");
  // Its last point lies at 0.25 s, which makes that its whole length.
  const vesk::Gesture quick = gesture_of(R"({"lanes": [{"param": ")" + rig.knob() +
                                         R"(", "type": "points", "points": [[0, 200], [0.25, 800, "exp"]]}]})");
  const uint64_t waiting = queued(rig.queue(later, 5.0f, std::nullopt, "late")).gesture_id;
  const uint64_t brief = queued(rig.queue(quick, 0.0f)).gesture_id;

  // The stored form reads back as it was queued.
  auto got = rig.act(Action::Get, waiting);
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->variant(), api::GestureReply::Variant::Gesture);
  EXPECT_EQ(std::get<vesk::Gesture>(got->payload), later);

  // Plays ten blocks, about 0.107 s: within the quick gesture's 0.25 s and long before the other
  // one's start.
  clock.seconds(0.1f);
  auto rows = rig.live();
  ASSERT_EQ(rows.size(), 2u);
  // Rows come in the order of queueing, the waiting gesture first although the other is already
  // playing.
  EXPECT_EQ(rows[0].gesture_id, waiting);
  EXPECT_FALSE(rows[0].started);
  EXPECT_EQ(rows[0].elapsed_s, 0.0f);
  EXPECT_EQ(rows[0].tag, std::optional<std::string>("late"));
  // The row shows the node's name and the control, not the id address that was queued.
  EXPECT_EQ(rows[0].params, std::vector<std::string>{"filter.cutoff"});
  EXPECT_TRUE(rows[1].started);
  EXPECT_GT(rows[1].elapsed_s, 0.0f);
  EXPECT_NEAR(rows[1].duration_s, 0.25f, 1e-3f);

  // The position is now about 1.11 s, past the quick gesture's end but well before 5 s.
  clock.seconds(1.0f);  // the short one has ended
  rows = rig.live();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].gesture_id, waiting);
  EXPECT_FALSE(rows[0].started);
  // An id that has ended gets the same answer as one that is unknown, so a caller has to list to
  // see what is left.
  EXPECT_EQ(error_of(rig.act(Action::Get, brief)),
            "no gesture 2 is running \u2014 it may have ended on its own (see `gesture` with action `list`)");

  // This brings the position to 269312 frames, about 5.61 s. It has to fall between 5 s and 6 s,
  // since the ramp lasts one second and would otherwise be gone from the list.
  clock.seconds(4.5f);  // past its start
  rows = rig.live();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].started);
  EXPECT_GT(rows[0].elapsed_s, 0.0f);
  EXPECT_EQ(rows[0].loop_mode, "once");
  EXPECT_EQ(rows[0].loops_done, 0u);
}

TEST(GestureTools, CancelByIdTagAndClear) {
  Rig rig;
  const vesk::Gesture g = gesture_of(R"({"lanes": [)" + ramp(rig.knob(), 5) + "]}");
  // With no clock running, the ids are 1, 2 and 3 and each gesture stays until a call cancels it.
  const uint64_t a = queued(rig.queue(g, std::nullopt, std::nullopt, "x")).gesture_id;
  const uint64_t b = queued(rig.queue(g, std::nullopt, std::nullopt, "x")).gesture_id;
  const uint64_t c = queued(rig.queue(g, std::nullopt, std::nullopt, "y")).gesture_id;

  // An id with a tag too cancels only the id.
  EXPECT_EQ(done_text(rig.act(Action::Cancel, b, "x")), "cancelled gesture 2; its knobs are restored");
  EXPECT_EQ(rig.live().size(), 2u);
  EXPECT_EQ(error_of(rig.act(Action::Cancel, b)),
            "no gesture 2 is running \u2014 it may have ended on its own (see `gesture` with action `list`)");
  // A tag that matches nothing is a normal answer, while an id that matches nothing is an error;
  // done_text here and error_of above check that difference.
  EXPECT_EQ(done_text(rig.act(Action::Cancel, std::nullopt, "nobody")),
            "no gesture is tagged \"nobody\" (see `gesture` with action `list`)");
  const uint64_t d = queued(rig.queue(g, std::nullopt, std::nullopt, "x")).gesture_id;
  // Gesture 2 was cancelled by its id and a fourth has joined the tag, so the list reads [1, 4].
  EXPECT_EQ(done_text(rig.act(Action::Cancel, std::nullopt, "x")),
            "cancelled 2 gesture(s) tagged \"x\": [" + std::to_string(a) + ", " + std::to_string(d) + "]");
  ASSERT_EQ(rig.live().size(), 1u);
  EXPECT_EQ(rig.live()[0].gesture_id, c);
  EXPECT_EQ(done_text(rig.act(Action::Clear)), "cancelled 1 gesture(s); every knob is restored");
  // Clearing an empty deck also succeeds, so a client may clear without listing first.
  EXPECT_EQ(done_text(rig.act(Action::Clear)), "no gestures were running");
}

TEST(GestureTools, TheToolRefusesMissingAndDoubledArgumentsBeforeTheService) {
  Rig rig;
  const vesk::Gesture g = gesture_of(R"({"lanes": [)" + ramp(rig.knob()) + "]}");
  // Saved first, so the request with both a name and a gesture names something that exists and can
  // be refused only for passing both.
  ASSERT_TRUE(rig.save_gesture(g, "riser"));
  api::VeskApiGestureParams both;
  both.action = Action::Queue;
  both.gesture = g;
  both.name = "riser";
  EXPECT_EQ(error_of(rig.gesture(both)), "pass either a saved gesture's name or a gesture, not both");
  EXPECT_EQ(error_of(rig.act(Action::Queue)), "gesture(action: Queue) needs `gesture or name`");
  EXPECT_EQ(error_of(rig.act(Action::Get)), "gesture(action: Get) needs `gesture_id`");
  EXPECT_EQ(error_of(rig.act(Action::Cancel)), "gesture(action: Cancel) needs `gesture_id or tag`");
  EXPECT_TRUE(rig.live().empty());
  // The refusals came before the deck handed out an id, so the first real queue below would still
  // get 1.
  EXPECT_EQ(rig.deck->next_id(), 1u) << "no check took an id";

  // By name: loaded from the shelf and queued alike; an unsaved name is the library's text.
  api::VeskApiGestureParams named;
  named.action = Action::Queue;
  named.name = "riser";
  EXPECT_EQ(queued(rig.gesture(named)).lanes.value, 1u);
  named.name = "nothing";
  // The message lists what the shelf holds, which here is the one gesture saved above.
  EXPECT_EQ(error_of(rig.gesture(named)), "no gesture is saved as \"nothing\" \u2014 saved gestures: riser");
}

// ---- describe, controller clashes, no live patch ----

TEST(GestureTools, DescribePlacesWhatItCanAndWorksWithoutADeck) {
  Rig rig(false);
  // Addresses a node the patch does not have, so this lane can't be placed.
  const std::string missing = R"({"param": "9:0.x", "type": "ramp", "to": 0.5, "dur": 1})";
  auto one = rig.describe(gesture_of(R"({"lanes": [)" + ramp(rig.knob(), 2) + ", " + missing + "]}"));
  ASSERT_TRUE(one) << one.error().message;
  ASSERT_EQ(one->variant(), api::GestureReply::Variant::Description);
  const auto& d = std::get<api::GestureDescription>(one->payload);
  // One lane that can be placed is enough for a description; the other turns into a warning.
  ASSERT_EQ(d.lanes.size(), 1u);
  // The target keeps the id address, while the label uses the node's name.
  EXPECT_EQ(d.lanes[0].target, rig.knob());
  EXPECT_EQ(d.lanes[0].label, "filter.cutoff");
  EXPECT_EQ(d.lanes[0].kind, "ramp");
  EXPECT_FLOAT_EQ(d.lanes[0].duration_s, 2.0f);
  ASSERT_EQ(d.warnings.size(), 1u);
  // rfind with position 0 matches only at the start of the text. The files' tests use it to pin a
  // message's beginning and leave its varying end open.
  EXPECT_EQ(d.warnings[0].rfind("lane on \"9:0.x\": ", 0), 0u) << d.warnings[0];

  // With no lane placed the call is an error, and the reasons for the lanes are joined by
  // semicolons.
  const std::string none = error_of(rig.describe(gesture_of(R"({"lanes": [)" + missing + ", " + missing + "]}")));
  EXPECT_EQ(none.rfind("none of this gesture's 2 lane(s) could be placed in the current patch \u2014 lane on \"9:0.x\": ",
                       0),
            0u)
      << none;
  EXPECT_NE(none.find("; lane on \"9:0.x\": "), std::string::npos) << none;

  // Macro addresses count from 0, so macro.7 is accepted and labelled "macro 8", while macro.8
  // names none.
  const std::string macro = error_of(rig.describe(gesture_of(R"({"lanes": [{"param": "macro.8", "type": "ramp", "to": 1, "dur": 1}]})")));
  EXPECT_NE(macro.find("\"macro.8\" names no host macro"), std::string::npos) << macro;
  auto seven = rig.describe(gesture_of(R"({"lanes": [{"param": "macro.7", "type": "ramp", "to": 1, "dur": 1}]})"));
  ASSERT_TRUE(seven) << seven.error().message;
  EXPECT_EQ(std::get<api::GestureDescription>(seven->payload).lanes[0].label, "macro 8");

  auto offset = rig.describe(gesture_of(R"({"lanes": [{"param": ")" + rig.knob() +
                                        R"(", "offset": "travel", "type": "ramp", "from": 0, "to": 0.2, "dur": 1}]})"));
  ASSERT_TRUE(offset) << offset.error().message;
  const std::string summary = std::get<api::GestureDescription>(offset->payload).lanes[0].summary;
  // The summary of an offset lane must say that it moves around the knob's own value and does not
  // set it.
  EXPECT_EQ(summary.rfind("offsets summed around filter.cutoff's own value \u2014 ", 0), 0u) << summary;

  EXPECT_EQ(error_of(rig.describe(std::nullopt)),
            "nothing to describe \u2014 pass a gesture, or the name of a saved one (load_gesture lists what is saved)");
  // A gesture with no lanes still counts as a gesture passed, so adding a name makes it one too
  // many.
  EXPECT_EQ(error_of(rig.describe(gesture_of(R"({"lanes": []})"), "x")),
            "pass either a gesture or the name of a saved one, not both");
}

TEST(GestureTools, WithoutADeckEveryActionButDescribeIsTheNoLivePatchRefusal) {
  Rig rig(false);
  const vesk::Gesture g = gesture_of(R"({"lanes": [)" + ramp(rig.knob()) + "]}");
  // Compared with the library's own constant, so a new wording there needs no change here.
  const std::string refusal(vesk::agent::kNoLivePatch);
  EXPECT_EQ(error_of(rig.queue(g)), refusal);
  EXPECT_EQ(error_of(rig.act(Action::List)), refusal);
  // Gesture 1 was never queued, yet the answer is about the missing deck: that check comes before
  // the lookup.
  EXPECT_EQ(error_of(rig.act(Action::Get, 1)), refusal);
  EXPECT_EQ(error_of(rig.act(Action::Cancel, 1)), refusal);
  EXPECT_EQ(error_of(rig.act(Action::Cancel, std::nullopt, "x")), refusal);
  EXPECT_EQ(error_of(rig.act(Action::Clear)), refusal);
  // Playing a sequence needs the deck as well, so it must meet the same refusal as a gesture does.
  api::VeskApiQueueSequenceParams q;
  q.sequence = sequence_of(R"({"version": 1, "name": "n", "lanes": [{"name": "m", "resolution": 4, "role": "pitch",
      "type": "notes", "notes": [{"at": 0, "len": 1, "pitch": 0}]}]})");
  auto played = rig.queue_sequence(q);
  ASSERT_FALSE(played);
  EXPECT_EQ(played.error().message, refusal);
  // Saving needs no deck.
  EXPECT_TRUE(rig.save_gesture(g, "kept"));
}

TEST(GestureTools, AKnobAControllerAlsoDrivesIsWarnedAboutAfterTheCompilersWarnings) {
  Rig rig;
  const std::string node = rig.svf.text();
  // Written through the store, so the tool has to find the mapping in storage when the gesture is
  // queued.
  auto written = vesk::midi::store::update(rig.service().storage(), vesk::midi::BindingScope{},
                                           [&](vesk::midi::MidiMap& map) {
                                             vesk::midi::CcMapping row;
                                             row.cc = 71;  // a node this patch lacks: passed over
                                             row.node = "9:0";
                                             row.control = "cutoff";
                                             map.mapping.push_back(row);
                                             // The same row is changed and added again: the
                                             // control stays cutoff, and only the source and the
                                             // node differ.
                                             row.cc = 74;
                                             row.node = node;
                                             map.mapping.push_back(row);
                                           });
  ASSERT_TRUE(written) << written.error();
  // A macro lane first: the warning still names the knob lane's own label.
  const api::GestureQueued q = queued(rig.queue(gesture_of(
      R"({"lanes": [{"param": "macro.0", "type": "ramp", "to": 1, "dur": 1}, )" +
      ramp(rig.knob("resonance"), 1.0f, 0.5f) + ", " + ramp(rig.knob()) + "]}")));
  ASSERT_FALSE(q.warnings.empty());
  EXPECT_EQ(q.warnings.back(),
            "filter.cutoff is also mapped to MIDI source 74; a gesture and the controller write the same slot, so "
            "turning that knob while this plays will fight it");
  size_t clashes = 0;
  // Each comparison adds 1 or 0, so the sum is the number of clash warnings.
  for (const std::string& w : q.warnings) clashes += w.find("is also mapped") != std::string::npos;
  EXPECT_EQ(clashes, 1u) << "only the mapped knob";

  // Labels beyond the targets say nothing.
  const auto rows = rig.service().midi_map().mapping;
  const vesk::ParamRef cutoff{rig.svf, vesk::ControlId{*rig.reg.control_named(*rig.doc().node(rig.svf), "cutoff")}};
  // One target with two labels gives one warning, and no target gives none; the shorter of the two
  // lists sets the limit.
  EXPECT_EQ(vesk::agent::cc_conflicts(rows, rig.reg, rig.doc(), {cutoff}, {"a", "b"}).size(), 1u);
  EXPECT_TRUE(vesk::agent::cc_conflicts(rows, rig.reg, rig.doc(), {}, {"a"}).empty());
}

// ---- sequences ----

TEST(SequenceTools, SetSequenceCountsStepsOrBreakpointsAndLabelsItsEntry) {
  Rig rig;
  const vesk::NodeId steps = rig.add("step_seq", "seq");
  const vesk::NodeId curve = rig.add("cv_curve", "curves");
  {
    auto guard = rig.host->document();
    // Gives the curve node two lanes, named "lane 1" and "lane 2". It goes straight to the
    // builder, so it adds nothing to the journal count checked below.
    ASSERT_TRUE(guard->builder_mut().apply(vesk::cmd::SetArity{curve, 2}));
  }
  // Starting at 0 and lasting 15.5, the ramp covers the steps 0 to 15, which makes sixteen.
  const std::string ramp16 = R"({"type": "ramp", "from": 0, "to": 1, "at": 0, "dur": 15.5})";
  auto set = rig.set_sequence(steps.text(), "steps", ramp16);
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(*set, "set " + steps.text() + ".steps to a sequence over 16 step(s)");
  EXPECT_EQ(rig.entry()->label, "set_sequence seq.steps");
  EXPECT_EQ(rig.journaled(), 1u);

  // Addresses the array by its control id. The reply repeats the address as given, while the
  // history label turns it into the array's name.
  auto five = rig.set_sequence(steps.text(), "0", R"({"type": "points", "points": [[0, 0], [1, 1], [2, 0], [3, 1], [4, 0]]})");
  ASSERT_TRUE(five) << five.error().message;
  EXPECT_EQ(*five, "set " + steps.text() + ".0 to a sequence over 5 step(s)");
  EXPECT_EQ(rig.entry()->label, "set_sequence seq.steps") << "a control id labels the entry with the array's name";

  auto lane = rig.set_sequence(curve.text(), "lane 2", R"({"type": "ramp", "to": 1, "dur": 3})");
  ASSERT_TRUE(lane) << lane.error().message;
  // On a curve lane the result is counted in breakpoints: a ramp needs just its start and its end,
  // however long it is.
  EXPECT_EQ(*lane, "set " + curve.text() + ".lane 2 to a sequence over 2 breakpoint(s)");
  EXPECT_EQ(rig.entry()->label, "set_sequence curves.lane 2");

  // Taken after the three successful calls, as the mark that all the refusals below are compared
  // with.
  const size_t at = rig.position();
  const size_t journal = rig.journaled();
  // Lane names have to match exactly: "lane 02" is not read as lane 2, and the refusal lists the
  // names that exist.
  auto padded = rig.set_sequence(curve.text(), "lane 02", R"({"type": "ramp", "to": 1, "dur": 3})");
  ASSERT_FALSE(padded);
  EXPECT_EQ(padded.error().message.rfind("node curves (cv_curve) holds drawn curves, not arrays \u2014 its lanes are "
                                         "lane 1, lane 2",
                                         0),
            0u)
      << padded.error().message;
  struct Bad {
    std::string node, array, text;
  };
  // One row for each stage of the lookup: an id that can't be read, a node that is missing, an
  // array the node lacks, and a node with no arrays at all.
  const std::vector<Bad> bad = {
      {"x", "steps", "malformed node id \"x\" (expected \"index:generation\", e.g. \"3:0\")"},
      {"9:0", "steps", "no node 9:0 in the graph (see get_graph)"},
      {steps.text(), "gates", "node seq has no array \"gates\"; its arrays are: steps"},
      {rig.svf.text(), "steps",
       "node filter (svf) has no array controls \u2014 set_sequence is for sequencer patterns and tables; use "
       "set_param for a knob"},
  };
  for (const Bad& b : bad) {
    auto r = rig.set_sequence(b.node, b.array, ramp16);
    ASSERT_FALSE(r) << b.node;
    EXPECT_EQ(r.error().message, b.text);
  }
  EXPECT_EQ(rig.position(), at) << "refusals leave the history as it was";
  EXPECT_EQ(rig.journaled(), journal);
}

TEST(SequenceTools, SaveLoadAndTheirRefusals) {
  Rig rig;
  const vesk::NodeId steps = rig.add("step_seq", "steps");
  const vesk::NodeId seq = rig.add("sequencer", "seq");
  const std::string cv =
      R"({"version": 1, "name": "line", "lanes": [{"name": "a", "resolution": 4, "role": "cv", "type": "points",
          "points": [[0, 0], [1, 0.5], [2, 1], [3, 0.25]]}]})";
  api::VeskApiSaveSequenceParams save;
  save.name = "line";
  save.sequence = sequence_of(cv);
  auto saved = rig.save_sequence(save);
  ASSERT_TRUE(saved) << saved.error().message;
  // Checks the text only up to the bracket and, on the next line, from its end on, so what stands
  // inside is left open.
  EXPECT_EQ(saved->rfind("saved 1 lane(s) as \"line\" (", 0), 0u) << *saved;
  EXPECT_NE(saved->find(") \u2014 load_sequence \"line\" brings it back"), std::string::npos) << *saved;

  // Two inputs, none, a block with no pattern: refused, nothing written.
  save.node = steps.text();
  EXPECT_EQ(rig.save_sequence(save).error().message,
            "pass one of a sequence, a gesture to take the shape of, or a node whose pattern to save \u2014 not two");
  api::VeskApiSaveSequenceParams empty;
  empty.name = "none";
  EXPECT_EQ(rig.save_sequence(empty).error().message,
            "nothing to save \u2014 pass a sequence, a gesture whose shape to keep, or a node whose pattern to keep");
  empty.node = rig.svf.text();
  EXPECT_EQ(rig.save_sequence(empty).error().message, "filter (svf) holds no pattern to save");
  // A gesture's shape, and a block's pattern.
  api::VeskApiSaveSequenceParams shape;
  shape.name = "shape";
  // Two lanes on two knobs must give two saved lanes.
  shape.gesture = gesture_of(R"({"lanes": [)" + ramp(rig.knob()) + ", " + ramp(rig.knob("resonance"), 1.0f, 0.5f) + "]}");
  auto kept = rig.save_sequence(shape);
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->rfind("saved 2 lane(s) as \"shape\" (", 0), 0u) << *kept;
  api::VeskApiSaveSequenceParams held;
  held.name = "held";
  // Nothing has been written into this sequencer, yet its pattern is saved as three lanes.
  held.node = seq.text();
  auto pattern = rig.save_sequence(held);
  ASSERT_TRUE(pattern) << pattern.error().message;
  EXPECT_EQ(pattern->rfind("saved 3 lane(s) as \"held\" (", 0), 0u) << *pattern;

  // Without a node: the document back, nothing changed, still journaled.
  const size_t at = rig.position();
  const size_t journal = rig.journaled();
  auto read = rig.load_sequence("line");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, sequence_of(cv));
  EXPECT_EQ(rig.position(), at);
  EXPECT_EQ(rig.journaled(), journal + 1);

  // Into a block: one undo entry.
  auto landed = rig.load_sequence("line", seq.text());
  ASSERT_TRUE(landed) << landed.error().message;
  EXPECT_EQ(rig.position(), at + 1);
  // The label names the saved sequence and the block it went into, so the undo history shows both.
  EXPECT_EQ(rig.entry()->label, "load_sequence line \u2192 seq");
  EXPECT_EQ(rig.journaled(), journal + 2);
  const vesk::Document doc = rig.doc();  // a snapshot: the record below points into it
  const vesk::NodeRecord* record = doc.node(seq);
  ASSERT_NE(record, nullptr);
  // The control number is looked up by the array's name. If no array were called cv it would stay
  // 0, and the checks below would look at whatever control that is.
  uint16_t cv_control = 0;
  for (const vesk::ArraySpec& a : rig.reg.arrays("sequencer")) {
    if (a.name == "cv") cv_control = a.control;
  }
  ASSERT_NE(record->array(vesk::ControlId{cv_control}), nullptr);
  // The saved line has four points at the steps 0 to 3, so the array must hold four values.
  EXPECT_EQ(record->array(vesk::ControlId{cv_control})->size(), 4u);

  // A pattern none of whose lanes fits.
  api::VeskApiSaveSequenceParams notes;
  notes.name = "tune";
  // A pitch lane made of notes, which a sequencer block has no place for.
  notes.sequence = sequence_of(R"({"version": 1, "name": "tune", "lanes": [{"name": "m", "resolution": 4,
      "role": "pitch", "type": "notes", "notes": [{"at": 0, "len": 1, "pitch": 0}]}]})");
  ASSERT_TRUE(rig.save_sequence(notes));
  auto misfit = rig.load_sequence("tune", seq.text());
  ASSERT_FALSE(misfit);
  EXPECT_EQ(misfit.error().message.rfind("nothing in \"tune\" lands in seq (sequencer) \u2014 ", 0), 0u)
      << misfit.error().message;
  // Neither count has moved since the successful load: saving the tune added no journal entry and
  // the refused load changed nothing.
  EXPECT_EQ(rig.position(), at + 1);
  EXPECT_EQ(rig.journaled(), journal + 2);
  EXPECT_EQ(rig.load_sequence("gone").error().message.rfind("no sequence is saved as \"gone\"", 0), 0u);
}

TEST(SequenceTools, QueueSequenceBindsPlaysNotesAndSaysWhatItCouldNotBind) {
  Rig rig;
  const std::string scalar = R"({"name": "cut", "resolution": 4, "role": "cv", "type": "points",
      "points": [[0, 0], [2, 0.5]]})";
  const std::string melody = R"({"name": "m", "resolution": 4, "role": "pitch", "type": "notes",
      "notes": [{"at": 0, "len": 1, "pitch": 0}, {"at": 2, "len": 1, "pitch": 0.25}]})";
  api::VeskApiQueueSequenceParams q;
  // Only the scalar lane, with no address: there is nothing to hear and nothing to move, so the
  // call is refused.
  q.sequence = sequence_of(R"({"version": 1, "name": "s", "lanes": [)" + scalar + "]}");
  const std::string nothing = rig.queue_sequence(q).error().message;
  EXPECT_EQ(nothing.rfind("nothing in this sequence plays: it has no note lane, and no scalar lane of it was given an "
                          "address \u2014 ",
                          0),
            0u)
      << nothing;
  EXPECT_NE(nothing.find("cut"), std::string::npos) << nothing;
  const std::string example = ". Bind one with bind: [{\"lane\": \"<its name>\", \"param\": \"7:0.cutoff\"}]";
  // Compares exactly the tail of the message, because the reasons before it may differ in length.
  EXPECT_EQ(nothing.substr(nothing.size() - example.size()), example);

  // Zero is outside the range, which is open at 0, and the refusal must leave the deck empty.
  q.cycle_s = 0.0f;
  EXPECT_EQ(rig.queue_sequence(q).error().message, "cycle_s must be a finite number above 0, got 0");
  EXPECT_TRUE(rig.live().empty());

  // A note lane plays; the unbound scalar lane is reported first.
  q.cycle_s.reset();
  q.sequence = sequence_of(R"({"version": 1, "name": "s", "lanes": [)" + scalar + ", " + melody + "]}");
  auto played = rig.queue_sequence(q);
  ASSERT_TRUE(played) << played.error().message;
  // The last note ends at step 3 of 4, which is 1.5 s in a 2 s cycle; the duration reported is the
  // whole cycle.
  EXPECT_NEAR(played->duration_s, 2.0f, 1e-3f) << "no cycle_s and no ref_dur_s: a 2 s cycle, the notes ending at 1.5 s";
  ASSERT_FALSE(played->warnings.empty());
  EXPECT_NE(played->warnings[0].find("cut"), std::string::npos) << played->warnings[0];

  // Bound, the scalar lane moves the knob.
  q.bind = std::vector<vesk::SeqBinding>{{"cut", rig.knob(), std::nullopt}};
  q.cycle_s = 4.0f;
  auto bound = rig.queue_sequence(q);
  ASSERT_TRUE(bound) << bound.error().message;
  // Just the bound scalar lane is counted here; the note lane plays but does not add to the
  // number.
  EXPECT_EQ(bound->lanes.value, 1u);
  EXPECT_NEAR(bound->duration_s, 4.0f, 1e-3f);

  // The sequence is still set, so adding a name makes two sources and the call is refused before
  // the shelf is searched.
  q.name = "s";
  EXPECT_EQ(rig.queue_sequence(q).error().message, "pass either a saved sequence's name or a sequence, not both");
  EXPECT_EQ(rig.queue_sequence(api::VeskApiQueueSequenceParams{}).error().message,
            "nothing to play \u2014 pass the name of a saved sequence, or a sequence");
  // The two successful calls are still live, as no clock runs, and none of the refusals added to
  // them.
  EXPECT_EQ(rig.live().size(), 2u);
  EXPECT_EQ(rig.journaled(), 0u);
}

TEST(SequenceTools, ShelfNamesAreCheckedAndNothingIsWrittenOutsideTheLibrary) {
  Rig rig;
  const vesk::Gesture g = gesture_of(R"({"lanes": [)" + ramp(rig.knob()) + "]}");
  // Counts the regular files below the rig's home folder, where each true adds 1. Comparing two
  // counts shows whether a refused save left something behind.
  const auto files = [&] {
    size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(rig.home.path)) {
      n += e.is_regular_file();
    }
    return n;
  };
  const size_t before = files();
  // Three ways out of the library: climbing up at once, an absolute path, and climbing up after a
  // folder that looks harmless.
  for (const std::string name : {"../x", "/x", "a/../../x"}) {
    auto gs = rig.save_gesture(g, name);
    ASSERT_FALSE(gs) << name;
    api::VeskApiSaveSequenceParams p;
    p.name = name;
    p.gesture = g;
    auto ss = rig.save_sequence(p);
    ASSERT_FALSE(ss) << name;
    auto lg = rig.load_gesture(name);
    ASSERT_FALSE(lg) << name;
    // Each shelf's refusal must name its own kind, so a sequence save can't answer with the
    // gesture text.
    EXPECT_NE(gs.error().message.find("gesture"), std::string::npos) << gs.error().message;
    EXPECT_EQ(lg.error().message, gs.error().message) << "one check for reading and writing";
    EXPECT_NE(ss.error().message.find("sequence"), std::string::npos) << ss.error().message;
  }
  EXPECT_EQ(files(), before);
  // The count covers just the home folder, so these two lines look at places outside it where such
  // names could have landed.
  EXPECT_FALSE(fs::exists(rig.home.path.parent_path() / "x.veskgesture"));
  EXPECT_FALSE(fs::exists("/x.veskgesture"));

  // A good name round-trips, in a folder too.
  auto saved = rig.save_gesture(g, "risers/slow");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->rfind("saved 1 lane(s) as \"risers/slow\" (", 0), 0u) << *saved;
  EXPECT_NE(saved->find(") \u2014 load_gesture \"risers/slow\" brings it back"), std::string::npos);
  auto back = rig.load_gesture("risers/slow");
  ASSERT_TRUE(back) << back.error().message;
  // The whole gesture is compared, so a field lost in writing or reading would show.
  EXPECT_EQ(*back, g);
}

// ---- real time ----

TEST(GestureTools, ThePlayerTakesQueuedGesturesWithoutAllocatingWhileTheAgentQueuesAndCancels) {
  Rig rig;
  DeckClock& clock = rig.start_clock();
  const vesk::Gesture g = gesture_of(R"({"lanes": [)" + ramp(rig.knob(), 0.05f) + "]}");
  // Shared by both threads, hence atomic: stop goes from the player to the agent, the two counters
  // the other way.
  std::atomic<bool> stop{false};
  std::atomic<size_t> calls{0};
  std::atomic<size_t> refused{0};  // cancels and clears answer even with nothing to stop
  // No assertion that returns early may stand between here and the join: destroying a thread that
  // is still joinable ends the whole program.
  std::thread agent([&] {
    for (size_t i = 0; !stop.load(); ++i) {
      // Odd rounds replace the gestures tagged a, even rounds add a layer tagged b, so both the
      // cancelling and the layering road run against the player.
      auto q = rig.queue(g, 0.0f, i % 2 ? "tag:a" : "none", i % 2 ? "a" : "b");
      // A full deck may refuse a queue, which is no failure here, so only the successes are
      // counted.
      if (q) calls += 1;
      // Run every third and every seventh round, these make room again and send the player
      // cancellations between the new gestures.
      if (i % 3 == 0 && !rig.act(Action::Cancel, std::nullopt, "b")) refused += 1;
      if (i % 7 == 0 && !rig.act(Action::Clear)) refused += 1;
    }
  });
  // The control side moves messages into the ring and frees what came back; the audio side's
  // step and playback are measured alone.
  size_t allocations = 0;
  // Goes on for at least 1000 blocks and until 50 gestures were queued, so a slow agent thread
  // can't let the test finish with hardly any overlap.
  for (int block = 0; block < 1000 || calls.load() < 50; ++block) {
    // Outside the guarded block on purpose: moving messages from the deck is control work and is
    // allowed to allocate.
    if (clock.deck->has_pending()) clock.deck->drain(clock.plan.frames(), clock.rings.commands);
    {
      // Covers the step and the playback of one block. Its count is taken before finished gestures
      // are freed below, so that work is not charged to the audio side.
      dorvek::testkit::AllocGuard guard;
      vesk::gesture_step(clock.runner, clock.rings, clock.plan);
      // The same splitting loop as in DeckClock::callback, repeated here because that method also
      // drains the deck, which must stay outside the guard.
      for (uint64_t done = 0; done < 256;) {
        const uint64_t len = clock.runner.next_split(clock.plan.frames(), 256 - done);
        clock.runner.apply(clock.plan.frames(), len, clock.plan);
        clock.plan.transport->advance(len, kRate);
        done += len;
      }
      allocations += guard.release();
    }
    vesk::drain_finished(clock.rings);
  }
  stop = true;
  // Joined before the results are read, so the counters are final, and before the rig that the
  // thread uses goes away.
  agent.join();
  EXPECT_EQ(allocations, 0u);
  // Shows that gestures really reached the deck, without which zero allocations would prove
  // nothing.
  EXPECT_GT(calls.load(), 0u);
  EXPECT_EQ(refused.load(), 0u);
}

}  // namespace gesture_tools
