// The flat-graph checks: the compiler's own analyses run on the patch as it will play, every
// refusal or doubt turned into a finding: loops, voice contexts and seams, the voice and loop
// budgets, pitch inputs that hear the wrong thing and players that can only play silence. The
// dead-path analysis comes last.

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/graph/context.hpp"
#include "vesk_engine/graph/validate_checks.hpp"
#include "vesk_node/keyboard.hpp"

namespace vesk::graph::validate::flat {

namespace {

// The voices all players draw from together, and also the cap on the slots given to one player in
// mode 0.
constexpr size_t kVoiceBudget = 256;

// The order of the tests matters: a block-delay kind becomes a Sink even if the registry also
// calls it a terminal or a voice summer.
VoiceRole role_of(const Registry& registry, const std::string& kind, Cut cut) {
  if (kind == "audio_out" || cut == Cut::BlockDelay) return VoiceRole::Sink;
  if (registry.is_terminal(kind)) return VoiceRole::Terminal;
  if (registry.sums_voices(kind)) return VoiceRole::Summer;
  return VoiceRole::Plain;
}

std::string joined(const std::vector<std::string>& labels) {
  std::string out;
  for (const std::string& l : labels) {
    if (!out.empty()) out += ", ";
    out += l;
  }
  return out;
}

// What one flat-graph validation builds once and every step reads.
struct Flat {
  const Document& doc;
  const Registry& registry;
  Diagnostics& out;
  FlatGraph graph;
  CablePorts cables;
  PortTableIndex ports;
  std::vector<Cut> cuts;
  std::vector<VoiceRole> roles;
  // Module indices of the terminals in node order. The position in this list is the voice set
  // number found in contexts.state, and it indexes grants as well.
  std::vector<size_t> players;
  // Three views of the output-to-input cables, by module index. all holds every one and serves the
  // dead-path check; voice keeps those that carry a per-voice signal, for contexts and grants;
  // loop leaves out those from data ports, so that they cannot form a feedback cycle. Parallel
  // cables appear once each.
  Successors all, voice, loop;
  Contexts contexts;
  std::unordered_map<PortId, std::vector<size_t>> into;  // per input port: the cables ending there, in order
  std::vector<uint32_t> grants;  // per player: the voice slots it gets

  const NodeRecord& rec(size_t k) const { return *graph.nodes[k].record; }
  NodeId id(size_t k) const { return graph.nodes[k].id; }

  void add(size_t k, std::string message, Severity severity, DiagnosticKind kind,
           std::optional<PortId> port = std::nullopt) {
    Diagnostic d = Diagnostic::at_node(Diagnostic(std::move(message), severity, kind), id(k), rec(k).name);
    d.port = port;
    out.push_back(std::move(d));
  }

  void build() {
    graph = flatten(doc);
    const size_t count = graph.nodes.size();
    for (const FlatEdge& e : graph.edges) {
      // Records the index the cable is about to get, so it has to come before the emplace_back.
      // Cables are entered here without a direction check, which is why the readers of into test
      // the source port again.
      into[e.to].push_back(cables.size());
      cables.emplace_back(e.from, e.to);
    }
    for (size_t k = 0; k < count; ++k)
      for (const PortEntry& e : rec(k).ports.entries) ports.try_emplace(e.id, PortSlot{k, e.dir});
    for (size_t k = 0; k < count; ++k) {
      cuts.push_back(registry.cut_of(rec(k).kind));
      roles.push_back(role_of(registry, rec(k).kind, cuts.back()));
      if (roles.back() == VoiceRole::Terminal) players.push_back(k);
    }
    const auto data = document_data_ports(graph.nodes, registry);
    // Sized for every module up front, because later steps index these by module even when it has
    // no cables.
    all.assign(count, {});
    voice.assign(count, {});
    loop.assign(count, {});
    for (const auto& [from, to] : cables) {
      const auto a = ports.find(from);
      const auto b = ports.find(to);
      if (a == ports.end() || b == ports.end() || a->second.dir != PortDir::Output || b->second.dir != PortDir::Input)
        continue;
      const size_t src = a->second.module, dst = b->second.module;
      all[src].push_back(dst);
      const auto name = rec(src).ports.name_of(from);
      DORVEK_ASSERT(name.has_value(), "indexed above");
      if (carries_voice(registry, rec(src), *name)) voice[src].push_back(dst);
      if (!data.contains(from)) loop[src].push_back(dst);
    }
  }

