#pragma once

#include <optional>
#include <string>
#include <utility>

// A value, or why there is none. A failure always carries its reason.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value converts to its result
  static Result Failure(std::string why) { return Result(std::move(why), 0); }

  bool ok() const { return value_.has_value(); }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const std::string& error() const { return error_; }

 private:
  Result(std::string why, int) : error_(std::move(why)) {}
  std::optional<T> value_;
  std::string error_;
};

// Done, or why not.
template <>
class Result<void> {
 public:
  static Result Done() { return Result(true, {}); }
  static Result Failure(std::string why) { return Result(false, std::move(why)); }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  Result(bool ok, std::string why) : ok_(ok), error_(std::move(why)) {}
  bool ok_;
  std::string error_;
};
