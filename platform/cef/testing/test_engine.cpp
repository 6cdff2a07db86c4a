#include "platform/cef/testing/test_engine.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "platform/appkit/view.h"
#include "platform/cef/browser_state.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/task_loop.h"

namespace orbitnest::cef::testing {

using detail::BrowserState;

namespace {

std::atomic<TestEngine*> g_current{nullptr};

void post_ui(std::function<void()> body) {
  detail::ui_loop().post(std::make_shared<detail::FunctionTask>(std::move(body)),
                         std::chrono::milliseconds(0));
}

class AnswerCallback : public JsDialogCallback {
 public:
  AnswerCallback(std::shared_ptr<DialogAnswer> answer, std::function<void(bool)> then = nullptr)
      : answer_(std::move(answer)), then_(std::move(then)) {}
  void cont(bool success, const std::string& user_input) override {
    if (answer_->answered)
      return;
    answer_->answered = true;
    answer_->success = success;
    answer_->user_input = user_input;
    if (then_)
      then_(success);
  }

 private:
  std::shared_ptr<DialogAnswer> answer_;
  std::function<void(bool)> then_;
};

class PermissionCallback : public PermissionPromptCallback {
 public:
  explicit PermissionCallback(std::shared_ptr<PermissionAnswer> answer)
      : answer_(std::move(answer)) {}
  void cont(PermissionResult result) override {
    if (answer_->answered)
      return;
    answer_->answered = true;
    answer_->result = result;
  }

 private:
  std::shared_ptr<PermissionAnswer> answer_;
};

class TestBeforeDownload : public BeforeDownloadCallback {
 public:
  explicit TestBeforeDownload(std::shared_ptr<TestDownload> download)
      : download_(std::move(download)) {}
  void cont(const std::string& download_path, bool /*show_dialog*/) override {
    if (download_->path_chosen)
      return;
    download_->path_chosen = true;
    download_->item.full_path = download_path.empty() ? download_->item.suggested_file_name
                                                      : download_path;
  }

 private:
  std::shared_ptr<TestDownload> download_;
};

class TestDownloadCallback : public DownloadItemCallback {
 public:
  explicit TestDownloadCallback(std::shared_ptr<TestDownload> download)
      : download_(std::move(download)) {}
  void cancel() override { ++download_->cancel_requests; }
  void pause() override { ++download_->pause_requests; }
  void resume() override { ++download_->resume_requests; }

