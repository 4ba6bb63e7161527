#include "vesk_api/router.hpp"

#include "router/routes.hpp"

namespace vesk::api {

using namespace router_detail;

bool routed(ToolId id) { return is_routed(id); }

bool publishes_output_schema(ToolId id) { return is_routed(id) && declares_output_schema(id); }

ToolRouter tool_router(std::shared_ptr<VeskApi> service) {
  static_assert(kRouteParts == 4, "every part is added");
  ToolRouter router;
  add_part_0(router, service);
  add_part_1(router, service);
  add_part_2(router, service);
  add_part_3(router, service);
  return router;
}

}  // namespace vesk::api
