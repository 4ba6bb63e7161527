// Dispatch of a request onto the service, and replay runs of copied journal entries.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dorvek_testkit/alloc_guard.hpp"
#include "fake_service.hpp"

using dorvek::api::ApiError;
using vesk::api::Dispatch;
using vesk::api::kToolCount;
using vesk::api::Params;
using vesk::api::ReplayCount;
using vesk::api::ReplayEntry;
using vesk::api::ToolId;
using vesk::api::VeskRequest;
using vesk::api::VeskResponse;
using vesk_api_fake::default_request;
using vesk_api_fake::FakeService;

namespace {

using Outcome = dorvek::Result<VeskResponse, ApiError>;

// Dispatches and waits for an operation that answers at once.
std::optional<Outcome> run_dispatch(VeskRequest request, FakeService& service) {
  // Two layers of outcome: an empty optional means the callback never ran, while a filled one
  // holds either the response or the operation's error. If the service keeps its completion, `d`
  // is destroyed on return with the call still waiting, and the caller gets the empty optional.
  std::optional<Outcome> out;
  Dispatch d(std::move(request), service);
  d.start([&](Outcome o) { out.emplace(std::move(o)); });
  return out;
}

// The text a text reply holds, read by the response's own index.
template <size_t K>
std::optional<std::string> text_of(const VeskResponse& r) {
  // The branch is compiled only for tools whose reply type is a string; for the others `get_if`
  // would give a pointer to another type and the return would not compile. Those tools yield no
  // text.
  if constexpr (std::is_same_v<vesk::api::Reply<ToolId(K)>, std::string>) {
    if (const std::string* s = r.get_if<ToolId(K)>()) return *s;
  }
  return std::nullopt;
}
// Turns the tool number known at run time into a template argument. The fold compares the number
// with each K and calls `text_of<K>` on the match alone: for tool 3, K = 0, 1 and 2 give 0, K = 3
// fills `out`, and the rest give 0. The `, 0` gives both arms of the conditional the type int.
template <size_t... K>
std::optional<std::string> text_at(const VeskResponse& r, std::index_sequence<K...>) {
  std::optional<std::string> out;
  ((size_t(r.tool()) == K ? (out = text_of<K>(r), 0) : 0), ...);
  return out;
}

}  // namespace

TEST(Dispatch, EachRequestReachesItsOwnOperationAndAnswersItsOwnResponse) {
  // Tool ids are taken as the numbers 0 to `kToolCount` - 1, so a tool added to the table is
  // covered without touching the test. Each round has its own service, which makes `calls[0]` the
  // call of this round.
  for (size_t k = 0; k < kToolCount; ++k) {
    FakeService service;
    const auto out = run_dispatch(default_request(ToolId(k)), service);
    const auto& row = vesk::api::row(ToolId(k));
    ASSERT_TRUE(out.has_value()) << row.name;
    ASSERT_TRUE(out->has_value()) << row.name;
    EXPECT_EQ(size_t((*out)->tool()), k) << row.name;
    if (k == size_t(ToolId::help)) {
      // help is the interface's own: the service is never entered.
      EXPECT_TRUE(service.calls.empty());
      continue;
    }
    ASSERT_EQ(service.calls.size(), 1u) << row.name;
    EXPECT_EQ(size_t(service.calls[0].tool), k) << row.name;
    EXPECT_FALSE(service.calls[0].replayed) << row.name;
    ASSERT_TRUE(service.last.has_value());
    EXPECT_EQ(size_t(service.last->tool()), k) << row.name;
    // A text reply arrives as the operation gave it.
    if (row.text_reply) {
      // The fake answers a text operation with that operation's index, so for k = 5 the text must
      // be `5`. A reply wired to the wrong operation shows up here as another number, even where
      // both replies are strings.
      EXPECT_EQ(text_at(**out, std::make_index_sequence<kToolCount>{}), std::to_string(k)) << row.name;
    }
  }
}

