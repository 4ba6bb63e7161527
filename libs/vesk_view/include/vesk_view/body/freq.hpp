#pragma once
// The frequency-response body: a filter's magnitude response over 20 Hz to 20 kHz on a logarithmic
// axis, −30 dB at the bottom to +24 dB at the top, over the 100 Hz, 1 kHz and 10 kHz grid and the
// 0 dB line.
//
// A response is costly (the analysis runs one instance of the kind over an impulse), so responses
// are kept in the editor's one cache (`ResponseCache`, body/responses.hpp in the editor model; the
// drawing context's `responses`).
//
// Stateless body kind (body/body.hpp): one shared object, no grab points, no edits.
//
// GUI thread, inside one editor frame.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk_editor/body/responses.hpp"
#include "vesk_view/body/body.hpp"

namespace vesk::editor::body::freq {

// The frequencies of every frequency plot: 64 from 20 Hz to 20 kHz evenly on a log scale, built
// once for the process.
extern const std::vector<float> FREQS;

// x of a frequency across `r`: 0 at 20 Hz, 1 at 20 kHz.
float freq_x(const Rect& r, float hz);
// y of a linear magnitude down `r`: −30 dB (and a magnitude of 0 or one that is not a finite
// number) at the bottom, +24 dB and above at the top.
float magnitude_y(const Rect& r, float magnitude);

// The block's key.
ResponseKey response_key(const Cx& cx);

// The block's response: from the cache when the context has one, else computed; none for a kind the
// analysis cannot hold.
Magnitudes response(const Cx& cx);

class FreqBody final : public Body {
 public:
  BodyKind kind() const override { return BodyKind::Freq; }
  void draw(const Cx& cx) const override;
};
extern const FreqBody freq_body;

}  // namespace vesk::editor::body::freq
