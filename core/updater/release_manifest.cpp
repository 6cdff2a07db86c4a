/*
 * Reads the release document, decides whether a release is acceptable and compares versions for
 * the rest of the updater. Parsing and validation are separate steps: parse_release_manifest only
 * turns JSON into a ReleaseManifest, and validate_release_manifest must pass before its URL or
 * digest is used. Validation, comparison and file naming share one way of stripping a version's
 * prefix, so they agree on what the version is. The functions keep no state between calls.
 */
#include "core/updater/release_manifest.h"

#include <algorithm>
#include <cstdlib>

#include "platform/json/json.h"
#include "platform/semver/semver.h"
#include "platform/base/text.h"
#include "platform/url/url.h"

namespace orbitnest::updater {

Result<void> read_json(const json::Value& value, ReleaseManifest& manifest) {
  // Only the shape of the document is settled here. Whether the version, URL and digest make sense
  // is left to validate_release_manifest.
  json::ObjectReader reader(value);
  reader.required("version", manifest.version)
      .required("dmg_url", manifest.dmg_url)
      .required("sha256", manifest.sha256)
      .required("size_bytes", manifest.size_bytes)
      .optional("published_at", manifest.published_at)
      .optional("notes", manifest.notes)
      .optional("min_macos", manifest.min_macos);
  return reader.result();
}

namespace {

// The result is a view into the caller's text, which must outlive it. " vv1.2.0" becomes "1.2.0",
// while a capital "V" stays.
std::string_view without_leading_v(std::string_view version) {
  version = text::trim(version);
  while (version.starts_with('v')) version.remove_prefix(1);
  return version;
}

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string updater_user_agent() { return "orbitnest/" + std::string(kRunningVersion); }

std::string effective_feed_url(std::string_view configured) {
  // The environment is read on each call. An override that is blank or not UTF-8 is passed over,
  // and the configured address gets its turn.
  if (const char* value = std::getenv("ORBITNEST_UPDATE_URL")) {
    const std::string_view overridden = value;
    if (text::is_valid_utf8(overridden) && !text::trim(overridden).empty())
      return std::string(text::trim(overridden));
  }
  const std::string_view setting = text::trim(configured);
  if (!setting.empty()) return std::string(setting);
  return std::string(kBuiltInFeedUrl);
}

bool is_loopback_http_url(std::string_view address) {
  auto parsed = url::Url::parse(text::trim(address));
  if (!parsed || !parsed->scheme_is("http")) return false;
  const auto host = parsed->host();
  return host && is_loopback_host(*host);
}

Result<ReleaseManifest> parse_release_manifest(std::string_view json_text) {
  auto manifest = json::read_text_as<ReleaseManifest>(json_text);
  if (!manifest) return std::move(manifest).error().context("invalid release manifest JSON");
  return manifest;
}

Result<void> validate_release_manifest(const ReleaseManifest& manifest, bool allow_loopback_http) {
  // The checks run in the order version, URL, digest, and the first failure is the one returned.
  if (auto version = semver::parse(without_leading_v(manifest.version)); !version)
    return version.error().context("invalid release manifest version '" + manifest.version + "'");

  auto dmg = url::Url::parse(text::trim(manifest.dmg_url));
  if (!dmg) return dmg.error().context("invalid dmg_url '" + manifest.dmg_url + "'");
  const bool https = dmg->scheme_is("https");
  // Plain HTTP needs both the caller's permission and a loopback host; neither is enough alone.
  const bool loopback_http =
      allow_loopback_http && dmg->scheme_is("http") && dmg->host() && is_loopback_host(*dmg->host());
  if (!https && !loopback_http)
    return Error("dmg_url must use https (or loopback http during local verification)");

  // Surrounding blanks and upper-case digits are accepted, so whoever compares this digest must
  // trim and lower-case it first.
  const std::string_view digest = text::trim(manifest.sha256);
  if (digest.size() != 64 || !std::all_of(digest.begin(), digest.end(), is_hex_digit))
    return Error("release manifest sha256 must be a 64-character hex string");
  return {};
}

Result<bool> is_newer_version(std::string_view current, std::string_view candidate) {
  auto current_version = semver::parse(without_leading_v(current));
  if (!current_version)
    return current_version.error().context("invalid current version '" + std::string(current) + "'");
  auto candidate_version = semver::parse(without_leading_v(candidate));
  if (!candidate_version)
    return candidate_version.error().context("invalid candidate version '" +
                                             std::string(candidate) + "'");
  // The candidate comes first, so a positive order means that it is the newer one.
  int order = semver::compare_precedence(*candidate_version, *current_version);
  if (order == 0) {
    // Semantic versioning leaves build metadata out of precedence, so ties are settled here. From
    // 1.2.0 to 1.2.0+5 is an update, and the way back is not.
    const bool current_has_build = !current_version->build.empty();
    const bool candidate_has_build = !candidate_version->build.empty();
    if (current_has_build != candidate_has_build) {
      order = candidate_has_build ? 1 : -1;
    } else {
      order = semver::compare_identifiers(candidate_version->build, current_version->build);
    }
  }
  return order > 0;
}

std::string sanitize_version_tag(std::string_view version) {
  const std::string_view tag = without_leading_v(version);
  std::string out;
  for (std::size_t i = 0; i < tag.size();) {
    const char c = tag[i];
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.';
    // Path separators become "_" as well, so the tag cannot add a folder to a path: "v1.2.0+5"
    // gives "1.2.0_5", and "1/2" gives "1_2".
    out += kept ? c : '_';
    // A non-ASCII character is one character, however many bytes it takes.
    i += text::first_chars(tag.substr(i), 1).size();
  }
  return out;
}

}  // namespace orbitnest::updater
