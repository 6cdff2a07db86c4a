#pragma once

// Find results of one tab's browser: each result (the engine may send several per search) goes
// to the window holding the tab, which shows it in its find bar when the tab is the active one.
// UI thread.

#include <cstdint>
#include <memory>

#include "platform/cef/client.h"

namespace orbitnest::cef_app::handler {

class ObFindHandler : public cef::FindHandler {
 public:
  explicit ObFindHandler(std::uint64_t tab_id) : tab_id_(tab_id) {}

  void on_find_result(std::shared_ptr<cef::Browser> browser, int identifier, int count,
                      const appkit::NSRect& selection_rect, int active_match_ordinal,
                      bool final_update) override;

 private:
  std::uint64_t tab_id_;
};

}  // namespace orbitnest::cef_app::handler
