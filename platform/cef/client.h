#pragma once

// The application's side of a browser: a client whose getters hand the engine a handler for
// each kind of event. A getter may be called for every event; none means the engine's default.
// Which thread calls what: the request filter (`get_resource_request_handler`,
// `on_before_resource_load`) and `get_auth_credentials` run on the io thread; every other
// handler call runs on the UI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cef/browser.h"
#include "platform/cef/download_item.h"
#include "platform/cef/request.h"

namespace orbitnest::cef {

class LifeSpanHandler {
 public:
  virtual ~LifeSpanHandler() = default;
  // A page opened a new browser. Returning true refuses it (the engine can only close it once
  // it exists). The handler may give the popup another client and window info.
  virtual bool on_before_popup(std::shared_ptr<Browser> /*browser*/,
                               std::shared_ptr<Frame> /*frame*/,
                               int /*popup_id*/,
                               const std::string& /*target_url*/,
                               const std::string& /*target_frame_name*/,
                               WindowOpenDisposition /*disposition*/,
                               bool /*user_gesture*/,
                               const PopupFeatures& /*features*/,
                               WindowInfo& /*window_info*/,
                               std::shared_ptr<Client>& /*client*/,
                               BrowserSettings& /*settings*/,
                               bool& /*no_javascript_access*/) {
    return false;
  }
  virtual void on_before_popup_aborted(std::shared_ptr<Browser> /*browser*/, int /*popup_id*/) {}
  virtual void on_after_created(std::shared_ptr<Browser> /*browser*/) {}
  // True stops the engine's own close (nothing here closes a native window by itself).
  virtual bool do_close(std::shared_ptr<Browser> /*browser*/) { return false; }
  virtual void on_before_close(std::shared_ptr<Browser> /*browser*/) {}
};

enum class TransitionType { link = 0, explicit_ = 1, reload = 8, back_forward = 9 };

class LoadHandler {
 public:
  virtual ~LoadHandler() = default;
  virtual void on_loading_state_change(std::shared_ptr<Browser> /*browser*/,
                                       bool /*is_loading*/,
                                       bool /*can_go_back*/,
                                       bool /*can_go_forward*/) {}
  virtual void on_load_start(std::shared_ptr<Browser> /*browser*/,
                             std::shared_ptr<Frame> /*frame*/,
                             TransitionType /*transition*/) {}
  virtual void on_load_end(std::shared_ptr<Browser> /*browser*/,
                           std::shared_ptr<Frame> /*frame*/,
                           int /*http_status_code*/) {}
  // `error_code` is the engine's negative network error (-3 aborted, -20 blocked by client...).
  virtual void on_load_error(std::shared_ptr<Browser> /*browser*/,
                             std::shared_ptr<Frame> /*frame*/,
                             int /*error_code*/,
                             const std::string& /*error_text*/,
                             const std::string& /*failed_url*/) {}
};

enum class LogSeverity { default_ = 0, verbose = 1, info = 2, warning = 3, error = 4 };

class DisplayHandler {
 public:
  virtual ~DisplayHandler() = default;
  virtual void on_address_change(std::shared_ptr<Browser> /*browser*/,
                                 std::shared_ptr<Frame> /*frame*/,
                                 const std::string& /*url*/) {}
  virtual void on_title_change(std::shared_ptr<Browser> /*browser*/, const std::string& /*title*/) {
  }
  virtual void on_favicon_urlchange(std::shared_ptr<Browser> /*browser*/,
                                    const std::vector<std::string>& /*icon_urls*/) {}
  virtual void on_fullscreen_mode_change(std::shared_ptr<Browser> /*browser*/,
                                         bool /*fullscreen*/) {}
  virtual void on_status_message(std::shared_ptr<Browser> /*browser*/,
                                 const std::string& /*value*/) {}
  virtual void on_loading_progress_change(std::shared_ptr<Browser> /*browser*/,
                                          double /*progress*/) {}
  // True keeps the message from the engine's own log.
  virtual bool on_console_message(std::shared_ptr<Browser> /*browser*/,
                                  LogSeverity /*level*/,
                                  const std::string& /*message*/,
                                  const std::string& /*source*/,
                                  int /*line*/) {
    return false;
  }
};

class Callback {
 public:
  virtual ~Callback() = default;
  virtual void cont() = 0;
  virtual void cancel() = 0;
};

class AuthCallback {
 public:
  virtual ~AuthCallback() = default;
  virtual void cont(const std::string& username, const std::string& password) = 0;
  virtual void cancel() = 0;
};

enum class ReturnValue { cancel = 0, continue_ = 1, continue_async = 2 };

class ResourceRequestHandler {
 public:
  virtual ~ResourceRequestHandler() = default;
  // On the io thread, before the request leaves. Changes to the request's address or headers
  // are what is sent; `cancel` fails it as blocked by the client.
  virtual ReturnValue on_before_resource_load(std::shared_ptr<Browser> /*browser*/,
                                              std::shared_ptr<Frame> /*frame*/,
                                              std::shared_ptr<Request> /*request*/,
                                              std::shared_ptr<Callback> /*callback*/) {
    return ReturnValue::continue_;
  }
};

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  virtual bool on_open_urlfrom_tab(std::shared_ptr<Browser> /*browser*/,
                                   std::shared_ptr<Frame> /*frame*/,
                                   const std::string& /*target_url*/,
                                   WindowOpenDisposition /*disposition*/,
                                   bool /*user_gesture*/) {
    return false;
  }
  // On the io thread.
  virtual std::shared_ptr<ResourceRequestHandler> get_resource_request_handler(
      std::shared_ptr<Browser> /*browser*/,
      std::shared_ptr<Frame> /*frame*/,
      std::shared_ptr<Request> /*request*/,
      bool /*is_navigation*/,
      bool /*is_download*/,
      const std::string& /*request_initiator*/,
      bool& /*disable_default_handling*/) {
    return nullptr;
  }
  // On the io thread. True when the handler will answer through the callback.
  virtual bool get_auth_credentials(std::shared_ptr<Browser> /*browser*/,
                                    const std::string& /*origin_url*/,
                                    bool /*is_proxy*/,
                                    const std::string& /*host*/,
                                    int /*port*/,
                                    const std::string& /*realm*/,
                                    const std::string& /*scheme*/,
                                    std::shared_ptr<AuthCallback> /*callback*/) {
    return false;
  }
};

