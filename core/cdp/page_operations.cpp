// Reading and driving a page: each operation is one or a few DevTools calls, with scripts run
// in the page's main world so they see its own DOM and globals.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include <fmt/format.h>

#include "core/cdp/evaluation.h"
#include "core/cdp/session.h"
#include "core/newtab/newtab.h"
#include "platform/base/text.h"
#include "platform/json/json.h"

namespace orbitnest::cdp {

namespace {

// Bounds for observe_text_excerpt: a request for 50 is raised to 200, and one for 20000 is lowered
// to 8000.
constexpr std::uint32_t kMinExcerptChars = 200;
constexpr std::uint32_t kMaxExcerptChars = 8000;

// A body for page_script, which supplies obClean, obCut and the enclosing function. The literals
// 60 and 3500 repeat kMaxObservedElements and kMaxObservedTextChars, so they must change together.
// Ids count only the elements kept: when the first two matches are hidden, the third gets id 1.
// Elements up to 300 pixels below the viewport are kept too. The selector falls back from id to
// name to the bare tag, so it need not be unique. The keys must match those the read_json
// functions ask for.
constexpr std::string_view kObservationScript = R"JS(
  const selector = 'a[href], button, input, textarea, select, [role="button"], [role="link"], ' +
      '[role="textbox"], [contenteditable="true"]';
  const viewportHeight = window.innerHeight || document.documentElement.clientHeight || 0;
  const elements = [];
  for (const el of document.querySelectorAll(selector)) {
    if (elements.length >= 60) break;
    const style = window.getComputedStyle(el);
    if (style.display === 'none' || style.visibility === 'hidden' || style.opacity === '0') continue;
    const box = el.getBoundingClientRect();
    if (box.width <= 2 || box.height <= 2) continue;
    if (box.bottom < 0 || box.top > viewportHeight + 300) continue;
    const tag = el.tagName.toLowerCase();
    const roleAttribute = el.getAttribute('role');
    const role = (roleAttribute ? roleAttribute :
        tag === 'a' ? 'link' : (tag === 'input' || tag === 'textarea') ? 'textbox' : tag).toLowerCase();
    let label = '';
    for (const candidate of [el.getAttribute('aria-label'), el.innerText, el.value,
                             el.getAttribute('placeholder'), el.getAttribute('title')]) {
      const text = obClean(candidate);
      if (text) { label = text; break; }
    }
    const href = typeof el.href === 'string' ? el.href : '';
    const name = el.getAttribute('name');
    const elementSelector = el.id ? '#' + CSS.escape(el.id) :
        name ? tag + '[name="' + CSS.escape(name) + '"]' : tag;
    elements.push({
      id: elements.length + 1,
      tag: tag,
      role: role,
      label: obCut(label, 120),
      href: obCut(href, 200),
      selector: elementSelector,
      rect: { x: box.left, y: box.top, width: box.width, height: box.height },
    });
  }
  const url = window.location.href;
  return {
    url: url,
    title: document.title || url,
    text_excerpt: obCut(obClean(document.body ? document.body.innerText : ''), 3500),
    elements: elements,
  };
)JS";

// Also a body for page_script. The limit is filled in as a bare number before wrapping, and the
// three keys are the ones observe_text_excerpt looks up.
constexpr std::string_view kExcerptScript = R"JS(
  const url = window.location.href || '';
  return {
    url: url,
    title: document.title || url || '',
    excerpt: obCut(obClean(document.body ? document.body.innerText : ''), __LIMIT__),
  };
)JS";

// A complete expression that calls itself, so it is sent without page_script. An element with no
// value property, such as an editable div, is left alone and keeps its caret where the click put
// it.
constexpr std::string_view kSelectFocusedScript = R"JS((() => {
  const el = document.activeElement;
  if (!el || el.value === undefined) return;
  if (typeof el.select === 'function') el.select();
  else if (typeof el.setSelectionRange === 'function') el.setSelectionRange(0, String(el.value).length);
})())JS";

// The fixed id is how a new box finds the earlier one, and clear_highlight uses the same id. With
// pointer-events off, clicks go through the box to the page below. The label placeholder has no
// quotes around it because js_string_literal brings its own, and textContent shows the label as
// plain text, not markup.
constexpr std::string_view kHighlightScript = R"JS((() => {
  for (const old of document.querySelectorAll('#orbitnest-agent-highlight')) old.remove();
  const box = document.createElement('div');
  box.id = 'orbitnest-agent-highlight';
  box.style.cssText = 'position: fixed; left: __LEFT__px; top: __TOP__px; width: __WIDTH__px; ' +
      'height: __HEIGHT__px; border: 2px solid #D97745; background: rgba(217, 119, 69, 0.14); ' +
      'border-radius: 6px; z-index: 2147483647; pointer-events: none; box-sizing: border-box;';
  const tag = document.createElement('div');
  tag.textContent = __LABEL__;
  tag.style.cssText = 'position: absolute; left: 0; top: -24px; background: #18191B; ' +
      'color: #F0F1F2; border: 1px solid #D97745; border-radius: 4px; padding: 2px 7px; ' +
      'font-size: 11px; font-family: -apple-system, BlinkMacSystemFont, sans-serif; ' +
      'white-space: nowrap;';
  box.appendChild(tag);
  (document.body || document.documentElement).appendChild(box);
})())JS";

