#pragma once
// Which object draws a block's body: the shared object of the kind the editor model chooses for
// the block (body/kind.hpp there: the rule, each kind's height and probes, a node's content). Both
// are pure and allocate nothing, cheap enough to be asked several times per block per frame.
//
// Any thread.

#include <optional>

#include "vesk_editor/body/kind.hpp"
#include "vesk_view/body/body.hpp"

namespace vesk::editor::body {

// The shared object that draws the kind.
const Body& body_of(BodyKind kind);

// The kind's body for the block, or none (the block shows no body).
const Body* body_for(const ModuleSpec& spec, const BlockContent& content);

}  // namespace vesk::editor::body
