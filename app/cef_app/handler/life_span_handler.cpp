#include "app/cef_app/handler/life_span_handler.h"

#include <utility>

#include "app/mac/mod/tab_browsers.h"

namespace orbitnest::cef_app::handler {

ObLifeSpanHandler::ObLifeSpanHandler(std::shared_ptr<adblock::AdBlocker> adblocker,
                                     std::shared_ptr<privacy::SharedPrivacyConfig> privacy,
                                     std::uint64_t tab_id)
    : adblocker_(std::move(adblocker)), privacy_(std::move(privacy)), tab_id_(tab_id) {}

void ObLifeSpanHandler::on_after_created(std::shared_ptr<cef::Browser> browser) {
  if (browser)
    mac::on_tab_browser_created(tab_id_, browser);
}

bool ObLifeSpanHandler::do_close(std::shared_ptr<cef::Browser> browser) {
  mac::on_tab_do_close(tab_id_, browser);
  return false;
}

void ObLifeSpanHandler::on_before_close(std::shared_ptr<cef::Browser> browser) {
  mac::on_tab_before_close(tab_id_, browser);
}

}  // namespace orbitnest::cef_app::handler
