// Popups: the new pages a page opens (window.open, links opened elsewhere), offered to the
// opener's client before they run.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/cef/browser_events.h"
#include "platform/cef/client.h"
#include "platform/cef/engine/engine_state.h"

namespace orbitnest::cef::detail {

namespace {

struct LinkOpens {
  std::mutex mutex;
  // Links asked to open in a new page, oldest first, until the engine's page for them attaches.
  std::deque<LinkOpenRequest> queue;
};

// Never destroyed: the engine may still be shut down from a static destructor at exit.
LinkOpens& link_opens() {
  static auto* l = new LinkOpens;
  return *l;
}

std::atomic<int> g_next_popup_id{1};

// How long the user's input lets a page open something elsewhere (the engine's own five seconds
// of a gesture, and the second within which the page's script tells of input only once), and how
// long a link waits for the engine's page for it.
constexpr auto kGestureSpan = std::chrono::seconds(6);
constexpr auto kLinkWait = std::chrono::seconds(10);

// The report of a key that opened a link may reach the layer just after the link.
constexpr auto kInputReportLag = std::chrono::milliseconds(250);

bool had_user_gesture(const BrowserState& state, std::chrono::steady_clock::time_point noted) {
  std::lock_guard lock(state.mutex);
  const auto input = state.last_user_input;
  return input != std::chrono::steady_clock::time_point{} && input <= noted + kInputReportLag &&
         input + kGestureSpan >= noted;
}

}  // namespace

PopupFeatures popup_features(const std::vector<std::string>& features) {
  PopupFeatures result;
  for (const auto& feature : features) {
    const auto equals = feature.find('=');
    const std::string name = feature.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : feature.substr(equals + 1);
    auto number = [&] { return std::atoi(value.c_str()); };
    if (name == "width") {
      result.width = number();
      result.width_set = true;
    } else if (name == "height") {
      result.height = number();
      result.height_set = true;
    } else if (name == "left" || name == "screenx") {
      result.x = number();
      result.x_set = true;
    } else if (name == "top" || name == "screeny") {
      result.y = number();
      result.y_set = true;
    } else if (name == "popup") {
      result.is_popup = value != "0" && value != "false" && value != "no";
    }
  }
  if (result.width_set || result.height_set)
    result.is_popup = true;
  return result;
}

void offer_popup(const std::shared_ptr<BrowserState>& opener,
                 const json::Value& target_info,
                 const std::string& session_id,
                 std::optional<LinkOpenRequest> link) {
  const std::string target_id = json_string(target_info, "targetId");
  std::string url = json_string(target_info, "url");
  const bool can_access_opener = target_info.value("canAccessOpener", false);
  WindowOpenRequest request;
  if (link) {
    request.url = link->url;
    request.user_gesture = link->user_gesture;
  } else {
    std::optional<WindowOpenRequest> asked;
    {
      std::lock_guard lock(opener->mutex);
      asked = std::exchange(opener->last_window_open, std::nullopt);
    }
    if (asked)
      request = std::move(*asked);
    else
      request.user_gesture = had_user_gesture(*opener, std::chrono::steady_clock::now());
  }
  if (url.empty() || url == "about:blank")
    url = request.url.empty() ? url : request.url;
  on_ui([opener, target_id, session_id, url, request, can_access_opener, link] {
    if (link) {
      // The request handler may open the link its own way; the engine's page then goes.
      auto handler = opener->client ? opener->client->get_request_handler() : nullptr;
      if (handler && handler->on_open_urlfrom_tab(browser_handle(opener), main_frame_handle(opener),
                                                  url, link->disposition, link->user_gesture)) {
        refuse_target(target_id, session_id);
        return;
      }
    }
    const int popup_id = g_next_popup_id++;
    PopupFeatures features = popup_features(request.features);
    const auto disposition = link                ? link->disposition
                             : features.is_popup ? WindowOpenDisposition::new_popup
                                                 : WindowOpenDisposition::new_foreground_tab;
    WindowInfo info;
    info.width = features.width_set ? features.width : opener->initial_width;
    info.height = features.height_set ? features.height : opener->initial_height;
    std::shared_ptr<Client> client = opener->client;
    BrowserSettings settings;
    bool no_javascript_access = !can_access_opener;
    bool refused = false;
    if (auto handler = opener->client ? opener->client->get_life_span_handler() : nullptr)
      refused =
          handler->on_before_popup(browser_handle(opener), main_frame_handle(opener), popup_id, url,
                                   request.name, disposition, request.user_gesture, features, info,
                                   client, settings, no_javascript_access);
    if (refused) {
      refuse_target(target_id, session_id);
      return;
    }
    auto state = new_browser_state(client, opener->context, info, settings, true);
    start_session(state, target_id, session_id);
  });
}

std::optional<LinkOpenRequest> take_link_open() {
  auto& l = link_opens();
  std::lock_guard lock(l.mutex);
  const auto now = std::chrono::steady_clock::now();
  while (!l.queue.empty()) {
    LinkOpenRequest link = std::move(l.queue.front());
    l.queue.pop_front();
    // The engine makes no page for a link a page's script opened without the user: such a
    // request would otherwise take the page of the next link the user opens.
    if (now - link.noted > kLinkWait || link.opener->is_closed())
      continue;
    link.user_gesture = had_user_gesture(*link.opener, link.noted);
    if (link.user_gesture)
      return link;
  }
  return std::nullopt;
}

const char* page_link_script() {
  return R"JS((() => {
  if (typeof __obEngineReport !== 'function' || window.__obLinkClicks) return;
  Object.defineProperty(window, '__obLinkClicks', {value: true});
  const report = __obEngineReport;
  const elsewhere = (event) => {
    if (event.isTrusted || event.defaultPrevented || event.altKey) return;
    const background = event.ctrlKey || event.metaKey || event.button === 1;
    if (!background && !event.shiftKey) return;
    const link = event.composedPath().find((node) =>
        (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) && node.href);
    if (!link || link.hasAttribute('download') || !/^https?:/i.test(link.href)) return;
    event.preventDefault();
    if (!navigator.userActivation.isActive) return;
    // One page per gesture, as the engine would open: a field outside the document asking for
    // its picker spends it.
    try { HTMLInputElement.prototype.showPicker.call(document.createElement('input')); } catch (e) {}
    try {
      report(JSON.stringify({kind: 'open', url: link.href,
                             where: background ? (event.shiftKey ? 'front' : 'back') : 'window'}));
    } catch (e) {}
  };
  addEventListener('click', elsewhere, true);
  addEventListener('auxclick', elsewhere, true);
})();)JS";
}

