// The window side of the shield controls, the password vault, boosts and the reading list on the
// test engine: what each command changes in the window, the stores and the files, and what it
// tells the user. Filter lists come from a local server.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/boost_actions.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/page_extras.h"
#include "app/mac/mod/reading_list_clips.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/shield_actions.h"
#include "app/mac/mod/site_info_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/vault_actions.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/worker_pool.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "core/adblock/ad_blocker.h"
#include "core/vault/autofill_script.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/browser.h"
#include "platform/cef/client.h"
#include "tests/app/window_test.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_engine_scope.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;
using namespace std::chrono_literals;

// Binary mode keeps every byte, so a test can compare line ends and trailing spaces exactly. A
// file that cannot be opened reads as an empty string, the same as an empty one.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test starts with one normal window, id 1, and a new shared blocker; the helpers default to
// that window. Actions are called directly, as a button or page event would call them, and the
// tests then compare up to four places a change must reach: the window's config or message line,
// the shared in-memory store, the file on disk and the alerts shown.
class PageFeatures : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Unscripted alerts are part of what many tests here look at: they come up unanswered and are
    // read back through unanswered() and told().
    script().strict = false;
    // The blocker is shared by the whole process, so exceptions and rules set by an earlier test
    // would otherwise still be in it. It is replaced before the window is created.
    SHARED_ADBLOCKER = std::make_shared<adblock::AdBlocker>();
    create_browser_window(false, std::nullopt, false);
  }
  void TearDown() override {
    // filter_list_sources() hands out a reference to one shared list that tests overwrite with
    // addresses of their local server. Putting the public lists back keeps a later test from
    // inheriting addresses whose server is gone.
    filter_list_sources() = adblock::public_filter_lists();
    WindowTest::TearDown();
  }
  // The lease lasts as long as the returned object: to the end of the full expression when used as
  // a temporary, to the end of the scope when named. Tests that name one put it in its own block,
  // so it is given back before the next command runs. The id must belong to an open window.
  static BrowserUiCell::Lease window(WindowId id = 1) { return ui_for_id(id)->take(); }
  testing::TestEngineScope engine_;
  static std::uint64_t active_tab(WindowId id = 1) {
    return window(id)->store.active_tab_id().value();
  }
  // The window's active tab shows `url` in a live page on the test engine.
  std::shared_ptr<cef::Browser> give_page(WindowId id, std::string url) {
    // The tab is picked before the browser exists, and the lease taken for it is already released
    // when the loop runs below.
    const std::uint64_t tab_id = active_tab(id);
    // The browser is made beside the window with a plain client, so the lines below tie it to the
    // tab by hand. The loop has to run first; the new browser is then the last one in
    // created_browsers().
    cef::BrowserHost::create_browser({.width = 800, .height = 600},
                                     std::make_shared<cef::Client>(), url, {}, nullptr);
    testing::run_until_idle();
    auto browser = testing::created_browsers().back();
    auto ui = window(id);
    // The tab now has its browser, so it must no longer count as waiting for one. An earlier page
    // of the same tab is simply replaced in the map, which lets a test call this several times.
    ui->pending_browser_tabs.erase(tab_id);
    ui->tab_browsers[tab_id] = browser;
    ui->store.tab_mut(tab_id)->url = url;
    // Calls recorded while the page was set up are dropped, so a test can expect exact counts,
    // such as one "reload" after one toggle.
    testing::test_engine().clear_calls(browser);
    return browser;
  }
  static std::string status(WindowId id = 1) {
    return window(id)->settings_status.value_or("<none>");
  }
  // Runs the loop until the window's message line says something other than `before`.
  static std::string wait_for_status_change(const std::string& before) {
    // Downloads finish on a worker, so the loop is run again and again to let their result reach
    // the window. 400 rounds of 25 ms give it at least 10 seconds; after that the old text is
    // returned and the caller's comparison fails with it. `before` must be the text showing now,
    // or the wait ends at once.
    for (int i = 0; i < 400 && status() == before; ++i) {
      std::this_thread::sleep_for(25ms);
      testing::run_until_idle();
    }
    return status();
  }
  static std::vector<std::string> alert_texts() {
    std::vector<std::string> texts;
    for (const auto& alert : NSApplication::shared().modal_script().shown_alerts())
      texts.push_back(alert->message_text + " | " + alert->informative_text);
    return texts;
  }
  // The alerts nobody scripted, each described as `alert "<title>" ("<text>") with buttons ...`.
  static const std::vector<std::string>& unanswered() {
    return NSApplication::shared().modal_script().unanswered();
  }
  // The index is checked first, so an alert that never came gives false instead of a read past the
  // end. The quotes and brackets in the pattern make title and text match from start to end, not
  // just in part.
  static bool told(std::size_t index, std::string_view title, std::string_view text) {
    return index < unanswered().size() &&
           unanswered()[index].find(fmt::format("\"{}\" (\"{}\")", title, text)) != std::string::npos;
  }
};

