// Browser, host and frame handles: each call becomes DevTools commands on the page's session,
// sent without waiting, so any thread may make them.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/cef/browser_state.h"
#include "platform/cef/bytes.h"
#include "platform/cef/client.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/windows/devtools_window.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/windows/engine_windows.h"
#include "platform/cef/windows/page_view.h"
#include "platform/cef/targets/print_dialog.h"
#include "platform/cef/request_context.h"
#include "platform/cef/task.h"
#include "platform/cef/task_loop.h"
#include "platform/cef/testing/test_engine.h"

namespace orbitnest::cef {

using namespace detail;

namespace {

testing::TestEngine* test_engine() {
  return testing::TestEngine::current();
}

// Whether the browser's first load has yet to go to its page (it goes once the page runs, with
// whatever address was asked for last). The caller holds the state's lock.
bool first_load_waiting(const BrowserState& state) {
  return !state.initial_url.empty() && !state.first_load_sent;
}

void close_page_target(const BrowserState& state) {
  if (auto pipe = connection())
    pipe->send("Target.closeTarget", {{"targetId", state.target()}}, {}, nullptr);
}

// A page whose navigation is being committed in another process has no document to ask for a
// moment: the engine refuses the close ("Not attached to an active page") and forgets it. Asked
// again, the new document is asked once it is in; one that stays out of reach for seconds is
// closed without its question rather than left open against the user's word.
constexpr int kCloseAsks = 100;
constexpr auto kCloseAskSpacing = std::chrono::milliseconds(50);

void ask_page_to_close(const std::shared_ptr<BrowserState>& state, int asks_left) {
  send_to_page(state, "Page.close", json::Value::object(),
               [state, asks_left](Result<json::Value> reply) {
                 if (reply || state->is_closed())
                   return;
                 if (asks_left <= 1)
                   return close_page_target(*state);
                 io_loop().post(std::make_shared<FunctionTask>([state, asks_left] {
                                  ask_page_to_close(state, asks_left - 1);
                                }),
                                kCloseAskSpacing);
               });
}

// What spends the user's activation and does nothing else: a field outside the document asking
// for its picker.
constexpr const char* kSpendUserActivation =
    "try { HTMLInputElement.prototype.showPicker.call(document.createElement('input')); } "
    "catch (e) {}";

std::string with_source_url(const std::string& code, const std::string& script_url) {
  return script_url.empty() ? code : code + "\n//# sourceURL=" + script_url;
}

std::string js_string(const std::string& text) {
  return json::Value(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void navigate_history(const std::shared_ptr<BrowserState>& state, int step) {
  send_to_page(state, "Page.getNavigationHistory", json::Value::object(),
               [state, step](Result<json::Value> reply) {
                 if (!reply || !reply->contains("entries"))
                   return;
                 const int index = reply->value("currentIndex", 0) + step;
                 const auto& entries = (*reply)["entries"];
                 if (index < state->history_base || index >= static_cast<int>(entries.size()))
                   return;
                 {
                   std::lock_guard lock(state->mutex);
                   state->next_transition = TransitionType::back_forward;
                 }
                 send_to_page(state, "Page.navigateToHistoryEntry",
                              {{"entryId", entries[index].value("id", 0)}});
               });
}

}  // namespace

Frame::Frame(std::shared_ptr<BrowserState> state, std::string id, bool is_main)
    : state_(std::move(state)), id_(std::move(id)), is_main_(is_main) {}

bool Frame::is_valid() const {
  return state_ && !state_->is_closed();
}

std::string Frame::get_url() const {
  std::lock_guard lock(state_->mutex);
  return state_->url;
}

std::shared_ptr<Browser> Frame::get_browser() const {
  return std::make_shared<Browser>(state_);
}

void Frame::load_url(const std::string& url) {
  if (auto* engine = test_engine())
    return engine->on_load_url(state_, url);
  std::lock_guard sending(state_->load_sending);
  {
    std::lock_guard lock(state_->mutex);
    if (first_load_waiting(*state_)) {
      state_->initial_url = url;
      return;
    }
    state_->next_transition = TransitionType::explicit_;
  }
  send_to_page(state_, "Page.navigate", {{"url", url}});
}

void Frame::execute_java_script(const std::string& code,
                                const std::string& script_url,
                                int /*start_line*/) {
  if (auto* engine = test_engine())
    return engine->on_call(state_, "execute_java_script " + code);
  send_to_page(state_, "Runtime.evaluate",
               {{"expression", with_source_url(code, script_url)},
                {"awaitPromise", false},
                {"returnByValue", false}});
}

void Frame::execute_java_script_for_user(const std::string& code,
                                         const std::string& script_url,
                                         int /*start_line*/) {
  if (auto* engine = test_engine())
    return engine->on_call(state_, "execute_java_script_for_user " + code);
  // The gesture the engine lends an evaluation lasts seconds, for any script of the page; the
  // command's script spends it before it ends. Spent from the layer's own world, where the page
  // replaced no built-in, the page cannot keep it.
  const std::string expression = fmt::format("try {{\n{}\n}} finally {{\n{}\n}}", code,
                                             kSpendUserActivation);
  post_task(ThreadId::io, std::make_shared<detail::FunctionTask>([state = state_, expression =
                                                        with_source_url(expression, script_url)] {
    const int context = state->document_engine_context;
    if (context == 0)
      return;
    send_to_page(state, "Runtime.evaluate",
                 {{"expression", expression},
                  {"contextId", context},
                  {"awaitPromise", false},
                  {"returnByValue", false},
                  {"userGesture", true}});
  }));
}

void Frame::view_source() {
  if (auto* engine = test_engine())
    engine->on_call(state_, "view_source");
  const std::string url = get_url();
  auto context = state_->context;
  on_ui([state = state_, url, context] {
    WindowInfo info;
    info.width = state->initial_width;
    info.height = state->initial_height;
    BrowserHost::create_browser(info, state->client, "view-source:" + url, {}, context);
  });
}

Browser::Browser(std::shared_ptr<BrowserState> state) : state_(std::move(state)) {}

Browser::Browser(std::shared_ptr<BrowserState> state, std::uint64_t navigation_id)
    : state_(std::move(state)), navigation_id_(navigation_id) {}

bool Browser::is_valid() const {
  return state_ && !state_->is_closed();
}

int Browser::get_identifier() const {
  return state_ ? state_->id : 0;
}

std::uint64_t Browser::get_navigation_id() const {
  if (navigation_id_ || !state_)
    return navigation_id_.value_or(0);
  std::lock_guard lock(state_->mutex);
  return state_->navigation;
}

std::shared_ptr<BrowserHost> Browser::get_host() const {
  return std::make_shared<BrowserHost>(state_);
}

std::shared_ptr<Frame> Browser::get_main_frame() const {
  return main_frame_handle(state_);
}

bool Browser::is_popup() const {
  return state_->popup;
}

bool Browser::is_same(const std::shared_ptr<Browser>& other) const {
  return other && other->state_ == state_;
}

bool Browser::can_go_back() const {
  std::lock_guard lock(state_->mutex);
  return state_->can_go_back;
}

bool Browser::can_go_forward() const {
  std::lock_guard lock(state_->mutex);
  return state_->can_go_forward;
}

void Browser::go_back() {
  if (auto* engine = test_engine())
    return engine->on_history(state_, -1);
  navigate_history(state_, -1);
}

void Browser::go_forward() {
  if (auto* engine = test_engine())
    return engine->on_history(state_, 1);
  navigate_history(state_, 1);
}

bool Browser::is_loading() const {
  std::lock_guard lock(state_->mutex);
  return state_->loading;
}

void Browser::reload() {
  if (auto* engine = test_engine())
    return engine->on_reload(state_, false);
  std::lock_guard sending(state_->load_sending);
  {
    std::lock_guard lock(state_->mutex);
    if (first_load_waiting(*state_))
      return;  // the first load is still to come
    state_->next_transition = TransitionType::reload;
  }
  send_to_page(state_, "Page.reload", {{"ignoreCache", false}});
}

void Browser::reload_ignore_cache() {
  if (auto* engine = test_engine())
    return engine->on_reload(state_, true);
  std::lock_guard sending(state_->load_sending);
  {
    std::lock_guard lock(state_->mutex);
    if (first_load_waiting(*state_))
      return;  // the first load is still to come
    state_->next_transition = TransitionType::reload;
  }
  send_to_page(state_, "Page.reload", {{"ignoreCache", true}});
}

void Browser::stop_load() {
  if (auto* engine = test_engine())
    return engine->on_call(state_, "stop_load");
  send_to_page(state_, "Page.stopLoading", json::Value::object());
}

BrowserHost::BrowserHost(std::shared_ptr<BrowserState> state) : state_(std::move(state)) {}

std::shared_ptr<Browser> BrowserHost::get_browser() const {
  return std::make_shared<Browser>(state_);
}

std::shared_ptr<Client> BrowserHost::get_client() const {
  return state_->client;
}

std::shared_ptr<RequestContext> BrowserHost::get_request_context() const {
  return state_->context;
}

void BrowserHost::close_browser(bool force_close) {
  if (auto* engine = test_engine())
    return engine->on_close_browser(state_, force_close);
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed)
      return;
    state_->close_asked = true;
  }
  if (force_close)
    close_page_target(*state_);
  else
    // Lets the page ask its before-unload question first.
    ask_page_to_close(state_, kCloseAsks);
}

void BrowserHost::set_focus(bool focus) {
  if (currently_on(ThreadId::ui) && state_->view) {
    appkit::NSView& view = *state_->view;
    if (appkit::NSWindow* window = view.window()) {
      if (focus && !view.is_hidden_or_has_hidden_ancestor())
        window->make_first_responder(&view);
      else if (!focus && window->first_responder() == &view)
        window->make_first_responder(nullptr);
    }
  }
  if (auto* engine = test_engine())
    return engine->on_call(state_, focus ? "set_focus 1" : "set_focus 0");
  if (!focus)
    return;
  // A page shown in the engine's own window takes the keyboard there too: the window gets the X
  // keyboard focus with its view (again, when the view had it already).
  if (engine_windows_on()) {
    if (currently_on(ThreadId::ui) && state_->view && state_->view->window() &&
        state_->view->window()->first_responder() == state_->view.get())
      focus_page_window(*state_, true);
    bring_focused_page_forward(state_);
    return;
  }
  send_to_page(state_, "Page.bringToFront", json::Value::object());
}

appkit::NSView* BrowserHost::get_window_handle() const {
  return currently_on(ThreadId::ui) ? state_->view.get() : nullptr;
}

void BrowserHost::was_resized() {
  if (!currently_on(ThreadId::ui) || !state_->view)
    return;
  const auto frame = state_->view->frame();
  if (auto* engine = test_engine()) {
    const int width = static_cast<int>(frame.width);
    const int height = static_cast<int>(frame.height);
    {
      std::lock_guard lock(state_->mutex);
      state_->viewport_width = width;
      state_->viewport_height = height;
    }
    // The engine takes its own lock: never while holding the browser's.
    return engine->on_call(state_, fmt::format("was_resized {}x{}", width, height));
  }
  set_viewport(state_, static_cast<int>(frame.width), static_cast<int>(frame.height));
}

void BrowserHost::set_background_color(Color argb) {
  if (!currently_on(ThreadId::ui) || state_->background_color == argb)
    return;
  state_->background_color = argb;
  if (auto* view = dynamic_cast<PageView*>(state_->view.get()))
    view->show_background(argb);
}

void BrowserHost::show_page_behind_dialog() {
  if (!currently_on(ThreadId::ui) || test_engine() != nullptr)
    return;
  detail::show_page_behind_dialog(state_);
}

double BrowserHost::get_zoom_level() const {
  std::lock_guard lock(state_->mutex);
  return state_->zoom_level;
}

void BrowserHost::set_zoom_level(double level) {
  if (auto* engine = test_engine()) {
    {
      std::lock_guard lock(state_->mutex);
      state_->zoom_level = level;
    }
    return engine->on_call(state_, fmt::format("set_zoom_level {:g}", level));
  }
  set_zoom(state_, level);
}

bool BrowserHost::is_audio_muted() const {
  std::lock_guard lock(state_->mutex);
  return state_->muted;
}

// The engine has no per-page mute here: the page's media elements are muted instead, now and
// whenever the page adds one.
void BrowserHost::set_audio_muted(bool muted) {
  {
    std::lock_guard lock(state_->mutex);
    state_->muted = muted;
  }
  if (auto* engine = test_engine())
    return engine->on_call(state_, muted ? "set_audio_muted 1" : "set_audio_muted 0");
  const std::string flag = muted ? "true" : "false";
  send_to_page(
      state_, "Runtime.evaluate",
      {{"expression", "(() => { const m = " + flag +
                          "; document.querySelectorAll('audio,video').forEach(e => e.muted = m);"
                          " if (!window.__obMuteWatch) { window.__obMuteWatch = true;"
                          " document.addEventListener('play', e => { if (window.__obMuted) "
                          "e.target.muted = true; }, true); }"
                          " window.__obMuted = m; })()"}});
}

void BrowserHost::find(const std::string& text, bool forward, bool match_case, bool find_next) {
  if (auto* engine = test_engine())
    return engine->on_call(
        state_, fmt::format("find {:d} {:d} {:d} {}", forward, match_case, find_next, text));
  bool fresh = true;
  {
    std::lock_guard lock(state_->mutex);
    fresh = !find_next || text != state_->last_find_text;
    state_->last_find_text = text;
  }
  // In a window of its own the page has no keyboard while the find bar has it, and would show
  // its match as an inactive selection: it is drawn as the page's own while the find goes on.
  if (engine_windows_on())
    send_to_page(state_, "Emulation.setFocusEmulationEnabled", {{"enabled", true}});
  // Counts the matches in the page's text and moves the selection to the next one. A new search
  // starts at the first match at or after the top of the view, passing over those above it one
  // by one so that the page can say which match it stopped at; the view stays where it was
  // unless that match lies below it.
  const std::string script = fmt::format(
      "(() => {{ const needle = {0}; const cs = {1}; const back = {2}; const fresh = {3};"
      " const hay = document.body ? document.body.innerText : '';"
      " const h = cs ? hay : hay.toLowerCase(); const n = cs ? needle : needle.toLowerCase();"
      " let count = 0; if (n.length) for (let i = h.indexOf(n); i >= 0; i = h.indexOf(n, i + "
      "n.length)) count++;"
      " const sel = getSelection();"
      " const place = () => sel.rangeCount ? sel.getRangeAt(0).getBoundingClientRect() : null;"
      " let found = false; let ordinal = 0;"
      " if (n.length && fresh) {{ const x = scrollX; const y = scrollY;"
      " sel.removeAllRanges(); found = window.find(needle, cs, false, true); ordinal = 1;"
      " for (let r = place(); found && ordinal < count && r && r.top + scrollY < y - 1; r = place())"
      " {{ found = window.find(needle, cs, false, true); ordinal++; }}"
      " if (ordinal > 1) {{ scrollTo(x, y); const r = place();"
      " if (r && (r.top < 0 || r.bottom > innerHeight)) {{"
      " const node = sel.getRangeAt(0).startContainer;"
      " (node.nodeType === 1 ? node : node.parentElement).scrollIntoView({{block: 'center'}}); }} }}"
      " }} else if (n.length) {{ found = window.find(needle, cs, back, true); }}"
      " let rect = null; if (found && sel.rangeCount) {{ const r = place();"
      " rect = [r.x, r.y, r.width, r.height]; }}"
      " return {{count, rect, ordinal}}; }})()",
      js_string(text), match_case ? "true" : "false", forward ? "false" : "true",
      fresh ? "true" : "false");
  auto state = state_;
  const int step = forward ? 1 : -1;
  send_to_page(
      state_, "Runtime.evaluate", {{"expression", script}, {"returnByValue", true}},
      [state, fresh, step](Result<json::Value> reply) {
        int count = 0;
        int ordinal = 0;
        appkit::NSRect rect;
        if (reply && reply->contains("result") && (*reply)["result"].contains("value")) {
          const auto& value = (*reply)["result"]["value"];
          count = value.value("count", 0);
          ordinal = value.value("ordinal", 0);
          if (value.contains("rect") && value["rect"].is_array() && value["rect"].size() == 4)
            rect = {value["rect"][0].get<double>(), value["rect"][1].get<double>(),
                    value["rect"][2].get<double>(), value["rect"][3].get<double>()};
        }
        int active = 0;
        {
          // The page answers in the order it was asked: a new search sets the match it stopped
          // at, each step after it moves on from the answer before.
          std::lock_guard lock(state->mutex);
          if (count <= 0)
            state->find_active = 0;
          else if (fresh)
            state->find_active = std::clamp(ordinal, 1, count);
          else
            state->find_active = ((state->find_active - 1 + step) % count + count) % count + 1;
          active = state->find_active;
        }
        on_ui([state, count, rect, active] {
          if (auto handler = state->client ? state->client->get_find_handler() : nullptr)
            handler->on_find_result(std::make_shared<Browser>(state), 1, count, rect, active, true);
        });
      });
}

void BrowserHost::stop_finding(bool clear_selection) {
  {
    std::lock_guard lock(state_->mutex);
    state_->last_find_text.clear();
    state_->find_active = 0;
  }
  if (auto* engine = test_engine())
    return engine->on_call(state_, clear_selection ? "stop_finding 1" : "stop_finding 0");
  if (clear_selection)
    send_to_page(state_, "Runtime.evaluate", {{"expression", "getSelection().removeAllRanges()"}});
  if (engine_windows_on())
    send_to_page(state_, "Emulation.setFocusEmulationEnabled", {{"enabled", false}});
}

// The engine's print dialog shows over the page in the page's own window; headless, the engine
// has none to show.
void BrowserHost::print() {
  if (auto* engine = test_engine())
    return engine->on_call(state_, "print");
  show_print_dialog(state_);
}

void BrowserHost::print_to_pdf(const std::string& path,
                               const PdfPrintSettings& settings,
                               std::shared_ptr<PdfPrintCallback> callback) {
  if (auto* engine = test_engine())
    return engine->on_print_to_pdf(state_, path, std::move(callback));
  send_to_page(state_, "Page.printToPDF",
               {{"scale", settings.scale},
                {"printBackground", settings.print_background},
                {"landscape", settings.landscape}},
               [path, callback](Result<json::Value> reply) {
                 bool ok = false;
                 if (reply && reply->contains("data")) {
                   const auto bytes = decode_base64((*reply)["data"].get<std::string>());
                   ok = bytes && write_file(path, *bytes);
                 }
                 if (callback)
                   callback->on_pdf_print_finished(path, ok);
               });
}

// The engine's own DevTools front end, in a window of its own, connected through the DevTools
// port (without one there is nothing to connect to).
void BrowserHost::show_dev_tools() {
  if (auto* engine = test_engine())
    return engine->on_call(state_, "show_dev_tools");
  const int port = remote_debugging_port();
  if (port <= 0 || !connection())
    return;
  auto state = state_;
  on_ui([state, port] {
    open_devtools_window(state->target(),
                         "devtools://devtools/bundled/devtools_app.html?ws=127.0.0.1:" +
                             std::to_string(port) + "/devtools/page/" + state->target(),
                         state->context);
  });
}

std::string BrowserHost::get_dev_tools_target_id() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed ? std::string() : state_->target_id;
}