void on_page_link_open(const std::shared_ptr<BrowserState>& state, const json::Value& report) {
  const std::string url = json_string(report, "url");
  const std::string where = json_string(report, "where");
  if (!(url.starts_with("http://") || url.starts_with("https://")))
    return;
  // Only shortly after the user's own input, as any page the page opens.
  if (!had_user_gesture(*state, std::chrono::steady_clock::now()))
    return;
  const auto disposition = where == "window"  ? WindowOpenDisposition::new_window
                           : where == "front" ? WindowOpenDisposition::new_foreground_tab
                                              : WindowOpenDisposition::new_background_tab;
  on_ui([state, url, disposition] {
    if (state->is_closed())
      return;
    if (auto handler = state->client ? state->client->get_request_handler() : nullptr)
      (void)handler->on_open_urlfrom_tab(browser_handle(state), main_frame_handle(state), url,
                                         disposition, true);
  });
}

void note_user_input(const std::shared_ptr<BrowserState>& state) {
  std::lock_guard lock(state->mutex);
  state->last_user_input = std::chrono::steady_clock::now();
}

void clear_link_opens() {
  auto& l = link_opens();
  std::lock_guard lock(l.mutex);
  l.queue.clear();
}

void note_link_open(const std::shared_ptr<BrowserState>& state, const json::Value& p) {
  const std::string disposition = json_string(p, "disposition");
  if (disposition != "newTab" && disposition != "newWindow")
    return;
  auto& l = link_opens();
  std::lock_guard lock(l.mutex);
  l.queue.push_back({state, json_string(p, "url"),
                     disposition == "newWindow" ? WindowOpenDisposition::new_window
                                                : WindowOpenDisposition::new_background_tab,
                     std::chrono::steady_clock::now()});
  while (l.queue.size() > 16)
    l.queue.pop_front();
}

void note_window_open(const std::shared_ptr<BrowserState>& state, const json::Value& p) {
  WindowOpenRequest request;
  request.url = json_string(p, "url");
  request.name = json_string(p, "windowName");
  // The engine's word that the page had a gesture is not enough: the browser must have seen the
  // user's own input in the page shortly before.
  request.user_gesture =
      p.value("userGesture", false) && had_user_gesture(*state, std::chrono::steady_clock::now());
  if (p.contains("windowFeatures"))
    for (const auto& feature : p["windowFeatures"])
      if (feature.is_string())
        request.features.push_back(feature.get<std::string>());
  std::lock_guard lock(state->mutex);
  state->last_window_open = request;
}

}  // namespace orbitnest::cef::detail
