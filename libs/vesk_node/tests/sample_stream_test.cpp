#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "sample/reader.hpp"
#include "sample_fake_source.hpp"
#include "vesk_node/sample/buffer.hpp"
#include "vesk_node/sample/stream.hpp"

namespace {

using namespace vesk::sample;
using vesk::SampleBuffer;
using vesk::SampleBufferRef;
using vesk::sample::test::FakeSource;
using vesk::sample::test::SourceLog;
using vesk::sample::test::fake_left;
using vesk::sample::test::fake_right;

constexpr std::size_t kPage = kPageFrames;

// A streamed file of `pages` pages (plus a part page) whose reader the test drives pass by pass.
struct Driven {
  Driven(std::size_t frames, std::size_t head, bool mono = false, double ring_seconds = 0.0)
      : log(std::make_shared<SourceLog>()),
        parts(StreamedParts::assemble(std::make_unique<FakeSource>(log, frames, mono), frames, 48000.0f,
                                      mono, head_of(head, false), mono ? std::vector<float>{} : head_of(head, true),
                                      ring_seconds)) {}

  static std::vector<float> head_of(std::size_t n, bool right) {
    std::vector<float> v(n);
    for (std::size_t f = 0; f < n; ++f) v[f] = right ? fake_right(f) : fake_left(f);
    return v;
  }
  Streamed& s() { return parts.streamed; }
  Reader& reader() { return *parts.reader; }
  // Runs passes until the reader has nothing left to do.
  void settle() {
    for (int i = 0; i < 100000 && reader().pass(); ++i) {
    }
  }

