// The vault, the reading list and boosts on Debian's Chromium, against pages of a local server:
// a login submitted in a page's form saved encrypted after the prompt and filled into the form
// on the next visit (never offered from a private window), a page clipped into the reading list
// with its offline copies and shown in the sidebar (and a page with nothing to read refused with
// a reason), and a boost restyling a matching page as it loads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/boost_actions.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/page_extras.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/vault_actions.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/browser.h"
#include "tests/app/engine_window_test.h"
#include "tests/app/user_input.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/engine_loop.h"
#include "tests/support/http_test_server.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;
using namespace std::chrono_literals;

using testing::EngineTab;

std::string html(std::string_view title, std::string_view body) {
  return fmt::format("<!doctype html><html><head><meta charset=utf-8><title>{}</title></head>"
                     "<body>{}</body></html>",
                     title, body);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PageFeaturesOnTheEngine : public testing::EngineWindowTest {
 protected:
  void TearDown() override {
    testing::close_engine_windows();
    std::filesystem::remove_all(*persistence::data_dir());
    server_.reset();
  }

  static const std::vector<std::string>& unanswered() {
    return NSApplication::shared().modal_script().unanswered();
  }
};

constexpr std::string_view kLoginForm =
    "<form action='/done' method='post'><input name='user' type='text'>"
    "<input name='pass' type='password'><button>Sign in</button></form>";

// Fills the login into the page's form and submits it with the user's click on its button.
void submit_login(const EngineTab& tab, std::string_view user, std::string_view password) {
  tab.browser->get_main_frame()->execute_java_script(
      fmt::format("document.querySelector('[name=user]').value = '{}';"
                  "document.querySelector('[name=pass]').value = '{}';",
                  user, password),
      "", 1);
  testing::user_click(tab, "form button");
}

TEST_F(PageFeaturesOnTheEngine, ASubmittedLoginIsSavedEncryptedAndFilledOnTheNextVisit) {
  serve("/login", html("Sign in", kLoginForm));
  serve("/done", html("Signed in", "<p>welcome</p>"));
  auto tab = open_window_with(server_->url("/login"));

  // A private window's login is never offered, even while a normal window is in front.
  auto hidden = open_window_with(server_->url("/login"), true);
  ACTIVE_WINDOW_ID = tab.window->take()->window_id;
  submit_login(hidden, "ann", "s3cret!");
  ASSERT_TRUE(testing::run_loop_until([&] { return hidden.shows(server_->url("/done")); }, 10s));
  testing::run_loop_for(500ms);
  EXPECT_TRUE(unanswered().empty()) << ::testing::PrintToString(unanswered());
  EXPECT_TRUE(vault::VaultStore::load().entries.empty());

  // The normal window's login is offered under the page's origin and saved encrypted.
  std::string heading;
  NSApplication::shared().modal_script().answer_next_alert([&](NSAlert& alert) {
    heading = alert.message_text;
    return NSModalResponse{NSAlertFirstButtonReturn};
  });
  ACTIVE_WINDOW_ID = hidden.window->take()->window_id;
  submit_login(tab, "ann", "s3cret!");
  ASSERT_TRUE(testing::run_loop_until([&] { return !heading.empty(); }, 10s));
  EXPECT_NE(heading.find("127.0.0.1"), std::string::npos) << heading;
  ASSERT_EQ(vault::VaultStore::load().entries.size(), 1u);
  const std::string file = read_file(*persistence::data_file_path("vault.json"));
  EXPECT_NE(file.find("\"ann\""), std::string::npos);
  EXPECT_EQ(file.find("s3cret!"), std::string::npos) << "only the encrypted password is kept";

  // The next visit, in a new window after the stores were read again, fills the form.
  reset_app_stores_for_testing();
  auto next = open_window_with(server_->url("/login"));
  autofill_login_active_tab();
  EXPECT_TRUE(testing::run_loop_until(
      [&] { return next.eval("document.querySelector('[name=pass]').value") == "s3cret!"; }, 10s));
  EXPECT_EQ(next.eval("document.querySelector('[name=user]').value"), "ann");
  EXPECT_TRUE(unanswered().empty()) << ::testing::PrintToString(unanswered());
}

TEST_F(PageFeaturesOnTheEngine, AClippedPageJoinsTheReadingListWithItsOfflineCopies) {
  serve("/story", html("Moon cheese", "<nav>Home | About</nav><article><h1>Moon cheese</h1>"
                                      "<p>The lunar dairy reported a record month.</p>"
                                      "<p>Craters were found to age the wheels well.</p></article>"));
  serve("/empty", html("Nothing here", ""));
  auto tab = open_window_with(server_->url("/story"));
  tab.window->take()->store.sidebar_open = false;

  save_active_tab_to_reading_list();
  ASSERT_TRUE(testing::run_loop_until([] { return READING_LIST && !READING_LIST->entries.empty(); }, 20s))
      << ::testing::PrintToString(unanswered());
  const auto entry = READING_LIST->entries[0];
  EXPECT_EQ(entry.url, server_->url("/story"));
  EXPECT_EQ(entry.title, "Moon cheese");
  const auto folder = *reading_list::ReadingListStore::archive_dir();
  const std::string markdown = read_file(folder / entry.markdown_file);
  EXPECT_NE(markdown.find("# Moon cheese"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("Craters were found to age the wheels well."), std::string::npos);
  EXPECT_NE(read_file(folder / entry.html_file).find("The lunar dairy reported a record month."),
            std::string::npos);
  {
    auto ui = tab.window->take();
    EXPECT_TRUE(ui->store.sidebar_open);
    EXPECT_EQ(ui->sidebar_section, 4);
    // The sidebar is drawn on the reading-list section (its rows come from the same list).
    const std::string sidebar = testing::dump_view_tree(*ui->sidebar->root);
    EXPECT_NE(sidebar.find("placeholder=\"Filter reading list...\""), std::string::npos) << sidebar;
  }

  // A page with nothing to read is refused with its reason; the list keeps what it had.
  tab.browser->get_main_frame()->load_url(server_->url("/empty"));
  ASSERT_TRUE(testing::run_loop_until([&] { return tab.shows(server_->url("/empty")); }));
  save_active_tab_to_reading_list();
  ASSERT_TRUE(testing::run_loop_until([] { return !unanswered().empty(); }, 20s));
  EXPECT_NE(unanswered()[0].find("Could not save offline copy: the page has no article text to save"),
            std::string::npos)
      << unanswered()[0];
  EXPECT_EQ(reading_list::ReadingListStore::load().entries.size(), 1u);
}

TEST_F(PageFeaturesOnTheEngine, ABoostRestylesAMatchingPageAsItLoads) {
  serve("/plain", html("Plain", "<p>text</p>"));
  ASSERT_TRUE(add_boost_from_settings("Tint", "127.0.0.1", "body { background: rgb(1, 2, 3) }",
                                      "document.body.dataset.boosted = 'yes';"));
  ASSERT_TRUE(add_boost_from_settings("Elsewhere", "other.test", "body { color: rgb(9, 9, 9) }", ""));
  auto tab = open_window_with(server_->url("/plain"));
  EXPECT_TRUE(testing::run_loop_until(
      [&] { return tab.eval("getComputedStyle(document.body).backgroundColor") == "rgb(1, 2, 3)"; },
      10s));
  EXPECT_EQ(tab.eval("document.body.dataset.boosted"), "yes");
  EXPECT_NE(tab.eval("getComputedStyle(document.body).color"), "rgb(9, 9, 9)");
}

}  // namespace
}  // namespace orbitnest::mac
