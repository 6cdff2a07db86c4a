/*
 * Wraps one failure in another and renders the chain as text, keeping it as one flat list in which
 * each wrap puts the old message ahead of the older causes.
 */
#include "platform/base/error.h"

#include <cstring>
#include <ostream>

namespace orbitnest {

Error::Error(std::string message, Error cause) : message_(std::move(message)) {
  causes_.reserve(cause.causes_.size() + 1);
  // The cause's own message must go in before its list to keep the nearest first: wrapping B,
  // caused by C, in A gives message A and causes B, C.
  causes_.push_back(std::move(cause.message_));
  for (auto& c : cause.causes_) causes_.push_back(std::move(c));
}

Error Error::context(std::string outer) const& {
  return Error(std::move(outer), *this);
}

Error Error::context(std::string outer) && {
  return Error(std::move(outer), std::move(*this));
}

std::string Error::to_string() const {
  std::string text = message_;
  for (const auto& cause : causes_) {
    text += ": ";
    text += cause;
  }
  return text;
}

std::string Error::to_multiline_string() const {
  std::string text = message_;
  for (const auto& cause : causes_) {
    text += "\n  caused by: ";
    text += cause;
  }
  return text;
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
  return out << error.to_string();
}

Error system_error(int errno_value) {
  char buffer[256];
  // The GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(errno_value, buffer, sizeof buffer);
  return Error(std::string(text) + " (os error " + std::to_string(errno_value) + ")");
}

}  // namespace orbitnest