 private:
  std::shared_ptr<TestDownload> download_;
};

std::atomic<std::uint32_t> g_next_download_id{1};

}  // namespace

struct TestEngine::Record {
  std::shared_ptr<BrowserState> state;
  std::string initial_url;
  WindowInfo info;
  std::vector<std::string> calls;
  // The loads of the page, and where in them it is.
  std::vector<std::string> history;
  int history_index = -1;
  // Where a back or forward load asked for lands, once it commits.
  int history_target = -1;
  bool created = false;
  std::shared_ptr<DialogAnswer> before_unload;
  std::string before_unload_message;
  std::string pdf_path;
  std::shared_ptr<PdfPrintCallback> pdf_callback;
  std::vector<std::pair<std::string, std::shared_ptr<DownloadImageCallback>>> image_downloads;
};

TestEngine::TestEngine() : TestEngine(Options{}) {}

TestEngine::TestEngine(Options options)
    : options_(options), clock_(options.start_unix_ms) {
  if (!detail::open_test_loop())
    throw std::logic_error("the test engine cannot run beside a real engine");
  TestEngine* expected = nullptr;
  if (!g_current.compare_exchange_strong(expected, this)) {
    detail::close_test_loop();
    throw std::logic_error("a test engine exists already");
  }
  loop_start_ = detail::ui_loop().now();
}

TestEngine::~TestEngine() {
  g_current = nullptr;
  detail::close_test_loop();
  // Browsers still open end with the engine; their views leave their windows.
  // A client usually holds its browser, which holds the client: dropping the
  // clients breaks that cycle. They are released after the locks, as a
  // client's end may reach back into its browser.
  std::vector<std::shared_ptr<Client>> clients;
  {
    std::lock_guard lock(mutex_);
    for (auto& record : records_) {
      std::lock_guard state_lock(record->state->mutex);
      record->state->closed = true;
      clients.push_back(std::move(record->state->client));
    }
  }
  clients.clear();
}

TestEngine* TestEngine::current() {
  return g_current.load();
}

// --- The UI loop and the clock.

void TestEngine::run_until_idle() {
  while (detail::ui_loop().has_due_task())
    detail::ui_loop().run_due();
}

void TestEngine::advance_clock(std::int64_t ms) {
  if (ms < 0)
    ms = 0;
  auto& loop = detail::ui_loop();
  const auto target = loop.now() + std::chrono::milliseconds(ms);
  loop.advance_to(target, [this](std::chrono::steady_clock::time_point time) {
    const auto since_start =
        std::chrono::duration_cast<std::chrono::milliseconds>(time - loop_start_).count();
    clock_.advance_ms(since_start - clock_.elapsed_ms());
  });
  run_until_idle();
}

std::int64_t TestEngine::elapsed_ms() const {
  return clock_.elapsed_ms();
}

std::uint64_t TestEngine::now_unix_ms() const {
  return clock_.unix_ms();
}

std::size_t TestEngine::pending_tasks() const {
  return detail::ui_loop().size();
}

int TestEngine::quit_requests() const {
  std::lock_guard lock(mutex_);
  return quit_requests_;
}

int TestEngine::permission_answers_forgotten() const {
  std::lock_guard lock(mutex_);
  return permission_answers_forgotten_;
}

int TestEngine::shutdown_requests() const {
  std::lock_guard lock(mutex_);
  return shutdown_requests_;
}

// --- Browsers.

std::shared_ptr<TestEngine::Record> TestEngine::record_of(
    const std::shared_ptr<BrowserState>& state) const {
  std::lock_guard lock(mutex_);
  for (const auto& record : records_)
    if (record->state == state)
      return record;
  return nullptr;
}

std::shared_ptr<TestEngine::Record> TestEngine::record_of(
    const std::shared_ptr<Browser>& browser) const {
  auto record = browser ? record_of(browser->state()) : nullptr;
  if (!record)
    throw std::invalid_argument("not a browser of the test engine");
  return record;
}

std::vector<std::shared_ptr<Browser>> TestEngine::created_browsers() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Browser>> browsers;
  for (const auto& record : records_)
    browsers.push_back(detail::browser_handle(record->state));
  return browsers;
}

std::vector<std::shared_ptr<Browser>> TestEngine::open_browsers() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Browser>> browsers;
  for (const auto& record : records_)
    if (record->created && !record->state->is_closed())
      browsers.push_back(detail::browser_handle(record->state));
  return browsers;
}

std::shared_ptr<Browser> TestEngine::browser_by_id(int id) const {
  std::lock_guard lock(mutex_);
  for (const auto& record : records_)
    if (record->state->id == id)
      return detail::browser_handle(record->state);
  return nullptr;
}

std::string TestEngine::initial_url(const std::shared_ptr<Browser>& browser) const {
  return record_of(browser)->initial_url;
}

WindowInfo TestEngine::window_info(const std::shared_ptr<Browser>& browser) const {
  return record_of(browser)->info;
}

std::shared_ptr<Client> TestEngine::client_of(const std::shared_ptr<Browser>& browser) const {
  return record_of(browser)->state->client;
}

std::shared_ptr<RequestContext> TestEngine::context_of(
    const std::shared_ptr<Browser>& browser) const {
  return record_of(browser)->state->context;
}

std::size_t TestEngine::pending_creations() const {
  std::lock_guard lock(mutex_);
  return pending_creations_.size();
}

void TestEngine::complete_pending_creations() {
  std::vector<std::shared_ptr<Record>> waiting;
  {
    std::lock_guard lock(mutex_);
    waiting.swap(pending_creations_);
  }
  for (auto& record : waiting)
    post_ui([this, record] { after_created(record); });
  run_until_idle();
}

std::vector<std::shared_ptr<RequestContext>> TestEngine::created_contexts() const {
  std::lock_guard lock(mutex_);
  return contexts_;
}

void TestEngine::after_created(const std::shared_ptr<Record>& record) {
  {
    std::lock_guard lock(mutex_);
    if (record->created)
      return;
    record->created = true;
  }
  auto state = record->state;
  {
    std::lock_guard lock(state->mutex);
    if (state->closed)
      return;
    state->attached = true;
    // Made as the engine makes them: 32 hexadecimal digits, one id for each page.
    state->target_id = fmt::format("{:032X}", state->id);
  }
  if (auto handler = state->client ? state->client->get_life_span_handler() : nullptr)
    handler->on_after_created(detail::browser_handle(state));
  const std::string& url = record->initial_url;
  if (options_.complete_loads && !url.empty() && url != "about:blank")
    post_navigation(state, url, TransitionType::explicit_);
}

