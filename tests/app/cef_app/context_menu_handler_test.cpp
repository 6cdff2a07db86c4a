// The page's right-click menu of a tab's browser on the test engine: which items each kind of
// click shows, and what choosing the browser's own items does to the clicked tab, its window
// and its browser.

#include "app/cef_app/handler/context_menu_handler.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/split_and_peek.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/browser.h"
#include "platform/cef/client.h"
#include "tests/app/window_test.h"
#include "tests/support/test_engine_scope.h"

namespace orbitnest::cef_app::handler {
namespace {

using cef::ContextMenuMediaType;
using cef::ContextMenuParams;
using mac::WindowId;

// Each test opens a window with open_window and gets the tab's engine browser from browser_of. It
// then either builds the menu by calling the handler directly (menu_for) or sends a whole click
// through the test engine (choose). Results are read back from the window's store, the pasteboard
// or the calls the engine recorded.
class ContextMenu : public testing::WindowTest {
 protected:
  // A window whose first tab shows `url` with its browser bound; it becomes the active one.
  static WindowId open_window(const std::string& url) {
    // The queued work runs before the return because browser_of reads the tab's browser straight
    // afterwards. The id comes from ACTIVE_WINDOW_ID, so it must be read before another window
    // opens.
    mac::create_browser_window(false, url, false);
    testing::run_until_idle();
    return mac::ACTIVE_WINDOW_ID;
  }
  // The id must name an open window, as the handle is used unchecked. The window stays taken while
  // the lease lives, so tests use it within one expression or a short block, and let it go before
  // running the loop or choosing an item.
  static mac::BrowserUiCell::Lease window(WindowId id) { return mac::ui_for_id(id)->take(); }
  static std::uint64_t active_tab(WindowId id) {
    return window(id)->store.active_tab_id().value_or(0);
  }
  // Null when the tab has no browser bound. The returned pointer shares ownership, so it stays
  // usable after the lease ends here.
  static std::shared_ptr<cef::Browser> browser_of(std::uint64_t tab, WindowId id) {
    auto ui = window(id);
    auto found = ui->tab_browsers.find(tab);
    return found == ui->tab_browsers.end() ? nullptr : found->second;
  }
  // The menu the tab's handler builds for the click, one line per item ("-" a separator, a
  // disabled item in brackets).
  static std::vector<std::string> menu_for(std::uint64_t tab,
                                           const std::shared_ptr<cef::Browser>& browser,
                                           const ContextMenuParams& params) {
    cef::MenuModel model;
    model.add_item(100, "Copy");  // as the engine might have put there
    // The model already holds an item, so the result shows what the handler puts above it and what
    // below. The handler knows its tab only by the id given here.
    ObContextMenuHandler(tab).on_before_context_menu(browser, browser->get_main_frame(), params,
                                                     model);
    std::vector<std::string> lines;
    for (const auto& item : model.items()) {
      // Separators are recognised by their negative command id; the orphan menu below expects
      // exactly -1.
      if (item.command_id < 0)
        lines.push_back("-");
      else
        lines.push_back(item.enabled ? item.label : "[" + item.label + "]");
    }
    return lines;
  }
  // Right-clicks the browser's page and chooses the item titled `choice`.
  static void choose(const std::shared_ptr<cef::Browser>& browser,
                     const ContextMenuParams& params,
                     const std::string& choice) {
    // The answer is set before the click is fired, so it is already in place when the menu comes
    // up.
    testing::answer_menu(choice);
    testing::test_engine().fire_context_menu(browser, params);
  }
  static std::vector<std::string> bookmarked(WindowId id) {
    std::vector<std::string> urls;
    for (const auto& entry : window(id)->bookmarks.entries)
      urls.push_back(entry.url);
    return urls;
  }

