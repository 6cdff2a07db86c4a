#pragma once

// The page channel: a script the browser runs in a private script world of every main frame
// reports a login form the user submitted, a change of the page's media state and the user's
// shift-click on a link (a peek request); what the page's own scripts submit or dispatch is no
// user's action and reports nothing. Each message carries the process's token; the browser reads it and hands it
// to the window. The page's own scripts can neither read the token nor send: the channel lives
// in a world of its own, and a login's origin is the one the browser knows for the frame.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/base/result.h"
#include "platform/cef/client.h"

namespace orbitnest::cef_app::handler {

// The token: 32 lower-case hexadecimal digits from the system's random source, made on the first
// call and kept for the process.
const std::string& ipc_nonce();

// The hook script with the token written in.
std::string page_channel_script();

// A login form the page submitted. The origin is the frame's, as the browser knows it.
struct LoginSubmitted {
  std::string origin;
  std::string username;
  std::string password;
};
struct MediaStateChanged {
  bool audible = false;
  bool has_video = false;
};
struct PeekRequested {
  std::string url;
};
using ChannelEvent = std::variant<LoginSubmitted, MediaStateChanged, PeekRequested>;

// Reads one channel message sent from a frame of `frame_origin`. An error says why the message
// is dropped: no channel line of this token, malformed JSON, an empty password, or a login that
// claims an origin other than the frame's.
Result<ChannelEvent> parse_channel_message(std::string_view message,
                                           std::string_view token,
                                           std::string_view frame_origin);

class ObPageChannelHandler : public cef::PageChannelHandler {
 public:
  explicit ObPageChannelHandler(std::uint64_t tab_id) : tab_id_(tab_id) {}
  std::string channel_script() override;
  // Only the main frame's messages count; a dropped one is written to standard error when
  // ORBITNEST_DEBUG is set.
  void on_page_message(std::shared_ptr<cef::Browser> browser,
                       const cef::PageMessage& message) override;

 private:
  std::uint64_t tab_id_;
};

// Hands an event of the tab's page to the window (UI thread).
void deliver_channel_event(std::uint64_t tab_id, const ChannelEvent& event);

}  // namespace orbitnest::cef_app::handler
