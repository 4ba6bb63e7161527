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
// noexcept under the same conditions as a variant's. Each special member comes from a thin layer
// of its own that is trivial, written out or deleted as the two sides ask, rather than from
// constrained overloads of each member: a compiler without conditionally trivial special members
// (clang before 16) builds the layers with the same triviality.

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

namespace result_detail {

struct ValueTag {};
struct ErrorTag {};
struct UnbuiltTag {};  // the side to be built by a copy or a move

// The two sides and the flag; destroyed trivially where both sides are.
template <class T, class E, bool = std::is_trivially_destructible_v<T> && std::is_trivially_destructible_v<E>>
struct Storage {
  template <class U>
  Storage(ValueTag, U&& v) : value_(std::forward<U>(v)), has_value_(true) {}
  template <class G>
  Storage(ErrorTag, G&& e) : error_(std::forward<G>(e)), has_value_(false) {}
  Storage(UnbuiltTag, bool has_value) : has_value_(has_value) {}
  Storage(const Storage&) = default;
  Storage(Storage&&) = default;
  Storage& operator=(const Storage&) = default;
  Storage& operator=(Storage&&) = default;
  ~Storage() {
    if (has_value_)
      value_.~T();
    else
      error_.~E();
  }

  union {
    T value_;
    E error_;
  };
  bool has_value_;
};

template <class T, class E>
struct Storage<T, E, true> {
  template <class U>
  Storage(ValueTag, U&& v) : value_(std::forward<U>(v)), has_value_(true) {}
  template <class G>
  Storage(ErrorTag, G&& e) : error_(std::forward<G>(e)), has_value_(false) {}
  Storage(UnbuiltTag, bool has_value) : has_value_(has_value) {}

  union {
    T value_;
    E error_;
  };
  bool has_value_;
};

// What the written-out special members do.
template <class T, class E>
struct Ops : Storage<T, E> {
  using Storage<T, E>::Storage;

  // Builds the side the flag names (set already) from the other Result's.
  template <class R>
  void build_from(R&& other) {
    if (this->has_value_)
      ::new (static_cast<void*>(&this->value_)) T(std::forward<R>(other).value_);
    else
      ::new (static_cast<void*>(&this->error_)) E(std::forward<R>(other).error_);
  }

  template <class R>
  void assign_from(R&& other) {
    if (this->has_value_ && other.has_value_) {
      this->value_ = std::forward<R>(other).value_;
    } else if (!this->has_value_ && !other.has_value_) {
      this->error_ = std::forward<R>(other).error_;
    } else if (other.has_value_) {
      replace_error_with_value(std::forward<R>(other).value_);
    } else {
      replace_value_with_error(std::forward<R>(other).error_);
    }
  }

