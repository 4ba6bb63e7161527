// The settings window's state and its sections: Audio, MIDI, Link and Library.

#include "vesk_gui/settings.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

#include "vesk_editor/editor/lines.hpp"
#include "vesk_gui/audio.hpp"
#include "vesk_gui/config.hpp"
#include "vesk_gui/midi.hpp"
#include "vesk_gui/midi_clock.hpp"
#include "vesk_library/prefs.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_midi/output.hpp"
#include "vesk_ui/tooltip.hpp"

namespace vesk::gui {

namespace {

using dialog::kError;
using dialog::kLabel;
using dialog::kLabelWidth;
using dialog::kRowHeight;
using dialog::kValue;

constexpr std::string_view kSpace = " \t\r\n\v\f";

// Blank text has to return early, because substr throws when its start is npos.
std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Takes 0xRRGGBB and makes it opaque: 0xFF8000 becomes red 255, green 128, blue 0.
ImU32 col(uint32_t rgb) { return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255); }

// A single-line text field over a std::string, grown as it is typed into.
int grow(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    // Resizing may move the string's storage, so Buf has to be pointed at it again before ImGui
    // writes on.
    text->resize(static_cast<size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

// The size given to ImGui is the capacity plus one for the terminating null. The string's length
// follows the typing only through grow, so the resize flag and the callback belong together.
bool text_field(const char* id, std::string& text, const char* hint = nullptr) {
  const ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
  if (hint != nullptr)
    return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, flags, &grow, &text);
  return ImGui::InputText(id, text.data(), text.capacity() + 1, flags, &grow, &text);
}

// The keys it names as this keyboard has them.
void tooltip(const char* text, bool disabled = false) {
  // ImGui reports a disabled item as not hovered unless asked, so a greyed button needs disabled
  // set to show its tip.
  if (ImGui::IsItemHovered(disabled ? ImGuiHoveredFlags_AllowWhenDisabled : ImGuiHoveredFlags_None))
    ImGui::SetTooltip("%s", editor::keys_named(text).c_str());
}

// A row's 104 × 20 label cell, its text at the left, centred; the row's controls follow.
void row(const dialog::Fonts& fonts, std::string_view label) {
  // The position is taken before Dummy reserves the cell and moves the cursor on; the text is then
  // drawn over that cell.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kLabelWidth, kRowHeight));
  if (!label.empty()) {
    ImFont* font = fonts.body != nullptr ? fonts.body : ImGui::GetFont();
    const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, label.data(), label.data() + label.size());
    // Long labels such as MIDI port names are cut 4 pixels before the cell ends, so they do not
    // run into the control.
    ImGui::PushClipRect(at, ImVec2(at.x + kLabelWidth - 4.0f, at.y + kRowHeight), true);
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, col(kLabel));
    ImGui::RenderText(ImVec2(at.x, std::floor(at.y + (kRowHeight - size.y) * 0.5f)), label.data(),
                      label.data() + label.size(), false);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::PopClipRect();
  }
  // Zero spacing puts the control exactly at kLabelWidth, which lines up the controls of all rows.
  ImGui::SameLine(0.0f, 0.0f);
}

// Text in a row, level with the row's frames.
void row_text(std::string_view text, ImFont* font, uint32_t colour) {
  ImGui::AlignTextToFramePadding();
  dialog::inline_text(text, font, colour);
}

// Fills the rest of the row within limits: 1000 left gives 640, and 30 left gives 80.
float combo_width() { return std::clamp(ImGui::GetContentRegionAvail().x, 80.0f, 640.0f); }