// --- Recorded calls.

std::vector<std::string> TestEngine::calls(const std::shared_ptr<Browser>& browser) const {
  auto record = record_of(browser);
  std::lock_guard lock(mutex_);
  return record->calls;
}

std::vector<std::string> TestEngine::calls_named(const std::shared_ptr<Browser>& browser,
                                                 std::string_view name) const {
  std::vector<std::string> arguments;
  for (const auto& line : calls(browser)) {
    if (line == name)
      arguments.emplace_back();
    else if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ' ')
      arguments.push_back(line.substr(name.size() + 1));
  }
  return arguments;
}

void TestEngine::clear_calls(const std::shared_ptr<Browser>& browser) {
  auto record = record_of(browser);
  std::lock_guard lock(mutex_);
  record->calls.clear();
}

// --- Events.

void TestEngine::deliver(const std::shared_ptr<Browser>& browser,
                         std::function<void(Client&)> body) {
  if (!browser || !record_of(browser->state()))
    throw std::invalid_argument("not a browser of the test engine");
  post_ui([state = browser->state(), body = std::move(body)] {
    if (!state->client || state->is_closed())
      return;
    body(*state->client);
  });
}

void TestEngine::post_navigation(const std::shared_ptr<BrowserState>& state,
                                 std::string url,
                                 TransitionType transition) {
  post_ui([this, state, url = std::move(url), transition] {
    navigate(state, url, 200, {}, transition);
  });
}

// Posts each step of a load on its own, so that whatever the code posts between them runs
// between them, as it would with the engine.
void TestEngine::navigate(const std::shared_ptr<BrowserState>& state,
                          const std::string& url,
                          int status,
                          const std::string& title,
                          TransitionType transition) {
  auto record = record_of(state);
  if (!record)
    return;
  auto browser = detail::browser_handle(state);
  deliver(browser, [state](Client& client) {
    bool back, forward;
    {
      std::lock_guard lock(state->mutex);
      state->loading = true;
      back = state->can_go_back;
      forward = state->can_go_forward;
    }
    if (auto handler = client.get_load_handler())
      handler->on_loading_state_change(detail::browser_handle(state), true, back, forward);
  });
  fire_loading_progress_later(browser, 0.1);
  deliver(browser, [this, state, record, url, transition](Client& client) {
    {
      std::lock_guard lock(mutex_);
      auto& history = record->history;
      int& index = record->history_index;
      if (transition == TransitionType::back_forward) {
        int target = record->history_target;
        if (target < 0 || target >= static_cast<int>(history.size()) || history[target] != url) {
          target = -1;
          for (int near : {index - 1, index + 1})
            if (near >= 0 && near < static_cast<int>(history.size()) && history[near] == url)
              target = near;
        }
        if (target >= 0) {
          index = target;
        } else {
          history.resize(index + 1);
          history.push_back(url);
          ++index;
        }
      } else if (transition == TransitionType::reload && index >= 0) {
        history[index] = url;
      } else {
        history.resize(index + 1);
        history.push_back(url);
        ++index;
      }
      record->history_target = -1;
    }
    {
      std::lock_guard lock(state->mutex);
      state->url = url;
      state->committed = true;
    }
    detail::begin_document(*state);
    auto browser = detail::browser_handle(state);
    auto frame = detail::main_frame_handle(state);
    if (auto handler = client.get_display_handler())
      handler->on_address_change(browser, frame, url);
    if (auto handler = client.get_load_handler())
      handler->on_load_start(browser, frame, transition);
  });
  if (!title.empty())
    fire_title_later(browser, title);
  deliver(browser, [state, status](Client& client) {
    if (auto handler = client.get_load_handler())
      handler->on_load_end(detail::browser_handle(state), detail::main_frame_handle(state), status);
  });
  fire_loading_progress_later(browser, 1.0);
  deliver(browser, [this, state, record](Client& client) {
    bool back, forward;
    {
      std::lock_guard lock(mutex_);
      back = record->history_index > 0;
      forward = record->history_index + 1 < static_cast<int>(record->history.size());
    }
    {
      std::lock_guard lock(state->mutex);
      state->loading = false;
      state->can_go_back = back;
      state->can_go_forward = forward;
    }
    if (auto handler = client.get_load_handler())
      handler->on_loading_state_change(detail::browser_handle(state), false, back, forward);
  });
}

