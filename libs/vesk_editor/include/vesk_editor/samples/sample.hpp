#pragma once
// What the interface draws samples from without touching audio every frame: one reduced waveform
// per sampler block (`SampleView`, 512 columns over the block's window on its sample), the peak
// range under one pixel column (`SampleView::span`), the editor's map of views (`SampleViewMap`,
// the `SampleViews` the editor installs) and the size a samples-shelf row shows (`shelf_size`).
//
// A view of a sample still being read from disk is pending: its reduction saw only what was
// there, and the canvas rebuilds the views each frame until none is pending.
//
// Editor thread only; the reductions only read what a buffer holds.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_contract/sample.hpp"
#include "vesk_editor/editor/gestures.hpp"
#include "vesk_library/samples/store.hpp"
#include "vesk_library/storage.hpp"

namespace vesk::editor {

// Columns of every sample view.
inline constexpr size_t kSampleViewColumns = 512;

// (minimum, maximum) of the audio under one column.
using Peak = std::pair<float, float>;

// One sampler slot's reduced waveform.
struct SampleView {
  std::vector<Peak> peaks;                  // one per column of the window
  std::optional<std::string> name;          // the sample's; none for an empty slot
  std::pair<float, float> window{0, 1};     // the part shown, as fractions of the sample
  float seconds = 0;                        // the sample's length, 0 without a rate
  bool pending = false;                     // the reduction waits for audio still being read

  // The smallest minimum and largest maximum over the columns from `from` to `to` (fractions of
  // the whole sample); at least one column when the span meets the window, none when it lies
  // wholly outside or there are no columns. A value that is not a number never wins.
  std::optional<Peak> span(float from, float to) const;
  bool operator==(const SampleView&) const = default;
};

// The view of `sample` (none: an empty slot) through `view`, from the store's buffer.
SampleView sample_view_of(const samples::SampleStore& store, const SampleRef* sample, WaveView view);

// The views of all sampler blocks, by block; a later slot of a block replaces an earlier one's.
class SampleViewMap final : public SampleViews {
 public:
  // The store must outlive the map (the editor owns both).
  explicit SampleViewMap(const samples::SampleStore& store) : store_(&store) {}

  void rebuild(NodeId block, uint16_t slot, const SampleRef* sample, WaveView view) override;
  void clear() override;
  bool pending() const override;

  // The block's view, or null.
  const SampleView* of(NodeId block) const;
  const SampleView* view(NodeId block) const override { return of(block); }
  const std::map<NodeId, SampleView>& views() const { return views_; }

 private:
  const samples::SampleStore* store_;
  std::map<NodeId, SampleView> views_;
};

// A file's size for a samples-shelf row: "1.5 MB", "1.234 KB", "999 B"; empty when the storage
// cannot tell.
std::string shelf_size(const storage::Storage& storage, const std::filesystem::path& path);

}  // namespace vesk::editor
