#pragma once
// A builder over the built-in kinds with the helpers the structure tests share: blocks added by
// kind (at a place, in a grid) and their ports by name.

#include <gtest/gtest.h>

#include <string_view>

#include "vesk_engine/edit/builder.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::grid {

struct Fixture : ::testing::Test {
  const Registry& reg = nodes::shared_registry();
  GraphBuilder g{reg};

  NodeId add(std::string_view kind, NodeId scope = kRootId) {
    auto r = g.add_in(scope, kind);
    EXPECT_TRUE(r.has_value()) << kind;
    return r ? *r : NodeId{};
  }
  NodeId add_at(std::string_view kind, Pos at, NodeId scope = kRootId) {
    auto r = g.add_node_at(scope, kind, at);
    EXPECT_TRUE(r.has_value()) << kind;
    return r ? *r : NodeId{};
  }
  const NodeRecord& node(NodeId n) const { return *g.doc().node(n); }
  PortId out(NodeId n, std::string_view name = "out") const {
    return *g.doc().port_by_name_and_dir(n, name, PortDir::Output);
  }
  PortId in(NodeId n, std::string_view name = "in") const {
    return *g.doc().port_by_name_and_dir(n, name, PortDir::Input);
  }
};

}  // namespace vesk::grid
