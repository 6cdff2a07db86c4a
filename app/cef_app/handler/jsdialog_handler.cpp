#include "app/cef_app/handler/jsdialog_handler.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/tab_browsers.h"
#include "app/mac/mod/tab_questions.h"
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

// The page shows behind its question, visible to itself, whether it asked in sight or while its
// tab was out of sight.
void show_page_behind(const std::shared_ptr<cef::Browser>& browser) {
  if (auto host = browser ? browser->get_host() : nullptr)
    host->show_page_behind_dialog();
}

// Puts the page's dialog to the person and answers the page. A page silenced while its dialog
// waited for its tab is answered as the engine answers a silenced page.
void ask_page_dialog(const std::shared_ptr<cef::Browser>& browser,
                     const DialogLoopGuard::PageKey& page, cef::JsDialogType type,
                     const std::string& origin_url, const std::string& message_text,
                     const std::string& default_prompt_text,
                     const std::shared_ptr<cef::JsDialogCallback>& callback) {
  DialogLoopGuard& guard = dialog_loop_guard();
  if (guard.is_silenced(page)) {
    callback->cont(false, "");
    return;
  }
  show_page_behind(browser);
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
  }
  // Asked before the page hears its answer, so a looping page waits for the choice.
  if (guard.note_dialog(page, clock::monotonic_ms()) && offer_to_silence(origin_url))
    guard.silence(page);
  callback->cont(success, input);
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
  if (dialog_loop_guard().is_silenced(page)) {
    suppress_message = true;
    return false;
  }
  if (type != cef::JsDialogType::alert && type != cef::JsDialogType::confirm &&
      type != cef::JsDialogType::prompt)
    return false;
  // The page waits, unanswered, while its tab is out of sight.
  mac::ask_when_tab_in_sight(tab_id_, page.first, [=] {
    ask_page_dialog(browser, page, type, origin_url, message_text, default_prompt_text, callback);
  });
  return true;
}

bool ObJsDialogHandler::on_before_unload_dialog(std::shared_ptr<cef::Browser> browser,
                                                const std::string& message_text, bool is_reload,
                                                std::shared_ptr<cef::JsDialogCallback> callback) {
  if (!callback)
    return false;
  auto ask = [tab_id = tab_id_, browser, message_text, is_reload, callback] {
    show_page_behind(browser);
    const bool leave = mac::dialogs::show_before_unload_dialog(message_text, is_reload);
    callback->cont(leave, "");
    if (!leave && !is_reload && browser)
      mac::on_tab_close_refused(tab_id, browser);
  };
  // Closing a tab, the person asked for the question; a page that leaves by itself asks in
  // sight only.
  if (mac::tab_closing_by_user(tab_id_))
    ask();
  else
    mac::ask_when_tab_in_sight(tab_id_, browser ? browser->get_identifier() : 0, std::move(ask));
  return true;
}

}  // namespace orbitnest::cef_app::handler
