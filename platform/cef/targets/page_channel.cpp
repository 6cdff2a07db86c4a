// The page channel: the client's own script in a script world of its own, sending through a
// binding only that world has. A message is known by the execution context it came from, so
// the sending frame's origin is the one the engine gave that context, whatever the text claims.

#include "platform/cef/targets/page_channel.h"

#include "platform/cef/browser_events.h"
#include "platform/cef/client.h"

namespace orbitnest::cef::detail {

namespace {

// Longer messages are no channel use of ours (a login is a few hundred bytes).
constexpr std::size_t kMaxMessageBytes = 256 * 1024;

}  // namespace

void open_page_channel(const std::shared_ptr<BrowserState>& state,
                       DevToolsPipe& pipe,
                       const std::string& session_id) {
  auto handler = state->client ? state->client->get_page_channel_handler() : nullptr;
  const std::string script = handler ? handler->channel_script() : std::string();
  if (script.empty())
    return;
  // Sent without waiting, as the rest of a paused page's set-up.
  pipe.send("Runtime.addBinding",
            {{"name", kChannelBinding}, {"executionContextName", kChannelWorld}}, session_id,
            nullptr);
  pipe.send("Page.addScriptToEvaluateOnNewDocument",
            {{"source", script}, {"worldName", kChannelWorld}, {"runImmediately", true}},
            session_id, nullptr);
}

void note_channel_context(const std::shared_ptr<BrowserState>& state, const json::Value& context) {
  if (!context.is_object() || json_string(context, "name") != kChannelWorld)
    return;
  const json::Value& aux = context.contains("auxData") ? context["auxData"] : json::Value();
  ChannelContext channel;
  channel.origin = json_string(context, "origin");
  channel.main_frame = aux.is_object() && json_string(aux, "frameId") == state->target();
  state->channel_contexts[context.value("id", 0)] = std::move(channel);
}

void forget_channel_context(const std::shared_ptr<BrowserState>& state, int context_id) {
  state->channel_contexts.erase(context_id);
}

bool is_channel_context(const std::shared_ptr<BrowserState>& state, int context_id) {
  return state->channel_contexts.contains(context_id);
}

void handle_channel_message(const std::shared_ptr<BrowserState>& state, const json::Value& params) {
  auto it = state->channel_contexts.find(params.value("executionContextId", 0));
  if (it == state->channel_contexts.end())
    return;  // no context of the channel's world: not the channel's script
  PageMessage message;
  message.frame_origin = it->second.origin;
  message.main_frame = it->second.main_frame;
  message.text = json_string(params, "payload");
  if (message.text.size() > kMaxMessageBytes)
    return;
  to_handler(state, &Client::get_page_channel_handler,
             [message = std::move(message)](PageChannelHandler& h, std::shared_ptr<Browser> b) {
               h.on_page_message(b, message);
             });
}

}  // namespace orbitnest::cef::detail
