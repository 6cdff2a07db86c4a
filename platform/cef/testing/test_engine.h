#pragma once

// The test engine: the engine layer with no engine process, for tests of window and command
// code. While a `TestEngine` exists, the layer's own classes run on it, so the code under test
// uses `cef::Browser`, `BrowserHost`, `Frame`, `BrowserHost::create_browser`, `RequestContext`
// and `post_task` exactly as it does with Chromium:
//
// - The UI thread is the thread that made the test engine. Tasks posted to it wait until the
//   test runs them (the io thread does not run: posts to it are refused): `run_until_idle` runs what is due now, in posting
//   order; `advance_clock(ms)` moves test time on and runs each delayed task at its own due time
//   (advancing 5000 ms runs a 1000 ms repeating tick five times). The platform clock
//   (`clock::unix_ms`, `clock::monotonic_ms`, and so `state::now_unix_ms`) follows test time.
// - `create_browser` makes a browser at once (its view a child of the window info's parent
//   view) and posts its `on_after_created`; with `hold_creations` the creations wait for
//   `complete_pending_creations`.
// - Every call the code makes on a browser, host or frame is recorded as a line of text (see
//   `calls`), and does what the engine would do to the layer's own state: zoom and mute are
//   remembered, `close_browser` closes the browser (after the page's before-unload question
//   when one is armed and the close is not forced). With `complete_loads`, every load the code
//   asks for (create with an address, load_url, reload, back, forward) also runs its whole
//   load sequence as `fire_navigation` does.
// - The test fires the events a page would cause (`fire_*`): each is delivered to the client's
//   handler on the UI loop, after whatever was posted before it, and the loop then runs until
//   idle. Events for a closed browser, or a client without that handler, are dropped, as the
//   engine drops them.
//
// - A browser gets its DevTools target id (`get_dev_tools_target_id`) as it is made, before its
//   `on_after_created`: 32 hexadecimal digits, different for each browser.
//
// One test engine at a time, and never while a real engine runs.
//
// Recorded calls, one line each ("<name>" or "<name> <arguments>"):
//   load_url <url>                  execute_java_script <code>      view_source
//   go_back    go_forward    reload    reload_ignore_cache    stop_load
//   close_browser force | close_browser                      set_focus 1 | set_focus 0
//   was_resized <width>x<height>    set_zoom_level <level, %g>      set_audio_muted 1 | 0
//   find <forward 1|0> <match_case 1|0> <find_next 1|0> <text>      stop_finding 1 | 0
//   print    print_to_pdf <path>    show_dev_tools    start_download <url>
//   download_image <url>
//
// Example:
//   cef::testing::TestEngine engine({.complete_loads = true});
//   auto client = std::make_shared<MyClient>();
//   cef::BrowserHost::create_browser({.width = 800, .height = 600}, client, "https://a.test/", {},
//                                    nullptr);
//   engine.run_until_idle();                      // on_after_created, then the load events
//   auto browser = engine.created_browsers().at(0);
//   engine.fire_title(browser, "A page");
//   browser->get_main_frame()->load_url("https://b.test/");
//   EXPECT_EQ(engine.calls(browser).back(), "load_url https://b.test/");
//   engine.advance_clock(1000);                   // a 1 s delayed task runs
//   browser->get_host()->close_browser(false);
//   engine.run_until_idle();                      // do_close, on_before_close

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/cef/browser.h"
#include "platform/cef/client.h"
#include "platform/cef/request_context.h"

namespace orbitnest::cef::detail {
struct BrowserState;
}

