/*
 * Shows a web page's select, colour, date and suggestion widgets as toolkit menus and returns the
 * choice to the page. One script watches input in the page and reports a widget's box, choices and
 * token; a second makes showPicker() raise an event that the first hears. A report is parsed,
 * checked on the UI thread against newer reports and navigations, then turned into a menu and run.
 * The picked item's index, or -1, goes back with the token to the script context that reported.
 * Counters in BrowserState, guarded by its mutex, tell a current report from a stale one.
 */
#include "platform/cef/targets/page_popups.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/base/text.h"
#include "platform/cef/browser_events.h"

namespace orbitnest::cef::detail {

namespace {

// A page may fill a select with thousands of options; the menu shows the first ones.
constexpr std::size_t kMostItems = 2000;
// Counted in characters, the closing ellipsis included. The script applies the same two limits as
// mostChoices and longestLabel, so when they differ the lower one wins; raising a limit means
// changing both places.
constexpr std::size_t kLongestLabel = 200;

// One menu at a time: a second widget opened while one shows (by a nested loop's click) waits
// for nothing and is dismissed.
bool g_popup_showing = false;

}  // namespace

// Needs a script world with the __obEngineReport binding, and returns at once where that is absent
// or __obPopupChoice already exists. show() keeps the page's own options in pending and reports
// only labels and flags; the browser answers with __obPopupChoice(token, index). A token other
// than the pending one is ignored, an index of -1 finds no choice and merely focuses the element,
// and a real choice sets the option or value, then fires input and change. There is one pending
// slot, so a new widget replaces an unanswered one.
const char* page_popup_script() {
  // Listener phases matter: hideList runs while capturing, ahead of the engine's default action,
  // whereas the mousedown and click handlers that open widgets run while bubbling, so
  // defaultPrevented reflects the page's handlers. A 250-unit label is cut to 199 units plus an
  // ellipsis, or to 198 if the cut would split a surrogate pair. isoWeek moves to the week's
  // Thursday: a Friday 1 January after a 365-day year becomes 31 December, day 365, and ceil(365 /
  // 7) gives week 53 of the old year.
  return R"JS((() => {
  if (typeof __obEngineReport !== 'function' || window.__obPopupChoice) return;
  const report = (message) => { try { __obEngineReport(JSON.stringify(message)); } catch (e) {} };
  const dateLabels = {date: 'Today', time: 'Now', 'datetime-local': 'Now', month: 'This month', week: 'This week'};
  const colours = [['Black', '#000000'], ['White', '#ffffff'], ['Grey', '#808080'], ['Red', '#ff0000'],
      ['Orange', '#ffa500'], ['Yellow', '#ffff00'], ['Green', '#008000'], ['Teal', '#008080'],
      ['Blue', '#0000ff'], ['Purple', '#800080'], ['Pink', '#ffc0cb'], ['Brown', '#a52a2a']];
  const listTypes = ['text', 'search', 'url', 'tel', 'email', 'number'];
  let pending = null;
  let next = 1;
  // One gesture of the user's opens at most one widget: a page calling showPicker() (or sending
  // the picker's event) again and again within one click gets the first.
  let gestureUsed = false;
  // The browser hears of the user's input too (at most once a second): a page opens a new tab or
  // window only shortly after it.
  let inputTold = -Infinity;
  const inputTypes = ['mousedown', 'keydown', 'pointerdown', 'touchstart'];
  let hearingInput = false;
  let hearAgain = 0;
  const noteInput = (event) => {
    if (!event.isTrusted) return;
    gestureUsed = false;
    const now = performance.now();
    if (now - inputTold >= 1000) {
      inputTold = now;
      report({kind: 'input'});
    }
    // Until the next report is due, and while no widget used up the gesture, input has nothing
    // to change here: the listener steps aside meanwhile, for each key entering this world
    // costs the page's typing time before its character is painted.
    if (!gestureUsed) stopHearingInput();
  };
  const hearInput = () => {
    clearTimeout(hearAgain);
    if (hearingInput) return;
    hearingInput = true;
    for (const type of inputTypes) addEventListener(type, noteInput, true);
  };
  const stopHearingInput = () => {
    hearingInput = false;
    for (const type of inputTypes) removeEventListener(type, noteInput, true);
    clearTimeout(hearAgain);
    hearAgain = setTimeout(hearInput, Math.max(0, inputTold + 1000 - performance.now()));
  };
  hearInput();
  // What crosses to the browser is bounded whatever the page holds: the menu shows this many
  // choices, each label cut this short.
  const mostChoices = 2000;
  const longestLabel = 200;
  const cut = (label) => {
    if (label.length <= longestLabel) return label;
    let end = longestLabel - 1;
    const last = label.charCodeAt(end - 1);
    if (last >= 0xd800 && last <= 0xdbff) end -= 1;
    return label.slice(0, end) + '\u2026';
  };

  // Where this frame's viewport lies in the top page's; null when a frame on the way is out of
  // reach (frames of other sites run as pages of their own).
  const origin = () => {
    let x = 0, y = 0;
    try {
      for (let w = window; w !== w.top; w = w.parent) {
        const frame = w.frameElement;
        if (!frame) return null;
        const box = frame.getBoundingClientRect();
        const style = w.parent.getComputedStyle(frame);
        x += box.left + frame.clientLeft + parseFloat(style.paddingLeft);
        y += box.top + frame.clientTop + parseFloat(style.paddingTop);
      }
    } catch (e) { return null; }
    return {x, y};
  };
  const show = (element, widget, choices) => {
    if (gestureUsed) return false;
    const at = origin();
    if (!at || choices.length === 0) return false;
    gestureUsed = true;
    // The user's next input gives the next gesture.
    hearInput();
    const box = element.getBoundingClientRect();
    choices = choices.slice(0, mostChoices);
    pending = {token: next++, element, choices};
    report({kind: 'popup', widget, token: pending.token,
            x: box.left + at.x, y: box.top + at.y, width: box.width, height: box.height,
            items: choices.map((c) => ({label: cut(c.label), enabled: !c.disabled, selected: !!c.selected}))});
    return true;
  };
  const fire = (element) => {
    element.dispatchEvent(new Event('input', {bubbles: true, composed: true}));
    element.dispatchEvent(new Event('change', {bubbles: true}));
  };
  Object.defineProperty(window, '__obPopupChoice', {value: (token, index) => {
    const popup = pending;
    if (!popup || popup.token !== token) return;
    pending = null;
    const element = popup.element;
    const choice = popup.choices[index];
    if (!element.isConnected || element.disabled) return;
    element.focus({preventScroll: true});
    if (!choice || choice.disabled) return;
    if (choice.option) {
      // The page may have changed the list while the menu showed.
      if (choice.option.selected || !Array.prototype.includes.call(element.options, choice.option)) return;
      choice.option.selected = true;
    } else {
      if (element.value === choice.value || element.readOnly) return;
      element.value = choice.value;
    }
    fire(element);
  }});

  const targetOf = (event) => {
    const path = event.composedPath();
    return path.length > 0 ? path[0] : event.target;
  };
  const isMenuList = (element) => element instanceof HTMLSelectElement && !element.multiple &&
      element.size <= 1 && !element.disabled && getComputedStyle(element).appearance !== 'base-select';
  // The engine opens a list of its own for a datalist's suggestions (on a click in the field, on
  // typing, on Down), which shows beside the toolkit's menu, and no switch of the engine's turns
  // it off: while the user is in such a field its list attribute is kept here instead (the
  // page's own scripts see the field without it meanwhile), and this script offers the list.
  const hiddenLists = new WeakMap();
  const datalistOf = (input) => {
    if (input.list) return input.list;
    if (!hiddenLists.has(input)) return null;
    const root = input.getRootNode();
    const found = root.getElementById ? root.getElementById(hiddenLists.get(input)) : null;
    return found instanceof HTMLDataListElement ? found : null;
  };
  const hideList = (element) => {
    if (!(element instanceof HTMLInputElement) || !listTypes.includes(element.type) ||
        !element.hasAttribute('list'))
      return;
    hiddenLists.set(element, element.getAttribute('list'));
    element.removeAttribute('list');
  };
  const restoreList = (element) => {
    if (!hiddenLists.has(element)) return;
    // A list the page gave meanwhile stands.
    if (!element.hasAttribute('list')) element.setAttribute('list', hiddenLists.get(element));
    hiddenLists.delete(element);
  };
  for (const type of ['pointerdown', 'mousedown', 'touchstart'])
    addEventListener(type, (event) => { if (event.isTrusted) hideList(targetOf(event)); }, true);
  addEventListener('focusin', (event) => {
    const element = targetOf(event);
    hideList(element);
    followKeysOf(element);
  }, true);
  addEventListener('focusout', (event) => restoreList(targetOf(event)), true);
  const isListInput = (element) => element instanceof HTMLInputElement && !!datalistOf(element) &&
      listTypes.includes(element.type) && !element.disabled && !element.readOnly;
  const isDateInput = (element) => element instanceof HTMLInputElement &&
      Object.hasOwn(dateLabels, element.type) && !element.disabled && !element.readOnly;
  // Whether the pointer is on the picker's indicator, at the field's inner end.
  const onIndicator = (event, element) => {
    const box = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    const inset = style.direction === 'rtl'
        ? event.clientX - box.left - parseFloat(style.borderLeftWidth) - parseFloat(style.paddingLeft)
        : box.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight) - event.clientX;
    return inset >= 0 && inset <= 22;
  };

