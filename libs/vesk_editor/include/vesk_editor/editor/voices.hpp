#pragma once
// The voice watch: which voice owners (the blocks whose voices a chain runs on, such as a
// keyboard) have had no voice sounding for a while, noticed from the live readings the editor
// already takes in. A polyphonic chain renders zero while none of its voices sounds; the editor's
// voice lines and silence findings (`Editor::voice_line`, `voice_finding`, `voice_silence`,
// `standing_silence`) explain it on the blocks and on the strip.

#include <chrono>
#include <map>
#include <set>

#include "vesk_contract/document.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_editor/shell/live.hpp"

namespace vesk::editor {

// How long an owner has no voice sounding before it counts as silent.
inline constexpr std::chrono::milliseconds kVoiceSilence{1500};

struct VoiceWatch {
  // Each owner with a per-voice port live: the last frame it had a voice sounding, or the first
  // frame it was seen without one.
  std::map<NodeId, shell::Instant> last_heard;
  // The owners whose `last_heard` is at least 1.5 s old.
  std::set<NodeId> silent;

  // Takes in a frame's readings: an owner is seen through a live per-voice port of a block on its
  // voices, and sounding when such a reading holds a voice. Owners no longer seen leave both maps.
  void observe(const Document& document, const std::map<PortId, shell::PortLive>& live, shell::Instant now);
};

}  // namespace vesk::editor
