/*
 * Supplies the schematic body through one shared constant object, with a fixed height and five
 * probe names that do not depend on the block's content.
 */
#include "vesk_editor/body/schematic.hpp"

#include <array>

namespace vesk::editor::body::schematic {

namespace {

constexpr std::array<std::string_view, 5> kSchematicBodyProbes{"a", "b", "in", "out", "sel"};

}  // namespace

const SchematicBody schematic_body{};

std::span<const std::string_view> SchematicBody::probes() const { return kSchematicBodyProbes; }

float SchematicBody::height(const BlockContent&) const { return 22.0f; }

void SchematicBody::draw(const Cx&) const {}

}  // namespace vesk::editor::body::schematic
