#include "vesk_shipped/default_patch.hpp"

#include "dorvek_serial/fatal.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::default_patch {

GraphBuilder empty_grid(const Registry& registry) {
  GraphBuilder built(registry);
  DORVEK_ASSERT(built.add("audio_out").has_value(), "audio_out is a builtin");
  DORVEK_ASSERT(built.add("keyboard").has_value(), "keyboard is a builtin");
  // A second builder around the finished document starts a fresh history.
  GraphBuilder fresh(registry);
  fresh.doc_mut() = std::move(built).into_document();
  return fresh;
}

}  // namespace vesk::default_patch