namespace orbitnest::cef::testing {

// How the code answered a page's dialog, permission question or the like.
struct DialogAnswer {
  bool answered = false;
  // Whether the code took the question itself (its handler returned true).
  bool handled = false;
  bool success = false;
  std::string user_input;
};

struct PermissionAnswer {
  bool answered = false;
  bool handled = false;
  PermissionResult result = PermissionResult::ignore;
};

// One download on the test engine: the item the handler sees, and what the handler asked for.
struct TestDownload {
  DownloadItem item;
  // The handler's `on_before_download` took it and chose a path (empty: the engine's folder).
  bool accepted = false;
  bool path_chosen = false;
  int cancel_requests = 0;
  int pause_requests = 0;
  int resume_requests = 0;
};

struct PopupRequest {
  std::string url;
  std::string frame_name;
  WindowOpenDisposition disposition = WindowOpenDisposition::new_foreground_tab;
  bool user_gesture = true;
  PopupFeatures features;
};

class TestEngine {
 public:
  struct Options {
    // Wall time when the test starts (2023-11-14 22:13:20 UTC).
    std::uint64_t start_unix_ms = 1'700'000'000'000;
    bool hold_creations = false;
    bool complete_loads = false;
    // Whether `close_browser` closes the browser by itself; when false, `fire_close` does.
    bool close_on_request = true;
  };

  TestEngine();
  explicit TestEngine(Options options);
  ~TestEngine();
  TestEngine(const TestEngine&) = delete;
  TestEngine& operator=(const TestEngine&) = delete;

  // The test engine in use; none with the real engine.
  static TestEngine* current();

  // --- The UI loop and the clock.
  void run_until_idle();
  void advance_clock(std::int64_t ms);
  // Test time since the engine was made.
  std::int64_t elapsed_ms() const;
  std::uint64_t now_unix_ms() const;
  // Tasks waiting on the UI loop, delayed ones included.
  std::size_t pending_tasks() const;
  // How often the code asked the message loop to quit, and to shut the engine down.
  int quit_requests() const;
  int shutdown_requests() const;
  // How often the code had the engine forget the browser's answers about site permissions.
  int permission_answers_forgotten() const;

  // --- Browsers.
  // Every browser made, in order, popups and those still being created included.
  std::vector<std::shared_ptr<Browser>> created_browsers() const;
  // The browsers that are made and not closed.
  std::vector<std::shared_ptr<Browser>> open_browsers() const;
  std::shared_ptr<Browser> browser_by_id(int id) const;
  // What the code asked for when it made the browser.
  std::string initial_url(const std::shared_ptr<Browser>& browser) const;
  WindowInfo window_info(const std::shared_ptr<Browser>& browser) const;
  // None once the browser has closed (it lets go of its client then).
  std::shared_ptr<Client> client_of(const std::shared_ptr<Browser>& browser) const;
  std::shared_ptr<RequestContext> context_of(const std::shared_ptr<Browser>& browser) const;
  // Creations waiting for `complete_pending_creations` (with `hold_creations`).
  std::size_t pending_creations() const;
  // Sends each waiting browser's `on_after_created` (and its first load with `complete_loads`).
  void complete_pending_creations();
  // Isolated contexts made with `RequestContext::create_context`, in order.
  std::vector<std::shared_ptr<RequestContext>> created_contexts() const;

  // --- Recorded calls.
  std::vector<std::string> calls(const std::shared_ptr<Browser>& browser) const;
  // The arguments of the calls named `name` ("load_url" -> {"https://a/", ...}).
  std::vector<std::string> calls_named(const std::shared_ptr<Browser>& browser,
                                       std::string_view name) const;
  void clear_calls(const std::shared_ptr<Browser>& browser);

