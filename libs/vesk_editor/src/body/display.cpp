/*
 * Supplies the four display bodies, one of which `display_body` picks by module id. Each is a
 * stateless constant object, so one instance serves every node that shows it. None names a probe:
 * the empty arrays give empty spans, and `BodyLive::probes` then returns an empty list. Heights
 * ignore the content: 88 for the vu and xy bodies, 68 for scope and spectrum.
 */
#include "vesk_editor/body/display.hpp"

#include <array>

namespace vesk::editor::body::display {

namespace {

constexpr std::array<std::string_view, 0> kVuBodyProbes{};
constexpr std::array<std::string_view, 0> kXyBodyProbes{};
constexpr std::array<std::string_view, 0> kScopeBodyProbes{};
constexpr std::array<std::string_view, 0> kSpectrumBodyProbes{};

}  // namespace

const VuBody vu_body{};

std::span<const std::string_view> VuBody::probes() const { return kVuBodyProbes; }

float VuBody::height(const BlockContent&) const { return 88.0f; }

void VuBody::draw(const Cx&) const {}

const XyBody xy_body{};

std::span<const std::string_view> XyBody::probes() const { return kXyBodyProbes; }

float XyBody::height(const BlockContent&) const { return 88.0f; }

void XyBody::draw(const Cx&) const {}

const ScopeBody scope_body{};

std::span<const std::string_view> ScopeBody::probes() const { return kScopeBodyProbes; }

float ScopeBody::height(const BlockContent&) const { return 68.0f; }

void ScopeBody::draw(const Cx&) const {}

const SpectrumBody spectrum_body{};

std::span<const std::string_view> SpectrumBody::probes() const { return kSpectrumBodyProbes; }

float SpectrumBody::height(const BlockContent&) const { return 68.0f; }

void SpectrumBody::draw(const Cx&) const {}

}  // namespace vesk::editor::body::display
