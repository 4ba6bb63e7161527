#pragma once
// The display bodies: a stereo level meter with its dB scale, an XY plot of the left channel
// against the right, an oscilloscope trace and a spectrum, drawn from the block's display state
// (the drawing context's `display`, paint/display.hpp in the editor model); they probe no ports.
// Before the block's first reading of its kind each draws its empty picture: two empty meters and
// the scale, the grids. Readings that are not finite numbers are kept within the plot or left out.
//
// Stateless body kinds (body/body.hpp): one shared object each, everything shown read from the
// drawing context; no grab points, no edits.
//
// GUI thread, inside one editor frame.

#include "vesk_view/body/body.hpp"

namespace vesk::editor::body::display {

class VuBody final : public Body {
 public:
  BodyKind kind() const override { return BodyKind::Vu; }
  void draw(const Cx& cx) const override;
};
extern const VuBody vu_body;

class XyBody final : public Body {
 public:
  BodyKind kind() const override { return BodyKind::Xy; }
  void draw(const Cx& cx) const override;
};
extern const XyBody xy_body;

class ScopeBody final : public Body {
 public:
  BodyKind kind() const override { return BodyKind::Scope; }
  void draw(const Cx& cx) const override;
};
extern const ScopeBody scope_body;

class SpectrumBody final : public Body {
 public:
  BodyKind kind() const override { return BodyKind::Spectrum; }
  void draw(const Cx& cx) const override;
};
extern const SpectrumBody spectrum_body;

}  // namespace vesk::editor::body::display
