// A seeded random walk over the edit layer: commands of every kind, refused ones among them, undo,
// redo, history jumps, and saves and reopenings of the patch file. After every step the document
// is the one its history rebuilds, and a reopened file saves to the same bytes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/fragment.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/files.hpp"
#include "vesk_library/patch_file.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk {
namespace edit_walk {

// The document rebuilt from the history alone: the root, then every entry from the first to the
// current one applied in turn. Replay leaves the id allocators alone, so the builder's are taken.
Document replayed(const GraphBuilder& b) {
  Document d = Document::create();
  const auto& tree = b.history().tree();
  const std::vector<size_t> path = tree.ancestors(tree.current());
  for (auto at = path.rbegin(); at != path.rend(); ++at) {
    const TransactionRecord* r = b.history().entry(*at);
    if (!r) continue;  // the root
    auto done = try_apply_record(*r, d);
    EXPECT_TRUE(done) << "entry " << *at << ": " << done.error();
  }
  d.node_ids = b.doc().node_ids;
  d.port_ids = b.doc().port_ids;
  return d;
}

std::string slurp_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Random commands of every kind, aimed mostly at what the document holds and now and then at what
// it does not (refusals are part of the walk).
class Walker {
 public:
  Walker(const Registry& reg, uint32_t seed) : reg_(reg), rng_(seed) {
    for (const ModuleSpec* s : reg.specs()) kinds_.emplace_back(s->id);
  }

  size_t below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }

  // A command and the grid it runs in: the grid of the first block it aims at, now and then
  // another one (the root, or a shell).
  std::pair<NodeId, EditCommand> command(const GraphBuilder& b) {
    const Document& d = b.doc();
    nodes_.clear();
    for (const auto& [id, r] : d.nodes)
      if (id != kRootId) nodes_.push_back(id);
    aimed_.reset();
    EditCommand c = make(d);
    NodeId scope = kRootId;
    if (const NodeRecord* r = aimed_ ? d.node(*aimed_) : nullptr; r && r->owner) scope = *r->owner;
    if (chance(0.1)) scope = chance(0.5) ? kRootId : shell(d);
    return {scope, std::move(c)};
  }

 private:
  EditCommand make(const Document& d) {
    // Blocks come often enough for the document to grow; then every kind of command alike.
    const size_t kind = chance(0.15) ? 0 : below(kEditCommandKinds);
    switch (kind) {
      case 0: {
        std::string k = chance(0.5) ? std::string(kRich[below(std::size(kRich))]) : pick(kinds_);
        if (chance(0.03)) k = "no_such_kind";
        return cmd::AddNode{{k}, pos()};
      }
      case 1: return cmd::RemoveNode{node(d)};
      case 2: {
        const NodeId a = node(d), z = node(d);
        return cmd::Connect{port(d, a, PortDir::Output), port(d, z, PortDir::Input)};
      }
      case 3: return cmd::Disconnect{edge(d)};
      case 4: return cmd::SetEdgeAmount{edge(d), chance(0.05) ? NAN : uniform(-2, 2)};
      case 5: return cmd::SurfaceMacro{param(d), static_cast<uint8_t>(below(9))};
      case 6: return cmd::LoadSubgrid{{"bass/acid"}, pos()};
      case 7: {
        std::vector<NodeId> some;
        for (size_t i = 0, n = 1 + below(3); i < n; ++i) some.push_back(node(d));
        return cmd::Containerize{some, chance(0.5) ? std::optional<Pos>(pos()) : std::nullopt};
      }
      case 8: return cmd::Inline{shell(d)};
      case 9: {
        std::vector<NodeId> some;
        for (size_t i = 0, n = below(3); i < n; ++i) some.push_back(node(d));
        return cmd::Paste{chance(0.1) ? std::string("{not a patch") : fragment_text(d, some), pos()};
      }
      case 10: return cmd::SwapKind{node(d), {pick(kinds_)}};
      case 11: return cmd::SetArity{node_where(d, [&](const NodeRecord& r) { return reg_.variadic(r.kind) != nullptr; }),
                                    below(10)};
      case 12: {
        const ParamRef a = array(d);
        std::vector<float> values(below(20));
        for (float& v : values) v = uniform(-1, 2);
        return cmd::SetArray{a, values};
      }
      case 13: {
        Sequence s;
        return cmd::SetSequence{array(d), s};
      }
      case 14: {
        NoteLane lane;
        lane.resolution = chance(0.9) ? 16 : 0;
        for (size_t i = 0, n = below(5); i < n; ++i)
          lane.notes.push_back(NoteEvent{static_cast<float>(below(16)), static_cast<float>(1 + below(4)),
                                         uniform(-2, 2), std::nullopt, std::nullopt});
        return cmd::SetNotes{array(d), lane};
      }
      case 15: {
        const SampleDecl* s = nullptr;
        const NodeId n = node_where(d, [&](const NodeRecord& r) { return !reg_.samples(r.kind).empty(); });
        if (const NodeRecord* r = d.node(n); r && !reg_.samples(r->kind).empty()) s = &reg_.samples(r->kind)[0];
        const ParamRef ref{n, ControlId{s ? s->control : static_cast<uint16_t>(below(40))}};
        if (chance(0.3)) return cmd::SetSample{ref, std::nullopt};
        return cmd::SetSample{ref, SampleRef{.name = chance(0.1) ? "../up" : "drums/kick"}};
      }
      case 16: {
        const ParamRef ref = param(d);
        const NodeRecord* r = d.node(ref.node);
        const auto knob = r ? reg_.knob_on(*r, ref.control.value) : std::nullopt;
        if (chance(0.05)) return cmd::SetParam{ref, INFINITY};
        if (!knob || chance(0.1)) return cmd::SetParam{ref, uniform(-100, 5000)};
        return cmd::SetParam{ref, uniform(knob->min, knob->max)};
      }
      case 17: return cmd::SetPosition{node(d), pos()};
      case 18: return cmd::Rename{node(d), chance(0.1) ? std::string() : "block " + std::to_string(below(50))};
      case 19:
        return cmd::SetColor{node(d), chance(0.3) ? std::nullopt
                                                  : std::optional<Color>(Color{uint8_t(below(256)), uint8_t(below(256)),
                                                                               uint8_t(below(256))})};
      case 20: return cmd::SetMuted{node(d), chance(0.5)};
      case 21: {
        std::vector<Launch> actions;
        for (size_t i = 0, n = below(3); i < n; ++i) {
          Launch l;
          l.target = LaunchTarget::of_node(node(d));
          l.state = chance(0.5) ? LaunchState::toggle() : LaunchState::select(pattern_name(d, l.target.node));
          actions.push_back(l);
        }
        return cmd::SetScene{scene(d), actions};
      }
      case 22: return cmd::RenameScene{scene(d), scene(d)};
      case 23: return cmd::RemoveScene{scene(d)};
      case 24: return cmd::MoveScene{scene(d), below(4)};
      case 25: {
        const NodeId n = banked(d);
        return cmd::SelectPattern{n, pattern_name(d, n)};
      }
      case 26: return cmd::AddPattern{banked(d), maybe_name()};
      case 27: return cmd::DuplicatePattern{banked(d), maybe_name()};
      case 28: {
        const NodeId n = banked(d);
        return cmd::RemovePattern{n, pattern_name(d, n)};
      }
      case 29: {
        const NodeId n = banked(d);
        return cmd::RenamePattern{n, pattern_name(d, n), maybe_name().value_or("")};
      }
      case 30: {
        std::vector<MorphValue> values;
        for (size_t i = 0, n = below(3); i < n; ++i) values.push_back(MorphValue{param(d), uniform(0, 1000)});
        return cmd::SetMorphEnd{chance(0.5) ? MorphEnd::A : MorphEnd::B, values};
      }
      default:
        return cmd::AssignMorph{chance(0.2) ? std::nullopt : std::optional<uint8_t>(static_cast<uint8_t>(below(9)))};
    }
  }