  // Step 1; the components when the loops can run.
  std::optional<std::vector<Component>> loops() {
    // A refusal becomes a single error, pinned to the first member if there is one, and yields
    // nullopt. The other checks still run then; just the loop budget, which needs the components,
    // is skipped.
    auto result = schedule(loop, cuts, registry, graph.nodes);
    if (result) return std::move(*result);
    const Refusal& r = result.error();
    Diagnostic d(message(r, graph.nodes), Severity::Error,
                 r.kind == Refusal::Kind::Cycle ? DiagnosticKind::FeedbackCycle : DiagnosticKind::CoarseInLoop);
    if (!r.members.empty()) d = Diagnostic::at_node(std::move(d), id(r.members.front()), rec(r.members.front()).name);
    out.push_back(std::move(d));
    return std::nullopt;
  }

  // Fills contexts, which the seam, budget, pitch and empty-player steps read, and reports
  // violations as they are found. Two modules may be joined by several cables, so each from/to
  // pair is reported once.
  void voice_contexts() {
    std::set<std::pair<size_t, size_t>> reported;
    contexts = taint_reporting(roles, voice, [&](const VoiceViolation& v) {
      if (!reported.emplace(v.from, v.to).second) return;
      const std::string from = quoted_name(rec(v.from).name), to = quoted_name(rec(v.to).name);
      const bool poly = v.kind == VoiceViolation::Kind::PolyIntoMono;
      add(v.to,
          poly ? fmt::format("per-voice (poly) signal from {} feeds {}, which plays its own voices and so cannot run "
                             "inside one \u2014 drive it from a global source instead",
                             from, to)
               : fmt::format("{} hears all voices summed and renders after them, so {}, which renders per voice, "
                             "cannot read it in the same block \u2014 put a block_delay between them to hand it "
                             "across one block late",
                             from, to),
          Severity::Error, poly ? DiagnosticKind::PolyIntoVoices : DiagnosticKind::SumIntoVoice);
      // add has just pushed this finding, so back() is the one that receives the cable.
      out.back().edge = first_edge_between(cables, ports, v.from, v.to);
    });
  }

  // The modules whose outputs are cabled into an input port, one per cable, in cable order.
  std::vector<size_t> sources_into(PortId input) const {
    std::vector<size_t> out;
    const auto it = into.find(input);
    if (it == into.end()) return out;
    for (size_t c : it->second) {
      const auto src = ports.find(cables[c].first);
      if (src != ports.end() && src->second.dir == PortDir::Output) out.push_back(src->second.module);
    }
    return out;
  }

  // The inputs of one module in port-table order with the modules cabled into each.
  std::vector<Socket> sockets(size_t k) const {
    std::vector<Signal> declared;
    if (const ModuleSpec* spec = registry.get(rec(k).kind))
      for (const PortSpec& p : spec->ports)
        if (p.dir == PortDir::Input) declared.push_back(p.signal);
    std::vector<Socket> out;
    for (const PortEntry& e : rec(k).ports.entries) {
      if (e.dir != PortDir::Input) continue;
      Socket s;
      s.name = e.name;
      // Signals are matched by position among the inputs alone: out.size() is the number of inputs
      // handled so far. With ports in, out, in, the third port takes the second declared signal.
      // Inputs beyond the declared ones keep the Socket default.
      if (out.size() < declared.size()) s.signal = declared[out.size()];
      s.sources = sources_into(e.id);
      out.push_back(std::move(s));
    }
    return out;
  }

