// What an operation below the framework gives back: its value, or the error that took its place.
// One convention for the HTTP client, the JSON reader and writer, and the API client, so that no
// caller has to guess whether an error is an empty optional, a variant alternative or an out-param.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kelvor {

// An error on its way into a Result: return Failure{error} from a function that returns one.
template <class E>
struct Failure {
  E error;
};
template <class E>
Failure(E) -> Failure<E>;

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class G>
  Result(Failure<G> failure) : v_(std::in_place_index<1>, E(std::move(failure.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only on success.
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  template <class U>
  T value_or(U&& fallback) const {
    return ok() ? value() : T(std::forward<U>(fallback));
  }

  // Only on failure.
  E& error() { return std::get<1>(v_); }
  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class G>
  Result(Failure<G> failure) : error_(E(std::move(failure.error))) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }

  // Only on failure.
  E& error() { return *error_; }
  const E& error() const { return *error_; }

 private:
  std::optional<E> error_;
};

}  // namespace kelvor
