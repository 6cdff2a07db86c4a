#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace orbitnest {

// A readable failure: one message, plus the chain of lower-level failures that led to it
// (outermost first). The message is what the user is shown; the causes help when it is logged.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause);

  const std::string& message() const { return message_; }
  // The messages of the failures beneath this one, the nearest first.
  const std::vector<std::string>& causes() const { return causes_; }

  // This error wrapped in a new outer message: "could not save history" caused by
  // "permission denied". Use it to add what was being done when the failure happened.
  Error context(std::string outer) const&;
  Error context(std::string outer) &&;

  // "message: cause: cause", the usual one-line form.
  std::string to_string() const;
  // The message, then one "  caused by: ..." line per cause.
  std::string to_multiline_string() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

std::ostream& operator<<(std::ostream& out, const Error& error);

// The error of the last failed system call (errno), with the system's own description.
Error system_error(int errno_value);

}  // namespace orbitnest
