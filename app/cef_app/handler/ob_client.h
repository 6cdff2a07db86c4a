#pragma once

// The engine client of every tab, native popup window and peek browser. It carries the one
// shield and the one privacy settings of the process and the id of its owner (a tab, a popup
// window or the peek); each handler getter hands the engine a new handler object carrying what
// that handler needs.

#include <cstdint>
#include <memory>

#include "core/privacy/request_privacy.h"
#include "platform/cef/client.h"

namespace orbitnest::adblock {
class AdBlocker;
}

namespace orbitnest::cef_app::handler {

class ObClient : public cef::Client {
 public:
  ObClient(std::shared_ptr<adblock::AdBlocker> adblocker,
           std::shared_ptr<privacy::SharedPrivacyConfig> privacy,
           std::uint64_t tab_id);

  std::uint64_t tab_id() const { return tab_id_; }
  const std::shared_ptr<adblock::AdBlocker>& adblocker() const { return adblocker_; }
  const std::shared_ptr<privacy::SharedPrivacyConfig>& privacy() const { return privacy_; }

  std::shared_ptr<cef::ContextMenuHandler> get_context_menu_handler() override;
  std::shared_ptr<cef::DisplayHandler> get_display_handler() override;
  std::shared_ptr<cef::DownloadHandler> get_download_handler() override;
  std::shared_ptr<cef::JsDialogHandler> get_jsdialog_handler() override;
  std::shared_ptr<cef::PermissionHandler> get_permission_handler() override;
  std::shared_ptr<cef::RequestHandler> get_request_handler() override;
  std::shared_ptr<cef::FindHandler> get_find_handler() override;
  std::shared_ptr<cef::LifeSpanHandler> get_life_span_handler() override;
  std::shared_ptr<cef::LoadHandler> get_load_handler() override;
  std::shared_ptr<cef::PageChannelHandler> get_page_channel_handler() override;

 private:
  std::shared_ptr<adblock::AdBlocker> adblocker_;
  std::shared_ptr<privacy::SharedPrivacyConfig> privacy_;
  std::uint64_t tab_id_;
};

}  // namespace orbitnest::cef_app::handler
