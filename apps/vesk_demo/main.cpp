// A tour of the libraries from the command line, without a window or a sound device:
//  1. a small patch built in one transaction, written as JSON, then undone by replaying the
//     inverses of its operations;
//  2. the built-in module kinds by category;
//  3. a sawtooth through the state-variable filter, each kind run on its own the way a compiled
//     plan runs it, with the levels of one second of sound;
//  4. the checked-in demonstration patch file compiled and rendered to a WAV file (by default four
//     seconds into build/vesk-demo.wav; `vesk-demo [PATCH [WAV]]` renders another).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "dorvek_serial/json.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_engine/analysis/render.hpp"
#include "vesk_library/wav.hpp"
#include "vesk_node/input.hpp"
#include "vesk_node/node.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_node/vocab.hpp"
#include "vesk_nodes/table.hpp"

using namespace vesk;
namespace serial = dorvek::serial;

namespace {

NodeId add_block(Document& d, const char* kind, Pos pos, std::initializer_list<std::pair<const char*, PortDir>> ports) {
  const NodeId id = d.alloc_node_id();
  NodeRecord r;
  r.kind = kind;
  r.name = std::string(kind) + " " + std::to_string(id.index);
  r.owner = kRootId;
  r.pos = pos;
  d.insert_node(id, std::move(r));
  for (const auto& [name, dir] : ports) d.add_port(id, d.alloc_port_id(), name, dir);
  return id;
}

void patch_with_undo() {
  Document d = Document::create();
  d.journal.recording = true;
  const NodeId osc = add_block(d, "saw_osc", {0, 0}, {{"pitch", PortDir::Input}, {"out", PortDir::Output}});
  const NodeId filter = add_block(d, "svf", {3, 0}, {{"in", PortDir::Input}, {"lp", PortDir::Output}});
  d.insert_param(osc, 0, ControlId{0}, "freq", 110.0f);
  d.insert_param(filter, 0, ControlId{0}, "cutoff", 800.0f);
  const Edge cable{*d.port_by_name(osc, "out"), *d.port_by_name(filter, "in")};
  d.add_edge(cable);
  d.set_edge_amount(cable, 0.5f);
  d.set_macro_slot(0, ParamRef{filter, ControlId{0}});
  auto ops = std::move(d.journal.ops);
  d.journal = {};
  std::printf("patch (%zu blocks, %zu operations in one transaction):\n%s\n\n", d.nodes.size(), ops.size(),
              serial::to_json_text(d).c_str());
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    if (auto r = d.apply_op(inverted(*it)); !r) std::printf("replay refused: %s\n", r.error().c_str());
  }
  std::printf("after undo: %zu block(s), %zu cable(s)\n\n", d.nodes.size(), d.edges.size());
}

void kinds_by_category(const Registry& registry) {
  size_t declared = 0;
  for (const auto& row : nodes::builtin_table().rows) declared += row.entries.size();
  std::string line;
  size_t in_use = 0;
  for (const auto& [category, specs] : registry.specs_by_category()) {
    line += (line.empty() ? "" : " · ") + std::string(category_name(category)) + " " + std::to_string(specs.size());
    in_use += specs.size();
  }
  std::printf("%zu module kinds declared, %zu in use (the others retired): %s\n\n", declared, in_use, line.c_str());
}

double db(double linear) { return linear <= 1e-9 ? -120.0 : 20.0 * std::log10(linear); }