  void seams() {
    for (size_t k = 0; k < graph.nodes.size(); ++k) {
      // Only modules in the post state, as opposed to those running per voice, are tested for what
      // their sockets combine.
      if (!contexts.state[k].is_post()) continue;
      const auto seam = seam_refusal(contexts, sockets(k));
      if (!seam) continue;
      const std::string_view other = seam->two_sets ? std::string_view(rec(players[seam->other]).name) : "";
      add(k, graph::seam_message(*seam, rec(k).name, rec(players[seam->set]).name, other), Severity::Error,
          DiagnosticKind::VoiceSeam, rec(k).ports.port_by_name_and_dir(seam->socket, PortDir::Input));
    }
  }

  // Hands out voices in player order and pushes one grant per player, cabled or not, so grants
  // stays aligned with players. The budget counts voices, while grants count slots, that is voices
  // times unison. With unison 1 and 200 voices asked by each of two players, the first gets 200
  // and leaves 56; the second gets 56 and is warned.
  void voice_budget() {
    size_t budget = kVoiceBudget;
    for (size_t player : players) {
      const VoiceConfig config = VoiceConfig::of(rec(player));
      // At least 1, since the grant is divided by it below.
      const size_t unison = std::max<size_t>(1, config.unison);
      const size_t wanted = config.mode == 0 ? unison * config.voices : unison;
      // The request is capped before it is compared, so a player that wants more than 256 slots
      // and receives 256 draws no warning.
      const size_t asked = std::clamp<size_t>(wanted, 1, kVoiceBudget);
      // A player without a voice cable takes nothing from the budget, leaving more for those after
      // it.
      if (voice[player].empty()) {
        grants.push_back(0);
        continue;
      }
      size_t granted = unison;
      // The lower clamp still gives a cabled player one slot when the budget is spent. Outside
      // mode 0 a player gets its unison count whatever is left, and is charged for one voice.
      if (config.mode == 0) granted = std::clamp<size_t>(unison * std::min<size_t>(budget, config.voices), 1, kVoiceBudget);
      // Limiting the charge to what is left keeps the unsigned budget from wrapping below zero.
      // With unison 4 and 8 voices, 32 slots are granted and 8 voices charged.
      budget -= std::min(budget, std::max<size_t>(1, granted / unison));
      grants.push_back(static_cast<uint32_t>(granted));
      if (granted >= asked) continue;
      add(player,
          fmt::format("{} is short of voices: asked for {} voices and gets {} \u2014 the session's {} voices are "
                      "shared in order by every keyboard, note_seq and clip that is cabled, so notes past {} at "
                      "once go missing; lower `voices` on the ones before it to what each plays at once",
                      label(rec(player)), asked / unison, granted / unison, kVoiceBudget, granted / unison),
          Severity::Warning, DiagnosticKind::VoiceBudget);
    }
  }

  // Weighs each feedback island by its modules, less its delays, times the voices it runs in: 6
  // modules with 1 delay at 8 slots make 40. Needs contexts and grants, so it runs after both
  // steps that fill them. The wording and the decision to warn are left to budget_warning.
  void loop_budget(const std::vector<Component>& components) {
    size_t total = 0, largest_size = 0, largest_voices = 0;
    bool any = false;
    for (const Component& c : components) {
      if (c.kind != Component::Kind::Island) continue;
      const size_t size = c.order.size() - std::min(c.order.size(), c.delays.size());
      size_t voices = 1;
      for (size_t m : c.order)
        if (contexts.state[m].is_voice()) {
          // The first per-voice member decides for the whole island. An uncabled player's grant is
          // 0, so 1 is the floor.
          voices = std::max<size_t>(1, grants.at(contexts.state[m].set));
          break;
        }
      total += size * voices;
      // any lets the first island be recorded even if its weight is 0, which would never exceed
      // the initial product.
      if (!any || size * voices > largest_size * largest_voices) {
        largest_size = size;
        largest_voices = voices;
        any = true;
      }
    }
    if (!any) return;
    if (auto text = budget_warning(total, largest_size, largest_voices))
      out.emplace_back(std::move(*text), Severity::Warning, DiagnosticKind::LoopBudget);
  }

  // A port whose name is not found is treated as Any, so it never matches the test for a gate.
  Signal signal_of(size_t k, PortId port, PortDir dir) const {
    const auto name = rec(k).ports.name_of(port);
    return name ? registry.port_signal(rec(k).kind, *name, dir) : Signal::Any;
  }