TEST(Dispatch, HelpWithoutAToolIsTheHelpToolsIndex) {
  FakeService service;
  const auto out = run_dispatch(VeskRequest(vesk::api::VeskApiHelpParams{}), service);
  ASSERT_TRUE(out && out->has_value());
  const std::string* text = (*out)->get_if<ToolId::help>();
  ASSERT_NE(text, nullptr);
  auto direct = vesk::api::VeskApi::answer_help({});
  ASSERT_TRUE(direct.has_value());
  // Dispatch must give the same text as calling `answer_help` directly. The search for a heading
  // below adds that the shared text is a real index, since two empty strings would also be equal.
  EXPECT_EQ(*text, *direct);
  EXPECT_NE(text->find("## edit"), std::string::npos);

  // A tool it does not know: help's own error, unchanged.
  const auto unknown = run_dispatch(VeskRequest(vesk::api::VeskApiHelpParams{"no_such_tool"}), service);
  ASSERT_TRUE(unknown && !unknown->has_value());
  EXPECT_EQ(unknown->error().kind, ApiError::kNoSuchTool);
  // `rfind` with position 0 can match only at the start, so this is a prefix test. What follows
  // the quoted name in the message is left open.
  EXPECT_EQ(unknown->error().message.rfind("no tool named \"no_such_tool\"", 0), 0u);
}

TEST(Dispatch, AnOperationsErrorComesBackUnchanged) {
  FakeService service;
  // The key is the call number, counted from 0, not a tool id. Text and kind are both compared
  // below, so wrapping the message or mapping the kind to another value would fail.
  service.fail_at[0] = ApiError{"no node 9:0 — list the graph for live ids", 7};
  const auto out = run_dispatch(default_request(ToolId::connect), service);
  ASSERT_TRUE(out.has_value());
  ASSERT_FALSE(out->has_value());
  EXPECT_EQ(out->error().message, "no node 9:0 — list the graph for live ids");
  EXPECT_EQ(out->error().kind, 7);
  // The fake notes a call before it fails it, so the failed operation is still listed, once and
  // unmarked.
  EXPECT_EQ(service.calls, (std::vector<FakeService::Call>{{ToolId::connect, false}}));
}

TEST(Dispatch, AnalyzeIsDispatchedLikeAnyTool) {
  FakeService service;
  const auto out = run_dispatch(default_request(ToolId::analyze), service);
  ASSERT_TRUE(out && out->has_value());
  EXPECT_EQ((*out)->tool(), ToolId::analyze);
  EXPECT_NE((*out)->get_if<ToolId::analyze>(), nullptr);
  EXPECT_EQ(service.calls, (std::vector<FakeService::Call>{{ToolId::analyze, false}}));
}

TEST(Dispatch, DroppedBeforeItStartsCallsNothing) {
  FakeService service;
  { Dispatch d(default_request(ToolId::undo), service); }
  // Building a `Dispatch` only takes the request; the operation is entered by `start`, which is
  // never called here.
  EXPECT_TRUE(service.calls.empty());
}

TEST(Dispatch, DroppedWhileWaitingAbandonsTheCall) {
  FakeService service;
  service.hold = true;
  bool answered = false;
  {
    // The inner block ends the life of the `Dispatch` while the service still holds the
    // completion. `answered` is declared outside it because the callback refers to it and must not
    // outlive it.
    Dispatch d(default_request(ToolId::set_param), service);
    d.start([&](Outcome) { answered = true; });
    ASSERT_EQ(service.calls.size(), 1u);  // the operation was entered and stays entered
    ASSERT_TRUE(service.pending);
  }
  // The kept completion now runs with its `Dispatch` already destroyed, so it must not reach back
  // into that object or call the callback.
  service.complete();  // the reply arrives after the drop: freed unread
  EXPECT_FALSE(answered);

  // Kept, the same call answers once the operation completes.
  service.hold = true;
  Dispatch d(default_request(ToolId::set_param), service);
  d.start([&](Outcome o) { answered = o.has_value(); });
  EXPECT_FALSE(answered);
  service.complete();
  EXPECT_TRUE(answered);
}

