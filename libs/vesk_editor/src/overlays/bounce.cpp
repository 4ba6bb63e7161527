// Bounce to audio: the prompt's lines, and the editor's operations that open it, start the worker
// and report what it sent.

#include "vesk_editor/overlays/bounce.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <utility>

#include "vesk_contract/white_space.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/overlays/bounce_worker.hpp"
#include "vesk_format/name.hpp"
#include "vesk_node/units.hpp"

namespace vesk::editor {

namespace overlays {

namespace bounce = analysis::bounce;

namespace {

// prompt_view and Editor::bounce both build their spec here, so the length check shown in the
// prompt and the one made at the start run on a spec put together the same way. The sample rate is
// the editor's fixed default and not a setting of the caller.
bounce::Spec spec_for(float beats, float tempo, float bar_beats) {
  bounce::Spec spec;
  spec.beats = beats;
  spec.bpm = tempo;
  spec.bar_beats = bar_beats;
  spec.sample_rate = Editor::kDefaultSampleRate;
  return spec;
}

}  // namespace

// The text also goes back into the prompt's beats field as the default length, so positive_beats
// has to be able to read what this writes.
std::string trim_number(float value) { return units::trim(2, value); }

// Reads the whole trimmed text as one number: "+4" gives 4, while "4 beats", "-4", "0" and blank
// text give nothing.
std::optional<float> positive_beats(std::string_view text) {
  std::string_view t = trim_white_space(text);
  // std::from_chars does not accept a leading plus, so one is removed here. The next check then
  // turns away a second sign, which keeps "++4" and "+-4" out.
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty() || t.front() == '+' || t.front() == '-') return std::nullopt;
  float value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // A number that stops short of the end of the text is refused, as is one too large for a float.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  // from_chars also reads "inf" and "nan", so the finite check is needed as well as the sign
  // check.
  if (!std::isfinite(value) || value <= 0.0f) return std::nullopt;
  return value;
}

// Turns a shelf name into a path below the renders folder: "drums/loop" becomes
// renders/drums/loop.wav. The name is not checked here; both callers test it with is_shelf_name
// first, and a new caller must do the same.
std::filesystem::path bounce_target(const std::filesystem::path& renders, std::string_view name) {
  std::filesystem::path path = renders;
  std::string_view rest = name;
  for (size_t slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
    path /= std::string(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
  }
  // The extension is appended to the text, not set through replace_extension, so a name with a dot
  // such as "take.2" becomes "take.2.wav" and keeps its last part.
  return path / (std::string(rest) + ".wav");
}

PromptView prompt_view(const BouncePrompt& prompt, float tempo, float bar_beats,
                       const std::optional<std::filesystem::path>& renders, const storage::Storage& storage) {
  PromptView view;
  view.destination = renders ? fmt::format("{} {}", kRendersLine, storage::shown(*renders)) : std::string(kNoLibrary);

  const std::string_view name = trim_white_space(prompt.name);
  const bool usable = vesk::name::is_shelf_name(name);
  // An empty field gets no warning, so the prompt does not complain before something is typed.
  if (!name.empty() && !usable) view.name_line = PromptLine{std::string(kNameWarning), true};

  view.beats_hover = fmt::format(
      "resolved against the transport's {} BPM; a fixed {} s release tail is added on top so a note ending on the "
      "last beat is not cut off",
      trim_number(tempo), trim_number(bounce::kTailSeconds));

  bool length_ok = false;
  const std::string_view beats_text = trim_white_space(prompt.beats);
  // Three outcomes follow: a readable length the spec accepts, one it refuses with its own reason,
  // and text that is no positive number. Blank text leaves the line unset, and only the first
  // outcome sets length_ok.
  if (const std::optional<float> beats = positive_beats(beats_text)) {
    const bounce::Spec spec = spec_for(*beats, tempo, bar_beats);
    if (std::optional<std::string> refusal = spec.why_not()) {
      view.length_line = PromptLine{std::move(*refusal), true};
    } else {
      const double played = spec.seconds();
      view.length_line = PromptLine{fmt::format("{:.1f} s of audio ({:.1f} s played + {} s tail)",
                                                played + bounce::kTailSeconds, played,
                                                trim_number(bounce::kTailSeconds)),
                                    false};
      length_ok = true;
    }
  } else if (!beats_text.empty()) {
    view.length_line =
        PromptLine{fmt::format("a length in beats, up to {} s worth", trim_number(bounce::kCeilingSeconds)), true};
  }

  // The renders folder and the name are tested before the path is built, because bounce_target
  // needs both. This asks the storage on each call, so the line follows the name as it is edited.
  if (renders && usable && storage.is_file(bounce_target(*renders, name)))
    view.replaces_line = PromptLine{std::string(kReplaces), true};
  // Neither an existing file nor a missing renders folder holds the bounce back here.
  // Editor::bounce reports the missing folder itself.
  view.can_bounce = usable && length_ok;
  return view;
}

// The two flags are copies taken at the time of the call and go stale unless this runs again. The
// callback keeps a pointer to the editor, so the editor must outlive the hooks.
void bounce_key_hooks(Editor& editor, KeyHooks& hooks) {
  hooks.bounce_open = editor.bounce_prompt.open;
  hooks.bounce_running = editor.bounce_running();
  hooks.open_bounce_prompt = [e = &editor] { e->open_bounce_prompt(); };
}

}  // namespace overlays

void Editor::open_bounce_prompt() {
  // The name is filled in afresh at each opening, from the document's identity if it has one and
  // otherwise from its metadata. The beats text is kept from the last time unless it is blank.
  std::string name = document_ident ? document_ident->name : document_meta.name;
  if (trim_white_space(name).empty()) name = "UNTITLED";
  bounce_prompt.name = std::move(name);
  if (trim_white_space(bounce_prompt.beats).empty()) bounce_prompt.beats = overlays::trim_number(overlays::kDefaultBeats);
  bounce_prompt.open = true;
  bounce_prompt.focus = true;
}

bool Editor::confirm_bounce_prompt() {
  // The prompt closes before the outcome is known, so a refusal reaches the user as a status
  // message and not in the prompt.
  bounce_prompt.open = false;
  const float beats = overlays::positive_beats(bounce_prompt.beats).value_or(overlays::kDefaultBeats);
  return bounce(trim_white_space(bounce_prompt.name), beats);
}

bool Editor::bounce(std::string_view typed, float beats) {
  const std::string name(trim_white_space(typed));
  namespace names = vesk::name;
  // The slot stays taken until poll_bounce has collected the result, so a bounce that has ended
  // but has not been polled still blocks the next one.
  if (running_bounce) {
    emit(EditorEvent::Status{fmt::format("still bouncing {} — one at a time", running_bounce->name)});
    return false;
  }
  if (!names::is_shelf_name(name)) {
    emit(EditorEvent::Status{names::shelf_name_error(name, "bounce", "sketch")});
    return false;
  }
  if (!renders_dir) {
    emit(EditorEvent::Status{"nowhere to bounce to — set a library root in Settings"});
    return false;
  }
  // The spec is checked before the job is built, so a refused length costs no gathering of samples
  // and starts no thread.
  const analysis::bounce::Spec spec = overlays::spec_for(beats, tempo, beats_per_bar);
  if (std::optional<std::string> refusal = spec.why_not()) {
    emit(EditorEvent::Status{std::move(*refusal)});
    return false;
  }
  overlays::BounceJob job{
      .path = overlays::bounce_target(*renders_dir, name),
      .document = builder.doc(),
      .sources = sample_sources(),
      .storage = storage,
      .registry = registry,
      .spec = spec,
      .macros = macros ? macros->values() : analysis::bounce::Macros{},
  };
  auto started = overlays::BounceWorker::start(std::move(job), bounce_hooks);
  if (!started) {
    emit(EditorEvent::Status{fmt::format("could not start the bounce: {}", started.error())});
    return false;
  }
  emit(EditorEvent::Status{fmt::format("bouncing {} — {} beats plus a {} s tail", name, overlays::trim_number(beats),
                                       overlays::trim_number(analysis::bounce::kTailSeconds))});
  // Stored only after a successful start, so each refusal above leaves running_bounce empty and a
  // new attempt possible.
  running_bounce = std::make_unique<overlays::RunningBounce>(overlays::RunningBounce{std::move(*started), name});
  return true;
}

// Has to be called repeatedly while a bounce runs, since nothing else here clears running_bounce.
void Editor::poll_bounce() {
  if (!running_bounce) return;
  overlays::BouncePolled polled = running_bounce->worker.poll();
  // Must return before the name is moved out below, as a waiting bounce still needs it.
  if (std::holds_alternative<overlays::BounceWaiting>(polled)) return;
  const std::string name = std::move(running_bounce->name);
  // Destroying the worker joins its thread. The outcome is already held in polled, and the slot is
  // free before the status goes out.
  running_bounce.reset();
  if (std::holds_alternative<overlays::BounceVanished>(polled)) {
    emit(EditorEvent::Status{fmt::format("the bounce of {} did not finish", name)});
  } else if (const auto* failed = std::get_if<overlays::BounceFailed>(&polled)) {
    emit(EditorEvent::Status{fmt::format("could not bounce {}: {}", name, failed->text)});
  } else {
    const auto& done = std::get<overlays::Bounced>(polled);
    emit(EditorEvent::Status{
        fmt::format("bounced {} to {} — {}", name, storage::shown(done.path), done.report.summary())});
  }
}

}  // namespace vesk::editor
