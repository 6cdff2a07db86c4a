#include "app/cef_app/handler/page_channel.h"

#include <array>
#include <cerrno>

#include <fmt/format.h>
#include <sys/random.h>

#include "app/mac/mod/diagnostics.h"
#include "app/mac/mod/page_channel_events.h"
#include "app/mac/mod/split_and_peek.h"
#include "app/mac/mod/ui_task.h"
#include "app/mac/mod/vault_actions.h"
#include "platform/base/text.h"
#include "platform/cef/task.h"
#include "platform/json/json.h"

namespace orbitnest::cef_app::handler {

namespace {

constexpr std::string_view kPlaceholder = "__OB_TOKEN__";

// Runs once in the channel's world of each document; the world's globals are its own, so the
// page can neither see the token nor take the install guard away.
constexpr std::string_view kHookScript = R"JS((() => {
  if (window !== window.top || typeof __obChannelSend !== 'function') return;
  if (window.__ob_hooks_installed) return;
  window.__ob_hooks_installed = true;
  const send = __obChannelSend;
  const prefix = '__OB_IPC___OB_TOKEN___';
  const emit = (line) => { try { send(prefix + line); } catch (e) {} };
  let lastLogin = '';
  const emitLogin = (field, container) => {
    if (!field || !field.value) return;
    const scope = container || document;
    const user = scope.querySelector('input[type="email"],input[autocomplete*="user" i],' +
        'input[name*="user" i],input[name*="email" i],input[type="text"],input[type="tel"]');
    const username = user && typeof user.value === 'string' ? user.value.trim() : '';
    const signature = location.origin + '\n' + username + '\n' + field.value;
    if (signature === lastLogin) return;
    lastLogin = signature;
    emit('LOGIN__' + JSON.stringify({origin: location.origin, username, password: field.value}));
  };
  // Only the user's own actions count. Events a page dispatches are untrusted; a submission a
  // script starts (requestSubmit(), a button's click()) fires a trusted submit event, so a
  // submission counts only while the user's own click or key is being handled (a submission
  // it causes is dispatched within it, in the same task). The engine's activation state is no
  // guide: the browser's own scripts run with a user gesture.
  let userInput = false;
  const noteUserInput = (event) => {
    if (!event.isTrusted || userInput) return;
    userInput = true;
    setTimeout(() => { userInput = false; }, 0);
  };
  for (const name of ['mousedown', 'mouseup', 'click'])
    window.addEventListener(name, noteUserInput, true);
  document.addEventListener('submit', (event) => {
    try {
      if (!event.isTrusted || !userInput) return;
      const form = event.target;
      if (!form || !form.querySelector) return;
      const field = form.querySelector('input[type="password"]');
      if (field && field.value) emitLogin(field, form);
    } catch (e) {}
  }, true);
  const onEnterInPasswordField = (event) => {
    try {
      if (!event.isTrusted) return;
      const target = event.target;
      if (event.key !== 'Enter' || !target || target.tagName !== 'INPUT') return;
      if ((target.type || '').toLowerCase() !== 'password' || !target.value || target.form) return;
      emitLogin(target, target.closest('[role="form"]'));
    } catch (e) {}
  };
  // Keys are heard only while they could submit a login. Typing in a textarea or an editable
  // page (outside a form with a password) never does, and it is where a person types most: each
  // key entering this world there would be painted later.
  let hearingKeys = false;
  const hearKeys = (on) => {
    if (on === hearingKeys) return;
    hearingKeys = on;
    const change = on ? 'addEventListener' : 'removeEventListener';
    for (const name of ['keydown', 'keypress', 'keyup'])
      window[change](name, noteUserInput, true);
    document[change]('keydown', onEnterInPasswordField, true);
  };
  const typingOnly = (element) => {
    if (!element || !(element.tagName === 'TEXTAREA' || element.isContentEditable)) return false;
    const form = element.closest ? element.closest('form') : null;
    return !form || !form.querySelector('input[type="password"]');
  };
  hearKeys(true);
  window.addEventListener('focusin', (event) => {
    try { hearKeys(!typingOnly(event.composedPath()[0] || event.target)); } catch (e) { hearKeys(true); }
  }, true);
  // Wherever the keyboard goes next (the page itself, with no focusin), its keys are heard.
  window.addEventListener('focusout', () => hearKeys(true), true);
  document.addEventListener('click', (event) => {
    try {
      if (!event.isTrusted) return;
      if (!event.shiftKey || event.metaKey || event.ctrlKey || event.altKey || event.button !== 0)
        return;
      const link = event.target && event.target.closest ? event.target.closest('a[href]') : null;
      const href = link ? link.href : '';
      if (!href || !/^https?:\/\//i.test(href)) return;
      event.preventDefault();
      event.stopPropagation();
      emit('PEEK__' + href);
    } catch (e) {}
  }, true);
  let lastMedia = '';
  const scanMedia = () => {
    try {
      let audible = false;
      let hasVideo = false;
      for (const media of document.querySelectorAll('audio,video')) {
        if (media.paused || media.ended || media.readyState < 2) continue;
        if (!media.muted && media.volume > 0) audible = true;
        if (media.tagName === 'VIDEO' && media.videoWidth > 0) hasVideo = true;
      }
      const key = (audible ? '1' : '0') + (hasVideo ? '1' : '0');
      if (key === lastMedia) return;
      lastMedia = key;
      emit('MEDIA__' + JSON.stringify({audible, hasVideo}));
    } catch (e) {}
  };
  let timer = 0;
  for (const name of ['play', 'pause', 'ended', 'volumechange', 'emptied'])
    document.addEventListener(name, () => { clearTimeout(timer); timer = setTimeout(scanMedia, 220); }, true);
  setTimeout(scanMedia, 400);
})();)JS";