class BeforeDownloadCallback {
 public:
  virtual ~BeforeDownloadCallback() = default;
  // Saves the download at `download_path` (the suggested name in the engine's download folder
  // when empty).
  virtual void cont(const std::string& download_path, bool show_dialog) = 0;
};

class DownloadItemCallback {
 public:
  virtual ~DownloadItemCallback() = default;
  virtual void cancel() = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
};

class DownloadHandler {
 public:
  virtual ~DownloadHandler() = default;
  virtual bool can_download(std::shared_ptr<Browser> /*browser*/,
                            const std::string& /*url*/,
                            const std::string& /*request_method*/) {
    return true;
  }
  // True when the handler will call `callback`; otherwise the download is cancelled.
  virtual bool on_before_download(std::shared_ptr<Browser> /*browser*/,
                                  const DownloadItem& /*item*/,
                                  const std::string& /*suggested_name*/,
                                  std::shared_ptr<BeforeDownloadCallback> /*callback*/) {
    return false;
  }
  virtual void on_download_updated(std::shared_ptr<Browser> /*browser*/,
                                   const DownloadItem& /*item*/,
                                   std::shared_ptr<DownloadItemCallback> /*callback*/) {}
};

enum class JsDialogType { alert = 0, confirm = 1, prompt = 2 };

class JsDialogCallback {
 public:
  virtual ~JsDialogCallback() = default;
  virtual void cont(bool success, const std::string& user_input) = 0;
};

class JsDialogHandler {
 public:
  virtual ~JsDialogHandler() = default;
  // True when the handler answers through `callback` (now or later). Otherwise the dialog is
  // dismissed: an alert is closed, a confirm or prompt answered with cancel.
  virtual bool on_jsdialog(std::shared_ptr<Browser> /*browser*/,
                           const std::string& /*origin_url*/,
                           JsDialogType /*type*/,
                           const std::string& /*message_text*/,
                           const std::string& /*default_prompt_text*/,
                           std::shared_ptr<JsDialogCallback> /*callback*/,
                           bool& /*suppress_message*/) {
    return false;
  }
  // Otherwise the page is left (the question is answered with "leave").
  virtual bool on_before_unload_dialog(std::shared_ptr<Browser> /*browser*/,
                                       const std::string& /*message_text*/,
                                       bool /*is_reload*/,
                                       std::shared_ptr<JsDialogCallback> /*callback*/) {
    return false;
  }
};

// Permission kinds of a prompt, as bits.
inline constexpr std::uint32_t kPermissionMicStream = 0x1000;
inline constexpr std::uint32_t kPermissionCameraStream = 0x4;
inline constexpr std::uint32_t kPermissionClipboard = 0x10;
inline constexpr std::uint32_t kPermissionGeolocation = 0x100;
inline constexpr std::uint32_t kPermissionNotifications = 0x8000;

enum class PermissionResult { accept = 0, deny = 1, dismiss = 2, ignore = 3 };

class PermissionPromptCallback {
 public:
  virtual ~PermissionPromptCallback() = default;
  virtual void cont(PermissionResult result) = 0;
};

// Media access bits.
inline constexpr std::uint32_t kMediaDeviceAudioCapture = 0x1;
inline constexpr std::uint32_t kMediaDeviceVideoCapture = 0x2;

class MediaAccessCallback {
 public:
  virtual ~MediaAccessCallback() = default;
  virtual void cont(std::uint32_t allowed_permissions) = 0;
  virtual void cancel() = 0;
};

