// The shared service over the editor host. The tool table's headers come first: its reply names are
// then looked up before the editor's names of the same spelling are seen.
#include "vesk_mcp/tools/shared_grid.hpp"

#include <utility>

#include "vesk_mcp/server/editor_host.hpp"

namespace vesk::mcp {

std::shared_ptr<SharedGrid> service_on(std::shared_ptr<EditorHost> host, Runtime runtime) {
  storage::Storage storage = host->sample_storage();
  const Registry& registry = host->registry();
  return service_on(std::shared_ptr<agent::DocumentHost>(std::move(host)), std::move(storage), std::move(runtime),
                    registry);
}

}  // namespace vesk::mcp
