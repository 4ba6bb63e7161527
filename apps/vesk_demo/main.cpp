// Demonstration of what the code base offers so far: builds a few patch values, writes them as
// JSON and TOML, reads them back, and shows refusals of bad input.

#include <cstdio>
#include <string>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/toml.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_contract/morph.hpp"
#include "vesk_contract/sample.hpp"

using namespace vesk;
namespace serial = dorvek::serial;

namespace {
void show_refusal(const char* what, const std::string& text) {
  auto r = serial::from_json_text<SampleRef>(text);
  std::printf("  %-28s %s\n", what, r ? "read" : r.error().to_string().c_str());
}
}  // namespace

int main() {
  IdAllocator<NodeId> nodes;
  const NodeId root = nodes.allocate();
  const NodeId osc = nodes.allocate();
  const NodeId filter = nodes.allocate();
  nodes.release(osc);
  const NodeId reused = nodes.allocate();
  std::printf("node allocator: %s (root %s, filter %s, reused %s)\n",
              serial::to_json_text(nodes).c_str(), root.text().c_str(), filter.text().c_str(),
              reused.text().c_str());

  Morph morph;
  morph.a.push_back({ParamRef{filter, ControlId{2}}, 440.0f});
  morph.b.push_back({ParamRef{filter, ControlId{2}}, 0.1f});
  morph.slot = 3;
  std::printf("morph: %s\n", serial::to_json_text(morph).c_str());

  SampleRef kick{"drums/kick", std::nullopt, std::nullopt, 22050, 1, 44100};
  const std::string text = serial::to_json_text(kick);
  std::printf("sample: %s\n", text.c_str());
  auto back = serial::from_json_text<SampleRef>(text);
  std::printf("read back equal: %s\n", back && *back == kick ? "yes" : "no");
  std::printf("as TOML:\n%s", serial::to_toml_text(kick, "a sample reference").c_str());

  std::printf("refusals:\n");
  show_refusal("missing sample_rate:", R"({"name":"a","frames":1,"channels":1})");
  show_refusal("escaping the library:", R"({"name":"../etc/passwd","frames":1,"channels":1,"sample_rate":1})");
  show_refusal("too many channels:", R"({"name":"a","frames":1,"channels":256,"sample_rate":1})");
  show_refusal("broken text:", R"({"name":"a",)");
  return 0;
}
