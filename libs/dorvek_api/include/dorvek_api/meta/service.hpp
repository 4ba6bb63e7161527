#pragma once
// The constant table that describes a served service, and the long-form help made from it.
//
// A service is one `ServiceMeta`: its name and one `MethodMeta` row per operation, in declaration
// order (the order of the help index, of the tool listing within a tier and of the not-found list).
// A row says what the tool surface shows of its operation: the tool name, the tier, a short
// description (the tool's advertised description and its index line), a long description (the body
// of its reference), the arguments with their documentation, the reply type's name and the kind of
// reply. The tables are data only: built into the program, read by any thread without a lock.
//
//   inline constexpr ArgMeta kMeterArgs[] = {{"channel", "Channel index."},
//                                            {"window_ms", "Averaging window.", true}};
//   inline constexpr MethodMeta kRows[] = {
//       {.name = "meter", .method = "meter", .short_desc = "Read the level.",
//        .long_desc = "Read the level, averaged.", .tier = "perform", .args = kMeterArgs,
//        .reply_type = "LevelView", .args_schema = &schema_of<MeterParams>,
//        .reply_schema = &schema_of<LevelView>, .is_tool = true}};
//   inline constexpr ServiceMeta kService{"Levels", kRows, "src/levels.cpp"};
//
// Invariants of a table: tool names are unique (lookups take the first row of a name); a tool row
// has a non-empty tier among the tiers the service is served with (checked by `Tiers::create`), a
// row that is no tool an empty one; `text_reply` and `media_reply` are never both set, and a row
// with neither replies with structured JSON.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "dorvek_serial/result.hpp"

namespace dorvek::api {

// The schema functions of a row: the JSON Schema document of a type (`schema_of<T>`, tool_spec.hpp).
using SchemaFn = nlohmann::json (*)();

// The reply type name of a reply that is any JSON document (the patch document): the help calls it
// "the patch document (JSON)" instead of printing the name. The same name as the schema of any
// value carries.
inline constexpr std::string_view kAnyValueReply = "AnyValue";

struct ArgMeta {
  std::string_view name;  // as in the argument record and its schema
  std::string_view doc;
  bool optional = false;
};

struct MethodMeta {
  std::string_view name;        // the tool name clients call
  std::string_view method;      // the service operation behind the row
  std::string_view short_desc;  // one paragraph: the advertised description, the index line
  std::string_view long_desc;   // the body of the reference
  std::string_view tier;        // empty in a row that is no tool
  std::span<const ArgMeta> args;
  std::string_view reply_type;  // as declared; only the reference's Returns line reads it
  SchemaFn args_schema = nullptr;
  SchemaFn reply_schema = nullptr;
  bool is_tool = false;
  bool text_reply = false;   // plain confirmation text
  bool media_reply = false;  // a text summary plus an image or audio block

  // The phrase completing the reference's "Returns …." line.
  std::string returns() const;
  // "### `name`\n\n{long}\n", a blank line and one line per argument when there are arguments,
  // then "\nReturns {returns}.\n".
  std::string reference() const;
};

// A lazy sequence of the tool rows of a table, in table order: all of them, or those of one tier
// (its own copy of the tier's name).
class ToolRows {
 public:
  class iterator {
   public:
    using value_type = MethodMeta;
    using difference_type = std::ptrdiff_t;
    using reference = const MethodMeta&;
    using pointer = const MethodMeta*;
    using iterator_category = std::forward_iterator_tag;

    iterator() = default;
    reference operator*() const { return *at_; }
    pointer operator->() const { return at_; }
    iterator& operator++() {
      ++at_;
      settle();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const { return at_ == o.at_; }

   private:
    friend class ToolRows;
    iterator(const ToolRows* rows, const MethodMeta* at) : rows_(rows), at_(at) { settle(); }
    void settle() {
      while (at_ != rows_->end_ && !rows_->takes(*at_)) ++at_;
    }
    const ToolRows* rows_ = nullptr;
    const MethodMeta* at_ = nullptr;
  };

  ToolRows(std::span<const MethodMeta> rows, std::optional<std::string> tier)
      : begin_(rows.data()), end_(rows.data() + rows.size()), tier_(std::move(tier)) {}
  // The iterators refer to this sequence: keep it while they are used.
  iterator begin() const { return iterator(this, begin_); }
  iterator end() const { return iterator(this, end_); }
  bool empty() const { return begin() == end(); }

 private:
  bool takes(const MethodMeta& m) const { return m.is_tool && (!tier_ || m.tier == *tier_); }
  const MethodMeta* begin_;
  const MethodMeta* end_;
  std::optional<std::string> tier_;
};

struct ServiceMeta {
  std::string_view name;
  std::span<const MethodMeta> methods;
  std::string_view source;  // the declaring source file, relative to the project root

  // The tool rows, in table order.
  ToolRows tools() const { return ToolRows(methods, std::nullopt); }
  // The tool rows of one tier (exact bytes), in table order. The sequence keeps its own copy of
  // the name.
  ToolRows tier(std::string_view t) const { return ToolRows(methods, std::string(t)); }

  // Without a tool: the index of the given tiers, in the given order ("## tier\n\n", one
  // "- `name` — short\n" per tool, "\n"). With one: that tool's reference, or, when no row of
  // that exact name is a tool, the error text "no tool named \"x\"; tools: a, b" listing every tool.
  Result<std::string, std::string> help(std::optional<std::string_view> tool,
                                        std::span<const std::string_view> tiers) const;
};

// The error of every operation of a served service. Tool results carry the message alone.
struct ApiError {
  static constexpr uint8_t kNoSuchTool = 1;  // a help request names no tool
  static constexpr uint8_t kFailed = 2;      // an operation of the service failed

  std::string message;
  uint8_t kind = kFailed;
};

}  // namespace dorvek::api