void TestEngine::fire_navigation(const std::shared_ptr<Browser>& browser,
                                 const std::string& url,
                                 int status,
                                 const std::string& title,
                                 TransitionType transition) {
  record_of(browser);
  navigate(browser->state(), url, status, title, transition);
  run_until_idle();
}

void TestEngine::fire_failed_navigation(const std::shared_ptr<Browser>& browser,
                                        const std::string& url,
                                        int error_code,
                                        const std::string& error_text) {
  auto state = browser->state();
  bool back, forward;
  {
    std::lock_guard lock(state->mutex);
    back = state->can_go_back;
    forward = state->can_go_forward;
  }
  fire_loading_state_later(browser, true, back, forward);
  deliver(browser, [state, error_code, error_text, url](Client& client) {
    if (auto handler = client.get_load_handler())
      handler->on_load_error(detail::browser_handle(state), detail::main_frame_handle(state),
                             error_code, error_text, url);
  });
  fire_loading_state_later(browser, false, back, forward);
  run_until_idle();
}

void TestEngine::fire_loading_state_later(const std::shared_ptr<Browser>& browser,
                                          bool is_loading,
                                          bool can_go_back,
                                          bool can_go_forward) {
  auto state = browser->state();
  deliver(browser, [state, is_loading, can_go_back, can_go_forward](Client& client) {
    {
      std::lock_guard lock(state->mutex);
      state->loading = is_loading;
      state->can_go_back = can_go_back;
      state->can_go_forward = can_go_forward;
    }
    if (auto handler = client.get_load_handler())
      handler->on_loading_state_change(detail::browser_handle(state), is_loading, can_go_back,
                                       can_go_forward);
  });
}

void TestEngine::fire_loading_state(const std::shared_ptr<Browser>& browser,
                                    bool is_loading,
                                    bool can_go_back,
                                    bool can_go_forward) {
  fire_loading_state_later(browser, is_loading, can_go_back, can_go_forward);
  run_until_idle();
}

void TestEngine::fire_load_start(const std::shared_ptr<Browser>& browser,
                                 TransitionType transition) {
  auto state = browser->state();
  deliver(browser, [state, transition](Client& client) {
    if (auto handler = client.get_load_handler())
      handler->on_load_start(detail::browser_handle(state), detail::main_frame_handle(state),
                             transition);
  });
  run_until_idle();
}

void TestEngine::fire_load_end(const std::shared_ptr<Browser>& browser, int http_status_code) {
  auto state = browser->state();
  deliver(browser, [state, http_status_code](Client& client) {
    if (auto handler = client.get_load_handler())
      handler->on_load_end(detail::browser_handle(state), detail::main_frame_handle(state),
                           http_status_code);
  });
  run_until_idle();
}

void TestEngine::fire_load_error(const std::shared_ptr<Browser>& browser,
                                 int error_code,
                                 const std::string& error_text,
                                 const std::string& failed_url) {
  auto state = browser->state();
  deliver(browser, [state, error_code, error_text, failed_url](Client& client) {
    if (auto handler = client.get_load_handler())
      handler->on_load_error(detail::browser_handle(state), detail::main_frame_handle(state),
                             error_code, error_text, failed_url);
  });
  run_until_idle();
}

void TestEngine::fire_address(const std::shared_ptr<Browser>& browser, const std::string& url) {
  auto state = browser->state();
  deliver(browser, [state, url](Client& client) {
    {
      std::lock_guard lock(state->mutex);
      state->url = url;
    }
    if (auto handler = client.get_display_handler())
      handler->on_address_change(detail::browser_handle(state), detail::main_frame_handle(state),
                                 url);
  });
  run_until_idle();
}

void TestEngine::fire_title_later(const std::shared_ptr<Browser>& browser,
                                  const std::string& title) {
  auto state = browser->state();
  deliver(browser, [state, title](Client& client) {
    {
      std::lock_guard lock(state->mutex);
      state->title = title;
    }
    if (auto handler = client.get_display_handler())
      handler->on_title_change(detail::browser_handle(state), title);
  });
}

void TestEngine::fire_title(const std::shared_ptr<Browser>& browser, const std::string& title) {
  fire_title_later(browser, title);
  run_until_idle();
}