TEST_F(PageFeatures, PausingTheShieldForASiteKeepsItsHostAndReloadsThePage) {
  auto page = give_page(1, "https://www.News.test/story?x=1");
  create_browser_window(false, std::nullopt, false);  // window 2 gets the copy
  // The command works on the active window, so window 1, which holds the page, is named explicitly
  // after window 2 was created.
  ACTIVE_WINDOW_ID = 1;

  toggle_site_adblock();
  EXPECT_EQ(window(1)->config.adblock_whitelist, std::vector<std::string>{"www.news.test"});
  EXPECT_EQ(window(2)->config.adblock_whitelist, std::vector<std::string>{"www.news.test"});
  EXPECT_EQ(config::AppConfig::load().adblock_whitelist, std::vector<std::string>{"www.news.test"});
  EXPECT_TRUE(SHARED_ADBLOCKER->is_domain_whitelisted("https://www.news.test/"));
  EXPECT_EQ(testing::test_engine().calls_named(page, "reload").size(), 1u);

  toggle_site_adblock();
  EXPECT_TRUE(window(2)->config.adblock_whitelist.empty());
  EXPECT_FALSE(SHARED_ADBLOCKER->is_domain_whitelisted("https://www.news.test/"));
  EXPECT_EQ(status(), "<none>") << "no notice";

  // Pages that cannot be recorded are left alone.
  for (const std::string url : {"ob://newtab", "about:blank", "data:text/html,x"}) {
    // The list is empty when the loop starts and is checked after each address, so an entry found
    // here can only come from the address just tried.
    give_page(1, url);
    toggle_site_adblock();
    EXPECT_TRUE(window(1)->config.adblock_whitelist.empty()) << url;
  }
}

TEST_F(PageFeatures, ShieldExceptionsAreRemovedByIndexAndCleared) {
  {
    auto ui = window();
    ui->adblocker->set_whitelisted_domains({"a.test", "b.test", "www.c.test"});
    // The config is filled from the blocker's own list, so both hold the same order and an index
    // means the same site in each.
    ui->config.adblock_whitelist = ui->adblocker->list_whitelisted_domains();
  }
  // The settings buttons carry the row's index as their tag. With three entries the valid tags are
  // 0 to 2, so 3 is the first one past the end and -1 lies before the start; tag 1 is b.test.
  auto remove = [](std::int64_t tag) {
    auto button = NSButton::create({});
    button->set_tag(tag);
    remove_whitelist_index_action(button.get());
  };
  remove(3);
  remove(-1);
  EXPECT_EQ(window()->config.adblock_whitelist.size(), 3u);
  EXPECT_EQ(status(), "<none>") << "an index out of range says nothing";

  remove(1);
  EXPECT_EQ(window()->config.adblock_whitelist, (std::vector<std::string>{"a.test", "www.c.test"}));
  EXPECT_EQ(status(), "Removed Shield exception: b.test");
  EXPECT_FALSE(SHARED_ADBLOCKER->is_domain_whitelisted("b.test"));
  EXPECT_EQ(config::AppConfig::load().adblock_whitelist.size(), 2u);

  clear_whitelist_action(nullptr);
  EXPECT_TRUE(window()->config.adblock_whitelist.empty());
  EXPECT_TRUE(SHARED_ADBLOCKER->list_whitelisted_domains().empty());
  EXPECT_TRUE(config::AppConfig::load().adblock_whitelist.empty());
  EXPECT_EQ(status(), "Cleared all site Shield exceptions.");
}

