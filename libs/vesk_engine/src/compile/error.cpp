/*
 * Puts a compile error into words in two forms. Both functions visit the same variant: text()
 * gives a sentence to show a person, debug() a struct-like dump that names the alternative and its
 * fields. Neither changes the error. There is no catch-all handler, so a new alternative in the
 * variant needs a lambda in both functions before the code compiles again.
 */
#include "vesk_engine/compile/error.hpp"

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"

namespace vesk::compile {

namespace {

using dorvek::serial::debug_str;

// Joins several lambdas into one callable that picks its body by argument type. The using line
// brings each base's call operator into one scope; without it a call would be ambiguous between
// the bases.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Lets Overload{...} deduce its bases from the lambdas passed in, since their types have no name
// to write down.
template <class... F>
Overload(F...) -> Overload<F...>;

// The separator goes before each name but the first, so nothing trails, and an empty list gives
// [].
std::string debug_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += debug_str(names[i]);
  }
  return out + "]";
}

}  // namespace

// Cycle, CoarseInIsland and SeamPitch return the message stored when the error was made; the other
// sentences are put together here from ids and names.
std::string CompileError::text() const {
  using E = CompileError;
  // std::visit needs one return type across the lambdas, which is why NoAudioOut wraps its literal
  // in std::string.
  return std::visit(
      Overload{
          [](const E::UnknownKind& e) {
            return fmt::format("node {} has unregistered kind {}", e.node.debug(), debug_str(e.kind));
          },
          [](const E::ManifestMismatch& e) {
            return fmt::format("node {} ports don't match its registered manifest", e.node.debug());
          },
          [](const E::DanglingEdge& e) {
            return fmt::format("edge endpoint {} is not a port in this scope", e.port.debug());
          },
          [](const E::BadEdgeDirection& e) {
            return fmt::format("edge {}→{} must run output→input", e.from.debug(), e.to.debug());
          },
          [](const E::NoAudioOut&) { return std::string("patch has no audio_out at the root scope"); },
          [](const E::Cycle& e) { return e.message; },
          [](const E::CoarseInIsland& e) { return e.message; },
          [](const E::PolyIntoMono& e) {
            return fmt::format(
                "per-voice (poly) signal from {} feeds {}, which plays its own voices and so cannot "
                "run inside one — drive it from a global source instead",
                debug_str(e.from), debug_str(e.to));
          },
          [](const E::SumIntoVoice& e) {
            return fmt::format(
                "{} hears all voices summed and renders after them, so {}, which renders per voice, "
                "cannot read it in the same block — put a block_delay between them to hand it across "
                "one block late",
                debug_str(e.from), debug_str(e.to));
          },
          [](const E::SeamPitch& e) { return e.message; },
          [](const E::UnmappedTerminal& e) {
            return fmt::format("boundary node {} has no exterior port mapping", e.node.debug());
          },
          [](const E::Arena& e) {
            return fmt::format("internal: the slot arena refused a step ({})", e.text);
          },
      },
      value);
}

// Doubled braces in these formats are fmt's escape for one literal brace. Where text() returns
// only a stored message, this form also prints the node names kept beside it, so the two outputs
// can differ in content as well as in style.
std::string CompileError::debug() const {
  using E = CompileError;
  return std::visit(
      Overload{
          [](const E::UnknownKind& e) {
            return fmt::format("UnknownKind {{ node: {}, kind: {} }}", e.node.debug(), debug_str(e.kind));
          },
          [](const E::ManifestMismatch& e) {
            return fmt::format("ManifestMismatch {{ node: {} }}", e.node.debug());
          },
          [](const E::DanglingEdge& e) { return fmt::format("DanglingEdge {{ port: {} }}", e.port.debug()); },
          [](const E::BadEdgeDirection& e) {
            return fmt::format("BadEdgeDirection {{ from: {}, to: {} }}", e.from.debug(), e.to.debug());
          },
          [](const E::NoAudioOut&) { return std::string("NoAudioOut"); },
          [](const E::Cycle& e) {
            return fmt::format("Cycle {{ nodes: {}, message: {} }}", debug_list(e.nodes), debug_str(e.message));
          },
          [](const E::CoarseInIsland& e) {
            return fmt::format("CoarseInIsland {{ nodes: {}, message: {} }}", debug_list(e.nodes),
                               debug_str(e.message));
          },
          [](const E::PolyIntoMono& e) {
            return fmt::format("PolyIntoMono {{ from: {}, to: {} }}", debug_str(e.from), debug_str(e.to));
          },
          [](const E::SumIntoVoice& e) {
            return fmt::format("SumIntoVoice {{ from: {}, to: {} }}", debug_str(e.from), debug_str(e.to));
          },
          [](const E::SeamPitch& e) {
            return fmt::format("SeamPitch {{ node: {}, message: {} }}", debug_str(e.node), debug_str(e.message));
          },
          [](const E::UnmappedTerminal& e) {
            return fmt::format("UnmappedTerminal {{ node: {} }}", e.node.debug());
          },
          [](const E::Arena& e) { return fmt::format("Arena({})", debug_str(e.text)); },
      },
      value);
}

}  // namespace vesk::compile
