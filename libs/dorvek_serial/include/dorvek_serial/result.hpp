#pragma once
// A value or an error: the return type of every operation that can be refused.
//
// Errors are values: one enumeration or variant per component, each carrying one sentence that
// names the offending item and, after an em dash, what to do instead. Programming faults (a stale
// identifier, a misdeclared kind) are fatal assertions (fatal.hpp), never errors.

#include <utility>
#include <variant>

#include "dorvek_serial/fatal.hpp"

namespace dorvek {

template <class E>
struct Unexpected {
  E error;
};
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return {std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class G>
  Result(Unexpected<G> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // Reading the value of an error, or the error of a value, is a programming fault: it stops the
  // program in every build.
  T& value() & { check_value(); return std::get<0>(v_); }
  const T& value() const& { check_value(); return std::get<0>(v_); }
  T&& value() && { check_value(); return std::get<0>(std::move(v_)); }
  const E& error() const {
    DORVEK_ASSERT(!has_value(), "Result: the error of a value was read");
    return std::get<1>(v_);
  }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  void check_value() const { DORVEK_ASSERT(has_value(), "Result: the value of an error was read"); }

  std::variant<T, E> v_;
};

// Result of an operation with no value of its own.
struct Ok {};
inline constexpr Ok ok{};

}  // namespace dorvek
