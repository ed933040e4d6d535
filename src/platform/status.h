#pragma once
// The one shape of a result at every interface: an operation that can fail
// gives a Status (ok, or a kind of failure and the reason, one line a person
// reads: "No such file or directory"), one that gives a value on success a
// Result<T> (the value, or the Status of why there is none). Callers put the
// reason after what they were doing: "cannot write PATH: REASON".
//
// Threads: values; copy them freely.

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

namespace orvessa::platform {

enum class StatusCode : std::uint8_t {
  Ok,
  NotFound,         // no such file, key or value
  Refused,          // not allowed: permissions, a read-only store, a rule of the program
  InvalidArgument,  // the request itself is malformed (an empty or bad name)
  Unreadable,       // what is stored cannot be read or parsed; it is left as it is
  Failed,           // anything else: a write that was lost, a program that did not start
};

class [[nodiscard]] Status {
 public:
  Status() = default;  // ok

  static Status Failure(std::string reason, StatusCode code = StatusCode::Failed) {
    assert(code != StatusCode::Ok);
    Status failed;
    failed.code_ = code;
    failed.reason_ = std::move(reason);
    return failed;
  }
  // The system's own words for an errno value, with the kind that goes with it.
  static Status SystemError(int errnoValue) {
    StatusCode code = StatusCode::Failed;
    if (errnoValue == ENOENT || errnoValue == ENOTDIR) code = StatusCode::NotFound;
    if (errnoValue == EACCES || errnoValue == EPERM || errnoValue == EROFS) code = StatusCode::Refused;
    return Failure(std::strerror(errnoValue), code);
  }

  bool ok() const { return code_ == StatusCode::Ok; }
  explicit operator bool() const { return ok(); }
  StatusCode code() const { return code_; }
  // Empty when ok.
  const std::string& reason() const { return reason_; }

 private:
  StatusCode code_ = StatusCode::Ok;
  std::string reason_;
};

// A value, or the failure that stands in its place. Reads like an optional:
// test it, then `*result` or `result->`.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value is a success
  // What makes a T (a derived class's pointer); never a null pointer, which
  // would be a success holding nothing.
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, Status> && !std::is_same_v<std::decay_t<U>, std::nullptr_t>)
  Result(U&& value) : value_(std::in_place, std::forward<U>(value)) {}  // NOLINT
  Result(Status failure) : status_(std::move(failure)) { assert(!status_.ok()); }  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  template <class U>
  T value_or(U&& fallback) const& {
    return value_ ? *value_ : T(std::forward<U>(fallback));
  }

  // A value equal to `other`; never a failure.
  template <class U>
  friend bool operator==(const Result& result, const U& other) {
    return result.value_ && *result.value_ == other;
  }

  // Ok when there is a value.
  const Status& status() const { return status_; }
  const std::string& reason() const { return status_.reason(); }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace orvessa::platform
