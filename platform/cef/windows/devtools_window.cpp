#include "platform/cef/windows/devtools_window.h"

#include <algorithm>
#include <map>

#include "platform/appkit/runtime.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/cef/browser.h"
#include "platform/cef/browser_state.h"
#include "platform/cef/client.h"
#include "platform/cef/windows/engine_windows.h"

namespace orbitnest::cef::detail {

namespace {

using appkit::NSRect;

constexpr double kWidth = 1024;
constexpr double kHeight = 720;
// Room left around a window on a small screen.
constexpr double kScreenMargin = 40;

class DevToolsWindowDelegate;

struct DevToolsWindow {
  std::string inspected_target;
  appkit::Ref<appkit::NSWindow> window;
  appkit::Ref<DevToolsWindowDelegate> delegate;
  std::shared_ptr<Browser> browser;
  bool closing = false;
};

// By the inspected page's target. Never destroyed: the engine may stop from a static destructor.
std::map<std::string, std::shared_ptr<DevToolsWindow>>& windows() {
  static auto* open = new std::map<std::string, std::shared_ptr<DevToolsWindow>>;
  return *open;
}

// The front end fills the window's content, as a page fills its view.
void fit_front_end(const DevToolsWindow& entry) {
  auto host = entry.browser ? entry.browser->get_host() : nullptr;
  if (!host || !entry.window || !entry.window->content_view())
    return;
  if (appkit::NSView* view = host->get_window_handle()) {
    view->autoresizing_mask = appkit::NSViewWidthSizable | appkit::NSViewHeightSizable;
    view->set_frame(entry.window->content_view()->bounds());
  }
  host->was_resized();
}

void forget(const std::shared_ptr<DevToolsWindow>& entry) {
  auto& open = windows();
  if (auto it = open.find(entry->inspected_target); it != open.end() && it->second == entry)
    open.erase(it);
}

class DevToolsWindowDelegate : public appkit::NSObject, public appkit::NSWindowDelegate {
 public:
  static const appkit::runtime::ClassInfo& objc_class_info() {
    static const appkit::runtime::ClassInfo& cls =
        appkit::runtime::ensure_class({"orbitnest::cef::DevToolsWindowDelegate0.1.0",
                                       "NSObject",
                                       {"NSObject", "NSWindowDelegate"},
                                       {"windowDidResize:", "windowShouldClose:"},
                                       0});
    return cls;
  }
  explicit DevToolsWindowDelegate(std::weak_ptr<DevToolsWindow> entry) : entry_(std::move(entry)) {
    set_objc_class(objc_class_info());
  }

  void window_did_resize(const appkit::NSNotification&) override {
    if (auto entry = entry_.lock())
      fit_front_end(*entry);
  }

  // The window goes at once; its page follows.
  bool window_should_close(appkit::NSWindow&) override {
    auto entry = entry_.lock();
    if (!entry)
      return true;
    entry->closing = true;
    forget(entry);
    if (auto host = entry->browser ? entry->browser->get_host() : nullptr)
      host->close_browser(true);
    return true;
  }

 private:
  std::weak_ptr<DevToolsWindow> entry_;
};

// The front end's own page: it shows in the window, takes the window's title and closes it when
// it goes away by itself.
class DevToolsClient : public Client,
                       public LifeSpanHandler,
                       public DisplayHandler,
                       public std::enable_shared_from_this<DevToolsClient> {
 public:
  explicit DevToolsClient(std::weak_ptr<DevToolsWindow> entry) : entry_(std::move(entry)) {}

  std::shared_ptr<LifeSpanHandler> get_life_span_handler() override { return shared_from_this(); }
  std::shared_ptr<DisplayHandler> get_display_handler() override { return shared_from_this(); }

  void on_after_created(std::shared_ptr<Browser> browser) override {
    auto entry = entry_.lock();
    auto host = browser ? browser->get_host() : nullptr;
    if (!entry || entry->closing) {
      if (host)
        host->close_browser(true);
      return;
    }
    entry->browser = browser;
    fit_front_end(*entry);
    if (appkit::NSView* view = host ? host->get_window_handle() : nullptr)
      entry->window->make_first_responder(view);
    if (host)
      host->set_focus(true);
  }

  void on_before_close(std::shared_ptr<Browser>) override {
    auto entry = entry_.lock();
    if (!entry || entry->closing)
      return;
    entry->closing = true;
    forget(entry);
    entry->window->set_delegate(nullptr);
    entry->window->order_out();
  }

  void on_title_change(std::shared_ptr<Browser>, const std::string& title) override {
    auto entry = entry_.lock();
    if (entry && !title.empty() && !is_window_title(title))
      entry->window->title = title;
  }

 private:
  std::weak_ptr<DevToolsWindow> entry_;
};

NSRect window_frame() {
  const NSRect visible = appkit::NSScreen::main_screen().visible_frame;
  const double width = std::max(200.0, std::min(kWidth, visible.width - 2 * kScreenMargin));
  const double height = std::max(200.0, std::min(kHeight, visible.height - 2 * kScreenMargin));
  return {visible.x + (visible.width - width) / 2, visible.y + (visible.height - height) / 2, width,
          height};
}

}  // namespace

void open_devtools_window(const std::string& inspected_target,
                          const std::string& front_end_url,
                          std::shared_ptr<RequestContext> context) {
  auto& open = windows();
  if (auto it = open.find(inspected_target); it != open.end()) {
    it->second->window->make_key_and_order_front();
    return;
  }
  auto entry = std::make_shared<DevToolsWindow>();
  entry->inspected_target = inspected_target;
  entry->window = appkit::NSWindow::create(
      window_frame(), appkit::NSWindowStyleMaskTitled | appkit::NSWindowStyleMaskClosable |
                          appkit::NSWindowStyleMaskMiniaturizable |
                          appkit::NSWindowStyleMaskResizable);
  entry->window->title = "DevTools";
  entry->window->released_when_closed = false;
  entry->window->min_size = {320, 240};
  entry->delegate = std::make_shared<DevToolsWindowDelegate>(entry);
  entry->window->set_delegate(entry->delegate);
  open[inspected_target] = entry;

  appkit::NSView* content = entry->window->content_view();
  const NSRect area = content != nullptr ? content->bounds() : NSRect{0, 0, kWidth, kHeight};
  WindowInfo info;
  info.width = static_cast<int>(area.width);
  info.height = static_cast<int>(area.height);
  info.parent_view = content;
  entry->window->make_key_and_order_front();
  // Its window is known by the address the front end starts at, and looked for before the engine
  // makes it.
  if (!create_devtools_front_end(info, std::make_shared<DevToolsClient>(entry), front_end_url,
                                 std::move(context))) {
    forget(entry);
    entry->window->set_delegate(nullptr);
    entry->window->order_out();
  }
}

}  // namespace orbitnest::cef::detail
