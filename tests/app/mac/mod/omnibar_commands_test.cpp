// The omnibar on a real window of the toolkit (no engine): typing fills the suggestion list, the
// arrows step it, Return applies the highlighted row or submits the text, Escape restores the
// address, a calculation is copied with a toast.

#include "app/mac/mod/omnibar_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/omnibar_suggestions_view.h"
#include "app/mac/overlays/status_toast_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/testing/test_engine.h"
#include "tests/app/window_test.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;
using Kind = persistence::OmnibarSuggestionKind;

class Omnibar : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, std::nullopt, true);
    handle = ui_for_id(1);
    ASSERT_TRUE(handle);
    auto ui = handle->take();
    tab_id = ui->store.tabs.at(0).id;
    field = ui->toolbar->omnibar_field;
    window = ui->window;
    for (int i = 0; i < 8; ++i) {
      ui->history.entries.push_back(
          {"https://example" + std::to_string(i) + ".test/page", "Example " + std::to_string(i), 1,
           1000});
    }
  }
  void TearDown() override {
    handle.reset();
    WindowTest::TearDown();
  }
  // The tab shows a page and has no pending browser.
  void show_page(std::string url) {
    auto ui = handle->take();
    ui->pending_browser_tabs.clear();
    ui->store.tab_mut(tab_id)->url = std::move(url);
    ui->config.show_full_url = false;
    ui->refresh_all();
  }
  std::vector<persistence::OmnibarSuggestion> rows() { return handle->take()->omnibar_suggestions; }
  std::optional<std::size_t> selected() { return handle->take()->selected_suggestion; }
  bool list_shown() { return handle->take()->suggestions_view->window->is_visible(); }
  std::optional<std::string> pasteboard() {
    return NSPasteboard::general_pasteboard().string_for_type(NSPasteboardTypeString);
  }

  // Browsers are asked for and not made, as while the engine is still creating them.
  cef::testing::TestEngine engine{{.hold_creations = true}};
  BrowserUiHandle handle;
  std::uint64_t tab_id = 0;
  Ref<NSTextField> field;
  Ref<NSWindow> window;
};

TEST_F(Omnibar, ArrowsStepTheSevenRowsThroughTheTypedText) {
  focus_omnibar();
  testing::type_text("example");
  const auto list = rows();
  ASSERT_EQ(list.size(), 6u) << "a search row and five history rows";
  EXPECT_EQ(list[0].kind, Kind::WebSearch);
  EXPECT_EQ(list[1].kind, Kind::History);
  EXPECT_TRUE(list_shown());
  EXPECT_EQ(field->string_value(), "example");

  testing::press_key(NSKeyCode::down_arrow);
  EXPECT_EQ(selected(), 0u);
  for (int i = 0; i < 5; ++i) testing::press_key(NSKeyCode::down_arrow);
  EXPECT_EQ(selected(), 5u);
  testing::press_key(NSKeyCode::down_arrow);
  EXPECT_EQ(selected(), std::nullopt) << "past the last row: the typed text";
  testing::press_key(NSKeyCode::down_arrow);
  EXPECT_EQ(selected(), 0u);
  testing::press_key(NSKeyCode::up_arrow);
  EXPECT_EQ(selected(), std::nullopt);
  testing::press_key(NSKeyCode::up_arrow);
  EXPECT_EQ(selected(), 5u);
  EXPECT_EQ(field->string_value(), "example") << "stepping leaves the text alone";
  // The highlighted row is drawn selected.
  auto ui = handle->take();
  EXPECT_EQ(ui->suggestions_view->root->subviews().size(), 6u);
}

TEST_F(Omnibar, CalculationRowLeadsAndTypingClearsTheHighlight) {
  {
    auto ui = handle->take();
    for (int i = 0; i < 8; ++i)
      ui->history.entries.push_back({"https://math" + std::to_string(i) + ".test/?q=8*2", "8*2", 1, 1});
  }
  focus_omnibar();
  testing::type_text("8*2");
  auto list = rows();
  ASSERT_EQ(list.size(), 7u) << "the calculator row and six more";
  EXPECT_EQ(list[0].kind, Kind::Calculator);
  EXPECT_EQ(list[0].title, "= 16");
  EXPECT_EQ(list[0].url, "16");
  EXPECT_EQ(handle->take()->suggestions_view->root->frame().height, 7 * 34 + 12);
  testing::press_key(NSKeyCode::down_arrow);
  EXPECT_EQ(selected(), 0u);
  testing::type_text("0");
  EXPECT_EQ(selected(), std::nullopt);
  EXPECT_EQ(rows()[0].title, "= 160");

  // With no rows at all the arrows belong to the field.
  {
    auto ui = handle->take();
    ui->history.entries.clear();
  }
  field->set_string_value("");
  refresh_omnibar_suggestions();
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(step_omnibar_suggestion(1));
  EXPECT_FALSE(list_shown());
}

TEST_F(Omnibar, SubmittingACalculationCopiesItAndLoadsNothing) {
  show_page("https://site.test/a");
  focus_omnibar();
  testing::type_text("1000*3");
  submit_omnibar();
  EXPECT_EQ(pasteboard(), "3000");
  auto ui = handle->take();
  EXPECT_EQ(ui->status_toast, "Copied 3,000");
  EXPECT_TRUE(ui->toast->window->is_visible());
  EXPECT_EQ(ui->toast->label->string_value(), "Copied 3,000");
  EXPECT_EQ(ui->store.tabs.size(), 1u);
  EXPECT_EQ(ui->store.tab(tab_id)->url, "https://site.test/a");
  EXPECT_FALSE(ui->omnibar_editing);
}

