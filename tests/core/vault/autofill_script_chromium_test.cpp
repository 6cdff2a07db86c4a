// Runs the fill script in a real headless Chromium: each case is a small login page in a frame
// of a harness page; the script runs in the frame and the harness writes what it returned, the
// field values and the events seen into the document, which Chromium then prints.

#include <gtest/gtest.h>

#include <string>

#include "core/vault/autofill_script.h"
#include "platform/json/json.h"
#include "tests/support/chromium_dump_dom.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::vault {
namespace {

// The name is also the key under which the harness stores a case's result, so two cases with the
// same name would overwrite each other.
struct Case {
  const char* name;
  const char* body;  // the login page's body; every input has an id
};

// The input ids become keys in the reported values and prefixes in the reported events, so the
// expectations at the end of the test depend on them.
const Case kCases[] = {
    {"UserAndPassword", R"(<form><input id="u" type="text"><input id="p" type="password"></form>)"},
    {"EmailBeforePasswordWins",
     R"(<form><input id="e" type="email"><input id="p" type="password"><input id="after" type="text"></form>)"},
    {"OnlyCandidateAfterPassword", R"(<form><input id="p" type="password"><input id="after" name="login"></form>)"},
    {"HiddenUserField", R"(<form><input id="u" type="text" style="display:none"><input id="p" type="password"></form>)"},
    {"NoVisiblePassword", R"(<form><input id="u" type="text"><input id="p" type="password" style="display:none"></form>)"},
    {"ScopeIsThePasswordForm",
     R"(<input id="outside" type="text"><form><input id="p" type="password"><input id="inside" name="user_name"></form>)"},
    {"NoFormUsesDocument", R"(<input id="u" name="EMAIL" type="search"><input id="p" type="password">)"},
};

TEST(AutofillScriptInChromium, FillsTheRightFields) {
  // The values hold what could break out of a script or string literal: quotes, a backslash, line
  // breaks, a closing script tag, template syntax and U+2028, written as its three UTF-8 bytes.
  const std::string username = "al\"ice</script><script>x()</script>\n\xc3\xa9\xe2\x80\xa8";
  const std::string password = "p'w\\\"\r\n`${1}`";
  const std::string script = autofill_credentials_js(username, password);

  // JSON for the harness's own script element, where "</" must not appear.
  auto embed = [](const json::Value& value) {
    std::string text = json::to_compact_text(value).value();
    // "<\/" is a legal JSON escape for "</", so the value reads back unchanged while the HTML
    // parser sees no closing tag. After a replacement the search resumes at the same place, where
    // "</" no longer matches, so the loop ends.
    for (std::size_t at = text.find("</"); at != std::string::npos; at = text.find("</", at))
      text.replace(at, 2, "<\\/");
    return text;
  };
  json::Value cases = json::Value::array();
  for (const auto& c : kCases) cases.push_back(json::Value{{"name", c.name}, {"body", c.body}});
  std::string html = "<!doctype html><html><body><pre id=\"results\"></pre><script>\n";
  html += "const cases = " + embed(cases) + ";\n";
  html += "const fillScript = " + embed(json::Value(script)) + ";\n";
  // The load handler is set before srcdoc, so the load cannot be missed. Within it the listeners
  // go in before the script runs, and the values are read after it. Listening on the document
  // rather than on the input proves that the events bubble. The results are written when the last
  // frame has finished, so an exception in one frame leaves the element empty and the parse below
  // fails.
  html += R"JS(
const results = {};
let pending = cases.length;
for (const c of cases) {
  const frame = document.createElement('iframe');
  frame.style.width = '400px';
  frame.style.height = '200px';
  frame.onload = () => {
    const w = frame.contentWindow;
    const events = [];
    for (const input of w.document.querySelectorAll('input'))
      for (const type of ['input', 'change'])
        w.document.addEventListener(type, e => { if (e.target === input && e.bubbles) events.push(input.id + ':' + type); });
    const returned = w.eval(fillScript);
    const values = {};
    for (const input of w.document.querySelectorAll('input')) values[input.id] = input.value;
    results[c.name] = {returned, values, events};
    if (--pending === 0) document.getElementById('results').textContent = JSON.stringify(results);
  };
  frame.srcdoc = '<!doctype html><html><body>' + c.body + '</body></html>';
  document.body.appendChild(frame);
}
</script></body></html>)JS";

  testing::TempDir dir;
  const std::string dom = testing::dump_dom_with_chromium(dir, html);
  // Finds the opening tag as Chromium prints it; that text is 18 characters long, hence the offset
  // used when the contents are cut out.
  const auto start = dom.find("<pre id=\"results\">");
  ASSERT_NE(start, std::string::npos) << dom.substr(0, 2000);
  const auto end = dom.find("</pre>", start);
  // "&amp;" has to be undone last: text that held "&lt;" is printed as "&amp;lt;", and decoding
  // the ampersand first would turn it into "<". Each search resumes one character on, so a
  // restored "&" is not decoded twice.
  std::string text = dom.substr(start + 18, end - start - 18);
  // The printed document escapes text.
  for (const auto& [from, to] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&amp;", "&"}})
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
      text.replace(at, std::string_view(from).size(), to);
  const auto parsed = json::parse_strict(text);
  ASSERT_TRUE(parsed.has_value()) << text;
  const json::Value& r = *parsed;

  auto values = [&](const char* name) { return r[name]["values"]; };
  // Single-line inputs drop line breaks from any value they are given.
  auto single_line = [](std::string s) {
    std::erase_if(s, [](char c) { return c == '\r' || c == '\n'; });
    return s;
  };
  // Only CR and LF are dropped, so U+2028 in the user name must arrive in the field intact.
  const std::string user = single_line(username);
  const std::string pass = single_line(password);
  EXPECT_EQ(r["UserAndPassword"]["returned"], true);
  EXPECT_EQ(values("UserAndPassword"), (json::Value{{"u", user}, {"p", pass}}));
  // The order matters too: the user field before the password, and input before change for each.
  EXPECT_EQ(r["UserAndPassword"]["events"], (json::Value{"u:input", "u:change", "p:input", "p:change"}));

  EXPECT_EQ(values("EmailBeforePasswordWins"), (json::Value{{"e", user}, {"p", pass}, {"after", ""}}));
  // With no candidate before the password, the later field named "login" is used; in the case
  // above, the later text field stays empty.
  EXPECT_EQ(values("OnlyCandidateAfterPassword"), (json::Value{{"p", pass}, {"after", user}}));
  // A hidden user field is left alone but does not stop the password from being filled.
  EXPECT_EQ(values("HiddenUserField"), (json::Value{{"u", ""}, {"p", pass}}));
  // Without a visible password field the script reports false and touches nothing, not even the
  // visible user field, and fires no events.
  EXPECT_EQ(r["NoVisiblePassword"]["returned"], false);
  EXPECT_EQ(values("NoVisiblePassword"), (json::Value{{"u", ""}, {"p", ""}}));
  EXPECT_EQ(r["NoVisiblePassword"]["events"], json::Value::array());
  // The outside field comes first in the document, but the search stays within the form that holds
  // the password.
  EXPECT_EQ(values("ScopeIsThePasswordForm"), (json::Value{{"outside", ""}, {"p", pass}, {"inside", user}}));
  EXPECT_EQ(values("NoFormUsesDocument"), (json::Value{{"u", user}, {"p", pass}}));
}

}  // namespace
}  // namespace orbitnest::vault
