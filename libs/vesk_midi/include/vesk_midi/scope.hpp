#pragma once
// Patch-relative scoping: one mapping file serves every patch on the machine. Controller rows name
// their targets by node id, which means something only inside one patch, so a row that targets a
// block carries the `patch` id of the patch it was made in and plays there alone; transport and
// take rows (a `[[take]]` row, an `[[osc]]` row with `transport` or a true `take`) are global and
// play everywhere. A block row without `patch` predates scoping and plays nowhere until kept for a
// patch.
//
// A `BindingScope` picks rows:
//   All                 every row (named binding sets, and whenever no scope was set);
//   Patch with id P     P's rows (their `patch` equal to P byte for byte) and the global rows;
//   Patch without an id only the global rows;
//   Unscoped            the block rows without `patch`; no global row.
//
// `edit_scoped` runs a row operation (map.hpp, which knows nothing of patches) on the rows of one
// scope: it splits them out, runs the edit on them alone (so a replace or a removal can only meet
// that scope's rows), stamps the block rows the edit left without `patch` with the scope's id, and
// merges them back behind the other rows: `mapping` and `osc` re-sorted by source and by address,
// `launch`, `randomize` and `take` not, so a scope's launch and randomize rows follow the others.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vesk_midi/map.hpp"

namespace vesk::midi {

struct BindingScope {
  enum class Kind : std::uint8_t { All, Patch, Unscoped };
  Kind kind = Kind::All;
  std::optional<std::string> patch;  // for Patch: the patch id, absent for a patch that has none

  static BindingScope all() { return {}; }
  static BindingScope of_patch(std::optional<std::string> id) { return {Kind::Patch, std::move(id)}; }
  static BindingScope unscoped() { return {Kind::Unscoped, std::nullopt}; }
  bool operator==(const BindingScope&) const = default;
};

// The rows of one kind that belong to the scope and the rest, each in input order (copies).
template <class Row>
using Parted = std::pair<std::vector<Row>, std::vector<Row>>;
Parted<CcMapping> part(const std::vector<CcMapping>& rows, const BindingScope& scope);
Parted<LaunchMapping> part(const std::vector<LaunchMapping>& rows, const BindingScope& scope);
Parted<OscBinding> part(const std::vector<OscBinding>& rows, const BindingScope& scope);
Parted<RandomizeMapping> part(const std::vector<RandomizeMapping>& rows, const BindingScope& scope);
Parted<TakeMapping> part(const std::vector<TakeMapping>& rows, const BindingScope& scope);

// The in-scope rows and the rest, list by list.
std::pair<MidiMap, MidiMap> split(const MidiMap& map, const BindingScope& scope);

// Gives every block row without `patch` a copy of the id (nothing without an id; global OSC rows
// and rows that carry a `patch` keep theirs). Take rows are never stamped.
void stamp(std::vector<CcMapping>& rows, const std::optional<std::string>& patch);
void stamp(std::vector<LaunchMapping>& rows, const std::optional<std::string>& patch);
void stamp(std::vector<OscBinding>& rows, const std::optional<std::string>& patch);
void stamp(std::vector<RandomizeMapping>& rows, const std::optional<std::string>& patch);

// Stamps `in_scope` with the scope's id (Patch with an id only), appends each of its lists behind
// `into`'s and re-sorts `mapping` by source and `osc` by address.
void merge(MidiMap& into, MidiMap in_scope, const BindingScope& scope);

// Runs `edit(MidiMap&)` on the scope's rows of `map` and merges them back; with All on the whole
// map as it is. Returns what the edit returns.
template <class Edit>
auto edit_scoped(MidiMap& map, const BindingScope& scope, Edit&& edit) -> std::invoke_result_t<Edit&, MidiMap&> {
  using R = std::invoke_result_t<Edit&, MidiMap&>;
  if (scope.kind == BindingScope::Kind::All) return edit(map);
  auto [in_scope, rest] = split(map, scope);
  if constexpr (std::is_void_v<R>) {
    edit(in_scope);
    map = std::move(rest);
    merge(map, std::move(in_scope), scope);
  } else {
    R result = edit(in_scope);
    map = std::move(rest);
    merge(map, std::move(in_scope), scope);
    return result;
  }
}

// Whether any row of any list, take rows included, carries this `patch` byte for byte.
bool mentions_patch(const MidiMap& map, std::string_view patch);

// Moves every row of `other` in through the insert-or-replace operations, list by list (`mapping`,
// `launch`, `osc`, `randomize`, `take`), each in its order; rows replaced are dropped.
void adopt(MidiMap& map, MidiMap other);

}  // namespace vesk::midi
