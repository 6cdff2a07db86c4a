#pragma once

// Every request of a page passes here before the engine sends it: on the engine's io thread the
// privacy settings rewrite it (tracking parameters, https) and add their headers (GPC, DNT, the
// tab's user agent), then the shield decides whether it is cancelled. Nothing here waits for
// the UI thread: a block, a sign-in question and a link opened in a new tab are posted to it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/privacy/request_privacy.h"
#include "platform/cef/client.h"

namespace orbitnest::adblock {
class AdBlocker;
}

namespace orbitnest::cef_app::handler {

// The shield's name of a resource type ("document", "subdocument", "image", ... "other").
std::string_view shield_type_name(cef::ResourceType type);

// Applies the privacy settings to the request and asks the shield; true when the request is to
// be cancelled. `source_url` is the issuing frame's address (empty without a frame). Any thread.
bool filter_request(adblock::AdBlocker& adblocker, const privacy::SharedPrivacyConfig& privacy,
                    std::uint64_t tab_id, cef::Request& request, std::string_view source_url);

// The name shown in the sign-in dialog: the host when it is not blank, else the origin.
std::string sign_in_server_label(std::string_view host, std::string_view origin_url);

class ObResourceRequestHandler : public cef::ResourceRequestHandler {
 public:
  ObResourceRequestHandler(std::shared_ptr<adblock::AdBlocker> adblocker,
                           std::shared_ptr<privacy::SharedPrivacyConfig> privacy,
                           std::uint64_t tab_id);

  // Continues or cancels at once; the callback is never kept.
  cef::ReturnValue on_before_resource_load(std::shared_ptr<cef::Browser> browser,
                                           std::shared_ptr<cef::Frame> frame,
                                           std::shared_ptr<cef::Request> request,
                                           std::shared_ptr<cef::Callback> callback) override;

 private:
  std::shared_ptr<adblock::AdBlocker> adblocker_;
  std::shared_ptr<privacy::SharedPrivacyConfig> privacy_;
  std::uint64_t tab_id_;
};

class ObRequestHandler : public cef::RequestHandler {
 public:
  ObRequestHandler(std::shared_ptr<adblock::AdBlocker> adblocker,
                   std::shared_ptr<privacy::SharedPrivacyConfig> privacy, std::uint64_t tab_id);

  // A new tab, background tab or window asked by a link opens as a tab of the opener's window;
  // every other disposition is left to the engine.
  bool on_open_urlfrom_tab(std::shared_ptr<cef::Browser> browser, std::shared_ptr<cef::Frame> frame,
                           const std::string& target_url, cef::WindowOpenDisposition disposition,
                           bool user_gesture) override;
  std::shared_ptr<cef::ResourceRequestHandler> get_resource_request_handler(
      std::shared_ptr<cef::Browser> browser, std::shared_ptr<cef::Frame> frame,
      std::shared_ptr<cef::Request> request, bool is_navigation, bool is_download,
      const std::string& request_initiator, bool& disable_default_handling) override;
  // Every challenge (proxies too) is asked of the user on the UI thread.
  bool get_auth_credentials(std::shared_ptr<cef::Browser> browser, const std::string& origin_url,
                            bool is_proxy, const std::string& host, int port,
                            const std::string& realm, const std::string& scheme,
                            std::shared_ptr<cef::AuthCallback> callback) override;

 private:
  std::shared_ptr<adblock::AdBlocker> adblocker_;
  std::shared_ptr<privacy::SharedPrivacyConfig> privacy_;
  std::uint64_t tab_id_;
};

}  // namespace orbitnest::cef_app::handler