  const selectChoices = (select) => {
    const choices = [];
    let group = null;
    for (const option of select.options) {
      if (choices.length >= mostChoices) break;
      if (option.hidden) continue;
      const parent = option.parentElement instanceof HTMLOptGroupElement ? option.parentElement : null;
      if (parent && parent !== group) choices.push({label: parent.label, disabled: true});
      group = parent;
      const label = option.label.trim() || '\u00a0';
      choices.push({label: parent ? '\u2003' + label : label, option,
                    disabled: option.disabled || (parent !== null && parent.disabled), selected: option.selected});
    }
    return choices;
  };
  const listChoices = (input, all) => {
    const typed = input.value.toLowerCase();
    const choices = [];
    for (const option of datalistOf(input).options) {
      if (choices.length >= mostChoices) break;
      if (option.disabled || option.value === '') continue;
      const label = option.label && option.label !== option.value ? option.value + ' \u2014 ' + option.label : option.value;
      if (!all && typed !== '' && !label.toLowerCase().includes(typed)) continue;
      choices.push({label, value: option.value, selected: option.value === input.value});
    }
    return choices;
  };
  const colourChoices = (input) => {
    const current = input.value.toLowerCase();
    const suggested = input.list ? [...input.list.options].map((o) => o.value.toLowerCase())
        .filter((v) => /^#[0-9a-f]{6}$/.test(v)) : [];
    const choices = [...suggested.map((v) => ({label: v, value: v})),
                     ...colours.map(([name, v]) => ({label: name + '  ' + v, value: v}))];
    for (const choice of choices) choice.selected = choice.value === current;
    if (!choices.some((c) => c.selected)) choices.unshift({label: current, value: current, selected: true});
    return choices;
  };
  const two = (n) => String(n).padStart(2, '0');
  const isoWeek = (day) => {
    const t = new Date(Date.UTC(day.getFullYear(), day.getMonth(), day.getDate()));
    t.setUTCDate(t.getUTCDate() + 4 - (t.getUTCDay() || 7));
    const first = new Date(Date.UTC(t.getUTCFullYear(), 0, 1));
    return String(t.getUTCFullYear()).padStart(4, '0') + '-W' + two(Math.ceil(((t - first) / 86400000 + 1) / 7));
  };
  const dateChoices = (input) => {
    const now = new Date();
    const date = String(now.getFullYear()).padStart(4, '0') + '-' + two(now.getMonth() + 1) + '-' + two(now.getDate());
    const time = two(now.getHours()) + ':' + two(now.getMinutes());
    const value = {date, time, 'datetime-local': date + 'T' + time, month: date.slice(0, 7), week: isoWeek(now)}[input.type];
    const outside = (input.min !== '' && value < input.min) || (input.max !== '' && value > input.max);
    const choices = [{label: dateLabels[input.type], value, disabled: outside, selected: input.value === value}];
    if (input.value !== '') choices.push({label: 'Clear', value: ''});
    return choices;
  };

  // The engine opens a select's list on the press; the page's own handlers run first, and a page
  // that keeps the press to itself keeps its select closed.
  addEventListener('mousedown', (event) => {
    if (!event.isTrusted || event.button !== 0 || event.defaultPrevented) return;
    const element = targetOf(event);
    if (isMenuList(element)) {
      event.preventDefault();
      element.focus({preventScroll: true});
      show(element, 'select', selectChoices(element));
    } else if (isListInput(element) && onIndicator(event, element)) {
      // The field's own arrow shows every suggestion; a click elsewhere leaves the typing alone.
      show(element, 'datalist', listChoices(element, true));
    }
  });
  // Colour choosers and date pickers open on the click (or a key that clicks).
  addEventListener('click', (event) => {
    if (!event.isTrusted || event.defaultPrevented) return;
    const element = targetOf(event);
    if (element instanceof HTMLInputElement && element.type === 'color' && !element.disabled) {
      event.preventDefault();
      show(element, 'color', colourChoices(element));
    } else if (isDateInput(element)) {
      event.preventDefault();
      if (onIndicator(event, element)) show(element, 'date', dateChoices(element));
    }
  });
  // A page's showPicker(), let through by the page's world only while the user's gesture lasts.
  addEventListener('__obshowpicker', (event) => {
    if (!navigator.userActivation.isActive) return;
    const element = targetOf(event);
    if (isMenuList(element)) show(element, 'select', selectChoices(element));
    else if (element instanceof HTMLInputElement && element.type === 'color' && !element.disabled)
      show(element, 'color', colourChoices(element));
    else if (isDateInput(element)) show(element, 'date', dateChoices(element));
    else if (isListInput(element)) show(element, 'datalist', listChoices(element, true));
  }, true);
  // Only these keys open a widget. Every other key, all typing among them, leaves before the
  // event's path is asked for: a typed character is painted only once each listener of its key
  // returned.
  const widgetKeys = new Set(['F4', ' ', 'ArrowDown', 'ArrowUp']);
  const onWidgetKey = (event) => {
    if (!widgetKeys.has(event.key)) return;
    if (!event.isTrusted || event.defaultPrevented || event.ctrlKey || event.metaKey) return;
    const element = targetOf(event);
    const opens = event.key === 'F4' || (event.altKey && (event.key === 'ArrowDown' || event.key === 'ArrowUp'));
    let shown = false;
    if (isMenuList(element)) {
      if (opens || (event.key === ' ' && !event.altKey)) shown = show(element, 'select', selectChoices(element));
    } else if (isListInput(element)) {
      if (opens || (event.key === 'ArrowDown' && !event.altKey && !event.shiftKey))
        shown = show(element, 'datalist', listChoices(element, false));
    } else if (isDateInput(element)) {
      if (opens) shown = show(element, 'date', dateChoices(element));
    }
    if (shown) event.preventDefault();
  };
  // Only a select or an input opens a widget from the keyboard: while the keyboard is anywhere
  // else (a textarea, an editable page) its keys never enter this world.
  function followKeysOf(element) {
    if (element instanceof HTMLSelectElement || element instanceof HTMLInputElement)
      addEventListener('keydown', onWidgetKey);
    else
      removeEventListener('keydown', onWidgetKey);
  }
})();)JS";
}

