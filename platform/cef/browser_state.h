#pragma once

// The engine-side record of one browser: its page target and DevTools session, its client and
// context, its view, and what the layer keeps track of to turn the page's DevTools events into
// handler calls. Internal to platform/cef.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/draw/kept_picture.h"
#include "platform/appkit/foundation.h"
#include "platform/cef/client.h"
#include "platform/cef/windows/picture_spacing.h"
#include "platform/json/json.h"

namespace orbitnest::appkit {
class NSView;
}

namespace orbitnest::cef {
class Client;
class RequestContext;
}  // namespace orbitnest::cef

namespace orbitnest::cef::detail {

// The isolated world of the layer's page script and the binding it reports through: the page
// can neither see nor call either.
inline constexpr const char* kEngineWorld = "__ob_engine_world";
inline constexpr const char* kEngineBinding = "__obEngineReport";
// The page channel's world and the binding its script sends through; likewise out of the page's
// reach.
inline constexpr const char* kChannelWorld = "__ob_channel_world";
inline constexpr const char* kChannelBinding = "__obChannelSend";
// The most a pop-up widget's report may hold: 2,000 choices of 200 characters.
inline constexpr std::size_t kLargestPopupReport = 4 * 1024 * 1024;

// An execution context of the page channel's world: the frame it belongs to, as the engine
// reported it when it made the context.
struct ChannelContext {
  std::string origin;
  bool main_frame = false;
};

struct EngineWindow;

// An execution context of a frame's own world (the page's scripts' world): the origin the engine
// gave it and whether it is the main frame's.
struct PageWorldContext {
  std::string origin;
  bool main_frame = false;
};

struct WindowOpenRequest {
  std::string url;
  std::string name;
  std::vector<std::string> features;
  bool user_gesture = false;
};

struct BrowserState : std::enable_shared_from_this<BrowserState> {
  int id = 0;
  bool popup = false;
  // Dropped on the UI thread after the browser's close report.
  std::shared_ptr<Client> client;
  std::shared_ptr<RequestContext> context;
  std::string browser_context_id;
  // The developer tools' front end rather than a web page.
  bool devtools_front_end = false;
  // The engine's window of the page is known by the address it starts at, and looked for from
  // before the engine makes it: the page loads its own address without waiting for it.
  bool window_known_by_start = false;
  int initial_width = 0;
  int initial_height = 0;
  // What the view shows until the page paints (ARGB); 0 is white. UI thread.
  Color background_color = 0;
  // UI thread only.
  appkit::Ref<appkit::NSView> view;
  // The engine's own window that shows the page in its view; none while the view shows frames.
  std::shared_ptr<EngineWindow> window;
  // The page is on its way out of a window it shares into one of its own; or the engine would not
  // move it (it then waits for the window to be free).
  bool moving_to_own_window = false;
  // Made as a tab of a window the engine has: held until the page is in its window.
  std::shared_ptr<void> windows_hold;
  bool own_window_refused = false;
  // The page was brought to the front in its window once it had loaded there and had the
  // keyboard (see `bring_focused_page_forward`).
  bool brought_forward_after_load = false;
  // A dialog of the page's is open (its window is hidden meanwhile).
  bool dialog_shown = false;
  // A picture of the page taken while it loaded out of sight (JPEG), until it is drawn in sight
  // (unseen_page_pictures.h), the document it shows (as `navigation`), and when such pictures
  // were taken. UI thread only.
  std::shared_ptr<const std::vector<std::uint8_t>> unseen_picture;
  std::uint64_t unseen_picture_navigation = 0;
  PictureSpacing unseen_picture_spacing;
  // The picture of the page's window taken as the page last went out of sight, what the page
  // looked like then (its document as `navigation`, its zoom and scale), and the number of the
  // last picture asked for (switch_pictures.h). UI thread only.
  std::shared_ptr<const appkit::draw::KeptPicture> left_picture;
  std::uint64_t left_picture_look_navigation = 0;
  double left_picture_look_zoom = 0;
  double left_picture_look_scale = 0;
  std::uint64_t left_picture_number = 0;

