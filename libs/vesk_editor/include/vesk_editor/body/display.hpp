#pragma once
// The display bodies: a stereo level meter, an XY plot, an oscilloscope and a spectrum, drawn
// from the block's display readings (they probe no ports).
//
// Stateless body kinds (body/body.hpp): one shared object each, everything shown read from the
// drawing context. They answer their probes and height, keep every other operation's default and
// draw nothing.
//
// GUI thread, inside one editor frame.

#include "vesk_editor/body/body.hpp"

namespace vesk::editor::body::display {

class VuBody final : public Body {
 public:
  std::span<const std::string_view> probes() const override;  // none
  // 88 points.
  float height(const BlockContent& content) const override;
  void draw(const Cx& cx) const override;
};
extern const VuBody vu_body;

class XyBody final : public Body {
 public:
  std::span<const std::string_view> probes() const override;  // none
  // 88 points.
  float height(const BlockContent& content) const override;
  void draw(const Cx& cx) const override;
};
extern const XyBody xy_body;

class ScopeBody final : public Body {
 public:
  std::span<const std::string_view> probes() const override;  // none
  // 68 points.
  float height(const BlockContent& content) const override;
  void draw(const Cx& cx) const override;
};
extern const ScopeBody scope_body;

class SpectrumBody final : public Body {
 public:
  std::span<const std::string_view> probes() const override;  // none
  // 68 points.
  float height(const BlockContent& content) const override;
  void draw(const Cx& cx) const override;
};
extern const SpectrumBody spectrum_body;

}  // namespace vesk::editor::body::display
