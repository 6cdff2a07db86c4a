#include "app/mac/overlays/omnibar_suggestions_view.h"

#include <algorithm>
#include <string>

#include "app/mac/overlays/panel_placement.h"
#include "app/mac/window/chrome_styles.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/hover_button.h"
#include "platform/base/text.h"

namespace orbitnest::mac::overlays {

using namespace appkit;
using persistence::OmnibarSuggestion;
using Kind = persistence::OmnibarSuggestionKind;

namespace {

constexpr double kRowHeight = 34;

struct RowLook {
  const char* symbol;
  uint32_t icon_tint;
  uint32_t title_color;
  bool monospaced_title;
  std::string detail;
};

RowLook row_look(const OmnibarSuggestion& row, const theme::Palette& palette) {
  const bool blank_subtitle = text::trim(row.subtitle).empty();
  switch (row.kind) {
    case Kind::Calculator:
      return {"equal.square", palette.accent, palette.accent, true,
              blank_subtitle ? "Calculator | Enter to copy" : row.subtitle};
    case Kind::OpenTab:
      return {"macwindow", palette.text_primary, palette.text_primary, false,
              "Switch to tab | " + row.url};
    case Kind::Bookmark:
      return {"star.fill", palette.accent, palette.text_primary, false, row.url};
    case Kind::History:
      return {"clock", palette.text_secondary, palette.text_primary, false, row.url};
    case Kind::GoToUrl:
      return {"globe", palette.accent, palette.text_primary, false, row.url};
    case Kind::WebSearch:
      break;
  }
  return {"magnifyingglass", palette.text_secondary, palette.text_primary, false,
          blank_subtitle ? "Web Search" : row.subtitle};
}

// The row's main text. A calculator row's icon is an equals sign already, so an answer that
// starts with "= " shows without it ("= 84" reads "84" beside the icon).
std::string shown_title(const OmnibarSuggestion& row) {
  std::string_view title = text::trim(row.title).empty() ? row.url : row.title;
  if (row.kind == Kind::Calculator) {
    while (title.starts_with("= "))
      title.remove_prefix(2);
  }
  return std::string(title);
}

void remove_rows(NSView& root) {
  while (!root.subviews().empty()) root.subviews().back()->remove_from_superview();
}

}  // namespace

OmnibarSuggestionsView::OmnibarSuggestionsView(const theme::Palette& palette) {
  root = window::ObFlippedView::create({0, 0, 480, 100});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome, 1.0},
                     theme::Border{palette.border, 1.0, 1.0}, 10);
  window = window::ObFloatingWindow::create({0, 0, 480, 100}, false);
  window->set_content_view(root);
}

void OmnibarSuggestionsView::refresh_and_position(const Ref<NSObject>& target,
                                                  NSWindow& browser_window,
                                                  const NSView& content_view, theme::ThemeMode mode,
                                                  const theme::Palette& palette,
                                                  std::span<const OmnibarSuggestion> suggestions,
                                                  std::optional<std::size_t> highlighted,
                                                  NSRect anchor) {
  remove_rows(*root);
  if (suggestions.empty() || anchor.width < 120) {
    hide(browser_window);
    return;
  }
  const double list_width = std::max(anchor.width, 240.0);
  const std::size_t shown = std::min(suggestions.size(), kMaxSuggestionRows);
  const double list_height = kRowHeight * static_cast<double>(shown) + 12;
  root->set_frame({0, 0, list_width, list_height});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome, 1.0},
                     theme::Border{palette.border, 1.0, 1.0}, 10);

  const double row_width = std::max(list_width - 12, 160.0);
  const double title_width = std::max(std::max(row_width - 42, 100.0) * 0.52, 60.0);
  const double detail_x = title_width + 40;
  const double detail_width = std::max(row_width - detail_x - 10, 40.0);

  for (std::size_t i = 0; i < shown; ++i) {
    const OmnibarSuggestion& suggestion = suggestions[i];
    const RowLook look = row_look(suggestion, palette);
    auto row = window::ObHoverButton::create(
        {6, 6 + kRowHeight * static_cast<double>(i), row_width, kRowHeight}, "", target,
        "selectOmnibarSuggestionAction:", static_cast<int64_t>(i));
    row->send_action_on_mask = NSEventMaskLeftMouseDown;
    if (highlighted == i) {
      const theme::Border border{palette.border, 1.0, 1.0};
      row->apply_style({theme::Fill{palette.bg_selected, 1.0},
                        theme::Fill{palette.bg_selected, 1.0}, border, border, 7});
    } else {
      row->apply_style(window::flat_style(palette, 7));
    }

    auto content = window::ObPassThroughView::create({0, 0, row_width, kRowHeight});
    content->add_subview(window::make_symbol_image_view({10, 9, 15, 16}, look.symbol,
                                                        look.icon_tint, 11.5,
                                                        NSFontWeight::medium));
    const std::string title = shown_title(suggestion);
    auto title_label = window::make_label({32, 9, title_width, 16}, title, look.title_color,
                                          false, 12.5);
    title_label->font = look.monospaced_title
                            ? NSFont::monospaced_system_font(12.5, NSFontWeight::regular)
                            : NSFont::system_font(12.5, NSFontWeight::medium);
    window::make_single_line(*title_label);
    content->add_subview(title_label);
    auto detail = window::make_label({detail_x, 9, detail_width, 15}, look.detail,
                                     palette.text_secondary, false, 11.5);
    detail->alignment = NSTextAlignment::right;
    window::make_single_line(*detail);
    content->add_subview(detail);
    row->add_subview(content);
    root->add_subview(row);
  }

  place_panel(browser_window, content_view, window,
              {anchor.x, anchor.y + 4, list_width, list_height}, mode);
}

void OmnibarSuggestionsView::hide(NSWindow& browser_window) {
  detach_panel(browser_window, *window);
}

}  // namespace orbitnest::mac::overlays