void TestEngine::fire_favicon_urls(const std::shared_ptr<Browser>& browser,
                                   const std::vector<std::string>& icon_urls) {
  auto state = browser->state();
  deliver(browser, [state, icon_urls](Client& client) {
    if (auto handler = client.get_display_handler())
      handler->on_favicon_urlchange(detail::browser_handle(state), icon_urls);
  });
  run_until_idle();
}

void TestEngine::fire_fullscreen(const std::shared_ptr<Browser>& browser, bool fullscreen) {
  auto state = browser->state();
  deliver(browser, [state, fullscreen](Client& client) {
    if (auto handler = client.get_display_handler())
      handler->on_fullscreen_mode_change(detail::browser_handle(state), fullscreen);
  });
  run_until_idle();
}

void TestEngine::fire_status_message(const std::shared_ptr<Browser>& browser,
                                     const std::string& text) {
  auto state = browser->state();
  deliver(browser, [state, text](Client& client) {
    if (auto handler = client.get_display_handler())
      handler->on_status_message(detail::browser_handle(state), text);
  });
  run_until_idle();
}

void TestEngine::fire_loading_progress_later(const std::shared_ptr<Browser>& browser,
                                             double progress) {
  auto state = browser->state();
  deliver(browser, [state, progress](Client& client) {
    if (auto handler = client.get_display_handler())
      handler->on_loading_progress_change(detail::browser_handle(state), progress);
  });
}

void TestEngine::fire_loading_progress(const std::shared_ptr<Browser>& browser, double progress) {
  fire_loading_progress_later(browser, progress);
  run_until_idle();
}

void TestEngine::fire_console_message(const std::shared_ptr<Browser>& browser,
                                      const std::string& message,
                                      LogSeverity level,
                                      const std::string& source,
                                      int line) {
  auto state = browser->state();
  deliver(browser, [state, message, level, source, line](Client& client) {
    if (auto handler = client.get_display_handler())
      handler->on_console_message(detail::browser_handle(state), level, message, source, line);
  });
  run_until_idle();
}

void TestEngine::fire_find_result(const std::shared_ptr<Browser>& browser,
                                  int count,
                                  int active_match_ordinal,
                                  bool final_update,
                                  const appkit::NSRect& selection_rect) {
  auto state = browser->state();
  deliver(browser, [=](Client& client) {
    if (auto handler = client.get_find_handler())
      handler->on_find_result(detail::browser_handle(state), 1, count, selection_rect,
                              active_match_ordinal, final_update);
  });
  run_until_idle();
}

std::shared_ptr<DialogAnswer> TestEngine::fire_js_dialog(const std::shared_ptr<Browser>& browser,
                                                         JsDialogType type,
                                                         const std::string& message,
                                                         const std::string& default_prompt,
                                                         const std::string& origin_url) {
  auto answer = std::make_shared<DialogAnswer>();
  auto state = browser->state();
  deliver(browser, [=](Client& client) {
    auto callback = std::make_shared<AnswerCallback>(answer);
    bool suppress = false;
    if (auto handler = client.get_jsdialog_handler())
      answer->handled = handler->on_jsdialog(detail::browser_handle(state), origin_url, type,
                                             message, default_prompt, callback, suppress);
    if (!answer->handled)
      callback->cont(type == JsDialogType::alert && !suppress, "");
  });
  run_until_idle();
  return answer;
}

std::shared_ptr<DialogAnswer> TestEngine::fire_before_unload(
    const std::shared_ptr<Browser>& browser,
    const std::string& message,
    bool is_reload) {
  auto answer = std::make_shared<DialogAnswer>();
  auto state = browser->state();
  deliver(browser, [=](Client& client) {
    auto callback = std::make_shared<AnswerCallback>(answer);
    if (auto handler = client.get_jsdialog_handler())
      answer->handled =
          handler->on_before_unload_dialog(detail::browser_handle(state), message, is_reload,
                                           callback);
    if (!answer->handled)
      callback->cont(true, "");
  });
  run_until_idle();
  return answer;
}

std::shared_ptr<DialogAnswer> TestEngine::arm_before_unload(
    const std::shared_ptr<Browser>& browser,
    const std::string& message) {
  auto record = record_of(browser);
  auto answer = std::make_shared<DialogAnswer>();
  std::lock_guard lock(mutex_);
  record->before_unload = answer;
  record->before_unload_message = message;
  return answer;
}

