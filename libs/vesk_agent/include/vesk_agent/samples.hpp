#pragma once
// The agent's sampler audio: `load_sample` points a sampler at a file (or clears it), `warp_sample`
// writes warp markers that sit a loop on the transport's tempo, `analyze_sample` reports what the
// beat analysis hears, `zero_crossings` finds click-free edit points, `collect_samples` writes a
// portable bundle of the patch and its audio, and `install_samples` puts the patch's audio onto the
// library's samples shelf.
//
// `load_sample`, `warp_sample` and an `install_samples` that must repoint the patch are one agent
// transaction each ("load_sample {block}", "warp_sample {block}", "install_samples"); the others
// leave the document and its history alone (the store may hold newly decoded audio after them). A
// shelf name that does not resolve is no failure: the reference is written anyway and the answer
// says why the block stays silent. Every refusal leaves the document, its history and the shelf as
// they were.
//
// `load_sample` gives back what the service's store no longer plays (a cleared or replaced sample).
// Its file can be found and decoded before the call takes the write lock (`SampleFetch`), so that
// the lock is held only to apply.
//
// `analyze_sample` and `warp_sample` can also be taken in steps, so that listening to a long file
// holds no lock (`sampler_audio`, then `analysis_of` or `warp_plan`, then `still_plays` or
// `apply_warp`; see `warp_plan`).
//
// Threads: the server's write lock around every operation (`SampleFetch` and the listening steps
// say their own). The document access and the service's sample-store mutex are never held
// together: each operation closes its access before it locks the store, and lets the store go
// before its transaction opens an access. Decoding and analysis run on the calling thread, never on
// the audio thread; a swapped sample reaches a running engine only through the host (the editor's
// sample change, sent on the sample ring).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_signal/warp.hpp"
#include "vesk_agent/error.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_api/args/types.hpp"
#include "vesk_api/replies/samples.hpp"
#include "vesk_library/samples/store.hpp"
#include "vesk_node/sample/buffer.hpp"

namespace vesk::agent {

// How far `zero_crossings` looks either side when the caller gives no reach, in seconds.
inline constexpr double kDefaultCrossingReach = 0.02;

// A sampler block's audio as the service's store holds it.
struct SamplerAudio {
  std::string name;  // the block's display name
  NodeId node;
  SampleRef reference;     // what the block's slot held
  SampleBufferRef buffer;  // never empty; shared, and never changed by anyone
};

// The block's audio: the node resolver's texts; "node {name} ({kind}) plays no file — this is for a
// sampler; …" for a kind with no sample slot; "{name} holds no file — load_sample one first";
// "{name} wants {sample} but this machine has no audio for it — nothing to listen to".
Served<SamplerAudio> sampler_audio(const GridService& service, std::string_view node);

// Loads a shelf name or an absolute path (as `samples::asked_for` reads it, whose refusals pass
// through) into the block's first sample slot, or clears it without a name: "loaded {name} into
// {block} — {s:.2} s, mono|stereo", "{block} wants {name} and {reason} — it stays empty, and the
// patch remembers what it asked for", "cleared the audio on {block}".
Served<std::string> load_sample(GridService& service, std::string_view node, const std::optional<std::string>& name);

// The file a `load_sample` call names, found and decoded ahead of the call's edit:
//   look     under the server's read lock, a moment: resolves the block and the name as the call
//            will, and finds the file for the service's store and, with a live editor, for the
//            editor's; nothing to do when the call will be refused or the stores hold the file as
//            it stands
//   run      holding no lock of the server's, the stores' or the editor's: opens or decodes the
//            file, once for both stores when they play at one rate
//   settle   under the write lock, right before `load_sample`: puts the audio into the stores and
//            holds it there, so the call's edit (and the editor's renewal after it) finds it at once
//   let_go   under the write lock, right after: lets go, and what no document plays is given back
//            (the edit refused because the block went meanwhile, say)
// A fetch dropped without settling (its call given up while it decoded) leaves the stores as they
// were, and its audio goes with it.
class SampleFetch {
 public:
  static SampleFetch look(const GridService& service, std::string_view node, std::string_view name);
  // Whether `run` has a file to open or decode.
  bool needs_run() const { return (for_service_ && !for_service_->ran()) || (for_editor_ && !for_editor_->ran()); }
  void run();
  void settle(GridService& service);
  void let_go(GridService& service);

