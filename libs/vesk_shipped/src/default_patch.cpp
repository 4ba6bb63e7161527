#include "vesk_shipped/default_patch.hpp"

#include "dorvek_serial/fatal.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::default_patch {

GraphBuilder empty_grid(const Registry& registry) {
  GraphBuilder built(registry);
  DORVEK_ASSERT(built.add("audio_out").has_value(), "audio_out is a builtin");
  DORVEK_ASSERT(built.add("keyboard").has_value(), "keyboard is a builtin");
  // A second builder around the finished document starts a fresh history.
  auto fresh = GraphBuilder::from_document(registry, std::move(built).into_document());
  DORVEK_ASSERT(fresh.has_value(), "the fresh grid validates against the registry it was built from");
  return std::move(*fresh);
}

}  // namespace vesk::default_patch
