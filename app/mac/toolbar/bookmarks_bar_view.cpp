/*
 * Fills the bookmarks bar with folder buttons first and then buttons for bookmarks without a
 * folder, from left to right until the width runs out. The constructor creates the hidden bar once
 * with placeholder frames; each `refresh` repaints it, empties the strip and builds the buttons
 * again. Buttons carry only an index as their tag, so a tag is meaningful only against the same
 * bookmark list that the refresh was given.
 */
#include "app/mac/toolbar/bookmarks_bar_view.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "app/mac/window/chrome_styles.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/hover_button.h"
#include "core/keys/shortcut_label.h"
#include "platform/base/text.h"

namespace orbitnest::mac::toolbar {

using namespace appkit;

namespace {

constexpr double kBarHeight = 30;
constexpr double kButtonHeight = 22;
// Centres the 22-pt button in the 29-pt strip: (29 - 22) / 2. The bar's last point belongs to the
// divider.
constexpr double kButtonY = 3.5;
constexpr double kGap = 4;

// Estimates the width from the character count instead of measuring: 6.8 pt per character plus 34
// for icon and padding. Ten characters give 102; a folder name of 18 or more gives 156.4, held to
// 148.
double clamped_width(std::string_view text, std::size_t max_chars, double lo, double hi) {
  const double chars = static_cast<double>(std::min(text::char_count(text), max_chars));
  return std::clamp(chars * 6.8 + 34, lo, hi);
}

Ref<window::ObHoverButton> make_bar_button(const Ref<NSObject>& target, const char* action,
                                           int64_t tag, double x, double width,
                                           std::string_view symbol, uint32_t icon_tint,
                                           std::string_view text, const theme::Palette& palette) {
  auto button = window::ObHoverButton::create({x, kButtonY, width, kButtonHeight}, "", target,
                                              action, tag);
  button->apply_style(window::flat_style(palette, 5));
  auto content = window::ObPassThroughView::create({0, 0, width, kButtonHeight});
  content->add_subview(window::make_symbol_image_view({7, 4, 12, 14}, symbol, icon_tint, 9.5,
                                                      NSFontWeight::medium));
  // The text starts at 23, after the icon, and ends 7 pt before the button's right edge, hence the
  // 30. The floor of 10 keeps the width positive.
  auto label = window::make_label({23, 3, std::max(width - 30, 10.0), 15}, text,
                                  palette.text_primary, false, 11.5);
  label->font = NSFont::system_font(11.5, NSFontWeight::medium);
  window::make_single_line(*label);
  content->add_subview(label);
  button->add_subview(content);
  return button;
}

}  // namespace

std::vector<std::string> bookmark_bar_folders(std::span<const persistence::BookmarkEntry> bookmarks) {
  std::vector<std::string> names;
  for (const auto& entry : bookmarks) {
    // Trimming first makes " Work" and "Work" one folder, and a folder of blanks counts as none.
    const std::string_view name = text::trim(entry.folder);
    if (!name.empty()) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  // `std::unique` removes only adjacent repeats, so the sort has to come first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

BookmarksBarView::BookmarksBarView(const theme::Palette& palette) {
  root = window::ObFlippedView::create({240, 50, 1140, kBarHeight});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome, 1.0}, std::nullopt, 0);
  root->set_hidden(true);
  divider = window::make_divider({0, 29, 1140, 1}, palette.border);
  strip = window::ObFlippedView::create({8, 0, 1124, 29});
  root->add_subview(divider);
  root->add_subview(strip);
}

void BookmarksBarView::refresh(const Ref<NSObject>& target, const theme::Palette& palette,
                               std::span<const persistence::BookmarkEntry> bookmarks) {
  theme::style_layer(*root, theme::Fill{palette.bg_chrome, 1.0}, std::nullopt, 0);
  theme::style_layer(*divider, theme::Fill{palette.border, 1.0}, std::nullopt, 0);
  while (!strip->subviews().empty()) strip->subviews().back()->remove_from_superview();
  // The floor of 200 exceeds the widest button, 156, so the first button fits even while the strip
  // is narrower.
  const double available = std::max(strip->frame().width, 200.0);

  if (bookmarks.empty()) {
    auto label = window::make_label(
        {6, 7, std::max(available - 12, 10.0), 15},
        fmt::format("No bookmarks yet (press {} to add)", keys::shortcut_label("Cmd+D")),
        palette.text_secondary, false, 11.5);
    window::make_single_line(*label);
    strip->add_subview(label);
    return;
  }

  double x = 0;
  const std::vector<std::string> folders = bookmark_bar_folders(bookmarks);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const std::string& name = folders[i];
    const double width = clamped_width(name, 18, 62, 148);
    if (x > 0 && x + width > available) break;
    // The tag is the position in the sorted folder list, not in `bookmarks`, so the receiver needs
    // the same list from `bookmark_bar_folders`.
    auto button = make_bar_button(target, "openBookmarkFolderMenuAction:", static_cast<int64_t>(i),
                                  x, width, "folder.fill", palette.text_secondary, name, palette);
    button->tool_tip = "Folder: " + name;
    strip->add_subview(button);
    x += width + kGap;
  }

  // Counts the folderless bookmarks tried, so those inside folders do not use up the limit. `x`
  // carries on from the folder buttons.
  std::size_t loose = 0;
  for (std::size_t i = 0; i < bookmarks.size() && loose < kMaxLooseBookmarkButtons; ++i) {
    const persistence::BookmarkEntry& entry = bookmarks[i];
    if (!text::trim(entry.folder).empty()) continue;
    ++loose;
    const std::string_view title = text::trim(entry.title);
    // A bookmark with a blank title shows its address instead.
    const std::string_view label = title.empty() ? std::string_view(entry.url) : title;
    const double width = clamped_width(label, 20, 58, 156);
    if (x > 0 && x + width > available) break;
    // Here the tag is the index in the full `bookmarks` span, with foldered entries counted: if
    // entry 0 is in a folder, the first loose button can carry 1.
    auto button = make_bar_button(target, "openBookmarkByIndexAction:", static_cast<int64_t>(i), x,
                                  width, "star.fill", palette.accent, label, palette);
    button->tool_tip = entry.url;
    strip->add_subview(button);
    x += width + kGap;
  }
}

}  // namespace orbitnest::mac::toolbar
