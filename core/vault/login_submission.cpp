/*
 * Turns a page's JSON payload into a login in three stages: strict parsing, reading by shape, and
 * rejecting a login with nothing to save. A failure at any stage becomes the same empty result, so
 * the caller cannot tell the causes apart.
 */
#include "core/vault/login_submission.h"

#include "platform/base/text.h"
#include "platform/json/json.h"

namespace orbitnest::vault {
namespace {

Result<void> read_from_array(const json::Value& value, LoginSubmission& login) {
  std::string* fields[] = {&login.origin, &login.username, &login.password};
  if (value.size() > 3) return Error("too many values");
  // A shorter array is accepted here: ["a", "b"] leaves the password empty, and
  // read_login_submission then rejects it.
  for (std::size_t i = 0; i < value.size(); ++i)
    if (auto r = json::read_json(value[i], *fields[i]); !r.has_value()) return r;
  return {};
}

Result<void> read_from_object(const json::Value& value, LoginSubmission& login) {
  json::ObjectReader reader(value);
  reader.optional("origin", login.origin).optional("username", login.username).optional("password", login.password);
  return reader.result();
}

}  // namespace

std::optional<LoginSubmission> read_login_submission(std::string_view payload) {
  auto value = json::parse_strict(payload);
  if (!value.has_value()) return std::nullopt;
  LoginSubmission login;
  Result<void> read = value->is_array()    ? read_from_array(*value, login)
                      : value->is_object() ? read_from_object(*value, login)
                                           : Result<void>(Error("not an object"));
  if (!read.has_value()) return std::nullopt;
  // Trimming serves only this test; the origin is returned as the page sent it.
  if (login.password.empty() || text::trim(login.origin).empty()) return std::nullopt;
  return login;
}

}  // namespace orbitnest::vault
