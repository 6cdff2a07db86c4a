#pragma once

// A page's site data as the site-data page shows it: its cookies and its local storage.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/json_fwd.h"

namespace orbitnest::cdp {

struct SiteCookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
  bool secure = false;
  bool http_only = false;

  friend bool operator==(const SiteCookie&, const SiteCookie&) = default;
};

struct SiteStorageSnapshot {
  std::string origin;
  std::vector<SiteCookie> cookies;
  std::vector<std::pair<std::string, std::string>> local_storage;

  friend bool operator==(const SiteStorageSnapshot&, const SiteStorageSnapshot&) = default;
};

// The snapshot as it crosses to the UI thread: compact JSON with the keys "origin", "cookies"
// ("name", "value", "domain", "path", "secure", "http_only") and "local_storage" (two-element
// arrays). Reading it back requires every key.
std::string to_json_text(const SiteStorageSnapshot& snapshot);
Result<SiteStorageSnapshot> site_storage_from_json_text(std::string_view text);

Result<void> read_json(const json::Value& value, SiteCookie& cookie);
Result<void> read_json(const json::Value& value, SiteStorageSnapshot& snapshot);

// One cookie record of the engine ("name", "value", "domain", "path", "secure", "httpOnly"),
// read leniently: missing or mistyped members take their defaults; none without a text name.
std::optional<SiteCookie> site_cookie_from_engine(const json::Value& record);

}  // namespace orbitnest::cdp