// One node of `kind` run on its own, the way a compiled plan runs it: each input in its own
// slot, slot 0 silent. Knob inputs carry their knob's value (`knobs` over the defaults) moved by
// their cables through the knob's map; other inputs carry their cables, or their unfed value.
// `feed` cables `feed_input` (one value per frame); the result is every output's left channel.
std::map<std::string, std::vector<float>> run_kind(const Registry& registry, std::string_view kind,
                                                   const std::map<uint16_t, float>& knobs,
                                                   std::string_view feed_input, const std::vector<float>& feed) {
  constexpr size_t kBlock = 512;
  const ModuleSpec& spec = *registry.get(kind);
  std::unique_ptr<Node> node = spec.make();
  auto value_of = [&](const KnobSpec& k) {
    const auto it = knobs.find(k.control);
    return it == knobs.end() ? k.default_value : it->second;
  };
  std::vector<const PortSpec*> inputs, outputs;
  for (const PortSpec& p : spec.ports) {
    (p.dir == PortDir::Input ? inputs : outputs).push_back(&p);
    if (p.knob && p.knob->modulation == Modulation::Structural) node->configure(p.knob->control, value_of(*p.knob));
  }
  std::vector<float> pool((1 + inputs.size() + outputs.size()) * kBlock * 2, 0.0f), base(kBlock);
  std::vector<uint32_t> in_slots(inputs.size()), out_slots(outputs.size());
  for (size_t o = 0; o < outputs.size(); ++o) out_slots[o] = static_cast<uint32_t>(1 + inputs.size() + o);
  std::map<std::string, std::vector<float>> recorded;
  for (size_t at = 0; at < feed.size(); at += kBlock) {
    const size_t n = std::min(kBlock, feed.size() - at);
    for (size_t i = 0; i < inputs.size(); ++i) {
      const PortSpec& p = *inputs[i];
      const bool fed = p.name == feed_input;
      in_slots[i] = 0;
      if (!fed && !p.knob && p.unfed == 0.0f) continue;
      in_slots[i] = static_cast<uint32_t>(1 + i);
      float* left = pool.data() + in_slots[i] * kBlock * 2;
      float* right = left + kBlock;
      std::fill(left, left + n, fed ? 0.0f : p.unfed);
      if (fed) std::copy_n(feed.begin() + static_cast<std::ptrdiff_t>(at), n, left);
      if (p.knob) {
        std::fill_n(base.begin(), n, value_of(*p.knob));
        if (fed) map_channel(KnobMap::of(*p.knob), {base.data(), n}, {left, n});
        else std::copy_n(base.begin(), n, left);
      }
      std::copy_n(left, n, right);
    }
    NodeIo io{in_slots, out_slots, pool.data(), pool.data(), kBlock, n, 0};
    BlockContext ctx;
    ctx.frames = n;
    node->process(io, ctx);
    for (size_t o = 0; o < outputs.size(); ++o) {
      const float* left = pool.data() + out_slots[o] * kBlock * 2;
      auto& r = recorded[std::string(outputs[o]->name)];
      r.insert(r.end(), left, left + n);
    }
  }
  return recorded;
}

void saw_through_filter(const Registry& registry) {
  constexpr size_t kFrames = 48000;
  const std::vector<float> silence(kFrames, 0.0f);
  const std::vector<float> saw = run_kind(registry, "saw_osc", {{0, 110.0f}}, "", silence)["out"];
  // The filter hears the saw as a plan's cable would carry it.
  auto outputs = run_kind(registry, "svf", {{0, 800.0f}, {1, 0.5f}}, "in", saw);
  auto levels = [](const std::vector<float>& x) {
    double peak = 0, sum = 0;
    for (float v : x) {
      peak = std::max(peak, static_cast<double>(std::fabs(v)));
      sum += static_cast<double>(v) * v;
    }
    return std::pair{db(peak), db(std::sqrt(sum / static_cast<double>(x.size())))};
  };
  const auto [saw_peak, saw_rms] = levels(saw);
  std::printf("saw_osc at 110 Hz, 1 s: peak %.1f dBFS, rms %.1f dBFS\n", saw_peak, saw_rms);
  for (const char* out : {"lp", "bp", "hp"}) {
    const auto [peak, rms] = levels(outputs[out]);
    std::printf("  → svf %s at 800 Hz, resonance 0.5: peak %.1f dBFS, rms %.1f dBFS\n", out, peak, rms);
  }
}

}  // namespace

// Renders a patch file through the engine into a WAV file and prints its levels.
int render_demo(const Registry& registry, const std::string& patch, const std::string& out) {
  RenderSettings settings;
  settings.seconds = 4;
  DiskFiles files;
  auto plan = load_patch_plan(files, registry, patch, settings);
  if (!plan) {
    std::fprintf(stderr, "render failed: %s\n", plan.error().c_str());
    return 1;
  }
  const Rendered sound = render_plan(*plan, render_frames(settings.seconds, settings.sample_rate));
  if (auto written = wav::write_render(files, out, sound.left, sound.right, 48000); !written) {
    std::fprintf(stderr, "render failed: %s\n", written.error().c_str());
    return 1;
  }
  double peak = 0, sum = 0;
  for (float v : sound.left) {
    peak = std::max(peak, static_cast<double>(std::fabs(v)));
    sum += static_cast<double>(v) * v;
  }
  const double rms = sound.left.empty() ? 0 : std::sqrt(sum / static_cast<double>(sound.left.size()));
  std::printf("rendered %s: %.1f s at 48 kHz, left peak %.1f dBFS, rms %.1f dBFS, written to %s\n", patch.c_str(),
              settings.seconds, db(peak), db(rms), out.c_str());
  return 0;
}

int main(int argc, char** argv) {
  patch_with_undo();
  const Registry& registry = nodes::shared_registry();
  kinds_by_category(registry);
  saw_through_filter(registry);
  return render_demo(registry, argc > 1 ? argv[1] : VESK_DEMO_PATCH, argc > 2 ? argv[2] : VESK_DEMO_WAV);
}
