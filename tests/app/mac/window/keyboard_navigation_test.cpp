// The browser's windows with the keyboard alone, on the test engine: where Tab, Shift+Tab and F6
// take the keyboard in the browser window and its settings window, and Escape giving it back to
// the page. Buttons and tab rows of the chrome never take the keyboard; the fields and the page do.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/mac/mod/application.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/omnibar_commands.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "core/config/app_config.h"
#include "platform/appkit/appkit.h"
#include "tests/app/window_test.h"
#include "tests/support/test_engine_scope.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;

// The keys go through the browser's own application object, as in the program.
const bool kApplicationInstalled = (ObApplication::shared_application(), true);

class KeyboardNavigation : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, "https://site.test/", true);
    testing::run_until_idle();
    handle = ui_for_id(1);
    auto ui = handle->take();
    page = ui->tab_browsers.at(ui->store.active_tab_id().value())->get_host()->get_window_handle();
  }
  void TearDown() override {
    handle.reset();
    WindowTest::TearDown();
  }

  // What has the keyboard in the key window: "omnibar", "page", a field's placeholder, a
  // button's title, "window".
  std::string focused() {
    NSWindow* key = NSApplication::shared().key_window();
    if (key == nullptr) return "no key window";
    NSView* v = key->focused_view();
    if (v == nullptr) return "window";
    if (v == page) return "page";
    if (v == handle->take()->toolbar->omnibar_field.get()) return "omnibar";
    if (auto* field = dynamic_cast<NSTextField*>(v)) return field->placeholder_string;
    if (auto* button = dynamic_cast<NSButton*>(v)) return "button " + button->title;
    return "a " + testing::short_class_name(*v);
  }
  std::vector<std::string> walk(int presses, uint16_t key = NSKeyCode::tab, uint64_t modifiers = 0) {
    std::vector<std::string> seen;
    for (int i = 0; i < presses; ++i) {
      testing::press_key(key, modifiers, key == NSKeyCode::tab ? "\t" : "");
      seen.push_back(focused());
    }
    return seen;
  }
  void set_sidebar_position(config::SidebarPosition position) {
    auto ui = handle->take();
    ui->config.sidebar_position = position;
    ui->relayout();
    ui->refresh_all();
  }

  testing::TestEngineScope engine;
  BrowserUiHandle handle;
  NSView* page = nullptr;
};

TEST_F(KeyboardNavigation, TabGoesFromTheOmnibarToThePageInEveryLayoutAndF6AndEscapeComeAndGo) {
  ASSERT_TRUE(kApplicationInstalled);
  for (const auto position : {config::SidebarPosition::Left, config::SidebarPosition::Top,
                              config::SidebarPosition::Right}) {
    SCOPED_TRACE(static_cast<int>(position));
    set_sidebar_position(position);
    focus_omnibar();
    ASSERT_EQ(focused(), "omnibar");
    // The toolbar's buttons and the tabs are passed over; the sidebar's filter is a field.
    const std::vector<std::string> tabbed = walk(1);
    EXPECT_EQ(tabbed, std::vector<std::string>{"page"});
    EXPECT_FALSE(handle->take()->omnibar_editing);
    // In the page, Tab is the page's; F6 comes back to the omnibar with its text selected.
    testing::press_key(NSKeyCode::tab, 0, "\t");
    EXPECT_EQ(focused(), "page");
    EXPECT_EQ(walk(1, NSKeyCode::f6), std::vector<std::string>{"omnibar"});
    EXPECT_EQ(walk(1, NSKeyCode::f6, NSEventModifierFlagShift), std::vector<std::string>{"page"});
    // Escape in the omnibar gives the page the keyboard.
    focus_omnibar();
    testing::press_key(NSKeyCode::escape, 0, "\x1b");
    EXPECT_EQ(focused(), "page");
  }
}

// F6 from the page lands in the omnibar as Ctrl+L does: the whole address, selected, and kept so
// while the page goes on reporting (a title, a load) before the first key is typed.
TEST_F(KeyboardNavigation, F6IntoTheOmnibarSelectsTheWholeAddressAndAPageEventKeepsIt) {
  ASSERT_TRUE(kApplicationInstalled);
  const std::string address = "https://site.test/";
  struct Way {
    const char* name;
    uint64_t modifiers;
  };
  for (const Way way : {Way{"F6", 0}, Way{"Shift+F6", NSEventModifierFlagShift}}) {
    SCOPED_TRACE(way.name);
    focus_omnibar();
    testing::press_key(NSKeyCode::escape, 0, "\x1b");
    ASSERT_EQ(focused(), "page");
    ASSERT_EQ(walk(1, NSKeyCode::f6, way.modifiers), std::vector<std::string>{"omnibar"});
    handle->take()->refresh_all();
    NSTextView* editor = handle->take()->toolbar->omnibar_field->current_editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->string(), address) << "the whole address, not the site alone";
    EXPECT_EQ(editor->selected_range().location, 0u);
    EXPECT_EQ(editor->selected_range().length, address.size()) << "the address is no longer selected";
    EXPECT_TRUE(handle->take()->omnibar_editing);
    // Typing replaces the address.
    testing::type_text("x");
    EXPECT_EQ(handle->take()->toolbar->omnibar_field->string_value(), "x");
  }
}

TEST_F(KeyboardNavigation, TabGoesThroughTheSettingsFieldsOfThePageShown) {
  ASSERT_TRUE(kApplicationInstalled);
  open_browser_settings_category(0);
  NSWindow& settings = *handle->take()->settings_view->window;
  ASSERT_TRUE(settings.is_key_window());
  // The search engine's three fields side by side, the homepage below them; the category rows
  // and the page's buttons are passed over.
  const std::string url_template = "https://docs.example.com/search?q={query}";
  const std::string homepage = "https://www.google.com";
  EXPECT_EQ(walk(5), (std::vector<std::string>{"@docs", "Docs Search", url_template, homepage, "@docs"}));
  EXPECT_EQ(walk(2, NSKeyCode::tab, NSEventModifierFlagShift), (std::vector<std::string>{homepage, url_template}));
  // Another category shows other fields, and Tab goes through those.
  open_browser_settings_category(4);
  settings.make_first_responder(nullptr);
  const std::vector<std::string> network = walk(1);
  EXPECT_NE(network.front(), "@docs");
  EXPECT_NE(network.front(), "window");
}

}  // namespace
}  // namespace orbitnest::mac
