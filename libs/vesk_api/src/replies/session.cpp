// The camera and the pattern-bank records.

#include "reply_schema.hpp"
#include "vesk_api/replies/session.hpp"

namespace vesk::api {
namespace {

using dorvek::serial::field;
using dorvek::serial::record;

// All three members share one description on the record, so their fields carry no text of their
// own. A change of units has to be made in that description.
constexpr auto kCameraView = record<CameraView>(
    "CameraView",
    "The agent's private viewport: the world point at the view centre, in grid cells (the units "
    "of a node's x and y), and the zoom factor.",
    field("x", &CameraView::x), field("y", &CameraView::y), field("zoom", &CameraView::zoom));

// The id is what tells blocks apart; the name is there for display.
constexpr auto kBlockRefView = record<BlockRefView>(
    "BlockRefView", "A block named by id and display name.",
    field("node", &BlockRefView::node, "Node id, `\"index:generation\"`."),
    field("name", &BlockRefView::name, "The block's display name."));

// `selected` and `playing` are separate flags because a launch can override the document. If the
// document selects A and a launch plays B, chip A has only `selected` and chip B only `playing`.
constexpr auto kPatternChipView = record<PatternChipView>(
    "PatternChipView", "One pattern of a bank, as a chip reads it.",
    field("name", &PatternChipView::name),
    field("selected", &PatternChipView::selected, "The document's authored selection."),
    field("playing", &PatternChipView::playing,
          "What the session is playing right now — differs from `selected`\nwhile a pattern "
          "launch's override is in force."));

// The order of `patterns` carries meaning, since it is the slot order of the bank. A block with no
// bank is still answered, with an empty list.
constexpr auto kPatternsView = record<PatternsView>(
    "PatternsView", "What `pattern` answers: one block's bank as it stands.",
    field("node", &PatternsView::node, "Node id, `\"index:generation\"`."),
    field("name", &PatternsView::name, "The block's display name."),
    field("patterns", &PatternsView::patterns, "The bank, slot order. Empty for a block with no bank."));

// `pattern` is the session's side of the difference. With A selected in the document and B
// launched, it tells of B, and A has to be read from `get_graph`.
constexpr auto kPatternOverrideView = record<PatternOverrideView>(
    "PatternOverrideView",
    "One banked block whose SESSION pattern selection differs from the\ndocument's (`SEQBANK`) — "
    "the launch overlay's pattern half, beside\n`muted`.",
    field("node", &PatternOverrideView::node, "Node id, `\"index:generation\"`."),
    field("name", &PatternOverrideView::name, "The block's display name."),
    field("pattern", &PatternOverrideView::pattern,
          "The pattern the session is playing (the document's selection is in\n`get_graph`)."));

}  // namespace
}  // namespace vesk::api

// The macro defines members of `Serial` and `Schema` specializations that must already be declared
// before these lines. A record whose line is missing still compiles, but fails to link once its
// writer or schema is used.
VESK_API_REPLY_RECORD(CameraView, vesk::api::kCameraView)
VESK_API_REPLY_RECORD(BlockRefView, vesk::api::kBlockRefView)
VESK_API_REPLY_RECORD(PatternChipView, vesk::api::kPatternChipView)
VESK_API_REPLY_RECORD(PatternsView, vesk::api::kPatternsView)
VESK_API_REPLY_RECORD(PatternOverrideView, vesk::api::kPatternOverrideView)
