#pragma once
// A status line as an operation answers a shell directly: its text and whether it is a warning.
// A message made from a plain text is not one.

#include <string>
#include <utility>

namespace vesk::editor {

struct Message {
  std::string text;
  bool warning = false;

  static Message warn(std::string text) { return Message{std::move(text), true}; }
  bool operator==(const Message&) const = default;
};

}  // namespace vesk::editor
