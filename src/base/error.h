// Error and Result: how every operation reports failure. An Error has a message, an optional wrapped
// cause (its text is already part of the message, and the cause stays inspectable), an optional
// sentinel identity and an optional system error code.
#pragma once
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace fenwa::base {

// A sentinel identifies a well-known error (for example "no scale found") whatever its wrapping text.
// Define one per well-known error as a namespace-scope object and compare by address.
struct Sentinel {
  std::string_view text;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  // An error that is the sentinel itself: its message is the sentinel's text.
  Error(const Sentinel& s);  // NOLINT(google-explicit-constructor)

  const std::string& message() const { return message_; }
  const std::string& what() const { return message_; }

  // The wrapped cause, or null.
  const Error* cause() const { return cause_.get(); }
  // The sentinel of this error or of any wrapped cause (nearest first), or null.
  const Sentinel* sentinel() const;
  // True when this error or a wrapped cause carries the sentinel.
  bool is(const Sentinel& s) const;
  // The system error code of this error or of a wrapped cause (0 when none).
  int code() const;

  Error& withCause(Error cause);
  Error& withSentinel(const Sentinel& s);
  Error& withCode(int code);

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  const Sentinel* sentinel_ = nullptr;
  int code_ = 0;
};

template <class T>
using Result = std::expected<T, Error>;

// The value an operation returns when it has nothing to give back: ok() or an error.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }
inline Status ok() { return {}; }

// Wraps cause behind a context: the message becomes "context: cause" and the cause stays attached
// (the "%s: %w" pattern).
Error wrap(std::string_view context, Error cause);

}  // namespace fenwa::base