std::shared_ptr<PermissionAnswer> TestEngine::fire_permission_prompt(
    const std::shared_ptr<Browser>& browser,
    const std::string& origin,
    std::uint32_t permissions) {
  auto answer = std::make_shared<PermissionAnswer>();
  auto state = browser->state();
  static std::atomic<std::uint64_t> next_prompt_id{1};
  const std::uint64_t prompt_id = next_prompt_id++;
  deliver(browser, [=](Client& client) {
    auto callback = std::make_shared<PermissionCallback>(answer);
    if (auto handler = client.get_permission_handler())
      answer->handled = handler->on_show_permission_prompt(detail::browser_handle(state),
                                                           prompt_id, origin, permissions,
                                                           callback);
    if (!answer->handled)
      callback->cont(PermissionResult::deny);
  });
  run_until_idle();
  return answer;
}

std::shared_ptr<TestDownload> TestEngine::fire_download(const std::shared_ptr<Browser>& browser,
                                                      const std::string& url,
                                                      const std::string& suggested_name,
                                                      std::int64_t total_bytes,
                                                      const std::string& mime_type) {
  auto download = std::make_shared<TestDownload>();
  download->item.id = g_next_download_id++;
  download->item.url = url;
  download->item.suggested_file_name = suggested_name;
  download->item.total_bytes = total_bytes;
  download->item.mime_type = mime_type;
  download->item.in_progress = true;
  auto state = browser->state();
  deliver(browser, [state, download](Client& client) {
    auto handler = client.get_download_handler();
    auto b = detail::browser_handle(state);
    if (handler && handler->can_download(b, download->item.url, "GET"))
      download->accepted = handler->on_before_download(
          b, download->item, download->item.suggested_file_name,
          std::make_shared<TestBeforeDownload>(download));
    if (!download->accepted) {
      download->item.in_progress = false;
      download->item.canceled = true;
    }
  });
  run_until_idle();
  return download;
}

void TestEngine::fire_download_progress(const std::shared_ptr<Browser>& browser,
                                        const std::shared_ptr<TestDownload>& download,
                                        std::int64_t received_bytes) {
  auto state = browser->state();
  deliver(browser, [state, download, received_bytes](Client& client) {
    download->item.received_bytes = received_bytes;
    DownloadItem snapshot = download->item;
    if (!download->path_chosen)
      snapshot.full_path.clear();
    if (auto handler = client.get_download_handler())
      handler->on_download_updated(detail::browser_handle(state), snapshot,
                                   std::make_shared<TestDownloadCallback>(download));
  });
  run_until_idle();
}

void TestEngine::fire_download_done(const std::shared_ptr<Browser>& browser,
                                    const std::shared_ptr<TestDownload>& download,
                                    bool complete) {
  auto state = browser->state();
  deliver(browser, [state, download, complete](Client& client) {
    download->item.in_progress = false;
    download->item.complete = complete;
    download->item.canceled = !complete;
    if (complete) {
      if (download->item.total_bytes >= 0)
        download->item.received_bytes = download->item.total_bytes;
      if (download->item.full_path.empty())
        download->item.full_path = download->item.suggested_file_name;
    }
    if (auto handler = client.get_download_handler())
      handler->on_download_updated(detail::browser_handle(state), download->item,
                                   std::make_shared<TestDownloadCallback>(download));
  });
  run_until_idle();
}

std::shared_ptr<Browser> TestEngine::fire_popup(const std::shared_ptr<Browser>& opener,
                                                const PopupRequest& request) {
  auto opener_state = opener->state();
  record_of(opener);
  std::shared_ptr<Browser> popup;
  deliver(opener, [&, opener_state](Client& opener_client) {
    WindowInfo info;
    info.width = request.features.width_set ? request.features.width : opener_state->initial_width;
    info.height =
        request.features.height_set ? request.features.height : opener_state->initial_height;
    std::shared_ptr<Client> client = opener_state->client;
    BrowserSettings settings;
    bool no_javascript_access = false;
    static std::atomic<int> next_popup_id{1};
    if (auto handler = opener_client.get_life_span_handler())
      if (handler->on_before_popup(detail::browser_handle(opener_state),
                                   detail::main_frame_handle(opener_state), next_popup_id++,
                                   request.url, request.frame_name, request.disposition,
                                   request.user_gesture, request.features, info, client, settings,
                                   no_javascript_access))
        return;
    auto state = detail::new_browser_state(client, opener_state->context, info, settings, true);
    auto record = std::make_shared<Record>();
    record->state = state;
    record->initial_url = request.url;
    record->info = info;
    {
      std::lock_guard lock(mutex_);
      records_.push_back(record);
    }
    popup = detail::browser_handle(state);
    after_created(record);
  });
  run_until_idle();
  return popup;
}

