#pragma once
// `ViewSession`: the agent's private view of the patch, one per service, never the human's view:
// the stack of entered subgrid shells with the camera saved for each, the selection, an open clip,
// the camera (centre in grid cells and zoom), the modulation-wire and bindings-panel switches, the
// agent's record-arm setting and its stored launch quantize. Plain value; the service's lock
// guards it.

#include <optional>
#include <vector>

#include "vesk_contract/division.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_engine/edit/recorder.hpp"

namespace vesk::agent {

struct Camera {
  float x = 0;  // centre, in grid cells
  float y = 0;
  float zoom = 1.0f;
  bool operator==(const Camera&) const = default;
};

struct ViewSession {
  std::vector<NodeId> scopes;        // entered shells, outermost first
  std::vector<Camera> saved;         // the camera before each entry
  std::vector<NodeId> selection;
  std::optional<NodeId> clip;        // an open clip's note view
  Camera camera;
  bool modulation_wires = true;
  bool bindings_panel = false;
  RecordArmSetting record_arm;
  LaunchQuantize launch_quantize = LaunchQuantize::immediate();

  // Enters a shell: closes the clip, saves the camera, centres (0, 0) at zoom 1, clears the selection.
  void enter(NodeId shell);
  // The innermost entered shell, else the root.
  NodeId scope() const;
};

}  // namespace vesk::agent