  // Held while the viewport is read and sent, so that sends go out in the order of the reads.
  std::mutex viewport_sending;
  // Held while a load is decided and sent: the first load goes out from the io thread as a load
  // asked for on the UI thread finds it gone, and the engine keeps the one it was sent last.
  std::mutex load_sending;

  mutable std::mutex mutex;  // guards everything below
  // What a browser the application asked for loads first; empty for popups. A load the
  // application asks for before the page runs takes its place, so the page loads only what was
  // asked last.
  std::string initial_url;
  // The application asked for a blank page: the engine's own start page is that page's load.
  bool asked_for_blank = false;
  // Whether the first load has gone to the page; loads asked for afterwards go at once.
  bool first_load_sent = false;
  std::string target_id;
  std::string session_id;
  bool attached = false;
  bool closed = false;
  // The browser asked the page to close (the page may still refuse): its going is no news.
  bool close_asked = false;
  std::string url;
  // The document the main frame shows, numbered across every browser (0 before the first).
  std::uint64_t navigation = 0;
  // Its title as last reported; none until the document reported one.
  std::optional<std::string> title;
  bool loading = false;
  bool can_go_back = false;
  bool can_go_forward = false;
  // History entries below this index are the layer's own blank start page.
  int history_base = 0;
  double zoom_level = 0;
  bool muted = false;
  int viewport_width = 0;
  int viewport_height = 0;
  // The page shows in a window of the engine's own (the window's size is the viewport).
  bool window_shown = false;
  bool metrics_overridden = false;
  // The scale the page in its window is drawn at, the screen's times the zoom, when that is not
  // the scale the engine started with; as last asked (0: the engine's own).
  double window_scale = 0;

  // Io thread only: the state of the main frame's current navigation.
  bool holding_initial_blank = false;
  // The execution context of the layer's page script in the main frame's current document: its
  // reports count only from there (0: none yet), so a report of a page that has been left is
  // never taken for one of the page shown.
  int document_engine_context = 0;
  // A main-frame navigation to another document has started and not committed. A page coming
  // back from the back/forward cache makes its worlds and reports before it commits: that
  // context's reports wait for the commit, and go out as the new document's.
  bool document_pending = false;
  int incoming_engine_context = 0;
  std::vector<json::Value> incoming_reports;
  // Until the first document of the browser's own address commits, the view keeps its
  // background rather than the blank start page's white.
  bool showing_start_blank = false;
  bool committed = false;
  bool load_end_sent = false;
  bool failed = false;
  int main_status = 0;
  // The main frame's document is a PDF: the engine's viewer shows it, and names it.
  bool document_is_pdf = false;
  TransitionType next_transition = TransitionType::link;
  std::map<std::string, std::string> document_requests;  // request id -> url
  std::set<int> engine_world_contexts;
  std::map<int, ChannelContext> channel_contexts;       // execution context id -> its frame
  std::map<int, PageWorldContext> page_world_contexts;  // execution context id -> its frame
  std::optional<WindowOpenRequest> last_window_open;
  // The page's pop-up widget reports, numbered as they arrive: only the newest one may show, and
  // none that came before a menu of the page closed.
  std::uint64_t popup_reports = 0;
  std::uint64_t popups_settled_through = 0;
  // The last time the user pressed a key, a button or the screen in the page (as its own script
  // saw it, whoever delivered the input): what a page opens in a new tab or window needs it.
  std::chrono::steady_clock::time_point last_user_input{};
  std::string last_find_text;
  int find_active = 0;