TEST(Dispatch, AnOperationMayCompleteOnAnotherThread) {
  FakeService service;
  service.hold = true;
  std::atomic<bool> answered{false};
  std::thread::id on;
  Dispatch d(default_request(ToolId::connect), service);
  // `on` is a plain variable written by the worker. Reading it after `join` is well defined,
  // because the join orders the worker's writes before the checks below.
  d.start([&](Outcome o) {
    on = std::this_thread::get_id();
    answered = o.has_value();
  });
  // The thread is created after `start` has returned, so `pending` is already filled when the
  // worker takes it.
  std::thread worker([&] { service.complete(); });
  const std::thread::id worker_id = worker.get_id();
  worker.join();
  EXPECT_TRUE(answered);
  // The callback runs on the thread that completes the operation; there is no hop back to the
  // thread that called `start`. Callers must expect that.
  EXPECT_EQ(on, worker_id);
}

TEST(Dispatch, AllocatesNothingBeyondTheOperationsOwnPendingFrame) {
  FakeService service;
  service.hold = true;  // the operation keeps its completion: its one allocation
  // Returns the number of allocations made by one call, from `start` to the reply. The request and
  // the `Dispatch` are built before the first reading, so their own allocations don't count, and
  // both steps run on this thread, whose counter is read.
  auto one = [&](VeskRequest request) {
    bool answered = false;
    Dispatch d(std::move(request), service);
    const size_t before = dorvek::testkit::thread_allocations();
    d.start([&answered](Outcome o) { answered = o.has_value(); });
    service.complete();
    const size_t used = dorvek::testkit::thread_allocations() - before;
    EXPECT_TRUE(answered);
    return used;
  };
  // The result is thrown away, so that anything allocated only on first use is not charged to the
  // counted calls. The fake reserves room for 64 calls, which keeps noting the few calls made here
  // from allocating as well.
  one(default_request(ToolId::connect));  // warm-up
  for (ToolId id : {ToolId::connect, ToolId::set_param, ToolId::undo, ToolId::analyze}) {
    EXPECT_EQ(one(default_request(id)), 1u) << vesk::api::row(id).name;
  }
  // Texts too long to sit inside their strings are moved, never copied.
  const std::string long_id(64, 'n');
  // Text of 64 characters exceeds the inline buffer of the common standard libraries, so each
  // copied string would cost one allocation. Copying all four once would give 5 instead of 1. The
  // default requests could not show this with short or empty texts.
  EXPECT_EQ(one(vesk::api::VeskApiConnectParams{.from_node = long_id, .from_port = long_id,
                                                .to_node = long_id, .to_port = long_id}),
            1u);
  EXPECT_EQ(one(vesk_api_fake::full_request(ToolId::osc)), 1u);
}

TEST(Dispatch, TheArgumentsArriveAsTheRequestHeldThem) {
  FakeService service;
  const vesk::api::VeskApiConnectParams connect{.from_node = "3:0", .from_port = "out", .to_node = "4:0",
                                                .to_port = "in"};
  // `connect` is copied into the request, so it stays intact for the comparison with what the
  // service received.
  ASSERT_TRUE(run_dispatch(connect, service));
  ASSERT_TRUE(service.last.has_value());
  const auto* got = service.last->get_if<ToolId::connect>();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(*got, connect);
  EXPECT_FALSE(got->amount.has_value());  // absent stays absent: no default filled in
  for (size_t k = 0; k < kToolCount; ++k) {
    // `help` never enters the service, so `last` would still hold the arguments of the tool before
    // it and the comparison would be meaningless.
    if (ToolId(k) == ToolId::help) continue;
    const VeskRequest full = vesk_api_fake::full_request(ToolId(k));
    ASSERT_TRUE(run_dispatch(full, service));
    // Both requests are compared as JSON text, one form that serves all argument records. Every
    // argument is given in `full`, so a dropped or altered field changes the text.
    EXPECT_EQ(service.last->serialize()->dump(), full.serialize()->dump()) << full.name();
  }
}

