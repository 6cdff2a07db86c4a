/*
 * Checks the text of the fill script without a browser: the two embedded literals are cut out,
 * parsed as JSON and compared with the credentials that went in.
 */
#include "core/vault/autofill_script.h"

#include <gtest/gtest.h>

#include "platform/json/json.h"

namespace orbitnest::vault {
namespace {

// The two literals as the script embeds them, read back as JSON.
std::pair<std::string, std::string> embedded_values(const std::string& script) {
  // Takes the text between the marker and the next ";\n". A value cannot end the slice early,
  // since JSON writes a line break inside a string as an escape.
  auto literal_after = [&](std::string_view marker) {
    const auto start = script.find(marker) + marker.size();
    const auto end = script.find(";\n", start);
    auto value = json::parse_strict(std::string_view(script).substr(start, end - start));
    EXPECT_TRUE(value.has_value() && value->is_string());
    return value->get<std::string>();
  };
  return {literal_after("var username = "), literal_after("var password = ")};
}

TEST(AutofillCredentialsJs, EmbedsHostileValuesAsInertLiterals) {
  const std::string hostile[] = {
      "plain",
      "\"; alert(1); var x = \"",
      "back\\slash",
      "new\nline\r\t",
      "</script><script>alert(1)</script>",
      "line\xe2\x80\xa8separator\xe2\x80\xa9",
      "\xc3\xbcnicode \xf0\x9f\x94\x91",
      "",
  };
  for (const auto& value : hostile) {
    SCOPED_TRACE(value);
    // The added "!" makes the two values differ, so swapping user name and password would be
    // noticed.
    const std::string script = autofill_credentials_js(value, value + "!");
    EXPECT_EQ(embedded_values(script), std::make_pair(value, value + "!"));
    // Older JavaScript engines treat a raw U+2028 as a line end, which would cut the literal
    // short.
    EXPECT_EQ(script.find("\xe2\x80\xa8"), std::string::npos);
    EXPECT_EQ(script.find('\n' + std::string("line")), std::string::npos);
  }
}

TEST(AutofillCredentialsJs, ValuesThatAreNotUtf8BecomeEmpty) {
  // The bad value is blanked on its own; the other one is still embedded.
  const std::string script = autofill_credentials_js("\xff\xfe", "ok");
  EXPECT_EQ(embedded_values(script), std::make_pair(std::string(), std::string("ok")));
}

}  // namespace
}  // namespace orbitnest::vault
