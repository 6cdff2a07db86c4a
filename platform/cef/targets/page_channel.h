#pragma once

// The page channel of a browser, on the io thread. Internal to platform/cef.

#include <memory>
#include <string>

#include "platform/cef/browser_state.h"

namespace orbitnest::cef::detail {

class DevToolsPipe;

// Installs the client's channel script and its binding on a page session that is being set up.
void open_page_channel(const std::shared_ptr<BrowserState>& state,
                       DevToolsPipe& pipe,
                       const std::string& session_id);
// Runtime.executionContextCreated's context and Runtime.executionContextDestroyed's id.
void note_channel_context(const std::shared_ptr<BrowserState>& state, const json::Value& context);
void forget_channel_context(const std::shared_ptr<BrowserState>& state, int context_id);
bool is_channel_context(const std::shared_ptr<BrowserState>& state, int context_id);
// Runtime.bindingCalled for the channel's binding.
void handle_channel_message(const std::shared_ptr<BrowserState>& state, const json::Value& params);

}  // namespace orbitnest::cef::detail
