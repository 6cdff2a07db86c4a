// The engine's own pop-up widgets on Debian's Chromium, opened through the browser's view as a
// user would: a select's list, a colour input's chooser, a date input's picker and a datalist's
// suggestions come up as toolkit menus at the element (the engine's own never opens unseen), and
// the choice reaches the page with its input and change events. A page's own script opens
// nothing, except a showPicker() during the user's gesture. Also what the view shows of a page
// without a background of its own, and a view sized by its owner as soon as it hears of the
// browser.

#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/appkit/appkit.h"
#include "platform/appkit/draw/raster.h"
#include "platform/base/text.h"
#include "platform/cef/browser.h"
#include "platform/cef/browser_state.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/windows/page_view.h"
#include "tests/support/engine_loop.h"
#include "tests/support/engine_test_client.h"
#include "tests/support/http_test_server.h"

namespace orbitnest::cef {
namespace {

using namespace std::chrono_literals;
using namespace appkit;

class FlippedContent : public NSView {
 public:
  bool is_flipped() const override { return true; }
};

struct MenuSeen {
  std::vector<std::string> titles;
  std::vector<std::string> checked;
  std::string highlighted;
  NSPoint location;
  double minimum_width = 0;
};

// A page in a window of 500 x 400 points, its view flipped as the page views' containers are;
// the page's script reports through the title.
class PagePopups : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensure_engine_running();
    window = NSWindow::create({0, 0, 500, 400},
                              NSWindowStyleMaskTitled | NSWindowStyleMaskFullSizeContentView);
    window->set_content_view(std::make_shared<FlippedContent>());
    window->make_key_and_order_front();
  }
  void TearDown() override {
    NSApplication::shared().modal_script().clear();
    for (auto& browser : client->browsers())
      browser->get_host()->close_browser(true);
    testing::run_loop_until([&] { return client->has_event("before_close"); }, 10s);
  }

  // Loads the page and waits until its title says it is ready.
  void open(const std::string& body) {
    auto page = testing::ScriptedResponse::text(
        "<!doctype html><meta charset=utf-8><title>loading</title>"
        "<style>body{margin:0;font:16px sans-serif}</style>" +
        body + "<script>document.title='ready'</script>");
    page.headers = {{"content-type", "text/html; charset=utf-8"}};
    server.on("/page", page);
    WindowInfo info{.width = 500, .height = 400, .parent_view = window->content_view()};
    ASSERT_TRUE(BrowserHost::create_browser(info, client, server.url("/page"), {}, nullptr));
    if (!testing::wait_for_event(*client, "title ready", 30s))
      testing::wait_expired("the page to load", 30s);
    browser = client->browser();
    view = browser->get_host()->get_window_handle();
    ASSERT_NE(view, nullptr);
  }
  // The page's value of the expression, through its title.
  std::string eval(const std::string& expression) {
    const std::string marker = fmt::format("value{} ", ++evaluations);
    browser->get_main_frame()->execute_java_script(
        fmt::format("document.title = '{}' + String({})", marker, expression), "", 1);
    const std::string prefix = "title " + marker;
    EXPECT_TRUE(testing::wait_for_event(*client, prefix, 20s)) << expression;
    auto found = client->events_starting(prefix);
    return found.empty() ? "" : found.front().substr(prefix.size());
  }
  // A click of the user's at a point of the page, through the window.
  void click(double x, double y) {
    NSEvent down{.type = NSEventType::left_mouse_down,
                 .window = window.get(),
                 .location_in_window = {x, 400 - y},
                 .click_count = 1};
    NSApplication::shared().send_event(down);
    NSEvent up = down;
    up.type = NSEventType::left_mouse_up;
    NSApplication::shared().send_event(up);
  }
  void key(uint16_t code, std::string characters = "", uint64_t modifiers = 0) {
    NSApplication::shared().send_event({.type = NSEventType::key_down,
                                        .window = window.get(),
                                        .modifier_flags = modifiers,
                                        .key_code = code,
                                        .characters = characters,
                                        .characters_ignoring_modifiers = characters});
  }
  // Answers the next menu with the item of that title (none dismisses it) and notes what it
  // offered.
  void answer_menu(std::optional<std::string> title) {
    NSApplication::shared().modal_script().answer_next_menu(
        [this, title](NSMenu& menu) -> NSMenuItem* {
          seen = {};
          for (const auto& item : menu.items()) {
            seen.titles.push_back(item->title);
            if (item->state == NSControlStateValueOn)
              seen.checked.push_back(item->title);
          }
          seen.highlighted = menu.popup_item != nullptr ? menu.popup_item->title : "";
          seen.location = menu.popup_location;
          seen.minimum_width = menu.minimum_width;
          EXPECT_EQ(menu.popup_view, view);
          return title ? menu.item_with_title(*title) : nullptr;
        });
  }
  bool menu_answered() {
    return testing::run_loop_until(
        [] { return NSApplication::shared().modal_script().pending() == 0; }, 20s);
  }
  struct Box {
    double left = 0, top = 0, width = 0, height = 0;
  };
  Box box_of(const std::string& id) {
    const std::string text =
        eval(fmt::format("(r => [r.left, r.top, r.width, r.height].join(' "
                         "'))(document.getElementById('{}').getBoundingClientRect())",
                         id));
    Box b;
    std::sscanf(text.c_str(), "%lf %lf %lf %lf", &b.left, &b.top, &b.width, &b.height);
    return b;
  }

