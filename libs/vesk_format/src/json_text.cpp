#include "vesk_format/json_text.hpp"

#include "dorvek_serial/text.hpp"

namespace dorvek::serial {

namespace {

void append(const JNode& n, std::string& out) {
  switch (n.kind) {
    case JNode::Kind::Null: out += "null"; return;
    case JNode::Kind::Bool: out += n.b ? "true" : "false"; return;
    case JNode::Kind::UInt: out += std::to_string(n.u); return;
    case JNode::Kind::Int: out += std::to_string(n.i); return;
    case JNode::Kind::Float: out += json_f64(n.f); return;
    case JNode::Kind::String: append_json_string(out, n.s); return;
    case JNode::Kind::Array:
      out.push_back('[');
      for (size_t i = 0; i < n.items.size(); ++i) {
        if (i) out.push_back(',');
        append(n.items[i], out);
      }
      out.push_back(']');
      return;
    case JNode::Kind::Object:
      out.push_back('{');
      for (size_t i = 0; i < n.members.size(); ++i) {
        if (i) out.push_back(',');
        append_json_string(out, n.members[i].first);
        out.push_back(':');
        append(n.members[i].second, out);
      }
      out.push_back('}');
      return;
  }
}

}  // namespace

std::string compact_text(const JNode& node) {
  std::string out;
  append(node, out);
  return out;
}

vesk::JsonText Serial<vesk::JsonText>::read(In in) { return {compact_text(in.node)}; }

}  // namespace dorvek::serial
