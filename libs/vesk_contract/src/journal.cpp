/*
 * Builds the reverse of a document operation and folds a run of value changes on one target into a
 * single operation. Both functions work on DocOp, a variant whose alternatives carry the data for
 * either direction, so neither has to look at the document. A folded operation keeps the oldest
 * old value and the newest new one, so inverting it leads straight back to the state before the
 * run.
 */
#include "vesk_contract/journal.hpp"

namespace vesk {

Journal::Journal(const Journal&) = default;
Journal::Journal(Journal&&) noexcept = default;
Journal& Journal::operator=(Journal&&) noexcept = default;
Journal::~Journal() = default;

namespace {

// Joins several lambdas into one callable, so std::visit picks a branch by the alternative's type.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

template <class T>
T swapped(const T& op) {
  T out = op;
  // Both values are read from op because out.old is overwritten first. A change from 0.2 to 0.8
  // becomes one from 0.8 to 0.2.
  out.old = op.new_;
  out.new_ = op.old;
  return out;
}

}  // namespace

// A lambda for an exact type wins over the generic one at the end, which takes the rest. An
// alternative with no lambda of its own must have old and new_, or swapped does not compile. The
// two id allocations come back unchanged.
DocOp inverted(const DocOp& op) {
  return std::visit(
      Overloaded{
          [](const op::AllocNodeId& o) -> DocOp { return o; },
          [](const op::AllocPortId& o) -> DocOp { return o; },
          [](const op::InsertNode& o) -> DocOp { return op::RemoveNode{o.id, o.record}; },
          [](const op::RemoveNode& o) -> DocOp { return op::InsertNode{o.id, o.record}; },
          [](const op::AddEdge& o) -> DocOp { return op::RemoveEdge{o.edge, o.index, o.amount}; },
          [](const op::RemoveEdge& o) -> DocOp { return op::AddEdge{o.edge, o.index, o.amount}; },
          [](const op::AddPort& o) -> DocOp { return op::RemovePort{o.node, o.port, o.name, o.dir, o.index}; },
          [](const op::RemovePort& o) -> DocOp { return op::AddPort{o.node, o.port, o.name, o.dir, o.index}; },
          [](const op::AddParam& o) -> DocOp { return op::RemoveParam{o.node, o.index, o.control, o.name, o.value}; },
          [](const op::RemoveParam& o) -> DocOp { return op::AddParam{o.node, o.index, o.control, o.name, o.value}; },
          [](const op::AddArray& o) -> DocOp { return op::RemoveArray{o.node, o.index, o.control, o.name, o.values}; },
          [](const op::RemoveArray& o) -> DocOp { return op::AddArray{o.node, o.index, o.control, o.name, o.values}; },
          [](const op::AddSequence& o) -> DocOp {
            return op::RemoveSequence{o.node, o.index, o.control, o.name, o.sequence};
          },
          [](const op::RemoveSequence& o) -> DocOp {
            return op::AddSequence{o.node, o.index, o.control, o.name, o.sequence};
          },
          [](const op::InsertScene& o) -> DocOp { return op::RemoveScene{o.index, o.scene}; },
          [](const op::RemoveScene& o) -> DocOp { return op::InsertScene{o.index, o.scene}; },
          [](const op::SelectPattern& o) -> DocOp {
            // Slot and name change sides together. With two old/new pairs under their own field
            // names, this operation cannot go through swapped.
            return op::SelectPattern{o.node, o.new_slot, o.new_name, o.old_slot, o.old_name};
          },
          [](const op::InsertPatternSlot& o) -> DocOp { return op::RemovePatternSlot{o.node, o.index, o.slot}; },
          [](const op::RemovePatternSlot& o) -> DocOp { return op::InsertPatternSlot{o.node, o.index, o.slot}; },
          // Every Set kind and ReplaceScene: the same target with old and new exchanged.
          [](const auto& o) -> DocOp { return swapped(o); },
      },
      op);
}

// True means next has been absorbed into last and must not be recorded again; false leaves last
// untouched. Changes 0.1 to 0.2 and 0.2 to 0.5 become one from 0.1 to 0.5.
bool coalesce(DocOp& last, const DocOp& next) {
  // Equal indexes guarantee that the std::get below finds the same alternative and does not throw.
  if (last.index() != next.index()) return false;
  return std::visit(
      [&](auto& l) -> bool {
        using T = std::decay_t<decltype(l)>;
        const T& n = std::get<T>(next);
        auto merge_if = [&](auto& into, const auto& from, bool same) {
          // The old value of last stays. Nothing checks that from.old equals into.new_, so the two
          // operations must be consecutive.
          if (same) into.new_ = from.new_;
          return same;
        };
        if constexpr (std::is_same_v<T, op::SetParamValue>) return merge_if(l, n, l.param == n.param);
        else if constexpr (std::is_same_v<T, op::SetArrayValues>) return merge_if(l, n, l.array == n.array);
        else if constexpr (std::is_same_v<T, op::SetSequence> || std::is_same_v<T, op::SetNotes> ||
                           std::is_same_v<T, op::SetSample>)
          return merge_if(l, n, l.control == n.control);
        else if constexpr (std::is_same_v<T, op::SetEdgeAmount>) return merge_if(l, n, l.edge == n.edge);
        else if constexpr (std::is_same_v<T, op::SetPosition>) return merge_if(l, n, l.node == n.node);
        else if constexpr (std::is_same_v<T, op::SetMacroSlot>) return merge_if(l, n, l.slot == n.slot);
        else {
          (void)n;
          (void)merge_if;
          // Additions, removals and the remaining kinds each stay a step of their own.
          return false;
        }
      },
      last);
}

}  // namespace vesk