  // Kinds with arrays, note lanes, samples, pattern banks, growable tails or a voice set.
  static constexpr std::string_view kRich[] = {"sequencer", "step_seq", "clip",    "sampler", "mixer",
                                               "note_seq",  "cv_curve", "switch",  "keyboard", "svf",
                                               "lfo",       "adsr_env", "subgrid", "vca",     "sine_osc"};

  template <class T>
  const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }

  Pos pos() { return Pos{static_cast<float>(below(40)), static_cast<float>(below(40))}; }
  std::optional<std::string> maybe_name() {
    if (chance(0.3)) return std::nullopt;
    return "p" + std::to_string(below(4));
  }
  NodeId node(const Document& d) {
    return node_where(d, [](const NodeRecord&) { return true; });
  }
  // A block the predicate accepts, mostly; now and then any block, the root or no block at all.
  template <class Pred>
  NodeId node_where(const Document& d, Pred&& pred) {
    std::vector<NodeId> fit;
    for (const NodeId n : nodes_)
      if (pred(*d.node(n))) fit.push_back(n);
    NodeId n;
    if (chance(0.04)) n = chance(0.5) ? kRootId : NodeId{static_cast<uint32_t>(500 + below(9)), 0};
    else if (!fit.empty() && !chance(0.05)) n = pick(fit);
    else if (!nodes_.empty()) n = pick(nodes_);
    if (!aimed_) aimed_ = n;
    return n;
  }
  NodeId banked(const Document& d) {
    return node_where(d, [&](const NodeRecord& r) { return reg_.banks(r.kind); });
  }
  NodeId shell(const Document& d) {
    std::vector<NodeId> shells;
    for (const NodeId n : nodes_)
      if (d.node(n)->kind == "subgrid") shells.push_back(n);
    return shells.empty() || chance(0.1) ? node(d) : pick(shells);
  }
  PortId port(const Document& d, NodeId n, PortDir dir) {
    std::vector<PortId> ports;
    if (const NodeRecord* r = d.node(n))
      for (const PortEntry& e : r->ports.entries)
        if (e.dir == dir || chance(0.05)) ports.push_back(e.id);
    if (ports.empty() || chance(0.03)) return PortId{static_cast<uint32_t>(900 + below(9)), 0};
    return pick(ports);
  }
  Edge edge(const Document& d) {
    if (d.edges.empty() || chance(0.05)) return Edge{port(d, node(d), PortDir::Output), port(d, node(d), PortDir::Input)};
    return pick(d.edges);
  }
  ParamRef param(const Document& d) {
    const NodeId n = node_where(d, [](const NodeRecord& r) { return !r.params.empty(); });
    const NodeRecord* r = d.node(n);
    if (!r || r->params.empty() || chance(0.05)) return ParamRef{n, ControlId{static_cast<uint16_t>(below(40))}};
    return ParamRef{n, r->params[below(r->params.size())].control};
  }
  ParamRef array(const Document& d) {
    const NodeId n = node_where(d, [&](const NodeRecord& r) { return !reg_.arrays(r.kind).empty(); });
    const NodeRecord* r = d.node(n);
    if (r && !chance(0.05)) {
      const auto arrays = reg_.arrays(r->kind);
      if (!arrays.empty()) return ParamRef{n, ControlId{arrays[below(arrays.size())].control}};
    }
    return ParamRef{n, ControlId{static_cast<uint16_t>(below(40))}};
  }
  std::string pattern_name(const Document& d, NodeId n) {
    const NodeRecord* r = d.node(n);
    if (!r || chance(0.1)) return "p" + std::to_string(below(6));
    const auto slots = r->pattern_slots();
    if (slots.empty()) return "p" + std::to_string(below(6));
    return slots[below(slots.size())].second;
  }
  std::string scene(const Document& d) {
    if (d.scenes.empty() || chance(0.3)) return "scene " + std::to_string(below(4));
    return d.scenes[below(d.scenes.size())].name;
  }

  const Registry& reg_;
  std::mt19937 rng_;
  std::vector<std::string> kinds_;
  std::vector<NodeId> nodes_;
  std::optional<NodeId> aimed_;
};