TEST(Dispatch, ADropRacingTheReplyNeverSeesDoneAfterIt) {
  // The order of drop and reply is up to the scheduler, so the race is repeated many times to meet
  // different interleavings. Both outcomes are allowed in each round.
  for (int i = 0; i < 2000; ++i) {
    FakeService service;
    service.hold = true;
    std::atomic<bool> dropped{false};
    std::atomic<int> answers{0};
    std::atomic<bool> late{false};
    auto d = std::make_unique<Dispatch>(default_request(ToolId::set_param), service);
    d->start([&](Outcome) {
      // `dropped` is set only after `reset` has returned, so seeing it true here means the
      // callback started after the `Dispatch` was gone.
      if (dropped) late = true;
      ++answers;
    });
    std::thread worker([&] { service.complete(); });
    d.reset();  // waits for a delivery already under way; otherwise the reply is freed unread
    dropped = true;
    // The worker uses `service` and the callback's flags by reference, so it must be joined before
    // the round ends and before the counts are read.
    worker.join();
    // 0 answers when the drop wins, 1 when the reply wins; 2 would mean a reply delivered twice.
    ASSERT_LE(answers.load(), 1);
    ASSERT_FALSE(late.load());
  }
}

// ---- replay runs ----------------------------------------------------------------------------

namespace {

// The sequence numbers are taken as given and need not start at 0 or be consecutive; each entry
// carries its tool's default request.
std::vector<ReplayEntry> entries_of(std::initializer_list<std::pair<uint64_t, ToolId>> list) {
  std::vector<ReplayEntry> out;
  for (const auto& [seq, id] : list) out.push_back({seq, default_request(id)});
  return out;
}

using RunOutcome = dorvek::Result<ReplayCount, ApiError>;

// Only for runs that end before `replay_run` returns: the callback writes to `out` in this frame,
// so a run left waiting would outlive it. The test that holds completions calls `replay_run`
// itself. An empty `stop` means the run is never asked to end early.
std::optional<RunOutcome> run_replay(std::vector<ReplayEntry> entries, FakeService& service,
                                     std::function<bool()> stop = {}) {
  std::optional<RunOutcome> out;
  vesk::api::replay_run(std::move(entries), service, std::move(stop),
                        [&](RunOutcome o) { out.emplace(std::move(o)); });
  return out;
}

}  // namespace

TEST(ReplayRun, StopsAtTheFirstFailureNamingItsSequenceNumber) {
  FakeService service;
  // This 2 is a call number, and it matches the journal's seq 2 only because the entries here
  // start at 0 without gaps. The 2 in the message below is the sequence number.
  service.fail_at[2] = ApiError{"no node 4:0 — list the graph for live ids", ApiError::kFailed};
  const auto out = run_replay(entries_of({{0, ToolId::add_node},
                                          {1, ToolId::connect},
                                          {2, ToolId::set_param},
                                          {3, ToolId::set_param},
                                          {4, ToolId::disconnect}}),
                              service);
  ASSERT_TRUE(out.has_value());
  ASSERT_FALSE(out->has_value());
  EXPECT_EQ(out->error().message, "replay stopped at seq 2: no node 4:0 — list the graph for live ids");
  // 0 and 1 applied, 2 tried, 3 and 4 never attempted.
  EXPECT_EQ(service.calls, (std::vector<FakeService::Call>{
                               {ToolId::add_node, true}, {ToolId::connect, true}, {ToolId::set_param, true}}));
}