  static bool declares(const ModuleSpec& spec, PortDir dir, Signal signal) {
    return std::any_of(spec.ports.begin(), spec.ports.end(),
                       [&](const PortSpec& p) { return p.dir == dir && p.signal == signal; });
  }

  // The kind's tracking input, when it has one.
  static const PortSpec* tracking(const ModuleSpec& spec) {
    // The position counts inputs only, not all ports, so it cannot index spec.ports directly. For
    // ports out, in A, in B, position 1 means B, the third entry.
    const auto position = spec.tracking_input();
    if (!position) return nullptr;
    size_t n = 0;
    for (const PortSpec& p : spec.ports) {
      if (p.dir != PortDir::Input) continue;
      if (n++ == *position) return &p;
    }
    return nullptr;
  }

  // Looks at modules with a pitch input and an audio output and gives at most one finding each: a
  // cable made useless by track at 0, a gate where pitch belongs, or no pitch cable in a voice
  // that is played by gates. The first pass settles whether any terminal's "gate" output is
  // cabled, which only the last case needs.
  void pitch_inputs() {
    bool gate_in_use = false;
    for (const auto& [from, to] : cables) {
      const auto src = ports.find(from);
      if (src == ports.end() || src->second.dir != PortDir::Output) continue;
      const NodeRecord& r = rec(src->second.module);
      if (registry.is_terminal(r.kind) && r.ports.name_of(from) == std::optional<std::string_view>("gate")) {
        gate_in_use = true;
        break;
      }
    }
    for (size_t k = 0; k < graph.nodes.size(); ++k) {
      const NodeRecord& r = rec(k);
      const ModuleSpec* spec = registry.get(r.kind);
      if (spec == nullptr) continue;
      std::optional<PortId> pitch;
      for (const PortEntry& e : r.ports.entries)
        if (e.dir == PortDir::Input && registry.port_signal(r.kind, e.name, PortDir::Input) == Signal::Pitch) {
          pitch = e.id;
          break;
        }
      if (!pitch || !declares(*spec, PortDir::Output, Signal::Audio)) continue;
      const PortSpec* track = tracking(*spec);
      // A module that has a tracking input is checked only if that input's knob starts above 0;
      // otherwise it does not follow pitch by default, and an unused pitch socket is no surprise.
      if (track != nullptr && !(track->knob && track->knob->default_value > 0)) continue;

      const auto feeding = into.find(*pitch);
      const bool cabled = feeding != into.end();
      std::optional<size_t> gate_source;
      // cabled is tested first because feeding is the end iterator when nothing ends at the port.
      // The first gate found is the one named in the message.
      for (size_t c = 0; cabled && c < feeding->second.size() && !gate_source; ++c) {
        const PortId from = cables[feeding->second[c]].first;
        const auto src = ports.find(from);
        if (src == ports.end() || src->second.dir != PortDir::Output) continue;
        if (signal_of(src->second.module, from, PortDir::Output) == Signal::Gate) gate_source = src->second.module;
      }
      if (cabled) {
        // Comes before the gate test: with track at 0 the cable has no effect, so what it carries
        // does not matter yet.
        const bool track_zero =
            track != nullptr && track->knob && r.param(ControlId{track->knob->control}).value_or(track->knob->default_value) == 0;
        if (track_zero) {
          add(k, fmt::format("{}: track is 0, so the cable into pitch does nothing \u2014 turn track up", label(r)),
              Severity::Warning, DiagnosticKind::VoiceReadsNoPitch, pitch);
        } else if (gate_source) {
          const NodeRecord& g = rec(*gate_source);
          const ModuleSpec* gspec = registry.get(g.kind);
          const std::string suffix = gspec != nullptr && declares(*gspec, PortDir::Output, Signal::Pitch)
                                         ? fmt::format(": cable {}'s pitch there instead", label(g))
                                         : std::string();
          add(k,
              fmt::format("{} reads a gate on its pitch socket, not a pitch \u2014 one unit of pitch is an octave, so "
                          "{}'s gate jumps it a whole octave on and off every note and the notes' own pitch never "
                          "reaches it{}",
                          label(r), label(g), suffix),
              Severity::Warning, DiagnosticKind::VoiceReadsNoPitch, pitch);
        }
        continue;
      }
      // Without a pitch cable the module may have no per-voice input and so not be in a voice
      // itself. The modules it feeds directly are therefore asked too, which catches an oscillator
      // running into a filter that is played per voice.
      bool voiced = contexts.state[k].is_voice();
      for (size_t s : all[k]) voiced = voiced || contexts.state[s].is_voice();
      if (voiced && gate_in_use)
        add(k,
            fmt::format("{} reads no pitch \u2014 this voice reads a gate but no pitch, so every key plays at the "
                        "knob's pitch: cable the keyboard's pitch into its pitch socket",
                        label(r)),
            Severity::Warning, DiagnosticKind::VoiceReadsNoPitch, pitch);
    }
  }