std::string make_token() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR)
      continue;
    // Without a random source there is no channel a page could not forge: stop rather than
    // guess.
    if (got <= 0)
      std::abort();
    filled += static_cast<std::size_t>(got);
  }
  std::string token;
  for (unsigned char b : bytes)
    token += fmt::format("{:02x}", b);
  return token;
}

// The record as an object with these keys, or as an array of the values in this order.
template <typename Record, typename... Fields>
Result<Record> read_record(std::string_view text,
                           std::pair<const char*, Fields Record::*>... fields) {
  auto value = json::parse_strict(text);
  if (!value)
    return std::move(value).error();
  Record record;
  if (value->is_array()) {
    std::size_t index = 0;
    Result<void> outcome;
    auto read_next = [&](auto member) {
      if (!outcome || index >= value->size())
        return;
      outcome = json::read_json((*value)[index++], record.*member);
    };
    (read_next(fields.second), ...);
    if (!outcome)
      return std::move(outcome).error();
    return record;
  }
  if (!value->is_object())
    return Error("not a JSON object");
  json::ObjectReader reader(*value);
  (reader.optional(fields.first, record.*fields.second), ...);
  if (auto r = reader.result(); !r)
    return std::move(r).error();
  return record;
}

}  // namespace

const std::string& ipc_nonce() {
  static const std::string token = make_token();
  return token;
}

std::string page_channel_script() {
  std::string script(kHookScript);
  for (auto at = script.find(kPlaceholder); at != std::string::npos;
       at = script.find(kPlaceholder, at + ipc_nonce().size()))
    script.replace(at, kPlaceholder.size(), ipc_nonce());
  return script;
}

Result<ChannelEvent> parse_channel_message(std::string_view message,
                                           std::string_view token,
                                           std::string_view frame_origin) {
  const std::string prefix = fmt::format("__OB_IPC_{}_", token);
  if (!message.starts_with(prefix))
    return Error("not a channel line of this process");
  const std::string_view rest = message.substr(prefix.size());
  if (rest.starts_with("LOGIN__")) {
    auto login =
        read_record<LoginSubmitted>(rest.substr(7), std::pair{"origin", &LoginSubmitted::origin},
                                    std::pair{"username", &LoginSubmitted::username},
                                    std::pair{"password", &LoginSubmitted::password});
    if (!login)
      return std::move(login).error().context("login");
    if (login->password.empty())
      return Error("login: no password");
    const std::string_view origin = text::trim(frame_origin);
    if (origin.empty() || origin == "null")
      return Error("login: the frame has no origin");
    // A page script cannot send here, but a frame that navigated mid-message could claim the
    // old one: only the frame's own origin is believed.
    if (login->origin != origin)
      return Error(fmt::format("login: claims {} from a frame of {}", login->origin, origin));
    login->origin = std::string(origin);
    return ChannelEvent(std::move(*login));
  }
  if (rest.starts_with("MEDIA__")) {
    auto media = read_record<MediaStateChanged>(
        rest.substr(7), std::pair{"audible", &MediaStateChanged::audible},
        std::pair{"hasVideo", &MediaStateChanged::has_video});
    if (!media)
      return std::move(media).error().context("media");
    return ChannelEvent(*media);
  }
  if (rest.starts_with("PEEK__")) {
    const std::string_view url = text::trim(rest.substr(6));
    if (!url.starts_with("http://") && !url.starts_with("https://"))
      return Error("peek: not an http or https address");
    return ChannelEvent(PeekRequested{std::string(url)});
  }
  return Error("unknown channel message");
}

std::string ObPageChannelHandler::channel_script() {
  return page_channel_script();
}

void ObPageChannelHandler::on_page_message(std::shared_ptr<cef::Browser>,
                                           const cef::PageMessage& message) {
  if (!message.main_frame)
    return;
  auto event = parse_channel_message(message.text, ipc_nonce(), message.frame_origin);
  if (!event) {
    if (mac::debug_enabled())
      mac::debug_line("page channel message dropped: " + event.error().to_string());
    return;
  }
  const std::uint64_t tab_id = tab_id_;
  if (cef::currently_on(cef::ThreadId::ui)) {
    deliver_channel_event(tab_id, *event);
    return;
  }
  mac::post_ui_work([tab_id, event = std::move(*event)] { deliver_channel_event(tab_id, event); });
}

void deliver_channel_event(std::uint64_t tab_id, const ChannelEvent& event) {
  if (const auto* login = std::get_if<LoginSubmitted>(&event))
    mac::on_login_form_submitted(tab_id, login->origin, login->username, login->password);
  else if (const auto* media = std::get_if<MediaStateChanged>(&event))
    mac::on_tab_media_state_change(tab_id, media->audible, media->has_video);
  else if (const auto* peek = std::get_if<PeekRequested>(&event))
    mac::open_link_in_peek(peek->url);
}

}  // namespace orbitnest::cef_app::handler