TEST_F(PageFeatures, UserRulesAreWrittenWholeAndCounted) {
  // The count without user rules is measured, not written down, so the test holds whatever number
  // of built-in rules there is. Two added rules must then give base + 2.
  const std::uint64_t base = SHARED_ADBLOCKER->reload_engine();
  EXPECT_EQ(save_custom_adblock_rules(1, "||ads.test^\n  ||more-ads.test^  \n"),
            fmt::format("Saved custom rules: {} total Shield rules active.", base + 2));
  // The file keeps the editor's text exactly, indentation and trailing spaces included, though the
  // padded second line still counts as a rule.
  EXPECT_EQ(read_file(*adblock::user_rules_path()), "||ads.test^\n  ||more-ads.test^  \n");
  EXPECT_TRUE(SHARED_ADBLOCKER->should_block_with_override("https://ads.test/x.js", "https://page.test/",
                                                           "script", std::nullopt));
  // An empty editor empties the file, leaving the built-in and downloaded rules.
  EXPECT_EQ(save_custom_adblock_rules(1, ""),
            fmt::format("Saved custom rules: {} total Shield rules active.", base));
  EXPECT_EQ(read_file(*adblock::user_rules_path()), "");
}

TEST_F(PageFeatures, FilterListsDownloadFromTheirServerAndReloadTheShield) {
  testing::HttpTestServer server;
  server.on("/easylist.txt", testing::ScriptedResponse::text("||list-ad.test^\n"));
  server.on("/easyprivacy.txt", testing::ScriptedResponse::text("||tracker.test^\n"));
  server.on("/empty.txt", testing::ScriptedResponse::text("  \n"));
  filter_list_sources() = {{server.url("/easylist.txt"), "easylist.txt"},
                           {server.url("/easyprivacy.txt"), "easyprivacy.txt"}};
  // Taken before anything is downloaded. Each list serves one rule, so the finished update reports
  // base + 2.
  const std::uint64_t base = SHARED_ADBLOCKER->reload_engine();

  update_filter_lists_action(nullptr);
  // The progress message is set before the action returns; the loop has not run since. It is also
  // the text the wait below must see replaced.
  EXPECT_EQ(status(), "Updating EasyList and EasyPrivacy filter lists...");
  EXPECT_EQ(wait_for_status_change("Updating EasyList and EasyPrivacy filter lists..."),
            fmt::format("Updated filter lists: {} rules active.", base + 2));
  EXPECT_TRUE(SHARED_ADBLOCKER->should_block_with_override("https://tracker.test/p.gif", "", "image",
                                                           std::nullopt));

  // An empty EasyPrivacy leaves the fresh EasyList and the old EasyPrivacy, and says why.
  server.on("/easylist.txt", testing::ScriptedResponse::text("||list-ad-2.test^\n"));
  // The order of the sources matters: the list at index 0 is fetched and written before the one at
  // index 1 fails. The served body is only spaces and a line end, which counts as empty.
  filter_list_sources()[1].url = server.url("/empty.txt");
  update_filter_lists_action(nullptr);
  EXPECT_EQ(wait_for_status_change("Updating EasyList and EasyPrivacy filter lists..."),
            "Filter list update failed: downloaded empty filter list from " + server.url("/empty.txt"));
  const auto folder = *adblock::filter_lists_dir();
  EXPECT_EQ(read_file(folder / "easylist.txt"), "||list-ad-2.test^\n");
  EXPECT_EQ(read_file(folder / "easyprivacy.txt"), "||tracker.test^\n");

  // With nothing listening, the first list fails and the engine keeps its rules.
  const std::string gone = server.url("/easylist.txt");
  // The address was taken while the server still ran. The message names the first list although
  // the second would fail too, so the update stops at the first failure.
  server.stop();
  filter_list_sources()[0].url = gone;
  update_filter_lists_action(nullptr);
  EXPECT_EQ(wait_for_status_change("Updating EasyList and EasyPrivacy filter lists..."),
            "Filter list update failed: failed to fetch filter list " + gone);
  EXPECT_TRUE(SHARED_ADBLOCKER->should_block_with_override("https://tracker.test/p.gif", "", "image",
                                                           std::nullopt));
}

