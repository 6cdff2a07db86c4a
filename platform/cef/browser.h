#pragma once

// Engine browsers: one page each, hosted in a native view. A browser is created asynchronously
// (`BrowserHost::create_browser`); the client's life-span handler hears of it once it exists
// and again when it has closed. Browser, host and frame are handles: copies name the same page,
// their calls may come from any thread, and once the browser has closed they do nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/foundation.h"
#include "platform/cef/app.h"

namespace orbitnest::appkit {
class NSView;
}

namespace orbitnest::cef {

class Client;
class RequestContext;
class PdfPrintCallback;
class DownloadImageCallback;
namespace detail {
struct BrowserState;
}

struct WindowInfo {
  std::string window_name;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool hidden = false;
  // The view the browser's own view is added to.
  appkit::NSView* parent_view = nullptr;
};

struct BrowserSettings {
  Color background_color = 0;
};

enum class WindowOpenDisposition {
  unknown = 0,
  current_tab = 1,
  singleton_tab = 2,
  new_foreground_tab = 3,
  new_background_tab = 4,
  new_popup = 5,
  new_window = 6,
};

struct PopupFeatures {
  int x = 0;
  bool x_set = false;
  int y = 0;
  bool y_set = false;
  int width = 0;
  bool width_set = false;
  int height = 0;
  bool height_set = false;
  bool is_popup = false;
};

class Browser;

class Frame {
 public:
  Frame(std::shared_ptr<detail::BrowserState> state, std::string id, bool is_main);

  bool is_valid() const;
  bool is_main() const { return is_main_; }
  const std::string& get_identifier() const { return id_; }
  std::string get_url() const;
  std::shared_ptr<Browser> get_browser() const;

  void load_url(const std::string& url);
  // Runs the script in the page (not awaited: a script may open a dialog that blocks the page).
  // It is the browser's own doing, never the user's: the page gets no user activation from it.
  void execute_java_script(const std::string& code, const std::string& script_url, int start_line);
  // Runs a command's script that the page carries out only for its user (playing its media,
  // picture in picture), for a command the user chose for this page: this script alone has the
  // user's activation, spent as it ends, and nothing the page runs after it does. It runs in the
  // layer's own world (the page's document, not its scripts), and not at all before the page's
  // document has that world.
  void execute_java_script_for_user(const std::string& code,
                                    const std::string& script_url,
                                    int start_line);
  // Opens the page's source in a new browser of the same client.
  void view_source();

 private:
  std::shared_ptr<detail::BrowserState> state_;
  std::string id_;
  bool is_main_ = true;
};

class BrowserHost;

class Browser {
 public:
  explicit Browser(std::shared_ptr<detail::BrowserState> state);
  // A handle that speaks for one document of the main frame (see get_navigation_id).
  Browser(std::shared_ptr<detail::BrowserState> state, std::uint64_t navigation_id);

  bool is_valid() const;
  int get_identifier() const;
  // Which document of the main frame this handle is about. Each document the main frame commits
  // (a new page, a reload, a page shown again from the back/forward cache) gets a number larger
  // than every one before it, in any browser; 0 means none yet. The handle a handler gets with a
  // page's report carries the document the report belongs to, so a report that arrives after
  // the page moved on can be told from one about the page shown; any other handle follows the
  // current document.
  std::uint64_t get_navigation_id() const;
  std::shared_ptr<BrowserHost> get_host() const;
  std::shared_ptr<Frame> get_main_frame() const;
  bool is_popup() const;
  bool is_same(const std::shared_ptr<Browser>& other) const;

  bool can_go_back() const;
  bool can_go_forward() const;
  void go_back();
  void go_forward();
  bool is_loading() const;
  void reload();
  void reload_ignore_cache();
  void stop_load();

  const std::shared_ptr<detail::BrowserState>& state() const { return state_; }

