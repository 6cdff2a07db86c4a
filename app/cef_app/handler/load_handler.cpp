#include "app/cef_app/handler/load_handler.h"

#include "app/cef_app/handler/error_page.h"
#include "app/mac/mod/boost_actions.h"
#include "app/mac/mod/page_events.h"

namespace orbitnest::cef_app::handler {

namespace {
// The engine's "aborted": the user stopped the load or a new one replaced it.
constexpr int kErrorAborted = -3;
}  // namespace

void ObLoadHandler::on_loading_state_change(std::shared_ptr<cef::Browser> browser, bool is_loading,
                                            bool can_go_back, bool can_go_forward) {
  mac::on_tab_loading_change(tab_id_, browser, is_loading, can_go_back, can_go_forward);
}

void ObLoadHandler::on_load_end(std::shared_ptr<cef::Browser>, std::shared_ptr<cef::Frame> frame,
                                int) {
  if (!frame || !frame->is_main())
    return;
  // The user's boosts for the page's site, even an empty script when every match is blank.
  if (auto boosts = mac::boost_js_for_url(frame->get_url()))
    frame->execute_java_script(*boosts, "", 1);
}

void ObLoadHandler::on_load_error(std::shared_ptr<cef::Browser> browser,
                                  std::shared_ptr<cef::Frame> frame, int error_code,
                                  const std::string& error_text, const std::string& failed_url) {
  if (!frame || !frame->is_main() || error_code == kErrorAborted)
    return;
  const std::string page = error_page_data_url(failed_url, error_text, error_code);
  // The tab keeps the failed address while the error page shows, so the omnibar, the session
  // and a reload still have it.
  mac::on_tab_load_failed(tab_id_, browser, failed_url, page);
  frame->load_url(page);
}

}  // namespace orbitnest::cef_app::handler
