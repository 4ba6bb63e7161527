#pragma once
// The user's interaction state around the canvas and the playback of saved gestures: the records
// and seams behind the `Editor` members of editor/gestures.cpp and editor/playback.cpp.
//
// Interaction: drags in flight are cancelled whenever the document or the scope changes under them
// (undo, redo, an agent's edit, a document replaced, a subgrid or clip entered or left); knob groups
// fold per block; sampler blocks keep a window on their sample (`WaveView`); MIDI and OSC learn arm
// and clear each other; the band (rubber-band selection) can be cancelled back to the selection it
// started from.
//
// Playback: a gesture saved on the library's gestures shelf is compiled against the live document
// and queued on the shell's gesture deck under its name, to start 0.1 s after it is sent; the knobs
// it moves go back to their values when it ends. The strip's gesture cell says what plays. A shell
// without a gesture player leaves the deck absent and every playback command says so.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "vesk_contract/id.hpp"
#include "vesk_contract/sample.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_engine/edit/deck.hpp"

namespace vesk::editor {

struct SampleView;  // a sampler block's reduced audio view, as the block's body reads it

// A sampler block's window on its sample: where it starts and how much of it shows, both fractions
// of the sample. The whole sample (start 0, span 1) is kept as no entry.
struct WaveView {
  float start = 0;
  float span = 1;
  // The window zoomed by `factor` about `anchor` (0 … 1 across the window): span' = clamp(span /
  // max(factor, 2⁻²³), 0.0001, 1), start' = clamp(start + span × anchor − anchor × span', 0,
  // 1 − span').
  WaveView zoomed(float anchor, float factor) const;
  bool operator==(const WaveView&) const = default;
};

// The waveform views the canvas draws sampler blocks with. The shelf's sample views build each one
// from a block's sample and its wave view and keep it for the canvas; the editor asks for a
// rebuild when a block's window moves. Without sample views installed nothing is built.
class SampleViews {
 public:
  virtual ~SampleViews() = default;
  // Builds and keeps the view of one sample slot of `block`: `sample` (none for an empty slot)
  // seen through `view`.
  virtual void rebuild(NodeId block, uint16_t slot, const SampleRef* sample, WaveView view) = 0;
  // The view kept for `block`'s loaded sample, which the canvas lends the block's body; none by
  // default and for a block without one.
  virtual const SampleView* view(NodeId block) const {
    (void)block;
    return nullptr;
  }
  // Forgets every view kept (a whole rebuild starts here).
  virtual void clear() {}
  // Whether a view kept waits for audio still being read from disk.
  virtual bool pending() const { return false; }
};

class NoSampleViews final : public SampleViews {
 public:
  void rebuild(NodeId, uint16_t, const SampleRef*, WaveView) override {}
};

// The OSC address picker of an armed OSC learn: the address typed, the one chosen from the list of
// addresses heard, and where the list is scrolled to.
struct OscPicker {
  std::string typed;
  std::optional<std::string> chosen;
  size_t position = 0;
  bool operator==(const OscPicker&) const = default;
};

// The start of a queued saved gesture, in seconds after it is sent to the audio thread.
inline constexpr float kSavedGestureDelay = 0.1f;

// What the strip's gesture cell shows: the dimmed label and its hover text.
struct GestureCellText {
  std::string label;  // "≈ 3 gestures (1 waiting)"
  std::string hover;  // "playing: wobble, drift — knobs are written live …"
  bool operator==(const GestureCellText&) const = default;
};

// The name a live gesture goes by: the name it was queued under (its tag), else "gesture {id}".
std::string live_gesture_name(const LiveGesture& gesture);
// The cell's texts for the live gestures; nothing while none is live.
std::optional<GestureCellText> gesture_cell_text(std::span<const LiveGesture> live);

// What the gesture cell is drawn from.
struct GestureCellView {
  Rect region;
  GestureCellText text;
};
using GestureCellDraw = std::function<void(const GestureCellView&)>;

}  // namespace vesk::editor