// The script with each placeholder replaced by its text.
std::string fill(std::string_view script,
                 std::initializer_list<std::pair<std::string_view, std::string>> values) {
  // The search resumes behind the inserted text, so a value that contains its own placeholder
  // cannot loop forever. Each later pair does scan the values put in before it, which makes the
  // order of the pairs matter.
  std::string text(script);
  for (const auto& [placeholder, value] : values) {
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
      text.replace(at, placeholder.size(), value);
  }
  return text;
}

// Plain decimal, without a fractional part when whole.
std::string css_number(double value) {
  // 12.0 becomes "12" and 12.5 stays "12.5". The size bound keeps huge whole numbers from being
  // written out digit by digit.
  if (value == std::floor(value) && std::abs(value) < 1e15)
    return fmt::format("{:.0f}", value);
  return fmt::format("{}", value);
}

double at_least(double value, double bound) {
  // NaN is tested first because std::max(value, bound) would return it: every comparison with NaN
  // is false, so the first argument wins.
  return std::isnan(value) ? bound : std::max(value, bound);
}

// A click is a press and a release that agree on position, button and click count, so both are
// built here and differ only in type.
json::Value mouse_event(std::string_view type, double x, double y) {
  json::Value event = json::Value::object();
  event["type"] = std::string(type);
  event["x"] = x;
  event["y"] = y;
  event["button"] = "left";
  event["clickCount"] = 1;
  return event;
}

json::Value enter_key(std::string_view type) {
  json::Value event = json::Value::object();
  event["type"] = std::string(type);
  event["key"] = "Enter";
  event["code"] = "Enter";
  event["windowsVirtualKeyCode"] = 13;
  // Only the press carries text, since releasing a key produces no character.
  if (type == "keyDown")
    event["text"] = "\r";
  return event;
}

Result<std::string> screenshot_data(const json::Value& returned) {
  const auto data = returned.is_object() ? returned.find("data") : returned.end();
  if (!returned.is_object() || data == returned.end() || !data->is_string() ||
      data->get_ref<const std::string&>().empty())
    return Error("Page.captureScreenshot returned no image data");
  return data->get<std::string>();
}

}  // namespace

Result<PageObservation> CdpSession::observe_page() {
  // The value must be returned by value: otherwise the engine answers an object with a remote
  // reference and no "value", and the read below would fail.
  const auto returned =
      OB_TRY(call("Runtime.evaluate", evaluate_params(page_script(kObservationScript), true)));
  const json::Value* value = evaluation_value(returned);
  if (value == nullptr) {
    // The whole reply goes into the error, because details of an exception thrown by the script
    // stand beside "result" and would be lost otherwise.
    auto text = json::to_compact_text(returned);
    return Error("CDP Runtime.evaluate returned no value: " + (text ? *text : std::string()));
  }
  PageObservation observation;
  if (auto read = read_json(*value, observation); !read)
    return std::move(read).error().context("failed to deserialize PageObservation");
  return observation;
}

Result<TextExcerpt> CdpSession::observe_text_excerpt(std::uint32_t max_chars) {
  const std::uint32_t limit = std::clamp(max_chars, kMinExcerptChars, kMaxExcerptChars);
  const std::string script =
      page_script(fill(kExcerptScript, {{"__LIMIT__", std::to_string(limit)}}));
  const auto returned = OB_TRY(call("Runtime.evaluate", evaluate_params(script, true)));
  const json::Value* value = evaluation_value(returned);
  if (value == nullptr)
    return Error("observe_text_excerpt returned no value");
  // Unlike observe_page, this reader is lenient: a missing or non-text member becomes an empty
  // string, and a value that is no object gives three empty strings. Only a reply without a value
  // is an error.
  const auto text_of = [&](std::string_view key) {
    if (!value->is_object())
      return std::string();
    const auto member = value->find(std::string(key));
    return member != value->end() && member->is_string() ? member->get<std::string>()
                                                         : std::string();
  };
  return TextExcerpt{text_of("url"), text_of("title"), text_of("excerpt")};
}