  // As a member it is set up after the WindowTest base is constructed and destroyed before that
  // base, anew for each test.
  testing::TestEngineScope engine;
};

// These lists are compared whole and in order, so a renamed, added or moved menu item must be
// changed here too. The size of this one also locates the separators in the orphan menu.
const std::vector<std::string> kLinkItems = {"Open Link in New Tab", "Open Link in Split View",
                                             "Peek Link (Shift+Click)", "Copy Link Address"};
const std::vector<std::string> kImageItems = {"Open Image in New Tab", "Save Image As...",
                                              "Copy Image Address"};
// Back and Forward are in brackets because the browser compared with this list has just opened its
// first page. The list starts with the separator that divides it from the items above.
const std::vector<std::string> kBottomItems = {"-",
                                               "[Back]",
                                               "[Forward]",
                                               "Reload",
                                               "-",
                                               "Pin / Unpin Tab",
                                               "Bookmark Page",
                                               "Save to Reading List",
                                               "Monitor Page Changes",
                                               "Reader Mode",
                                               "Picture-in-Picture",
                                               "Autofill Login",
                                               "-",
                                               "Screenshot Visible Area",
                                               "Screenshot Full Page",
                                               "Save as PDF...",
                                               "Print...",
                                               "View Page Source",
                                               "Inspect Element"};

// Lays the groups end to end without adding separators, so callers pass them explicitly. For the
// link case that is 4 link items, 1 separator, 1 engine item and 19 bottom lines: 25 in all.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(ContextMenu, EachKindOfClickShowsItsItemsAboveTheEnginesAndThePageItemsBelow) {
  const WindowId id = open_window("https://one.test/");
  const std::uint64_t tab = active_tab(id);
  auto browser = browser_of(tab, id);
  ASSERT_NE(browser, nullptr);

  ContextMenuParams plain;
  ContextMenuParams link{.link_url = "https://two.test/a"};
  ContextMenuParams image{.source_url = "https://one.test/cat.png",
                          .media_type = ContextMenuMediaType::image};
  // A click can be on both at once: the link group then comes first and the image group follows
  // directly, with a single separator after the two.
  ContextMenuParams linked_image = image;
  linked_image.link_url = "https://two.test/a";
  // The spaces around the selection must not reach the label, which is expected to read "some
  // words".
  ContextMenuParams selected{.selection_text = "  some words  "};
  // A selection of only whitespace counts as none, and being editable adds no items, so the plain
  // menu is expected.
  ContextMenuParams editable{.selection_text = " \n ", .is_editable = true};
  // A video's address or a blank link is no image or link.
  ContextMenuParams video{.link_url = "   ",
                          .source_url = "https://one.test/v.mp4",
                          .media_type = ContextMenuMediaType::video};
  const std::vector<std::string> engine = {"Copy"};
  const std::vector<std::string> separator = {"-"};
  const std::vector<std::string> search = {"Search Web for \"some words\"",
                                           "AI: Summarize Selection", "AI: Explain Selection",
                                           "AI: Translate Selection", "AI: Improve Writing"};

  struct Case {
    const char* name;
    ContextMenuParams params;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"plain text", plain, joined({engine, kBottomItems})},
      {"link", link, joined({kLinkItems, separator, engine, kBottomItems})},
      {"image", image, joined({kImageItems, separator, engine, kBottomItems})},
      {"linked image", linked_image,
       joined({kLinkItems, kImageItems, separator, engine, kBottomItems})},
      {"selected text", selected, joined({search, separator, engine, kBottomItems})},
      {"editable field, blank selection", editable, joined({engine, kBottomItems})},
      {"video, blank link", video, joined({engine, kBottomItems})},
  };
  // This must run before the navigations below, which give the same browser a history and so
  // enable Back.
  for (const Case& c : cases)
    EXPECT_EQ(menu_for(tab, browser, c.params), c.items) << c.name;

