/*
 * Asks whether the page engine still answers and keeps a notice label in a window's page area
 * while it does not. Nothing records the label: it is recognised by its exact text among the
 * area's direct subviews, and both showing and hiding go through that search. A label with any
 * other text would be neither replaced nor removed.
 */
#include "app/mac/mod/engine_status.h"

#include <algorithm>
#include <utility>

#include "app/mac/theme/theme.h"
#include "app/mac/window/factories.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/app.h"

namespace orbitnest::mac {

namespace {
// While empty, the question goes to the engine itself. Each thread has its own probe, so one set
// on another thread has no effect here.
thread_local std::function<bool()> g_probe;
}

bool engine_is_running() {
  if (g_probe)
    return g_probe();
  return !cef::engine_lost();
}

void set_engine_probe_for_testing(std::function<bool()> probe) {
  g_probe = std::move(probe);
}

namespace {

void show_notice(appkit::NSView& page_area, std::uint32_t color, std::string_view message) {
  if (appkit::NSTextField* shown = engine_notice_in(page_area)) {
    // The engine's end is final news: a later "starting again" never replaces it.
    if (shown->string_value() == kEngineFailedMessage || shown->string_value() == message)
      return;
    // Reached only when the failed message replaces the stopped one; the old label goes first so
    // that two never overlap.
    shown->remove_from_superview();
  }
  const appkit::NSRect bounds = page_area.bounds();
  // An area of 600 by 400 gives a label at x 24, y 176, 552 wide and 48 high. The lower bounds
  // keep y from going negative and the width at 100 or more in a tiny area.
  auto notice = window::make_label(
      {24, std::max(bounds.height / 2 - 24, 0.0), std::max(bounds.width - 48, 100.0), 48},
      message, color, false, 14);
  notice->alignment = appkit::NSTextAlignment::center;
  notice->line_break_mode = appkit::NSLineBreakMode::by_word_wrapping;
  // The width follows the area, and flexible margins above and below keep the label in the middle
  // when the area is resized.
  notice->autoresizing_mask =
      appkit::NSViewWidthSizable | appkit::NSViewMinYMargin | appkit::NSViewMaxYMargin;
  page_area.add_subview(notice);
}

}  // namespace

void show_engine_notice(appkit::NSView& page_area, std::uint32_t color) {
  show_notice(page_area, color, kEngineStoppedMessage);
}

void show_engine_failed_notice(appkit::NSView& page_area, std::uint32_t color) {
  show_notice(page_area, color, kEngineFailedMessage);
}

void hide_engine_notice(appkit::NSView& page_area) {
  if (appkit::NSTextField* notice = engine_notice_in(page_area))
    notice->remove_from_superview();
}

appkit::NSTextField* engine_notice_in(const appkit::NSView& page_area) {
  for (const auto& view : page_area.subviews()) {
    auto* label = dynamic_cast<appkit::NSTextField*>(view.get());
    if (label != nullptr && (label->string_value() == kEngineStoppedMessage ||
                             label->string_value() == kEngineFailedMessage))
      return label;
  }
  return nullptr;
}

}  // namespace orbitnest::mac
