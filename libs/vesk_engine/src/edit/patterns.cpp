// Pattern commands: selecting, adding, duplicating, deleting and renaming the patterns of a
// pattern player's bank. Every command tests before its first change.

#include <algorithm>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/labels.hpp"
#include "vesk_node/registry.hpp"

namespace vesk {

namespace {

ApplyError pattern_error(std::string text) { return ApplyError{ApplyError::Pattern{std::move(text)}}; }

ApplyError name_taken(std::string_view name) {
  return pattern_error(fmt::format("this block already has a pattern named {}", dorvek::serial::debug_str(name)));
}

}  // namespace

// The shared body of adding and duplicating. It opens a bank on a block that has none, puts the
// new pattern in a free slot and selects it.
dorvek::Result<dorvek::Ok, ApplyError> GraphBuilder::grow_pattern(NodeId node, const std::optional<std::string>& name,
                                                                  bool duplicate) {
  const NodeRecord* record = doc().node(node);
  if (!record) return dorvek::unexpected(ApplyError{ApplyError::UnknownNode{node}});
  if (!registry_->banks(record->kind))
    return dorvek::unexpected(pattern_error(fmt::format(
        "{} holds no pattern bank — banks live on the pattern players (sequencer, note_seq, clip)", record->kind)));

  const auto taken_slots = record->pattern_slots();
  if (taken_slots.size() >= kMaxPatterns)
    return dorvek::unexpected(pattern_error(fmt::format("a bank holds at most {} patterns", kMaxPatterns)));
  std::vector<std::string> taken;
  for (const auto& [slot, pattern] : taken_slots) taken.push_back(pattern);

  std::string new_name;
  if (name) {
    auto accepted = pattern_name_ok(*name);
    if (!accepted) return dorvek::unexpected(std::move(accepted.error()));
    // The comparison uses the form pattern_name_ok returned, which is also the one stored, rather
    // than the raw input.
    if (std::find(taken.begin(), taken.end(), *accepted) != taken.end())
      return dorvek::unexpected(name_taken(*accepted));
    new_name = std::move(*accepted);
  } else {
    new_name = default_pattern_name(taken);
  }

  PatternSlot fresh;
  fresh.name = new_name;
  if (duplicate) {
    // A duplicate copies the content held directly on the record, which is that of the selected
    // pattern. The stashed ones are kept in record->patterns.
    fresh.arrays = record->arrays;
    fresh.sequences = record->sequences;
    fresh.notes = record->notes;
  } else {
    default_content(record->kind, fresh.arrays, fresh.notes);
  }

  const bool bankless = record->pattern_name.empty();
  // The selected slot after the bank is open: slot 0 when it opens now.
  const uint32_t selected = bankless ? 0 : record->pattern;
  // Finds the lowest free slot. The selected pattern is not among the stashed ones, so it needs
  // its own test. Example: with slot 1 selected and slots 0 and 3 stashed, the new pattern gets
  // slot 2. A block without a bank keeps its content in slot 0, and the new pattern gets slot 1.
  uint32_t slot = 0;
  auto occupied = [&](uint32_t s) {
    if (s == selected) return true;
    return std::any_of(record->patterns.begin(), record->patterns.end(),
                       [&](const PatternSlot& p) { return p.slot == s; });
  };
  while (slot < kMaxPatterns && occupied(slot)) ++slot;
  DORVEK_ASSERT(slot < kMaxPatterns, "occupied < MAX_PATTERNS");
  fresh.slot = slot;

  // All that is needed from the record has been read into locals by now, and it is not used after
  // this point.
  Document& d = exclusive();
  // The bank must be open before a slot is added, so that the existing content has a name and slot
  // 0 to be stashed under when the new pattern is selected.
  if (bankless) {
    // The existing content takes the first digit name the new pattern does not use.
    const bool opened = d.open_bank(node, 0, default_pattern_name({new_name}));
    DORVEK_ASSERT(opened, "bankless");
  }
  const bool inserted = d.insert_pattern_slot(node, std::move(fresh));
  DORVEK_ASSERT(inserted, "node resolved");
  const bool selected_new = d.select_pattern(node, slot).has_value();
  DORVEK_ASSERT(selected_new, "just inserted");
  return dorvek::Ok{};
}

// Expects one of the five pattern commands, and any other ends in the fatal call at the bottom.
// Failures are returned before the document is touched, so the asserts after each change only
// confirm what was already checked.
ApplyResult GraphBuilder::apply_pattern_command(const EditCommand& command) {
  using E = ApplyError;
  auto fail = [](E e) -> ApplyResult { return dorvek::unexpected(std::move(e)); };
  const Applied done{Applied::Done{}};

  if (const auto* c = std::get_if<cmd::SelectPattern>(&command)) {
    const NodeRecord* record = doc().node(c->node);
    if (!record) return fail(E::UnknownNode{c->node});
    const auto slot = record->pattern_slot_of(c->name);
    if (!slot) return fail(no_pattern(*record, c->name));
    if (*slot == record->pattern) return done;  // already playing: nothing to change
    const bool selected = exclusive().select_pattern(c->node, *slot).has_value();
    DORVEK_ASSERT(selected, "slot just resolved");
    return done;
  }

  if (const auto* c = std::get_if<cmd::AddPattern>(&command)) {
    auto grown = grow_pattern(c->node, c->name, false);
    if (!grown) return fail(std::move(grown.error()));
    return done;
  }

  if (const auto* c = std::get_if<cmd::DuplicatePattern>(&command)) {
    auto grown = grow_pattern(c->node, c->name, true);
    if (!grown) return fail(std::move(grown.error()));
    return done;
  }

  if (const auto* c = std::get_if<cmd::RemovePattern>(&command)) {
    const NodeRecord* record = doc().node(c->node);
    if (!record) return fail(E::UnknownNode{c->node});
    const auto slot = record->pattern_slot_of(c->name);
    if (!slot) return fail(no_pattern(*record, c->name));
    const bool is_selected = !record->pattern_name.empty() && *slot == record->pattern;
    const bool alone = record->patterns.empty();
    // Read before the document is changed, like the two flags above, because the selection may
    // move below.
    const uint32_t first_stashed = alone ? 0 : record->patterns.front().slot;
    Document& d = exclusive();
    if (is_selected) {
      // With no stashed pattern to move to, the bank itself is cleared instead of a slot being
      // removed.
      if (alone) {
        const bool cleared = d.clear_bank(c->node);
        DORVEK_ASSERT(cleared, "bank of one");
        return done;
      }
      // Only a stashed slot can be removed, so the selected one has to be stashed first. Example:
      // with slot 2 selected and slots 0 and 1 stashed, slot 0 is selected, which stashes slot 2,
      // and then slot 2 is removed.
      const bool moved = d.select_pattern(c->node, first_stashed).has_value();
      DORVEK_ASSERT(moved, "slot exists");
    }
    const bool removed = d.remove_pattern_slot(c->node, *slot).has_value();
    DORVEK_ASSERT(removed, "stashed by now");
    return done;
  }

  if (const auto* c = std::get_if<cmd::RenamePattern>(&command)) {
    auto to = pattern_name_ok(c->to);
    if (!to) return fail(std::move(to.error()));
    const NodeRecord* record = doc().node(c->node);
    if (!record) return fail(E::UnknownNode{c->node});
    const auto slot = record->pattern_slot_of(c->from);
    if (!slot) return fail(no_pattern(*record, c->from));
    // Must come before the check for a taken name, or renaming a pattern to its own name would be
    // refused as a clash with itself.
    if (c->from == *to) return done;
    if (record->pattern_slot_of(*to)) return fail(name_taken(*to));
    Document& d = exclusive();
    const bool renamed = d.set_pattern_name(c->node, *slot, *to).has_value();
    DORVEK_ASSERT(renamed, "slot just resolved");
    // Launches of this node's pattern follow the new name, so no scene is stranded by a rename.
    for (size_t i = 0; i < d.scenes.size(); ++i) {
      // Works on a copy and hands it back through replace_scene only if a launch changed, so
      // scenes that don't mention the pattern are not rewritten.
      Scene scene = d.scenes[i];
      bool changed = false;
      for (Launch& l : scene.actions) {
        // Both the node and the old name must match. Another block may have a pattern of the same
        // name, and its launches stay as they are.
        if (l.target.kind == LaunchTarget::Kind::Node && l.target.node == c->node &&
            l.state.kind == LaunchState::Kind::Pattern && l.state.pattern == c->from) {
          l.state.pattern = *to;
          changed = true;
        }
      }
      if (changed) d.replace_scene(i, std::move(scene));
    }
    return done;
  }

  dorvek::fatal("a pattern command");
}

}  // namespace vesk