// Replaces showPicker() on the select and input prototypes, so it has to run where the page's own
// scripts see those prototypes. The replacement raises __obshowpicker on the element;
// page_popup_script listens on the window in the capture phase, which receives the event although
// it does not bubble, and composed lets it leave a shadow tree.
const char* page_picker_script() {
  // The original is called on the same element, so the engine's exceptions reach the page
  // unchanged. The focus test stands in for the list attribute, which the other script removes
  // while the user is in the field. Taken from an object literal's method, the new function is
  // named showPicker and, like a built-in, cannot be called with new.
  return R"JS((() => {
  const widget = (element) => (element instanceof HTMLSelectElement && !element.multiple && element.size <= 1) ||
      (element instanceof HTMLInputElement && (['color', 'date', 'time', 'datetime-local', 'month', 'week']
          .includes(element.type) || ((element.list || element.matches(':focus')) && ['text', 'search', 'url', 'tel', 'email', 'number']
          .includes(element.type))));
  for (const proto of [HTMLSelectElement.prototype, HTMLInputElement.prototype]) {
    const original = proto.showPicker;
    if (typeof original !== 'function') continue;
    Object.defineProperty(proto, 'showPicker', {configurable: true, writable: true, value: {showPicker() {
      // Without a gesture, or on a field that cannot change, the engine's own refusal stands. A
      // field the user is in has its list kept by the layer's script, which knows it.
      if (!widget(this) || !navigator.userActivation.isActive || this.disabled || this.readOnly)
        return original.call(this);
      this.dispatchEvent(new CustomEvent('__obshowpicker', {composed: true}));
    }}.showPicker});
  }
})();)JS";
}

