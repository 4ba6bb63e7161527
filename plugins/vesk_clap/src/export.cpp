// The library's one exported symbol: the CLAP entry record.

#include "vesk_clap/clap_abi.hpp"
#include "vesk_clap/entry.hpp"

extern "C" {
__attribute__((visibility("default"))) extern const vesk::clap::abi::Entry clap_entry;
const vesk::clap::abi::Entry clap_entry = {vesk::clap::abi::kVersion, &vesk::clap::entry::init,
                                           &vesk::clap::entry::deinit, &vesk::clap::entry::get_factory};
}
