#pragma once

// The application's state on the main thread, which is the engine's user-interface thread: the
// window registry, the active window, the id counters, the shared shield and privacy handles,
// the application-level objects and flags. Each exists once for the main thread and only the
// main thread touches it; other threads hand their results over as tasks (app/mac/mod/ui_task.h).
// The stores that live once per application are in app/mac/mod/app_stores.h.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/window_id.h"
#include "core/privacy/request_privacy.h"
#include "core/updater/update_state.h"
#include "platform/appkit/foundation.h"

namespace orbitnest::adblock {
class AdBlocker;
}
namespace orbitnest::appkit {
class NSMenu;
}
namespace orbitnest::cef {
class RequestContext;
}

namespace orbitnest::mac {

class ObAppDelegate;
class ObActionTarget;

// The trackpad swipe being followed.
struct SwipeGestureState {
  double horizontal = 0;
  double vertical = 0;
  bool active = false;
};

// Window id -> the window's state.
inline thread_local std::unordered_map<WindowId, BrowserUiHandle> WINDOWS;
// The window commands act on; 0 = none.
inline thread_local WindowId ACTIVE_WINDOW_ID = 0;
inline thread_local WindowId NEXT_WINDOW_ID = 1;
// (opener tab id, the engine's popup id) -> the tab id given to the popup.
inline thread_local std::map<std::pair<std::uint64_t, std::int32_t>, std::uint64_t> PENDING_POPUPS;
inline thread_local std::uint64_t NEXT_POPUP_TAB_ID = kFirstPopupTabId;
// An isolated space's storage key (`state::Space::storage_key`) -> its request context.
inline thread_local std::unordered_map<std::string, std::shared_ptr<cef::RequestContext>>
    SPACE_CONTEXTS;
// Kept here because the application holds its delegate weakly.
inline thread_local appkit::Ref<ObAppDelegate> APP_DELEGATE;
// The main menu's target, bound to no window.
inline thread_local appkit::Ref<ObActionTarget> APP_MENU_TARGET;
inline thread_local appkit::Ref<appkit::NSMenu> APP_MENU;
inline thread_local bool APP_IS_QUITTING = false;
inline thread_local bool MAINTENANCE_TICKER_STARTED = false;
// Unix milliseconds of the last update check; 0 = none yet.
inline thread_local std::uint64_t LAST_UPDATE_CHECK_MS = 0;
inline thread_local updater::UpdateState UPDATE_STATE;
// The one shield and the one privacy settings of the process, shared with the engine's
// network thread (which reaches them through its own references, never through these).
inline thread_local std::shared_ptr<adblock::AdBlocker> SHARED_ADBLOCKER;
inline thread_local std::shared_ptr<privacy::SharedPrivacyConfig> SHARED_PRIVACY;
// URLs handed to the application while no window exists; the next window opens them.
inline thread_local std::vector<std::string> PENDING_OPEN_URLS;
inline thread_local SwipeGestureState SWIPE_STATE;

// A new reference to the shared privacy settings; when none were stored yet, default settings
// (no overrides, every switch off) are made, stored and returned, so every caller shares them.
std::shared_ptr<privacy::SharedPrivacyConfig> shared_privacy_cfg();

// Puts every static of this thread back to its initial value (tests).
void reset_ui_statics_for_testing();

}  // namespace orbitnest::mac
