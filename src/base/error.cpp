/*
 * Implements Error's chain queries: sentinel(), is() and code() each start at this error and
 * follow cause() links, so a wrapped error still answers for the errors it wraps. The with*
 * setters return *this so they chain, and wrap builds "context: cause" while keeping the cause
 * attached.
 */
#include "base/error.h"

namespace fenwa::base {

Error::Error(const Sentinel& s) : message_(s.text), sentinel_(&s) {}

const Sentinel* Error::sentinel() const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->sentinel_ != nullptr) return e->sentinel_;
  }
  return nullptr;
}

bool Error::is(const Sentinel& s) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->sentinel_ == &s) return true;
  }
  return false;
}

int Error::code() const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->code_ != 0) return e->code_;
  }
  return 0;
}

Error& Error::withCause(Error cause) {
  // Held through a shared pointer to const, so copies of this Error share one cause and cannot
  // change it.
  cause_ = std::make_shared<const Error>(std::move(cause));
  return *this;
}

Error& Error::withSentinel(const Sentinel& s) {
  sentinel_ = &s;
  return *this;
}

Error& Error::withCode(int code) {
  code_ = code;
  return *this;
}

Error wrap(std::string_view context, Error cause) {
  std::string msg(context);
  msg += ": ";
  msg += cause.message();
  Error e(std::move(msg));
  e.withCause(std::move(cause));
  return e;
}

}  // namespace fenwa::base
