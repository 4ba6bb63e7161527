#pragma once
// The warp markers of a sample-playing kind, as the tools see them: the sampler keeps its markers
// in two arrays, `slices` (control 6: start and length pairs, file-normalized) and `beats` (control
// 10: the beat each slice's start lands on), and its mode in control 0 (4: warp, 1: direct). Here:
// those controls, a buffer's mono mix and what listening to it proposes, the edit commands that
// warp or un-warp a sampler, and the line a block shows when its file changed since the patch was
// saved. The marker math and the listening itself are `dorvek_signal/warp.hpp`'s; their names are
// reachable here too. Off the audio thread; allocates freely.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "dorvek_signal/warp.hpp"
#include "vesk_contract/command.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_contract/node_record.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_node/sample/buffer.hpp"

namespace vesk::warp {

using dorvek::warp::Analysis;
using dorvek::warp::Hit;
using dorvek::warp::kMaxMarkers;
using dorvek::warp::Marker;
using dorvek::warp::MarkerPair;
using dorvek::warp::move_marker;
using dorvek::warp::propose;
using dorvek::warp::snap;
using dorvek::warp::tables;
using dorvek::warp::tiled;
using dorvek::warp::WarpMap;

inline constexpr uint16_t kSlicesControl = 6;
inline constexpr uint16_t kBeatsControl = 10;
inline constexpr uint16_t kModeControl = 0;

// The mix (left + right) / 2 of a buffer's frames held in memory (a streamed buffer: its head).
std::vector<float> mono(const SampleBuffer& buffer);
// `propose` over a buffer's mono mix; nothing for a streamed buffer (too long to analyse).
std::optional<Analysis> analyze(const SampleBuffer& buffer, bool snap_markers);

// The edits that warp a sampler to these markers: its slices, its beats, and mode 4 (warp). No
// markers: no beats and the warp mode, the slices left as they are (the table holds at least one).
std::vector<EditCommand> warp_commands(NodeId node, std::span<const MarkerPair> markers);
// The edits that un-warp it: no beats, mode 1 (direct); the slices stay.
std::vector<EditCommand> unwarp_commands(NodeId node);
// A sampler whose record holds beats.
bool is_warped(const NodeRecord& record);

// What the sample store says of a reference: its change report ("{} changed since this patch was
// saved ({:.2} s → {:.2} s)") when the store has a resolved entry for it and the content differs;
// nothing otherwise. The sample store answers it; tests give their own.
using ChangeReportOf = std::function<std::optional<std::string>(const SampleRef&)>;

// The line shown on a sample-playing block whose file changed since the patch was saved: the store's
// report for the sample in the kind's first sample slot, with " — re-run Warp to re-listen" when
// the node is warped. Nothing when the kind has no slot, the record no sample there, or the store
// nothing to say.
std::optional<std::string> change_report(const NodeRecord& record, const Registry& registry,
                                         const ChangeReportOf& report_of);

}  // namespace vesk::warp
