#pragma once
// A value or an error: the return type of every operation that can be refused.
//
// Errors are values: one enumeration or variant per component, each carrying one sentence that
// names the offending item and, after an em dash, what to do instead. Programming faults (a stale
// identifier, a misdeclared kind) are fatal assertions (fatal.hpp), never errors.
//
// Result is a union of the two sides and a flag rather than a std::variant: it has hundreds of
// instantiations, and a variant's storage layers, visit tables and checked accessors cost every one
// of them compile time. Its special members follow the two sides': copyable or move-only as they
// are, trivial where both are (so a Result of trivial parts is still returned in registers), and
// noexcept under the same conditions as a variant's.

#include <new>
#include <type_traits>
#include <utility>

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
  static constexpr bool kCopyable =
      std::is_copy_constructible_v<T> && std::is_copy_constructible_v<E>;
  static constexpr bool kMovable =
      std::is_move_constructible_v<T> && std::is_move_constructible_v<E>;
  static constexpr bool kCopyAssignable =
      kCopyable && std::is_copy_assignable_v<T> && std::is_copy_assignable_v<E>;
  static constexpr bool kMoveAssignable =
      kMovable && std::is_move_assignable_v<T> && std::is_move_assignable_v<E>;
  static constexpr bool kTrivialDtor =
      std::is_trivially_destructible_v<T> && std::is_trivially_destructible_v<E>;
  static constexpr bool kTrivialCopy =
      std::is_trivially_copy_constructible_v<T> && std::is_trivially_copy_constructible_v<E>;
  static constexpr bool kTrivialMove =
      std::is_trivially_move_constructible_v<T> && std::is_trivially_move_constructible_v<E>;
  static constexpr bool kTrivialCopyAssign = kTrivialDtor && kTrivialCopy &&
                                             std::is_trivially_copy_assignable_v<T> &&
                                             std::is_trivially_copy_assignable_v<E>;
  static constexpr bool kTrivialMoveAssign = kTrivialDtor && kTrivialMove &&
                                             std::is_trivially_move_assignable_v<T> &&
                                             std::is_trivially_move_assignable_v<E>;
  static constexpr bool kNothrowCopy =
      std::is_nothrow_copy_constructible_v<T> && std::is_nothrow_copy_constructible_v<E>;
  static constexpr bool kNothrowCopyAssign = kNothrowCopy && std::is_nothrow_copy_assignable_v<T> &&
                                             std::is_nothrow_copy_assignable_v<E>;
  static constexpr bool kNothrowMove =
      std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_constructible_v<E>;
  static constexpr bool kNothrowMoveAssign = kNothrowMove &&
                                             std::is_nothrow_move_assignable_v<T> &&
                                             std::is_nothrow_move_assignable_v<E>;

 public:
  Result(T value) : value_(std::move(value)), has_value_(true) {}
  template <class G>
  Result(Unexpected<G> e) : error_(std::move(e.error)), has_value_(false) {}

  Result(const Result&) requires(kCopyable && kTrivialCopy) = default;
  Result(const Result& other) noexcept(kNothrowCopy) requires(kCopyable && !kTrivialCopy)
      : has_value_(other.has_value_) {
    if (has_value_)
      ::new (static_cast<void*>(&value_)) T(other.value_);
    else
      ::new (static_cast<void*>(&error_)) E(other.error_);
  }

  Result(Result&&) requires(kMovable && kTrivialMove) = default;
  Result(Result&& other) noexcept(kNothrowMove) requires(kMovable && !kTrivialMove)
      : has_value_(other.has_value_) {
    if (has_value_)
      ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
    else
      ::new (static_cast<void*>(&error_)) E(std::move(other.error_));
  }

  Result& operator=(const Result&) requires(kCopyAssignable && kTrivialCopyAssign) = default;
  Result& operator=(const Result& other) noexcept(kNothrowCopyAssign)
      requires(kCopyAssignable && !kTrivialCopyAssign) {
    if (has_value_ && other.has_value_) {
      value_ = other.value_;
    } else if (!has_value_ && !other.has_value_) {
      error_ = other.error_;
    } else if (other.has_value_) {
      replace_error_with_value(other.value_);
    } else {
      replace_value_with_error(other.error_);
    }
    return *this;
  }

  Result& operator=(Result&&) requires(kMoveAssignable && kTrivialMoveAssign) = default;
  Result& operator=(Result&& other) noexcept(kNothrowMoveAssign)
      requires(kMoveAssignable && !kTrivialMoveAssign) {
    if (has_value_ && other.has_value_) {
      value_ = std::move(other.value_);
    } else if (!has_value_ && !other.has_value_) {
      error_ = std::move(other.error_);
    } else if (other.has_value_) {
      replace_error_with_value(std::move(other.value_));
    } else {
      replace_value_with_error(std::move(other.error_));
    }
    return *this;
  }

  ~Result() requires kTrivialDtor = default;
  ~Result() {
    if (has_value_)
      value_.~T();
    else
      error_.~E();
  }

  bool has_value() const { return has_value_; }
  explicit operator bool() const { return has_value(); }

  // Reading the value of an error, or the error of a value, is a programming fault: it stops the
  // program in every build.
  T& value() & { check_value(); return value_; }
  const T& value() const& { check_value(); return value_; }
  T&& value() && { check_value(); return std::move(value_); }
  const E& error() const {
    DORVEK_ASSERT(!has_value(), "Result: the error of a value was read");
    return error_;
  }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  void check_value() const { DORVEK_ASSERT(has_value(), "Result: the value of an error was read"); }

  // Switching sides destroys the old side and builds the new one in its place. As in std::variant,
  // a copy that could throw is first made aside when the move that follows cannot, so that a throw
  // leaves the Result as it was.
  template <class U>
  void replace_error_with_value(U&& v) {
    if constexpr (std::is_nothrow_constructible_v<T, U&&> ||
                  !std::is_nothrow_move_constructible_v<T>) {
      error_.~E();
      ::new (static_cast<void*>(&value_)) T(std::forward<U>(v));
    } else {
      T fresh(std::forward<U>(v));
      error_.~E();
      ::new (static_cast<void*>(&value_)) T(std::move(fresh));
    }
    has_value_ = true;
  }
  template <class U>
  void replace_value_with_error(U&& e) {
    if constexpr (std::is_nothrow_constructible_v<E, U&&> ||
                  !std::is_nothrow_move_constructible_v<E>) {
      value_.~T();
      ::new (static_cast<void*>(&error_)) E(std::forward<U>(e));
    } else {
      E fresh(std::forward<U>(e));
      value_.~T();
      ::new (static_cast<void*>(&error_)) E(std::move(fresh));
    }
    has_value_ = false;
  }

  union {
    T value_;
    E error_;
  };
  bool has_value_;
};

// Result of an operation with no value of its own.
struct Ok {};
inline constexpr Ok ok{};

}  // namespace dorvek
