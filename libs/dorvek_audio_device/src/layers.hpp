#pragma once
// The machine's backends, each in a file (or folder) of its own, composed by platform.cpp:
// jack/backend.cpp (the program's own JACK client) and rtaudio_layer.cpp (PulseAudio and ALSA
// through RtAudio).

#include <memory>

#include "dorvek_audio_device/device.hpp"

namespace dorvek::audio {

std::unique_ptr<DeviceLayer> make_jack_layer();
std::unique_ptr<DeviceLayer> make_rtaudio_layer();

}  // namespace dorvek::audio