  // With history, Back is offered; without any engine item there is no leading separator.
  testing::test_engine().fire_navigation(browser, "https://one.test/");
  // The second navigation leaves an entry behind the current page and none ahead, so Back is
  // enabled and Forward is not. The model starts empty, which puts them at 0 and 1.
  testing::test_engine().fire_navigation(browser, "https://one.test/next");
  cef::MenuModel model;
  ObContextMenuHandler(tab).on_before_context_menu(browser, nullptr, plain, model);
  ASSERT_GE(model.items().size(), 2u);
  EXPECT_EQ(model.items()[0].label, "Back");
  EXPECT_TRUE(model.items()[0].enabled);
  EXPECT_FALSE(model.items()[1].enabled);
  // Without a browser neither can go anywhere; the two separators meet when the engine gave
  // no items.
  cef::MenuModel orphan;
  ObContextMenuHandler(tab).on_before_context_menu(nullptr, nullptr, link, orphan);
  // With 4 link items at 0 to 3, the separator closing their group is at 4, the one opening the
  // bottom group at 5, and Back at 6.
  EXPECT_EQ(orphan.items()[kLinkItems.size()].command_id, -1);
  EXPECT_EQ(orphan.items()[kLinkItems.size() + 1].command_id, -1);
  EXPECT_FALSE(orphan.items()[kLinkItems.size() + 2].enabled);
}

TEST_F(ContextMenu, TheSearchLabelCountsCharactersNotBytes) {
  // Trimming comes before counting: with its outer spaces the text has 25 characters, one over the
  // limit of 24, but without them 22, so it is not shortened.
  EXPECT_EQ(search_selection_label("  exactly twenty-four ch "),
            "Search Web for \"exactly twenty-four ch\"");
  EXPECT_EQ(search_selection_label("abcdefghijklmnopqrstuvwx"),
            "Search Web for \"abcdefghijklmnopqrstuvwx\"");
  // The 25th letter, y, is dropped and three dots follow the 24 kept; the dots do not count
  // towards the limit. Exactly 24 letters, as above, get no dots.
  EXPECT_EQ(search_selection_label("abcdefghijklmnopqrstuvwxy"),
            "Search Web for \"abcdefghijklmnopqrstuvwx...\"");
  // 24 two-byte characters stay whole; 25 are cut after the 24th, never inside one.
  std::string accents;
  // That makes 48 bytes, so a limit counted in bytes would already cut this text in half.
  for (int i = 0; i < 24; ++i)
    accents += "é";
  EXPECT_EQ(search_selection_label(accents), "Search Web for \"" + accents + "\"");
  EXPECT_EQ(search_selection_label(accents + "ü"), "Search Web for \"" + accents + "...\"");
}

TEST_F(ContextMenu, CopyingAndNavigatingActOnTheClickedBrowser) {
  const WindowId id = open_window("https://one.test/");
  const std::uint64_t tab = active_tab(id);
  auto browser = browser_of(tab, id);
  // Forgets what opening the page recorded, so that the calls found below come from the menu
  // choices.
  testing::test_engine().clear_calls(browser);

  // The address goes to the pasteboard exactly as the engine reported it.
  const ContextMenuParams link{.link_url = "https://two.test/a?q=1#x"};
  choose(browser, link, "Copy Link Address");
  EXPECT_EQ(
      appkit::NSPasteboard::general_pasteboard().string_for_type(appkit::NSPasteboardTypeString),
      "https://two.test/a?q=1#x");
  const ContextMenuParams image{.source_url = "https://one.test/cat.png",
                                .media_type = ContextMenuMediaType::image};
  choose(browser, image, "Copy Image Address");
  EXPECT_EQ(
      appkit::NSPasteboard::general_pasteboard().string_for_type(appkit::NSPasteboardTypeString),
      "https://one.test/cat.png");

  // Empty parameters are enough here: these items act on the browser itself and need no link,
  // image or selection.
  choose(browser, {}, "Reload");
  choose(browser, {}, "Print...");
  choose(browser, {}, "Inspect Element");
  // The download address is taken from the click's source_url, as the recorded call shows.
  choose(browser, image, "Save Image As...");
  const auto calls = testing::recorded_calls(browser);
  for (const char* expected :
       {"reload", "print", "show_dev_tools", "start_download https://one.test/cat.png"}) {
    // Only the presence of each call is checked, so other calls may be recorded and the order is
    // free.
    EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end()) << expected;
  }

  // The engine's own items are left to the engine.
  ObContextMenuHandler handler(tab);
  // False hands the command back to the engine. 100 is the id menu_for gives its "Copy" item.
  EXPECT_FALSE(handler.on_context_menu_command(browser, nullptr, link, 100, 0));
  EXPECT_FALSE(handler.on_context_menu_command(browser, nullptr, link, 26529, 0));
  // The browser's items are taken even when there is nothing to act on.
  EXPECT_TRUE(handler.on_context_menu_command(nullptr, nullptr, {}, kMenuCopyLinkAddress, 0));
  // True means the command was handled, so the handler has to recognise its own ids first and then
  // cope with a null browser and empty parameters.
  EXPECT_TRUE(handler.on_context_menu_command(nullptr, nullptr, {}, kMenuPrint, 0));
}

