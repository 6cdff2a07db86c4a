#pragma once

// The login a page reports when one of its login forms is submitted: the JSON payload of the
// page channel's "LOGIN__" line.

#include <optional>
#include <string>
#include <string_view>

namespace orbitnest::vault {

struct LoginSubmission {
  std::string origin;
  std::string username;
  std::string password;

  friend bool operator==(const LoginSubmission&, const LoginSubmission&) = default;
};

// Reads the payload: an object with "origin", "username" and "password" (each a string; a
// missing one is empty; other keys ignored) or an array of the three in that order. None for
// malformed JSON, a key given twice, a value of another type or anything after the value, and
// for a login without a password or with a blank origin, which is never worth offering.
std::optional<LoginSubmission> read_login_submission(std::string_view payload);

}  // namespace orbitnest::vault
