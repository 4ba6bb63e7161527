/*
 * Renders a block of n frames in stretches, cut so that whatever changes the plan lands on the
 * first frame of a stretch. Each round applies the score edges, expressions and host events that
 * are due, caps the stretch at the next one waiting, passes that length through launches and
 * gestures, then feeds the input and processes the plan between the two sink calls. Score frames
 * count from the score's origin, host event frames from the start of the block.
 */
#include "vesk_engine/runtime/source.hpp"

#include <algorithm>

#include "vesk_engine/runtime/gesture_runner.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_engine/runtime/voices.hpp"

namespace vesk {

namespace {

void apply_due(Plan& plan, ScoreCursor& score, uint64_t now) noexcept {
  while (score.next_edge < score.edges.size() && score.edges[score.next_edge].frame <= now) {
    const ScoreCursor::Edge& e = score.edges[score.next_edge++];
    if (e.on) {
      start_note(plan, e.note);
    } else {
      // A note id, where there is one, selects by itself, so two notes on the same key can end
      // separately; the key is the fallback.
      NoteMatch match;
      if (e.note.note_id) match.note_id = e.note.note_id;
      else match.key = e.note.key;
      note_off_matching(plan, match);
    }
  }
  while (score.next_expression < score.expressions.size() && score.expressions[score.next_expression].frame <= now) {
    const ScoreCursor::Expression& x = score.expressions[score.next_expression++];
    NoteMatch match;
    match.note_id = x.note_id;
    note_expression(plan, match, x.kind, x.value);
  }
}

// Applies every host event due at `now`; the frame of the next one still waiting, if any.
std::optional<uint64_t> apply_due(Plan& plan, BlockEvents& events, uint64_t now) noexcept {
  std::optional<uint64_t> next;
  while ((next = events.next()) && *next <= now) events.apply_next(plan);
  return next;
}

}  // namespace

void BlockSource::run(Plan& plan, size_t n, BlockSink& sink) noexcept {
  size_t done = 0;
  while (done < n) {
    const uint64_t now = score ? score->origin + done : 0;
    if (score) apply_due(plan, *score, now);
    uint64_t length = std::min<uint64_t>({limit, plan.max_block, n - done});
    if (score) {
      std::optional<uint64_t> next;
      if (score->next_edge < score->edges.size()) next = score->edges[score->next_edge].frame;
      if (score->next_expression < score->expressions.size()) {
        const uint64_t e = score->expressions[score->next_expression].frame;
        next = next ? std::min(*next, e) : e;
      }
      // With origin 1000 and 64 frames done, now is 1064, so an edge at frame 1100 caps the
      // stretch at 36 frames.
      if (next) length = std::min<uint64_t>(length, *next > now ? *next - now : 1);
    }
    if (events) {
      if (const std::optional<uint64_t> next = apply_due(plan, *events, done))
        length = std::min<uint64_t>(length, *next - done);
    }
    length = launch_split(plan, length);
    if (gestures) {
      const uint64_t f = plan.frames();
      length = gestures->next_split(f, length);
      gestures->apply(f, length, plan);
    }
    if (input) feed_inputs(plan, length, input->block(done, length));
    sink.before(plan);
    process_block(plan, length);
    sink.after(plan, done, length);
    done += length;
  }
  // Events at or past frame n are applied after the last stretch, so they shape only what is
  // processed later.
  if (events)
    while (events->next()) events->apply_next(plan);
}

}  // namespace vesk