TEST(EditWalk, EveryStepKeepsTheDocumentItsHistoryRebuildsAndReopenedFilesSaveTheSameBytes) {
  const Registry& reg = nodes::shared_registry();
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vesk_edit_walk_" + std::to_string(::getpid()) + ".veskpatch");
  DiskFiles disk;
  std::array<size_t, kEditCommandKinds> applied{}, refused{};
  size_t undos = 0, redos = 0, jumps = 0, reopened = 0;
  for (const uint32_t seed : {1u, 2u, 3u}) {
    GraphBuilder b(reg);
    Walker walk(reg, seed);
    for (int step = 0; step < 300; ++step) {
      const size_t roll = walk.below(100);
      std::string what;
      if (roll < 84) {
        const auto [scope, c] = walk.command(b);
        what = std::string(command_name(c));
        const Document before = b.doc();
        const auto done = b.apply_in(scope, c);
        (done ? applied : refused)[c.index()]++;
        if (!done) {
          EXPECT_EQ(b.doc(), before) << "a refused " << what << " changed the document";
        }
      } else if (roll < 90) {
        what = "undo";
        undos += b.undo().has_value();
      } else if (roll < 95) {
        what = "redo";
        redos += b.redo().has_value();
      } else if (roll < 98) {
        what = "jump";
        jumps += b.goto_history(walk.below(b.history().tree().nodes().size() + 2));
      } else {
        what = "save and reopen";
        PatchMeta meta;
        meta.name = "walk " + std::to_string(seed);
        ASSERT_TRUE(write_patch_file(disk, file, b.doc(), b.history(), meta));
        const std::string saved = slurp_file(file);
        auto read = read_patch_file(disk, file);
        ASSERT_TRUE(read) << read.error();
        EXPECT_FALSE(read->note) << *read->note;  // the history fits its document
        auto reopened_builder = GraphBuilder::from_document_with_history(reg, read->document, read->history);
        ASSERT_TRUE(reopened_builder) << reopened_builder.error().text();
        EXPECT_EQ(reopened_builder->doc(), b.doc());
        b = std::move(*reopened_builder);
        ASSERT_TRUE(write_patch_file(disk, file, b.doc(), b.history(), read->meta));
        EXPECT_EQ(slurp_file(file), saved) << "step " << step;
        ++reopened;
      }
      ASSERT_EQ(replayed(b), b.doc()) << "seed " << seed << " step " << step << " after " << what;
    }
  }
  std::filesystem::remove(file);
  // The walk reached every kind of command, with refusals among them, and every history move.
  for (size_t k = 0; k < kEditCommandKinds; ++k)
    EXPECT_GT(applied[k] + refused[k], 0u) << kEditCommandNames[k];
  size_t took = 0;
  for (size_t k = 0; k < kEditCommandKinds; ++k) took += applied[k] > 0;
  EXPECT_GE(took, kEditCommandKinds - 2);  // all but SurfaceMacro (unsupported) and LoadSubgrid (no part store)
  EXPECT_GT(undos, 0u);
  EXPECT_GT(redos, 0u);
  EXPECT_GT(jumps, 0u);
  EXPECT_GT(reopened, 0u);
}

}  // namespace edit_walk
}  // namespace vesk
