/*
 * Turns a device name, or the lack of one, into a device from the given layer, and finds a 32-bit
 * float configuration for it. Refusals that the layer gives as plain strings are wrapped in Error
 * values, which Error::text words for display. Listing is the exception: it drops the refusal and
 * yields an empty list. Nothing is cached here, so a selection by name lists the devices afresh
 * and returns shared ownership of the match, which outlives that list.
 */
#include <fmt/format.h>

#include <utility>

#include "dorvek_audio_device/device.hpp"
#include "dorvek_serial/text.hpp"

namespace dorvek::audio {

std::string_view direction_text(Direction direction) {
  return direction == Direction::Input ? "input" : "output";
}

std::string_view format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I24: return "I24";
    case SampleFormat::I32: return "I32";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
  }
  return "F32";
}

Error Error::device_not_found(Direction direction, std::string name) {
  Error e(Kind::DeviceNotFound, direction);
  e.name_ = std::move(name);
  return e;
}

Error Error::unsupported_format(SampleFormat format) {
  // The direction is only a filler for this kind: text() reads it for the two missing-device kinds
  // alone.
  Error e(Kind::UnsupportedSampleFormat, Direction::Output);
  e.format_ = format;
  return e;
}

Error Error::unsupported_rate(uint32_t rate) {
  Error e(Kind::UnsupportedSampleRate, Direction::Output);
  e.rate_ = rate;
  return e;
}

Error Error::layer(std::string text) {
  Error e(Kind::Layer, Direction::Output);
  // For this kind name_ holds the layer's message, which text() prints as it is, while a device
  // name goes through debug_str first.
  e.name_ = std::move(text);
  return e;
}

std::string Error::text() const {
  switch (kind_) {
    case Kind::NoDefaultDevice: return fmt::format("no default audio {} device", direction_text(direction_));
    case Kind::DeviceNotFound:
      return fmt::format("{} device {} not found", direction_text(direction_), serial::debug_str(name_));
    case Kind::UnsupportedSampleFormat: return fmt::format("unsupported sample format {}", format_name(format_));
    case Kind::UnsupportedSampleRate: return fmt::format("the device cannot run at {} Hz", rate_);
    case Kind::Layer: return fmt::format("audio device error: {}", name_);
  }
  return {};
}

std::vector<std::shared_ptr<Device>> devices(Direction direction, DeviceLayer& layer) {
  auto listed = layer.devices(direction);
  // After this a refusal looks the same as having no devices, so select() with a name reports
  // device_not_found for both.
  if (!listed) return {};
  return std::move(*listed);
}

std::optional<std::string> device_name(const Device& device) { return device.name(); }

std::vector<std::string> device_names(Direction direction, DeviceLayer& layer) {
  std::vector<std::string> out;
  for (const auto& device : devices(direction, layer))
    if (auto name = device_name(*device)) out.push_back(std::move(*name));
  return out;
}

std::vector<std::string> input_device_names(DeviceLayer& layer) { return device_names(Direction::Input, layer); }
std::vector<std::string> output_device_names(DeviceLayer& layer) { return device_names(Direction::Output, layer); }

Result<Selected, Error> select(Direction direction, const std::optional<std::string>& name, DeviceLayer& layer) {
  if (name) {
    for (const auto& device : devices(direction, layer)) {
      // The match is exact and the first of several equal names wins. A nameless device never
      // matches, since an empty optional differs from any string.
      if (device_name(*device) == *name) return Selected{*name, device};
    }
    // A name that is not found does not fall back to the default device.
    return unexpected(Error::device_not_found(direction, *name));
  }
  auto found = layer.default_device(direction);
  if (!found) return unexpected(Error::layer(found.error()));
  // Success can still carry a null pointer, meaning no default exists, so this must precede the
  // dereference below.
  if (!*found) return unexpected(Error::no_default_device(direction));
  // A nameless default is shown as "input" or "output".
  std::string shown = device_name(**found).value_or(std::string(direction_text(direction)));
  return Selected{std::move(shown), std::move(*found)};
}

Result<Selected, Error> select_input(const std::optional<std::string>& name, DeviceLayer& layer) {
  return select(Direction::Input, name, layer);
}

Result<Selected, Error> select_output(const std::optional<std::string>& name, DeviceLayer& layer) {
  return select(Direction::Output, name, layer);
}

Result<StreamConfig, Error> default_f32_output_config(Device& device) {
  auto config = device.default_config(Direction::Output);
  if (!config) return unexpected(Error::layer(config.error()));
  if (!*config) return unexpected(Error::layer("the device has no output configuration"));
  if ((*config)->format != SampleFormat::F32) return unexpected(Error::unsupported_format((*config)->format));
  return **config;
}

Result<StreamConfig, Error> f32_input_config(Device& device, uint32_t rate) {
  auto preferred = device.default_config(Direction::Input);
  if (!preferred) return unexpected(Error::layer(preferred.error()));
  const std::optional<StreamConfig>& fallback = *preferred;
  // An exact fit keeps the default's own channel count and skips the range query.
  if (fallback && fallback->format == SampleFormat::F32 && fallback->sample_rate == rate) return *fallback;
  auto ranges = device.input_ranges();
  if (!ranges) return unexpected(Error::layer(ranges.error()));
  bool any_float = false;
  for (const ConfigRange& range : *ranges) {
    if (range.format != SampleFormat::F32) continue;
    any_float = true;
    // Both ends are inclusive: a range of 48000 to 48000 accepts 48000 and passes over 44100. The
    // first fitting range also decides the channel count.
    if (range.min_rate <= rate && rate <= range.max_rate) return StreamConfig{range.channels, rate, SampleFormat::F32};
  }
  // Float was on offer, so the rate is what failed.
  if (any_float) return unexpected(Error::unsupported_rate(rate));
  return unexpected(Error::unsupported_format(fallback ? fallback->format : SampleFormat::I16));
}

}  // namespace dorvek::audio
