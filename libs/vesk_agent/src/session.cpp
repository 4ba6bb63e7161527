/*
 * Entering a shell saves the outer camera beside the new scope and starts inside with a fresh
 * view.
 */
#include "vesk_agent/session.hpp"

#include "vesk_contract/document.hpp"

namespace vesk::agent {

void ViewSession::enter(NodeId shell) {
  clip.reset();
  scopes.push_back(shell);
  saved.push_back(camera);
  camera = Camera{};
  selection.clear();
}

NodeId ViewSession::scope() const { return scopes.empty() ? kRootId : scopes.back(); }

}  // namespace vesk::agent
