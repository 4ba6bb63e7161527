/*
 * Builds an ApplyError from one concrete reason and renders it in two ways. One converting
 * constructor per reason stores it in the variant `value`, and text() and debug() then visit that
 * variant with one lambda per alternative. text() words the reason as a message for people, with
 * ids in their text() form, while debug() prints the reason's name and its fields in a struct-like
 * form. Small helpers keep the repeated shapes, such as cable ends, the same across reasons.
 * Nothing here decides whether an edit is valid.
 */
#include "vesk_engine/edit/error.hpp"

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"
#include "edit/text.hpp"

namespace vesk {

namespace {

using dorvek::serial::debug_str;
using E = ApplyError;

using edit_text::join;
using edit_text::Overload;

// Uses the text() form of the ports, so it belongs in messages for people; `ends` below is its
// debug counterpart.
std::string arrow(PortId from, PortId to) { return from.text() + " → " + to.text(); }

// "NonFiniteParam(ParamRef { … })" and the other one-value forms.
std::string tuple(std::string_view name, const std::string& inner) { return fmt::format("{}({})", name, inner); }
// Doubled braces are fmt escapes, so the result reads `Name { from: …, to: … }` with single
// braces.
std::string ends(std::string_view name, PortId from, PortId to) {
  return fmt::format("{} {{ from: {}, to: {} }}", name, from.debug(), to.debug());
}

}  // namespace

// The in_place_type tag names the alternative outright, so the variant does no overload resolution
// on the argument. The reason is taken by value and moved, which spares a second copy of its
// strings.
#define VESK_APPLY_ERROR_REASON(Reason) \
  ApplyError::ApplyError(Reason e) : value(std::in_place_type<Reason>, std::move(e)) {}
// A new reason needs a line here and a lambda in both text() and debug(), because std::visit
// compiles only when the visitor accepts every alternative of the variant.
VESK_APPLY_ERROR_REASON(UnknownKind)
VESK_APPLY_ERROR_REASON(UnknownNode)
VESK_APPLY_ERROR_REASON(UnknownPortId)
VESK_APPLY_ERROR_REASON(UnknownPort)
VESK_APPLY_ERROR_REASON(UnknownParam)
VESK_APPLY_ERROR_REASON(BadDirection)
VESK_APPLY_ERROR_REASON(DuplicateEdge)
VESK_APPLY_ERROR_REASON(UnknownEdge)
VESK_APPLY_ERROR_REASON(RootIsImmutable)
VESK_APPLY_ERROR_REASON(NonFiniteParam)
VESK_APPLY_ERROR_REASON(NonFiniteAmount)
VESK_APPLY_ERROR_REASON(UnknownArray)
VESK_APPLY_ERROR_REASON(UnknownSample)
VESK_APPLY_ERROR_REASON(ArrayLength)
VESK_APPLY_ERROR_REASON(NonFiniteArray)
VESK_APPLY_ERROR_REASON(NoteLane)
VESK_APPLY_ERROR_REASON(WrongArrayKind)
VESK_APPLY_ERROR_REASON(UnknownScope)
VESK_APPLY_ERROR_REASON(TerminalOutsideSubgrid)
VESK_APPLY_ERROR_REASON(CrossScope)
VESK_APPLY_ERROR_REASON(OutOfScope)
VESK_APPLY_ERROR_REASON(EmptySelection)
VESK_APPLY_ERROR_REASON(NotASubgrid)
VESK_APPLY_ERROR_REASON(CannotSwap)
VESK_APPLY_ERROR_REASON(NotVariadic)
VESK_APPLY_ERROR_REASON(Arity)
VESK_APPLY_ERROR_REASON(Library)
VESK_APPLY_ERROR_REASON(NotAPatch)
VESK_APPLY_ERROR_REASON(Unsupported)
VESK_APPLY_ERROR_REASON(Scene)
VESK_APPLY_ERROR_REASON(Pattern)
VESK_APPLY_ERROR_REASON(Morph)
#undef VESK_APPLY_ERROR_REASON
ApplyError::ApplyError(const ApplyError&) = default;
// With a noexcept move, a std::vector that grows can move its errors across instead of copying the
// strings inside them.
ApplyError::ApplyError(ApplyError&&) noexcept = default;
ApplyError& ApplyError::operator=(const ApplyError&) = default;
ApplyError& ApplyError::operator=(ApplyError&&) noexcept = default;
ApplyError::~ApplyError() = default;
// Variant equality compares the held alternative first and its contents second, so two errors with
// identical wording but different reasons are unequal. A reason type therefore needs its own
// operator==.
bool ApplyError::operator==(const ApplyError&) const = default;

// std::visit requires one common return type, so the lambdas must all yield std::string; one that
// returned a bare literal would break the build. Branches that return a field such as `e.why` hand
// out a copy, and the error keeps its own.
std::string ApplyError::text() const {
  return std::visit(
      Overload{
          [](const E::UnknownKind& e) { return "unknown module kind " + debug_str(e.kind.name); },
          [](const E::UnknownNode& e) { return "no node " + e.id.text(); },
          [](const E::UnknownPortId& e) { return "no port " + e.id.text(); },
          [](const E::UnknownPort& e) {
            // An empty list gets its own wording, since the sentence would otherwise end after
            // "its ports are:" with nothing behind it.
            const std::string hint =
                e.available.empty() ? "it has no ports" : "its ports are: " + join(e.available);
            // The port here is the name that was asked for, not an id, so it goes through
            // debug_str like the kind name above, while the node prints as an id.
            return fmt::format("node {} has no port {}; {}", e.node.text(), debug_str(e.port), hint);
          },
          [](const E::UnknownParam& e) {
            // Controls appear in these messages by their raw `value`, because the reason holds no
            // name for them.
            return fmt::format("node {} has no control {}", e.node.text(), e.control.value);
          },
          [](const E::BadDirection& e) {
            // The ends are printed in the order they were given, so the reader sees the rejected
            // direction itself.
            return "a cable runs from an output to an input, not " + arrow(e.from, e.to);
          },
          [](const E::DuplicateEdge& e) { return "the cable " + arrow(e.from, e.to) + " already exists"; },
          [](const E::UnknownEdge& e) { return "no cable " + arrow(e.from, e.to); },
          [](const E::RootIsImmutable& e) { return e.why; },
          [](const E::NonFiniteParam& e) {
            // The message says where the bad number was headed, by node and control; the number
            // itself is not printed.
            return fmt::format("a value must be finite (node {}, control {})", e.param.node.text(),
                               e.param.control.value);
          },
          [](const E::NonFiniteAmount& e) { return "a cable amount must be finite (" + arrow(e.from, e.to) + ")"; },
          [](const E::UnknownArray& e) {
            return fmt::format("node {} has no array control {}", e.node.text(), e.control.value);
          },
          [](const E::UnknownSample& e) {
            return fmt::format("node {} has no sample control {}", e.node.text(), e.control.value);
          },
          [](const E::ArrayLength& e) {
            // The range is printed in inclusive notation: with len 65, min 1 and max 64 the text
            // reads "an array of 65 is outside 1..=64".
            return fmt::format("an array of {} is outside {}..={} (node {}, control {})", e.len, e.min, e.max,
                               e.array.node.text(), e.array.control.value);
          },
          [](const E::NonFiniteArray& e) {
            return fmt::format("every array element must be finite (node {}, control {})", e.array.node.text(),
                               e.array.control.value);
          },
          [](const E::NoteLane& e) { return e.why; },
          [](const E::WrongArrayKind& e) {
            // The `notes` flag selects both halves of the sentence, and the two choices must stay
            // paired: true gives "a note lane" with set_notes, false gives "a step sequence" with
            // set_sequence. The field named `control` is itself a node and control pair, hence
            // `control.control`.
            return fmt::format("node {} control {} holds {} — use {}", e.control.node.text(), e.control.control.value,
                               e.notes ? "a note lane" : "a step sequence", e.notes ? "set_notes" : "set_sequence");
          },
          [](const E::UnknownScope& e) { return "no subgrid " + e.scope.id.text() + " to edit inside"; },
          [](const E::TerminalOutsideSubgrid&) {
            // The explicit std::string keeps this branch's return type equal to the others.
            return std::string("port_in and port_out only exist inside a subgrid");
          },
          [](const E::CrossScope& e) {
            return "both ends of a cable must live in one grid (" + arrow(e.from, e.to) + ")";
          },
          [](const E::OutOfScope& e) { return "node " + e.id.text() + " is not in this grid"; },
          [](const E::EmptySelection&) { return std::string("nothing selected"); },
          [](const E::NotASubgrid& e) { return "node " + e.id.text() + " is not a subgrid"; },
          [](const E::CannotSwap& e) { return e.why; },
          [](const E::NotVariadic& e) { return e.why; },
          [](const E::Arity& e) {
            // Prints the allowed range before the rejected count, so min 2, max 8 and n 9 end in
            // "takes 2..=8 tail ports, not 9".
            return fmt::format("node {} takes {}..={} tail ports, not {}", e.node.text(), e.min, e.max, e.n);
          },
          [](const E::Library& e) { return "library: " + e.message; },
          [](const E::NotAPatch& e) { return "that is not a patch: " + e.message; },
          [](const E::Unsupported& e) { return e.what + " is not supported"; },
          [](const E::Scene& e) { return e.text; },
          [](const E::Pattern& e) { return e.text; },
          [](const E::Morph& e) { return e.text; },
      },
      value);
}

// Reasons with positional values go through `tuple`, those with named fields spell them out, and
// those without data print their bare name. Free text such as `why` or `message` passes through
// debug_str here, whereas text() inserts it as it is.
std::string ApplyError::debug() const {
  return std::visit(
      Overload{
          [](const E::UnknownKind& e) { return tuple("UnknownKind", e.kind.debug()); },
          [](const E::UnknownNode& e) { return tuple("UnknownNode", e.id.debug()); },
          [](const E::UnknownPortId& e) { return tuple("UnknownPortId", e.id.debug()); },
          [](const E::UnknownPort& e) {
            // The square brackets come from this format string, so the list stays delimited
            // whatever it holds. Unlike the call in text(), join gets true as its second argument.
            return fmt::format("UnknownPort {{ node: {}, port: {}, available: [{}] }}", e.node.debug(),
                               debug_str(e.port), join(e.available, true));
          },
          [](const E::UnknownParam& e) { return tuple("UnknownParam", e.node.debug() + ", " + e.control.debug()); },
          [](const E::BadDirection& e) { return ends("BadDirection", e.from, e.to); },
          [](const E::DuplicateEdge& e) { return ends("DuplicateEdge", e.from, e.to); },
          [](const E::UnknownEdge& e) { return ends("UnknownEdge", e.from, e.to); },
          [](const E::RootIsImmutable& e) {
            return fmt::format("RootIsImmutable {{ why: {} }}", debug_str(e.why));
          },
          [](const E::NonFiniteParam& e) { return tuple("NonFiniteParam", e.param.debug()); },
          [](const E::NonFiniteAmount& e) { return ends("NonFiniteAmount", e.from, e.to); },
          [](const E::UnknownArray& e) { return tuple("UnknownArray", e.node.debug() + ", " + e.control.debug()); },
          [](const E::UnknownSample& e) {
            // `tuple` takes a single inner string, so two positional values are joined with a
            // comma before the call.
            return tuple("UnknownSample", e.node.debug() + ", " + e.control.debug());
          },
          [](const E::ArrayLength& e) {
            return fmt::format("ArrayLength {{ array: {}, len: {}, min: {}, max: {} }}", e.array.debug(), e.len,
                               e.min, e.max);
          },
          [](const E::NonFiniteArray& e) { return tuple("NonFiniteArray", e.array.debug()); },
          [](const E::NoteLane& e) {
            // text() shows only `why` for this reason; the control it concerns is visible only in
            // this form.
            return fmt::format("NoteLane {{ control: {}, why: {} }}", e.control.debug(), debug_str(e.why));
          },
          [](const E::WrongArrayKind& e) {
            // Prints the flag itself, which text() turns into words and a suggested operation.
            return fmt::format("WrongArrayKind {{ control: {}, notes: {} }}", e.control.debug(), e.notes);
          },
          [](const E::UnknownScope& e) { return tuple("UnknownScope", e.scope.debug()); },
          [](const E::TerminalOutsideSubgrid&) { return std::string("TerminalOutsideSubgrid"); },
          [](const E::CrossScope& e) { return ends("CrossScope", e.from, e.to); },
          [](const E::OutOfScope& e) { return tuple("OutOfScope", e.id.debug()); },
          [](const E::EmptySelection&) { return std::string("EmptySelection"); },
          [](const E::NotASubgrid& e) { return tuple("NotASubgrid", e.id.debug()); },
          [](const E::CannotSwap& e) {
            // As with the note lane, the node is named only here, because text() returns the bare
            // explanation.
            return fmt::format("CannotSwap {{ node: {}, why: {} }}", e.node.debug(), debug_str(e.why));
          },
          [](const E::NotVariadic& e) {
            return fmt::format("NotVariadic {{ node: {}, why: {} }}", e.node.debug(), debug_str(e.why));
          },
          [](const E::Arity& e) {
            return fmt::format("Arity {{ node: {}, n: {}, min: {}, max: {} }}", e.node.debug(), e.n, e.min, e.max);
          },
          [](const E::Library& e) { return tuple("Library", debug_str(e.message)); },
          [](const E::NotAPatch& e) { return tuple("NotAPatch", debug_str(e.message)); },
          [](const E::Unsupported& e) { return tuple("Unsupported", debug_str(e.what)); },
          [](const E::Scene& e) { return tuple("Scene", debug_str(e.text)); },
          [](const E::Pattern& e) { return tuple("Pattern", debug_str(e.text)); },
          [](const E::Morph& e) { return tuple("Morph", debug_str(e.text)); },
      },
      value);
}

}  // namespace vesk
