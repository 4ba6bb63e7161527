/*
 * Gives the envelope body a fixed height of 34, whatever the content, and names "out" and "gate"
 * as the probes it wants read.
 */
#include "vesk_editor/body/envelope.hpp"

#include <array>

namespace vesk::editor::body::envelope {

namespace {

constexpr std::array<std::string_view, 2> kEnvelopeBodyProbes{"out", "gate"};

}  // namespace

const EnvelopeBody envelope_body{};

std::span<const std::string_view> EnvelopeBody::probes() const { return kEnvelopeBodyProbes; }

float EnvelopeBody::height(const BlockContent&) const { return 34.0f; }

void EnvelopeBody::draw(const Cx&) const {}

}  // namespace vesk::editor::body::envelope