 private:
  std::shared_ptr<detail::BrowserState> state_;
  std::optional<std::uint64_t> navigation_id_;
};

struct PdfPrintSettings {
  double scale = 1.0;
  bool print_background = false;
  bool landscape = false;
};

class BrowserHost {
 public:
  explicit BrowserHost(std::shared_ptr<detail::BrowserState> state);

  // Asks the engine for a new browser showing `url` in `context` (none: the global context).
  // On the UI thread; false when the engine does not run.
  static bool create_browser(const WindowInfo& window_info,
                             std::shared_ptr<Client> client,
                             const std::string& url,
                             const BrowserSettings& settings,
                             std::shared_ptr<RequestContext> context);

  std::shared_ptr<Browser> get_browser() const;
  std::shared_ptr<Client> get_client() const;
  std::shared_ptr<RequestContext> get_request_context() const;

  // Closes the page; `force_close` skips the page's own before-unload question.
  void close_browser(bool force_close);
  // With focus, the browser's view becomes the first responder of its window (when shown there),
  // so the keys typed next go to the page; without, a view that has the keyboard gives it back
  // to its window.
  void set_focus(bool focus);
  // The browser's own view, a child of the window info's parent view; null off the UI thread.
  appkit::NSView* get_window_handle() const;
  // Gives the page the size of the browser's view.
  void was_resized();
  // What the view shows where the page has not painted yet (ARGB), as the settings' background
  // colour did at creation; the page's own canvas stays as the page has it. UI thread.
  void set_background_color(Color argb);
  // Before the page's question (its alert, confirm, prompt or before-unload question) is put to
  // the person: the page shows behind it, as it is now, and is visible to itself while it is
  // asked, whether it asked in sight or out of it. May wait a moment for the page. UI thread.
  void show_page_behind_dialog();

  double get_zoom_level() const;
  // Zoom level l shows the page at 1.2^l of its size.
  void set_zoom_level(double level);
  bool is_audio_muted() const;
  void set_audio_muted(bool muted);

  // Reports to the client's find handler, with `identifier` 1 for every search of this host.
  void find(const std::string& text, bool forward, bool match_case, bool find_next);
  void stop_finding(bool clear_selection);

  void print();
  void print_to_pdf(const std::string& path,
                    const PdfPrintSettings& settings,
                    std::shared_ptr<PdfPrintCallback> callback);
  // Opens the page's developer tools in a browser of their own (the engine's DevTools front end).
  void show_dev_tools();
  // The id of the browser's page target on the engine's DevTools endpoint (the "id" of its entry
  // in /json/list); empty before the engine made the page and after it closed. The engine gives
  // it, so a DevTools client finds this browser's page by it and never has to ask a page which
  // tab it is. It stays the same across the page's navigations, to other sites and processes too.
  std::string get_dev_tools_target_id() const;
  void start_download(const std::string& url);
  void download_image(const std::string& image_url,
                      bool is_favicon,
                      std::uint32_t max_image_size,
                      bool bypass_cache,
                      std::shared_ptr<DownloadImageCallback> callback);

 private:
  std::shared_ptr<detail::BrowserState> state_;
};

class PdfPrintCallback {
 public:
  virtual ~PdfPrintCallback() = default;
  virtual void on_pdf_print_finished(const std::string& path, bool ok) = 0;
};

// A decoded image: PNG bytes as the engine fetched them.
class Image {
 public:
  explicit Image(std::vector<std::uint8_t> png) : png_(std::move(png)) {}
  bool is_empty() const { return png_.empty(); }
  // The bytes as PNG; the scale factor is accepted for the engine's shape only.
  std::vector<std::uint8_t> get_as_png(float scale_factor, bool with_transparency) const;

 private:
  std::vector<std::uint8_t> png_;
};

class DownloadImageCallback {
 public:
  virtual ~DownloadImageCallback() = default;
  // `image` is null when nothing usable came back.
  virtual void on_download_image_finished(const std::string& image_url,
                                          int http_status_code,
                                          std::shared_ptr<Image> image) = 0;
};

}  // namespace orbitnest::cef
