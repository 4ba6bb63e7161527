#pragma once
// Patches with samplers and the audio they use, for the bundle and import tests.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sample_files.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_library/samples/decode.hpp"

namespace vesk::testing {

inline constexpr ControlId kSampleControl{7};

inline SampleRef sample_named(std::string name) {
  SampleRef r;
  r.name = std::move(name);
  return r;
}

// A document with one sampler per reference, numbered from 1.
inline Document with_samplers(const std::vector<SampleRef>& refs) {
  Document doc = Document::create();
  uint32_t index = 1;
  for (const SampleRef& ref : refs) {
    NodeRecord node{"sampler", "sampler " + std::to_string(index), kRootId};
    node.samples.push_back({kSampleControl, "sample", ref});
    doc.insert_node_raw(NodeId{index++, 0}, std::move(node));
  }
  return doc;
}

// The reference held by sampler `index`.
inline const SampleRef& sample_of(const Document& doc, uint32_t index) {
  return doc.node(NodeId{index, 0})->samples.at(0).sample;
}

inline std::string sha_of(const std::filesystem::path& p) {
  return *samples::file_sha256(fs_storage(), p);
}

inline void write_text(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace vesk::testing
