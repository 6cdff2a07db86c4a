// The window's delegates as AppKit drives them: leaving the window while typing in the omnibar
// hides its suggestions and ends the editing, while a question the program asks only pauses it;
// the sidebar filter follows its field and Escape clears it, the settings window's close button
// only hides it, and the browser window's close button goes through the close routine.

#include "app/mac/window/delegates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/omnibar_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/omnibar_suggestions_view.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;

class WindowDelegates : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    clean();
    create_browser_window(false, std::nullopt, true);
    handle = ui_for_id(1);
  }
  void TearDown() override {
    handle.reset();
    clean();
    AppKitTest::TearDown();
  }
  static void clean() {
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    std::filesystem::remove_all(*persistence::data_dir());
  }
  BrowserUiHandle handle;
};

TEST_F(WindowDelegates, LeavingTheWindowWhileTypingHidesTheSuggestions) {
  focus_omnibar();
  testing::type_text("news");
  ASSERT_TRUE(handle->take()->suggestions_view->window->is_visible());
  auto other = testing::make_key_window();
  EXPECT_FALSE(handle->take()->suggestions_view->window->is_visible());
  EXPECT_FALSE(handle->take()->omnibar_editing);
  EXPECT_EQ(ACTIVE_WINDOW_ID, 1u);
  // Coming back makes the window the one commands act on.
  ACTIVE_WINDOW_ID = 0;
  handle->take()->window->make_key_window();
  EXPECT_EQ(ACTIVE_WINDOW_ID, 1u);
}

// A question the program asks (a page's alert or prompt, a question of the browser's own) takes
// the keyboard from a half-typed address and gives it back as it was, even when the window was
// redrawn meanwhile (the page changed while it asked): the text, the caret, still editing.
TEST_F(WindowDelegates, AQuestionWhileTypingGivesTheOmnibarBackAsItWas) {
  const struct {
    const char* name;
    std::function<void()> ask;
  } questions[] = {
      {"a page's alert", [] { dialogs::show_js_alert("https://site.test", "Hello"); }},
      {"a page's prompt, answered in its field",
       [] { dialogs::show_js_prompt("https://site.test", "Your name?", ""); }},
      {"a question of the browser's own",
       [] { dialogs::show_text_input_dialog("Name the group", "", "", "", "Save"); }},
  };
  for (const auto& question : questions) {
    SCOPED_TRACE(question.name);
    Ref<NSTextField> field = handle->take()->toolbar->omnibar_field;
    focus_omnibar();
    testing::type_text("news.test/pa");
    field->current_editor()->set_selected_range({4, 0});
    ASSERT_TRUE(handle->take()->suggestions_view->window->is_visible());

    bool list_shown_while_asked = true;
    NSApplication::shared().modal_script().answer_next_alert([&](NSAlert& alert) {
      if (auto* answer = dynamic_cast<NSTextField*>(alert.accessory_view.get()))
        answer->set_string_value("Ada");
      handle->take()->refresh_all();
      list_shown_while_asked = handle->take()->suggestions_view->window->is_visible();
      return NSAlertFirstButtonReturn;
    });
    question.ask();

    EXPECT_FALSE(list_shown_while_asked);
    ASSERT_NE(field->current_editor(), nullptr) << "the omnibar has the keyboard again";
    EXPECT_EQ(field->string_value(), "news.test/pa");
    EXPECT_EQ(field->current_editor()->selected_range(), (NSRange{4, 0}));
    EXPECT_TRUE(handle->take()->omnibar_editing);
    EXPECT_FALSE(handle->take()->selected_suggestion) << "Return submits the text as typed";
    // Typing goes on at the caret and brings the list back.
    testing::type_text("x");
    EXPECT_EQ(field->string_value(), "newsx.test/pa");
    EXPECT_TRUE(handle->take()->suggestions_view->window->is_visible());
    testing::press_key(NSKeyCode::escape);
  }
}

TEST_F(WindowDelegates, SidebarFilterFollowsItsFieldAndEscapeClearsIt) {
  Ref<NSWindow> window;
  Ref<NSTextField> field;
  {
    auto ui = handle->take();
    ui->store.sidebar_open = true;
    ui->config.sidebar_position = config::SidebarPosition::Left;
    ui->relayout();
    ui->refresh_all();
    window = ui->window;
    field = ui->sidebar->filter_field;
  }
  window->make_first_responder(field.get());
  testing::type_text("doc");
  EXPECT_EQ(handle->take()->library_filter, "doc");
  testing::press_key(NSKeyCode::escape);
  EXPECT_EQ(handle->take()->library_filter, "");
  EXPECT_EQ(field->string_value(), "");
}

TEST_F(WindowDelegates, SettingsWindowCloseOnlyHidesIt) {
  Ref<NSWindow> settings;
  {
    auto ui = handle->take();
    settings = ui->settings_view->window;
    ui->settings_status = "Saved.";
  }
  settings->make_key_and_order_front();
  settings->perform_close();
  EXPECT_FALSE(settings->is_visible());
  EXPECT_EQ(handle->take()->settings_status, std::nullopt);
  EXPECT_FALSE(all_window_ids().empty()) << "the browser window stays";

  // The browser window's own close button closes it through the close routine.
  Ref<NSWindow> window = handle->take()->window;
  handle.reset();
  window->perform_close();
  EXPECT_TRUE(no_windows_open());
}

}  // namespace
}  // namespace orbitnest::mac
