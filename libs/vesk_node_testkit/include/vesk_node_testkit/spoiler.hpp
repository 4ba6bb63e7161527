#pragma once
// A module kind for tests of renders that go wrong: "spoiler", one output at a steady 0.25 on
// both channels whose fourth block starts with not-a-number on the left.

#include "vesk_node/registry.hpp"

namespace vesk::rig {

// The kind's description (id "spoiler", output "out").
const ModuleSpec& spoiler_kind();

}  // namespace vesk::rig
