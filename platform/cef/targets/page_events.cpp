// Each page's DevTools events, turned into handler calls on the UI thread in the order the
// events came: loads, addresses, titles, console messages and the layer's page script reports.

#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/cef/browser_events.h"
#include "platform/cef/client.h"
#include "platform/cef/targets/page_channel.h"
#include "platform/cef/targets/page_popups.h"
#include "platform/cef/targets/page_script.h"
#include "platform/cef/targets/pdf_title.h"
#include "platform/cef/targets/print_dialog.h"
#include "platform/cef/windows/engine_windows.h"
#include "platform/cef/windows/page_view.h"
#include "platform/cef/windows/unseen_page_pictures.h"

namespace orbitnest::cef::detail {

namespace {

void report_loading_state(const std::shared_ptr<BrowserState>& state) {
  bool loading, back, forward;
  {
    std::lock_guard lock(state->mutex);
    loading = state->loading;
    back = state->can_go_back;
    forward = state->can_go_forward;
  }
  to_handler(state, &Client::get_load_handler,
             [loading, back, forward](LoadHandler& h, std::shared_ptr<Browser> b) {
               h.on_loading_state_change(b, loading, back, forward);
             });
}

void report_progress(const std::shared_ptr<BrowserState>& state, double progress) {
  to_handler(state, &Client::get_display_handler,
             [progress](DisplayHandler& h, std::shared_ptr<Browser> b) {
               h.on_loading_progress_change(b, progress);
             });
}

void refresh_history(const std::shared_ptr<BrowserState>& state) {
  send_to_page(state, "Page.getNavigationHistory", json::Value::object(),
               [state](Result<json::Value> reply) {
                 if (!reply || !reply->is_object())
                   return;
                 const int index = reply->value("currentIndex", 0);
                 const int count =
                     reply->contains("entries") ? static_cast<int>((*reply)["entries"].size()) : 0;
                 std::lock_guard lock(state->mutex);
                 state->can_go_back = index > state->history_base;
                 state->can_go_forward = index + 1 < count;
               });
}

// The current document's title, when it is news.
void report_title(const std::shared_ptr<BrowserState>& state, const std::string& title) {
  // The title a new page carries while its window is looked for is no title of the page's.
  if (is_window_title(title))
    return;
  {
    std::lock_guard lock(state->mutex);
    if (state->navigation == 0 || state->title == title)
      return;
    // The page that embeds a PDF's viewer has no title; the PDF is named by its address until
    // the viewer names it.
    if (state->document_is_pdf && title.empty())
      return;
    state->title = title;
  }
  to_handler(
      state, &Client::get_display_handler,
      [title](DisplayHandler& h, std::shared_ptr<Browser> b) { h.on_title_change(b, title); });
}

void send_load_end(const std::shared_ptr<BrowserState>& state) {
  int status;
  {
    std::lock_guard lock(state->mutex);
    if (!state->committed || state->load_end_sent || state->failed)
      return;
    state->load_end_sent = true;
    status = state->main_status;
  }
  auto frame = main_frame_handle(state);
  to_handler(state, &Client::get_load_handler,
             [frame, status](LoadHandler& h, std::shared_ptr<Browser> b) {
               h.on_load_end(b, frame, status);
             });
  if (engine_windows_on())
    bring_focused_page_forward(state);
}

}  // namespace

void catch_up_first_load(const std::shared_ptr<BrowserState>& state) {
  {
    std::lock_guard lock(state->mutex);
    if (state->committed || state->loading || state->closed)
      return;
  }
  send_to_page(state, "Runtime.evaluate",
               {{"expression", "[location.href, document.readyState, document.title]"},
                {"returnByValue", true}},
               [state](Result<json::Value> reply) {
                 if (!reply || !reply->contains("result") || !(*reply)["result"].contains("value"))
                   return;
                 const auto& value = (*reply)["result"]["value"];
                 if (!value.is_array() || value.size() != 3 || !value[0].is_string())
                   return;
                 const std::string url = value[0].get<std::string>();
                 const bool complete = value[1] == "complete";
                 if (url.empty())
                   return;
                 {
                   std::lock_guard lock(state->mutex);
                   // The engine's start page of a page that opened it is not its load; of a
                   // blank page the application asked for, it is the load, heard too late.
                   if (url == "about:blank" && !state->asked_for_blank)
                     return;
                   if (state->committed || state->loading || state->closed)
                     return;
                   state->committed = true;
                   state->url = url;
                 }
                 begin_document(*state);
                 auto frame = main_frame_handle(state);
                 to_handler(state, &Client::get_display_handler,
                            [frame, url](DisplayHandler& h, std::shared_ptr<Browser> b) {
                              h.on_address_change(b, frame, url);
                            });
                 to_handler(state, &Client::get_load_handler,
                            [frame](LoadHandler& h, std::shared_ptr<Browser> b) {
                              h.on_load_start(b, frame, TransitionType::link);
                            });
                 // Its title may have been reported before the page was known to be shown.
                 if (value[2].is_string())
                   report_title(state, value[2].get<std::string>());
                 if (complete)
                   send_load_end(state);
                 report_loading_state(state);
               });
}

void on_page_target_info(const json::Value& target_info) {
  if (json_string(target_info, "type") != "page")
    return;
  auto state = browser_by_target(json_string(target_info, "targetId"));
  if (!state)
    return;
  const std::string title = json_string(target_info, "title");
  {
    std::lock_guard lock(state->mutex);
    // Only the viewer of the PDF shown now names it; the engine's stand-in for an untitled page
    // is its address, which the PDF's file name already betters.
    if (!state->document_is_pdf || state->url != json_string(target_info, "url") ||
        !is_viewer_title(title, state->url))
      return;
  }
  report_title(state, title);
}

namespace {

LogSeverity console_level(const std::string& type) {
  if (type == "debug")
    return LogSeverity::verbose;
  if (type == "warning")
    return LogSeverity::warning;
  if (type == "error" || type == "assert")
    return LogSeverity::error;
  if (type == "log" || type == "info")
    return LogSeverity::info;
  return LogSeverity::default_;
}

std::string console_text(const json::Value& args) {
  std::string text;
  for (const auto& arg : args) {
    if (!text.empty())
      text += ' ';
    if (auto value = arg.find("value"); value != arg.end())
      text += value->is_string() ? value->get<std::string>() : value->dump();
    else if (auto unserializable = arg.find("unserializableValue"); unserializable != arg.end())
      text += unserializable->get<std::string>();
    else
      text += json_string(arg, "description");
  }
  return text;
}

void on_engine_report(const std::shared_ptr<BrowserState>& state, const json::Value& report) {
  const std::string kind = json_string(report, "kind");
  if (kind == "title") {
    report_title(state, json_string(report, "title"));
  } else if (kind == "icons") {
    std::vector<std::string> urls;
    if (report.contains("urls") && report["urls"].is_array())
      for (const auto& url : report["urls"])
        if (url.is_string())
          urls.push_back(url.get<std::string>());
    if (urls.empty())
      return;
    to_handler(
        state, &Client::get_display_handler,
        [urls](DisplayHandler& h, std::shared_ptr<Browser> b) { h.on_favicon_urlchange(b, urls); });
  } else if (kind == "status") {
    const std::string text = json_string(report, "text");
    to_handler(
        state, &Client::get_display_handler,
        [text](DisplayHandler& h, std::shared_ptr<Browser> b) { h.on_status_message(b, text); });
  } else if (kind == "fullscreen") {
    const bool on = report.value("on", false);
    to_handler(state, &Client::get_display_handler,
               [on](DisplayHandler& h, std::shared_ptr<Browser> b) {
                 h.on_fullscreen_mode_change(b, on);
               });
  } else if (kind == "contextmenu") {
    on_context_menu_report(state, report);
  } else if (kind == "cursor") {
    handle_page_cursor(state, json_string(report, "cursor"));
  }
}

// The navigation under way has committed (its document's context is now the shown one's, and
// the reports it made so far are given) or another takes its place (they are dropped).
std::vector<json::Value> end_incoming_document(BrowserState& state, bool committed) {
  if (committed && state.document_pending && state.incoming_engine_context != 0)
    state.document_engine_context = state.incoming_engine_context;
  state.document_pending = false;
  state.incoming_engine_context = 0;
  std::vector<json::Value> reports = std::exchange(state.incoming_reports, {});
  if (!committed)
    reports.clear();
  return reports;
}

}  // namespace

void on_page_event(const std::shared_ptr<BrowserState>& state, const DevToolsEvent& event) {
  const auto& p = event.params;
  const std::string& m = event.method;
  const std::string target = state->target();
  if (m == "Page.screencastFrame") {
    if (!state->showing_start_blank) {
      handle_page_frame(state, p);
    } else if (auto session = p.find("sessionId"); session != p.end()) {
      send_to_page(state, "Page.screencastFrameAck", {{"sessionId", *session}});
    }
    return;
  }
  if (state->holding_initial_blank) {
    // The blank page a new browser starts with is no load of the application's.
    if (m == "Page.frameStartedNavigating" && json_string(p, "frameId") == target &&
        !is_start_address(json_string(p, "url")))
      state->holding_initial_blank = false;
    else if (m.starts_with("Page.frame") || m == "Page.loadEventFired" ||
             m == "Page.domContentEventFired" || m == "Page.navigatedWithinDocument")
      return;
  }
  if (m == "Page.frameStartedNavigating") {
    // Until it commits (a page from the back/forward cache has stopped loading by then); one
    // that never does is replaced by the next.
    if (json_string(p, "frameId") == target &&
        json_string(p, "navigationType").find("ameDocument") == std::string::npos) {
      (void)end_incoming_document(*state, false);
      state->document_pending = true;
    }
  } else if (m == "Page.frameStartedLoading") {
    if (json_string(p, "frameId") != target)
      return;
    {
      std::lock_guard lock(state->mutex);
      state->loading = true;
      state->committed = false;
      state->load_end_sent = false;
      state->failed = false;
      state->main_status = 0;
    }
    report_loading_state(state);
    report_progress(state, 0.1);
  } else if (m == "Page.frameNavigated") {
    const json::Value& frame = p.contains("frame") ? p["frame"] : json::Value();
    if (!frame.is_object() || frame.contains("parentId"))
      return;
    const std::string url = json_string(frame, "url") + json_string(frame, "urlFragment");
    if (!is_start_address(url))
      state->showing_start_blank = false;
    refresh_history(state);
    // Whatever the page reports from here on is about this document, the engine's error page
    // included.
    begin_document(*state);
    // A window's first, blank document that gives way to a page of its origin leaves the page
    // the same worlds (no context is cleared or made): the layer's script, which ran for the
    // blank document, is run again in its world for the page.
    const bool worlds_carried_over = state->document_pending &&
                                     state->incoming_engine_context == 0 &&
                                     state->document_engine_context != 0;
    std::vector<json::Value> held = end_incoming_document(*state, true);
    if (worlds_carried_over) {
      send_to_page(state, "Runtime.evaluate",
                   {{"expression", engine_page_script()},
                    {"contextId", state->document_engine_context}});
    }
    if (url.starts_with("chrome-error://"))
      return;  // the engine's own error page: the failure was reported already
    TransitionType transition;
    const bool pdf = json_string(frame, "mimeType") == "application/pdf";
    {
      std::lock_guard lock(state->mutex);
      state->committed = true;
      state->url = url;
      state->document_is_pdf = pdf;
      transition = json_string(p, "type") == "BackForwardCacheRestore"
                       ? TransitionType::back_forward
                       : state->next_transition;
      state->next_transition = TransitionType::link;
    }
    auto frame_handle = main_frame_handle(state);
    to_handler(state, &Client::get_display_handler,
               [frame_handle, url](DisplayHandler& h, std::shared_ptr<Browser> b) {
                 h.on_address_change(b, frame_handle, url);
               });
    to_handler(state, &Client::get_load_handler,
               [frame_handle, transition](LoadHandler& h, std::shared_ptr<Browser> b) {
                 h.on_load_start(b, frame_handle, transition);
               });
    if (pdf)
      report_title(state, pdf_title_from_address(url));
    for (const json::Value& report : held)
      on_engine_report(state, report);
    // A page restored from the back/forward cache is whole at once, and fires no load event.
    if (transition == TransitionType::back_forward &&
        json_string(p, "type") == "BackForwardCacheRestore") {
      {
        std::lock_guard lock(state->mutex);
        state->main_status = 200;
      }
      send_load_end(state);
    }
  } else if (m == "Page.navigatedWithinDocument") {
    if (json_string(p, "frameId") != target)
      return;
    const std::string url = json_string(p, "url");
    {
      std::lock_guard lock(state->mutex);
      state->url = url;
    }
    refresh_history(state);
    auto frame_handle = main_frame_handle(state);
    to_handler(state, &Client::get_display_handler,
               [frame_handle, url](DisplayHandler& h, std::shared_ptr<Browser> b) {
                 h.on_address_change(b, frame_handle, url);
               });
  } else if (m == "Page.domContentEventFired") {
    report_progress(state, 0.5);
  } else if (m == "Page.loadEventFired") {
    send_load_end(state);
    picture_page_loaded_out_of_sight(state);
  } else if (m == "Page.frameStoppedLoading") {
    if (json_string(p, "frameId") != target)
      return;
    // A page restored from the back/forward cache fires no load event: its load ends here.
    send_load_end(state);
    {
      std::lock_guard lock(state->mutex);
      state->loading = false;
    }
    report_progress(state, 1.0);
    // Reported once the history is known, so that back and forward are right.
    send_to_page(state, "Page.getNavigationHistory", json::Value::object(),
                 [state](Result<json::Value> reply) {
                   if (reply && reply->is_object()) {
                     const int index = reply->value("currentIndex", 0);
                     const int count = reply->contains("entries")
                                           ? static_cast<int>((*reply)["entries"].size())
                                           : 0;
                     std::lock_guard lock(state->mutex);
                     state->can_go_back = index > state->history_base;
                     state->can_go_forward = index + 1 < count;
                   }
                   report_loading_state(state);
                 });
  } else if (m == "Network.requestWillBeSent") {
    if (json_string(p, "type") == "Document" && json_string(p, "frameId") == target &&
        p.contains("request"))
      state->document_requests[json_string(p, "requestId")] = json_string(p["request"], "url");
  } else if (m == "Network.responseReceived") {
    if (state->document_requests.contains(json_string(p, "requestId")) && p.contains("response")) {
      std::lock_guard lock(state->mutex);
      state->main_status = p["response"].value("status", 0);
    }
  } else if (m == "Network.loadingFinished") {
    state->document_requests.erase(json_string(p, "requestId"));
  } else if (m == "Network.loadingFailed") {
    auto it = state->document_requests.find(json_string(p, "requestId"));
    if (it == state->document_requests.end())
      return;
    const std::string failed_url = it->second;
    state->document_requests.erase(it);
    std::string text = json_string(p, "errorText");
    const int code = network_error_code(text);
    if (text.starts_with("net::"))
      text.erase(0, 5);
    {
      std::lock_guard lock(state->mutex);
      state->failed = true;
    }
    auto frame_handle = main_frame_handle(state);
    to_handler(state, &Client::get_load_handler,
               [frame_handle, code, text, failed_url](LoadHandler& h, std::shared_ptr<Browser> b) {
                 h.on_load_error(b, frame_handle, code, text, failed_url);
               });
  } else if (m == "Runtime.executionContextCreated") {
    const json::Value& context = p.contains("context") ? p["context"] : json::Value();
    if (context.is_object() && json_string(context, "name") == kEngineWorld) {
      state->engine_world_contexts.insert(context.value("id", 0));
      // A document's worlds are made once it has committed: the newest one of the main frame
      // is the shown document's.
      if (context.contains("auxData") && json_string(context["auxData"], "frameId") == target) {
        if (state->document_pending)
          state->incoming_engine_context = context.value("id", 0);
        else
          state->document_engine_context = context.value("id", 0);
      }
    }
    note_channel_context(state, context);
    note_page_world_context(state, context);
  } else if (m == "Runtime.executionContextDestroyed") {
    const int id = p.value("executionContextId", 0);
    state->engine_world_contexts.erase(id);
    if (id == state->document_engine_context)
      state->document_engine_context = 0;
    if (id == state->incoming_engine_context) {
      state->incoming_engine_context = 0;
      state->incoming_reports.clear();
    }
    forget_channel_context(state, id);
    forget_page_world_context(state, id);
  } else if (m == "Runtime.executionContextsCleared") {
    state->engine_world_contexts.clear();
    state->document_engine_context = 0;
    state->incoming_engine_context = 0;
    state->incoming_reports.clear();
    state->channel_contexts.clear();
    state->page_world_contexts.clear();
  } else if (m == "Runtime.consoleAPICalled") {
    // The layer's own worlds write nothing into the page's console.
    const int context_id = p.value("executionContextId", 0);
    if (state->engine_world_contexts.contains(context_id) || is_channel_context(state, context_id))
      return;
    const LogSeverity level = console_level(json_string(p, "type"));
    const std::string message = p.contains("args") ? console_text(p["args"]) : "";
    std::string source;
    int line = 0;
    if (p.contains("stackTrace") && p["stackTrace"].contains("callFrames") &&
        !p["stackTrace"]["callFrames"].empty()) {
      const auto& top = p["stackTrace"]["callFrames"][0];
      source = json_string(top, "url");
      line = top.value("lineNumber", 0) + 1;
    }
    to_handler(state, &Client::get_display_handler,
               [level, message, source, line](DisplayHandler& h, std::shared_ptr<Browser> b) {
                 h.on_console_message(b, level, message, source, line);
               });
  } else if (m == "Runtime.bindingCalled") {
    const std::string name = json_string(p, "name");
    if (name == kChannelBinding) {
      handle_channel_message(state, p);
      return;
    }
    if (name == kPermissionBinding) {
      handle_permission_request(state, p);
      return;
    }
    // The layer's script cuts a pop-up widget's choices short before it reports them; a larger
    // report of one is not worth reading.
    const std::string payload = json_string(p, "payload");
    if (payload.size() > kLargestPopupReport && payload.starts_with(R"({"kind":"popup")")) {
      std::fprintf(stderr, "orbitnest: a popup report of %zu bytes of browser %d was dropped\n",
                   payload.size(), state->id);
      return;
    }
    json::Value report = json::parse_message(payload).value_or(json::Value());
    if (!report.is_object())
      return;
    if (name == kEngineBinding && json_string(report, "kind") == "popup") {
      // A widget the user opened, in the page or in one of its frames.
      on_page_popup_report(state, report, p.value("executionContextId", 0));
    } else if (name == kEngineBinding && json_string(report, "kind") == "input") {
      if (state->engine_world_contexts.contains(p.value("executionContextId", 0)))
        note_user_input(state);
    } else if (name == kEngineBinding && json_string(report, "kind") == "print") {
      if (state->engine_world_contexts.contains(p.value("executionContextId", 0)))
        note_page_printing(state);
    } else if (name == kEngineBinding && json_string(report, "kind") == "open") {
      if (state->engine_world_contexts.contains(p.value("executionContextId", 0)))
        on_page_link_open(state, report);
    } else if (name == kEngineBinding) {
      // A report of a page that has since been left (or of a frame's world) says nothing about
      // the page shown; one of the page about to be shown waits until it is.
      const int context_id = p.value("executionContextId", 0);
      if (context_id != 0 && context_id == state->document_engine_context)
        on_engine_report(state, report);
      else if (context_id != 0 && context_id == state->incoming_engine_context)
        state->incoming_reports.push_back(std::move(report));
    }
  } else if (m == "Page.javascriptDialogOpening") {
    on_dialog(state, p);
  } else if (m == "Page.frameRequestedNavigation") {
    note_link_open(state, p);
  } else if (m == "Page.windowOpen") {
    note_window_open(state, p);
  } else if (m == "Fetch.requestPaused") {
    handle_request_paused(state, p, event.received);
  } else if (m == "Fetch.authRequired") {
    handle_auth_required(state, p);
  } else if (m == "Inspector.detached" || m == "Inspector.targetCrashed") {
    if (m == "Inspector.detached")
      on_target_gone(state);
  }
}

}  // namespace orbitnest::cef::detail
