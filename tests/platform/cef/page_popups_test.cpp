// The engine's pop-up widgets shown as toolkit menus, without an engine: the page script's
// reports are read strictly, a menu is built from one with the current choice checked and
// highlighted, and page points land in the view where the page shows them, in a flipped view or
// not and at any zoom.

#include "platform/cef/targets/page_popups.h"

#include <gtest/gtest.h>

#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::cef::detail {
namespace {

using namespace appkit;

json::Value report_of(std::string_view text) {
  return json::Value::parse(text);
}

TEST(PagePopupReport, ReadsItsWidgetBoxAndItemsAndRefusesWhatIsNotOne) {
  auto popup = read_page_popup(report_of(
      R"({"kind":"popup","widget":"select","token":7,"x":40.5,"y":60,"width":120,"height":20,
          "items":[{"label":"Fruit","enabled":false},{"label":"Apple","selected":true},{"label":"Pear"}]})"));
  ASSERT_TRUE(popup) << popup.error();
  EXPECT_EQ(popup->widget, "select");
  EXPECT_EQ(popup->token, 7);
  EXPECT_EQ(popup->element, (NSRect{40.5, 60, 120, 20}));
  ASSERT_EQ(popup->items.size(), 3u);
  EXPECT_FALSE(popup->items[0].enabled);
  EXPECT_TRUE(popup->items[1].selected);
  EXPECT_TRUE(popup->items[2].enabled);
  EXPECT_FALSE(popup->items[2].selected);

  struct Case {
    const char* report;
    const char* error;
  };
  const Case refused[] = {
      {R"([1,2])", "is an object"},
      {R"({"widget":"dialog","token":1,"x":0,"y":0,"width":1,"height":1,"items":[{"label":"a"}]})",
       "unknown widget \"dialog\""},
      {R"({"widget":"color","x":0,"y":0,"width":1,"height":1,"items":[{"label":"a"}]})", "token"},
      {R"({"widget":"color","token":1,"x":"left","y":0,"width":1,"height":1,"items":[{"label":"a"}]})",
       "box"},
      {R"({"widget":"date","token":1,"x":0,"y":0,"width":1,"height":1,"items":[]})", "no items"},
      {R"({"widget":"date","token":1,"x":0,"y":0,"width":1,"height":1,"items":["Today"]})",
       "is an object"},
  };
  for (const Case& c : refused) {
    auto read = read_page_popup(report_of(c.report));
    ASSERT_FALSE(read) << c.report;
    EXPECT_NE(read.error().to_string().find(c.error), std::string::npos) << read.error();
  }
}

TEST(PagePopupReport, CutsHugeListsAndLongLabelsShort) {
  json::Value items = json::Value::array();
  for (int i = 0; i < 5000; ++i)
    items.push_back({{"label", std::string(i == 0 ? 500 : 3, 'x')}});
  auto popup = read_page_popup({{"widget", "datalist"},
                                {"token", 1},
                                {"x", 0},
                                {"y", 0},
                                {"width", 10},
                                {"height", 10},
                                {"items", items}});
  ASSERT_TRUE(popup) << popup.error();
  EXPECT_EQ(popup->items.size(), 2000u);
  EXPECT_EQ(popup->items[0].label, std::string(199, 'x') + "\u2026");
}

class PagePopupMenu : public testing::AppKitTest {};

TEST_F(PagePopupMenu, ChecksAndHighlightsTheCurrentChoiceAndIsAsWideAsTheElement) {
  PagePopup popup{.widget = "select", .token = 3, .element = {10, 20, 150, 18}};
  popup.items = {
      {"Fruit", false, false}, {"\u2003Apple", true, false}, {"\u2003Cherry", true, true}};
  auto menu = page_popup_menu(popup, 1.2);
  ASSERT_EQ(menu->items().size(), 3u);
  EXPECT_FALSE(menu->autoenables_items);
  EXPECT_DOUBLE_EQ(menu->minimum_width, 180);
  EXPECT_FALSE(menu->items()[0]->enabled);
  EXPECT_EQ(menu->items()[2]->title, "\u2003Cherry");
  EXPECT_EQ(menu->items()[2]->tag(), 2);
  EXPECT_EQ(menu->items()[2]->state, NSControlStateValueOn);
  EXPECT_EQ(menu->items()[1]->state, NSControlStateValueOff);
  EXPECT_EQ(menu->popup_item, menu->items()[2].get());
}

TEST_F(PagePopupMenu, OpensBelowTheElementAndGivesTheChosenIndex) {
  auto window = testing::make_key_window({400, 300});
  auto view = NSView::create({0, 0, 400, 300});  // not flipped, as the page views are
  window->content_view()->add_subview(view);
  PagePopup popup{.widget = "color", .token = 1, .element = {100, 50, 40, 20}};
  popup.items = {{"Red  #ff0000", true, false}, {"Blue  #0000ff", true, true}};
  NSPoint asked_at;
  script().answer_next_menu([&](NSMenu& menu) {
    asked_at = menu.popup_location;
    EXPECT_EQ(menu.popup_view, view.get());
    return menu.item_with_title("Red  #ff0000");
  });
  EXPECT_EQ(run_page_popup(popup, *view, 2), 0);
  // 2 points per CSS pixel: the element's bottom left at (200, 140) from the top of the view.
  EXPECT_EQ(asked_at, (NSPoint{200, 300 - 140}));
  script().answer_next_menu([](NSMenu&) { return nullptr; });
  EXPECT_EQ(run_page_popup(popup, *view, 1), -1);
}

TEST_F(PagePopupMenu, PagePointsLandWhereThePageShowsThem) {
  struct FlippedView : NSView {
    bool is_flipped() const override { return true; }
  };
  auto flipped = std::make_shared<FlippedView>();
  flipped->set_frame({0, 0, 300, 200});
  auto plain = NSView::create({0, 0, 300, 200});
  EXPECT_EQ(page_point_in_view(*flipped, 1, 30, 40), (NSPoint{30, 40}));
  EXPECT_EQ(page_point_in_view(*plain, 1, 30, 40), (NSPoint{30, 160}));
  EXPECT_EQ(page_point_in_view(*plain, 1.5, 30, 40), (NSPoint{45, 140}));

  // Below a window's chrome the point still lands where the pointer was: the chrome is counted
  // once, by the views' own frames.
  auto window = testing::make_key_window({500, 400});
  auto container = NSView::create({0, 90, 500, 310});  // a flipped content view; 90 of chrome
  window->content_view()->add_subview(container);
  auto page = NSView::create({0, 0, 500, 310});
  container->add_subview(page);
  const NSPoint in_window =
      page->convert_point_to_view(page_point_in_view(*page, 1, 120, 70), nullptr);
  EXPECT_EQ(in_window, (NSPoint{120, window->content_view()->bounds().height - 90 - 70}));
}

}  // namespace
}  // namespace orbitnest::cef::detail
