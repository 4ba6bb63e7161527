#pragma once
// The device layer the application opens its output through: another layer (the machine's, or a
// test's) passed through as it is, except that it keeps what the newest output stream's errors
// said, so that once the layer ends that stream on its own (a JACK server killed under the
// program, a device unplugged) the status line can say that audio stopped, and why.
//
// GUI thread, except for the error step, which runs on whichever thread the layer reports from.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_audio_device/device.hpp"

namespace vesk::gui {

// The status line of a stream the layer ended: "audio stopped ({why}) — UI only".
std::string audio_stopped_text(std::string_view why);

class WatchedLayer final : public dorvek::audio::DeviceLayer {
 public:
  explicit WatchedLayer(dorvek::audio::DeviceLayer& inner) : inner_(&inner) {}
  // The layer passed through from now on.
  void use(dorvek::audio::DeviceLayer& inner) { inner_ = &inner; }

  dorvek::Result<std::vector<std::shared_ptr<dorvek::audio::Device>>, std::string> devices(
      dorvek::audio::Direction direction) override;
  dorvek::Result<std::shared_ptr<dorvek::audio::Device>, std::string> default_device(
      dorvek::audio::Direction direction) override;

  // Once, after the newest output stream started and then stopped without being closed: why, as
  // its last error said (or that the device ended it).
  std::optional<std::string> take_stop();

  struct Watch;

 private:
  std::shared_ptr<dorvek::audio::Device> watched(std::shared_ptr<dorvek::audio::Device> device);

  dorvek::audio::DeviceLayer* inner_;
  std::shared_ptr<Watch> newest_;  // the newest output stream's
};

}  // namespace vesk::gui
