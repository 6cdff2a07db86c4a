/*
 * Passes on the match count and the active match's position; the final flag is ignored, so interim
 * results go through too.
 */
#include "app/cef_app/handler/find_handler.h"

#include "app/mac/mod/find_commands.h"

namespace orbitnest::cef_app::handler {

void ObFindHandler::on_find_result(std::shared_ptr<cef::Browser>, int, int count,
                                   const appkit::NSRect&, int active_match_ordinal, bool) {
  mac::on_tab_find_result(tab_id_, count, active_match_ordinal);
}

}  // namespace orbitnest::cef_app::handler
