// Context menus: the page script's request becomes the client's menu model, shown as a
// toolkit menu over the browser's view.

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/view.h"
#include "platform/cef/browser_events.h"
#include "platform/cef/client.h"
#include "platform/cef/targets/page_popups.h"
#include "platform/cef/windows/page_view.h"

namespace orbitnest::cef::detail {

// There is no engine menu to show: the model becomes a toolkit menu popped up at the pointer
// over the browser's view, and the chosen item's command id comes back; -1 when none was chosen.
int run_context_menu(const MenuModel& model,
                     const ContextMenuParams& params,
                     appkit::NSView* view) {
  if (model.get_count() == 0)
    return -1;
  auto menu = appkit::NSMenu::create("");
  for (const auto& item : model.items()) {
    if (item.command_id < 0) {
      menu->add_item(appkit::NSMenuItem::separator_item());
      continue;
    }
    auto entry = appkit::NSMenuItem::create(item.label, std::nullopt, "");
    entry->set_tag(item.command_id);
    entry->enabled = item.enabled;
    menu->add_item(entry);
  }
  // The params' point is in view points from the view's top left, as the engine gives it.
  menu->popup_location = view != nullptr ? page_point_in_view(*view, 1, params.x, params.y)
                                         : appkit::NSPoint{static_cast<double>(params.x),
                                                           static_cast<double>(params.y)};
  menu->popup_view = view;
  return run_menu_for_tag(*menu);
}

void on_context_menu_report(const std::shared_ptr<BrowserState>& state, const json::Value& report) {
  ContextMenuParams params;
  // The page reports CSS pixels; the engine's menu params are view points.
  const double scale = page_scale(*state);
  params.x = static_cast<int>(std::lround(report.value("x", 0.0) * scale));
  params.y = static_cast<int>(std::lround(report.value("y", 0.0) * scale));
  params.link_url = json_string(report, "link");
  params.source_url = json_string(report, "source");
  params.selection_text = json_string(report, "selection");
  params.media_type = static_cast<ContextMenuMediaType>(std::clamp(report.value("media", 0), 0, 3));
  params.is_editable = report.value("editable", false);
  {
    std::lock_guard lock(state->mutex);
    params.page_url = state->url;
  }
  auto frame = main_frame_handle(state);
  to_handler(state, &Client::get_context_menu_handler,
             [params, frame, state](ContextMenuHandler& h, std::shared_ptr<Browser> b) {
               MenuModel model;
               h.on_before_context_menu(b, frame, params, model);
               if (const int command = run_context_menu(model, params, state->view.get());
                   command >= 0)
                 h.on_context_menu_command(b, frame, params, command, 0);
             });
}

}  // namespace orbitnest::cef::detail
