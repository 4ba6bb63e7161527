// Replay of recorded operations: writes an operation's new state without journaling. Every
// precondition is tested before anything changes, so an operation that does not fit the document
// (from a damaged saved history) is refused whole.

#include <algorithm>

#include "edit_internal.hpp"
#include "vesk_contract/document.hpp"

namespace vesk {

namespace {

using Outcome = dorvek::Result<dorvek::Ok, std::string>;

// Wraps a message as the failed outcome. In apply_op it is returned before the branch has changed
// anything.
Outcome refuse(std::string message) { return dorvek::unexpected(std::move(message)); }
Outcome index_out_of_range() { return refuse("index out of range"); }

// Inserts before position index, so index may equal the size: in a list of three, 3 appends. The
// caller must rule out larger values first, as the iterator arithmetic does no checking. The value
// is taken by value and moved in, which leaves the recorded operation intact.
template <class List, class T>
void insert_at(List& list, uint64_t index, T value) {
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
}
// Needs index strictly below the size: in a list of three, 2 is the last valid position. That is
// why removals test with >= where insertions test with >.
template <class List>
void erase_at(List& list, uint64_t index) {
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

// Gives a pointer to the first entry for the control, or null when there is none. It points into
// the list, so it must not be kept across an insertion or removal there.
template <class List>
auto* first_with(List& list, ControlId c) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.control == c; });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

// Picks the branch for the operation's kind at compile time, writes the new state and returns ok,
// or returns a message that says why the operation does not fit. The old values in an operation
// are not compared with the document, so operations have to be replayed in the order in which
// their indices and ids were valid.
Outcome Document::apply_op(const DocOp& op) {
  // Held as a string because the messages are built with +, which does not join a view and a
  // literal.
  const std::string kind(kind_name(op));
  auto node_or = [&](NodeId id) { return node_mut(id); };
  auto missing_node = [&] { return refuse(kind + " on a missing node"); };

  // The return type is spelled out so that refusals and dorvek::ok become one type in every
  // instantiation.
  return std::visit(
      [&](const auto& o) -> Outcome {
        using T = std::decay_t<decltype(o)>;
        // Taking an id changes nothing in the document during replay, so these two succeed at
        // once.
        if constexpr (std::is_same_v<T, op::AllocNodeId> || std::is_same_v<T, op::AllocPortId>) {
          return dorvek::ok;
        } else if constexpr (std::is_same_v<T, op::InsertNode>) {
          insert_node_raw(o.id, o.record);
        } else if constexpr (std::is_same_v<T, op::RemoveNode>) {
          remove_node_raw(o.id);
        } else if constexpr (std::is_same_v<T, op::AddEdge>) {
          // An index equal to the edge count appends. The test comes first so that a refused edge
          // leaves no amount behind.
          if (o.index > edges.size()) return index_out_of_range();
          insert_at(edges, o.index, o.edge);
          apply_amount(edge_amounts, o.edge, o.amount);
        } else if constexpr (std::is_same_v<T, op::RemoveEdge>) {
          if (o.index >= edges.size()) return index_out_of_range();
          // The index picks the list entry while o.edge keys the amount, so both must describe the
          // same edge.
          erase_at(edges, o.index);
          edge_amounts.erase(o.edge);
        } else if constexpr (std::is_same_v<T, op::AddPort>) {
          NodeRecord* r = node_or(o.node);
          if (!r) return missing_node();
          if (o.index > r->ports.entries.size()) return index_out_of_range();
          insert_at(r->ports.entries, o.index, PortEntry{o.port, o.name, o.dir});
          // port_owners maps a port back to its node and has to follow the node's own port list;
          // RemovePort undoes both.
          port_owners.register_port(o.port, o.node);
        } else if constexpr (std::is_same_v<T, op::RemovePort>) {
          NodeRecord* r = node_or(o.node);
          if (!r) return missing_node();
          auto& entries = r->ports.entries;
          // Searches by port id rather than using the recorded index. A port that is not in the
          // list is no refusal: the side tables are still cleared of its id.
          auto it = std::find_if(entries.begin(), entries.end(), [&](const PortEntry& e) { return e.id == o.port; });
          if (it != entries.end()) entries.erase(it);
          // The id goes from the owner table and from poly and summed as well, so that none of
          // them keeps an entry for a port that is gone.
          port_owners.remove(o.port);
          poly.erase(o.port);
          summed.erase(o.port);
        } else if constexpr (std::is_same_v<T, op::SetParamValue>) {
          ParamValue* slot = param_slot(o.param);
          if (!slot) return refuse(kind + " on a missing param");
          // Changes the value alone; the control and name of the entry stay as they are.
          slot->value = o.new_;
        } else if constexpr (std::is_same_v<T, op::AddParam>) {
          NodeRecord* r = node_or(o.node);
          if (!r) return missing_node();
          if (o.index > r->params.size()) return index_out_of_range();
          insert_at(r->params, o.index, ParamValue{o.control, o.name, o.value});
        } else if constexpr (std::is_same_v<T, op::AddArray>) {
          NodeRecord* r = node_or(o.node);
          if (!r) return missing_node();
          if (o.index > r->arrays.size()) return index_out_of_range();
          insert_at(r->arrays, o.index, ArrayValue{o.control, o.name, o.values});
        } else if constexpr (std::is_same_v<T, op::AddSequence>) {
          NodeRecord* r = node_or(o.node);
          if (!r) return missing_node();
          if (o.index > r->sequences.size()) return index_out_of_range();
          // As with parameters and arrays, the node is looked up before the index is tested,
          // because the index is a position within that node's list.
          insert_at(r->sequences, o.index, SequenceValue{o.control, o.name, o.sequence});
        } else if constexpr (std::is_same_v<T, op::RemoveParam> || std::is_same_v<T, op::RemoveArray> ||
                             std::is_same_v<T, op::RemoveSequence>) {
          NodeRecord* r = node_or(o.node);
          if (!r) return missing_node();
          // The trailing auto& matters: without it the lambda would return a copy of the list and
          // the removal would be lost. The reference is to a member of the node record, so it
          // stays valid after the lambda ends.
          auto& list = [&]() -> auto& {
            if constexpr (std::is_same_v<T, op::RemoveParam>) return r->params;
            else if constexpr (std::is_same_v<T, op::RemoveArray>) return r->arrays;
            else return r->sequences;
          }();
          if (o.index >= list.size()) return index_out_of_range();
          erase_at(list, o.index);
        } else if constexpr (std::is_same_v<T, op::SetArrayValues>) {
          NodeRecord* r = node_or(o.array.node);
          // A missing node and a missing array end in the same refusal, as both leave the pointer
          // null.
          ArrayValue* a = r ? first_with(r->arrays, o.array.control) : nullptr;
          if (!a) return refuse(kind + " on a missing array");
          a->values = o.new_;
        } else if constexpr (std::is_same_v<T, op::SetSequence>) {
          NodeRecord* r = node_or(o.control.node);
          SequenceValue* s = r ? first_with(r->sequences, o.control.control) : nullptr;
          if (!s) return refuse(kind + " on a missing sequence");
          s->sequence = o.new_;
        } else if constexpr (std::is_same_v<T, op::SetNotes>) {
          NodeRecord* r = node_or(o.control.node);
          if (!r) return missing_node();
          // The node must exist, but the control is not tested here; set_control_entry gets the
          // control, its name and the new contents and deals with the entry.
          set_control_entry(r->notes, o.control.control, o.name, o.new_);
        } else if constexpr (std::is_same_v<T, op::SetSample>) {
          NodeRecord* r = node_or(o.control.node);
          if (!r) return missing_node();
          set_control_entry(r->samples, o.control.control, o.name, o.new_);
        } else if constexpr (std::is_same_v<T, op::SetEdgeAmount>) {
          apply_amount(edge_amounts, o.edge, o.new_);
        } else if constexpr (std::is_same_v<T, op::SetParamName>) {
          ParamValue* slot = param_slot(ParamRef{o.node, o.control});
          if (!slot) return refuse(kind + " on a missing param");
          slot->name = o.new_;
        } else if constexpr (std::is_same_v<T, op::SetPosition> || std::is_same_v<T, op::SetName> ||
                             std::is_same_v<T, op::SetPortName> || std::is_same_v<T, op::SetColor> ||
                             std::is_same_v<T, op::SetMuted> || std::is_same_v<T, op::SetTerminalPort> ||
                             std::is_same_v<T, op::SetOwner> || std::is_same_v<T, op::SetPatternName> ||
                             std::is_same_v<T, op::SetBankHeader>) {
          // These kinds share one node lookup, after which each writes its own member of the
          // record.
          NodeRecord* r = node_or(o.node);
          if (!r) return missing_node();
          if constexpr (std::is_same_v<T, op::SetPosition>) r->pos = o.new_;
          else if constexpr (std::is_same_v<T, op::SetName>) r->name = o.new_;
          else if constexpr (std::is_same_v<T, op::SetColor>) r->color = o.new_;
          else if constexpr (std::is_same_v<T, op::SetMuted>) r->muted = o.new_;
          else if constexpr (std::is_same_v<T, op::SetTerminalPort>) r->terminal_port = o.new_;
          else if constexpr (std::is_same_v<T, op::SetOwner>) r->owner = o.new_;
          else if constexpr (std::is_same_v<T, op::SetPortName>) {
            // Port ids are matched one by one and the first match is renamed. Without a match the
            // record stays unchanged and the operation still succeeds.
            for (auto& e : r->ports.entries)
              if (e.id == o.port) {
                e.name = o.new_;
                break;
              }
          } else if constexpr (std::is_same_v<T, op::SetPatternName>) {
            // The selected pattern's name lives in the record's header, the others in patterns. An
            // empty header name means that no pattern is selected, so slot 0 must not match then:
            // with pattern 0 and an empty name, renaming slot 0 goes to the list.
            if (!r->pattern_name.empty() && r->pattern == o.slot) {
              r->pattern_name = o.new_;
            } else {
              for (auto& s : r->patterns)
                if (s.slot == o.slot) {
                  s.name = o.new_;
                  break;
                }
            }
          } else {
            // This else serves SetBankHeader, the one kind of the group without a test of its own.
            // A new value of slot 3 and name "B" sets both members; no value gives slot 0 and an
            // empty name, the state the rename above treats as no selection. A kind added to the
            // group without its own case would land here.
            r->pattern = o.new_ ? o.new_->first : 0;
            r->pattern_name = o.new_ ? o.new_->second : std::string();
          }
        } else if constexpr (std::is_same_v<T, op::SetMacroSlot>) {
          if (o.slot >= macros.size()) return refuse("slot out of range");
          macros[o.slot] = o.new_;
        } else if constexpr (std::is_same_v<T, op::InsertScene>) {
          // Unlike the other insertions, this one clamps: with three scenes, index 9 appends at 3
          // instead of being refused. The explicit uint64_t gives std::min one type for both
          // arguments.
          insert_at(scenes, std::min<uint64_t>(o.index, scenes.size()), o.scene);
        } else if constexpr (std::is_same_v<T, op::RemoveScene>) {
          if (o.index >= scenes.size()) return index_out_of_range();
          erase_at(scenes, o.index);
        } else if constexpr (std::is_same_v<T, op::ReplaceScene>) {
          if (o.index >= scenes.size()) return index_out_of_range();
          scenes[o.index] = o.new_;
        } else if constexpr (std::is_same_v<T, op::SelectPattern>) {
          NodeRecord* r = node_or(o.node);
          if (!r) return missing_node();
          // The target has to be among the stored patterns before the swap, since swap_pattern_raw
          // is called with no later chance to refuse. The message states the condition that was
          // not met.
          const bool stored = std::any_of(r->patterns.begin(), r->patterns.end(),
                                          [&](const PatternSlot& s) { return s.slot == o.new_slot; });
          if (!stored) return refuse("swap target is in the bank");
          swap_pattern_raw(*r, o.new_slot);
        } else if constexpr (std::is_same_v<T, op::InsertPatternSlot>) {
          NodeRecord* r = node_or(o.node);
          if (!r) return missing_node();
          if (o.index > r->patterns.size()) return index_out_of_range();
          insert_at(r->patterns, o.index, o.slot);
        } else if constexpr (std::is_same_v<T, op::RemovePatternSlot>) {
          NodeRecord* r = node_or(o.node);
          if (!r) return missing_node();
          if (o.index >= r->patterns.size()) return index_out_of_range();
          erase_at(r->patterns, o.index);
        } else if constexpr (std::is_same_v<T, op::SetMorphEnd>) {
          // end() returns a reference to the chosen end, which is overwritten whole.
          morph.end(o.end) = o.new_;
        } else if constexpr (std::is_same_v<T, op::SetMorphSlot>) {
          // No slot is a valid new state and skips the range test; a given slot must lie below
          // kMacroSlots.
          if (o.new_ && *o.new_ >= kMacroSlots) return refuse("slot out of range");
          morph.slot = o.new_;
        } else {
          // The condition depends on T, so it is evaluated only if some kind reaches this branch.
          // A new kind without a branch above thus stops the build instead of being ignored on
          // replay.
          static_assert(sizeof(T) == 0, "every operation kind replays");
        }
        // Reached by the branches that made their change and fell through.
        return dorvek::ok;
      },
      op);
}

}  // namespace vesk
