// Reads fuzzed JSON text as a SequenceDoc, then checks it writes and reads back the same.

#include "read_back.hpp"
#include "vesk_contract/sequence_doc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vesk::fuzz::read_back<vesk::SequenceDoc>(data, size);
}
