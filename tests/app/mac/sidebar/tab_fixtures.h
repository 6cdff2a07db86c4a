#pragma once

// Tabs and spaces for the sidebar and top tab bar tests, and a stand-in for the window's action
// target that records what each action reads from its sender.

#include <fmt/format.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/tab_row_view.h"
#include "core/state/browser_store.h"
#include "platform/appkit/appkit.h"

namespace orbitnest::mac::testing {

// The first bytes of a PNG image of that size: enough for an image to be made from them.
inline std::vector<std::uint8_t> png_header(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                     0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  for (std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back((value >> shift) & 0xFF);
  }
  return bytes;
}

// A key browser window of 1380 x 860 in the dark theme, showing `root` in its content view.
template <typename View>
appkit::Ref<appkit::NSWindow> window_showing(const appkit::Ref<View>& root) {
  auto window = window::create_main_window(config::ThemeMode::Dark);
  window->set_content_view(window::ObFlippedView::create({0, 0, 1380, 860}));
  window->make_key_and_order_front();
  window->content_view()->add_subview(root);
  return window;
}

// A space's tabs, kept at stable addresses, with the pointer list the views take.
struct TabSet {
  std::deque<state::TabMeta> tabs;
  std::vector<const state::TabMeta*> order;

  state::TabMeta& add(std::uint64_t id, std::string title, std::string url = "https://example.org/") {
    state::TabMeta& tab = tabs.emplace_back();
    tab.id = id;
    tab.space_id = 1;
    tab.title = std::move(title);
    tab.url = std::move(url);
    tab.loading = false;
    order.push_back(&tab);
    return tab;
  }
  void remove(std::uint64_t id) {
    std::erase_if(order, [&](const state::TabMeta* tab) { return tab->id == id; });
  }
};

class ActionLog : public appkit::NSObject {
 public:
  ActionLog() {
    set_objc_class(appkit::runtime::ensure_class(
        {"orbitnest::test::ChromeActionLog0.1.0",
         "NSObject",
         {},
         {"selectTabAction:", "reorderTabAction:", "closeTabByTagAction:", "newTabAction:",
          "toggleTabGroupAction:", "renameTabGroupAction:", "selectSidebarSectionAction:",
          "togglePinTabByTagAction:"},
         0}));
  }
  void perform_action(const appkit::Selector& selector, appkit::NSObject* sender) override {
    std::string entry = selector;
    if (auto* row = dynamic_cast<window::ObTabRowView*>(sender)) {
      entry += fmt::format(" tag={} drop={}", row->tag(), row->drop_index);
    } else if (auto tag = appkit::tag_of(sender)) {
      entry += fmt::format(" tag={}", *tag);
    }
    entries.push_back(entry);
    if (on_action) on_action(selector, sender);
  }
  std::vector<std::string> entries;
  std::function<void(const appkit::Selector&, appkit::NSObject*)> on_action;
};

// Every view under `root` of the C++ type, depth first in subview order.
template <typename View>
std::vector<View*> views_of(const appkit::NSView& root) {
  std::vector<View*> found;
  for (const auto& child : root.subviews()) {
    if (auto* view = dynamic_cast<View*>(child.get())) found.push_back(view);
    auto deeper = views_of<View>(*child);
    found.insert(found.end(), deeper.begin(), deeper.end());
  }
  return found;
}

}  // namespace orbitnest::mac::testing