  testing::HttpTestServer server;
  std::shared_ptr<testing::EngineTestClient> client = std::make_shared<testing::EngineTestClient>();
  Ref<NSWindow> window;
  std::shared_ptr<Browser> browser;
  NSView* view = nullptr;
  MenuSeen seen;
  int evaluations = 0;
};

TEST_F(PagePopups, ASelectOpensItsListAtTheElementAndTakesAChoice) {
  ASSERT_NO_FATAL_FAILURE(
      open("<select id=s style='position:absolute;left:60px;top:80px;width:150px'>"
           "<option>Apple</option><optgroup label=Stone><option disabled>Peach</option>"
           "<option selected>Cherry</option></optgroup><option "
           "hidden>Secret</option><option>Banana</option></select>"
           "<script>window.log=[];for(const t of "
           "['input','change'])s.addEventListener(t,()=>log.push(t+':'+s.value))"
           "</script>"));
  const Box select = box_of("s");
  answer_menu("Banana");
  click(select.left + 20, select.top + select.height / 2);
  ASSERT_TRUE(menu_answered());
  EXPECT_EQ(seen.titles,
            (std::vector<std::string>{"Apple", "Stone", "\u2003Peach", "\u2003Cherry", "Banana"}));
  EXPECT_EQ(seen.checked, std::vector<std::string>{"\u2003Cherry"});
  EXPECT_EQ(seen.highlighted, "\u2003Cherry");
  // Below the element's bottom left, in the view's own (unflipped) points.
  EXPECT_NEAR(seen.location.x, select.left, 1);
  EXPECT_NEAR(seen.location.y, 400 - (select.top + select.height), 1);
  EXPECT_NEAR(seen.minimum_width, select.width, 1);
  EXPECT_TRUE(testing::run_loop_until(
      [&] { return eval("log.join(' ')") == "input:Banana change:Banana"; }, 10s))
      << eval("log.join(' ')");
  // The engine's own list never opened, and the select keeps the keyboard.
  EXPECT_EQ(eval("s.matches(':open') + ' ' + (document.activeElement === s)"), "false true");

  // Space opens it from the keyboard; a dismissed list changes nothing.
  answer_menu(std::nullopt);
  key(NSKeyCode::space, " ");
  ASSERT_TRUE(menu_answered());
  EXPECT_EQ(seen.checked, std::vector<std::string>{"Banana"});
  testing::run_loop_for(300ms);
  EXPECT_EQ(eval("s.value + ' ' + log.length + ' ' + s.matches(':open')"), "Banana 2 false");

  // The page's own events open nothing, nor does a click on a disabled select.
  const std::size_t shown = NSApplication::shared().modal_script().shown_menus().size();
  eval(
      "s.dispatchEvent(new MouseEvent('mousedown', {bubbles: true})), s.dispatchEvent(new "
      "KeyboardEvent("
      "'keydown', {key: ' ', bubbles: true})), s.disabled = true");
  click(select.left + 20, select.top + select.height / 2);
  testing::run_loop_for(500ms);
  EXPECT_EQ(NSApplication::shared().modal_script().shown_menus().size(), shown);
}

