#pragma once

// One DevTools connection to one page target: JSON commands and their replies over our own
// WebSocket transport. A session is a plain value owned by the thread that opened it; every
// operation blocks that thread, and each single read or write gives up after 15 s.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cdp/clipped_article.h"
#include "core/cdp/page_observation.h"
#include "core/cdp/site_storage.h"
#include "core/safeguards/safeguards.h"
#include "platform/base/result.h"
#include "platform/json/json_fwd.h"
#include "platform/websocket/websocket.h"

namespace orbitnest::cdp {

// Where a DevTools WebSocket address leads: the host (127.0.0.1 when the address has none),
// the port (9222 when it has no explicit one) and the request target (path and query).
struct WsAddress {
  std::string host;
  std::uint16_t port = 0;
  std::string request_target;
};
Result<WsAddress> parse_ws_address(std::string_view address);

// The largest frame and the largest assembled message a session accepts: room for a
// full-page screenshot, and a bound on what a misbehaving peer can make us allocate.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024 * 1024;

class CdpSession {
 public:
  static Result<CdpSession> connect(std::string_view ws_address);

  // Sends {"id", "method", "params"} and waits for the reply with that id, skipping events and
  // other replies and answering pings. Gives the reply's "result" (null when it has none).
  Result<json::Value> call(std::string_view method, const json::Value& params);

  // One masked client frame with FIN set.
  Result<void> send_frame(std::uint8_t opcode, std::string_view payload);

  std::uint64_t next_message_id() const { return next_id_; }

  // Page observation and input. Coordinates are viewport CSS pixels.
  Result<PageObservation> observe_page();
  // The limit is clamped to 200..8000 characters (UTF-16 code units).
  Result<TextExcerpt> observe_text_excerpt(std::uint32_t max_chars);
  Result<void> click_at(double x, double y);
  // Clicks at (x, y), selects what the focused field holds, inserts the text and, when asked,
  // presses Enter.
  Result<void> type_text(std::string_view text, bool press_enter, double x, double y);
  // "up" (any letter case) scrolls up by the absolute amount; any other direction down.
  Result<void> scroll(std::string_view direction, std::int32_t amount);
  // Starts the navigation; does not wait for the load.
  Result<void> navigate(std::string_view url);
  // One box with a label over the page, replacing any earlier one.
  Result<void> highlight_target(const safeguards::ElementRect& rect, std::string_view label);
  Result<void> clear_highlight();
  // The PNG file's bytes, of the viewport or of the full page.
  Result<std::vector<std::uint8_t>> capture_screenshot_png(bool full_page);
  // The viewport as JPEG (quality 65), in the base64 text the engine returned.
  Result<std::string> capture_screenshot_jpeg();

  // Site data of the page's site. Reading never fails: a failed step leaves its list empty.
  SiteStorageSnapshot inspect_site_storage(std::string_view origin);
  Result<void> delete_site_cookie(std::string_view name,
                                  std::string_view domain,
                                  std::string_view path);
  Result<void> delete_local_storage_key(std::string_view key);

  Result<ClippedArticle> extract_article_for_clipping();

 private:
  explicit CdpSession(websocket::Connection stream) : stream_(std::move(stream)) {}

  websocket::Connection stream_;
  std::uint64_t next_id_ = 1;
};

}  // namespace orbitnest::cdp
