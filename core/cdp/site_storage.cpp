/*
 * Reads a site's cookies and local storage through a page session, deletes single entries, and
 * converts a snapshot to and from JSON text. Gathering from the engine is tolerant: cookies come
 * from a command and local storage from a script, and either may fail without spoiling the other.
 * Reading a stored snapshot is strict and stops at a missing or ill-typed field. The engine's
 * cookie records say "httpOnly" where the snapshot's say "http_only", so each form needs its own
 * reader.
 */
#include "core/cdp/site_storage.h"

#include "core/cdp/evaluation.h"
#include "core/cdp/session.h"
#include "platform/json/json.h"

namespace orbitnest::cdp {

namespace {

// Touching localStorage throws in pages that are denied storage, and the catch turns that into an
// empty list. Pairs are used instead of an object, so the order of the keys is kept.
constexpr std::string_view kLocalStorageScript = R"JS((() => {
  try {
    const pairs = [];
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (key === null) continue;
      const value = localStorage.getItem(key);
      pairs.push([key, value ? String(value) : '']);
    }
    return pairs;
  } catch (_e) {
    return [];
  }
})())JS";

// The keys must stay the same as those in read_json for SiteCookie, which requires all six.
json::Value to_json(const SiteCookie& cookie) {
  json::Value value = json::Value::object();
  value["name"] = cookie.name;
  value["value"] = cookie.value;
  value["domain"] = cookie.domain;
  value["path"] = cookie.path;
  value["secure"] = cookie.secure;
  value["http_only"] = cookie.http_only;
  return value;
}

Result<void> read_pair(const json::Value& value, std::pair<std::string, std::string>& pair) {
  // Exactly two elements are demanded here, whereas inspect_site_storage ignores anything beyond
  // the second.
  if (!value.is_array() || value.size() != 2)
    return Error("invalid type: " + json::describe_type(value) + ", expected a two-element array");
  OB_TRY(json::read_json(value[0], pair.first));
  return json::read_json(value[1], pair.second);
}

}  // namespace

Result<void> read_json(const json::Value& value, SiteCookie& cookie) {
  json::ObjectReader reader(value);
  reader.required("name", cookie.name)
      .required("value", cookie.value)
      .required("domain", cookie.domain)
      .required("path", cookie.path)
      .required("secure", cookie.secure)
      .required("http_only", cookie.http_only);
  return reader.result();
}

Result<void> read_json(const json::Value& value, SiteStorageSnapshot& snapshot) {
  json::ObjectReader reader(value);
  reader.required("origin", snapshot.origin).required("cookies", snapshot.cookies);
  // Stops here so that a fault in the first two fields is reported before local_storage is looked
  // at.
  if (!reader.ok())
    return reader.result();
  const json::Value* pairs = reader.find("local_storage");
  if (pairs == nullptr)
    return Error("missing field \"local_storage\"");
  if (!pairs->is_array())
    return Error("invalid type: " + json::describe_type(*pairs) + ", expected an array")
        .context("field \"local_storage\"");
  // Reading into a snapshot already in use replaces its entries instead of adding to them. After
  // an error further down, the list holds just the pairs read so far.
  snapshot.local_storage.clear();
  for (const auto& element : *pairs) {
    std::pair<std::string, std::string> pair;
    if (auto read = read_pair(element, pair); !read)
      return std::move(read).error().context("field \"local_storage\"");
    snapshot.local_storage.push_back(std::move(pair));
  }
  return {};
}

std::string to_json_text(const SiteStorageSnapshot& snapshot) {
  json::Value value = json::Value::object();
  value["origin"] = snapshot.origin;
  value["cookies"] = json::Value::array();
  for (const auto& cookie : snapshot.cookies)
    value["cookies"].push_back(to_json(cookie));
  // Each entry is written as a pair, such as ["theme","dark"], the shape read_pair expects. The
  // empty array is set first so that a site without entries still has the field, which reading
  // requires.
  value["local_storage"] = json::Value::array();
  for (const auto& [key, stored] : snapshot.local_storage)
    value["local_storage"].push_back(json::Value::array({key, stored}));
  // Every text here came through the JSON layer or the lossy decoder, so it is valid UTF-8.
  return json::to_compact_text(value).value_or("{}");
}