// The reply is held back for 600 seconds, far beyond the 10 or so that the status is polled, so
// only the cancelling can end the download in time. It is then reported like any failed fetch, and
// no file is left behind.
TEST_F(PageFeatures, QuittingEndsAFilterListDownloadTheServerNeverAnswers) {
  testing::HttpTestServer server;
  auto silent = testing::ScriptedResponse::text("||list-ad.test^\n");
  silent.delay = 600s;
  server.on("/easylist.txt", silent);
  filter_list_sources() = {{server.url("/easylist.txt"), "easylist.txt"}};

  update_filter_lists_action(nullptr);
  // The request must have reached the server before the pools are cancelled; otherwise the test
  // could stop a download that had not begun.
  ASSERT_TRUE(server.wait_for_requests(1, 10s));
  cancel_every_worker_pool();
  // The status is read for less than the download's own time-out.
  EXPECT_EQ(wait_for_status_change("Updating EasyList and EasyPrivacy filter lists..."),
            "Filter list update failed: failed to fetch filter list " + server.url("/easylist.txt"));
  EXPECT_FALSE(std::filesystem::exists(*adblock::filter_lists_dir() / "easylist.txt"));
}

TEST_F(PageFeatures, BoostsAreAddedToggledAndDeletedByIndex) {
  // CSS of nothing but spaces counts as missing, and with no script either the boost is refused.
  EXPECT_FALSE(add_boost_from_settings("Dim", "dim.test", "   ", ""));
  EXPECT_EQ(add_boost_notice(false, ""), "Enter a Boost name, domain pattern, and CSS or JS.");
  ASSERT_TRUE(add_boost_from_settings("  Dim  ", " dim.test ", "body{opacity:.5}", ""));
  ASSERT_TRUE(add_boost_from_settings("Shout", "*.dim.test", "", "document.title += '!';"));
  EXPECT_EQ(add_boost_notice(true, "  Dim "), "Added Boost \"Dim\". Reload page to apply.");
  // This address matches both "dim.test" and "*.dim.test", so both boosts end up in one script,
  // the CSS one wrapped as script as well. New boosts go to the front: Shout is index 0 and Dim
  // index 1, which the tags below rely on.
  const auto script = boost_js_for_url("https://www.dim.test/page").value();
  EXPECT_LT(script.find("document.title"), script.find("opacity")) << "newest first";
  EXPECT_EQ(power::BoostStore::load().entries.size(), 2u) << "saved";

  auto with_tag = [](std::int64_t tag) {
    auto button = NSButton::create({});
    button->set_tag(tag);
    return button;
  };
  toggle_boost_action(with_tag(0).get());  // the newest: Shout off
  EXPECT_EQ(status(), "Toggled Boost state.");
  EXPECT_EQ(boost_js_for_url("https://dim.test/")->find("document.title"), std::string::npos);
  EXPECT_FALSE(power::BoostStore::load().entries[0].enabled);
  delete_boost_action(with_tag(5).get());
  EXPECT_EQ(status(), "Deleted Boost.") << "past the end still reports";
  EXPECT_EQ(with_boosts([](auto& b) { return b.entries.size(); }), 2u);
  delete_boost_action(with_tag(1).get());  // Dim
  // Dim is deleted and Shout, though still stored, is switched off, so no script is left for the
  // site: the result is no value, not an empty string.
  EXPECT_FALSE(boost_js_for_url("https://dim.test/").has_value());
  EXPECT_EQ(power::BoostStore::load().entries.size(), 1u);
}

// The event names only a tab, so whether to offer must be decided from the window that owns it.
// Each half of the test puts the other window in front to tell the two apart.
TEST_F(PageFeatures, SaveOfferFollowsTheTabsOwnWindow) {
  const std::uint64_t normal_tab = active_tab(1);
  create_browser_window(true, std::nullopt, false);
  const std::uint64_t private_tab = active_tab(2);
  script().strict = true;

  // The private window's login is never offered, whichever window is in front.
  ACTIVE_WINDOW_ID = 1;
  on_login_form_submitted(private_tab, "https://login.test/", "ann", "pw1");
  // Nothing either for an empty password, an internal page or a tab that is gone.
  on_login_form_submitted(normal_tab, "https://login.test/", "ann", "");
  on_login_form_submitted(normal_tab, "ob://newtab", "ann", "pw1");
  on_login_form_submitted(999999, "https://login.test/", "ann", "pw1");
  EXPECT_TRUE(alert_texts().empty());

  // A normal window's login is offered while the private one is in front; the name is edited.
  ACTIVE_WINDOW_ID = 2;
  // The answer is scripted first because the prompt is answered inside the call that follows; the
  // result is checked right after it without running the loop. The typed name replaces the
  // submitted " ann " and is trimmed.
  testing::answer_alert("Save Login", {"  ann@login.test "});
  on_login_form_submitted(normal_tab, "https://www.login.test/form", " ann ", "pw1");
  ASSERT_EQ(alert_texts().size(), 1u);
  ASSERT_EQ(VAULT->entries.size(), 1u);
  EXPECT_EQ(VAULT->entries[0].domain, "login.test");
  EXPECT_EQ(VAULT->entries[0].username, "ann@login.test");
  const std::string file = read_file(*persistence::data_file_path("vault.json"));
  EXPECT_NE(file.find("ann@login.test"), std::string::npos);
  EXPECT_EQ(file.find("pw1"), std::string::npos) << "stored encrypted";

  // The same login in another casing is not offered again; Not Now stores nothing.
  on_login_form_submitted(normal_tab, "https://login.test/", "ANN@login.test", "pw1");
  EXPECT_EQ(alert_texts().size(), 1u);
  testing::answer_alert("Not Now");
  on_login_form_submitted(normal_tab, "https://login.test/", "bob", "pw2");
  EXPECT_EQ(alert_texts().size(), 2u);
  EXPECT_EQ(VAULT->entries.size(), 1u);
}