  // Switching sides destroys the old side and builds the new one in its place. As in std::variant,
  // a copy that could throw is first made aside when the move that follows cannot, so that a throw
  // leaves the Result as it was.
  template <class U>
  void replace_error_with_value(U&& v) {
    if constexpr (std::is_nothrow_constructible_v<T, U&&> || !std::is_nothrow_move_constructible_v<T>) {
      this->error_.~E();
      ::new (static_cast<void*>(&this->value_)) T(std::forward<U>(v));
    } else {
      T fresh(std::forward<U>(v));
      this->error_.~E();
      ::new (static_cast<void*>(&this->value_)) T(std::move(fresh));
    }
    this->has_value_ = true;
  }
  template <class U>
  void replace_value_with_error(U&& e) {
    if constexpr (std::is_nothrow_constructible_v<E, U&&> || !std::is_nothrow_move_constructible_v<E>) {
      this->value_.~T();
      ::new (static_cast<void*>(&this->error_)) E(std::forward<U>(e));
    } else {
      E fresh(std::forward<U>(e));
      this->value_.~T();
      ::new (static_cast<void*>(&this->error_)) E(std::move(fresh));
    }
    this->has_value_ = false;
  }
};

// How a layer provides its special member. The layers that leave a member to its base (kTrivial,
// and kAbsent for the moves) declare nothing: a move that is absent falls back to the copy, as a
// move constructor or assignment left out by its constraints does.
enum class Kind { kTrivial, kWritten, kDeleted, kAbsent };
constexpr Kind kind_of(bool possible, bool trivial, Kind impossible) {
  return !possible ? impossible : trivial ? Kind::kTrivial : Kind::kWritten;
}

template <class B, Kind K, bool Nothrow>
struct CopyCtor : B {
  using B::B;
};
template <class B, bool Nothrow>
struct CopyCtor<B, Kind::kWritten, Nothrow> : B {
  using B::B;
  CopyCtor(const CopyCtor& other) noexcept(Nothrow) : B(UnbuiltTag{}, other.has_value_) { this->build_from(other); }
  CopyCtor(CopyCtor&&) = default;
  CopyCtor& operator=(const CopyCtor&) = default;
  CopyCtor& operator=(CopyCtor&&) = default;
};
template <class B, bool Nothrow>
struct CopyCtor<B, Kind::kDeleted, Nothrow> : B {
  using B::B;
  CopyCtor(const CopyCtor&) = delete;
  CopyCtor(CopyCtor&&) = default;
  CopyCtor& operator=(const CopyCtor&) = default;
  CopyCtor& operator=(CopyCtor&&) = default;
};

template <class B, Kind K, bool Nothrow>
struct MoveCtor : B {
  using B::B;
};
template <class B, bool Nothrow>
struct MoveCtor<B, Kind::kWritten, Nothrow> : B {
  using B::B;
  MoveCtor(const MoveCtor&) = default;
  MoveCtor(MoveCtor&& other) noexcept(Nothrow) : B(UnbuiltTag{}, other.has_value_) {
    this->build_from(std::move(other));
  }
  MoveCtor& operator=(const MoveCtor&) = default;
  MoveCtor& operator=(MoveCtor&&) = default;
};

template <class B, Kind K, bool Nothrow>
struct CopyAssign : B {
  using B::B;
};
template <class B, bool Nothrow>
struct CopyAssign<B, Kind::kWritten, Nothrow> : B {
  using B::B;
  CopyAssign(const CopyAssign&) = default;
  CopyAssign(CopyAssign&&) = default;
  CopyAssign& operator=(const CopyAssign& other) noexcept(Nothrow) {
    this->assign_from(other);
    return *this;
  }
  CopyAssign& operator=(CopyAssign&&) = default;
};
template <class B, bool Nothrow>
struct CopyAssign<B, Kind::kDeleted, Nothrow> : B {
  using B::B;
  CopyAssign(const CopyAssign&) = default;
  CopyAssign(CopyAssign&&) = default;
  CopyAssign& operator=(const CopyAssign&) = delete;
  CopyAssign& operator=(CopyAssign&&) = default;
};

template <class B, Kind K, bool Nothrow>
struct MoveAssign : B {
  using B::B;
};
template <class B, bool Nothrow>
struct MoveAssign<B, Kind::kWritten, Nothrow> : B {
  using B::B;
  MoveAssign(const MoveAssign&) = default;
  MoveAssign(MoveAssign&&) = default;
  MoveAssign& operator=(const MoveAssign&) = default;
  MoveAssign& operator=(MoveAssign&& other) noexcept(Nothrow) {
    this->assign_from(std::move(other));
    return *this;
  }
};

template <class T, class E>
struct Traits {
  static constexpr bool kCopyable = std::is_copy_constructible_v<T> && std::is_copy_constructible_v<E>;
  static constexpr bool kMovable = std::is_move_constructible_v<T> && std::is_move_constructible_v<E>;
  static constexpr bool kCopyAssignable =
      kCopyable && std::is_copy_assignable_v<T> && std::is_copy_assignable_v<E>;
  static constexpr bool kMoveAssignable =
      kMovable && std::is_move_assignable_v<T> && std::is_move_assignable_v<E>;
  static constexpr bool kTrivialDtor = std::is_trivially_destructible_v<T> && std::is_trivially_destructible_v<E>;
  static constexpr bool kTrivialCopy =
      std::is_trivially_copy_constructible_v<T> && std::is_trivially_copy_constructible_v<E>;
  static constexpr bool kTrivialMove =
      std::is_trivially_move_constructible_v<T> && std::is_trivially_move_constructible_v<E>;
  static constexpr bool kTrivialCopyAssign = kTrivialDtor && kTrivialCopy && std::is_trivially_copy_assignable_v<T> &&
                                             std::is_trivially_copy_assignable_v<E>;
  static constexpr bool kTrivialMoveAssign = kTrivialDtor && kTrivialMove && std::is_trivially_move_assignable_v<T> &&
                                             std::is_trivially_move_assignable_v<E>;
  static constexpr bool kNothrowCopy =
      std::is_nothrow_copy_constructible_v<T> && std::is_nothrow_copy_constructible_v<E>;
  static constexpr bool kNothrowCopyAssign =
      kNothrowCopy && std::is_nothrow_copy_assignable_v<T> && std::is_nothrow_copy_assignable_v<E>;
  static constexpr bool kNothrowMove =
      std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_constructible_v<E>;
  static constexpr bool kNothrowMoveAssign =
      kNothrowMove && std::is_nothrow_move_assignable_v<T> && std::is_nothrow_move_assignable_v<E>;

  using Layers = MoveAssign<
      CopyAssign<MoveCtor<CopyCtor<Ops<T, E>, kind_of(kCopyable, kTrivialCopy, Kind::kDeleted), kNothrowCopy>,
                          kind_of(kMovable, kTrivialMove, Kind::kAbsent), kNothrowMove>,
                 kind_of(kCopyAssignable, kTrivialCopyAssign, Kind::kDeleted), kNothrowCopyAssign>,
      kind_of(kMoveAssignable, kTrivialMoveAssign, Kind::kAbsent), kNothrowMoveAssign>;
};

}  // namespace result_detail

template <class T, class E>
class [[nodiscard]] Result : private result_detail::Traits<T, E>::Layers {
  using Base = typename result_detail::Traits<T, E>::Layers;

 public:
  Result(T value) : Base(result_detail::ValueTag{}, std::move(value)) {}
  template <class G>
  Result(Unexpected<G> e) : Base(result_detail::ErrorTag{}, std::move(e.error)) {}

  bool has_value() const { return this->has_value_; }
  explicit operator bool() const { return has_value(); }

  // Reading the value of an error, or the error of a value, is a programming fault: it stops the
  // program in every build.
  T& value() & { check_value(); return this->value_; }
  const T& value() const& { check_value(); return this->value_; }
  T&& value() && { check_value(); return std::move(this->value_); }
  const E& error() const {
    DORVEK_ASSERT(!has_value(), "Result: the error of a value was read");
    return this->error_;
  }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  void check_value() const { DORVEK_ASSERT(has_value(), "Result: the value of an error was read"); }
};

// Result of an operation with no value of its own.
struct Ok {};
inline constexpr Ok ok{};

}  // namespace dorvek