TEST_F(ContextMenu, ALinkOpensInANewTabOfTheWindowHoldingTheClickedTab) {
  const WindowId first = open_window("https://one.test/");
  const std::uint64_t tab = active_tab(first);
  const WindowId second = open_window("https://other.test/");
  // The clicked tab must sit in the window that is not active; otherwise a link opened in the
  // active window would pass as well.
  ASSERT_EQ(mac::ACTIVE_WINDOW_ID, second);
  const std::size_t tabs_in_second = window(second)->store.tabs.size();

  choose(browser_of(tab, first), {.link_url = "https://two.test/a"}, "Open Link in New Tab");
  testing::run_until_idle();
  {
    // The block gives the first window back before the second is read.
    auto ui = window(first);
    ASSERT_EQ(ui->store.tabs.size(), 2u);
    EXPECT_EQ(ui->store.tabs.back().url, "https://two.test/a");
    EXPECT_EQ(ui->store.active_tab_id(), ui->store.tabs.back().id);  // in the foreground
  }
  EXPECT_EQ(window(second)->store.tabs.size(), tabs_in_second);
}

TEST_F(ContextMenu, BookmarkPageBookmarksTheClickedTabNotTheActiveOne) {
  const WindowId id = open_window("https://one.test/");
  const std::uint64_t primary = active_tab(id);
  // The split adds a second tab beside the primary one, which stays the active tab. That gives a
  // visible page whose tab is not active.
  mac::open_url_in_split_view(primary, "https://pane.test/");
  testing::run_until_idle();
  const auto pane = window(id)->split_partner();
  ASSERT_TRUE(pane.has_value());
  // Without this the test would prove nothing: if the pane were active, bookmarking the active tab
  // would give the same result.
  ASSERT_NE(window(id)->store.active_tab_id(), pane);
  auto pane_browser = browser_of(*pane, id);
  ASSERT_NE(pane_browser, nullptr);

  choose(pane_browser, {}, "Bookmark Page");
  EXPECT_EQ(bookmarked(id), std::vector<std::string>{"https://pane.test/"});

  // A tab of a window in the background, likewise; the bookmark reaches every window.
  const WindowId other = open_window("https://other.test/");
  choose(browser_of(primary, id), {}, "Bookmark Page");
  // The newest bookmark comes first: pane.test was added before one.test.
  const std::vector<std::string> both = {"https://one.test/", "https://pane.test/"};
  EXPECT_EQ(bookmarked(id), both);
  EXPECT_EQ(bookmarked(other), both);
  // Choosing it again removes it.
  choose(pane_browser, {}, "Bookmark Page");
  // The choice is made in the first window and read in the other, so a removal has to reach every
  // window too, and must leave the other page's bookmark alone.
  EXPECT_EQ(bookmarked(other), std::vector<std::string>{"https://one.test/"});
}

}  // namespace
}  // namespace orbitnest::cef_app::handler
