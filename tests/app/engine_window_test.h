#pragma once

// The set-up of the tests that open browser windows on the real engine: one engine for the
// suite, a local server of pages for each test, and a new window's tab once its page has loaded
// in the tab's own engine browser. Only the engine tests include this.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/app.h"
#include "platform/cef/browser.h"
#include "tests/app/engine_window_teardown.h"
#include "tests/app/page_eval.h"
#include "tests/support/engine_loop.h"
#include "tests/support/http_test_server.h"
#include "tests/support/loopback_port.h"

namespace orbitnest::testing {

// A window's tab and its page, made by the window itself; what the page does shows in the tab's
// record (address, title, loading), as the window's own handlers keep it.
struct EngineTab {
  mac::BrowserUiHandle window;
  mac::WindowId window_id = 0;
  std::uint64_t id = 0;
  std::shared_ptr<cef::Browser> browser;

  state::TabMeta meta() const {
    auto ui = window->take();
    const state::TabMeta* tab = ui->store.tab(id);
    return tab != nullptr ? *tab : state::TabMeta{};
  }
  bool shows(const std::string& url) const {
    const auto tab = meta();
    return tab.url == url && !tab.loading;
  }
  bool titled(const std::string& title) const {
    return run_loop_until([&] { return meta().title == title; }, std::chrono::seconds(15));
  }
  void load(const std::string& url) const { browser->get_main_frame()->load_url(url); }
  // Runs the script in the page's own world.
  void run(const std::string& script) const {
    browser->get_main_frame()->execute_java_script(script, "", 1);
  }
  // Runs the expression in the page and reads its value back through the tab's title.
  std::string eval(const std::string& expression) const {
    return eval_in_page(browser, [&] { return meta().title; }, expression);
  }
};

// Waits until the window's tab shows the address, has finished loading and has its engine
// browser, and gives that browser; a wait that runs out ends the test.
inline std::shared_ptr<cef::Browser> wait_for_tab_browser(const mac::BrowserUiHandle& window,
                                                          std::uint64_t tab,
                                                          const std::string& url) {
  std::shared_ptr<cef::Browser> browser;
  constexpr auto limit = std::chrono::seconds(20);
  const bool loaded = run_loop_until(
      [&] {
        auto ui = window->take();
        const auto found = ui->tab_browsers.find(tab);
        const state::TabMeta* meta = ui->store.tab(tab);
        if (found == ui->tab_browsers.end() || !found->second || !meta || meta->url != url ||
            meta->loading)
          return false;
        browser = found->second;
        return true;
      },
      limit);
  if (!loaded) {
    // What there was instead, for the message.
    auto ui = window->take();
    const state::TabMeta* meta = ui->store.tab(tab);
    const std::string state =
        meta == nullptr ? "is gone"
                        : "shows " + meta->url + (meta->loading ? " (loading)" : "") +
                              (ui->tab_browsers.contains(tab)           ? " in its browser"
                               : ui->pending_browser_tabs.contains(tab) ? ", its browser asked for"
                                                                        : " with no browser");
    wait_expired("tab " + std::to_string(tab) + " to load " + url + " in its engine browser; it " +
                     state,
                 scaled(limit));
  }
  return browser;
}

// Opens a new window on the address and waits for its active tab's page. A window is told the
// engine's DevTools port when the engine listens on one.
inline EngineTab open_engine_window(const std::string& url, bool is_private = false,
                                    std::uint16_t devtools_port = 0) {
  mac::create_browser_window(is_private, url, false);
  EngineTab tab;
  tab.window_id = mac::ACTIVE_WINDOW_ID;
  tab.window = mac::ui_for_id(tab.window_id);
  {
    auto ui = tab.window->take();
    if (devtools_port != 0)
      ui->cdp_port = devtools_port;
    tab.id = ui->store.active_tab_id().value();
  }
  tab.browser = wait_for_tab_browser(tab.window, tab.id, url);
  return tab;
}

// One engine for the suite, a fresh local server for each test, and every window's engine
// browsers closed with the process-wide state cleared after it.
class EngineWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start_engine(); }
  static void TearDownTestSuite() { stop_engine(); }

  // With `devtools`, the engine listens for DevTools on a free port that new windows are told.
  static void start_engine(bool devtools = true) {
    appkit::NSApplication::shared().reset_for_testing();
    port_ = devtools ? free_loopback_port() : 0;
    ASSERT_TRUE(cef::initialize(cef::MainArgs{{"orbitnest"}},
                                cef::Settings{.no_sandbox = true, .remote_debugging_port = port_},
                                nullptr));
  }
  static void stop_engine() {
    cef::shutdown();
    mac::reset_ui_statics_for_testing();
    mac::reset_app_stores_for_testing();
    appkit::NSApplication::shared().reset_for_testing();
    std::filesystem::remove_all(*persistence::data_dir());
  }

  void SetUp() override {
    server_ = std::make_unique<HttpTestServer>();
    appkit::NSApplication::shared().modal_script().strict = false;
  }
  void TearDown() override {
    close_engine_windows();
    server_.reset();
  }

  void serve(std::string path, std::string body) {
    ScriptedResponse page;
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    page.body = std::move(body);
    server_->on(std::move(path), std::move(page));
  }
  EngineTab open_window_with(const std::string& url, bool is_private = false) {
    return open_engine_window(url, is_private, port_);
  }

  static inline std::uint16_t port_ = 0;
  std::unique_ptr<HttpTestServer> server_;
};

}  // namespace orbitnest::testing