 private:
  std::optional<SampleRef> asked_;                 // none: nothing to fetch or hold
  std::optional<samples::LoadJob> for_service_;  // none: its store holds the file as it stands
  std::optional<samples::LoadJob> for_editor_;
  bool held_ = false;
};

// Writes warp markers and the warp mode (at most 32 markers, the lowest file positions kept); with
// no list the analysis proposes them. `snap` pulls each marker to the zero crossing at or before
// it. "warped {block} — {what}; mode is warp, {tempo note}".
Served<std::string> warp_sample(GridService& service, std::string_view node,
                                const std::optional<std::vector<api::WarpMarker>>& markers, bool snap,
                                bool to_patch_tempo);

// Onsets, tempo, downbeat, loop length and the proposed markers of the block's file.
Served<api::SampleAnalysis> analyze_sample(const GridService& service, std::string_view node);

// The listening steps of `analyze_sample` and `warp_sample`:
//   sampler_audio   under the server's read lock, a moment: the block and the audio it plays now
//   analysis_of     holding no lock: what `analyze_sample` answers of that audio (the streamed
//   warp_plan       file's refusal included), or the markers `warp_sample` would write (the ear's
//                   proposal with its refusals, or the given markers snapped)
//   still_plays     under the lock, a moment: the block is there and plays the audio that was
//   apply_warp      heard (its name now), else a refusal; `apply_warp` then writes the warp as
//                   `warp_sample` does, under the write lock
// The refusals when the patch changed meanwhile change nothing: "{block} was removed while
// {tool} listened to its file — nothing changed; call {tool} on a sampler the patch holds",
// "{block}'s file was cleared while {tool} listened to it — nothing changed; load_sample one and
// call {tool} again", "{block} was given other audio while {tool} listened to its file — nothing
// changed; call {tool} again to hear what it plays now" (a kind swapped meanwhile is refused as
// any call on that block is). Listening reads only the buffer, so any number of threads may hear
// one at once.
struct WarpPlan {
  std::vector<dorvek::warp::MarkerPair> markers;
  std::string what;  // how the markers came: "{n} markers from the ear: …", "{n} marker(s) as given"
};
Served<api::SampleAnalysis> analysis_of(const SamplerAudio& audio);
Served<WarpPlan> warp_plan(const SamplerAudio& audio, const std::optional<std::vector<api::WarpMarker>>& markers,
                           bool snap);
Served<std::string> still_plays(const GridService& service, const SamplerAudio& heard, std::string_view tool);
Served<std::string> apply_warp(GridService& service, const SamplerAudio& heard, const WarpPlan& plan,
                               bool to_patch_tempo);

// The nearest crossings either side of `position_s` (negative counts as 0) within `max_ms` (negative
// counts as 0; 20 ms when absent); the answer keeps the caller's position.
Served<api::ZeroCrossings> zero_crossings(const GridService& service, std::string_view node, float position_s,
                                          std::optional<float> max_ms);

// Writes `into`/`name`.veskbundle ("untitled" without a name) with a copy of the live patch and its
// audio: "{bundle folder} — {summary}". An existing bundle is refused, never replaced; the name is
// one plain shelf name.
Served<std::string> collect_samples(const GridService& service, std::string_view into,
                                    const std::optional<std::string>& name);

// Copies the audio the patch plays from outside the samples shelf onto it and repoints what must
// follow (one transaction, only then); answers the install summary. "there is no library configured
// to install into" without a library.
Served<std::string> install_samples(GridService& service);

}  // namespace vesk::agent