  std::shared_ptr<SourceLog> log;
  StreamedParts parts;
};

TEST(Stream, RingSize) {
  struct Case {
    std::size_t frames, head;
    float rate;
    double seconds;
    std::size_t pages;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c : {
           Case{10 * kPage, 0, 48000, 10.0, 16},          // a short file still gets 16 places
           Case{1000 * kPage, 0, 48000, 10.0, 30},        // ceil(480,000 / 16,384)
           Case{1000 * kPage, 0, 48000, 0.0, 16},
           Case{1000 * kPage, 0, 48000, -5.0, 16},
           Case{1000 * kPage, 0, 48000, nan, 16},
           Case{20 * kPage, 3 * kPage, 48000, 100.0, 17},  // only the streamed part counts
           Case{100000 * kPage, 0, 48000, 1e6, 16384},     // at most 16,384
       }) {
    EXPECT_EQ(ring_pages(c.frames, c.head, c.rate, c.seconds), c.pages) << c.frames << " " << c.seconds;
  }
  Driven d(5 * kPage, 100);
  EXPECT_EQ(d.s().ring_size(), 16u);
}

TEST(Stream, FramesFromHeadPagesAndPastTheEnd) {
  const std::size_t frames = 40 * kPage + 123;
  Driven d(frames, 20000);
  Streamed& s = d.s();
  // Past the end: silence, no miss.
  EXPECT_EQ(s.frame(frames), (StereoFrame{0, 0}));
  EXPECT_EQ(s.frame(frames + 1000000), (StereoFrame{0, 0}));
  // The head is always there.
  EXPECT_EQ(s.frame(19999), (StereoFrame{fake_left(19999), fake_right(19999)}));
  EXPECT_EQ(s.misses(), 0u);
  // A page not loaded yet: one miss per read.
  EXPECT_EQ(s.frame(5 * kPage + 7), std::nullopt);
  EXPECT_EQ(s.frame(5 * kPage + 8), std::nullopt);
  EXPECT_EQ(s.misses(), 2u);
  // A player reports it plays in page 5: the next pass loads pages 4 … 9.
  s.report_cursor(5.0 * kPage + 100.7, 1);
  EXPECT_TRUE(d.reader().pass());
  EXPECT_EQ(d.log->page_reads(), (std::vector<std::int64_t>{4, 5, 6, 7, 8, 9}));
  for (std::size_t f : {4 * kPage, 5 * kPage + 7, 9 * kPage + kPage - 1}) {
    EXPECT_EQ(s.frame(f), (StereoFrame{fake_left(f), fake_right(f)})) << f;
  }
  EXPECT_EQ(s.misses(), 2u);
  // The page holding the end of the file reads zeros beyond it from the source, then silence.
  s.report_cursor(static_cast<double>(frames - 1), 1);
  d.reader().pass();
  EXPECT_EQ(s.frame(frames - 1), (StereoFrame{fake_left(frames - 1), fake_right(frames - 1)}));
}

TEST(Stream, MonoReadsLeftTwice) {
  Driven d(20 * kPage, 1000, true);
  EXPECT_EQ(d.s().frame(10), (StereoFrame{fake_left(10), fake_left(10)}));
  d.s().report_cursor(3.0 * kPage, 1);
  d.reader().pass();
  const std::size_t f = 3 * kPage + 5;
  EXPECT_EQ(d.s().frame(f), (StereoFrame{fake_left(f), fake_left(f)}));
}

TEST(Stream, WantedPagesFollowTheCursors) {
  Driven d(40 * kPage, kPage + 10);  // the first streamed page is page 1
  std::vector<std::int64_t> wanted;
  d.reader().wanted_pages(wanted);
  EXPECT_TRUE(wanted.empty());  // no cursor yet
  // Playing backwards from page 10 wants pages 11, 10, 9, 8, 7, 6, in that order.
  d.s().report_cursor(10.0 * kPage + 5, -1);
  d.reader().pass();
  EXPECT_EQ(d.log->page_reads(), (std::vector<std::int64_t>{11, 10, 9, 8, 7, 6}));
  // A second cursor near the start: pages outside the streamed part are not wanted, nor repeats.
  d.s().report_cursor(100.0, 1);
  d.reader().wanted_pages(wanted);
  EXPECT_EQ(wanted, (std::vector<std::int64_t>{11, 10, 9, 8, 7, 6, 1, 2, 3, 4}));
  // Near the end of the file.
  d.s().report_cursor(39.0 * kPage, 1);
  d.reader().wanted_pages(wanted);
  EXPECT_EQ(std::vector<std::int64_t>(wanted.end() - 2, wanted.end()), (std::vector<std::int64_t>{38, 39}));
  // Negative, huge and not-a-number positions are clamped, never below 0.
  d.s().report_cursor(-50.0, 1);
  d.s().report_cursor(std::numeric_limits<double>::quiet_NaN(), 1);
  d.s().report_cursor(1e300, 1);
  d.reader().wanted_pages(wanted);
  EXPECT_EQ(wanted.size(), 12u);
}

TEST(Stream, CursorsWrapAfter32Reports) {
  Driven d(60 * kPage, 0);
  for (int i = 0; i < 33; ++i) d.s().report_cursor(50.0 * kPage, 1);  // entry 0 is overwritten last
  d.s().report_cursor(1.0 * kPage, 1);                               // entry 1
  std::vector<std::int64_t> wanted;
  d.reader().wanted_pages(wanted);
  EXPECT_EQ(wanted, (std::vector<std::int64_t>{49, 50, 51, 52, 53, 54, 0, 1, 2, 3, 4, 5}));
}

TEST(Stream, AFullRingMakesRoomForNewPages) {
  Driven d(200 * kPage, 0);
  Streamed& s = d.s();
  // Each position fills every cursor entry, so only its own six pages are wanted. From the third
  // position on the ring of 16 is full and older pages give way.
  for (std::size_t p : {5u, 30u, 60u, 90u, 120u, 7u}) {
    for (std::size_t k = 0; k < kCursors; ++k) s.report_cursor(static_cast<double>(p * kPage), 1);
    d.log->clear();
    EXPECT_TRUE(d.reader().pass());
    EXPECT_EQ(d.log->page_reads().size(), 6u) << p;
    for (std::size_t q = p - 1; q <= p + 4; ++q) {
      EXPECT_EQ(s.frame(q * kPage + 1), (StereoFrame{fake_left(q * kPage + 1), fake_right(q * kPage + 1)})) << q;
    }
    // A page already held is not read again.
    d.log->clear();
    d.reader().pass();
    EXPECT_TRUE(d.log->page_reads().empty());
  }
  EXPECT_EQ(s.ring_size(), 16u);
}

TEST(Stream, ARewriteInProgressIsAMiss) {
  Driven d(20 * kPage, 0);
  Streamed& s = d.s();
  s.report_cursor(3.0 * kPage, 1);
  d.reader().pass();
  Slot* slot = d.parts.shared->find(3);
  ASSERT_NE(slot, nullptr);
  ASSERT_NE(s.frame(3 * kPage), std::nullopt);
  const std::uint64_t misses = s.misses();
  slot->version.fetch_add(1);  // the reader is writing this place
  EXPECT_EQ(s.frame(3 * kPage), std::nullopt);
  slot->version.fetch_add(1);
  EXPECT_NE(s.frame(3 * kPage), std::nullopt);
  EXPECT_EQ(s.misses(), misses + 1);
}

TEST(Stream, AudioThreadReadsAllocateNothing) {
  Driven d(40 * kPage, 1000);
  Streamed& s = d.s();
  s.report_cursor(5.0 * kPage, 1);
  d.reader().pass();
  const auto buffer = SampleBuffer::streamed(std::move(d.parts.streamed));
  const Streamed& st = *buffer->stream();
  float sum = 0.0f;
  {
    dorvek::testkit::AllocGuard guard;
    for (std::size_t f : {std::size_t{10}, 5 * kPage + 3, 30 * kPage, 41 * kPage}) {
      if (auto v = st.frame(f)) sum += v->left + v->right;
    }
    st.report_cursor(123456.0, -1);
    sum += static_cast<float>(buffer->misses());
  }
  EXPECT_EQ(buffer->misses(), 1u);  // page 30 was not loaded
  EXPECT_TRUE(std::isfinite(sum));
}

// Every column of a streamed reduction equals the in-memory buffer's over the same data.
class StreamReduce : public ::testing::TestWithParam<bool> {};

TEST_P(StreamReduce, ReductionsMatchTheInMemoryBuffer) {
  const bool mono = GetParam();
  const std::size_t frames = 40 * kPage + 999;
  Driven d(frames, 3000, mono);
  auto [left, right] = vesk::sample::test::fake_file(frames, mono);
  const auto whole = SampleBuffer::make(left, right, 48000.0f);
  Streamed& s = d.s();

  // Before the overview exists: nothing, not complete.
  Reduction first = s.reduce(500, 0.0, 1.0);
  EXPECT_TRUE(first.columns.empty());
  EXPECT_FALSE(first.complete);
  d.settle();
  Reduction coarse = s.reduce(500, 0.0, 1.0);
  EXPECT_TRUE(coarse.complete);
  EXPECT_EQ(coarse.columns, whole->reduce(500, 0.0, 1.0).columns);

  // Finer than the overview: the reader is asked; meanwhile the overview's answer, not complete.
  const Reduction asked = s.reduce(5000, 0.25, 0.3);
  EXPECT_FALSE(asked.complete);
  EXPECT_EQ(asked.columns, reduce_overview(d.parts.shared->overview, 5000, 0.25, 0.3));
  d.settle();
  const Reduction done = s.reduce(5000, 0.25, 0.3);
  EXPECT_TRUE(done.complete);
  EXPECT_EQ(done.columns, whole->reduce(5000, 0.25, 0.3).columns);
  // Asking again answers from the kept result.
  EXPECT_EQ(s.reduce(5000, 0.25, 0.3).columns, done.columns);
  EXPECT_TRUE(s.reduce(0, 0.0, 1.0).complete);
}

INSTANTIATE_TEST_SUITE_P(StereoAndMono, StreamReduce, ::testing::Values(false, true));

TEST(Stream, AtMost32ResultsAreKept) {
  Driven d(40 * kPage, 0);
  Streamed& s = d.s();
  d.settle();
  for (std::size_t i = 0; i < 40; ++i) {
    const double from = 0.01 * static_cast<double>(i);
    s.reduce(4000, from, from + 0.01);
    d.settle();
  }
  EXPECT_EQ(d.parts.shared->results.size(), kMaxResults);
  // The oldest went first: the first asked now needs the reader again, the last does not.
  EXPECT_TRUE(s.reduce(4000, 0.39, 0.40).complete);
  EXPECT_FALSE(s.reduce(4000, 0.0, 0.01).complete);
}

TEST(Stream, PageReadsComeFirstThenReductionsThenTheOverview) {
  Driven d(40 * kPage, 0);
  Streamed& s = d.s();
  s.reduce(9000, 0.0, 0.1);           // a request
  s.report_cursor(20.0 * kPage, 1);   // and a player
  d.log->clear();
  d.reader().pass();
  EXPECT_EQ(d.log->page_reads().size(), 6u);
  d.log->clear();
  d.reader().pass();  // pages are all there: one step of the request
  {
    std::lock_guard g(d.log->lock);
    ASSERT_EQ(d.log->reads.size(), 1u);
    EXPECT_EQ(d.log->reads[0].first, 0u);
    EXPECT_EQ(d.log->reads[0].second, kScanFrames);
  }
  d.settle();
  EXPECT_TRUE(d.parts.shared->overview_ready.load());
  EXPECT_FALSE(d.reader().pass());  // nothing left: the thread would sleep
}

TEST(StreamDeath, HeadChannels) {
  const auto make = [](bool mono, std::size_t left, std::size_t right) {
    auto log = std::make_shared<SourceLog>();
    StreamedParts::assemble(std::make_unique<FakeSource>(log, 100000, mono), 100000, 48000.0f, mono,
                            std::vector<float>(left), std::vector<float>(right), 1.0);
  };
  EXPECT_DEATH(make(false, 10, 9), "a stereo buffer's channels must be the same length");
  EXPECT_DEATH(make(true, 10, 10), "a mono stream has no right channel");
}

// ---- with the reader thread running ----

// Waits, without assuming any timing, until pred holds.
template <class Pred>
void wait_until(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

TEST(StreamThread, ReaderLoadsPagesAndStopsWithTheLastReference) {
  auto log = std::make_shared<SourceLog>();
  const std::size_t frames = 64 * kPage;
  auto head = Driven::head_of(1000, false);
  auto head_r = Driven::head_of(1000, true);
  SampleBufferRef buffer = SampleBuffer::streamed(Streamed::spawn(
      std::make_unique<FakeSource>(log, frames, false), frames, 48000.0f, false, head, head_r, 5.0));
  const Streamed& s = *buffer->stream();
  EXPECT_EQ(buffer->frames(), frames);
  EXPECT_FALSE(buffer->mono());

  const std::size_t f = 33 * kPage + 17;
  s.report_cursor(static_cast<double>(f), 1);
  wait_until([&] { return s.frame(f).has_value(); });
  EXPECT_EQ(s.frame(f), (StereoFrame{fake_left(f), fake_right(f)}));
  wait_until([&] { return buffer->reduce(64, 0.0, 1.0).complete; });
  EXPECT_EQ(buffer->reduce(64, 0.0, 1.0).columns.size(), 64u);
  {
    std::lock_guard g(log->lock);
    EXPECT_NE(log->thread, std::this_thread::get_id());
    EXPECT_EQ(log->thread_name, "vesk-sample-rea");  // "vesk-sample-reader" within 15 bytes
  }
  // Dropping the last reference stops and joins the reader, which drops the page source.
  EXPECT_FALSE(log->destroyed.load());
  SampleBufferRef other = buffer;
  buffer.reset();
  EXPECT_FALSE(log->destroyed.load());
  other.reset();
  EXPECT_TRUE(log->destroyed.load());
}

}  // namespace
