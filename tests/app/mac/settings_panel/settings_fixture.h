#pragma once

// A browser window on the toolkit, its settings window, and the ways the tests reach them:
// sending an action as a control with a tag would, finding a page's controls by their text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/mac/mod/action_target.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "platform/appkit/appkit.h"
#include "tests/app/window_test.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac::testing_settings {

// The first view under `root` (depth first) whose title or text is `text`, or null.
inline appkit::NSView* find_by_text(const appkit::NSView& root, std::string_view text) {
  for (const auto& child : root.subviews()) {
    if (auto* button = dynamic_cast<appkit::NSButton*>(child.get()); button && button->title == text)
      return button;
    if (auto* field = dynamic_cast<appkit::NSTextField*>(child.get());
        field && field->string_value() == text)
      return field;
    if (appkit::NSView* found = find_by_text(*child, text))
      return found;
  }
  return nullptr;
}

// Every label and button text under `root`, depth first.
inline void collect_texts(const appkit::NSView& root, std::vector<std::string>& out) {
  for (const auto& child : root.subviews()) {
    if (auto* button = dynamic_cast<appkit::NSButton*>(child.get()); button && !button->title.empty())
      out.push_back(button->title);
    if (auto* field = dynamic_cast<appkit::NSTextField*>(child.get());
        field && !field->editable && !field->string_value().empty())
      out.push_back(field->string_value());
    collect_texts(*child, out);
  }
}

class SettingsWindowTest : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, std::nullopt, false);
  }
  static BrowserUiCell::Lease window(WindowId id = 1) { return ui_for_id(id)->take(); }
  // The window's settings view; the record lives as long as the window.
  static settings_panel::BrowserSettingsView& settings(WindowId id = 1) {
    settings_panel::BrowserSettingsView* view = window(id)->settings_view.get();
    return *view;
  }
  // The action as a control of window `id` with that tag sends it; no tag: a missing sender.
  static void send(std::string_view selector, std::optional<std::int64_t> tag = 0,
                   WindowId id = 1) {
    appkit::Ref<ObActionTarget> target = window(id)->action_target;
    if (!tag) {
      target->perform_action(appkit::Selector(selector), nullptr);
      return;
    }
    auto sender = appkit::NSButton::create({0, 0, 10, 10});
    sender->set_tag(*tag);
    target->perform_action(appkit::Selector(selector), sender.get());
  }
  // Sends the action of the page's button with that title, which must be shown.
  static void press_on_page(std::string_view title, WindowId id = 1) {
    auto* button = dynamic_cast<appkit::NSButton*>(find_by_text(*settings(id).page, title));
    ASSERT_NE(button, nullptr) << "no button \"" << title << "\" on the page";
    button->send_action();
  }
  static std::vector<std::string> page_texts(WindowId id = 1) {
    std::vector<std::string> out;
    collect_texts(*settings(id).page, out);
    return out;
  }
  static bool page_shows(std::string_view text, WindowId id = 1) {
    return find_by_text(*settings(id).page, text) != nullptr;
  }
};

}  // namespace orbitnest::mac::testing_settings