TEST_F(Omnibar, ReturnOnAHighlightedCalculationCopiesIt) {
  focus_omnibar();
  testing::type_text("2+2");
  testing::press_key(NSKeyCode::down_arrow);
  testing::press_key(NSKeyCode::return_key, 0, "\r");
  EXPECT_EQ(pasteboard(), "4");
  auto ui = handle->take();
  EXPECT_EQ(ui->status_toast, "Copied 4");
  EXPECT_FALSE(ui->omnibar_editing);
  EXPECT_FALSE(ui->suggestions_view->window->is_visible());
}

TEST_F(Omnibar, EscapeRestoresTheAddress) {
  show_page("https://www.site.test/deep/page");
  EXPECT_EQ(field->string_value(), "site.test");
  focus_omnibar();
  EXPECT_EQ(field->string_value(), "https://www.site.test/deep/page") << "the full address to edit";
  ASSERT_NE(field->current_editor(), nullptr);
  EXPECT_EQ(field->current_editor()->selected_range().length, 31u) << "all of it selected";
  testing::type_text("other");
  EXPECT_EQ(field->string_value(), "other") << "typing replaces the selection and keeps the text";
  EXPECT_TRUE(list_shown());
  testing::press_key(NSKeyCode::escape);
  EXPECT_EQ(field->string_value(), "site.test");
  EXPECT_FALSE(list_shown());
  auto ui = handle->take();
  EXPECT_FALSE(ui->omnibar_editing);
  EXPECT_EQ(field->current_editor(), nullptr) << "the keyboard left the omnibar";
}

TEST_F(Omnibar, FocusOnTheNewTabPageGivesAnEmptyField) {
  {
    auto ui = handle->take();
    ui->config.show_full_url = false;
  }
  focus_omnibar();
  EXPECT_EQ(field->string_value(), "");
  EXPECT_NE(field->current_editor(), nullptr);
  EXPECT_TRUE(handle->take()->omnibar_editing);
}

TEST_F(Omnibar, ReturnWhileTheBrowserIsBeingCreatedLoadsInThatTab) {
  // The first tab's engine browser was asked for and has not arrived.
  ASSERT_TRUE(handle->take()->pending_browser_tabs.contains(tab_id));
  focus_omnibar();
  testing::type_text("example.com");
  submit_omnibar();
  {
    auto ui = handle->take();
    ASSERT_EQ(ui->store.tabs.size(), 1u) << "no second tab";
    EXPECT_EQ(ui->store.tab(tab_id)->url, "https://example.com");
  }
  // The browser arrives and loads the latest address.
  engine.complete_pending_creations();
  engine.run_until_idle();
  ASSERT_EQ(engine.created_browsers().size(), 1u);
  EXPECT_EQ(engine.calls_named(engine.created_browsers()[0], "load_url"),
            std::vector<std::string>{"https://example.com"});
  EXPECT_EQ(handle->take()->store.tabs.size(), 1u);
}

TEST_F(Omnibar, ReturnWithoutABrowserOpensANewTab) {
  show_page("https://site.test/a");
  {
    auto ui = handle->take();
    ui->store.tab_mut(tab_id)->sleeping = true;
  }
  focus_omnibar();
  testing::type_text("weather today");
  submit_omnibar();
  auto ui = handle->take();
  ASSERT_EQ(ui->store.tabs.size(), 2u);
  EXPECT_EQ(ui->store.tab(tab_id)->url, "https://site.test/a") << "the sleeping tab is left alone";
  const state::TabMeta* opened = ui->store.active_tab();
  ASSERT_NE(opened, nullptr);
  EXPECT_NE(opened->id, tab_id);
  EXPECT_EQ(opened->url, "https://www.google.com/search?q=weather+today");
}

TEST_F(Omnibar, HistoryRowLoadsInTheActiveTabItself) {
  show_page("https://site.test/a");
  {
    auto ui = handle->take();
    ui->store.tab_mut(tab_id)->sleeping = true;
  }
  navigate_active_tab_or_open("  https://example3.test/page ");
  auto ui = handle->take();
  ASSERT_EQ(ui->store.tabs.size(), 1u);
  EXPECT_EQ(ui->store.tab(tab_id)->url, "https://example3.test/page");
  EXPECT_FALSE(ui->store.tab(tab_id)->sleeping);
  EXPECT_TRUE(ui->pending_browser_tabs.contains(tab_id)) << "its engine browser was asked for";
}

TEST_F(Omnibar, SearchRowAndPlaceholderNameTheConfiguredEngine) {
  {
    auto ui = handle->take();
    ui->config.search_engine = config::SearchEngine::Brave;
    ui->refresh_all();
    EXPECT_EQ(ui->toolbar->omnibar_field->placeholder_string,
              "Search Brave or enter URL (Cmd+L)");
  }
  focus_omnibar();
  testing::type_text("two words");
  const auto list = rows();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].kind, Kind::WebSearch);
  EXPECT_EQ(list[0].subtitle, "Brave Search");
}

TEST(OmnibarText, CopiedToastDropsTheEqualsSigns) {
  EXPECT_EQ(copied_toast_text("= 3,000"), "Copied 3,000");
  EXPECT_EQ(copied_toast_text("= = 4 "), "Copied 4");
  EXPECT_EQ(copied_toast_text("92 EUR"), "Copied 92 EUR");
}

}  // namespace
}  // namespace orbitnest::mac