double page_scale(const BrowserState& state) {
  std::lock_guard lock(state.mutex);
  // Each zoom level is a factor of 1.2: level 0 gives 1, level 2 gives 1.44 and level -1 about
  // 0.83.
  return std::pow(1.2, state.zoom_level);
}

// Turns a point in page units, measured down from the top left, into the view's coordinates. With
// scale 1.2 the point (50, 100) becomes (60, 120) in a flipped view; in an unflipped one 600 high,
// whose y grows upwards, it becomes (60, 480).
appkit::NSPoint page_point_in_view(const appkit::NSView& view, double scale, double x, double y) {
  const double down = y * scale;
  return {x * scale, view.is_flipped() ? down : view.bounds().height - down};
}

// Accepts a report whole or not at all: one bad field or item among those read returns an Error
// and no menu appears. Items past kMostItems are dropped without being checked. Item order is
// kept, since the index is what goes back to the page.
Result<PagePopup> read_page_popup(const json::Value& report) {
  if (!report.is_object())
    return Error("a popup report is an object");
  PagePopup popup;
  popup.widget = json_string(report, "widget");
  if (popup.widget != "select" && popup.widget != "color" && popup.widget != "date" &&
      popup.widget != "datalist")
    return Error("a popup report names an unknown widget \"" + popup.widget + "\"");
  // Gives nothing for a missing key, a non-number or a non-finite value. The test below is for
  // presence, not for value, so an x of 0 is accepted.
  const auto number = [&](const char* key) -> std::optional<double> {
    auto it = report.find(key);
    if (it == report.end() || !it->is_number())
      return std::nullopt;
    const double value = it->get<double>();
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
  };
  const auto token = number("token");
  const auto x = number("x"), y = number("y"), width = number("width"), height = number("height");
  if (!token || !x || !y || !width || !height)
    return Error("a popup report lacks its token or the element's box");
  popup.token = static_cast<int>(*token);
  // x and y may be negative, as for an element scrolled partly out of view; a negative width or
  // height becomes 0.
  popup.element = {*x, *y, std::max(*width, 0.0), std::max(*height, 0.0)};
  auto items = report.find("items");
  if (items == report.end() || !items->is_array() || items->empty())
    return Error("a popup report has no items");
  for (const auto& item : *items) {
    if (popup.items.size() == kMostItems)
      break;
    if (!item.is_object())
      return Error("a popup item is an object");
    std::string label = json_string(item, "label");
    if (!text::is_valid_utf8(label))
      return Error("a popup item's label is not UTF-8");
    // A 250-character label keeps 199 characters and gains the ellipsis, 200 in all. Validity is
    // checked first because counting and cutting by characters needs well-formed UTF-8.
    if (text::char_count(label) > kLongestLabel)
      label = std::string(text::first_chars(label, kLongestLabel - 1)) + "\u2026";
    const auto flag = [&](const char* key, bool otherwise) {
      auto it = item.find(key);
      return it != item.end() && it->is_boolean() ? it->get<bool>() : otherwise;
    };
    popup.items.push_back({std::move(label), flag("enabled", true), flag("selected", false)});
  }
  return popup;
}

