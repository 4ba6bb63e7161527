// Reads fuzzed JSON text as a Gesture, then checks it writes and reads back the same.

#include "read_back.hpp"
#include "vesk_contract/gesture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vesk::fuzz::read_back<vesk::Gesture>(data, size);
}
