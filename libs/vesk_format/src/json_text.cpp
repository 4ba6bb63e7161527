/*
 * Turns a parsed JSON value back into compact text, so that a value can be kept as JSON without a
 * type of its own. The text is rebuilt from the parsed nodes, not copied from the source: white
 * space is lost, and numbers and strings are written afresh.
 */
#include "vesk_format/json_text.hpp"

#include "dorvek_serial/text.hpp"

namespace dorvek::serial {

namespace {

// Children are reached through `In::at`, which refuses containers nested past the reader's limit,
// so the recursion stays bounded however deep the text nests.
void append(In in, std::string& out) {
  const JNode& n = in.node;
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
        // A comma goes before each item but the first, so `[ 1, 2 ]` becomes `[1,2]` and an empty
        // array stays `[]`.
        append(in.at(n.items[i]), out);
      }
      out.push_back(']');
      return;
    case JNode::Kind::Object:
      out.push_back('{');
      for (size_t i = 0; i < n.members.size(); ++i) {
        if (i) out.push_back(',');
        // Members keep the order in which the node holds them; nothing is sorted or merged.
        append_json_string(out, n.members[i].first);
        out.push_back(':');
        append(in.at(n.members[i].second), out);
      }
      out.push_back('}');
      return;
  }
}

}  // namespace

std::string compact_text(In in) {
  std::string out;
  append(in, out);
  return out;
}

vesk::JsonText Serial<vesk::JsonText>::read(In in) { return {compact_text(in)}; }

}  // namespace dorvek::serial