// A port field 56 wide: on leaving it, a port that reads and differs from the current one; text
// that does not read is replaced by the current port, a port that reads stays as typed.
std::optional<uint16_t> port_field(const char* id, std::string& text, uint16_t current) {
  ImGui::SetNextItemWidth(56.0f);
  text_field(id, text);
  // True only in the frame the field loses focus, so a caller gets a typed port once and not on
  // each keystroke. It asks about the last item, so no other item may come between it and
  // text_field.
  if (!ImGui::IsItemDeactivated()) return std::nullopt;
  const std::optional<uint16_t> port = read_port(text);
  if (!port) {
    text = std::to_string(current);
    return std::nullopt;
  }
  // With 9000 current, typing "+9000" changes nothing, while "9001" is returned for the caller to
  // pass on.
  if (*port == current) return std::nullopt;
  return port;
}

// Compares the paths part by part and skips empty parts, so "/a/b/" equals "/a/b". The disk is not
// consulted: a link and its target count as different folders.
bool same_folder(const fs::path& a, const fs::path& b) {
  auto parts = [](const fs::path& p) {
    std::vector<fs::path> out;
    for (const fs::path& part : p)
      if (!part.empty()) out.push_back(part);
    return out;
  };
  return parts(a) == parts(b);
}

}  // namespace

// ---- Values ----

AudioSnapshot AudioSnapshot::of(audio::Audio& audio) {
  // Copies out what the panel shows, so drawing does not need the audio object. Without a MIDI
  // input object midi_inputs stays empty, which the MIDI section shows as no input open.
  AudioSnapshot s;
  s.device = audio.device_name();
  s.sample_rate = audio.sample_rate();
  s.input_line = audio.input_status();
  s.clock_line = audio.midi_clock().status();
  if (const MidiIn* midi = audio.midi()) s.midi_inputs = midi->port_names();
  return s;
}

std::string rate_text(float sample_rate) {
  const float khz = sample_rate / 1000.0f;
  const float whole = std::round(khz);
  // Rates within 0.05 kHz of a whole number drop the decimal: 48000 gives "48 kHz", 44100 is 0.1
  // away and gives "44.1 kHz".
  if (std::fabs(khz - whole) <= 0.05f) return fmt::format("{:.0f} kHz", whole);
  return fmt::format("{:.1f} kHz", khz);
}

std::string offset_text_of(double ms) {
  // Has to come before the clamp, which would let a NaN through.
  if (!std::isfinite(ms)) ms = 0.0;
  ms = std::clamp(ms, -200.0, 200.0);
  if (ms == 0.0) ms = 0.0;  // no "-0"
  // Whole values print bare and others with one decimal: 12 gives "12", 12.34 gives "12.3".
  if (ms == std::trunc(ms)) return fmt::format("{:.0f}", ms);
  return fmt::format("{:.1f}", ms);
}

