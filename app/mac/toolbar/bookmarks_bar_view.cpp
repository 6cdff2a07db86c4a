#include "app/mac/toolbar/bookmarks_bar_view.h"

#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"

namespace orbitnest::mac::toolbar {

using namespace appkit;

BookmarksBarView::BookmarksBarView(const theme::Palette& palette) {
  root = window::ObFlippedView::create({240, 50, 1140, 30});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome}, std::nullopt, 0);
  divider = window::make_divider({0, 29, 1140, 1}, palette.border);
  root->add_subview(divider);
  strip = window::ObFlippedView::create({8, 0, 1124, 29});
  root->add_subview(strip);
  root->set_hidden(true);
}

void BookmarksBarView::refresh(const Ref<ObActionTarget>& /*target*/, const theme::Palette& palette,
                               std::span<const persistence::BookmarkEntry> /*bookmarks*/) {
  theme::style_layer(*root, theme::Fill{palette.bg_chrome}, std::nullopt, 0);
}

}  // namespace orbitnest::mac::toolbar
