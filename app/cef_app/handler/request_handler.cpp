#include "app/cef_app/handler/request_handler.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/page_requests.h"
#include "app/mac/mod/ui_task.h"
#include "core/adblock/ad_blocker.h"
#include "platform/base/text.h"
#include "platform/cef/request.h"

namespace orbitnest::cef_app::handler {

std::string_view shield_type_name(cef::ResourceType type) {
  using cef::ResourceType;
  switch (type) {
    case ResourceType::main_frame:
      return "document";
    case ResourceType::sub_frame:
      return "subdocument";
    case ResourceType::stylesheet:
      return "stylesheet";
    case ResourceType::script:
      return "script";
    case ResourceType::image:
    case ResourceType::favicon:
      return "image";
    case ResourceType::font_resource:
      return "font";
    case ResourceType::object:
      return "object";
    case ResourceType::media:
      return "media";
    case ResourceType::xhr:
      return "xhr";
    case ResourceType::ping:
      return "ping";
    default:
      return "other";
  }
}

bool filter_request(adblock::AdBlocker& adblocker, const privacy::SharedPrivacyConfig& privacy,
                    std::uint64_t tab_id, cef::Request& request, std::string_view source_url) {
  const std::string_view type = shield_type_name(request.get_resource_type());
  // The privacy lock is held only while the rules are worked out, never while the shield runs.
  privacy::RequestPrivacy rules = privacy.with_read([&](const privacy::RuntimePrivacyConfig& config) {
    return privacy::apply_privacy_rules(config, request.get_url(), type, tab_id);
  });
  if (rules.rewritten_url)
    request.set_url(*rules.rewritten_url);
  for (const auto& [name, value] : rules.headers)
    request.set_header_by_name(name, value, true);
  return adblocker.should_block_with_override(request.get_url(), source_url, type,
                                              rules.shield_override);
}

std::string sign_in_server_label(std::string_view host, std::string_view origin_url) {
  if (!text::trim(host).empty())
    return std::string(host);
  return std::string(origin_url);
}

ObResourceRequestHandler::ObResourceRequestHandler(
    std::shared_ptr<adblock::AdBlocker> adblocker,
    std::shared_ptr<privacy::SharedPrivacyConfig> privacy, std::uint64_t tab_id)
    : adblocker_(std::move(adblocker)), privacy_(std::move(privacy)), tab_id_(tab_id) {}

cef::ReturnValue ObResourceRequestHandler::on_before_resource_load(
    std::shared_ptr<cef::Browser>, std::shared_ptr<cef::Frame> frame,
    std::shared_ptr<cef::Request> request, std::shared_ptr<cef::Callback>) {
  if (!request || !adblocker_ || !privacy_)
    return cef::ReturnValue::continue_;
  const std::string source = frame ? frame->get_url() : std::string();
  if (!filter_request(*adblocker_, *privacy_, tab_id_, *request, source))
    return cef::ReturnValue::continue_;
  mac::note_request_blocked(tab_id_);
  return cef::ReturnValue::cancel;
}

ObRequestHandler::ObRequestHandler(std::shared_ptr<adblock::AdBlocker> adblocker,
                                   std::shared_ptr<privacy::SharedPrivacyConfig> privacy,
                                   std::uint64_t tab_id)
    : adblocker_(std::move(adblocker)), privacy_(std::move(privacy)), tab_id_(tab_id) {}

bool ObRequestHandler::on_open_urlfrom_tab(std::shared_ptr<cef::Browser>,
                                           std::shared_ptr<cef::Frame>,
                                           const std::string& target_url,
                                           cef::WindowOpenDisposition disposition,
                                           bool user_gesture) {
  if (std::getenv("ORBITNEST_DEBUG") != nullptr)
    std::fprintf(stderr, "[orbitnest] on_open_urlfrom_tab disposition=%d gesture=%d url=%s\n",
                 static_cast<int>(disposition), user_gesture ? 1 : 0, target_url.c_str());
  using cef::WindowOpenDisposition;
  if (disposition != WindowOpenDisposition::new_foreground_tab &&
      disposition != WindowOpenDisposition::new_background_tab &&
      disposition != WindowOpenDisposition::new_window)
    return false;
  // A page's own script opens no tab or window: taken here, and nothing opens.
  if (!user_gesture)
    return true;
  if (!target_url.empty()) {
    const bool background = disposition == WindowOpenDisposition::new_background_tab;
    mac::post_ui_work([opener = tab_id_, url = target_url, background] {
      mac::open_url_beside_tab(opener, url, background);
    });
  }
  return true;
}

std::shared_ptr<cef::ResourceRequestHandler> ObRequestHandler::get_resource_request_handler(
    std::shared_ptr<cef::Browser>, std::shared_ptr<cef::Frame>, std::shared_ptr<cef::Request>,
    bool, bool, const std::string&, bool&) {
  return std::make_shared<ObResourceRequestHandler>(adblocker_, privacy_, tab_id_);
}

bool ObRequestHandler::get_auth_credentials(std::shared_ptr<cef::Browser>,
                                            const std::string& origin_url, bool,
                                            const std::string& host, int,
                                            const std::string& realm, const std::string&,
                                            std::shared_ptr<cef::AuthCallback> callback) {
  if (!callback)
    return false;
  std::string label = sign_in_server_label(host, origin_url);
  if (label.empty())
    label = "Server";
  const bool posted = mac::post_ui_work([label, realm, callback] {
    if (auto sign_in = mac::dialogs::show_http_auth_dialog(label, realm))
      callback->cont(sign_in->user_name, sign_in->password);
    else
      callback->cancel();
  });
  if (!posted)
    callback->cancel();
  return true;
}

}  // namespace orbitnest::cef_app::handler
