/*
 * Calls add_part<0> from its own translation unit, behind a plain function.
 */
#include "router/routes.hpp"

namespace vesk::api::router_detail {

void add_part_0(ToolRouter& router, const std::shared_ptr<VeskApi>& service) { add_part<0>(router, service); }

}  // namespace vesk::api::router_detail