void BrowserHost::start_download(const std::string& url) {
  if (auto* engine = test_engine())
    return engine->on_call(state_, "start_download " + url);
  send_to_page(
      state_, "Runtime.evaluate",
      {{"expression", "(() => { const a = document.createElement('a'); a.href = " + js_string(url) +
                          "; a.download = ''; document.documentElement.appendChild(a);"
                          " a.click(); a.remove(); })()"}});
}

namespace {

// One image download: fetched by the engine's network stack for the page (its context and
// cookies, and no cross-origin rule, as a page's own icon is loaded), then decoded by the
// page's image decoder into PNG, scaled down to the largest size asked for.
struct ImageFetch : std::enable_shared_from_this<ImageFetch> {
  std::shared_ptr<BrowserState> state;
  std::string url;
  std::uint32_t max_size = 0;
  std::shared_ptr<DownloadImageCallback> callback;
  int status = 0;
  std::string stream;
  std::vector<std::uint8_t> bytes;

  // On the io thread: the callback hands its result to the UI thread itself.
  void finish(std::shared_ptr<Image> image) {
    if (callback)
      callback->on_download_image_finished(url, status, std::move(image));
  }

  void read() {
    auto self = shared_from_this();
    send_to_page(state, "IO.read", {{"handle", stream}, {"size", 1 << 20}},
                 [self](Result<json::Value> reply) {
                   if (!reply)
                     return self->finish(nullptr);
                   const std::string data = reply->value("data", "");
                   if (reply->value("base64Encoded", false)) {
                     auto chunk = decode_base64(data);
                     if (!chunk)
                       return self->finish(nullptr);
                     self->bytes.insert(self->bytes.end(), chunk->begin(), chunk->end());
                   } else {
                     self->bytes.insert(self->bytes.end(), data.begin(), data.end());
                   }
                   if (!reply->value("eof", false))
                     return self->read();
                   send_to_page(self->state, "IO.close", {{"handle", self->stream}});
                   self->decode();
                 });
  }