bool TestEngine::fire_open_url_from_tab(const std::shared_ptr<Browser>& browser,
                                        const std::string& url,
                                        WindowOpenDisposition disposition,
                                        bool user_gesture) {
  auto state = browser->state();
  bool taken = false;
  deliver(browser, [&, state](Client& client) {
    if (auto handler = client.get_request_handler())
      taken = handler->on_open_urlfrom_tab(detail::browser_handle(state),
                                           detail::main_frame_handle(state), url, disposition,
                                           user_gesture);
  });
  run_until_idle();
  return taken;
}

int TestEngine::fire_context_menu(const std::shared_ptr<Browser>& browser,
                                  const ContextMenuParams& params) {
  auto state = browser->state();
  int chosen = -1;
  deliver(browser, [&, state](Client& client) {
    auto handler = client.get_context_menu_handler();
    if (!handler)
      return;
    ContextMenuParams page_params = params;
    if (page_params.page_url.empty()) {
      std::lock_guard lock(state->mutex);
      page_params.page_url = state->url;
    }
    auto b = detail::browser_handle(state);
    auto frame = detail::main_frame_handle(state);
    MenuModel model;
    handler->on_before_context_menu(b, frame, page_params, model);
    chosen = detail::run_context_menu(model, page_params, state->view.get());
    if (chosen >= 0)
      handler->on_context_menu_command(b, frame, page_params, chosen, 0);
  });
  run_until_idle();
  return chosen;
}

void TestEngine::close_now(const std::shared_ptr<BrowserState>& state) {
  post_ui([state] {
    {
      std::lock_guard lock(state->mutex);
      if (state->closed)
        return;
      state->closed = true;
    }
    detail::report_closed(state);
  });
}

void TestEngine::fire_close(const std::shared_ptr<Browser>& browser) {
  record_of(browser);
  close_now(browser->state());
  run_until_idle();
}

void TestEngine::fire_engine_lost() {
  for (auto& browser : open_browsers())
    close_now(browser->state());
  run_until_idle();
}

void TestEngine::complete_pdf(const std::shared_ptr<Browser>& browser, bool ok) {
  auto record = record_of(browser);
  std::shared_ptr<PdfPrintCallback> callback;
  std::string path;
  {
    std::lock_guard lock(mutex_);
    callback = std::move(record->pdf_callback);
    path = record->pdf_path;
  }
  if (!callback)
    throw std::logic_error("no PDF is being made for this browser");
  if (ok) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "%PDF-1.4\n%%EOF\n";
    ok = static_cast<bool>(out);
  }
  callback->on_pdf_print_finished(path, ok);
  run_until_idle();
}

void TestEngine::complete_image_download(const std::shared_ptr<Browser>& browser,
                                         const std::string& image_url,
                                         int http_status_code,
                                         std::vector<std::uint8_t> png) {
  auto record = record_of(browser);
  std::shared_ptr<DownloadImageCallback> callback;
  {
    std::lock_guard lock(mutex_);
    auto& waiting = record->image_downloads;
    auto it = std::find_if(waiting.begin(), waiting.end(),
                           [&](const auto& entry) { return entry.first == image_url; });
    if (it == waiting.end())
      throw std::logic_error("no download of " + image_url + " is waiting");
    callback = it->second;
    waiting.erase(it);
  }
  if (callback)
    callback->on_download_image_finished(
        image_url, http_status_code, png.empty() ? nullptr : std::make_shared<Image>(std::move(png)));
  run_until_idle();
}

// --- The engine layer's side.

bool TestEngine::on_create_browser(const WindowInfo& info,
                                   std::shared_ptr<Client> client,
                                   const std::string& url,
                                   const BrowserSettings& settings,
                                   std::shared_ptr<RequestContext> context) {
  auto state =
      detail::new_browser_state(std::move(client), std::move(context), info, settings, false);
  state->initial_url = url;
  auto record = std::make_shared<Record>();
  record->state = state;
  record->initial_url = url;
  record->info = info;
  {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
    if (options_.hold_creations) {
      pending_creations_.push_back(record);
      return true;
    }
  }
  post_ui([this, record] { after_created(record); });
  return true;
}

