#pragma once
// Landing takes: a stopped record take becomes part of the patch. A sequencer take is fitted on the
// take's grid, turned into step arrays and note lanes and written as one undoable transaction; a
// curve take is prepared as lanes relative to where each knob sits now, for the editor to build a
// curve block from; and every landing reports itself through a `RecordOutcome` with a one-line
// summary. Refusals are user messages; the document changes only through the one committed
// transaction. Control thread only (the interface thread or an agent worker).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_contract/note_lane.hpp"
#include "vesk_contract/sequence_doc.hpp"
#include "vesk_engine/edit/recorder.hpp"

namespace vesk {

class GraphBuilder;
class Registry;

// The step count of a take of `beats` on the division `div`: whole steps only, at least one.
dorvek::Result<uint32_t, std::string> resolution_for(std::string_view div, double beats);

// A sequencer take before it is written.
struct RecordedPattern {
  SequenceDoc sequence;  // the take's lanes on its cycle, quantised to `steps`, over its seconds
  std::vector<std::pair<uint16_t, std::vector<float>>> arrays;  // (control, values) to write
  std::vector<std::pair<uint16_t, NoteLane>> notes;              // (control, lane) to write
  std::vector<std::string> idle;      // the fit's idle labels
  std::vector<std::string> warnings;  // the fit's warnings, then the landing's
  uint32_t steps = 0;
};

// What the take armed on block `armed.into` becomes over `beats`, or why it cannot land there.
dorvek::Result<RecordedPattern, std::string> recorded_pattern(const Document& doc, const Registry& registry,
                                                              const ArmedRecord& armed, const Capture& capture,
                                                              double beats);

// The report of a landed take.
struct RecordOutcome {
  enum class Kind : uint8_t { Steps, Curve, Freeze, Audio };

  std::string block;                                     // the name of the block it landed in
  std::vector<std::pair<std::string, uint64_t>> landed;  // (name, count) per array, lane or file
  std::vector<ParamRef> arrays;                          // the step arrays written
  std::vector<ParamRef> note_lanes;                      // the note lanes written
  SequenceDoc sequence;
  std::vector<std::string> idle;
  std::vector<std::string> warnings;
  NodeId node;
  double cycle_beats = 0;
  uint32_t count = 0;  // steps, pulses (curve) or bars (freeze, audio)
  float seconds = 0;   // the take's length; 0 when the tempo was not usable
  Kind kind = Kind::Steps;

  // "recorded 16 step(s) into pitch, gate on seq", followed by every warning, joined by "; ".
  std::string summary() const;
  // One line per landed entry: "pitch (16 steps)".
  std::vector<std::string> landed_lines() const;
};

// Lands a sequencer take in block `armed.into` as one transaction labelled "record into {block}",
// applying each command in `scope`; the outcome, or why nothing landed (the document unchanged).
dorvek::Result<RecordOutcome, std::string> land_recording(GraphBuilder& builder, const Registry& registry,
                                                          NodeId scope, const ArmedRecord& armed, double beats,
                                                          const Capture& capture);

// Writes a recorded pattern into `node` as one transaction under the builder's author (the second
// half of `land_recording`). `beats` and `bpm` give the outcome's cycle and seconds.
dorvek::Result<RecordOutcome, std::string> land_pattern(GraphBuilder& builder, const Registry& registry,
                                                        NodeId scope, NodeId node, RecordedPattern pattern,
                                                        double beats, float bpm);

// A range of a knob of the curve block.
struct KnobRange {
  float min = 0;
  float max = 1;
};

// What the caller states about the curve block it will build (ranges from the curve kind's knobs;
// a missing knob counts as 0..1).
struct CurveLimits {
  size_t max_lanes = 8;
  KnobRange amount;
  KnobRange steps;
};

// One lane of a curve take.
struct CurveLane {
  std::string label;        // the moved knob's label
  Sequence::Points content;  // positions 0..1 of the take, values in travel relative to `travel_now`
  std::string port;          // the knob's port, which the lane is cabled to
  NodeId node;
  ControlId control;
  float travel_now = 0;  // where the knob sits now, in travel
  float value_now = 0;   // and in its own units
  float scale = 0;       // this lane's share (-1..1) of the block's common depth
  float travel_range = 0;
};

// A curve take, ready for the editor to build the block and its cables.
struct CurveTake {
  std::vector<CurveLane> lanes;
  SequenceDoc sequence;  // "take", made from the fitted gesture
  std::vector<std::string> idle;
  std::vector<std::string> warnings;
  float depth = 0;    // the block's amount knob
  float steps = 0;    // the block's steps knob
  float seconds = 0;  // the take's length
};

// Prepares a curve take of `beats` from the capture; changes nothing.
dorvek::Result<CurveTake, std::string> curve_take(const Document& doc, const Registry& registry,
                                                  const ArmedRecord& armed, const Capture& capture,
                                                  const CurveLimits& limits, double beats);

}  // namespace vesk
