/*
 * Builds the JavaScript that fills a login into a page by placing two string literals between
 * fixed pieces of script. The pieces form a function that is called on the spot, so its variables
 * stay out of the page's global scope.
 */
#include "core/vault/autofill_script.h"

#include "platform/json/json.h"

namespace orbitnest::vault {
namespace {

// A JSON string literal is a JavaScript string literal too. Line and paragraph separators are
// escaped as well, for engines that predate their being allowed in string literals.
std::string js_string_literal(std::string_view value) {
  auto text = json::to_compact_text(json::Value(std::string(value)));
  // A value that cannot be written as JSON becomes an empty literal, which keeps the script well
  // formed.
  if (!text.has_value()) return "\"\"";
  std::string literal;
  literal.reserve(text->size());
  for (std::size_t i = 0; i < text->size(); ++i) {
    // The three bytes are the UTF-8 form of U+2028. Adding 2 here and 1 in the loop header steps
    // over all of them.
    if (text->compare(i, 3, "\xe2\x80\xa8") == 0) {
      literal += "\\u2028";
      i += 2;
    } else if (text->compare(i, 3, "\xe2\x80\xa9") == 0) {
      literal += "\\u2029";
      i += 2;
    } else {
      literal += (*text)[i];
    }
  }
  return literal;
}

constexpr std::string_view kScriptHead = "(function(){\n  var username = ";
constexpr std::string_view kScriptMiddle = ";\n  var password = ";
// Candidates come in document order, so the first one standing before the password field wins:
// with email, nickname and password fields, the email field is filled. The value goes through the
// setter of HTMLInputElement.prototype because page frameworks may put their own value property on
// an element and miss a plain assignment.
constexpr std::string_view kScriptTail = R"JS(;
  function visible(el) {
    return !!(el && (el.offsetWidth || el.offsetHeight || el.getClientRects().length));
  }
  var passwordFields = Array.prototype.filter.call(
      document.querySelectorAll('input[type="password"]'), visible);
  if (!passwordFields.length) return false;
  var passwordField = passwordFields[0];
  var scope = passwordField.form || document;
  var candidates = Array.prototype.filter.call(scope.querySelectorAll(
      'input[type="email"],input[type="text"],input[name*="user" i],input[name*="mail" i],' +
      'input[name*="login" i],input:not([type])'), visible);
  var usernameField = null;
  for (var i = 0; i < candidates.length; i++) {
    if (candidates[i].compareDocumentPosition(passwordField) & Node.DOCUMENT_POSITION_FOLLOWING) {
      usernameField = candidates[i];
      break;
    }
  }
  if (!usernameField && candidates.length) usernameField = candidates[0];
  var descriptor = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
  var setValue = descriptor && descriptor.set;
  function fill(field, value) {
    if (setValue) setValue.call(field, value); else field.value = value;
    field.dispatchEvent(new Event('input', {bubbles: true}));
    field.dispatchEvent(new Event('change', {bubbles: true}));
  }
  if (usernameField) fill(usernameField, username);
  fill(passwordField, password);
  return true;
})())JS";

}  // namespace

// The returned text contains the password in readable form, so it should be handled like the
// password itself.
std::string autofill_credentials_js(std::string_view username, std::string_view password) {
  std::string script(kScriptHead);
  script += js_string_literal(username);
  script += kScriptMiddle;
  script += js_string_literal(password);
  script += kScriptTail;
  return script;
}

}  // namespace orbitnest::vault