TEST_F(PagePopups, APagesShowPickerOpensTheListOnlyDuringTheUsersGesture) {
  ASSERT_NO_FATAL_FAILURE(open(
      "<select id=s><option>One</option><option>Two</option></select>"
      "<button id=b style='position:absolute;left:20px;top:100px;width:100px;height:40px'"
      " onclick='s.showPicker()'>open</button>"
      "<script>try { s.showPicker(); window.early = 'opened' } catch (e) { window.early = e.name "
      "}</script>"));
  EXPECT_EQ(eval("early"), "NotAllowedError");
  EXPECT_EQ(NSApplication::shared().modal_script().shown_menus().size(), 0u);
  answer_menu("Two");
  click(70, 120);
  ASSERT_TRUE(menu_answered());
  EXPECT_EQ(seen.titles, (std::vector<std::string>{"One", "Two"}));
  EXPECT_TRUE(testing::run_loop_until(
      [&] { return eval("s.value + ' ' + s.matches(':open')") == "Two false"; }, 10s));
}

// A page that asks for pickers again and again within the user's one click (its showPicker()
// and the picker's own event, a thousand times each) gets one menu; once the user dismissed it,
// no other comes and the next click is the user's own again.
TEST_F(PagePopups, OneClickOpensOneMenuHoweverManyPickersThePageAsksFor) {
  ASSERT_NO_FATAL_FAILURE(open(
      "<select id=s style='position:absolute;left:20px;top:20px;width:120px'>"
      "<option>One</option><option>Two</option></select><input type=color id=c>"
      "<button id=b style='position:absolute;left:20px;top:100px;width:100px;height:40px'>flood"
      "</button><script>b.onclick = () => { for (let i = 0; i < 1000; ++i) {"
      " try { s.showPicker(); c.showPicker(); } catch (e) {}"
      " s.dispatchEvent(new CustomEvent('__obshowpicker', {composed: true})); } }</script>"));
  ModalScript& script = NSApplication::shared().modal_script();
  script.strict = false;
  const std::size_t shown = script.shown_menus().size();
  const std::size_t unanswered = script.unanswered().size();
  answer_menu(std::nullopt);  // the user's Escape
  click(70, 120);
  ASSERT_TRUE(menu_answered());
  // Whatever the page sent has arrived by the time it answers, and had its chance to show.
  eval("1");
  testing::run_loop_for(1500ms);
  EXPECT_EQ(script.shown_menus().size(), shown + 1);
  EXPECT_EQ(script.unanswered().size(), unanswered) << ::testing::PrintToString(script.unanswered());

  answer_menu("Two");
  click(40, 30);
  ASSERT_TRUE(menu_answered());
  EXPECT_EQ(seen.titles, (std::vector<std::string>{"One", "Two"}));
  EXPECT_TRUE(testing::run_loop_until([&] { return eval("s.value") == "Two"; }, 10s));
}

// Reports straight from the layer's own world, as frames of one page may send them together: only
// the newest shows, none that came while a menu of the page was open, and none while the page is
// not in front.
TEST_F(PagePopups, OnlyTheNewestReportOfAPageInFrontShows) {
  ASSERT_NO_FATAL_FAILURE(open("<p>reports</p>"));
  ModalScript& script = NSApplication::shared().modal_script();
  script.strict = false;
  auto state = browser->state();
  const int context = state->document_engine_context;
  ASSERT_NE(context, 0);
  const auto report = [](const std::string& label, int token) {
    return fmt::format(
        "__obEngineReport(JSON.stringify({{kind: 'popup', widget: 'select', token: {}, x: 10, "
        "y: 10, width: 100, height: 20, items: [{{label: '{}'}}]}}));",
        token, label);
  };
  const auto send = [&](const std::string& expression) {
    const std::uint64_t before = [&] {
      std::lock_guard lock(state->mutex);
      return state->popup_reports;
    }();
    auto sent = detail::connection()->call(
        "Runtime.evaluate", {{"expression", expression}, {"contextId", context}}, state->session());
    ASSERT_TRUE(sent) << sent.error();
    // Until the layer has heard of the reports (they come apart from the answer).
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard lock(state->mutex);
        if (state->popup_reports > before)
          return;
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no report arrived";
  };
  const std::size_t unanswered = script.unanswered().size();

  // Two at once: the older is stale.
  answer_menu(std::nullopt);
  send(report("Old", 1) + report("New", 2));
  ASSERT_TRUE(menu_answered());
  EXPECT_EQ(seen.titles, std::vector<std::string>{"New"});

  // One that comes while the menu shows goes with it.
  NSApplication::shared().modal_script().answer_next_menu([&](NSMenu& menu) -> NSMenuItem* {
    seen.titles = {menu.items().front()->title};
    send(report("During", 4));
    return nullptr;
  });
  send(report("First", 3));
  ASSERT_TRUE(menu_answered());
  EXPECT_EQ(seen.titles, std::vector<std::string>{"First"});

  // A page behind another tab's (its view hidden) opens nothing.
  view->set_hidden(true);
  send(report("Hidden", 5));
  testing::run_loop_for(1s);
  view->set_hidden(false);
  testing::run_loop_for(500ms);
  EXPECT_EQ(script.unanswered().size(), unanswered) << ::testing::PrintToString(script.unanswered());
}

