#include "app/cef_app/handler/jsdialog_handler.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/tab_browsers.h"
#include "platform/base/clock.h"
#include "platform/cef/browser.h"

namespace orbitnest::cef_app::handler {

bool DialogLoopGuard::note_dialog(const PageKey& page, std::int64_t now_ms) {
  std::vector<std::int64_t>& times = recent_[page];
  std::erase_if(times, [now_ms](std::int64_t at) { return now_ms - at >= kDialogBurstWindowMs; });
  times.push_back(now_ms);
  if (times.size() < kDialogBurstCount)
    return false;
  times.clear();
  return true;
}

DialogLoopGuard& dialog_loop_guard() {
  static auto* guard = new DialogLoopGuard;
  return *guard;
}

namespace {

// Asks whether to silence a page that keeps opening dialogs; true when the user chose to.
bool offer_to_silence(const std::string& origin) {
  return mac::dialogs::confirm_destructive_action(
      "This page keeps opening dialogs",
      fmt::format("{} opened {} dialogs within a few seconds. Stop further dialogs from this "
                  "page?",
                  mac::dialogs::short_origin(origin), kDialogBurstCount),
      "Stop Dialogs");
}

}  // namespace

bool ObJsDialogHandler::on_jsdialog(std::shared_ptr<cef::Browser> browser,
                                    const std::string& origin_url, cef::JsDialogType type,
                                    const std::string& message_text,
                                    const std::string& default_prompt_text,
                                    std::shared_ptr<cef::JsDialogCallback> callback,
                                    bool& suppress_message) {
  if (!callback)
    return false;
  const DialogLoopGuard::PageKey page{browser ? browser->get_identifier() : 0, origin_url};
  DialogLoopGuard& guard = dialog_loop_guard();
  if (guard.is_silenced(page)) {
    suppress_message = true;
    return false;
  }
  bool success = true;
  std::string input;
  switch (type) {
    case cef::JsDialogType::alert:
      mac::dialogs::show_js_alert(origin_url, message_text);
      break;
    case cef::JsDialogType::confirm:
      success = mac::dialogs::show_js_confirm(origin_url, message_text);
      break;
    case cef::JsDialogType::prompt:
      if (auto answer = mac::dialogs::show_js_prompt(origin_url, message_text, default_prompt_text))
        input = std::move(*answer);
      else
        success = false;
      break;
    default:
      return false;
  }
  // Asked before the page hears its answer, so a looping page waits for the choice.
  if (guard.note_dialog(page, clock::monotonic_ms()) && offer_to_silence(origin_url))
    guard.silence(page);
  callback->cont(success, input);
  return true;
}

bool ObJsDialogHandler::on_before_unload_dialog(std::shared_ptr<cef::Browser> browser,
                                                const std::string& message_text, bool is_reload,
                                                std::shared_ptr<cef::JsDialogCallback> callback) {
  if (!callback)
    return false;
  const bool leave = mac::dialogs::show_before_unload_dialog(message_text, is_reload);
  callback->cont(leave, "");
  if (!leave && !is_reload && browser)
    mac::on_tab_close_refused(tab_id_, browser);
  return true;
}

}  // namespace orbitnest::cef_app::handler
