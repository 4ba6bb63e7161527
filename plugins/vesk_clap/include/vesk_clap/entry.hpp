#pragma once
// The plug-in's entry: the two variants with their descriptors, the plug-in factory over them,
// the preset-discovery factory (discovery.hpp), and the entry record's three calls (`clap_entry`, the library's only exported symbol, is built
// from them in export.cpp). The entry is built by the first `init` (or a `get_factory` before
// any) and released by the `deinit` that undoes the last `init`; the three calls are serialised by
// one mutex, so a host may make them from any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "vesk_clap/clap_abi.hpp"

namespace vesk::clap {

enum class PluginVariant : uint8_t { Instrument = 0, Effect = 1 };

// A descriptor with the texts and the null-terminated feature list it points into; it stays where
// it was made.
struct Descriptor {
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  std::vector<std::string> features;
  std::vector<const char*> feature_list;  // into `features`, then null
  abi::PluginDescriptor record{};
};

inline constexpr const char* kInstrumentId = "com.dorvek.vesk";
inline constexpr const char* kEffectId = "com.dorvek.vesk.fx";
inline constexpr const char* kPluginVersion = "0.7.8";

// The variant's descriptor, freshly owned (the record points into the returned object, which is
// never moved once the entry holds it).
void describe(PluginVariant variant, Descriptor& out);

namespace entry {

bool init(const char* plugin_path);
void deinit();
const void* get_factory(const char* factory_id);
// Whether the entry is built now (its factories exist).
bool is_built();

}  // namespace entry

}  // namespace vesk::clap
