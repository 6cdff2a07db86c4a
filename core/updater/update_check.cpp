/*
 * Asks the release feed whether there is something newer than the given version. The address is
 * checked before any request is sent, and the answer then passes through status, encoding,
 * parsing, validation and version comparison, each of which can end the check with its own error.
 * An empty optional means a valid release that is not newer.
 */
#include "core/updater/update_check.h"

#include "platform/base/text.h"
#include "platform/http/body_cap.h"
#include "platform/http/http.h"
#include "platform/url/url.h"

namespace orbitnest::updater {

Result<std::optional<ReleaseManifest>> check_for_update(std::string_view feed_url,
                                                        std::string_view current_version,
                                                        std::stop_token stop) {
  // This also decides what the manifest may name: only a feed that is itself on loopback HTTP may
  // point to an image on loopback HTTP.
  const bool loopback = is_loopback_http_url(feed_url);
  const std::string_view address = text::trim(feed_url);
  auto parsed = url::Url::parse(address);
  if (!parsed)
    return std::move(parsed).error().context("invalid update feed URL '" + std::string(feed_url) + "'");
  if (!parsed->scheme_is("https") && !(parsed->scheme_is("http") && loopback))
    return Error("update feed URL must use https (or loopback http during local verification)");

  http::Request request;
  request.url = std::string(address);
  request.headers = {{"user-agent", updater_user_agent()}};
  request.timeout = kFeedTimeout;
  request.max_body_bytes = kMaxFeedBytes;
  request.stop = std::move(stop);
  auto response = http::send(request);
  if (!response) {
    // A failure after the response began gets a different message from one where the server could
    // not be asked.
    if (http::failed_reading_body(response.error()))
      return std::move(response).error().context("failed reading update manifest JSON");
    return std::move(response).error().context("failed checking updates at " + std::string(feed_url));
  }
  if (response->status >= 400)
    return Error("update server returned HTTP " + std::to_string(response->status));
  if (!text::is_valid_utf8(response->body))
    return Error("failed reading update manifest JSON", Error("the body is not UTF-8 text"));

  auto manifest = parse_release_manifest(response->body);
  if (!manifest) return std::move(manifest).error();
  // Validation comes before the comparison, so a malformed release is an error even when its
  // version is old.
  OB_TRY(validate_release_manifest(*manifest, loopback));
  const bool newer = OB_TRY(is_newer_version(current_version, manifest->version));
  if (!newer) return std::optional<ReleaseManifest>();
  return std::optional<ReleaseManifest>(std::move(*manifest));
}

}  // namespace orbitnest::updater
