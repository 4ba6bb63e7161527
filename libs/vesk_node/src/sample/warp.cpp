/*
 * Turns a sample into warp markers and the markers into edit commands for a sampler node.
 * `analyze` mixes the audio down and passes it to `propose`; `warp_commands` writes the resulting
 * tables and the mode, and `unwarp_commands` takes them back. The beats array is the state that
 * counts: `is_warped` looks at it alone, and `change_report` relies on that answer.
 */
#include "vesk_node/sample/warp.hpp"

#include <algorithm>

namespace vesk::warp {

// Averages two channels over the shorter length, so 0.6 and 0.2 give 0.4. A streamed sample yields
// only its head, with 0 for a frame that cannot be had, and a buffer of neither kind gives an
// empty result.
std::vector<float> mono(const SampleBuffer& buffer) {
  std::vector<float> out;
  if (const sample::InMemory* m = buffer.memory()) {
    if (m->right.empty()) return m->left;
    const size_t n = std::min(m->left.size(), m->right.size());
    out.resize(n);
    for (size_t i = 0; i < n; ++i) out[i] = (m->left[i] + m->right[i]) / 2.0f;
  } else if (const sample::Streamed* s = buffer.stream()) {
    const size_t n = s->head_frames();
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const auto f = s->frame(i);
      out[i] = f ? (s->mono() ? f->left : (f->left + f->right) / 2.0f) : 0.0f;
    }
  }
  return out;
}

// A streamed sample gives no analysis, as `mono` would cover only its head.
std::optional<Analysis> analyze(const SampleBuffer& buffer, bool snap_markers) {
  if (buffer.stream()) return std::nullopt;
  // A mono file is heard where it lies; only two channels need a mix of their own.
  const sample::InMemory* m = buffer.memory();
  if (m && m->right.empty()) return propose(m->left, snap_markers, buffer.sample_rate_hz());
  return propose(mono(buffer), snap_markers, buffer.sample_rate_hz());
}

std::vector<EditCommand> warp_commands(NodeId node, std::span<const MarkerPair> markers) {
  auto [slices, beats] = tables(markers);
  std::vector<EditCommand> out;
  // The slice table holds at least one slice: with no markers it stays as it is, and the empty
  // beats alone leave the map without markers.
  if (!slices.empty()) out.push_back(cmd::SetArray{ParamRef{node, ControlId{kSlicesControl}}, std::move(slices)});
  out.push_back(cmd::SetArray{ParamRef{node, ControlId{kBeatsControl}}, std::move(beats)});
  out.push_back(cmd::SetParam{ParamRef{node, ControlId{kModeControl}}, 4.0f});
  return out;
}

// Leaves the slice table as it is; empty beats are enough to make `is_warped` false.
std::vector<EditCommand> unwarp_commands(NodeId node) {
  return {
      cmd::SetArray{ParamRef{node, ControlId{kBeatsControl}}, {}},
      cmd::SetParam{ParamRef{node, ControlId{kModeControl}}, 1.0f},
  };
}

bool is_warped(const NodeRecord& record) {
  if (record.kind != "sampler") return false;
  const std::vector<float>* beats = record.array(ControlId{kBeatsControl});
  return beats && !beats->empty();
}

// Asks about the sample in the kind's first slot only. The warp hint is added to an existing
// report and never makes one by itself.
std::optional<std::string> change_report(const NodeRecord& record, const Registry& registry,
                                         const ChangeReportOf& report_of) {
  const auto slots = registry.samples(record.kind);
  if (slots.empty()) return std::nullopt;
  const SampleRef* sample = record.sample(ControlId{slots.front().control});
  if (!sample) return std::nullopt;
  std::optional<std::string> line = report_of(*sample);
  if (line && is_warped(record)) *line += " \u2014 re-run Warp to re-listen";
  return line;
}

}  // namespace vesk::warp