// Typing in a textarea costs no call into the layer's world per key: its keyboard listener is
// there only while a select or an input has the keyboard, and its listener of the user's input
// steps aside until its next report is due. What they listened for still works: a select reached
// with Tab opens on Space, and a second Space within the second opens the list again (a new
// gesture).
TEST_F(PagePopups, KeysTypedOutsideWidgetsNeverReachTheLayersListeners) {
  ASSERT_NO_FATAL_FAILURE(
      open("<textarea id=t style='position:absolute;left:20px;top:20px;width:200px;height:60px'>"
           "</textarea><select id=s style='position:absolute;left:20px;top:120px;width:120px'>"
           "<option>One</option><option>Two</option></select>"
           "<script>t.onkeydown = () => { t.dataset.keyAt = performance.now(); }</script>"));
  auto state = browser->state();
  const int context = state->document_engine_context;
  ASSERT_NE(context, 0);
  // Asked in the layer's own world, which shares the page's document.
  const auto layer_eval = [&](const std::string& expression) {
    auto answer = detail::connection()->call("Runtime.evaluate",
                                             {{"expression", "String(" + expression + ")"},
                                              {"contextId", context},
                                              {"includeCommandLineAPI", true},
                                              {"returnByValue", true}},
                                             state->session());
    EXPECT_TRUE(answer) << answer.error();
    return answer ? answer->value("result", json::Value::object()).value("value", std::string())
                  : std::string();
  };
  // The layer's listeners of keys on the window: those of the widgets (bubbling), and those of
  // the user's input (capturing) unless a second went by since the last key, when the next
  // report is due.
  const std::string widget_listeners =
      "(getEventListeners(window).keydown || []).filter(l => !l.useCapture).length";
  const std::string input_listeners =
      "(performance.now() - Number(t.dataset.keyAt || 0) >= 900 ? 0 : "
      "(getEventListeners(window).keydown || []).filter(l => l.useCapture).length)";
  click(60, 40);
  ASSERT_TRUE(testing::run_loop_until(
      [&] { return layer_eval("document.activeElement.id") == "t"; }, 10s));
  for (int i = 0; i < 3; ++i)
    key(NSKeyCode::a, "a");
  ASSERT_TRUE(testing::run_loop_until([&] { return layer_eval("t.value") == "aaa"; }, 10s))
      << layer_eval("t.value");
  EXPECT_EQ(layer_eval(widget_listeners + " + ' ' + " + input_listeners), "0 0");

  key(NSKeyCode::tab, "\t");
  ASSERT_TRUE(testing::run_loop_until(
      [&] { return layer_eval("document.activeElement.id") == "s"; }, 10s));
  EXPECT_EQ(layer_eval(widget_listeners), "1");
  answer_menu(std::nullopt);
  key(NSKeyCode::space, " ");
  ASSERT_TRUE(menu_answered());
  answer_menu("Two");
  key(NSKeyCode::space, " ");
  ASSERT_TRUE(menu_answered());
  EXPECT_TRUE(testing::run_loop_until([&] { return layer_eval("s.value") == "Two"; }, 10s));
  EXPECT_EQ(layer_eval("t.value"), "aaa");
}

