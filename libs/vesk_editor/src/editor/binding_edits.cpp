// The Bindings panel's row edits and the openers of a row's typed fields.

#include "vesk_editor/editor/binding_edits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "vesk_editor/editor.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_node/units.hpp"

namespace vesk::editor {

namespace {

// Queues the outcome's text as the status and hands it back.
midi::Line posted(Editor& e, midi::Line line) {
  // The line goes two ways: as a status event for display, and back to the caller as the result.
  e.emit(EditorEvent::Status{line ? *line : line.error()});
  return line;
}

// One edit through `ActiveBindings::edit`: a failed write of the mapping file is its own failure.
template <class Step>
midi::Line edit_rows(Editor& e, Step&& step) {
  // The line is filled inside the callback, so the dereference at the end relies on with_bindings
  // running its step exactly once. Two results are nested here: the outer one tells whether the
  // file was saved, the inner one is the step's own answer, which may itself be a refusal.
  std::optional<midi::Line> line;
  e.with_bindings([&](midi::ActiveBindings& set) {
    auto done = set.edit(step);
    if (!done) line.emplace(dorvek::unexpected(fmt::format("could not save the bindings: {}", done.error())));
    else line.emplace(std::move(*done));
  });
  return posted(e, std::move(*line));
}

// One of the set's own row operations, its text used unchanged.
template <class Op>
midi::Line set_op(Editor& e, Op&& op) {
  // For operations that already return a finished line, so there is no separate save result to
  // unwrap as in edit_rows.
  std::optional<midi::Line> line;
  e.with_bindings([&](midi::ActiveBindings& set) { line.emplace(op(set)); });
  return posted(e, std::move(*line));
}

// The rows are worked out afresh from the set in force, and the match is moved out because the
// vector ends with this call. A key that no longer names a row gives nothing.
std::optional<midi::BindingRow> row_of(const Editor& e, std::string_view key) {
  std::vector<midi::BindingRow> rows = midi::rows(e.bindings.cut(), e.builder.doc(), *e.registry);
  auto it = std::find_if(rows.begin(), rows.end(), [&](const midi::BindingRow& r) { return r.key == key; });
  if (it == rows.end()) return std::nullopt;
  return std::move(*it);
}

// The entry carries no block and its target does not name the row, so the row's key is kept beside
// it in the panel's typing field.
void open_entry(Editor& e, std::string_view key, std::string text, controls::field::Target target) {
  e.entry = controls::field::OpenEntry{std::move(text), std::move(target), NodeId{}, true};
  e.bindings_panel.typing = std::string(key);
}

}  // namespace

midi::Line remove_binding(Editor& e, std::string_view key) {
  return set_op(e, [&](midi::ActiveBindings& set) { return set.remove_row(key); });
}

midi::Line set_binding_range(Editor& e, std::string_view key, float low, float high) {
  return edit_rows(e, [&](midi::MidiMap& m) { return midi::set_range(m, key, low, high); });
}

midi::Line set_binding_scale(Editor& e, std::string_view key, float scale) {
  return edit_rows(e, [&](midi::MidiMap& m) { return midi::set_scale(m, key, scale); });
}

midi::Line set_binding_address(Editor& e, std::string_view key, std::string_view address) {
  const Document& doc = e.builder.doc();
  return edit_rows(e, [&](midi::MidiMap& m) { return midi::set_address(m, doc, *e.registry, key, address); });
}

// The text is parsed before the set is touched: a bad source only posts its error, with no write
// and no BindingsChanged event.
midi::Line set_binding_controller(Editor& e, std::string_view key, std::string_view text) {
  auto source = midi::parse_midi_source_at(text);
  if (!source) return posted(e, dorvek::unexpected(source.error()));
  const Document& doc = e.builder.doc();
  // A named local, because the edit below is handed a view into this string.
  const std::string device = source->second.value_or(std::string());
  return edit_rows(e, [&](midi::MidiMap& m) {
    return midi::set_midi_source(m, doc, *e.registry, key, source->first, std::string_view(device));
  });
}

midi::Line keep_binding_for_patch(Editor& e, std::string_view key) {
  return set_op(e, [&](midi::ActiveBindings& set) { return set.keep_for_patch(key); });
}

midi::Line clear_unscoped_bindings(Editor& e) {
  return set_op(e, [](midi::ActiveBindings& set) { return set.clear_unscoped(); });
}

// Opens nothing and returns false when the row is gone or has no span. A Range row is seeded with
// the end that `high` picks; a Scale row has one figure, so its seed is the same for either.
bool begin_binding_range_edit(Editor& e, std::string_view key, bool high) {
  const std::optional<midi::BindingRow> row = row_of(e, key);
  if (!row) return false;
  std::string seed;
  switch (row->span.kind) {
    case midi::RowSpan::Kind::None: return false;
    case midi::RowSpan::Kind::Range: seed = midi::fmt_num(high ? row->span.high : row->span.low); break;
    case midi::RowSpan::Kind::Scale: seed = units::format(Unit::Percent, row->span.fraction); break;
  }
  open_entry(e, key, std::move(seed), {controls::field::Target::BindingSpan{high}});
  return true;
}

bool begin_binding_source_edit(Editor& e, std::string_view key, bool midi) {
  const std::optional<midi::BindingRow> row = row_of(e, key);
  if (!row) return false;
  // The caller says which kind of field it expects; a row of the other kind is turned away, so an
  // OSC address is never opened as a MIDI source or the reverse.
  const bool is_midi = row->input != midi::RowInput::Osc;
  if (is_midi != midi) return false;
  std::string seed = is_midi && row->cc ? midi::midi_source_text(*row->cc, row->device) : row->source;
  open_entry(e, key, std::move(seed), {controls::field::Target::BindingSource{}});
  return true;
}

}  // namespace vesk::editor
