// The Level row. The dynamics processors hear a keyboard's voices summed, and a `vca` arrives with
// an `adsr_env` cabled into its `cv`.
#include "level/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::level {

namespace {

constexpr Companion kVcaCompanions[] = {
    Companion{.kind = "adsr_env", .output = "out", .input = "cv", .settings = {}, .offset_x = -5,
              .offset_y = 0, .amount = 1.0f},
};

}  // namespace

void declare(KindRow& row) {
  row.add(attenuvert::ATTENUVERT);
  row.add(average::AVERAGE);
  row.add(bias::BIAS);
  row.add(compressor::COMPRESSOR);
  row.add(db_to_lin::DB_TO_LIN);
  row.add(expander::EXPANDER);
  row.add(gain::GAIN);
  row.add(invert::INVERT);
  row.add(limiter::LIMITER);
  row.add(noise_gate::NOISE_GATE);
  row.add(vca::VCA);
  // In the order the voice-summing list names them.
  row.side.summing.push_back(&limiter::LIMITER);
  row.side.summing.push_back(&compressor::COMPRESSOR);
  row.side.summing.push_back(&expander::EXPANDER);
  row.side.summing.push_back(&noise_gate::NOISE_GATE);
  row.side.companions.push_back({&vca::VCA, kVcaCompanions});
}

}  // namespace vesk::nodes::level