  // --- Events a page causes.
  // A whole load of `url`: loading state (true), progress 0.1, address, load start, the title
  // when one is given, load end with `status`, progress 1.0, loading state (false). Back and
  // forward follow a history of the loads (a back/forward load moves in it). Each load commits
  // a new document (the browser's navigation id moves on at its address).
  void fire_navigation(const std::shared_ptr<Browser>& browser,
                       const std::string& url,
                       int status = 200,
                       const std::string& title = {},
                       TransitionType transition = TransitionType::explicit_);
  // A load that fails: loading state (true), load error, loading state (false).
  void fire_failed_navigation(const std::shared_ptr<Browser>& browser,
                              const std::string& url,
                              int error_code = -105,
                              const std::string& error_text = "ERR_NAME_NOT_RESOLVED");
  void fire_loading_state(const std::shared_ptr<Browser>& browser,
                          bool is_loading,
                          bool can_go_back,
                          bool can_go_forward);
  void fire_load_start(const std::shared_ptr<Browser>& browser,
                       TransitionType transition = TransitionType::explicit_);
  void fire_load_end(const std::shared_ptr<Browser>& browser, int http_status_code = 200);
  void fire_load_error(const std::shared_ptr<Browser>& browser,
                       int error_code,
                       const std::string& error_text,
                       const std::string& failed_url);
  // An address change within the document shown (a fragment, the page's own history).
  void fire_address(const std::shared_ptr<Browser>& browser, const std::string& url);
  void fire_title(const std::shared_ptr<Browser>& browser, const std::string& title);
  void fire_favicon_urls(const std::shared_ptr<Browser>& browser,
                         const std::vector<std::string>& icon_urls);
  void fire_fullscreen(const std::shared_ptr<Browser>& browser, bool fullscreen);
  void fire_status_message(const std::shared_ptr<Browser>& browser, const std::string& text);
  void fire_loading_progress(const std::shared_ptr<Browser>& browser, double progress);
  void fire_console_message(const std::shared_ptr<Browser>& browser,
                            const std::string& message,
                            LogSeverity level = LogSeverity::info,
                            const std::string& source = {},
                            int line = 1);
  void fire_find_result(const std::shared_ptr<Browser>& browser,
                        int count,
                        int active_match_ordinal,
                        bool final_update = true,
                        const appkit::NSRect& selection_rect = {});
  // Unanswered by the handler: an alert is closed, a confirm or prompt cancelled.
  std::shared_ptr<DialogAnswer> fire_js_dialog(const std::shared_ptr<Browser>& browser,
                                               JsDialogType type,
                                               const std::string& message,
                                               const std::string& default_prompt = {},
                                               const std::string& origin_url = {});
  // Unanswered by the handler: the page is left.
  std::shared_ptr<DialogAnswer> fire_before_unload(const std::shared_ptr<Browser>& browser,
                                                   const std::string& message = {},
                                                   bool is_reload = false);
  // Makes the page ask its before-unload question when the code next closes it unforced; the
  // close goes ahead once the question is answered "leave". The answer is reported here.
  std::shared_ptr<DialogAnswer> arm_before_unload(const std::shared_ptr<Browser>& browser,
                                                  const std::string& message = {});
  // Unanswered by the handler: denied.
  std::shared_ptr<PermissionAnswer> fire_permission_prompt(const std::shared_ptr<Browser>& browser,
                                                           const std::string& origin,
                                                           std::uint32_t permissions);
  // A download the page started: `can_download`, then `on_before_download` (a handler that does
  // not take it cancels it). The download stays in progress until the test moves it on.
  std::shared_ptr<TestDownload> fire_download(const std::shared_ptr<Browser>& browser,
                                              const std::string& url,
                                              const std::string& suggested_name,
                                              std::int64_t total_bytes = -1,
                                              const std::string& mime_type = {});
  // `on_download_updated` with this many bytes received.
  void fire_download_progress(const std::shared_ptr<Browser>& browser,
                              const std::shared_ptr<TestDownload>& download,
                              std::int64_t received_bytes);
  // The download ended: complete (the whole size received, the path chosen or the suggested
  // name) or cancelled; `on_download_updated` reports it. A cancel the handler asked for ends it
  // the same way.
  void fire_download_done(const std::shared_ptr<Browser>& browser,
                          const std::shared_ptr<TestDownload>& download,
                          bool complete);
  // The page opened a new browser. The life-span handler may refuse it (none is then made) or
  // change its client and window info. Returns the popup browser, or none.
  std::shared_ptr<Browser> fire_popup(const std::shared_ptr<Browser>& opener,
                                      const PopupRequest& request);
  // A link the user asked to open elsewhere; true when the request handler took it.
  bool fire_open_url_from_tab(const std::shared_ptr<Browser>& browser,
                              const std::string& url,
                              WindowOpenDisposition disposition,
                              bool user_gesture = true);
  // A right click in the page: the handler builds the menu, which is popped up as a toolkit
  // menu (answered by the modal script); gives the chosen command, or -1.
  int fire_context_menu(const std::shared_ptr<Browser>& browser, const ContextMenuParams& params);
  // The browser closed (do_close, its view leaves its parent, on_before_close).
  void fire_close(const std::shared_ptr<Browser>& browser);
  // The engine went away: every open browser closes.
  void fire_engine_lost();
  // Finishes the browser's last `print_to_pdf` (writing a small PDF at its path when `ok`).
  void complete_pdf(const std::shared_ptr<Browser>& browser, bool ok);
  // Finishes the browser's waiting `download_image` of `image_url` (empty bytes: no image).
  void complete_image_download(const std::shared_ptr<Browser>& browser,
                               const std::string& image_url,
                               int http_status_code,
                               std::vector<std::uint8_t> png);