// A select of 5,000 options with labels of 2,000 letters (some 10 MB) reaches the browser as the
// first 2,000 choices with their labels cut short, and opens at once.
TEST_F(PagePopups, AHugeListIsCutShortBeforeItLeavesThePage) {
  ASSERT_NO_FATAL_FAILURE(
      open("<select id=s style='position:absolute;left:20px;top:20px;width:120px'></select>"
           "<script>const label = 'x'.repeat(2000);"
           "for (let i = 0; i < 5000; ++i) s.add(new Option(label + i, i));</script>"));
  answer_menu(std::nullopt);
  click(40, 30);
  ASSERT_TRUE(menu_answered());
  ASSERT_EQ(seen.titles.size(), 2000u);
  EXPECT_EQ(seen.titles.front(), std::string(199, 'x') + "\u2026");
  for (const auto& title : seen.titles)
    ASSERT_LE(text::char_count(title), 200u);
}

TEST_F(PagePopups, AtAZoomTheListOpensBelowTheElementAsShown) {
  ASSERT_NO_FATAL_FAILURE(
      open("<select id=s "
           "style='position:absolute;left:50px;top:100px'><option>One</option><option>Two</option>"
           "</select>"));
  browser->get_host()->set_zoom_level(std::log(1.5) / std::log(1.2));
  ASSERT_TRUE(
      testing::run_loop_until([&] { return eval("Math.round(innerWidth)") == "333"; }, 10s));
  const Box select = box_of("s");
  answer_menu("Two");
  click((select.left + 10) * 1.5, (select.top + select.height / 2) * 1.5);
  ASSERT_TRUE(menu_answered());
  EXPECT_NEAR(seen.location.x, select.left * 1.5, 1.5);
  EXPECT_NEAR(seen.location.y, 400 - (select.top + select.height) * 1.5, 1.5);
  EXPECT_TRUE(testing::run_loop_until([&] { return eval("s.value") == "Two"; }, 10s));
}

