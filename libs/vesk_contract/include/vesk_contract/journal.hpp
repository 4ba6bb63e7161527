#pragma once
// The operations a document records while an edit transaction is open.

#include <vector>

#include "vesk_contract/op.hpp"

namespace vesk {

struct Journal {
  bool recording = false;
  std::vector<DocOp> ops;
  bool operator==(const Journal&) const = default;
};

}  // namespace vesk