// Builds one entry per item, disabled group headings included, and tags it with its position in
// popup.items. For a group Fruit holding Apple and Pear the tags are 0 for the heading, then 1 and
// 2, so picking Pear gives 2, the same index the script uses in its pending choices.
appkit::Ref<appkit::NSMenu> page_popup_menu(const PagePopup& popup, double scale) {
  auto menu = appkit::NSMenu::create("");
  // With automatic enabling, AppKit derives an item's state from its action and target. These
  // entries have no action, so the enabled flags set below would not hold.
  menu->autoenables_items = false;
  menu->minimum_width = popup.element.width * scale;
  for (std::size_t i = 0; i < popup.items.size(); ++i) {
    const auto& item = popup.items[i];
    auto entry = appkit::NSMenuItem::create(item.label, std::nullopt, "");
    entry->set_tag(static_cast<std::int64_t>(i));
    entry->enabled = item.enabled;
    if (item.selected) {
      entry->state = appkit::NSControlStateValueOn;
      // Only the first selected item becomes popup_item, though later ones are still marked on. A
      // colour list can hold two: a page suggesting #000000 while that is the value selects both
      // its own entry and Black.
      if (menu->popup_item == nullptr)
        menu->popup_item = entry.get();
    }
    menu->add_item(entry);
  }
  return menu;
}

