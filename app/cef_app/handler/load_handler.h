#pragma once

// Load reports of one tab's (or popup's, or the peek's) browser: the user's boosts on every main
// frame, the error page for a failed main-frame load, and the loading state for the window.
// UI thread.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/cef/client.h"

namespace orbitnest::cef_app::handler {

class ObLoadHandler : public cef::LoadHandler {
 public:
  explicit ObLoadHandler(std::uint64_t tab_id) : tab_id_(tab_id) {}

  void on_loading_state_change(std::shared_ptr<cef::Browser> browser, bool is_loading,
                               bool can_go_back, bool can_go_forward) override;
  void on_load_end(std::shared_ptr<cef::Browser> browser, std::shared_ptr<cef::Frame> frame,
                   int http_status_code) override;
  void on_load_error(std::shared_ptr<cef::Browser> browser, std::shared_ptr<cef::Frame> frame,
                     int error_code, const std::string& error_text,
                     const std::string& failed_url) override;

 private:
  std::uint64_t tab_id_;
};

}  // namespace orbitnest::cef_app::handler