  // --- The engine layer's side: the layer's own classes call these, tests do not.
  struct Record;
  bool on_create_browser(const WindowInfo& info,
                         std::shared_ptr<Client> client,
                         const std::string& url,
                         const BrowserSettings& settings,
                         std::shared_ptr<RequestContext> context);
  void on_call(const std::shared_ptr<detail::BrowserState>& state, std::string line);
  void on_load_url(const std::shared_ptr<detail::BrowserState>& state, const std::string& url);
  void on_history(const std::shared_ptr<detail::BrowserState>& state, int step);
  void on_reload(const std::shared_ptr<detail::BrowserState>& state, bool ignore_cache);
  void on_close_browser(const std::shared_ptr<detail::BrowserState>& state, bool force);
  void on_print_to_pdf(const std::shared_ptr<detail::BrowserState>& state,
                       const std::string& path,
                       std::shared_ptr<PdfPrintCallback> callback);
  void on_download_image(const std::shared_ptr<detail::BrowserState>& state,
                         const std::string& url,
                         std::shared_ptr<DownloadImageCallback> callback);
  std::shared_ptr<RequestContext> on_create_context(const RequestContextSettings& settings);
  void on_quit();
  void on_shutdown();
  void on_forget_permission_answers();

 private:
  std::shared_ptr<Record> record_of(const std::shared_ptr<Browser>& browser) const;
  std::shared_ptr<Record> record_of(const std::shared_ptr<detail::BrowserState>& state) const;
  void after_created(const std::shared_ptr<Record>& record);
  void close_now(const std::shared_ptr<detail::BrowserState>& state);
  void post_navigation(const std::shared_ptr<detail::BrowserState>& state,
                       std::string url,
                       TransitionType transition);
  void navigate(const std::shared_ptr<detail::BrowserState>& state,
                const std::string& url,
                int status,
                const std::string& title,
                TransitionType transition);
  void fire_loading_state_later(const std::shared_ptr<Browser>& browser,
                                bool is_loading,
                                bool can_go_back,
                                bool can_go_forward);
  void fire_title_later(const std::shared_ptr<Browser>& browser, const std::string& title);
  void fire_loading_progress_later(const std::shared_ptr<Browser>& browser, double progress);
  // Posts `body` to the UI loop with the browser's client, unless the browser closed.
  void deliver(const std::shared_ptr<Browser>& browser, std::function<void(Client&)> body);

  Options options_;
  clock::TestClock clock_;
  std::chrono::steady_clock::time_point loop_start_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Record>> records_;
  std::vector<std::shared_ptr<Record>> pending_creations_;
  std::vector<std::shared_ptr<RequestContext>> contexts_;
  int quit_requests_ = 0;
  int shutdown_requests_ = 0;
  int permission_answers_forgotten_ = 0;
};

}  // namespace orbitnest::cef::testing
