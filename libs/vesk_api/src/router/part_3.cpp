/*
 * Calls add_part<3> from its own translation unit, behind a plain function.
 */
#include "router/routes.hpp"

namespace vesk::api::router_detail {

void add_part_3(ToolRouter& router, const std::shared_ptr<VeskApi>& service) { add_part<3>(router, service); }

}  // namespace vesk::api::router_detail