class PermissionHandler {
 public:
  virtual ~PermissionHandler() = default;
  virtual bool on_request_media_access_permission(
      std::shared_ptr<Browser> /*browser*/,
      std::shared_ptr<Frame> /*frame*/,
      const std::string& /*requesting_origin*/,
      std::uint32_t /*requested_permissions*/,
      std::shared_ptr<MediaAccessCallback> /*callback*/) {
    return false;
  }
  // True when the handler answers through `callback`; otherwise the request is denied.
  virtual bool on_show_permission_prompt(std::shared_ptr<Browser> /*browser*/,
                                         std::uint64_t /*prompt_id*/,
                                         const std::string& /*requesting_origin*/,
                                         std::uint32_t /*requested_permissions*/,
                                         std::shared_ptr<PermissionPromptCallback> /*callback*/) {
    return false;
  }
};

class FindHandler {
 public:
  virtual ~FindHandler() = default;
  virtual void on_find_result(std::shared_ptr<Browser> /*browser*/,
                              int /*identifier*/,
                              int /*count*/,
                              const appkit::NSRect& /*selection_rect*/,
                              int /*active_match_ordinal*/,
                              bool /*final_update*/) {}
};

enum class ContextMenuMediaType { none = 0, image = 1, video = 2, audio = 3 };

struct ContextMenuParams {
  // Where the menu was asked for: view points from the top left of the browser's view.
  int x = 0;
  int y = 0;
  std::string link_url;
  std::string source_url;
  std::string page_url;
  std::string selection_text;
  ContextMenuMediaType media_type = ContextMenuMediaType::none;
  bool is_editable = false;
};

// The items of a context menu, as the handler arranges them.
class MenuModel {
 public:
  struct Item {
    int command_id = -1;  // -1 for a separator
    std::string label;
    bool enabled = true;
  };
  void clear() { items_.clear(); }
  std::size_t get_count() const { return items_.size(); }
  void add_item(int command_id, const std::string& label);
  void add_separator();
  void insert_item_at(std::size_t index, int command_id, const std::string& label);
  void insert_separator_at(std::size_t index);
  bool set_enabled(int command_id, bool enabled);
  const std::vector<Item>& items() const { return items_; }

 private:
  std::vector<Item> items_;
};

class ContextMenuHandler {
 public:
  virtual ~ContextMenuHandler() = default;
  virtual void on_before_context_menu(std::shared_ptr<Browser> /*browser*/,
                                      std::shared_ptr<Frame> /*frame*/,
                                      const ContextMenuParams& /*params*/,
                                      MenuModel& /*model*/) {}
  virtual bool on_context_menu_command(std::shared_ptr<Browser> /*browser*/,
                                       std::shared_ptr<Frame> /*frame*/,
                                       const ContextMenuParams& /*params*/,
                                       int /*command_id*/,
                                       int /*event_flags*/) {
    return false;
  }
};

// A message the client's own page script sent over the page channel. The channel's script runs
// in a script world of its own, and only that world can send: the page's scripts can neither
// see nor call it. What the browser knows of the sending frame comes with the message; nothing
// the message says about itself is needed to tell where it came from.
struct PageMessage {
  // The sending frame's origin as the engine holds it ("https://a.test"); "null" for an opaque
  // one.
  std::string frame_origin;
  bool main_frame = false;
  std::string text;
};

class PageChannelHandler {
 public:
  virtual ~PageChannelHandler() = default;
  // Run in the channel's world of every frame, before the page's own scripts; it sends a text
  // with `__obChannelSend(text)`. An empty script opens no channel.
  virtual std::string channel_script() { return {}; }
  // UI thread.
  virtual void on_page_message(std::shared_ptr<Browser> /*browser*/,
                               const PageMessage& /*message*/) {}
};

class Client {
 public:
  virtual ~Client() = default;
  virtual std::shared_ptr<ContextMenuHandler> get_context_menu_handler() { return nullptr; }
  virtual std::shared_ptr<DisplayHandler> get_display_handler() { return nullptr; }
  virtual std::shared_ptr<DownloadHandler> get_download_handler() { return nullptr; }
  virtual std::shared_ptr<FindHandler> get_find_handler() { return nullptr; }
  virtual std::shared_ptr<PermissionHandler> get_permission_handler() { return nullptr; }
  virtual std::shared_ptr<JsDialogHandler> get_jsdialog_handler() { return nullptr; }
  virtual std::shared_ptr<LifeSpanHandler> get_life_span_handler() { return nullptr; }
  virtual std::shared_ptr<LoadHandler> get_load_handler() { return nullptr; }
  virtual std::shared_ptr<PageChannelHandler> get_page_channel_handler() { return nullptr; }
  virtual std::shared_ptr<RequestHandler> get_request_handler() { return nullptr; }
};

}  // namespace orbitnest::cef
