/*
 * Sorts the operations of a transaction by what the running patch has to be told. Value-like
 * changes put their targets into per-kind lists, cosmetic ones leave no trace, and the rest raise
 * one structural flag. Editor::announce takes the result and looks up current values in the
 * document, so no values are carried here.
 */
#include "vesk_editor/editor/effects.hpp"

#include <type_traits>

namespace vesk::editor {

TxEffects tx_effects(std::span<const DocOp> ops) {
  TxEffects fx;
  for (const DocOp& op : ops) {
    std::visit(
        [&](const auto& o) {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, op::SetParamValue>) {
            fx.params.push_back(o.param);
          } else if constexpr (std::is_same_v<T, op::SetArrayValues>) {
            fx.arrays.push_back(o.array);
          } else if constexpr (std::is_same_v<T, op::SetSequence>) {
            fx.arrays.push_back(o.control);
          } else if constexpr (std::is_same_v<T, op::SetSample>) {
            fx.samples.push_back(o.control);
          } else if constexpr (std::is_same_v<T, op::SetMuted>) {
            fx.mutes.push_back(o.node);
          } else if constexpr (std::is_same_v<T, op::SelectPattern>) {
            fx.patterns.push_back(o.node);
          } else if constexpr (std::is_same_v<T, op::SetEdgeAmount>) {
            fx.edges.push_back(o.edge);
          } else if constexpr (std::is_same_v<T, op::SetPosition> || std::is_same_v<T, op::SetName> ||
                               std::is_same_v<T, op::SetPortName> || std::is_same_v<T, op::SetParamName> ||
                               std::is_same_v<T, op::SetColor> || std::is_same_v<T, op::SetPatternName>) {
            // Cosmetic: nothing the running patch plays changes.
          } else {
            // An operation type without a branch above lands here, and announce then asks for a
            // recompile.
            fx.structural = true;
          }
        },
        op);
  }
  return fx;
}

}  // namespace vesk::editor
