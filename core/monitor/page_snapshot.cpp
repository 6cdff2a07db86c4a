/*
 * Fetches a page and condenses it into title, visible text and hash. The body is first made valid
 * UTF-8, then passed to the two HTML extractors, and the hash is taken last from the extracted
 * text.
 */
#include "core/monitor/page_snapshot.h"

#include "core/cdp/utf8_lossy.h"
#include "core/monitor/html_text.h"
#include "core/vault/sha256.h"
#include "platform/http/body_cap.h"
#include "platform/http/http.h"

namespace orbitnest::monitor {

Result<PageSnapshot> fetch_page_snapshot(std::string_view url, std::chrono::milliseconds timeout,
                                         std::stop_token stop) {
  http::Request request;
  request.url = std::string(url);
  request.headers = {{"user-agent", std::string(kMonitorUserAgent)}};
  request.timeout = timeout;
  request.max_body_bytes = kMaxPageBytes;
  request.stop = std::move(stop);
  auto response = http::send(request);
  if (!response) {
    // A body that fails partway is told apart from a page that could not be fetched at all.
    if (http::failed_reading_body(response.error()))
      return std::move(response).error().context("failed reading response body");
    return std::move(response).error().context("failed fetching " + std::string(url));
  }
  if (response->status >= 400) return Error("HTTP " + std::to_string(response->status));

  PageSnapshot snapshot;
  // Pages in other character sets still give text: bytes that are not UTF-8 become U+FFFD.
  const std::string body = cdp::utf8_lossy(response->body);
  snapshot.title = extract_title_from_html(body).value_or(std::string(url));
  snapshot.text = extract_visible_text_from_html(body);
  // Hashing the visible text instead of the body means that changes in markup, scripts or styles
  // alone do not count as a page change.
  snapshot.hash = compute_text_hash(snapshot.text);
  return snapshot;
}

std::string compute_text_hash(std::string_view text) {
  vault::Sha256Hasher hasher;
  hasher.update(text);
  return hasher.finalize_hex();
}

}  // namespace orbitnest::monitor
