// The value commands: one knob, a step array, a sequence-valued control, a note lane, a sample
// reference. They address a node of any grid by its id.

#include <cmath>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_node/pattern.hpp"
#include "vesk_node/record.hpp"
#include "vesk_node/registry.hpp"

namespace vesk {

// There are three outcomes, so a caller tests the result and then the pointer: an error for a
// missing node or a notes array, a null pointer for a control the registry does not list as an
// array, and otherwise the spec.
dorvek::Result<const ArraySpec*, ApplyError> GraphBuilder::array_control(const ParamRef& ref) const {
  const NodeRecord* node = doc().node(ref.node);
  if (!node) return dorvek::unexpected(ApplyError{ApplyError::UnknownNode{ref.node}});
  const ArraySpec* spec = registry_->array_spec(node->kind, ref.control.value);
  if (spec && spec->kind == ArrayKind::Notes)
    return dorvek::unexpected(ApplyError{ApplyError::WrongArrayKind{ref, true}});
  return spec;
}

// Keeps a node's cycle knob equal to the length of the array or sequence just stored. A node that
// holds no value for the knob is left alone, and the comparison comes before exclusive(), so an
// equal value causes no write.
void GraphBuilder::follow_cycle(NodeId node, std::optional<uint16_t> cycle_knob, size_t len) {
  if (!cycle_knob) return;
  const NodeRecord* record = doc().node(node);
  if (!record) return;
  const auto current = record->param(ControlId{*cycle_knob});
  const float wanted = static_cast<float>(len);
  if (!current || *current == wanted) return;  // a NaN never equals, so it is replaced
  exclusive().set_param_value(ParamRef{node, ControlId{*cycle_knob}}, wanted);
}

// Each branch handles one command type and returns. It looks things up through doc() and the
// registry first and asks for exclusive() afterwards, so a command refused by those checks has
// changed nothing.
ApplyResult GraphBuilder::apply_value_command(const EditCommand& command) {
  using E = ApplyError;
  auto fail = [](auto e) -> ApplyResult { return dorvek::unexpected(E{std::move(e)}); };
  const Applied done{Applied::Done{}};

  if (const auto* c = std::get_if<cmd::SetParam>(&command)) {
    if (!std::isfinite(c->value)) return fail(E::NonFiniteParam{c->param});
    if (!doc().node(c->param.node)) return fail(E::UnknownNode{c->param.node});
    if (!exclusive().set_param_value(c->param, c->value))
      return fail(E::UnknownParam{c->param.node, c->param.control});
    return done;
  }

  if (const auto* c = std::get_if<cmd::SetArray>(&command)) {
    const ParamRef& ref = c->array;
    const NodeRecord* node = doc().node(ref.node);
    if (!node) return fail(E::UnknownNode{ref.node});
    const ArraySpec* spec = registry_->array_spec(node->kind, ref.control.value);
    if (!spec) return fail(E::UnknownArray{ref.node, ref.control});
    const size_t len = c->values.size();
    // Both limits are inclusive: with 1 and 16, lengths 1 and 16 pass while 0 and 17 are refused.
    if (len < spec->min_len || len > spec->max_len)
      return fail(E::ArrayLength{ref, len, static_cast<size_t>(spec->min_len), static_cast<size_t>(spec->max_len)});
    for (float v : c->values)
      if (!std::isfinite(v)) return fail(E::NonFiniteArray{ref});
    Document& d = exclusive();
    // Plain values replace a sequence held on the same control, so that goes first.
    d.remove_sequence(ref.node, ref.control);
    if (!d.set_array_values(ref, c->values)) return fail(E::UnknownArray{ref.node, ref.control});
    follow_cycle(ref.node, spec->cycle_knob, len);
    return done;
  }

  if (const auto* c = std::get_if<cmd::SetSequence>(&command)) {
    const ParamRef& ref = c->control;
    const NodeRecord* node = doc().node(ref.node);
    if (!node) return fail(E::UnknownNode{ref.node});
    std::optional<std::string> name;
    if (const ArraySpec* spec = registry_->array_spec(node->kind, ref.control.value)) {
      if (spec->kind == ArrayKind::Notes) return fail(E::WrongArrayKind{ref, true});
      name = std::string(spec->name);
    } else if (const VariadicSpec* tail = registry_->variadic(node->kind);
               tail && tail->control_base && !tail->lane_knob_template && ref.control.value >= *tail->control_base) {
      // A lane of a variadic tail is named by its distance from control_base. With a base of 100,
      // control 103 has offset 3 and gets a name only if max_count and the node's present tail
      // length are both at least 4.
      const size_t offset = ref.control.value - *tail->control_base;
      const ModuleSpec* kind = registry_->get(node->kind);
      const auto have = kind ? tail_len(*kind, tail, *node) : std::nullopt;
      if (offset < tail->max_count && have && offset < *have) name = tail->port_name(offset);
    }
    // A sequence already on the control may be replaced even when no name was found, for example
    // on a lane past the present tail length. A name is needed only for an insert.
    const bool held = node->sequence(ref.control) != nullptr;
    if (!name && !held) return fail(E::UnknownArray{ref.node, ref.control});
    Document& d = exclusive();
    if (held) {
      d.set_sequence_value(ref, c->sequence);
    } else {
      DORVEK_ASSERT(name.has_value(), "checked above");
      d.insert_sequence(ref.node, 0, ref.control, std::move(*name), c->sequence);
    }
    // The checks above already ruled out both errors of array_control. A null spec is normal here:
    // a tail lane has no ArraySpec and so no cycle knob to follow.
    auto spec = array_control(ref);
    if (!spec) return dorvek::unexpected(spec.error());
    if (*spec) follow_cycle(ref.node, (*spec)->cycle_knob, sequence_steps(c->sequence));
    return done;
  }

  if (const auto* c = std::get_if<cmd::SetNotes>(&command)) {
    const ParamRef& ref = c->control;
    const NodeRecord* node = doc().node(ref.node);
    if (!node) return fail(E::UnknownNode{ref.node});
    const ArraySpec* spec = registry_->array_spec(node->kind, ref.control.value);
    if (!spec) return fail(E::UnknownArray{ref.node, ref.control});
    // The flag tells which way the mismatch goes: false here, where the control is not a notes
    // one, and true where a notes control was given a sequence.
    if (spec->kind != ArrayKind::Notes) return fail(E::WrongArrayKind{ref, false});
    if (auto why = spec->note_lane_refusal(c->lane)) return fail(E::NoteLane{ref, std::move(*why)});
    exclusive().set_note_lane(ref, std::string(spec->name), c->lane);
    return done;
  }

  if (const auto* c = std::get_if<cmd::SetSample>(&command)) {
    const ParamRef& ref = c->control;
    const NodeRecord* node = doc().node(ref.node);
    if (!node) return fail(E::UnknownNode{ref.node});
    const SampleDecl* spec = registry_->sample_spec(node->kind, ref.control.value);
    if (!spec) return fail(E::UnknownSample{ref.node, ref.control});
    // The patch file's reader refuses a name that reaches outside the library: kept, it would
    // make the saved patch unreadable.
    if (c->sample)
      if (const auto why = unsafe_shelf_name(c->sample->name))
        return fail(E::Library{fmt::format("sample name {} has {} — name a file inside the library, such as "
                                           "\"drums/kick\"",
                                           dorvek::serial::debug_str(c->sample->name), *why)});
    // An absent sample skips the name check and is handed on as it is.
    exclusive().set_sample_ref(ref, std::string(spec->name), c->sample);
    return done;
  }

  // Reached only when the command holds none of the five types tested above, so callers must send
  // just those here.
  dorvek::fatal("a value command");
}

}  // namespace vesk