int run_menu_for_tag(appkit::NSMenu& menu) {
  try {
    const appkit::NSMenuItem* chosen =
        appkit::NSApplication::shared().modal_script().run_menu(menu);
    return chosen != nullptr ? static_cast<int>(chosen->tag()) : -1;
  } catch (const appkit::UnscriptedModalError&) {
    return -1;  // nobody answered: as if it was dismissed
  }
}

// Blocks until the menu closes and returns the chosen index or -1. g_popup_showing has no lock, so
// calls must stay on one thread; a call made from within the menu's own event loop finds it set
// and returns -1 at once.
int run_page_popup(const PagePopup& popup, appkit::NSView& view, double scale) {
  if (g_popup_showing)
    return -1;
  auto menu = page_popup_menu(popup, scale);
  // Below the element, as the engine's own list drops down.
  menu->popup_location =
      page_point_in_view(view, scale, popup.element.x, popup.element.y + popup.element.height);
  menu->popup_view = &view;
  g_popup_showing = true;
  // Clears the flag on the way out even when an exception that run_menu_for_tag does not catch
  // passes through. Otherwise the flag would stay set and later popups would count as dismissed.
  struct Done {
    ~Done() { g_popup_showing = false; }
  } done;
  return run_menu_for_tag(*menu);
}

// A view without a window, in an invisible window, or hidden itself or through an ancestor does
// not count as in front. Whether the window has the keyboard is not considered.
bool page_view_in_front(const appkit::NSView& view) {
  const appkit::NSWindow* window = view.window();
  return window != nullptr && window->is_visible() && !view.is_hidden_or_has_hidden_ancestor();
}

// Numbers a report on arrival and leaves the menu to a UI task. An invalid report is logged and
// dropped before it is numbered, so it does not displace a valid one still waiting.
void on_page_popup_report(const std::shared_ptr<BrowserState>& state,
                          const json::Value& report,
                          int context_id) {
  // Only the layer's own world reports widgets; the page cannot reach its binding.
  if (!state->engine_world_contexts.contains(context_id))
    return;
  Result<PagePopup> popup = read_page_popup(report);
  if (!popup) {
    std::fprintf(stderr, "orbitnest: a page popup of browser %d was not shown: %s\n", state->id,
                 popup.error().to_string().c_str());
    return;
  }
  std::uint64_t serial = 0;
  std::uint64_t navigation = 0;
  {
    std::lock_guard lock(state->mutex);
    serial = ++state->popup_reports;
    navigation = state->navigation;
  }
  // The task may run later, so it shares ownership of the state and owns the parsed popup. The
  // browser may have closed or lost its view by then, in which case nothing is shown and no answer
  // is sent.
  on_ui([state, popup = std::move(*popup), context_id, serial, navigation] {
    if (state->is_closed() || !state->view)
      return;
    {
      // A report a newer one followed, one of a document since left, or one that came while a
      // menu of the page showed is not the page's current widget: it is answered as dismissed.
      std::lock_guard lock(state->mutex);
      // If reports 5 and 6 both arrive before the task of 5 runs, 5 no longer equals popup_reports
      // and stops here. The lock ends with this block: page_scale below takes the same mutex, and
      // new reports must still be numbered while the menu is up.
      if (serial != state->popup_reports || serial <= state->popups_settled_through ||
          navigation != state->navigation)
        return;
    }
    // Only over the page that asked, while the user still sees it.
    int chosen = -1;
    // For a page out of sight chosen stays -1 and is still sent, so the script drops its pending
    // widget.
    if (page_view_in_front(*state->view))
      chosen = run_page_popup(popup, *state->view, page_scale(*state));
    {
      std::lock_guard lock(state->mutex);
      // Settles up to the newest number, not just this one's. If 5 shows and 6 arrives with its
      // task left until the menu has closed, the mark becomes 6; the task of 6 then finds 6 <= 6
      // and opens no second menu after the user has finished with the first.
      state->popups_settled_through = state->popup_reports;
    }
    // The answer names the context that reported, because __obPopupChoice and the pending widget
    // live in that script world. Both arguments are ints, giving for example __obPopupChoice(7,
    // 2), so no text from the page enters the expression.
    send_to_page(state, "Runtime.evaluate",
                 {{"expression", fmt::format("__obPopupChoice({}, {})", popup.token, chosen)},
                  {"contextId", context_id}});
  });
}

}  // namespace orbitnest::cef::detail