  std::string session() const {
    std::lock_guard lock(mutex);
    return session_id;
  }
  std::string target() const {
    std::lock_guard lock(mutex);
    return target_id;
  }
  bool is_closed() const {
    std::lock_guard lock(mutex);
    return closed;
  }
};

// Commands to the browser's page; dropped once the browser has closed.
void send_to_page(const std::shared_ptr<BrowserState>& state,
                  const std::string& method,
                  json::Value params,
                  std::function<void(Result<json::Value>)> on_reply = nullptr);

std::shared_ptr<BrowserState> browser_by_target(const std::string& target_id);
// The browsers open now (taken out of the registry's lock, so that their handlers may call in).
std::vector<std::shared_ptr<BrowserState>> open_browsers();
// The session of some open page in that browser context ("" is the engine's profile); empty
// when the context shows no page.
std::string page_session_in_context(const std::string& browser_context_id);
std::shared_ptr<BrowserState> browser_by_session(const std::string& session_id);

// A browser's record, its view added to the window info's parent view.
std::shared_ptr<BrowserState> new_browser_state(std::shared_ptr<Client> client,
                                                std::shared_ptr<RequestContext> context,
                                                const WindowInfo& info,
                                                const BrowserSettings& settings,
                                                bool popup);

// As BrowserHost::create_browser, for the developer tools' front end at `url`
// (`devtools_front_end`).
bool create_devtools_front_end(const WindowInfo& window_info,
                               std::shared_ptr<Client> client,
                               const std::string& url,
                               std::shared_ptr<RequestContext> context);

// Pops a context menu's model up as a toolkit menu over the browser's view; gives the chosen
// item's command id, or -1 when none was chosen.
int run_context_menu(const MenuModel& model, const ContextMenuParams& params, appkit::NSView* view);

// The browser is gone: its client hears so (do_close, then on_before_close, its view taken off
// between) and is let go, its last call. UI thread.
void report_closed(const std::shared_ptr<BrowserState>& state);

std::shared_ptr<Browser> browser_handle(const std::shared_ptr<BrowserState>& state);
// A handle about one document of the main frame: what a report of that document comes with.
std::shared_ptr<Browser> browser_handle(const std::shared_ptr<BrowserState>& state,
                                        std::uint64_t navigation_id);
// The main frame's current document.
std::uint64_t current_navigation(const BrowserState& state);
// A new document committed in the main frame: it gets the next number, and no title yet.
std::uint64_t begin_document(BrowserState& state);
std::shared_ptr<Frame> main_frame_handle(const std::shared_ptr<BrowserState>& state);

// The page's viewport in view points, and its zoom level; applied as device metrics.
void set_viewport(const std::shared_ptr<BrowserState>& state, int width, int height);
void set_zoom(const std::shared_ptr<BrowserState>& state, double level);
// Sends the page its viewport and zoom as they are now.
void apply_viewport(const std::shared_ptr<BrowserState>& state);

// Posts `body` to the UI thread; it runs only while the engine runs.
void on_ui(std::function<void()> body);

// The request filter and sign-in questions of a page (io thread).
// `received` is when the pause reached this process; `session_id` is the session that paused the
// request (a frame of another site has its own), the page's when empty.
void handle_request_paused(const std::shared_ptr<BrowserState>& state,
                           const json::Value& params,
                           std::chrono::steady_clock::time_point received,
                           const std::string& session_id = {});
void handle_auth_required(const std::shared_ptr<BrowserState>& state,
                          const json::Value& params,
                          const std::string& session_id = {});

// Sets a context's (empty: the engine's global one) permissions to the browser's starting
// answers, before any page of it runs: the engine then asks nothing itself.
void start_permissions(const std::string& browser_context_id);
// The context goes: nothing is set in it any more.
void stop_permissions(const std::string& browser_context_id);
// Every started context drops the answers given since and is set as it started.
void forget_permission_answers_of_every_context();
// Permission questions of a page's frames (io thread). A question is known by the execution
// context it came from: the origin that asks is the one the engine gave that context.
// Runtime.executionContextCreated's context and Runtime.executionContextDestroyed's id.
void note_page_world_context(const std::shared_ptr<BrowserState>& state,
                             const json::Value& context);
void forget_page_world_context(const std::shared_ptr<BrowserState>& state, int context_id);
// Runtime.bindingCalled for the permission script's binding.
void handle_permission_request(const std::shared_ptr<BrowserState>& state,
                               const json::Value& binding_call);

// Downloads, reported on the browser-wide session (io thread).
void start_downloads(const std::string& browser_context_id);
void handle_download_will_begin(const json::Value& params);
void handle_download_progress(const json::Value& params);
void stop_downloads();

// The engine's network error code for a DevTools error text ("net::ERR_ABORTED" -> -3).
int network_error_code(std::string_view error_text);

}  // namespace orbitnest::cef::detail
