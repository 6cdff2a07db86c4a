#include "app/mac/overlays/omnibar_suggestions_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mac/window/hover_button.h"
#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac::overlays {
namespace {

using namespace appkit;
using persistence::OmnibarSuggestion;
using Kind = persistence::OmnibarSuggestionKind;
using theme::ns_color;
using theme::ThemeMode;

const theme::Palette& kPalette = theme::Palette::light();

class RowActions : public NSObject {
 public:
  RowActions() {
    set_objc_class(runtime::ensure_class({"orbitnest::test::SuggestionRowActions0.1.0", "NSObject",
                                          {}, {"selectOmnibarSuggestionAction:"}, 0}));
  }
  void perform_action(const Selector& selector, NSObject* sender) override {
    actions.push_back(selector + " " + std::to_string(tag_of(sender).value_or(-1)));
  }
  std::vector<std::string> actions;
};

class SuggestionsView : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    window = testing::make_key_window({1380, 860});
    target = std::make_shared<RowActions>();
  }
  void show(const std::vector<OmnibarSuggestion>& rows, std::optional<std::size_t> highlight,
            NSRect anchor = {384, 40, 722, 30}) {
    view.refresh_and_position(target, *window, *window->content_view(), ThemeMode::Light, kPalette,
                              rows, highlight, anchor);
  }
  window::ObHoverButton& row(std::size_t i) {
    return dynamic_cast<window::ObHoverButton&>(*view.root->subviews().at(i));
  }
  // The texts of a row: title, then detail.
  std::vector<std::string> texts(std::size_t i) {
    std::vector<std::string> out;
    for (NSTextField* field : testing::text_fields_in(row(i))) out.push_back(field->string_value());
    return out;
  }
  Ref<NSWindow> window;
  Ref<RowActions> target;
  OmnibarSuggestionsView view{kPalette};
};

TEST_F(SuggestionsView, ShowsAtMostSevenRowsUnderTheBox) {
  std::vector<OmnibarSuggestion> rows(9, OmnibarSuggestion{std::nullopt, "t", "https://a.test/",
                                                           "", Kind::History});
  show(rows, 2);
  ASSERT_EQ(view.root->subviews().size(), 7u);
  EXPECT_EQ(view.root->frame(), (NSRect{0, 0, 722, 250}));
  EXPECT_TRUE(view.window->is_visible());
  EXPECT_EQ(view.window->parent_window(), window.get());
  EXPECT_FALSE(view.window->can_become_key_window());
  const NSRect placed = window->content_view()->convert_rect_from_view(
      {view.window->frame().x - window->frame().x, view.window->frame().y - window->frame().y,
       view.window->frame().width, view.window->frame().height},
      nullptr);
  EXPECT_EQ(placed, (NSRect{384, 44, 722, 250}));
  EXPECT_EQ(row(2).layer()->background_color, ns_color(kPalette.bg_selected, 1).cg_color());
  EXPECT_FALSE(row(1).layer()->background_color.has_value());
  EXPECT_EQ(row(6).frame(), (NSRect{6, 6 + 34 * 6, 710, 34}));

  // A narrow box gives a 240-pt list; a box under 120 pt hides it.
  show(rows, std::nullopt, {0, 40, 200, 30});
  EXPECT_EQ(view.root->frame().width, 240);
  show(rows, std::nullopt, {0, 40, 119, 30});
  EXPECT_FALSE(view.window->is_visible());
  EXPECT_TRUE(view.root->subviews().empty());
  show({}, std::nullopt);
  EXPECT_FALSE(view.window->is_visible());
}

TEST_F(SuggestionsView, RowsShowTheirKind) {
  show({{std::nullopt, "= 3,000", "3000", "", Kind::Calculator},
        {std::nullopt, "42 EUR", "42", "1 USD = 0.92 EUR", Kind::Calculator},
        {7, "Docs", "https://docs.test/", "", Kind::OpenTab},
        {std::nullopt, "   ", "https://bm.test/", "", Kind::Bookmark},
        {std::nullopt, "Go to a.test", "https://a.test/", "", Kind::GoToUrl},
        {std::nullopt, "Search Kagi for \"x\"", "https://kagi.com/search?q=x", "Kagi Search",
         Kind::WebSearch},
        {std::nullopt, "Search for \"x\"", "https://s.test/?q=x", "", Kind::WebSearch}},
       std::nullopt);
  // The row's icon is the equals sign: the answer's own "= " is not shown a second time.
  EXPECT_EQ(texts(0), (std::vector<std::string>{"3,000", "Calculator | Enter to copy"}));
  EXPECT_EQ(texts(1), (std::vector<std::string>{"42 EUR", "1 USD = 0.92 EUR"}));
  EXPECT_EQ(texts(2), (std::vector<std::string>{"Docs", "Switch to tab | https://docs.test/"}));
  // A blank title shows the address.
  EXPECT_EQ(texts(3), (std::vector<std::string>{"https://bm.test/", "https://bm.test/"}));
  EXPECT_EQ(texts(5)[1], "Kagi Search");
  EXPECT_EQ(texts(6)[1], "Web Search");
  EXPECT_TRUE(testing::text_fields_in(row(0))[0]->font->monospaced);
}

TEST_F(SuggestionsView, ARowActsOnMouseDown) {
  show(std::vector<OmnibarSuggestion>(3, OmnibarSuggestion{}), std::nullopt);
  ASSERT_EQ(view.root->subviews().size(), 3u);
  const NSPoint point = testing::window_point(row(1));
  testing::mouse_down(*view.window, point);
  EXPECT_EQ(target->actions, (std::vector<std::string>{"selectOmnibarSuggestionAction: 1"}));
  testing::mouse_up(*view.window, point);
  EXPECT_EQ(target->actions.size(), 1u);
}

}  // namespace
}  // namespace orbitnest::mac::overlays
