#pragma once
// A store of saved subgrid parts, as the builder holds it. The user library implements it; loading
// and saving parts join this interface together with that store.

namespace vesk {

class PartStore {
 public:
  virtual ~PartStore() = default;
};

}  // namespace vesk