  void decode() {
    auto self = shared_from_this();
    const std::string script = fmt::format(
        "(async () => {{ try {{"
        " const raw = atob('{0}'); const b = new Uint8Array(raw.length);"
        " for (let i = 0; i < raw.length; i++) b[i] = raw.charCodeAt(i);"
        " const bitmap = await createImageBitmap(new Blob([b]));"
        " const limit = {1}; let w = bitmap.width, h = bitmap.height;"
        " if (limit > 0 && (w > limit || h > limit)) {{ const f = limit / Math.max(w, h);"
        " w = Math.max(1, Math.round(w * f)); h = Math.max(1, Math.round(h * f)); }}"
        " const canvas = new OffscreenCanvas(w, h);"
        " canvas.getContext('2d').drawImage(bitmap, 0, 0, w, h);"
        " const png = new Uint8Array(await (await canvas.convertToBlob({{type: 'image/png'}}))"
        ".arrayBuffer());"
        " let s = ''; for (let i = 0; i < png.length; i += 32768)"
        " s += String.fromCharCode(...png.subarray(i, i + 32768));"
        " return btoa(s); }} catch (e) {{ return ''; }} }})()",
        encode_base64(bytes), max_size);
    send_to_page(state, "Runtime.evaluate",
                 {{"expression", script}, {"awaitPromise", true}, {"returnByValue", true}},
                 [self](Result<json::Value> reply) {
                   std::shared_ptr<Image> image;
                   if (reply && reply->contains("result") && (*reply)["result"].contains("value") &&
                       (*reply)["result"]["value"].is_string()) {
                     auto png = decode_base64((*reply)["result"]["value"].get<std::string>());
                     if (png && !png->empty())
                       image = std::make_shared<Image>(std::move(*png));
                   }
                   self->finish(std::move(image));
                 });
  }
};

}  // namespace

