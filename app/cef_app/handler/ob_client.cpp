#include "app/cef_app/handler/ob_client.h"

#include <utility>

#include "app/cef_app/handler/context_menu_handler.h"
#include "app/cef_app/handler/display_handler.h"
#include "app/cef_app/handler/download_handler.h"
#include "app/cef_app/handler/jsdialog_handler.h"
#include "app/cef_app/handler/permission_handler.h"
#include "app/cef_app/handler/request_handler.h"
#include "app/cef_app/handler/find_handler.h"
#include "app/cef_app/handler/life_span_handler.h"
#include "app/cef_app/handler/load_handler.h"
#include "app/cef_app/handler/page_channel.h"

namespace orbitnest::cef_app::handler {

ObClient::ObClient(std::shared_ptr<adblock::AdBlocker> adblocker,
                   std::shared_ptr<privacy::SharedPrivacyConfig> privacy,
                   std::uint64_t tab_id)
    : adblocker_(std::move(adblocker)), privacy_(std::move(privacy)), tab_id_(tab_id) {}

std::shared_ptr<cef::ContextMenuHandler> ObClient::get_context_menu_handler() {
  return std::make_shared<ObContextMenuHandler>(tab_id_);
}

std::shared_ptr<cef::DisplayHandler> ObClient::get_display_handler() {
  return std::make_shared<ObDisplayHandler>(tab_id_);
}

std::shared_ptr<cef::DownloadHandler> ObClient::get_download_handler() {
  return std::make_shared<ObDownloadHandler>(tab_id_);
}

std::shared_ptr<cef::JsDialogHandler> ObClient::get_jsdialog_handler() {
  return std::make_shared<ObJsDialogHandler>(tab_id_);
}

std::shared_ptr<cef::PermissionHandler> ObClient::get_permission_handler() {
  return std::make_shared<ObPermissionHandler>(tab_id_);
}

std::shared_ptr<cef::RequestHandler> ObClient::get_request_handler() {
  return std::make_shared<ObRequestHandler>(adblocker_, privacy_, tab_id_);
}

std::shared_ptr<cef::FindHandler> ObClient::get_find_handler() {
  return std::make_shared<ObFindHandler>(tab_id_);
}

std::shared_ptr<cef::LifeSpanHandler> ObClient::get_life_span_handler() {
  return std::make_shared<ObLifeSpanHandler>(adblocker_, privacy_, tab_id_);
}

std::shared_ptr<cef::LoadHandler> ObClient::get_load_handler() {
  return std::make_shared<ObLoadHandler>(tab_id_);
}

std::shared_ptr<cef::PageChannelHandler> ObClient::get_page_channel_handler() {
  return std::make_shared<ObPageChannelHandler>(tab_id_);
}

}  // namespace orbitnest::cef_app::handler
