/*
 * Carries either a value or an Error out of a function, so that failure travels as a return value.
 * Functions return a plain value, an Error or an Unexpected, which the converting constructors
 * sort into the right state; callers test `has_value`, then read or chain. The chaining methods
 * run their function on one state and pass the other through, and OB_TRY does the like as an early
 * return. Result<void> keeps just an optional Error, as it has no value to store.
 */
#pragma once

// Result<T>: a value or an Error, with the interface of std::expected<T, Error>.
// Our own because libstdc++ 12 offers <expected> to g++ only, and the fuzzing builds use clang.

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/base/error.h"

namespace orbitnest {

// Marks an error on its way into a Result, as std::unexpected does.
template <typename E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};
template <typename E>
Unexpected(E) -> Unexpected<E>;

class BadResultAccess : public std::exception {
 public:
  explicit BadResultAccess(Error error)
      : error_(std::move(error)), what_("value of a failed result: " + error_.to_string()) {}
  const Error& error() const { return error_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  // Must stay declared before `what_`, whose initializer reads it: members are set up in
  // declaration order, and the constructor's parameter has been moved from by then.
  Error error_;
  std::string what_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = Error;

  // A default Result is a success holding T's default value, not an empty or failed state.
  Result()
    requires std::is_default_constructible_v<T>
      : state_(std::in_place_index<0>) {}
  // Takes whatever T can be built from, except the types that have constructors of their own;
  // without the exclusions, a T constructible from an Error could take a failure as its value.
  template <typename U = T>
    requires std::is_constructible_v<T, U&&> &&
             (!std::is_same_v<std::remove_cvref_t<U>, Result>) &&
             (!std::is_same_v<std::remove_cvref_t<U>, Error>) &&
             (!std::is_same_v<std::remove_cvref_t<U>, Unexpected<Error>>)
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}
  // E need only be something an Error can be built from: an Unexpected<std::string> becomes an
  // Error with that message.
  template <typename E>
  Result(Unexpected<E> error) : state_(std::in_place_index<1>, Error(std::move(error).error())) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    check();
    return std::get<0>(state_);
  }
  const T& value() const& {
    check();
    return std::get<0>(state_);
  }
  T&& value() && {
    check();
    return std::get<0>(std::move(state_));
  }

  // Skips `check`, so on a failed Result std::get throws std::bad_variant_access, which does not
  // carry the Error; test `has_value` first.
  T& operator*() & { return std::get<0>(state_); }
  const T& operator*() const& { return std::get<0>(state_); }
  T&& operator*() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }

  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? **this : static_cast<T>(std::forward<U>(fallback));
  }
  template <typename U>
  T value_or(U&& fallback) && {
    return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(fallback));
  }

  // f(T) -> Result<U>
  template <typename F>
  auto and_then(F&& f) && {
    using R = std::remove_cvref_t<std::invoke_result_t<F, T&&>>;
    // On failure the function is not called; the Error moves into R, which must therefore be
    // constructible from one, as a Result is.
    if (!has_value()) return R(std::move(*this).error());
    return std::forward<F>(f)(std::move(**this));
  }
  template <typename F>
  auto and_then(F&& f) const& {
    using R = std::remove_cvref_t<std::invoke_result_t<F, const T&>>;
    if (!has_value()) return R(error());
    return std::forward<F>(f)(**this);
  }
  // f(T) -> U, giving Result<U>
  template <typename F>
  auto transform(F&& f) && {
    using U = std::remove_cvref_t<std::invoke_result_t<F, T&&>>;
    if (!has_value()) return Result<U>(std::move(*this).error());
    // A void call yields nothing to store, so it runs as its own statement and success becomes a
    // default Result<void>.
    if constexpr (std::is_void_v<U>) {
      std::forward<F>(f)(std::move(**this));
      return Result<U>();
    } else {
      return Result<U>(std::forward<F>(f)(std::move(**this)));
    }
  }
  // f(Error) -> Error
  template <typename F>
  Result transform_error(F&& f) && {
    if (has_value()) return std::move(*this);
    return Result(std::forward<F>(f)(std::move(*this).error()));
  }

 private:
  void check() const {
    if (!has_value()) throw BadResultAccess(std::get<1>(state_));
  }

  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;
  using error_type = Error;

  // Success by default, since an empty optional stands for no error.
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}
  template <typename E>
  Result(Unexpected<E> error) : error_(Error(std::move(error).error())) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }

  void value() const {
    if (error_) throw BadResultAccess(*error_);
  }
  void operator*() const {}

  // Only for a failed Result: the optional is dereferenced without a check, and an empty one has
  // no Error to refer to.
  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

  template <typename F>
  auto and_then(F&& f) const {
    using R = std::remove_cvref_t<std::invoke_result_t<F>>;
    if (!has_value()) return R(error());
    return std::forward<F>(f)();
  }
  template <typename F>
  Result transform_error(F&& f) && {
    if (has_value()) return *this;
    return Result(std::forward<F>(f)(std::move(*this).error()));
  }

 private:
  std::optional<Error> error_;
};

}  // namespace orbitnest

// Yields the value of a Result expression, or returns its error from the enclosing function
// (which must itself return a Result). A GCC and Clang statement expression.
#define OB_TRY(expression)                                              \
  ({                                                                    \
    auto&& ob_try_result_ = (expression);                               \
    if (!ob_try_result_.has_value())                                    \
      return ::orbitnest::Error(std::move(ob_try_result_).error());     \
    std::move(ob_try_result_).value();                                  \
  })
