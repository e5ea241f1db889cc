#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

// A failure with nothing to tell apart but its words.
struct NoCause {};

// Taking the value of a failure is a bug, in every build: stop there
// rather than read what is not.
[[noreturn]] inline void ValueOfAFailure(const std::string& why) {
  std::fprintf(stderr, "Result::value() on a failure: %s\n", why.c_str());
  std::abort();
}

// A value, or why there is none: the reason in words, and where callers
// must act on the kind of failure, a typed cause.
template <typename T, typename Cause = NoCause>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value converts to its result
  static Result Failure(std::string why, Cause cause = {}) { return Result(std::move(why), cause); }

  bool ok() const { return value_.has_value(); }
  const T& value() const& {
    Checked();
    return *value_;
  }
  T& value() & {
    Checked();
    return *value_;
  }
  T&& value() && {
    Checked();
    return std::move(*value_);
  }
  const std::string& error() const { return error_; }
  const Cause& cause() const { return cause_; }

 private:
  Result(std::string why, Cause cause) : error_(std::move(why)), cause_(cause) {}
  void Checked() const {
    if (!value_) ValueOfAFailure(error_);
  }
  std::optional<T> value_;
  std::string error_;
  Cause cause_{};
};

// Done, or why not.
template <typename Cause>
class Result<void, Cause> {
 public:
  static Result Done() { return Result(true, {}, {}); }
  static Result Failure(std::string why, Cause cause = {}) { return Result(false, std::move(why), cause); }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const Cause& cause() const { return cause_; }

 private:
  Result(bool ok, std::string why, Cause cause) : ok_(ok), error_(std::move(why)), cause_(cause) {}
  bool ok_;
  std::string error_;
  Cause cause_;
};