// Accepts what a person would type: " +12.5 ms " is trimmed, loses "ms", is trimmed again, loses
// the plus and reads as 12.5. The range is not checked here; link_section clamps the result.
std::optional<double> read_offset(std::string_view text) {
  text = trim(text);
  while (text.size() >= 2 && text.substr(text.size() - 2) == "ms") text.remove_suffix(2);
  text = trim(text);
  // from_chars does not accept a leading plus, so it is taken off first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, which refuses "12abc". The finite test is needed because
  // from_chars also reads "inf" and "nan".
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Digits only, after an optional plus. "65535" reads, while "65536" overflows uint16_t, which
// from_chars reports as an error, so it gives nothing. "0" reads as port 0.
std::optional<uint16_t> read_port(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint16_t port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

// ---- The folder picker ----

void FolderPick::start(std::shared_ptr<Dialogs> dialogs, DialogRequest request) {
  // One dialog at a time: a second start is ignored until take has handed out the first answer and
  // cleared slot_.
  if (slot_ || !dialogs) return;
  // Shared by this object and the thread, so the thread still has somewhere to write if the picker
  // is destroyed while the dialog shows.
  auto slot = std::make_shared<Slot>();
  slot_ = slot;
  // Detached: a dialog still showing when the program ends goes with it.
  std::thread([slot, dialogs = std::move(dialogs), request = std::move(request)] {
    // Runs before the lock is taken, so take does not wait for an open dialog; the lock covers
    // only the handing over of the answer.
    DialogAnswer answer = dialogs->show(request);
    std::lock_guard lock(slot->mutex);
    slot->answer = std::move(answer);
  }).detach();
}

// Meant to be polled, as panel does once a frame. It gives nothing while no dialog was started or
// none has answered, and hands out an answer once.
std::optional<DialogAnswer> FolderPick::take() {
  if (!slot_) return std::nullopt;
  // Held past the lock: once the dialog's thread has ended, the last owner of the slot (and of the
  // mutex the lock unlocks) is this one.
  const std::shared_ptr<Slot> slot = slot_;
  std::lock_guard lock(slot->mutex);
  if (!slot->answer) return std::nullopt;
  slot_.reset();
  return std::move(slot->answer);
}

// ---- The state ----

Settings Settings::load(storage::Storage storage) {
  // The parameter is moved from here, so everything below must read through s.storage.
  Settings s(std::move(storage));
  const Config config = Config::load(s.storage);
  s.output_device = config.output_device;
  s.input_device = config.input_device;
  s.midi_clock_out = config.midi_clock_out;
  s.midi_channel = config.midi_channel;
  s.audio_out = config.audio_out;
  // If the library does not open, the root keeps its initial value and loading goes on.
  if (auto library = userlib::UserLibrary::open(s.storage)) s.library_root = library->root;
  s.creator = prefs::Prefs::load(s.storage).creator_or_blank();
  // The port and offset fields are edited as text, so they start as text made from the stored
  // numbers.
  s.mcp_port_text = std::to_string(config.mcp.port);
  s.osc_port_text = std::to_string(config.osc.port);
  s.offset_text = offset_text_of(config.link.offset_ms);
  s.bindings_label = midi::ActiveBindings::from_map(s.storage, {}).label();
  return s;
}

// Refreshes what may have changed while the window was closed. The panel draws from these lists
// and does not query the devices itself, so this has to run before the lists can be current.
void Settings::show(dorvek::audio::DeviceLayer& devices, dorvek::midi::MidiSystem& midi) {
  open = true;
  output_devices = dorvek::audio::output_device_names(devices);
  input_devices = dorvek::audio::input_device_names(devices);
  midi_outputs = midi::output::output_port_names(midi);
  creator = prefs::Prefs::load(storage).creator_or_blank();
  audio_out = Config::load(storage).audio_out;
  recount();
}

void Settings::recount() {
  auto library = userlib::UserLibrary::open(storage);
  // On failure the last known root and shelves stay in place, and no error is shown from here.
  if (!library) return;
  library_root = library->root;
  shelves = library->shelves();
}

// An empty root asks for the platform default. The members change only after the new root has been
// stored, so on failure the old folder stays shown beside the error.
void Settings::set_root(std::optional<fs::path> root) {
  auto stored = userlib::set_library_root(storage, std::move(root));
  if (!stored) {
    library_error = stored.error();
    return;
  }
  library_root = *stored;
  // Raised here and not lowered in this code; whoever reacts to the new root has to reset it.
  root_changed = true;
  library_error.reset();
  recount();
}

// ---- The panel ----

DeviceChange Settings::panel(const PanelInput& in) {
  dialog::style(ImGui::GetStyle());
  // Gathers what the user asked for in this frame; untouched controls leave their field unset.
  // Device, Link, OSC and server changes are only requested this way, while the library folder and
  // the creator are stored directly by their section.
  DeviceChange change;
  // A folder the picker brought back since the last frame.
  if (std::optional<DialogAnswer> answer = folder_pick.take()) {
    // Only the first path counts. An answer with neither paths nor a notice, as from a cancelled
    // dialog, changes nothing.
    if (!answer->paths.empty()) set_root(answer->paths.front());
    else if (answer->notice) library_error = *answer->notice;
  }
  const dialog::Fonts& fonts = *in.fonts;
  // The titles are matched as text below, so a title added to sections() needs a branch here too,
  // or its section is drawn empty.
  for (const std::string_view title : sections()) {
    dialog::section(fonts, title, [&] {
      if (title == "Audio") audio_section(in, change);
      else if (title == "MIDI") midi_section(in, change);
      else if (title == "Link") link_section(in, change);
      else if (title == "OSC") osc_section(in, change);
      else if (title == "Library") library_section(in);
      else if (title == "Agent") agent_section(in, change);
    });
  }
  return change;
}

// Link, OSC and Agent are listed only while their status is present. Their sections dereference
// that status unchecked and rely on this test.
std::vector<std::string_view> Settings::sections() const {
  std::vector<std::string_view> out = {"Audio", "MIDI"};
  if (link) out.emplace_back("Link");
  if (osc) out.emplace_back("OSC");
  out.emplace_back("Library");
  if (mcp) out.emplace_back("Agent");
  return out;
}

std::optional<Choice> device_combo(const char* id, const std::vector<std::string>& names, const Choice& current,
                                   const char* default_label) {
  // Two levels of empty: an empty result means nothing was picked, and a result holding an empty
  // Choice means the default entry was picked.
  std::optional<Choice> picked;
  ImGui::SetNextItemWidth(combo_width());
  dialog::limit_next_list();
  const std::string label = std::string("##") + id;
  // The current name is shown even when it is not in names, as with an unplugged device; then no
  // entry is marked as selected.
  if (ImGui::BeginCombo(label.c_str(), current ? current->c_str() : default_label)) {
    // Picking the entry that is already current reports nothing, here and in the loop, so a caller
    // sees real changes only.
    if (ImGui::Selectable(default_label, !current) && current) picked = Choice{};
    for (size_t i = 0; i < names.size(); ++i) {
      const bool selected = current && *current == names[i];
      // The index keeps two devices with the same name apart for ImGui.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(names[i].c_str(), selected) && !selected) picked = Choice{names[i]};
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return picked;
}

void Settings::audio_section(const PanelInput& in, DeviceChange& change) {
  const dialog::Fonts& fonts = *in.fonts;
  row(fonts, "Output");
  // Only the request is recorded; output_device, which the combo shows, is not changed here.
  if (auto pick = device_combo("settings-output-device", output_devices, output_device, "System default"))
    change.output = std::move(*pick);
  // These rows come from the config as show last read it.
  for (const editor::shell::OutputBinding& binding : audio_out)
    dialog::hint(fonts, fmt::format("{} \u2192 {} \u00b7 {}", binding.port, binding.device, binding.pair()), kLabel);
  if (audio_out.empty()) dialog::hint(fonts, "every output port plays its default pair on this device", kLabel);
  dialog::hint(fonts, "each root audio_out picks its device and channel pair from its right-click menu", kLabel);
  row(fonts, "Input");
  if (auto pick = device_combo("settings-input-device", input_devices, input_device, "System default"))
    change.input = std::move(*pick);
  dialog::hint(fonts, in.audio ? std::string_view(in.audio->input_line) : audio::kNoAudioIn, kLabel);
  row(fonts, "Engine");
  if (in.audio) row_text(fmt::format("{} \u00b7 {}", in.audio->device, rate_text(in.audio->sample_rate)), fonts.body, kValue);
  else row_text("audio not running", fonts.hint, kLabel);
}

void Settings::midi_section(const PanelInput& in, DeviceChange& change) {
  const dialog::Fonts& fonts = *in.fonts;
  row(fonts, "Clock out");
  if (auto pick = device_combo("settings-midi-clock-out", midi_outputs, midi_clock_out, "Off"))
    change.clock_out = std::move(*pick);
  dialog::hint(fonts, in.audio ? std::string_view(in.audio->clock_line) : "MIDI clock off", kLabel);
  // Static, so that the choice below can refer to a lasting empty list and no vector is copied
  // each frame.
  static const std::vector<std::string> kNone;
  midi_channel_rows(in, in.audio ? in.audio->midi_inputs : kNone, change);
  bindings_row(in, change);
}

void Settings::midi_channel_rows(const PanelInput& in, const std::vector<std::string>& inputs, DeviceChange& change) {
  const dialog::Fonts& fonts = *in.fonts;
  row(fonts, "Channel");
  if (inputs.empty()) {
    row_text("no MIDI input open", fonts.hint, kLabel);
    return;
  }
  row_text("which channel each controller's notes arrive on", fonts.hint, kLabel);
  // Entry 0 is "as sent" and entries 1 to 16 are the channels as people number them, so the index
  // doubles as the channel number. Built once.
  static const std::array<std::string, 17> kEntries = [] {
    std::array<std::string, 17> e;
    e[0] = "as sent";
    for (int c = 1; c <= 16; ++c) e[static_cast<size_t>(c)] = std::to_string(c);
    return e;
  }();
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string& port = inputs[i];
    row(fonts, port);
    const std::optional<uint8_t> current = midi::stream_override(midi_channel, port);
    // The override counts channels from 0: an override of 9 shows entry 10, and no override shows
    // entry 0.
    const size_t shown = current ? static_cast<size_t>(*current) + 1 : 0;
    ImGui::SetNextItemWidth(combo_width());
    dialog::limit_next_list();
    const std::string id = "##settings-midi-channel" + std::to_string(i);
    if (ImGui::BeginCombo(id.c_str(), kEntries[shown].c_str())) {
      for (size_t e = 0; e < kEntries.size(); ++e) {
        if (ImGui::Selectable(kEntries[e].c_str(), e == shown) && e != shown) {
          // The way back: picking entry 10 passes 9, and set_midi_channel stores 10 in the row.
          set_midi_channel(port, e == 0 ? std::nullopt : std::optional<uint8_t>(static_cast<uint8_t>(e - 1)));
          // The whole list is sent, not just the changed row, and it has to be taken after
          // set_midi_channel has updated it.
          change.midi_channel = midi_channel;
        }
      }
      ImGui::EndCombo();
    }
  }
}

void Settings::set_midi_channel(std::string_view port, std::optional<uint8_t> channel) {
  // Dropping all rows that name the port first means at most the new one remains; without a
  // channel the port goes back to "as sent".
  std::erase_if(midi_channel, [&](const midi::MidiChannel& row) { return row.names(port); });
  if (channel) midi_channel.push_back(midi::MidiChannel{std::string(port), static_cast<uint8_t>(*channel + 1)});
}

void Settings::bindings_row(const PanelInput& in, DeviceChange& change) {
  const dialog::Fonts& fonts = *in.fonts;
  row(fonts, "Bindings");
  std::string_view name = bindings_label;
  // The row already carries the label, so the 10 characters of "bindings: " are cut from the name.
  if (name.starts_with("bindings: ")) name.remove_prefix(10);
  row_text(fmt::format("{} \u00b7 {} {}", name, binding_rows, binding_rows == 1 ? "row" : "rows"), fonts.body, kValue);
  row(fonts, "");
  ImGui::BeginGroup();
  ImGui::SetNextItemWidth(96.0f);
  dialog::limit_next_list();
  // The fixed preview makes this combo a menu: no entry is marked as current, so the same set can
  // be loaded again.
  if (ImGui::BeginCombo("##settings-midi-bindings", "Load\u2026")) {
    const userlib::Shelf* shelf = nullptr;
    for (const userlib::Shelf& s : shelves)
      if (s.kind == LibraryKind::bindings) shelf = &s;
    if (shelf == nullptr || shelf->names.empty()) {
      ImGui::TextUnformatted("nothing saved yet \u2014 Save as\u2026 puts a set on the shelf");
    } else {
      for (size_t i = 0; i < shelf->names.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(shelf->names[i].c_str(), false))
          change.bindings = BindingAction{BindingAction::Kind::Load, shelf->names[i]};
        ImGui::PopID();
      }
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  // Save needs a name to write under. The tooltip below passes true so that the reason can be read
  // while the button is grey.
  ImGui::BeginDisabled(!set_named);
  if (ImGui::Button("Save")) change.bindings = BindingAction{BindingAction::Kind::Save, {}};
  ImGui::EndDisabled();
  tooltip(set_named ? "write the active set back under its name" : "the default set saves itself; Save as\u2026 names it",
          true);
  ImGui::SameLine();
  if (ImGui::Button("Save as\u2026")) change.bindings = BindingAction{BindingAction::Kind::SaveAs, {}};
  tooltip("save the active set on the bindings shelf; the patch remembers it");
  ImGui::SameLine();
  if (ImGui::Button("Clear stale")) change.bindings = BindingAction{BindingAction::Kind::ClearStale, {}};
  tooltip("drop every row that reaches nothing in the open patch");
  ImGui::EndGroup();
  dialog::hint(fonts, "the controller layout this patch plays with", kLabel);
}

void Settings::link_section(const PanelInput& in, DeviceChange& change) {
  const dialog::Fonts& fonts = *in.fonts;
  const link::LinkStatus& status = *link;
  row(fonts, "Session");
  // A local copy: the click only sends a request, and the box shows status.running again in the
  // next frame.
  bool on = status.running;
  if (ImGui::Checkbox("join the session", &on)) change.link_enabled = on;
  tooltip("share tempo and start/stop with every Ableton Link app on the network \u2014 and on this machine");
  if (status.failure) dialog::hint(fonts, *status.failure, kError);
  else dialog::hint(fonts, status.line(), kLabel);
  row(fonts, "Offset");
  // Follows the status while nobody types. offset_editing still holds the previous frame's state,
  // so in the frame the field is left the typed text is not overwritten before it is read below.
  if (!offset_editing) offset_text = offset_text_of(status.offset_ms);
  ImGui::SetNextItemWidth(56.0f);
  text_field("##settings-link-offset", offset_text);
  tooltip("output latency the system does not report \u2014 Bluetooth, AirPlay, an external converter \u2014 in "
          "milliseconds, -200 to 200. Positive plays earlier.");
  if (ImGui::IsItemDeactivated()) {
    if (std::optional<double> typed = read_offset(offset_text)) {
      // A value out of range is pulled in, not refused: "250 ms" becomes 200, and the field is
      // rewritten to match. A request goes out only when the clamped value differs from the
      // current offset.
      const double clamped = std::clamp(*typed, -200.0, 200.0);
      if (clamped != status.offset_ms || std::isnan(status.offset_ms)) change.link_offset_ms = clamped;
      offset_text = offset_text_of(clamped);
    } else {
      // Text that does not read is replaced by the offset in force.
      offset_text = offset_text_of(status.offset_ms);
    }
  }
  // ImGui answers for the last item, so this must be read before the "ms" text adds another one.
  offset_editing = ImGui::IsItemActive();
  ImGui::SameLine();
  row_text("ms", fonts.body, kValue);
  dialog::hint(fonts, status.compensation_line(), kLabel);
}

void Settings::library_section(const PanelInput& in) {
  const dialog::Fonts& fonts = *in.fonts;
  row(fonts, "Folder");
  dialog::copyable(fonts, storage::shown(library_root), "where everything you save lives", folder_copied_at, in.now);
  row(fonts, "");
  ImGui::BeginGroup();
  if (ImGui::Button("Show in Files")) {
    // library_error is one line shared by the folder, picker and creator actions, so the latest
    // result replaces or clears the one before.
    auto revealed = userlib::reveal(storage, library_root, in.opener);
    if (revealed) library_error.reset();
    else library_error = revealed.error();
  }
  tooltip("open the library root in the file manager");
  ImGui::SameLine();
  // Grey while a dialog is up, since start would ignore the click anyway. The answer arrives in a
  // later frame, through take at the top of panel.
  ImGui::BeginDisabled(folder_pick.running() || !in.dialogs);
  if (ImGui::Button("Choose\u2026")) {
    DialogRequest request;
    request.kind = DialogRequest::Kind::PickFolder;
    request.title = "Library folder";
    if (!library_root.empty()) request.folder = library_root;
    folder_pick.start(in.dialogs, std::move(request));
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  const std::optional<fs::path> fallback = userlib::default_root(storage);
  // Disabled when the default is already in use. If no default can be found, the button stays
  // enabled and set_root reports any failure.
  ImGui::BeginDisabled(fallback && same_folder(library_root, *fallback));
  // Recounts the shelves at once, so the summaries below already describe the new folder.
  if (ImGui::Button("Use default")) set_root(std::nullopt);
  ImGui::EndDisabled();
  tooltip("back to the platform default", true);
  ImGui::EndGroup();
  std::string summaries;
  for (const userlib::Shelf& shelf : shelves) {
    if (!summaries.empty()) summaries += "   \u00b7   ";
    summaries += shelf.summary();
  }
  dialog::hint(fonts, summaries, kLabel);
  row(fonts, "Creator");
  ImGui::SetNextItemWidth(combo_width());
  text_field("##settings-creator", creator, "your name");
  // Stored when the field is left, not on each keystroke. The stored name is trimmed, and a blank
  // field stores no name at all; the field keeps its text as typed.
  if (ImGui::IsItemDeactivated()) {
    const std::string_view typed = trim(creator);
    std::optional<std::string> value;
    if (!typed.empty()) value = std::string(typed);
    auto stored = prefs::Prefs::update(storage, [&](prefs::Prefs& p) { p.creator = value; });
    if (stored) library_error.reset();
    else library_error = stored.error();
  }
  dialog::hint(fonts, "credited on every preset you save", kLabel);
  if (library_error) dialog::hint(fonts, *library_error, kError);
}

void Settings::osc_section(const PanelInput& in, DeviceChange& change) {
  const dialog::Fonts& fonts = *in.fonts;
  const osc::OscStatus& status = *osc;
  row(fonts, "Input");
  bool on = status.active;
  if (ImGui::Checkbox("listen for OSC", &on)) change.osc_enabled = on;
  tooltip("drive knobs, macros, transport and launches from a controller app, a game engine or any OSC sender on "
          "the network");
  ImGui::SameLine();
  row_text(fmt::format("\u00b7 {}", status.state), fonts.body, status.failure ? kError : kValue);
  row(fonts, "Port");
  // The field compares with the port in the status, not with the stored one, so retyping the port
  // in use requests nothing.
  if (std::optional<uint16_t> port = port_field("##settings-osc-port", osc_port_text, status.port))
    change.osc_port = *port;
  for (size_t i = 0; i < osc_rows.size(); ++i) {
    const osc::SettingsRow& r = osc_rows[i];
    row(fonts, editor::keys_named(r.label));
    // The buttons all have the same label, so without the row index ImGui could not tell them
    // apart.
    ImGui::PushID(static_cast<int>(i));
    // The address and target together say which binding to drop; the row stays until osc_rows is
    // updated.
    if (ImGui::Button("\u2715")) change.osc_unbind = std::make_pair(r.address, r.target);
    ImGui::PopID();
    // Still asks about the button, because PopID adds no item.
    if (ImGui::IsItemHovered()) ui::tooltip("unbind " + r.address);
    ImGui::SameLine();
    // dangles carries the text explaining a binding that reaches nothing, and it is shown in the
    // error colour.
    if (r.dangles) row_text(fmt::format("{} \u00b7 {}", r.address, *r.dangles), fonts.body, kError);
    else row_text(r.address, fonts.body, kValue);
  }
  if (osc_rows.empty())
    dialog::hint(fonts, "right-click a knob or a block \u2192 Bind OSC\u2026 to add a binding", kLabel);
  row(fonts, "Transport");
  static constexpr const char* kActions[] = {"play\u2026", "stop\u2026", "toggle\u2026", "tempo\u2026"};
  // The index itself is sent as the request: 0 play, 1 stop, 2 toggle, 3 tempo. Reordering
  // kActions would change what a click asks for, and the test for 3 picks the tempo tip.
  for (uint8_t a = 0; a < 4; ++a) {
    if (a > 0) ImGui::SameLine();
    if (ImGui::Button(kActions[a])) change.osc_learn_transport = a;
    tooltip(a < 3 ? "opens the bind picker \u2014 the address you pick fires this on a rising edge or a bang"
                  : "opens the bind picker \u2014 the address you pick sets the tempo; the float is the BPM");
  }
  row(fonts, "Take");
  if (ImGui::Button("arm\u2026")) change.osc_learn_take = true;
  tooltip("opens the bind picker \u2014 the address you pick arms a take, exactly \u2325R: arm on the selection, "
          "press again to punch out");
  // Drawn only while a bind is waiting for its address, which is when Cancel has something to
  // cancel.
  if (osc_learn_label) {
    row(fonts, "Listening");
    if (ImGui::Button("Cancel")) change.osc_learn_cancel = true;
    ImGui::SameLine();
    row_text("pick or type the address \u2192 " + *osc_learn_label, fonts.body, kValue);
    if (status.last_unbound) dialog::hint(fonts, "last heard: " + *status.last_unbound, kLabel);
  }
  if (status.failure) dialog::hint(fonts, *status.failure, kError);
  else dialog::hint(fonts, status.line(), kLabel);
}

void Settings::agent_section(const PanelInput& in, DeviceChange& change) {
  const dialog::Fonts& fonts = *in.fonts;
  const McpStatus& status = *mcp;
  row(fonts, "MCP");
  bool on = status.enabled;
  if (ImGui::Checkbox("serve this patch", &on)) change.mcp_enabled = on;
  tooltip("host the MCP server over this window's patch");
  ImGui::SameLine();
  row_text("\u00b7 " + status.state, fonts.body, status.error ? kError : kValue);
  row(fonts, "Address");
  dialog::copyable(fonts, status.endpoint, "point an agent's MCP client here", address_copied_at, in.now);
  dialog::hint(fonts, "point an agent's MCP client here", kLabel);
  row(fonts, "Port");
  if (std::optional<uint16_t> port = port_field("##settings-mcp-port", mcp_port_text, status.port))
    change.mcp_port = *port;
  if (status.error) dialog::hint(fonts, *status.error, kError);
  row(fonts, "Tools");
  row_text("what an agent is shown on every turn", fonts.hint, kLabel);
  row(fonts, "");
  ImGui::BeginGroup();
  // Starts from the current list, so tools that have no checkbox here are kept when a box is
  // toggled.
  std::vector<std::string> tiers = status.tools;
  bool toggled = false;
  for (size_t i = 0; i < std::size(kTiers); ++i) {
    const Tier& tier = kTiers[i];
    // Shown ticked whatever the status says, and disabled, so it cannot be switched off from here.
    const bool always = std::string_view(tier.name) == "edit";
    bool ticked = always || std::find(status.tools.begin(), status.tools.end(), tier.name) != status.tools.end();
    if (i > 0) ImGui::SameLine();
    ImGui::BeginDisabled(always);
    if (ImGui::Checkbox(tier.name, &ticked)) {
      // Erasing before adding keeps a name from appearing twice. From edit, a, b, unticking a
      // leaves edit, b; ticking it later puts it last.
      std::erase(tiers, tier.name);
      if (ticked) tiers.emplace_back(tier.name);
      toggled = true;
    }
    ImGui::EndDisabled();
    tooltip(tier.tip, true);
  }
  ImGui::EndGroup();
  // Sent only after a click, so an unset mcp_tools means no change and not an empty list.
  if (toggled) change.mcp_tools = std::move(tiers);
}

}  // namespace vesk::gui
