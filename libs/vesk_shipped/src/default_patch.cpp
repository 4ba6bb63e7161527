/*
 * Each function edits a scratch GraphBuilder, moves the finished document into a second builder
 * and returns that one, so the blocks and cables placed here are in the document but not in the
 * history the caller gets.
 */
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

GraphBuilder pass_through(const Registry& registry) {
  GraphBuilder built(registry);
  const auto in = built.add("audio_in");
  const auto out = built.add("audio_out");
  // Both ids are dereferenced by the connect below, so they are checked first.
  DORVEK_ASSERT(in && out, "audio_in and audio_out are builtins");
  DORVEK_ASSERT(built.connect_in(kRootId, PortEnd{*in, "out"}, PortEnd{*out, "in"}).has_value(),
                "audio_in's out reaches audio_out's in");
  // into_document() consumes the scratch builder: nothing may use `built` after this.
  auto fresh = GraphBuilder::from_document(registry, std::move(built).into_document());
  DORVEK_ASSERT(fresh.has_value(), "the pass-through validates against the registry it was built from");
  return std::move(*fresh);
}

}  // namespace vesk::default_patch