// The press has to be answered before the release is sent. If the press fails, no release follows.
Result<void> CdpSession::click_at(double x, double y) {
  OB_TRY(call("Input.dispatchMouseEvent", mouse_event("mousePressed", x, y)));
  OB_TRY(call("Input.dispatchMouseEvent", mouse_event("mouseReleased", x, y)));
  return {};
}

// The order matters: the click moves the focus, the script then selects what that field holds, and
// the insertion goes to the focused element. A failed click ends the call before any text is sent.
Result<void> CdpSession::type_text(std::string_view text, bool press_enter, double x, double y) {
  OB_TRY(click_at(x, y));
  // Without a selectable field the text is simply inserted where the focus is.
  (void)call("Runtime.evaluate", evaluate_params(kSelectFocusedScript, false));
  // Inserted text replaces the selection, so typing "x" into a field that held "abc" leaves "x".
  json::Value insert = json::Value::object();
  insert["text"] = std::string(text);
  OB_TRY(call("Input.insertText", insert));
  if (press_enter) {
    // "keyDown" with its text, not "rawKeyDown": only then does the engine also deliver the
    // key press that submits a form, which is what pressing Enter after typing is for.
    OB_TRY(call("Input.dispatchKeyEvent", enter_key("keyDown")));
    OB_TRY(call("Input.dispatchKeyEvent", enter_key("keyUp")));
  }
  return {};
}

Result<void> CdpSession::scroll(std::string_view direction, std::int32_t amount) {
  // Widened before the sign is dropped, because the magnitude of the smallest 32-bit value,
  // 2147483648, does not fit in 32 bits. The sign of the amount has no say in the direction: "UP"
  // with -300 gives an offset of -300, and "down" with -300 gives 300.
  const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(amount));
  const std::int64_t offset =
      text::equals_ignore_ascii_case(direction, "up") ? -magnitude : magnitude;
  OB_TRY(call("Runtime.evaluate",
              evaluate_params(
                  fmt::format("window.scrollBy({{ top: {}, behavior: 'auto' }})", offset), false)));
  return {};
}

Result<void> CdpSession::navigate(std::string_view url) {
  json::Value params = json::Value::object();
  params["url"] = std::string(url);
  OB_TRY(call("Page.navigate", params));
  return {};
}

Result<void> CdpSession::highlight_target(const safeguards::ElementRect& rect,
                                          std::string_view label) {
  // Positions are raised to 0 and sizes to 12, so a box at x -5 with width 4 is drawn at 0 and 12
  // pixels wide and stays visible. The label comes last in the list: a label that happens to
  // contain "__LEFT__" is then shown as written, since no later pair scans it.
  const std::string script =
      fill(kHighlightScript, {
                                 {"__LEFT__", css_number(at_least(rect.x, 0))},
                                 {"__TOP__", css_number(at_least(rect.y, 0))},
                                 {"__WIDTH__", css_number(at_least(rect.width, 12))},
                                 {"__HEIGHT__", css_number(at_least(rect.height, 12))},
                                 {"__LABEL__", js_string_literal(label)},
                             });
  OB_TRY(call("Runtime.evaluate", evaluate_params(script, false)));
  return {};
}

Result<void> CdpSession::clear_highlight() {
  // The optional chaining makes this a no-op when no box is shown, so it can be called at any
  // time.
  OB_TRY(call(
      "Runtime.evaluate",
      evaluate_params("document.getElementById('orbitnest-agent-highlight')?.remove()", false)));
  return {};
}

Result<std::vector<std::uint8_t>> CdpSession::capture_screenshot_png(bool full_page) {
  json::Value params = json::Value::object();
  params["format"] = "png";
  params["fromSurface"] = true;
  // Without this key the engine captures the viewport only.
  if (full_page)
    params["captureBeyondViewport"] = true;
  const auto returned = OB_TRY(call("Page.captureScreenshot", params));
  // The reply carries the image as base64 inside JSON, so the text is checked for presence first
  // and decoded after. The caller gets either all the decoded bytes or an error.
  const std::string data = OB_TRY(screenshot_data(returned));
  auto bytes = newtab::base64_decode(data);
  if (!bytes)
    return Error("failed decoding screenshot base64");
  return std::move(*bytes);
}

Result<std::string> CdpSession::capture_screenshot_jpeg() {
  json::Value params = json::Value::object();
  params["format"] = "jpeg";
  params["quality"] = 65;
  params["fromSurface"] = true;
  const auto returned = OB_TRY(call("Page.captureScreenshot", params));
  // The base64 text is passed on undecoded, so a caller that needs the image bytes has to decode
  // it.
  return screenshot_data(returned);
}

}  // namespace orbitnest::cdp