TEST_F(PageFeatures, AutofillFillsTheNewestMatchOrSaysNoneMatches) {
  auto page = give_page(1, "https://app.shop.test/login");
  EXPECT_EQ(add_vault_entry("shop.test", "old", "first"), "Saved encrypted login for shop.test.");
  EXPECT_EQ(add_vault_entry("https://www.Shop.test/", "new", "second"), "Saved encrypted login for shop.test.");
  autofill_login_active_tab();
  auto scripts = testing::test_engine().calls_named(page, "execute_java_script");
  ASSERT_EQ(scripts.size(), 1u);
  // The expected text comes from the same function the command uses, so this checks which login
  // was chosen, not how the script fills a form.
  EXPECT_EQ(scripts[0], vault::autofill_credentials_js("new", "second"));

  // A login saved for a subdomain does not fill its parent.
  give_page(1, "https://other.test/");
  // Matching goes one way: a login for shop.test serves app.shop.test, but one for deep.other.test
  // does not serve other.test. The notice is the first unanswered alert, so the successful fill
  // before it showed none.
  add_vault_entry("deep.other.test", "x", "y");
  autofill_login_active_tab();
  EXPECT_TRUE(told(0, "Password Vault says",
                   "No saved login matches this domain. Add credentials in Settings -> Power Tools."))
      << ::testing::PrintToString(unanswered());
}

TEST_F(PageFeatures, VaultSettingsActionsWorkByIndex) {
  // Starts as true so that the refusal below is seen to set it to false.
  bool stored = true;
  EXPECT_EQ(add_vault_entry("", "", "only-a-password", &stored), "Enter domain, username, and password.");
  EXPECT_FALSE(stored);
  EXPECT_EQ(add_vault_entry("  Mail.TEST ", " me ", "secret", &stored), "Saved encrypted login for mail.test.");
  EXPECT_TRUE(stored);
  EXPECT_EQ(copy_vault_password_at(0), "Copied decrypted password to clipboard.");
  EXPECT_EQ(NSPasteboard::general_pasteboard().string_for_type(NSPasteboardTypeString), "secret");
  // Only index 0 exists; an index past the end gives the same message as a password that cannot be
  // decrypted.
  EXPECT_EQ(copy_vault_password_at(1), "Failed to decrypt stored password.");
  EXPECT_EQ(delete_vault_entry_at(4), "Removed password entry.");
  // The message is the same whether or not an entry stood at the index, so the count shows that
  // index 4 removed nothing.
  EXPECT_EQ(VAULT->entries.size(), 1u);
  EXPECT_EQ(delete_vault_entry_at(0), "Removed password entry.");
  EXPECT_TRUE(vault::VaultStore::load().entries.empty());

  // The generator: on the pasteboard and in an alert while the settings window is closed.
  generate_password_action(nullptr);
  const std::string password =
      NSPasteboard::general_pasteboard().string_for_type(NSPasteboardTypeString).value();
  EXPECT_EQ(password.size(), 20u);
  EXPECT_TRUE(told(0, "Strong Password Generated says",
                   "Copied a 20-character strong password to your clipboard:\n\n" + password))
      << ::testing::PrintToString(unanswered());
}