void TestEngine::on_call(const std::shared_ptr<BrowserState>& state, std::string line) {
  auto record = record_of(state);
  if (!record)
    return;
  std::lock_guard lock(mutex_);
  record->calls.push_back(std::move(line));
}

void TestEngine::on_load_url(const std::shared_ptr<BrowserState>& state, const std::string& url) {
  on_call(state, "load_url " + url);
  if (options_.complete_loads && !state->is_closed())
    post_navigation(state, url, TransitionType::explicit_);
}

void TestEngine::on_history(const std::shared_ptr<BrowserState>& state, int step) {
  on_call(state, step < 0 ? "go_back" : "go_forward");
  auto record = record_of(state);
  if (!record || !options_.complete_loads || state->is_closed())
    return;
  std::string url;
  {
    std::lock_guard lock(mutex_);
    const int target = record->history_index + step;
    if (target < 0 || target >= static_cast<int>(record->history.size()))
      return;
    record->history_target = target;
    url = record->history[target];
  }
  post_navigation(state, url, TransitionType::back_forward);
}

void TestEngine::on_reload(const std::shared_ptr<BrowserState>& state, bool ignore_cache) {
  on_call(state, ignore_cache ? "reload_ignore_cache" : "reload");
  if (!options_.complete_loads || state->is_closed())
    return;
  std::string url;
  {
    std::lock_guard lock(state->mutex);
    url = state->url;
  }
  if (!url.empty())
    post_navigation(state, url, TransitionType::reload);
}

void TestEngine::on_close_browser(const std::shared_ptr<BrowserState>& state, bool force) {
  on_call(state, force ? "close_browser force" : "close_browser");
  auto record = record_of(state);
  if (!record || !options_.close_on_request || state->is_closed())
    return;
  std::shared_ptr<DialogAnswer> question;
  std::string message;
  {
    std::lock_guard lock(mutex_);
    if (!force) {
      question = std::move(record->before_unload);
      message = record->before_unload_message;
    }
  }
  if (!question) {
    close_now(state);
    return;
  }
  post_ui([this, state, question, message] {
    if (state->is_closed())
      return;
    auto callback = std::make_shared<AnswerCallback>(question, [this, state](bool leave) {
      if (leave)
        close_now(state);
    });
    auto handler = state->client ? state->client->get_jsdialog_handler() : nullptr;
    if (handler)
      question->handled =
          handler->on_before_unload_dialog(detail::browser_handle(state), message, false, callback);
    if (!question->handled)
      callback->cont(true, "");
  });
}

void TestEngine::on_print_to_pdf(const std::shared_ptr<BrowserState>& state,
                                 const std::string& path,
                                 std::shared_ptr<PdfPrintCallback> callback) {
  on_call(state, "print_to_pdf " + path);
  auto record = record_of(state);
  if (!record)
    return;
  std::lock_guard lock(mutex_);
  record->pdf_path = path;
  record->pdf_callback = std::move(callback);
}

void TestEngine::on_download_image(const std::shared_ptr<BrowserState>& state,
                                   const std::string& url,
                                   std::shared_ptr<DownloadImageCallback> callback) {
  on_call(state, "download_image " + url);
  auto record = record_of(state);
  if (!record)
    return;
  std::lock_guard lock(mutex_);
  record->image_downloads.emplace_back(url, std::move(callback));
}

std::shared_ptr<RequestContext> TestEngine::on_create_context(
    const RequestContextSettings& settings) {
  std::lock_guard lock(mutex_);
  auto context = std::make_shared<RequestContext>(
      fmt::format("test-context-{}", contexts_.size() + 1), settings);
  contexts_.push_back(context);
  return context;
}

void TestEngine::on_quit() {
  std::lock_guard lock(mutex_);
  ++quit_requests_;
}

void TestEngine::on_forget_permission_answers() {
  std::lock_guard lock(mutex_);
  ++permission_answers_forgotten_;
}

void TestEngine::on_shutdown() {
  {
    std::lock_guard lock(mutex_);
    ++shutdown_requests_;
  }
  fire_engine_lost();
}

}  // namespace orbitnest::cef::testing
