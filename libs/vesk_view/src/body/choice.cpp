// Each kind's drawing object.

#include "vesk_view/body/choice.hpp"

#include "vesk_view/body/clip.hpp"
#include "vesk_view/body/curve.hpp"
#include "vesk_view/body/display.hpp"
#include "vesk_view/body/envelope.hpp"
#include "vesk_view/body/freq.hpp"
#include "vesk_view/body/pitchkeys.hpp"
#include "vesk_view/body/portrait.hpp"
#include "vesk_view/body/sampler.hpp"
#include "vesk_view/body/schematic.hpp"
#include "vesk_view/body/steps.hpp"
#include "vesk_view/body/transfer.hpp"
#include "vesk_view/body/wave.hpp"

namespace vesk::editor::body {

// The reference is to a shared constant object, so whatever differs between two blocks of one kind
// has to reach it through the `Cx` passed to its methods.
const Body& body_of(BodyKind kind) {
  switch (kind) {
    case BodyKind::Curve: return curve::curve_body;
    case BodyKind::Keyboard: return controls::pitchkeys::keyboard_body;
    case BodyKind::Clip: return clip::clip_body;
    case BodyKind::Notes: return steps::notes_body;
    case BodyKind::Sampler: return sampler::sampler_body;
    case BodyKind::Steps: return steps::steps_body;
    case BodyKind::Envelope: return envelope::envelope_body;
    case BodyKind::Transfer: return transfer::transfer_body;
    case BodyKind::Freq: return freq::freq_body;
    case BodyKind::Wave: return wave::wave_body;
    case BodyKind::Schematic: return schematic::schematic_body;
    case BodyKind::Portrait: return paint::portrait::portrait_body;
    case BodyKind::Vu: return display::vu_body;
    case BodyKind::Xy: return display::xy_body;
    case BodyKind::Scope: return display::scope_body;
    case BodyKind::Spectrum: return display::spectrum_body;
  }
  // Without a default label, compilers that check enum switches can warn about a kind left out
  // above. At run time such a value, or one cast from an integer, is drawn as a spectrum.
  return display::spectrum_body;
}

// Null when `body_kind` picks no kind for the block, so callers test the result before use. The
// pointer is to the shared object and must not be deleted.
const Body* body_for(const ModuleSpec& spec, const BlockContent& content) {
  const std::optional<BodyKind> kind = body_kind(spec, content);
  return kind ? &body_of(*kind) : nullptr;
}

}  // namespace vesk::editor::body
