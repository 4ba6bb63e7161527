// Encoding and decoding a 500-block patch with a 1,000-entry undo history (aim: under 50 ms each).
// Decoding includes the check of the history against its document.

#include <benchmark/benchmark.h>

#include "vesk_format/patch.hpp"

using namespace vesk;

namespace {

struct Patch {
  Document doc = Document::create();
  History history;
};

// 500 blocks of three ports and four knobs, chained by cables; the history holds their additions
// (some undone and branched past), then knob moves up to 1,000 entries.
Patch build() {
  Patch p;
  Document& d = p.doc;
  auto commit = [&](std::string label, auto&& edit) {
    d.journal.ops.clear();
    d.journal.recording = true;
    edit();
    d.journal.recording = false;
    p.history.push(TransactionRecord{Author::human(), std::move(label), kRootId, std::nullopt, std::move(d.journal.ops)}, d);
  };
  std::vector<NodeId> blocks;
  std::optional<PortId> last_out;
  for (int i = 0; i < 500; ++i) {
    commit("add block", [&] {
      const NodeId id = d.alloc_node_id();
      NodeRecord r;
      r.kind = "ladder";
      r.owner = kRootId;
      r.pos = Pos{static_cast<float>(i % 20) * 4.0f, static_cast<float>(i / 20) * 3.0f};
      d.insert_node(id, r);
      const PortId in = d.alloc_port_id();
      d.add_port(id, in, "in", PortDir::Input);
      d.add_port(id, d.alloc_port_id(), "cutoff", PortDir::Input);
      const PortId out = d.alloc_port_id();
      d.add_port(id, out, "out", PortDir::Output);
      for (uint16_t c = 0; c < 4; ++c) d.insert_param(id, c, ControlId{c}, "knob " + std::to_string(c), 0.25f * c);
      if (last_out) d.add_edge(Edge{*last_out, in});
      last_out = out;
      blocks.push_back(id);
    });
    if (i % 50 == 49) {
      // An abandoned branch: a rename undone, then the next edit branches past it.
      commit("rename", [&] { d.set_name(blocks.back(), "renamed"); });
      p.history.undo(d);
    }
  }
  for (int i = 0; p.history.tree().live_count() <= 1000; ++i) {
    commit("turn knob", [&] {
      d.set_param_value(ParamRef{blocks[static_cast<size_t>(i) % blocks.size()], ControlId{1}}, 0.001f * i);
    });
  }
  return p;
}

void BM_EncodePatch(benchmark::State& s) {
  const Patch p = build();
  PatchMeta meta;
  meta.name = "five hundred";
  size_t bytes = 0;
  for (auto _ : s) {
    std::string text = encode_patch_file(p.doc, p.history, meta);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  s.counters["bytes"] = static_cast<double>(bytes);
  s.counters["entries"] = static_cast<double>(p.history.tree().live_count() - 1);
}

void BM_DecodePatch(benchmark::State& s) {
  const Patch p = build();
  const std::string text = encode_patch_file(p.doc, p.history, PatchMeta{});
  for (auto _ : s) {
    auto decoded = decode_patch_meta(text);
    if (!decoded || decoded->note) s.SkipWithError("the patch did not decode whole");
    benchmark::DoNotOptimize(decoded);
  }
}

}  // namespace

BENCHMARK(BM_EncodePatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePatch)->Unit(benchmark::kMillisecond);
