#pragma once
// The JACK backend's test seam: a step run on the backend's own thread at named points of its
// work, just before the libjack calls made there, so that a test can end or freeze the server at
// that very moment (not by timing). No step is set outside tests.

#include <cstdint>
#include <functional>

namespace dorvek::audio::jack_seam {

enum class Point : uint8_t {
  ClientOpen,   // the program's client is about to be opened
  Listing,      // the server's ports are about to be read
  OutputOpen,   // an output stream's ports are about to be registered
  InputOpen,    // an input stream's ports are about to be registered
  Start,        // a stream is about to be activated and joined to its device
  OutputClose,  // an output stream's ports are about to be unregistered
  InputClose,   // an input stream's ports are about to be unregistered
  ClientClose,  // the program's client is about to be closed
};

// Runs `step` at every point from now on (none: no step).
void set(std::function<void(Point)> step);

// The backend's threads still running: the one in use, and those left behind inside libjack that
// have not come back yet.
int threads();

// How many times a caller has stopped waiting for the backend's thread (its deadline passed) since
// the program began.
int given_up();

}  // namespace dorvek::audio::jack_seam
