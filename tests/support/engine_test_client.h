#pragma once

// A small client for tests of the engine layer: it records every handler call as a line of
// text ("load_end 200", "title Hello"), notes whether each call came on the thread the engine
// promises, and answers the engine's questions the way a test sets it up.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cef/client.h"
#include "platform/cef/request_context.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::testing {

class EngineTestClient : public cef::Client,
                         public cef::LifeSpanHandler,
                         public cef::LoadHandler,
                         public cef::DisplayHandler,
                         public cef::RequestHandler,
                         public cef::ResourceRequestHandler,
                         public cef::DownloadHandler,
                         public cef::JsDialogHandler,
                         public cef::FindHandler,
                         public cef::ContextMenuHandler,
                         public cef::PermissionHandler,
                         public std::enable_shared_from_this<EngineTestClient> {
 public:
  // What the test sets up before the engine asks.
  // Runs on the io thread for every request; none lets every request go on unchanged. A test
  // may change it while pages load.
  void set_filter(std::function<cef::ReturnValue(cef::Request&)> filter);
  bool refuse_popups = false;
  // Whether `on_open_urlfrom_tab` takes links opened elsewhere (middle click) itself.
  bool open_links_myself = false;
  // Answers to confirm and prompt dialogs.
  bool dialog_accept = true;
  std::string prompt_answer;
  // The answer to permission prompts; media access is granted in full when this accepts.
  cef::PermissionResult permission_answer = cef::PermissionResult::deny;
  // Where downloads go; none refuses them.
  std::optional<std::string> download_path;

  // Every call so far, in order.
  std::vector<std::string> events() const;
  // The events that start with `prefix`.
  std::vector<std::string> events_starting(std::string_view prefix) const;
  bool has_event(std::string_view prefix) const { return !events_starting(prefix).empty(); }
  // Index of the first event starting with `prefix` at or after `from`; -1 when none.
  int index_of(std::string_view prefix, int from = 0) const;
  void clear_events();
  // False once any handler call came on a thread other than the promised one.
  bool threads_right() const { return threads_right_; }

  // The browsers created for this client, in order (popups too).
  std::vector<std::shared_ptr<cef::Browser>> browsers() const;
  std::shared_ptr<cef::Browser> browser(std::size_t index = 0) const;

  // cef::Client
  std::shared_ptr<cef::LifeSpanHandler> get_life_span_handler() override {
    return self<cef::LifeSpanHandler>();
  }
  std::shared_ptr<cef::LoadHandler> get_load_handler() override { return self<cef::LoadHandler>(); }
  std::shared_ptr<cef::DisplayHandler> get_display_handler() override {
    return self<cef::DisplayHandler>();
  }
  std::shared_ptr<cef::RequestHandler> get_request_handler() override {
    return self<cef::RequestHandler>();
  }
  std::shared_ptr<cef::DownloadHandler> get_download_handler() override {
    return self<cef::DownloadHandler>();
  }
  std::shared_ptr<cef::JsDialogHandler> get_jsdialog_handler() override {
    return self<cef::JsDialogHandler>();
  }
  std::shared_ptr<cef::FindHandler> get_find_handler() override { return self<cef::FindHandler>(); }
  std::shared_ptr<cef::ContextMenuHandler> get_context_menu_handler() override {
    return self<cef::ContextMenuHandler>();
  }
  std::shared_ptr<cef::PermissionHandler> get_permission_handler() override {
    return self<cef::PermissionHandler>();
  }

  // cef::PermissionHandler
  bool on_request_media_access_permission(
      std::shared_ptr<cef::Browser> browser,
      std::shared_ptr<cef::Frame> frame,
      const std::string& requesting_origin,
      std::uint32_t requested_permissions,
      std::shared_ptr<cef::MediaAccessCallback> callback) override;
  bool on_show_permission_prompt(std::shared_ptr<cef::Browser> browser,
                                 std::uint64_t prompt_id,
                                 const std::string& requesting_origin,
                                 std::uint32_t requested_permissions,
                                 std::shared_ptr<cef::PermissionPromptCallback> callback) override;

  // cef::LifeSpanHandler
  bool on_before_popup(std::shared_ptr<cef::Browser> browser,
                       std::shared_ptr<cef::Frame> frame,
                       int popup_id,
                       const std::string& target_url,
                       const std::string& target_frame_name,
                       cef::WindowOpenDisposition disposition,
                       bool user_gesture,
                       const cef::PopupFeatures& features,
                       cef::WindowInfo& window_info,
                       std::shared_ptr<cef::Client>& client,
                       cef::BrowserSettings& settings,
                       bool& no_javascript_access) override;
  void on_after_created(std::shared_ptr<cef::Browser> browser) override;
  bool do_close(std::shared_ptr<cef::Browser> browser) override;
  void on_before_close(std::shared_ptr<cef::Browser> browser) override;

  // cef::LoadHandler
  void on_loading_state_change(std::shared_ptr<cef::Browser> browser,
                               bool is_loading,
                               bool can_go_back,
                               bool can_go_forward) override;
  void on_load_start(std::shared_ptr<cef::Browser> browser,
                     std::shared_ptr<cef::Frame> frame,
                     cef::TransitionType transition) override;
  void on_load_end(std::shared_ptr<cef::Browser> browser,
                   std::shared_ptr<cef::Frame> frame,
                   int http_status_code) override;
  void on_load_error(std::shared_ptr<cef::Browser> browser,
                     std::shared_ptr<cef::Frame> frame,
                     int error_code,
                     const std::string& error_text,
                     const std::string& failed_url) override;

  // cef::DisplayHandler
  void on_address_change(std::shared_ptr<cef::Browser> browser,
                         std::shared_ptr<cef::Frame> frame,
                         const std::string& url) override;
  void on_title_change(std::shared_ptr<cef::Browser> browser, const std::string& title) override;
  void on_favicon_urlchange(std::shared_ptr<cef::Browser> browser,
                            const std::vector<std::string>& icon_urls) override;
  void on_status_message(std::shared_ptr<cef::Browser> browser, const std::string& value) override;
  bool on_console_message(std::shared_ptr<cef::Browser> browser,
                          cef::LogSeverity level,
                          const std::string& message,
                          const std::string& source,
                          int line) override;

  // cef::RequestHandler and cef::ResourceRequestHandler
  bool on_open_urlfrom_tab(std::shared_ptr<cef::Browser> browser,
                           std::shared_ptr<cef::Frame> frame,
                           const std::string& target_url,
                           cef::WindowOpenDisposition disposition,
                           bool user_gesture) override;
  std::shared_ptr<cef::ResourceRequestHandler> get_resource_request_handler(
      std::shared_ptr<cef::Browser> browser,
      std::shared_ptr<cef::Frame> frame,
      std::shared_ptr<cef::Request> request,
      bool is_navigation,
      bool is_download,
      const std::string& request_initiator,
      bool& disable_default_handling) override;
  cef::ReturnValue on_before_resource_load(std::shared_ptr<cef::Browser> browser,
                                           std::shared_ptr<cef::Frame> frame,
                                           std::shared_ptr<cef::Request> request,
                                           std::shared_ptr<cef::Callback> callback) override;
  bool get_auth_credentials(std::shared_ptr<cef::Browser> browser,
                            const std::string& origin_url,
                            bool is_proxy,
                            const std::string& host,
                            int port,
                            const std::string& realm,
                            const std::string& scheme,
                            std::shared_ptr<cef::AuthCallback> callback) override;
  std::optional<std::pair<std::string, std::string>> credentials;

  // cef::DownloadHandler
  bool on_before_download(std::shared_ptr<cef::Browser> browser,
                          const cef::DownloadItem& item,
                          const std::string& suggested_name,
                          std::shared_ptr<cef::BeforeDownloadCallback> callback) override;
  void on_download_updated(std::shared_ptr<cef::Browser> browser,
                           const cef::DownloadItem& item,
                           std::shared_ptr<cef::DownloadItemCallback> callback) override;

  // cef::JsDialogHandler
  bool on_jsdialog(std::shared_ptr<cef::Browser> browser,
                   const std::string& origin_url,
                   cef::JsDialogType type,
                   const std::string& message_text,
                   const std::string& default_prompt_text,
                   std::shared_ptr<cef::JsDialogCallback> callback,
                   bool& suppress_message) override;

  // cef::FindHandler
  void on_find_result(std::shared_ptr<cef::Browser> browser,
                      int identifier,
                      int count,
                      const appkit::NSRect& selection_rect,
                      int active_match_ordinal,
                      bool final_update) override;

  // cef::ContextMenuHandler
  void on_before_context_menu(std::shared_ptr<cef::Browser> browser,
                              std::shared_ptr<cef::Frame> frame,
                              const cef::ContextMenuParams& params,
                              cef::MenuModel& model) override;
  bool on_context_menu_command(std::shared_ptr<cef::Browser> browser,
                               std::shared_ptr<cef::Frame> frame,
                               const cef::ContextMenuParams& params,
                               int command_id,
                               int event_flags) override;

 private:
  template <typename T>
  std::shared_ptr<T> self() {
    return std::shared_ptr<T>(shared_from_this(), static_cast<T*>(this));
  }
  void record(std::string line, bool on_io = false);

  std::function<cef::ReturnValue(cef::Request&)> current_filter() const;

  mutable std::mutex mutex_;
  std::function<cef::ReturnValue(cef::Request&)> filter_;
  std::vector<std::string> events_;
  std::vector<std::shared_ptr<cef::Browser>> browsers_;
  std::atomic<bool> threads_right_{true};
};

// Starts the engine for this test executable when it does not run (headless, a fresh profile,
// no application switches); it is shut down when the executable ends.
void ensure_engine_running();

// Runs the loop until the client has recorded an event starting with `prefix`.
bool wait_for_event(const EngineTestClient& client,
                    std::string_view prefix,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Creates a browser for `client` showing `url`, and waits until the page has loaded.
std::shared_ptr<cef::Browser> open_browser(const std::shared_ptr<EngineTestClient>& client,
                                           const std::string& url,
                                           std::shared_ptr<cef::RequestContext> context = nullptr);

}  // namespace orbitnest::testing
