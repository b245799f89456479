// The kernel's and the tools' way to answer a failure: a call that can fail answers a
// Result<T>, which holds either its value or the reason it failed, a text for a person (one
// line, no trailing full stop). Nothing is thrown across these calls and no error text is
// handed back through a pointer. A namespace that answers them brings both names in with
// using-declarations, so that a program's own types of these names stay its own.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kalvera {

// The reason of a failure, on its way into a Result of any type.
struct Unexpected {
  explicit Unexpected(std::string text) : error(std::move(text)) {}
  std::string error;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(const T& value) : held_(std::in_place_index<0>, value) {}
  Result(T&& value) : held_(std::in_place_index<0>, std::move(value)) {}
  Result(Unexpected failure) : held_(std::in_place_index<1>, std::move(failure.error)) {}

  bool Ok() const { return held_.index() == 0; }
  explicit operator bool() const { return Ok(); }

  // The value; only for a result that is Ok().
  T& Value() & { return std::get<0>(held_); }
  const T& Value() const& { return std::get<0>(held_); }
  T&& Value() && { return std::get<0>(std::move(held_)); }
  T& operator*() & { return Value(); }
  const T& operator*() const& { return Value(); }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }

  // The reason; only for a result that is not Ok().
  const std::string& Error() const { return std::get<1>(held_); }
  // The same failure, for a caller that answers a Result of another type.
  Unexpected Failure() const { return Unexpected(Error()); }

 private:
  std::variant<T, std::string> held_;
};

// A call that answers nothing but whether it worked.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Unexpected failure) : error_(std::move(failure.error)) {}

  bool Ok() const { return !error_; }
  explicit operator bool() const { return Ok(); }

  const std::string& Error() const { return *error_; }
  Unexpected Failure() const { return Unexpected(Error()); }

 private:
  std::optional<std::string> error_;
};

}  // namespace kalvera
