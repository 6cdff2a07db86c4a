/*
 * Handles one press of Escape in two phases. While the window is leased, the first branch that
 * applies changes its state and notes what is left to do; once the lease has ended, the page
 * script, the closing of the peek or find bar and the focus change run. A window that is already
 * taken is left alone and the key goes on.
 */
#include "app/mac/mod/escape_chain.h"

#include <memory>
#include <optional>

#include "app/mac/agent_drawer/agent_drawer_view.h"
#include "app/mac/command_palette/command_palette_view.h"
#include "app/mac/mod/find_commands.h"
#include "app/mac/mod/omnibar_commands.h"
#include "app/mac/mod/split_and_peek.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/overlays/omnibar_suggestions_view.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/cef/browser.h"

namespace orbitnest::mac {

namespace {

// Does nothing in a page without a full-screen element, and a refused exit raises no unhandled
// rejection.
constexpr const char* kExitFullscreenScript =
    "if (document.fullscreenElement) { document.exitFullscreen().catch(() => {}); }";

bool visible(const appkit::Ref<appkit::NSWindow>& window) {
  return window && window->is_visible();
}

// The step left for after the lease; Nothing still counts as a handled key.
enum class After { Nothing, Focus, LeaveOmnibar, ClosePeek, CloseFind };

}  // namespace

bool run_escape_chain(const BrowserUiHandle& handle) {
  if (!handle || handle->is_taken())
    return false;
  After after = After::Nothing;
  // Declared outside the lease's block so that the browser stays alive until the script is sent,
  // whatever happens to the window's own entry.
  std::shared_ptr<cef::Browser> leave_fullscreen;
  appkit::Ref<appkit::NSWindow> window;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    // The order of the branches is the order of closing, one per press: with a full-screen page
    // and an open find bar, and nothing else open, the first press leaves full screen and the
    // second closes the bar.
    if (ui.page_fullscreen) {
      ui.page_fullscreen = false;
      // Whichever tab holds the full screen leaves it: in a split it need not be the active one.
      std::optional<std::uint64_t> holder = ui.page_fullscreen_tab;
      // With no tab recorded as the holder, the active tab is taken to be the one in full screen.
      if (!holder)
        holder = ui.store.active_tab_id();
      ui.page_fullscreen_tab.reset();
      if (holder) {
        if (auto found = ui.tab_browsers.find(*holder); found != ui.tab_browsers.end())
          leave_fullscreen = found->second;
      }
      ui.relayout();
    } else if (ui.peek_open) {
      after = After::ClosePeek;
    } else if (ui.settings_view && visible(ui.settings_view->window)) {
      ui.settings_view->window->order_out();
      ui.settings_status.reset();
      if (ui.window)
        ui.window->make_key_and_order_front();
      after = After::Focus;
    } else if (ui.bookmark_editor_url) {
      ui.bookmark_editor_url.reset();
      if (ui.sidebar)
        ui.sidebar->set_bookmark_editor_visible(false, std::nullopt, std::nullopt, std::nullopt);
      after = After::Focus;
    } else if (ui.space_editor) {
      ui.space_editor.reset();
      if (ui.sidebar)
        ui.sidebar->set_space_editor_visible(false, std::nullopt);
      after = After::Focus;
    } else if (ui.command_palette && visible(ui.command_palette->window)) {
      if (ui.window)
        ui.command_palette->hide(*ui.window);
      if (ui.window)
        ui.window->make_key_and_order_front();
      after = After::Focus;
    } else if (ui.omnibar_editing || (ui.suggestions_view && ui.suggestions_view->window &&
                                      ui.suggestions_view->window->is_visible())) {
      end_omnibar_editing(ui);
      ui.refresh_all();
      // Kept for the focus change below, which happens after the window's state has been given
      // back.
      window = ui.window;
      after = After::LeaveOmnibar;
    } else if (ui.find_bar_open) {
      // Only noted here: close_find_bar takes its window with take(), which throws if that window
      // is still leased.
      after = After::CloseFind;
    } else if (ui.agent_settings_open) {
      ui.agent_settings_open = false;
      ui.refresh_all();
    } else if (ui.store.agent_drawer_open && ui.agent_drawer && ui.window && [&] {
                 // The cast gives null when nothing, or something that is not a view, has the
                 // focus. The drawer then stays open and the key goes on, as it does when the
                 // focus is in the page.
                 auto* view = dynamic_cast<appkit::NSView*>(ui.window->first_responder());
                 return view && view->is_descendant_of(ui.agent_drawer->root.get());
               }()) {
      ui.store.agent_drawer_open = false;
      ui.relayout();
      ui.refresh_all();
    } else {
      return false;
    }
  }
  // Set only by the full-screen branch, and only when the holding tab has an entry in
  // tab_browsers.
  if (leave_fullscreen) {
    if (auto frame = leave_fullscreen->get_main_frame())
      frame->execute_java_script(kExitFullscreenScript, "", 1);
  }
  switch (after) {
    case After::ClosePeek:
      close_peek_overlay();
      break;
    case After::CloseFind:
      close_find_bar();
      break;
    case After::LeaveOmnibar:
      // The page takes the keyboard, so the field's editing ends and it shows the address again.
      if (window)
        window->make_first_responder(nullptr);
      focus_active_browser();
      break;
    case After::Focus:
      focus_active_browser();
      break;
    case After::Nothing:
      break;
  }
  return true;
}

}  // namespace orbitnest::mac