TEST_F(PagePopups, ColourDateAndDatalistInputsOfferTheirChoices) {
  ASSERT_NO_FATAL_FAILURE(
      open("<input type=color id=c value='#0000ff' style='position:absolute;left:20px;top:20px'>"
           "<input type=date id=d style='position:absolute;left:20px;top:80px;width:180px'>"
           "<input list=fruits id=l style='position:absolute;left:20px;top:140px;width:180px'>"
           "<datalist id=fruits><option value=Apricot><option value=Avocado label='Green one'>"
           "<option value=Blueberry></datalist>"
           "<script>window.log=[];for(const e of [c,d,l])for(const t of ['input','change'])"
           "e.addEventListener(t,()=>log.push(e.id+t))</script>"));
  struct Case {
    const char* widget;
    std::string id;
    std::function<void()> open;
    std::vector<std::string> offered;  // the first ones
    std::string choose;
    std::string value_expression;
    std::string value;
  };
  const Box colour = box_of("c");
  const Box date = box_of("d");
  const Box list = box_of("l");
  const std::string today = eval("new Date().toLocaleDateString('sv')");
  const Case cases[] = {
      {"colour chooser on a click",
       "c",
       [&] { click(colour.left + 10, colour.top + 5); },
       {"Black  #000000", "White  #ffffff"},
       "Red  #ff0000",
       "c.value",
       "#ff0000"},
      {"date picker on its indicator",
       "d",
       [&] { click(date.left + date.width - 14, date.top + date.height / 2); },
       {"Today"},
       "Today",
       "d.value",
       today},
      {"date picker from Alt+Down",
       "d",
       [&] { key(NSKeyCode::down_arrow, "", NSEventModifierFlagOption); },
       {"Today", "Clear"},
       "Clear",
       "d.value",
       ""},
      {"suggestions on Down after typing",
       "l",
       [&] {
         click(list.left + 10, list.top + list.height / 2);
         key(0xFFFF, "a");
         key(NSKeyCode::down_arrow);
       },
       {"Apricot", "Avocado \u2014 Green one"},
       "Avocado \u2014 Green one",
       "l.value",
       "Avocado"},
      {"every suggestion from the field's arrow",
       "l",
       [&] { click(list.left + list.width - 10, list.top + list.height / 2); },
       {"Apricot", "Avocado \u2014 Green one", "Blueberry"},
       "Blueberry",
       "l.value",
       "Blueberry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget);
    eval("log.length = 0");
    answer_menu(c.choose);
    c.open();
    ASSERT_TRUE(menu_answered());
    ASSERT_GE(seen.titles.size(), c.offered.size());
    EXPECT_EQ(std::vector<std::string>(seen.titles.begin(), seen.titles.begin() + c.offered.size()),
              c.offered);
    // The page's title drops trailing spaces: the value is read behind a mark.
    const std::string value = "=" + c.value;
    const std::string read = "'=' + " + c.value_expression;
    EXPECT_TRUE(testing::run_loop_until([&] { return eval(read) == value; }, 10s)) << eval(read);
    const std::string events = c.id + "input," + c.id + "change";
    EXPECT_TRUE(
        testing::run_loop_until([&] { return eval("log.slice(-2).join()") == events; }, 10s))
        << eval("log.join()");
    EXPECT_EQ(eval("[c, d, l].some(e => e.matches(':open'))"), "false");
  }
}

// A page that paints no background of its own is the web's white, whatever the browser's
// background colour, which shows only until the page paints and follows the theme.
TEST_F(PagePopups, APageWithoutABackgroundIsWhiteOverTheBrowsersColour) {
  show_page_frames(true);
  struct FramesOff {
    ~FramesOff() { show_page_frames(false); }
  } frames_off;
  auto page = testing::ScriptedResponse::text("<title>plain</title><p>Plain text");
  page.headers = {{"content-type", "text/html"}};
  server.on("/plain", page);
  WindowInfo info{.width = 500, .height = 400, .parent_view = window->content_view()};
  ASSERT_TRUE(BrowserHost::create_browser(info, client, server.url("/plain"),
                                          {.background_color = 0xFF121314}, nullptr));
  ASSERT_TRUE(testing::wait_for_event(*client, "created"));
  auto* page_view = dynamic_cast<PageView*>(client->browser()->get_host()->get_window_handle());
  ASSERT_NE(page_view, nullptr);
  EXPECT_EQ(page_view->background, (CGColor{0x12 / 255.0, 0x13 / 255.0, 0x14 / 255.0, 1}));
  ASSERT_TRUE(testing::wait_for_event(*client, "title plain"));
  draw::Bitmap drawn;
  EXPECT_TRUE(testing::run_loop_until([&] {
    if (page_view->frame_number() == 0)
      return false;
    drawn = draw::render_window(*window, 1);
    // Frames are JPEG: white within a step or two.
    const uint32_t pixel = drawn.at(400, 300);
    return ((pixel >> 16) & 0xFF) > 0xF8 && ((pixel >> 8) & 0xFF) > 0xF8 && (pixel & 0xFF) > 0xF8;
  })) << std::hex
      << drawn.at(400, 300);

  client->browser()->get_host()->set_background_color(0xFFF6F5F2);
  EXPECT_EQ(page_view->background, (CGColor{0xF6 / 255.0, 0xF5 / 255.0, 0xF2 / 255.0, 1}));
}

// The owner sizes the view as soon as it hears of the browser, while the engine still starts
// the page at the size it was created with: the page ends at the owner's size.
TEST_F(PagePopups, AViewSizedWhenItsBrowserArrivesLaysItsPageOutAtThatSize) {
  struct SizingClient : testing::EngineTestClient {
    void on_after_created(std::shared_ptr<Browser> created) override {
      testing::EngineTestClient::on_after_created(created);
      auto host = created->get_host();
      host->get_window_handle()->set_frame({250, 0, 250, 400});
      host->was_resized();
    }
  };
  client = std::make_shared<SizingClient>();
  ASSERT_NO_FATAL_FAILURE(open("<p>pane</p>"));
  EXPECT_TRUE(testing::run_loop_until(
      [&] { return eval("innerWidth + 'x' + innerHeight") == "250x400"; }, 10s))
      << eval("innerWidth + 'x' + innerHeight");
}

}  // namespace
}  // namespace orbitnest::cef