  // Here n is the voice set number and players[n] the module. The first Notes array for which the
  // record holds a lane is the score; a player with no lane is passed over, and so is one whose
  // lane has at least one sounding note.
  void empty_players() {
    for (size_t n = 0; n < players.size(); ++n) {
      const size_t player = players[n];
      const NodeRecord& r = rec(player);
      const ArraySpec* decl = nullptr;
      const NoteLane* lane = nullptr;
      for (const ArraySpec& a : registry.arrays(r.kind)) {
        if (a.kind != ArrayKind::Notes) continue;
        if ((lane = r.note_lane(ControlId{a.control})) != nullptr) {
          decl = &a;
          break;
        }
      }
      if (lane == nullptr || std::any_of(lane->notes.begin(), lane->notes.end(), sounds)) continue;
      std::vector<std::string> labels;
      for (size_t k = 0; k < graph.nodes.size(); ++k)
        if (k != player && contexts.state[k].is_voice_of(n)) labels.push_back(label(rec(k)));
      // When no other module runs on this player's voices, its empty score silences nothing and is
      // not reported.
      if (labels.empty()) continue;
      // Taken before the resize below, since both the "and more" figure and the verb depend on it.
      // Five labels give the first three "and 2 more".
      const size_t count = labels.size();
      std::string list;
      if (count <= 3) {
        list = joined(labels);
      } else {
        labels.resize(3);
        list = fmt::format("{} and {} more", joined(labels), count - 3);
      }
      add(player,
          fmt::format("{} can only play silence: draw notes into its {} \u2014 its score is empty, so nothing ever "
                      "lands on the voices {} {} on",
                      label(r), quoted_name(decl->name), list, count == 1 ? "runs" : "run"),
          Severity::Warning, DiagnosticKind::VoiceSetNeverPlays);
    }
  }

  // The order is binding. build fills the tables all the others read, voice_contexts must precede
  // every step that looks at contexts.state, and voice_budget must precede loop_budget, which
  // reads grants. A failed step adds its findings and does not stop the later ones.
  void run() {
    build();
    const auto components = loops();
    voice_contexts();
    seams();
    voice_budget();
    if (components) loop_budget(*components);
    pitch_inputs();
    empty_players();
    deadpath::check(doc, registry, graph.nodes, cables, ports, all, out);
  }
};

}  // namespace

// When several cables join the two modules, the first in cable order stands for them all. Cables
// with a port missing from the index are skipped, and nullopt means no cable joins the pair.
std::optional<Edge> first_edge_between(const CablePorts& cables, const PortTableIndex& ports, size_t from,
                                       size_t to) {
  for (const auto& [a, b] : cables) {
    const auto pa = ports.find(a);
    const auto pb = ports.find(b);
    if (pa != ports.end() && pb != ports.end() && pa->second.module == from && pb->second.module == to)
      return Edge{a, b};
  }
  return std::nullopt;
}

void check_flat_graph(const Document& doc, const Registry& registry, Diagnostics& out) {
  // Initialised by position: the three references come first, then an empty value for each table
  // that build and the later steps fill.
  Flat f{doc, registry, out, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  f.run();
}

}  // namespace vesk::graph::validate::flat
