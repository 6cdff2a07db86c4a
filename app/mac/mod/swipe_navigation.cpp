/*
 * Adds up the deltas of a trackpad gesture in SWIPE_STATE and decides from the totals whether it
 * is a swipe or a scroll. While the gesture goes on, the totals drive the marker; when it ends,
 * they are checked once more and may navigate the active tab. The window is looked up afresh at
 * each step, so a panel opened or focus lost in the middle of a gesture stops both the marker and
 * the navigation.
 */
#include "app/mac/mod/swipe_navigation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/mac/command_palette/command_palette_view.h"
#include "app/mac/mod/navigation_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/swipe_indicator_view.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "app/mac/theme/theme.h"
#include "platform/appkit/event.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac {

namespace {

using appkit::NSEventPhase;

// Scrolling-delta points a gesture must travel before it counts as a swipe or as a scroll.
constexpr double kSwipeStart = 28;
constexpr double kScrollStart = 26;
// How much one direction must outweigh the other.
constexpr double kSwipeDominance = 1.8;
constexpr double kScrollDominance = 1.1;
// Past the start, the marker fills over this many points; releasing at start + span navigates.
constexpr double kProgressSpan = 48;
// Equals kSwipeStart + kProgressSpan (28 + 48), so the marker is full just where a release
// navigates. Change the three together.
constexpr double kNavigateDistance = 76;

bool visible(const appkit::Ref<appkit::NSWindow>& window) {
  return window && window->is_visible();
}

// The signs are dropped, so both directions pass alike: 40 across with 20 down is a swipe (40 >
// 36), 40 across with 25 down is not (40 < 45).
bool swipe_dominates(double horizontal, double vertical) {
  return std::abs(horizontal) > kSwipeDominance * std::abs(vertical);
}

// A swipe is the page's only while nothing else in the window takes the user's attention.
bool window_takes_swipes(const BrowserUi& ui) {
  if (!ui.window || !ui.window->is_key_window())
    return false;
  if (ui.peek_open || ui.find_bar_open || ui.omnibar_editing)
    return false;
  if (ui.command_palette && visible(ui.command_palette->window))
    return false;
  if (ui.settings_view && visible(ui.settings_view->window))
    return false;
  return true;
}

// Back for a swipe to the right (fingers moving right give a positive delta).
bool active_tab_can_go(const BrowserUi& ui, bool back) {
  const state::TabMeta* tab = ui.store.active_tab();
  return tab != nullptr && (back ? tab->can_go_back : tab->can_go_forward);
}

void show_progress(double horizontal) {
  BrowserUiHandle handle = ui_rc();
  // A window whose state is already taken is passed over; a later event of the gesture can draw
  // the marker instead.
  if (!handle || handle->is_taken())
    return;
  auto lease = handle->take();
  BrowserUi& ui = *lease;
  if (!window_takes_swipes(ui) || !ui.swipe_indicator)
    return;
  const bool back = horizontal > 0;
  // With no page to go to on that side the marker is taken down, which also covers a swipe that
  // reverses past its starting point.
  if (!active_tab_can_go(ui, back) || ui.window->content_view() == nullptr) {
    ui.swipe_indicator->hide(*ui.window);
    return;
  }
  // At 52 points the marker is half full, (52 - 28) / 48 = 0.5; from 76 points on it stays at 1.
  const double progress = std::clamp((std::abs(horizontal) - kSwipeStart) / kProgressSpan, 0.0, 1.0);
  ui.swipe_indicator->show(*ui.window, *ui.window->content_view(), back,
                           theme::Palette::for_mode(ui.config.theme_mode), ui.config.theme_mode,
                           ui.web_viewport_rect(), progress);
}

void navigate_after_release(double horizontal) {
  const bool back = horizontal > 0;
  {
    // The lease ends with this block, so the window's state is not held while go_back or
    // go_forward runs.
    BrowserUiHandle handle = ui_rc();
    if (!handle || handle->is_taken())
      return;
    auto lease = handle->take();
    if (!window_takes_swipes(*lease) || !active_tab_can_go(*lease, back))
      return;
  }
  if (back)
    go_back();
  else
    go_forward();
}

}  // namespace

void hide_swipe_indicator_active() {
  BrowserUiHandle handle = ui_rc();
  if (!handle || handle->is_taken())
    return;
  auto lease = handle->take();
  if (lease->swipe_indicator && lease->window)
    lease->swipe_indicator->hide(*lease->window);
}

void track_swipe_gesture(const appkit::NSEvent& event) {
  if (event.type != appkit::NSEventType::scroll_wheel || !event.has_precise_scrolling_deltas)
    return;
  SwipeGestureState& swipe = SWIPE_STATE;
  switch (event.phase) {
    case NSEventPhase::began:
      // The first deltas count towards the totals, and whatever an earlier gesture left is
      // overwritten.
      swipe = {event.scrolling_delta_x, event.scrolling_delta_y, true};
      return;
    case NSEventPhase::changed: {
      if (!swipe.active)
        return;
      swipe.horizontal += event.scrolling_delta_x;
      swipe.vertical += event.scrolling_delta_y;
      const double horizontal = std::abs(swipe.horizontal);
      const double vertical = std::abs(swipe.vertical);
      // Needs less travel and less dominance than a swipe, so a slanted gesture tends to become a
      // scroll: 30 down with 20 across already is one (30 > 26 and 30 > 22).
      if (vertical > kScrollStart && vertical > kScrollDominance * horizontal) {
        // A scroll it stays, even if the fingers turn sideways later.
        swipe.active = false;
        hide_swipe_indicator_active();
      } else if (horizontal > kSwipeStart && swipe_dominates(swipe.horizontal, swipe.vertical)) {
        show_progress(swipe.horizontal);
      } else {
        // Too short or too slanted for either. The gesture stays active, so the marker can come
        // back as the totals grow.
        hide_swipe_indicator_active();
      }
      return;
    }
    case NSEventPhase::ended: {
      // The shared state is cleared before anything else runs; the decision below uses only the
      // copy.
      const SwipeGestureState released = std::exchange(swipe, {});
      hide_swipe_indicator_active();
      // A gesture that became a scroll has active false and never navigates, however far it went
      // sideways.
      if (released.active && std::abs(released.horizontal) >= kNavigateDistance &&
          swipe_dominates(released.horizontal, released.vertical)) {
        navigate_after_release(released.horizontal);
      }
      return;
    }
    case NSEventPhase::cancelled:
      swipe = {};
      hide_swipe_indicator_active();
      return;
    default:
      return;
  }
}

}  // namespace orbitnest::mac
