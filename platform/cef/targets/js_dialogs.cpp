// A page's own dialogs (alert, confirm, prompt, leaving the page), asked of the client's
// dialog handler; unanswered ones are closed so that the page never stays blocked.

#include <atomic>

#include "platform/cef/browser_events.h"
#include "platform/cef/client.h"
#include "platform/cef/windows/page_view.h"

namespace orbitnest::cef::detail {

namespace {

class DialogCallback : public JsDialogCallback {
 public:
  explicit DialogCallback(std::shared_ptr<BrowserState> state) : state_(std::move(state)) {}
  void cont(bool success, const std::string& user_input) override {
    if (answered_.exchange(true))
      return;
    send_to_page(state_, "Page.handleJavaScriptDialog",
                 {{"accept", success}, {"promptText", user_input}});
    on_ui([state = state_] { show_page_dialog(state, false); });
  }

 private:
  std::shared_ptr<BrowserState> state_;
  std::atomic<bool> answered_{false};
};

}  // namespace

void on_dialog(const std::shared_ptr<BrowserState>& state, const json::Value& params) {
  const std::string type = json_string(params, "type");
  const std::string message = json_string(params, "message");
  const std::string origin = json_string(params, "url");
  const std::string default_prompt = json_string(params, "defaultPrompt");
  on_ui([state, type, message, origin, default_prompt] {
    show_page_dialog(state, true);
    auto callback = std::make_shared<DialogCallback>(state);
    auto handler = state->client ? state->client->get_jsdialog_handler() : nullptr;
    bool handled = false;
    if (handler && !state->is_closed()) {
      if (type == "beforeunload") {
        handled = handler->on_before_unload_dialog(browser_handle(state), message, false, callback);
      } else {
        const JsDialogType kind = type == "confirm"  ? JsDialogType::confirm
                                  : type == "prompt" ? JsDialogType::prompt
                                                     : JsDialogType::alert;
        bool suppress = false;
        handled = handler->on_jsdialog(browser_handle(state), origin, kind, message, default_prompt,
                                       callback, suppress);
        if (!handled && suppress)
          handled = (callback->cont(false, ""), true);
      }
    }
    // Unanswered, the page would stay blocked: an alert is closed, a question answered "no",
    // and a page being left is let go.
    if (!handled)
      callback->cont(type == "alert" || type == "beforeunload", "");
  });
}

}  // namespace orbitnest::cef::detail
