// The editor's binding commands and binding-set commands: rows made from user actions, the
// bookkeeping after each change of the set in force (editor/bindings.hpp), and look-ups over the
// rows in force for the canvas.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "dorvek_midi/message.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_midi/resolve.hpp"
#include "vesk_midi/scope.hpp"

namespace vesk::editor {

namespace {

// A string of nothing but white space gives an empty view; otherwise the result points into the
// caller's text and must not outlive it.
std::string_view trim_space(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// The input range of an OSC knob or macro row, read off the last value heard on its address:
// nothing (the normal 0 to 1) for no value, a value that is not finite or one within 0 to 1.
std::optional<std::array<float, 2>> range_heard(bool heard, float last) {
  if (!heard || !std::isfinite(last) || (last >= 0.0f && last <= 1.0f)) return std::nullopt;
  // For example, -0.3 gives -1 to 1, 64 gives 0 to 127 and 440 gives 0 to 440.
  if (last < 0.0f) return std::array<float, 2>{-1.0f, 1.0f};
  if (last <= 127.0f) return std::array<float, 2>{0.0f, 127.0f};
  return std::array<float, 2>{0.0f, last};
}

// The same word goes into the stored transport row and into the status text, so changing one here
// changes what is written to the bindings.
std::string_view verb_word(OscLearnTarget::Verb verb) {
  switch (verb) {
    case OscLearnTarget::Verb::Play: return "play";
    case OscLearnTarget::Verb::Stop: return "stop";
    case OscLearnTarget::Verb::Toggle: return "toggle";
    case OscLearnTarget::Verb::Tempo: return "tempo";
  }
  return "play";
}

}  // namespace

// ---- Bookkeeping ----

std::string Editor::binding_patch_id() {
  // An id the document already has is returned untouched. Only a document without one gets a fresh
  // id, and the set's scope moves to it at once so that the rows that follow belong to this patch.
  if (document_meta.patch_id) return *document_meta.patch_id;
  std::string id = mint_patch_id();
  document_meta.patch_id = id;
  patch_id_minted = true;
  bindings.set_scope(midi::BindingScope::of_patch(id));
  return id;
}

// The id comes from outside, so it no longer counts as minted here. The scope is read back from
// document_meta because the argument has been moved from.
void Editor::set_document_patch_id(std::optional<std::string> id) {
  document_meta.patch_id = std::move(id);
  patch_id_minted = false;
  bindings.set_scope(midi::BindingScope::of_patch(document_meta.patch_id));
}

// Call this before touching the set: it makes sure the patch has an id and notes the set's name,
// which end_binding_change compares with the name afterwards.
Editor::BindingMark Editor::begin_binding_change() { return {binding_patch_id(), bindings.name()}; }

void Editor::end_binding_change(const BindingMark& mark) {
  // The document's own record of its set is rewritten only when the change gave the set another
  // name, so plain row edits leave it alone.
  if (bindings.name() != mark.name) document_meta.bindings = bindings.name();
  // A minted id starts out in document_meta alone. Once a row mentions it, that row depends on the
  // document keeping the id, hence the flag.
  if (patch_id_minted && midi::mentions_patch(bindings.map(), mark.patch_id)) bindings_dirty = true;
  emit(EditorEvent::BindingsChanged{});
}

// Falls back to the control's number as text, such as "7", when the block or the parameter is not
// in the document.
std::string Editor::param_name(const ParamRef& knob) const {
  if (const NodeRecord* rec = builder.doc().node(knob.node))
    for (const ParamValue& p : rec->params)
      if (p.control == knob.control) return p.name;
  return std::to_string(knob.control.value);
}

std::string Editor::block_label(NodeId node) const {
  if (const NodeRecord* rec = builder.doc().node(node)) return rec->name;
  return midi::node_id_str(node);
}

// ---- Edits of rows ----

void Editor::unbind_osc(std::string_view address, std::string_view target) {
  // The mark is closed even when the edit fails, so BindingsChanged goes out before the status in
  // each case. The result has two layers: an error means the save failed, while false means there
  // was no such row.
  const BindingMark mark = begin_binding_change();
  auto removed = bindings.edit([&](midi::MidiMap& m) { return m.remove_osc(address, target).has_value(); });
  end_binding_change(mark);
  if (!removed) emit(EditorEvent::Status{fmt::format("could not save the OSC bindings: {}", removed.error())});
  else if (*removed) emit(EditorEvent::Status{fmt::format("Unbound OSC {}", address)});
  else emit(EditorEvent::Status{fmt::format("{} was not bound", address)});
}

void Editor::unmap_midi(const ParamRef& knob) {
  const std::string name = param_name(knob);
  const std::string node = midi::node_id_str(knob.node);
  const BindingMark mark = begin_binding_change();
  // Matches on block, control number and name together, and gives the count of rows removed; zero
  // is reported as not mapped rather than as a failure.
  auto removed = bindings.edit([&](midi::MidiMap& m) { return m.unmap_target(node, knob.control.value, name); });
  end_binding_change(mark);
  if (!removed) emit(EditorEvent::Status{fmt::format("could not save the MIDI mappings: {}", removed.error())});
  else if (*removed > 0) emit(EditorEvent::Status{fmt::format("Unmapped MIDI on {}", name)});
  else emit(EditorEvent::Status{fmt::format("{} was not mapped", name)});
}

void Editor::bind_learned(const ParamRef& knob, std::optional<std::string> device, uint16_t source) {
  const std::string name = param_name(knob);
  // The text is built before the row because `device` is moved into the row just below.
  const std::string line = fmt::format("Mapped {} ({}) to {}", dorvek::midi::source_name(source),
                                       device ? std::string_view(*device) : std::string_view("any device"), name);
  midi::CcMapping row{std::move(device), std::nullopt, source, midi::node_id_str(knob.node), name, 1.0f, false};
  const BindingMark mark = begin_binding_change();
  auto stored = bindings.edit([&](midi::MidiMap& m) { m.set(row); });
  end_binding_change(mark);
  if (stored) just_mapped = JustMapped{knob, 0, 0.0};
  // Learning ends whether or not the row could be stored, but the disarm event is sent only if
  // learning was armed, as add_binding also comes through here without it.
  if (midi_learn.armed) {
    midi_learn.armed = false;
    emit(EditorEvent::MidiLearnDisarm{});
  }
  emit(EditorEvent::Status{stored ? line : fmt::format("could not save the MIDI mapping: {}", stored.error())});
}

// The range is guessed from the last value heard, so a sender that has already moved its control
// gets a fitting scale without being asked.
midi::OscBinding Editor::osc_knob_row(std::string_view address, const ParamRef& knob, bool heard, float last) const {
  midi::OscBinding row = midi::OscBinding::knob(address, midi::node_id_str(knob.node), param_name(knob));
  row.range = range_heard(heard, last);
  return row;
}

midi::Line Editor::write_osc_row(const midi::OscBinding& row, std::string text) {
  // Counted before the write and without the row itself, so that rewriting an existing row does
  // not count it twice. With two other rows on the address, the text says it now drives 3 targets.
  size_t others = 0;
  for (const midi::OscBinding& r : bindings.cut().osc)
    if (r.address == row.address && !r.same_row(row)) ++others;
  if (others > 0) text = fmt::format("{} \u2014 {} now drives {} targets", text, row.address, others + 1);
  const BindingMark mark = begin_binding_change();
  auto stored = bindings.edit([&](midi::MidiMap& m) { m.set_osc(row); });
  end_binding_change(mark);
  if (!stored) return dorvek::unexpected(fmt::format("could not save the OSC binding: {}", stored.error()));
  return text;
}

// Returns false without a status when nothing is being learned. A malformed address is reported
// but leaves learning armed, so the next message can still bind.
bool Editor::bind_osc_learned(std::string_view address, bool heard, float last) {
  if (!osc_learn) return false;
  if (auto why = midi::osc_address_error(address)) {
    emit(EditorEvent::Status{fmt::format("can't bind OSC: {}", *why)});
    return false;
  }
  const OscLearnTarget target = *osc_learn;
  midi::OscBinding row;
  row.address = std::string(address);
  std::string text;
  switch (target.kind) {
    case OscLearnTarget::Kind::Knob:
      row = osc_knob_row(address, target.knob, heard, last);
      text = fmt::format("Bound {} to {}", address, param_name(target.knob));
      break;
    case OscLearnTarget::Kind::Launch:
      row.launch = midi::node_id_str(target.node);
      text = fmt::format("Bound {} to {} (launch, next bar)", address, block_label(target.node));
      break;
    case OscLearnTarget::Kind::Randomize:
      row.randomize = midi::node_id_str(target.node);
      row.full_range = target.full_range;
      text = fmt::format("Bound {} to {} {}", address, target.full_range ? "Randomize (full range)" : "Randomize",
                         block_label(target.node));
      break;
    case OscLearnTarget::Kind::Transport:
      row = midi::OscBinding::for_transport(address, verb_word(target.verb));
      text = fmt::format("Bound {} to transport \u00b7 {}", address, verb_word(target.verb));
      break;
    case OscLearnTarget::Kind::Take:
      row.take = true;
      text = fmt::format("Bound {} to the take arm (\u2325R's twin)", address);
      break;
  }
  midi::Line written = write_osc_row(row, std::move(text));
  // From here learning is over even if the write failed; the status then carries the error in
  // place of the success text.
  clear_osc_learn();
  emit(EditorEvent::Status{written ? *written : written.error()});
  return written.has_value();
}

midi::Line Editor::add_binding(bool midi, std::string_view source, const midi::Bindable::Target& target) {
  using Kind = midi::Bindable::Target::Kind;
  // Checked before the split, so a knob that refuses binding is refused for MIDI and OSC alike and
  // the set is not touched.
  if (target.kind == Kind::Knob)
    if (auto why = midi::refusal(builder.doc(), target.knob, *registry))
      return dorvek::unexpected(fmt::format("can't bind: {}", *why));
  if (midi) {
    if (target.kind == Kind::Macro)
      return dorvek::unexpected(fmt::format(
          "a MIDI controller drives a knob \u2014 bind {} over OSC, or MIDI-map the knob it is assigned to",
          midi::macro_name(target.slot)));
    auto number = midi::parse_midi_source(source);
    if (!number) return dorvek::unexpected(number.error());
    // bind_learned posts its own status and returns nothing, so the outcome is read by looking for
    // the new row's key among the rows in force.
    bind_learned(target.knob, std::nullopt, *number);
    const std::string key = midi::midi_row_key(*number);
    for (const midi::BindingRow& row : midi::rows(bindings.cut(), builder.doc(), *registry))
      if (row.key == key) return key;
    return dorvek::unexpected(fmt::format("could not save the MIDI mapping for {}", key));
  }
  // Trimmed before the check, so white space around a typed address does not make it invalid or
  // end up in the row.
  const std::string address(trim_space(source));
  if (auto why = midi::osc_address_error(address)) return dorvek::unexpected(fmt::format("can't bind OSC: {}", *why));
  bool heard = false;
  float last = 0.0f;
  // The first entry for the address decides. One that was seen without a value counts as not
  // heard, and the row then keeps the normal range.
  for (const midi::OscSeen& seen : osc_seen)
    if (seen.address == address) {
      heard = seen.value.has_value();
      last = seen.value.value_or(0.0f);
      break;
    }
  midi::OscBinding row;
  std::string text;
  if (target.kind == Kind::Knob) {
    row = osc_knob_row(address, target.knob, heard, last);
    text = fmt::format("Bound {} to {}", address, param_name(target.knob));
  } else {
    row.address = address;
    row.macro = target.slot;
    row.range = range_heard(heard, last);
    text = fmt::format("Bound {} to {}", address, midi::macro_name(target.slot));
  }
  midi::Line written = write_osc_row(row, std::move(text));
  emit(EditorEvent::Status{written ? *written : written.error()});
  if (!written) return written;
  // On success the caller gets the row's key, not the text, which went out as the status. The key
  // is asked for after the write, when the set in force already holds the row.
  return midi::osc_row_key(bindings.cut(), row);
}

// Covers the same kinds as the switch in bind_osc_learned; a new kind needs a case in both.
std::optional<std::string> Editor::osc_learn_label() const {
  if (!osc_learn) return std::nullopt;
  const OscLearnTarget& t = *osc_learn;
  switch (t.kind) {
    case OscLearnTarget::Kind::Knob:
      return fmt::format("{} \u2014 {}", block_label(t.knob.node), param_name(t.knob));
    case OscLearnTarget::Kind::Launch: return fmt::format("{} (launch)", block_label(t.node));
    case OscLearnTarget::Kind::Randomize:
      return fmt::format("{} ({})", block_label(t.node), t.full_range ? "randomize, full range" : "randomize");
    case OscLearnTarget::Kind::Transport: return fmt::format("transport \u00b7 {}", verb_word(t.verb));
    case OscLearnTarget::Kind::Take: return std::string("the take arm (\u2325R's twin)");
  }
  return std::nullopt;
}

// The one bracket for changes made from outside the class: the step may do anything to the set,
// and BindingsChanged follows even if it changed nothing.
void Editor::with_bindings(const std::function<void(midi::ActiveBindings&)>& step) {
  const BindingMark mark = begin_binding_change();
  step(bindings);
  end_binding_change(mark);
}

// The incoming set may carry another patch's scope, so it is given this document's. Unlike
// load_bindings_named, this neither records the set's name in the document nor emits an event.
void Editor::set_bindings(midi::ActiveBindings set) {
  bindings = std::move(set);
  bindings.set_scope(midi::BindingScope::of_patch(document_meta.patch_id));
}

// ---- Binding sets ----

void Editor::save_bindings() {
  if (!bindings.name()) {
    open_bindings_save_prompt();
    return;
  }
  // A copy, because save_bindings_as takes a view and the set's own name may be rewritten while it
  // saves.
  const std::string name = *bindings.name();
  (void)save_bindings_as(name);
}

midi::Line Editor::save_bindings_as(std::string_view name) {
  // Taken before the save, so a set saved under a new name is seen as renamed and the document
  // starts to refer to it.
  const BindingMark mark = begin_binding_change();
  midi::Line saved = bindings.save_as(name, builder.doc(), *registry);
  end_binding_change(mark);
  emit(EditorEvent::Status{saved ? *saved : saved.error()});
  return saved;
}

midi::Line Editor::load_bindings_named(std::string_view name) {
  // Loaded before the mark is taken: a failed load leaves the current set, the document and its
  // patch id as they were.
  auto loaded = midi::ActiveBindings::load_named(storage, name);
  if (!loaded) {
    emit(EditorEvent::Status{loaded.error()});
    return dorvek::unexpected(loaded.error());
  }
  const BindingMark mark = begin_binding_change();
  // Loading over a named set drops what it held unsaved; the loss is at least recorded.
  if (bindings.name() && bindings.edited())
    std::fprintf(stderr, "vesk: dropped unsaved rows of bindings %s\n", bindings.name()->c_str());
  midi::ActiveBindings next = std::move(*loaded);
  // The scope must be read after begin_binding_change, which may have just minted the patch id and
  // moved the old set's scope to it.
  next.set_scope(bindings.scope());
  bindings = std::move(next);
  end_binding_change(mark);
  std::string label = bindings.label();
  emit(EditorEvent::Status{label});
  return label;
}

// Returns 0 both when the save failed and when there was nothing to clear; only the status tells
// them apart.
size_t Editor::clear_stale_bindings() {
  const BindingMark mark = begin_binding_change();
  auto cleared = bindings.clear_stale(builder.doc(), *registry);
  end_binding_change(mark);
  if (!cleared) {
    emit(EditorEvent::Status{cleared.error()});
    return 0;
  }
  emit(EditorEvent::Status{*cleared > 0
                               ? fmt::format("cleared {} stale binding(s) \u2014 rows this patch had nothing for",
                                             *cleared)
                               : std::string("every binding resolves against this patch")});
  return *cleared;
}

void Editor::follow_document_bindings() {
  // Here the document leads and the set follows, so the begin and end pair is left out: no patch
  // id is minted and the name is not written back. Without a line from follow, no event goes out.
  const std::optional<std::string> name = document_meta.bindings;
  auto line = bindings.follow(name ? std::optional<std::string_view>(*name) : std::nullopt);
  if (!line) return;
  emit(EditorEvent::BindingsChanged{});
  emit(EditorEvent::Status{std::move(*line)});
}

void Editor::open_bindings_save_prompt() {
  // An unnamed set opens the prompt with an empty name; a named one offers its current name.
  save_prompt = SavePrompt{true, SavePrompt::Form::BindingSet, bindings.name().value_or(std::string())};
}

// ---- Look-ups over the rows in force ----

std::optional<midi::OscBinding> Editor::osc_knob_binding(const ParamRef& knob) const {
  // This look-up and the two after it return copies, since a pointer into the set could go stale
  // at the next binding change. The row may have been written by id, number or name, so all are
  // passed.
  const midi::OscBinding* row =
      bindings.cut().osc_targeting(midi::node_id_str(knob.node), knob.control.value, param_name(knob));
  return row ? std::optional(*row) : std::nullopt;
}

std::optional<midi::OscBinding> Editor::osc_launch_binding(NodeId node) const {
  const midi::OscBinding* row = bindings.cut().osc_launching(midi::node_id_str(node), block_label(node));
  return row ? std::optional(*row) : std::nullopt;
}

// The plain and the full-range randomize are separate rows on the same block, so the flag is part
// of the search.
std::optional<midi::OscBinding> Editor::osc_randomize_binding(NodeId node, bool full_range) const {
  const midi::OscBinding* row =
      bindings.cut().osc_randomizing(midi::node_id_str(node), block_label(node), full_range);
  return row ? std::optional(*row) : std::nullopt;
}

std::optional<std::string> Editor::take_binding_label() const {
  const midi::MidiMap& rows = bindings.cut();
  // A MIDI row wins over an OSC one: with both bound, the label shows the controller's name and
  // the OSC address is not reached.
  if (!rows.take.empty()) return dorvek::midi::source_name(rows.take.front().cc);
  for (const midi::OscBinding& row : rows.osc)
    if (row.take) return row.address;
  return std::nullopt;
}

}  // namespace vesk::editor

// ---- Going to a row's block ----

namespace vesk::editor {

midi::Line Editor::reveal_binding(std::string_view key) {
  const std::vector<midi::BindingRow> rows = midi::rows(bindings.cut(), builder.doc(), *registry);
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const midi::BindingRow& r) { return r.key == key; });
  // An unknown key is only returned as an error, with no status, unlike the outcomes below.
  if (row == rows.end()) return dorvek::unexpected(fmt::format("nothing is bound as {}", dorvek::serial::debug_str(key)));
  midi::Line out = fmt::format("{} \u2192 {}", row->source, row->target);
  // A row can name a block that has since been deleted, so the document is asked again before
  // anything moves.
  if (row->node && builder.doc().node(*row->node)) {
    reveal_node(*row->node);
  } else {
    // The row's own reason for dangling is preferred; the general text serves rows that never had
    // a block, such as transport.
    out = dorvek::unexpected(row->dangling ? *row->dangling
                                           : fmt::format("{} \u2192 {} has no block to show", row->source, row->target));
  }
  emit(EditorEvent::Status{out ? *out : out.error()});
  return out;
}

void Editor::reveal_node(NodeId node) {
  const NodeRecord* record = builder.doc().node(node);
  // A block without an owner sits in no scope that could be entered, so there is nothing to show.
  if (record == nullptr || !record->owner) return;
  const NodeId holder = *record->owner;
  // The order matters: the clip is left and the scope changed before selecting, so that selection
  // and framing happen in the scope that holds the block.
  if (open_clip) leave_clip();
  if (holder != current_scope()) {
    if (holder == kRootId) ascend_to(0);
    else enter_scope_of(holder);
  }
  const NodeId chosen[] = {node};
  select_nodes(chosen);
  frame_revealed(node);
}

}  // namespace vesk::editor