void BrowserHost::download_image(const std::string& image_url,
                                 bool /*is_favicon*/,
                                 std::uint32_t max_image_size,
                                 bool bypass_cache,
                                 std::shared_ptr<DownloadImageCallback> callback) {
  if (auto* engine = test_engine())
    return engine->on_download_image(state_, image_url, std::move(callback));
  auto fetch = std::make_shared<ImageFetch>();
  fetch->state = state_;
  fetch->url = image_url;
  fetch->max_size = max_image_size;
  fetch->callback = std::move(callback);
  send_to_page(
      state_, "Network.loadNetworkResource",
      {{"frameId", state_->target()},
       {"url", image_url},
       {"options", {{"disableCache", bypass_cache}, {"includeCredentials", true}}}},
      [fetch](Result<json::Value> reply) {
        if (!reply || !reply->contains("resource"))
          return fetch->finish(nullptr);
        const auto& resource = (*reply)["resource"];
        fetch->status = resource.value("httpStatusCode", 0);
        fetch->stream = resource.value("stream", "");
        if (!resource.value("success", false) || fetch->stream.empty() || fetch->status >= 400) {
          if (!fetch->stream.empty())
            send_to_page(fetch->state, "IO.close", {{"handle", fetch->stream}});
          return fetch->finish(nullptr);
        }
        fetch->read();
      });
}

std::vector<std::uint8_t> Image::get_as_png(float /*scale_factor*/,
                                            bool /*with_transparency*/) const {
  return png_;
}

}  // namespace orbitnest::cef
