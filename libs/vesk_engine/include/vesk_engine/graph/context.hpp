#pragma once
// Voice contexts: for every flat module, whether it runs once before the voices (`Global`), once
// per voice of one voice set (`Voice`), or once after some sets have run and been summed
// (`Post`); the run order of the voice sets and the phase of every post module between them;
// and the two patches that ask for the impossible (a per-voice signal into a module that plays
// its own voices, a sum fed back into the voices that made it in the same block). Also the seam
// check: a post module whose pitch or gate input would mix voices. Floods use explicit stacks.
// Control thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/node_record.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_engine/graph/island.hpp"

namespace vesk::graph {

// How a module treats voices. `Sink` ("audio_out", a block cut) is tested before `Terminal`.
enum class VoiceRole : uint8_t {
  Terminal,  // a note terminal: a voice source
  Sink,      // takes the mix, passes no voices on
  Summer,    // hears the voices summed
  Plain,
};

struct NodeContext {
  enum class Kind : uint8_t { Global, Voice, Post };
  Kind kind = Kind::Global;
  size_t set = 0;  // `Voice` only

  static NodeContext global() { return {}; }
  static NodeContext voice(size_t set) { return {Kind::Voice, set}; }
  static NodeContext post() { return {Kind::Post, 0}; }
  bool is_voice() const { return kind == Kind::Voice; }
  bool is_voice_of(size_t s) const { return kind == Kind::Voice && set == s; }
  bool is_post() const { return kind == Kind::Post; }
  bool operator==(const NodeContext&) const = default;
};

// Set `before` must run, and be summed, before set `after`: post module `post` feeds `voice`,
// a per-voice module of set `after`.
struct SetConstraint {
  size_t before = 0;
  size_t after = 0;
  size_t post = 0;
  size_t voice = 0;
  bool operator==(const SetConstraint&) const = default;
};

// Which voice sets reach which module (a voice path from the set's terminal through no sink or
// other terminal; summers count).
struct Reach {
  size_t sets = 0;
  std::vector<uint8_t> bits;  // module-major

  bool at(size_t module, size_t set) const { return bits[module * sets + set] != 0; }
};

struct Contexts {
  std::vector<NodeContext> state;
  std::vector<size_t> order;   // the voice sets in run order
  std::vector<size_t> phases;  // per module: for `Post`, the position in `order` it runs after;
                               // the number of sets otherwise
  Reach reach;
};

// A refused voice path: kind 0 per-voice into a module that plays its own voices, kind 1 a sum
// into a per-voice module.
struct VoiceViolation {
  enum class Kind : uint8_t { PolyIntoMono, SumIntoVoice };
  Kind kind = Kind::PolyIntoMono;
  size_t from = 0;
  size_t to = 0;
  bool operator==(const VoiceViolation&) const = default;
};

// Whether a module's output carries the voice: false only for a note terminal's outputs other
// than "pitch", "gate", "velocity", "pressure" and "timbre".
bool carries_voice(const Registry& registry, const NodeRecord& record, std::string_view port);

// The contexts, or the first violation. Voice sets are numbered by ascending terminal index.
dorvek::Result<Contexts, VoiceViolation> taint(const std::vector<VoiceRole>& roles,
                                               const Successors& voice_successors);

// The same, reporting every violation once and carrying on (a blamed per-voice module is pinned
// to `Post` and the order tried again).
Contexts taint_reporting(const std::vector<VoiceRole>& roles, const Successors& voice_successors,
                         const std::function<void(const VoiceViolation&)>& report);

Reach set_deps(const std::vector<VoiceRole>& roles, const Successors& voice_successors);

// The smallest topological order of the sets, or the constraint to blame for a cycle.
dorvek::Result<std::vector<size_t>, SetConstraint> order_sets(const std::vector<SetConstraint>& constraints,
                                                              size_t sets);

std::vector<size_t> post_phases(const std::vector<VoiceRole>& roles, const Successors& voice_successors,
                                const std::vector<NodeContext>& state, const std::vector<size_t>& order);

// ---- The seam check -------------------------------------------------------------------------

// One input of a module as the seam check sees it.
struct Socket {
  std::vector<size_t> sources;   // modules cabled into it, one per cable
  std::string name;
  std::optional<Signal> signal;  // nothing for an input beyond the kind's declared ones
};

// A pitch or gate socket that would mix voices.
struct Seam {
  bool two_sets = false;  // another socket carries another set (else: a sum)
  size_t other = 0;       // that set, when `two_sets`
  std::string socket;     // the pitch or gate socket
  std::string summed;     // the socket bringing the other set or the sum
  size_t set = 0;         // the set heard per voice at `socket`
  bool operator==(const Seam&) const = default;
};

// The refusal for the sockets of one `Post` module, or nothing.
std::optional<Seam> seam_refusal(const Contexts& contexts, std::span<const Socket> sockets);

// The text of a seam refusal from the display names of the module, of the set heard per voice and
// of the other set (unused for a sum).
std::string seam_message(const Seam& seam, std::string_view name, std::string_view set, std::string_view other);

}  // namespace vesk::graph
