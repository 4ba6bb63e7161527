/*
 * Works out which modules run once per voice, which run globally and which run after a sum of
 * voices, and in what order the voice sets render. Both taint and taint_reporting go through
 * analyse: ownership floods each terminal's set and finds the sum points, set_deps records who
 * hears which set, then post_propagation and order_sets repeat until an order fits, and
 * post_phases places the post modules in it. The two differ in their callbacks: one stops at the
 * first violation, the other reports and goes on. seam_refusal reads the finished Contexts, and
 * seam_message words its answer.
 */
#include "vesk_engine/graph/context.hpp"

#include <algorithm>
#include <functional>
#include <queue>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_node/note.hpp"

namespace vesk::graph {

namespace {

// Called for each violation; true stops the analysis.
using Stop = std::function<bool(const VoiceViolation&)>;

// The result of the flooding stays fixed over the rounds in analyse. Each round starts from a copy
// of `state`, so only the pinned modules carry over from one round to the next.
struct Owned {
  std::vector<NodeContext> state;
  std::vector<size_t> sum_points;  // ascending, without repeats
  size_t sets = 0;
};

size_t set_count(const std::vector<VoiceRole>& roles) {
  return static_cast<size_t>(std::count(roles.begin(), roles.end(), VoiceRole::Terminal));
}

// Each set floods from its terminal over the voice cables; where two sets meet, or a summer
// hears a set, there is a sum point. Returns false when stopped.
bool ownership(const std::vector<VoiceRole>& roles, const Successors& succ, Owned& o, const Stop& stop) {
  const size_t count = roles.size();
  o.state.assign(count, NodeContext::global());
  std::vector<uint8_t> summing(count, 0);
  size_t set = 0;
  std::vector<size_t> stack;
  for (size_t terminal = 0; terminal < count; ++terminal) {
    if (roles[terminal] != VoiceRole::Terminal) continue;
    // Sets are numbered by rising terminal index: terminals at modules 2 and 5 give sets 0 and 1.
    // set_deps must count the same way, because a context's set is used as a column of Reach.
    const size_t s = set++;
    o.state[terminal] = NodeContext::voice(s);
    stack.assign(1, terminal);
    while (!stack.empty()) {
      const size_t m = stack.back();
      stack.pop_back();
      for (size_t t : succ[m]) {
        NodeContext& c = o.state[t];
        // This also catches a cable back into the set's own terminal. When `stop` lets the
        // analysis go on, the terminal keeps its context.
        if (roles[t] == VoiceRole::Terminal) {
          if (stop({VoiceViolation::Kind::PolyIntoMono, m, t})) return false;
        } else if (c.is_voice() && c.set != s) {
          // The flood does not go on from here. Modules further on that an earlier set claimed
          // keep that set until post_propagation decides about them.
          c = NodeContext::post();
          o.sum_points.push_back(t);
        } else if (c.kind != NodeContext::Kind::Global) {
          // already this set's, or post
        } else if (roles[t] == VoiceRole::Sink) {
          // takes the mix
        } else if (roles[t] == VoiceRole::Summer) {
          // One set is enough to make a summer a sum point. Its context stays global in this pass,
          // so `summing` is what prevents a second entry when more cables arrive.
          if (!summing[t]) o.sum_points.push_back(t);
          summing[t] = 1;
        } else {
          c = NodeContext::voice(s);
          stack.push_back(t);
        }
      }
    }
  }
  o.sets = set;
  std::sort(o.sum_points.begin(), o.sum_points.end());
  o.sum_points.erase(std::unique(o.sum_points.begin(), o.sum_points.end()), o.sum_points.end());
  return true;
}

// Everything a sum point feeds runs after it, except a per-voice module of a set the sum does
// not depend on (that set simply runs after the sum). Returns false when stopped.
bool post_propagation(const std::vector<VoiceRole>& roles, const Successors& succ, const Owned& o,
                      const Reach& reach, const std::vector<uint8_t>& pinned,
                      std::vector<NodeContext>& state, const Stop& stop) {
  state = o.state;
  for (size_t p : o.sum_points) state[p] = NodeContext::post();
  std::vector<size_t> stack = o.sum_points;
  while (!stack.empty()) {
    const size_t p = stack.back();
    stack.pop_back();
    for (size_t t : succ[p]) {
      NodeContext& c = state[t];
      if (c.is_post()) continue;
      const VoiceRole role = roles[t];
      if (role == VoiceRole::Sink) continue;
      if (role == VoiceRole::Terminal) {
        if (stop({VoiceViolation::Kind::SumIntoVoice, p, t})) return false;
        continue;
      }
      if (c.is_voice()) {
        // A sum that hears this module's own set needs all its voices first, so the module cannot
        // run inside that set and joins the post side. If the sum at p hears only set 0 and t
        // belongs to set 1, an unpinned t stays per voice, and constraints_of asks for 0 before 1.
        if (role == VoiceRole::Plain && (pinned[t] || reach.at(p, c.set))) {
          c = NodeContext::post();
          stack.push_back(t);
        }
        continue;
      }
      c = NodeContext::post();  // a global plain module or summer
      stack.push_back(t);
    }
  }
  return true;
}

// Turns each cable from a post module into a per-voice module into orders between sets. If p hears
// sets 0 and 2 and v belongs to set 1, the result is 0 before 1 and 2 before 1. Terminals are left
// out since post_propagation has already reported those cables.
std::vector<SetConstraint> constraints_of(const std::vector<VoiceRole>& roles, const Successors& succ,
                                          const std::vector<NodeContext>& state, const Reach& reach) {
  std::vector<SetConstraint> out;
  for (size_t p = 0; p < state.size(); ++p) {
    if (!state[p].is_post()) continue;
    for (size_t v : succ[p]) {
      if (roles[v] == VoiceRole::Terminal || !state[v].is_voice()) continue;
      for (size_t a = 0; a < reach.sets; ++a)
        if (reach.at(p, a)) out.push_back({a, state[v].set, p, v});
    }
  }
  return out;
}

// The shared body of `taint` and `taint_reporting`. `blamed` receives a blamed constraint and
// answers whether to stop; otherwise its voice module is pinned and the order tried again.
std::optional<Contexts> analyse(const std::vector<VoiceRole>& roles, const Successors& succ,
                                const Stop& stop, const std::function<bool(const SetConstraint&)>& blamed) {
  DORVEK_ASSERT(succ.size() == roles.size(), "one successor list per module");
  Owned o;
  if (!ownership(roles, succ, o, stop)) return std::nullopt;
  Contexts out;
  out.reach = set_deps(roles, succ);
  std::vector<uint8_t> pinned(roles.size(), 0);
  // A round that neither returns nor breaks pins one new module, so there are at most as many
  // rounds as modules, plus one.
  for (;;) {
    if (!post_propagation(roles, succ, o, out.reach, pinned, out.state, stop)) return std::nullopt;
    auto order = order_sets(constraints_of(roles, succ, out.state, out.reach), o.sets);
    if (order) {
      out.order = std::move(*order);
      break;
    }
    const SetConstraint& c = order.error();
    if (blamed(c)) return std::nullopt;
    // A pinned module turns post on the next pass, so its constraint cannot come back; a
    // repeat would mean no progress, and the analysis ends rather than loop.
    if (pinned[c.voice]) {
      // With an empty order post_phases counts no sets and gives phase 0 to every module.
      out.order.clear();
      break;
    }
    pinned[c.voice] = 1;
  }
  out.phases = post_phases(roles, succ, out.state, out.order);
  return out;
}

}  // namespace

bool carries_voice(const Registry& registry, const NodeRecord& record, std::string_view port) {
  if (!registry.is_terminal(record.kind)) return true;
  return note_source_from_port(port).has_value();
}

// Reach is a table with one row per module and one column per set; with 3 sets, module 4 hearing
// set 1 is entry 4 * 3 + 1 = 13. Unlike ownership, this goes on through summers and meeting
// points, so a module can hear several sets.
Reach set_deps(const std::vector<VoiceRole>& roles, const Successors& succ) {
  Reach r;
  r.sets = set_count(roles);
  r.bits.assign(roles.size() * r.sets, 0);
  std::vector<size_t> stack;
  size_t set = 0;
  for (size_t m = 0; m < roles.size(); ++m) {
    if (roles[m] != VoiceRole::Terminal) continue;
    r.bits[m * r.sets + set++] = 1;
    stack.push_back(m);
  }
  while (!stack.empty()) {
    const size_t m = stack.back();
    stack.pop_back();
    if (roles[m] == VoiceRole::Sink) continue;
    for (size_t t : succ[m]) {
      if (roles[t] == VoiceRole::Terminal) continue;
      bool added = false;
      for (size_t s = 0; s < r.sets; ++s) {
        uint8_t& bit = r.bits[t * r.sets + s];
        if (r.bits[m * r.sets + s] && !bit) {
          bit = 1;
          added = true;
        }
      }
      // Only a row that gained a bit is visited again. Bits are never cleared, so the walk also
      // ends on feedback loops.
      if (added) stack.push_back(t);
    }
  }
  return r;
}

// Kahn's algorithm over sets, taking the lowest ready number first so that equal inputs give one
// fixed order. With 3 sets and 2 before 0, the result is 1, 2, 0. If no order fits, the error is
// one constraint to blame.
dorvek::Result<std::vector<size_t>, SetConstraint> order_sets(const std::vector<SetConstraint>& constraints,
                                                              size_t sets) {
  std::set<std::pair<size_t, size_t>> edges;
  std::vector<std::vector<size_t>> after(sets);
  std::vector<size_t> incoming(sets, 0);
  for (const SetConstraint& c : constraints) {
    DORVEK_ASSERT(c.before < sets && c.after < sets, "a constraint names a set that exists");
    if (c.before == c.after) return dorvek::unexpected(c);
    if (!edges.emplace(c.before, c.after).second) continue;
    after[c.before].push_back(c.after);
    ++incoming[c.after];
  }
  std::priority_queue<size_t, std::vector<size_t>, std::greater<>> ready;
  for (size_t s = 0; s < sets; ++s)
    if (incoming[s] == 0) ready.push(s);
  std::vector<size_t> order;
  std::vector<uint8_t> done(sets, 0);
  while (!ready.empty()) {
    const size_t s = ready.top();
    ready.pop();
    order.push_back(s);
    done[s] = 1;
    for (size_t t : after[s])
      if (--incoming[t] == 0) ready.push(t);
  }
  if (order.size() == sets) return order;
  const SetConstraint* blame = nullptr;
  for (const SetConstraint& c : constraints) {
    // A constraint with both ends unordered lies in a cycle or behind one. The lowest voice index
    // wins, then the lowest post index, so the module blamed does not depend on the order of the
    // list.
    if (done[c.before] || done[c.after]) continue;
    if (!blame || c.voice < blame->voice || (c.voice == blame->voice && c.post < blame->post)) blame = &c;
  }
  DORVEK_ASSERT(blame != nullptr, "a set left unordered is in a cycle, and a cycle has an edge");
  return dorvek::unexpected(*blame);
}

// A phase is the place in `order` just before the first set that hears the module, directly or
// through other post modules; place 0 gives 0, and a module with no such listener gets
// order.size(). With order 1, 2, 0, a module feeding only set 0 (place 2) gets phase 1.
std::vector<size_t> post_phases(const std::vector<VoiceRole>& roles, const Successors& succ,
                                const std::vector<NodeContext>& state, const std::vector<size_t>& order) {
  const size_t count = roles.size();
  const size_t sets = order.size();
  std::vector<size_t> position(sets, 0);
  for (size_t k = 0; k < sets; ++k) position[order[k]] = k;
  std::vector<size_t> phases(count, sets);
  std::vector<size_t> stack;
  for (size_t p = 0; p < count; ++p) {
    if (!state[p].is_post()) continue;
    for (size_t v : succ[p]) {
      if (roles[v] == VoiceRole::Terminal || !state[v].is_voice() || state[v].set >= sets) continue;
      const size_t k = position[state[v].set];
      const size_t phase = k == 0 ? 0 : k - 1;
      if (phase < phases[p]) {
        phases[p] = phase;
        stack.push_back(p);
      }
    }
  }
  Successors preds(count);
  for (size_t q = 0; q < count; ++q)
    for (size_t m : succ[q]) preds[m].push_back(q);
  while (!stack.empty()) {
    const size_t m = stack.back();
    stack.pop_back();
    for (size_t q : preds[m]) {
      // Phases only fall here, so a feeder gets a phase no later than what it feeds, and the walk
      // ends even on loops among post modules.
      if (!state[q].is_post() || phases[m] >= phases[q]) continue;
      phases[q] = phases[m];
      stack.push_back(q);
    }
  }
  return phases;
}

dorvek::Result<Contexts, VoiceViolation> taint(const std::vector<VoiceRole>& roles,
                                               const Successors& voice_successors) {
  // analyse returns nothing only after one of these callbacks answered true, and both fill `first`
  // before that, so it holds a value when it is read.
  std::optional<VoiceViolation> first;
  auto found = analyse(
      roles, voice_successors,
      [&](const VoiceViolation& v) {
        first = v;
        return true;
      },
      [&](const SetConstraint& c) {
        first = VoiceViolation{VoiceViolation::Kind::SumIntoVoice, c.post, c.voice};
        return true;
      });
  if (!found) return dorvek::unexpected(*first);
  return std::move(*found);
}

Contexts taint_reporting(const std::vector<VoiceRole>& roles, const Successors& voice_successors,
                         const std::function<void(const VoiceViolation&)>& report) {
  // A later round finds the same cables again, so each pair of modules is reported once, whatever
  // the kind.
  std::set<std::pair<size_t, size_t>> reported;
  auto once = [&](const VoiceViolation& v) {
    if (reported.emplace(v.from, v.to).second) report(v);
  };
  auto found = analyse(
      roles, voice_successors,
      [&](const VoiceViolation& v) {
        once(v);
        return false;
      },
      [&](const SetConstraint& c) {
        once({VoiceViolation::Kind::SumIntoVoice, c.post, c.voice});
        return false;
      });
  DORVEK_ASSERT(found.has_value(), "the reporting analysis never stops early");
  return std::move(*found);
}

std::optional<Seam> seam_refusal(const Contexts& contexts, std::span<const Socket> sockets) {
  const auto& state = contexts.state;
  auto is_pitch_or_gate = [](const Socket& s) {
    return s.signal && (*s.signal == Signal::Pitch || *s.signal == Signal::Gate);
  };
  auto first_voice_set = [&](const Socket& s) -> std::optional<size_t> {
    for (size_t src : s.sources)
      if (state[src].is_voice()) return state[src].set;
    return std::nullopt;
  };
  auto other_set = [&](const Socket& s, size_t set) -> std::optional<size_t> {
    for (size_t src : s.sources)
      if (state[src].is_voice() && state[src].set != set) return state[src].set;
    return std::nullopt;
  };

  std::vector<size_t> heard;
  bool hears_sum = false;
  for (const Socket& s : sockets)
    for (size_t src : s.sources) {
      if (state[src].is_voice()) heard.push_back(state[src].set);
      if (state[src].is_post()) hears_sum = true;
    }
  std::sort(heard.begin(), heard.end());
  heard.erase(std::unique(heard.begin(), heard.end()), heard.end());
  // One set alone passes, and so do sums alone; two sets, or one set together with a sum, go on.
  if (!(heard.size() >= 2 || (heard.size() == 1 && hears_sum))) return std::nullopt;

  for (const Socket& j : sockets) {
    const auto first = first_voice_set(j);
    if (!first) continue;
    if (!is_pitch_or_gate(j)) continue;
    const size_t set = *first;
    // The summed socket is picked in four passes of falling preference: another set on a socket
    // that is neither pitch nor gate, another set on any socket, a sum that hears this set, then
    // any sum. Within a pass the first socket in order wins.
    const Socket* chosen = nullptr;
    for (const Socket& s : sockets)
      if (!chosen && other_set(s, set) && !is_pitch_or_gate(s)) chosen = &s;
    for (const Socket& s : sockets)
      if (!chosen && other_set(s, set)) chosen = &s;
    for (const Socket& s : sockets)
      for (size_t src : s.sources)
        if (!chosen && state[src].is_post() && set < contexts.reach.sets && contexts.reach.at(src, set))
          chosen = &s;
    for (const Socket& s : sockets)
      for (size_t src : s.sources)
        if (!chosen && state[src].is_post()) chosen = &s;
    if (!chosen) return std::nullopt;
    Seam seam;
    seam.socket = j.name;
    seam.summed = chosen->name;
    seam.set = set;
    if (const auto other = other_set(*chosen, set)) {
      seam.two_sets = true;
      seam.other = *other;
    }
    return seam;
  }
  return std::nullopt;
}

// The caller supplies the names for the set numbers in the seam; `other` is read only when
// two_sets is true.
std::string seam_message(const Seam& seam, std::string_view name, std::string_view set,
                         std::string_view other) {
  using dorvek::serial::debug_str;
  if (!seam.two_sets)
    return fmt::format(
        "{} hears {} per voice and a sum that renders after the voices — its {} socket would sum {}'s "
        "notes into one {}. Put a block_delay on the summed cable into {}.{} ({} stays {}'s voice, "
        "hearing the sum one block late), or feed that socket a global signal",
        debug_str(name), debug_str(set), seam.socket, set, seam.socket, debug_str(name), seam.summed, name,
        set);
  return fmt::format(
      "{} hears {} and {} — its {} socket would sum {}'s notes into one {}. Put a Σ on the cable into "
      "{}.{} ({} stays {}'s voice, and {}'s mix modulates every note), or feed both from one keyboard",
      debug_str(name), debug_str(set), debug_str(other), seam.socket, set, seam.socket, debug_str(name),
      seam.summed, name, set, other);
}

}  // namespace vesk::graph