TEST_F(PageFeatures, ClippedArticlesAreStoredAndOpenTheReadingList) {
  window()->store.sidebar_open = false;
  // The clip's result is passed in directly, so storing and showing it are tested without a page
  // to read. The sidebar was closed first to make its opening visible.
  store_clipped_page(1, ClippedPage{"https://read.test/a", "A story", "Once", "# A story\n\nOnce."});
  {
    auto ui = window();
    EXPECT_TRUE(ui->store.sidebar_open);
    EXPECT_EQ(ui->sidebar_section, 4);
  }
  ASSERT_EQ(READING_LIST->entries.size(), 1u);
  const auto entry = READING_LIST->entries[0];
  const auto folder = *reading_list::ReadingListStore::archive_dir();
  EXPECT_NE(read_file(folder / entry.markdown_file).find("Once."), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(folder / entry.html_file));

  // A failed clip says why and leaves the list as it was.
  store_clipped_page(1, Result<ClippedPage>(Error("the page has no article text to save")));
  EXPECT_TRUE(told(0, "Reading List says",
                   "Could not save offline copy: the page has no article text to save"))
      << ::testing::PrintToString(unanswered());
  EXPECT_EQ(reading_list::ReadingListStore::load().entries.size(), 1u);

  // Pages that cannot be recorded start no clipping at all.
  give_page(1, "ob://newtab");
  save_active_tab_to_reading_list();
  testing::run_until_idle();
  // The one alert is the failed clip's from above; the loop was run so that a clipping, had one
  // started, could have added another.
  EXPECT_EQ(unanswered().size(), 1u);
}

TEST_F(PageFeatures, SettingsInputsFeedTheBoostVaultAndRulesActions) {
  // The actions below read their input from the open settings view, so it has to exist before any
  // of them is called.
  open_browser_settings_category(5);
  // The pointer is fetched anew on each use and never kept, because an action may change the
  // window's view between two uses. The lease ends when the lambda returns.
  auto view = [] { return window()->settings_view.get(); };

  // Refused input stays for the user to complete; added input is cleared.
  view()->vault_password.set_text("only");
  add_vault_entry_action(nullptr);
  EXPECT_EQ(status(), "Enter domain, username, and password.");
  EXPECT_EQ(view()->vault_password.text(), "only");
  view()->vault_domain.set_text("https://www.Bank.test/login");
  view()->vault_user.set_text(" me ");
  add_vault_entry_action(nullptr);
  EXPECT_EQ(status(), "Saved encrypted login for bank.test.");
  // Joining the three texts checks in one comparison that all of them are empty.
  EXPECT_EQ(view()->vault_password.text() + view()->vault_domain.text() + view()->vault_user.text(), "");

  view()->boost_name.set_text(" Quiet ");
  view()->boost_domain.set_text("quiet.test");
  add_boost_action(nullptr);
  // Name and domain are given but neither CSS nor script, so the boost is refused and the typed
  // name stays, spaces included.
  EXPECT_EQ(status(), "Enter a Boost name, domain pattern, and CSS or JS.");
  EXPECT_EQ(view()->boost_name.text(), " Quiet ");
  view()->boost_css.set_text("video { display: none }");
  add_boost_action(nullptr);
  EXPECT_EQ(status(), "Added Boost \"Quiet\". Reload page to apply.");
  EXPECT_EQ(view()->boost_name.text() + view()->boost_css.text(), "");
  EXPECT_TRUE(boost_js_for_url("https://quiet.test/").has_value());

  view()->set_custom_rules_text("||from-editor.test^\n");
  save_custom_adblock_rules_action(nullptr);
  // Only the start is compared, since the total depends on the number of built-in rules.
  EXPECT_TRUE(status().starts_with("Saved custom rules: ")) << status();
  EXPECT_EQ(read_file(*adblock::user_rules_path()), "||from-editor.test^\n");

  // With the settings window open the generated password goes into its input, not an alert.
  generate_password_action(nullptr);
  EXPECT_EQ(status(), "Generated 20-char strong password (filled above & copied).");
  EXPECT_EQ(view()->vault_password.text(),
            NSPasteboard::general_pasteboard().string_for_type(NSPasteboardTypeString));
  EXPECT_TRUE(unanswered().empty());
}

}  // namespace
}  // namespace orbitnest::mac
