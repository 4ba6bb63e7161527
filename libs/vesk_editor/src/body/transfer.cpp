/*
 * Supplies the transfer body through one shared constant object, with two probe names and a height
 * that is the same for every block.
 */
#include "vesk_editor/body/transfer.hpp"

#include <array>

namespace vesk::editor::body::transfer {

namespace {

constexpr std::array<std::string_view, 2> kTransferBodyProbes{"in", "phase"};

}  // namespace

const TransferBody transfer_body{};

std::span<const std::string_view> TransferBody::probes() const { return kTransferBodyProbes; }

float TransferBody::height(const BlockContent&) const { return 34.0f; }

void TransferBody::draw(const Cx&) const {}

}  // namespace vesk::editor::body::transfer