Result<SiteStorageSnapshot> site_storage_from_json_text(std::string_view text) {
  return json::read_text_as<SiteStorageSnapshot>(text);
}

// Only a record that is no object or has no text name is refused. {"name": "sid"} alone gives an
// empty value and domain, the path "/" and both flags false.
std::optional<SiteCookie> site_cookie_from_engine(const json::Value& record) {
  if (!record.is_object())
    return std::nullopt;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto member = record.find(key);
    if (member == record.end() || !member->is_string())
      return std::nullopt;
    return member->get<std::string>();
  };
  const auto flag = [&](const char* key) {
    const auto member = record.find(key);
    return member != record.end() && member->is_boolean() && member->get<bool>();
  };
  auto name = text("name");
  if (!name)
    return std::nullopt;
  SiteCookie cookie;
  cookie.name = std::move(*name);
  cookie.value = text("value").value_or("");
  cookie.domain = text("domain").value_or("");
  cookie.path = text("path").value_or("/");
  cookie.secure = flag("secure");
  cookie.http_only = flag("httpOnly");
  return cookie;
}

SiteStorageSnapshot CdpSession::inspect_site_storage(std::string_view origin) {
  SiteStorageSnapshot snapshot;
  snapshot.origin = std::string(origin);

  json::Value cookie_params = json::Value::object();
  cookie_params["urls"] = json::Value::array({std::string(origin)});
  // A failed call becomes null, which the object test below skips, so the cookies stay empty and
  // local storage is still read.
  const json::Value cookies = call("Network.getCookies", cookie_params).value_or(json::Value());
  if (cookies.is_object()) {
    const auto list = cookies.find("cookies");
    if (list != cookies.end() && list->is_array()) {
      for (const auto& record : *list) {
        if (auto cookie = site_cookie_from_engine(record))
          snapshot.cookies.push_back(std::move(*cookie));
      }
    }
  }

  // The script runs in the page the session is attached to, so this is that page's storage
  // whatever origin was passed in; the origin only selects the cookies.
  const json::Value returned =
      call("Runtime.evaluate", evaluate_params(kLocalStorageScript, true)).value_or(json::Value());
  const json::Value* pairs = evaluation_value(returned);
  if (pairs != nullptr && pairs->is_array()) {
    for (const auto& element : *pairs) {
      // An entry of another shape is skipped, and the rest are still taken.
      if (element.is_array() && element.size() >= 2 && element[0].is_string() &&
          element[1].is_string())
        snapshot.local_storage.emplace_back(element[0].get<std::string>(),
                                            element[1].get<std::string>());
    }
  }
  return snapshot;
}

Result<void> CdpSession::delete_site_cookie(std::string_view name,
                                            std::string_view domain,
                                            std::string_view path) {
  // The same name can exist under several domains and paths, so all three are sent to single out
  // one cookie. They should be the values that inspect_site_storage listed.
  json::Value params = json::Value::object();
  params["name"] = std::string(name);
  params["domain"] = std::string(domain);
  params["path"] = std::string(path);
  OB_TRY(call("Network.deleteCookies", params));
  return {};
}

Result<void> CdpSession::delete_local_storage_key(std::string_view key) {
  // Written as a literal, the key stays data: a"b becomes "a\"b" and cannot end the string early.
  // The script swallows a storage exception, so success means that it ran, not that the key
  // existed or was removed.
  const std::string expression =
      "try { localStorage.removeItem(" + js_string_literal(key) + "); } catch (_e) {}";
  OB_TRY(call("Runtime.evaluate", evaluate_params(expression, false)));
  return {};
}

}  // namespace orbitnest::cdp