TEST(ReplayRun, CountsEveryReplyAndMarksOnlyItsOwnCalls) {
  FakeService service;
  // The numbers 7 and 9 show that `replayed` counts the entries answered, 2, and is not worked out
  // from the sequence numbers.
  const auto out = run_replay(entries_of({{7, ToolId::add_node}, {9, ToolId::set_param}}), service);
  ASSERT_TRUE(out && out->has_value());
  EXPECT_EQ((*out)->replayed, 2u);
  EXPECT_FALSE((*out)->stopped);
  // A call made outside the run, afterwards: not marked.
  EXPECT_FALSE(vesk::api::dispatched_by_replay());
  service.hold = false;
  run_dispatch(default_request(ToolId::undo), service);
  EXPECT_EQ(service.calls, (std::vector<FakeService::Call>{
                               {ToolId::add_node, true}, {ToolId::set_param, true}, {ToolId::undo, false}}));

  FakeService empty;
  // An empty journal still calls back, with a success that counts 0, so a caller waiting for the
  // end is not left hanging.
  const auto none = run_replay({}, empty);
  ASSERT_TRUE(none && none->has_value());
  EXPECT_EQ((*none)->replayed, 0u);
  EXPECT_TRUE(empty.calls.empty());
}

TEST(ReplayRun, TheStopCheckEndsTheRunBetweenEntries) {
  FakeService service;
  int asked = 0;
  // The check is asked before each entry: the first answer lets `add_node` run, the second
  // `connect`, and the third, given with `asked` at 3, ends the run before `undo`. An ended run is
  // a success with `stopped` set, not an error.
  const auto out = run_replay(entries_of({{0, ToolId::add_node}, {1, ToolId::connect}, {2, ToolId::undo}}),
                              service, [&] { return ++asked == 3; });
  ASSERT_TRUE(out && out->has_value());
  EXPECT_EQ((*out)->replayed, 2u);
  EXPECT_TRUE((*out)->stopped);
  EXPECT_EQ(service.calls.size(), 2u);
}

TEST(ReplayRun, CallsOtherCallersMakeDuringAWaitAreNotMarked) {
  FakeService service;
  service.hold = true;
  std::optional<RunOutcome> out;
  vesk::api::replay_run(entries_of({{0, ToolId::add_node}, {1, ToolId::connect}}), service, {},
                        [&](RunOutcome o) { out.emplace(std::move(o)); });
  ASSERT_EQ(service.calls.size(), 1u);
  // Taking the completion out leaves `pending` free, since running it makes the run enter the
  // second entry, whose own completion is then kept there.
  auto first = std::move(service.pending);
  // Another session's call while the replayed one waits.
  service.hold = false;
  run_dispatch(default_request(ToolId::set_param), service);
  // Holding must be on again before `first` runs. Otherwise `connect` would answer at once, the
  // run would end on the worker, and `out` would already be filled at the check below.
  service.hold = true;
  // The replayed call answers on another thread, which carries the run on.
  std::thread worker([&] { first(); });
  // After the join this thread may read the calls and the completion that the worker stored.
  worker.join();
  ASSERT_EQ(service.calls.size(), 3u);
  EXPECT_FALSE(out.has_value());
  service.complete();
  ASSERT_TRUE(out && out->has_value());
  EXPECT_EQ((*out)->replayed, 2u);
  // The middle call is unmarked although the run was unfinished at the time: the mark covers the
  // moment of entering an operation, not the wait for its reply. The third stays marked even
  // though another thread entered it.
  EXPECT_EQ(service.calls, (std::vector<FakeService::Call>{
                               {ToolId::add_node, true}, {ToolId::set_param, false}, {ToolId::connect, true}}));
}

TEST(ReplayRun, ALongJournalOfImmediateAnswersRunsInALoop) {
  FakeService service;
  std::vector<ReplayEntry> entries;
  // Each `undo` answers inside the call that enters it. If every answer started the next entry
  // from within itself, the stack would grow with each of the 200000 entries and overflow.
  for (uint64_t i = 0; i < 200000; ++i) entries.push_back({i, default_request(ToolId::undo)});
  // The size has to be read before the entries are moved away in the next statement.
  service.calls.reserve(entries.size());
  const auto out = run_replay(std::move(entries), service);
  ASSERT_TRUE(out && out->has_value());
  EXPECT_EQ((*out)->replayed, 200000u);
}
