/*
 * Holds either a value or an error, so a function can return both outcomes through one type.
 * Failures travel in a small wrapper made by fail(), which keeps them apart from values even when
 * both have the same type. Callers test ok() first and then read the matching side.
 */
#pragma once
// A value or an error: how every module reports failure (no exceptions across
// module boundaries). C++20 has no std::expected, so this is our small one.

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavix_core {

template <class E>
struct Failure {
  E error;
};

// fail(e): the error side of a Result, convertible to any Result<T, E>.
template <class E>
Failure<std::decay_t<E>> fail(E&& e) {
  // The decayed type makes the wrapper own its error, so passing a local variable leaves no
  // dangling reference.
  return {std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  // Takes anything T can be built from, but leaves T itself and other Results to their own
  // constructors.
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, Result> &&
             !std::is_same_v<std::decay_t<U>, T>)
  Result(U&& v) : v_(std::in_place_index<0>, T(std::forward<U>(v))) {}
  template <class G>
  Result(Failure<G> f) : v_(std::in_place_index<1>, E(std::move(f.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Calling this on a failure breaks the precondition: the assert stops debug builds, and without
  // it std::get throws.
  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  // The reference points into the expiring Result, so move the value out before the statement
  // ends.
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!ok()); return std::get<1>(v_); }
  const E& error() const& { assert(!ok()); return std::get<1>(v_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// With no value to hold, an empty optional means success, and so a default-constructed Result is a
// success.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class G>
  Result(Failure<G> f) : e_(E(std::move(f.error))) {}

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const& { assert(!ok()); return *e_; }
  E& error() & { assert(!ok()); return *e_; }
  E&& error() && { assert(!ok()); return std::move(*e_); }

 private:
  std::optional<E> e_;
};

}  // namespace tavix_core
