/*
 * Builds "Runtime.evaluate" parameters and digs the value out of the reply: a script body passes
 * through page_script and evaluate_params on the way out, and evaluation_value looks into what
 * comes back.
 */
#include "core/cdp/evaluation.h"

#include "core/cdp/utf8_lossy.h"

namespace orbitnest::cdp {

json::Value evaluate_params(std::string_view expression, bool by_value) {
  json::Value params = json::Value::object();
  params["expression"] = std::string(expression);
  if (by_value)
    params["returnByValue"] = true;
  return params;
}

// The pointer leads into the argument, so it must not outlive it. An expression that yields
// undefined has a "result" without "value" and gives null here.
const json::Value* evaluation_value(const json::Value& returned) {
  if (!returned.is_object())
    return nullptr;
  const auto remote = returned.find("result");
  if (remote == returned.end() || !remote->is_object())
    return nullptr;
  const auto value = remote->find("value");
  return value == remote->end() ? nullptr : &*value;
}

std::string js_string_literal(std::string_view text) {
  // JSON escapes U+2028 and U+2029 are not needed since ES2019; nlohmann leaves them as they are.
  return json::Value(utf8_lossy(text)).dump();
}

std::string page_script(std::string_view body) {
  static constexpr std::string_view kHelpers = R"JS(
  const obClean = (s) => String(s == null ? '' : s).replace(/\s+/g, ' ').trim();
  const obCut = (s, n) => {
    if (s.length <= n) return s;
    let t = s.slice(0, n);
    const last = t.charCodeAt(t.length - 1);
    if (last >= 0xD800 && last <= 0xDBFF) t = t.slice(0, -1);
    return t;
  };
)JS";
  // The braces give the arrow function no implicit value, so a body has to use return for its
  // outcome to reach the caller.
  std::string script = "(() => {";
  script += kHelpers;
  script += body;
  script += "})()";
  return script;
}

}  // namespace orbitnest::cdp
