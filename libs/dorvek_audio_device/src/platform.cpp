// The machine's layer: the backends in the order JACK, PulseAudio, ALSA, one list of devices.
// A backend that cannot be asked lists none; where none lists a device, the first refusal
// (a JACK server that does not answer) is the layer's text.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dorvek_audio_device/device.hpp"
#include "layers.hpp"

namespace dorvek::audio {

namespace {

class PlatformLayer final : public DeviceLayer {
 public:
  PlatformLayer() {
    backends_.push_back(make_jack_layer());
    backends_.push_back(make_rtaudio_layer());
  }

  Result<std::vector<std::shared_ptr<Device>>, std::string> devices(Direction direction) override {
    std::vector<std::shared_ptr<Device>> out;
    std::optional<std::string> refusal;
    for (auto& backend : backends_) {
      auto listed = backend->devices(direction);
      if (!listed) {
        if (!refusal) refusal = std::move(listed.error());
        continue;
      }
      for (auto& device : *listed) out.push_back(std::move(device));
    }
    if (out.empty() && refusal) return unexpected(std::move(*refusal));
    return out;
  }

  Result<std::shared_ptr<Device>, std::string> default_device(Direction direction) override {
    std::optional<std::string> refusal;
    for (auto& backend : backends_) {
      auto found = backend->default_device(direction);
      if (!found) {
        if (!refusal) refusal = std::move(found.error());
        continue;
      }
      if (*found) return std::move(*found);
    }
    if (refusal) return unexpected(std::move(*refusal));
    return std::shared_ptr<Device>{};
  }

 private:
  std::vector<std::unique_ptr<DeviceLayer>> backends_;
};

}  // namespace

DeviceLayer& platform() {
  static auto* layer = new PlatformLayer();  // kept to the end, as the JACK backend's threads may be
  return *layer;
}

}  // namespace dorvek::audio
