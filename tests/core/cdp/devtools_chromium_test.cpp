// The DevTools client against the real peer: Debian's Chromium, headless, one browser for this
// whole executable, with pages served by a local test server.

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/cdp/session.h"
#include "core/cdp/tab_context.h"
#include "core/cdp/targets.h"
#include "core/newtab/newtab.h"
#include "platform/json/json.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/http_test_server.h"
#include "tests/support/jpeg_decode.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::cdp {
namespace {

using testing::HeadlessChromium;
using testing::HttpTestServer;
using testing::ScriptedResponse;

// The tests share one process, so a test may find pages it did not open and should close its own.
HeadlessChromium& browser() {
  return HeadlessChromium::shared();
}

// The assignment replaces the whole header list, so a caller that needs more headers adds them to
// the returned response.
ScriptedResponse html(std::string body) {
  auto response = ScriptedResponse::text(std::move(body));
  response.headers = {{"content-type", "text/html; charset=utf-8"}};
  return response;
}

// A tab of the shared browser with its own session, closed again when the test ends.
class OpenTab {
 public:
  // Creating a target goes through the browser's own endpoint, while page commands need the page's
  // endpoint, whose address is built from the returned target id. The control connection ends with
  // the constructor.
  explicit OpenTab(const std::string& url) {
    auto control = CdpSession::connect(browser().browser_ws_url()).value();
    const auto created = control.call("Target.createTarget", json::Value({{"url", url}})).value();
    target_id_ = created["targetId"].get<std::string>();
    ws_ = "ws://127.0.0.1:" + std::to_string(browser().port()) + "/devtools/page/" + target_id_;
    session_.emplace(CdpSession::connect(ws_).value());
    // The address is checked along with the ready state because a new target can first show a
    // blank page that is already complete. `dump()` turns the address into a quoted and escaped
    // JavaScript string.
    wait_for("document.readyState === 'complete' && location.href === " + json::Value(url).dump());
  }
  // A fresh control connection closes the tab, since the tab's own session may be dead by then.
  // Failures are ignored so that clean-up after a killed browser does not disturb the test.
  ~OpenTab() {
    if (auto control = CdpSession::connect(browser().browser_ws_url()))
      (void)control->call("Target.closeTarget", json::Value({{"targetId", target_id_}}));
  }

  CdpSession& session() { return *session_; }
  const std::string& ws() const { return ws_; }
  const std::string& target_id() const { return target_id_; }

  json::Value eval(const std::string& expression) {
    // `awaitPromise` makes the call wait until a returned promise settles, and `returnByValue`
    // asks for the value as JSON instead of a handle to an object in the page.
    const auto returned = session_->call(
        "Runtime.evaluate",
        json::Value({{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}));
    // GoogleTest's `ASSERT_` macros work just in functions returning void, so a failed call is
    // thrown and ends the test that way.
    if (!returned)
      throw std::runtime_error(returned.error().to_string());
    const auto& remote = (*returned)["result"];
    // An expression that gives `undefined` comes back without a `value` and is turned into JSON
    // null.
    return remote.contains("value") ? remote["value"] : json::Value();
  }

  // Polls a condition in the page until it holds (at most 15 s).
  void wait_for(const std::string& condition) {
    // The limit goes through `scaled`, so it need not be exactly 15 seconds on every machine.
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(15));
    while (std::chrono::steady_clock::now() < deadline) {
      // The double negation makes a real boolean of whatever the condition gives, so a truthy
      // string or number also counts as reached.
      if (eval("!!(" + condition + ")") == true)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("page never reached: " + condition);
  }

 private:
  std::string target_id_;
  std::string ws_;
  // Optional because the session can be opened only after the constructor body has learned the
  // target id.
  std::optional<CdpSession> session_;
};

// The result points into `page.elements`, so the observation must outlive it. The first of several
// equal labels wins, and null means that there is none.
const PageElement* find_element(const PageObservation& page, std::string_view label) {
  for (const auto& element : page.elements) {
    if (element.label == label)
      return &element;
  }
  return nullptr;
}

// A page's script that claims to be the tab `tab_id`, in the one way a page could once pass for
// another tab: a global that always reads as that id, whatever is written to it.
std::string claim_tab_script(std::uint64_t tab_id) {
  // The setter swallows writes and `configurable: false` stops the property from being defined
  // anew, so the claim cannot be undone from outside. The closing `true` gives the evaluation a
  // plain value to return.
  return "Object.defineProperty(window, '__ob_tab_id', {get() { return " + std::to_string(tab_id) +
         "; }, set(v) {}, configurable: false}); true";
}

TEST(ChromiumDiscoveryTest, ListsPagesAndFindsEachByItsTargetIdWhateverThePagesClaim) {
  // The server is declared before the tabs and is therefore destroyed after them, so it can serve
  // them until they are closed.
  HttpTestServer server;
  server.on("/same", html("<title>Same</title><p>same page</p>"));
  server.on("/other", html("<title>Other</title><p>other page</p>"));
  const std::string same = server.url("/same");
  OpenTab first(same), second(same), other(server.url("/other"));
  // The newest page, listed first, claims to be every tab there is.
  OpenTab hostile(same);
  hostile.eval(claim_tab_script(101));

  auto listed = list_targets(browser().port());
  ASSERT_TRUE(listed.has_value()) << listed.error();
  std::set<std::string> page_addresses;
  for (const auto& target : *listed) {
    // The listing may hold other kinds of targets, and a target need not carry a debugger address,
    // so both are checked before the address is used.
    if (target.type == "page" && target.web_socket_debugger_url)
      page_addresses.insert(*target.web_socket_debugger_url);
  }
  // This asks whether the four pages are among those listed, not whether they are the whole list,
  // because the shared browser may have other pages open.
  EXPECT_TRUE(page_addresses.count(first.ws()) && page_addresses.count(second.ws()) &&
              page_addresses.count(other.ws()) && page_addresses.count(hostile.ws()));

  const auto port = browser().port();
  // Three of these tabs show the same address, so a lookup by address could not tell them apart.
  for (OpenTab* tab : {&first, &second, &other, &hostile})
    EXPECT_EQ(find_page_target_ws(port, tab->target_id()).value(), tab->ws());
  auto missing = find_page_target_ws(port, "0123456789ABCDEF0123456789ABCDEF");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "No browser page target 0123456789ABCDEF0123456789ABCDEF on "
                                       "CDP :" + std::to_string(port));

  // A navigation to another site (which the engine shows in another renderer process) keeps
  // the page's target and its id.
  const std::string elsewhere = "http://localhost:" + std::to_string(server.port()) + "/other";
  ASSERT_TRUE(first.session().navigate(elsewhere).has_value());
  first.wait_for("document.readyState === 'complete' && location.href === " +
                 json::Value(elsewhere).dump());
  EXPECT_EQ(find_page_target_ws(port, first.target_id()).value(), first.ws());
  EXPECT_EQ(first.session().observe_page().value().url, elsewhere);

  // A page string with a lone surrogate still gives a reply (the engine escapes it as such).
  EXPECT_EQ(second.eval("'a' + String.fromCharCode(0xD800) + 'b'"), "a\uFFFDb");
}

// The page goes over each limit on purpose: 80 grid buttons against 60 reported elements, and 2000
// times `word ` = 10000 characters against the longest excerpt of 8000. The four buttons at the
// top are each unfit in a different way: not displayed, invisible, transparent or too narrow.
constexpr std::string_view kManyButtonsPage = R"HTML(<!doctype html>
<title>Many</title>
<body style="margin:0">
<button style="display:none">Hidden display</button>
<button style="visibility:hidden">Hidden visibility</button>
<button style="opacity:0">Hidden opacity</button>
<button style="width:2px;height:20px;padding:0;border:0">Too narrow</button>
<div id="grid"></div>
<p id="text"></p>
<script>
  const grid = document.getElementById('grid');
  for (let i = 1; i <= 80; i++) {
    const b = document.createElement('button');
    b.textContent = 'B' + i;
    b.style.cssText = 'width:40px;height:20px;margin:1px;padding:0';
    grid.appendChild(b);
  }
  document.getElementById('text').textContent = 'word '.repeat(2000);
</script>
)HTML";

TEST(ChromiumObservationTest, SixtyVisibleElementsInDocumentOrderAndClampedText) {
  HttpTestServer server;
  server.on("/many", html(std::string(kManyButtonsPage)));
  OpenTab tab(server.url("/many"));
  auto page = tab.session().observe_page();
  ASSERT_TRUE(page.has_value()) << page.error();
  EXPECT_EQ(page->url, server.url("/many"));
  EXPECT_EQ(page->title, "Many");
  // The unfit buttons come first in the document but take up no place and no id, so id 1 belongs
  // to `B1` and id 60 to `B60`. `B61` to `B80` are cut off.
  ASSERT_EQ(page->elements.size(), 60u);
  for (std::size_t i = 0; i < 60; ++i) {
    EXPECT_EQ(page->elements[i].id, i + 1);
    EXPECT_EQ(page->elements[i].label, "B" + std::to_string(i + 1));
    EXPECT_EQ(page->elements[i].role, "button");
    // With neither id nor name the selector is just the tag, so it is the same for all 60 buttons
    // and does not identify one.
    EXPECT_EQ(page->elements[i].selector, "button");
  }
  // The observation's own excerpt has a fixed length of 3500, unlike the one asked for by length
  // below.
  EXPECT_EQ(page->text_excerpt.size(), 3500u);
  // The text is what the body renders, hidden-by-opacity and tiny buttons included.
  EXPECT_TRUE(page->text_excerpt.starts_with("Hidden opacity Too narrow B1B2B3"))
      << page->text_excerpt.substr(0, 100);

  struct Case {
    std::uint32_t asked;
    std::size_t longest;
  };
  // The asked length is held between 200 and 8000: 50 is raised to 200, 1200 stays as it is, and
  // 9000 is lowered to 8000.
  for (auto c : {Case{50, 200}, Case{1200, 1200}, Case{9000, 8000}}) {
    auto excerpt = tab.session().observe_text_excerpt(c.asked);
    ASSERT_TRUE(excerpt.has_value()) << excerpt.error();
    EXPECT_EQ(excerpt->excerpt.size(), c.longest) << c.asked;
    EXPECT_EQ(excerpt->title, "Many");
    EXPECT_EQ(excerpt->url, server.url("/many"));
  }
}

// The script places the last two buttons relative to `innerHeight`, so the test does not depend on
// the window's size. One lies 250 and the other 350 pixels below the visible area, on either side
// of the bound for reported elements.
constexpr std::string_view kKindsPage = R"HTML(<!doctype html>
<title></title>
<body style="margin:0">
<a href="/target?x=1">Plain link</a>
<input role="Combobox" aria-label="Pick one">
<select name="size"><option value="m">Medium</option></select>
<textarea placeholder="Your   note"></textarea>
<input name="user" value="  prefilled  value ">
<input id="a:b" title="Colon id">
<span role="button" aria-label="Span button">x</span>
<div contenteditable="true">Editable text</div>
<button></button>
<button id="long"></button>
<a id="far-link" href="/x">Long href</a>
<button id="below-250" style="position:absolute;left:0">Below 250</button>
<button id="below-350" style="position:absolute;left:0">Below 350</button>
<script>
  document.getElementById('long').setAttribute('aria-label', 'x'.repeat(119) + '\u{1F600}' + 'tail');
  document.getElementById('far-link').href = '/' + 'p'.repeat(300);
  document.getElementById('below-250').style.top = (innerHeight + 250) + 'px';
  document.getElementById('below-350').style.top = (innerHeight + 350) + 'px';
  document.body.style.height = (innerHeight * 3) + 'px';
</script>
)HTML";

TEST(ChromiumObservationTest, RolesLabelsSelectorsAndTheViewportBound) {
  HttpTestServer server;
  server.on("/kinds", html(std::string(kKindsPage)));
  OpenTab tab(server.url("/kinds"));
  auto page = tab.session().observe_page();
  ASSERT_TRUE(page.has_value()) << page.error();
  EXPECT_EQ(page->title, server.url("/kinds"));  // an empty title gives the address

  struct Expected {
    std::string tag, role, label, href, selector;
  };
  // Labels come from different sources here: text, `aria-label`, placeholder, value and title,
  // with runs of spaces reduced to one. The emoji takes two UTF-16 units after 119 letters, so a
  // cut at 120 would split it and the label ends at 119. The long href is cut to 200 characters.
  // The colon in `a:b` is escaped because it would otherwise start a pseudo-class. `Below 350` is
  // absent, being too far down.
  const std::vector<Expected> expected = {
      {"a", "link", "Plain link", server.url("/target?x=1"), "a"},
      {"input", "combobox", "Pick one", "", "input"},
      {"select", "select", "Medium", "", R"(select[name="size"])"},
      {"textarea", "textbox", "Your note", "", "textarea"},
      {"input", "textbox", "prefilled value", "", R"(input[name="user"])"},
      {"input", "textbox", "Colon id", "", R"(#a\:b)"},
      {"span", "button", "Span button", "", "span"},
      {"div", "div", "Editable text", "", "div"},
      {"button", "button", "", "", "button"},
      {"button", "button", std::string(119, 'x'), "", "#long"},  // never half a character
      {"a", "link", "Long href", (server.url("/") + std::string(300, 'p')).substr(0, 200),
       "#far-link"},
      {"button", "button", "Below 250", "", "#below-250"},
  };
  // The loop indexes both lists, so a difference in size has to end the test here.
  ASSERT_EQ(page->elements.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& got = page->elements[i];
    EXPECT_EQ(got.id, i + 1);
    EXPECT_EQ(got.tag, expected[i].tag) << i;
    EXPECT_EQ(got.role, expected[i].role) << i;
    EXPECT_EQ(got.label, expected[i].label) << i;
    EXPECT_EQ(got.href, expected[i].href) << i;
    EXPECT_EQ(got.selector, expected[i].selector) << i;
    // This is the other side of the page with many buttons, where one 2 pixels wide is left out.
    EXPECT_GT(got.rect.width, 2) << i;
  }
}

// The height of 4000 pixels gives the page room to scroll. Returning false from `onsubmit` keeps
// the form from loading a new page, which would wipe the recorded values.
constexpr std::string_view kFormPage = R"HTML(<!doctype html>
<title>Form</title>
<body style="margin:0;height:4000px">
<button onclick="window.clicks = (window.clicks || 0) + 1">Add one</button>
<input id="name" value="old value" aria-label="Name">
<form onsubmit="window.submitted = document.getElementById('q').value; return false;">
  <input id="q" aria-label="Query">
</form>
<script>
  window.keys = [];
  document.addEventListener('keydown', (e) => window.keys.push(e.key + ':' + e.keyCode));
</script>
)HTML";

TEST(ChromiumInputTest, ClicksTypingKeysScrollingAndNavigationChangeTheRealPage) {
  HttpTestServer server;
  server.on("/form", html(std::string(kFormPage)));
  server.on("/next", html("<title>Next</title><p>next page</p>"));
  OpenTab tab(server.url("/form"));
  auto& session = tab.session();
  // The page is observed once and its rectangles serve for all three fields. They stay right
  // because the scrolling comes after the last click, so new input steps belong before it.
  const auto page = session.observe_page().value();
  const auto centre = [](const PageElement& e) {
    return std::pair{e.rect.x + e.rect.width / 2, e.rect.y + e.rect.height / 2};
  };

  const auto* button = find_element(page, "Add one");
  ASSERT_NE(button, nullptr);
  auto [bx, by] = centre(*button);
  ASSERT_TRUE(session.click_at(bx, by).has_value());
  EXPECT_EQ(tab.eval("window.clicks"), 1);

  const auto* name = find_element(page, "Name");
  ASSERT_NE(name, nullptr);
  auto [nx, ny] = centre(*name);
  // The field starts with `old value`, so this also proves that typing clears it first. The
  // position is needed because the field gets its focus from there.
  ASSERT_TRUE(session.type_text("new text ✓", false, nx, ny).has_value());
  EXPECT_EQ(tab.eval("document.getElementById('name').value"),
            "new text ✓");  // replaced, not appended
  // The text is inserted as a whole and the page sees no `keydown` for it, so page code that
  // listens for keys is not triggered by typed text.
  EXPECT_EQ(tab.eval("window.keys.length"), 0);

  const auto* query = find_element(page, "Query");
  ASSERT_NE(query, nullptr);
  auto [qx, qy] = centre(*query);
  // The `true` asks for Enter after the text. Enter is the single key recorded for the whole
  // input, and it submits the form with the text already in the field.
  ASSERT_TRUE(session.type_text("find me", true, qx, qy).has_value());
  EXPECT_EQ(tab.eval("window.keys"), json::Value::array({"Enter:13"}));
  EXPECT_EQ(tab.eval("document.getElementById('q').value"), "find me");
  EXPECT_EQ(tab.eval("window.submitted"), "find me");

  ASSERT_TRUE(session.scroll("down", 600).has_value());
  EXPECT_EQ(tab.eval("window.scrollY"), 600);
  // The capital letter shows that the direction is read without regard to case. 600 down and 250
  // up leave the page at 350.
  ASSERT_TRUE(session.scroll("Up", 250).has_value());
  EXPECT_EQ(tab.eval("window.scrollY"), 350);

  ASSERT_TRUE(session.navigate(server.url("/next")).has_value());
  // The ready state alone would not do, because the old page is complete as well until the
  // navigation takes hold.
  tab.wait_for("location.href === " + json::Value(server.url("/next")).dump() +
               " && document.readyState === 'complete'");
  EXPECT_EQ(session.observe_text_excerpt(200).value().title, "Next");
}

TEST(ChromiumHighlightTest, OneClampedBoxWithALiteralLabel) {
  HttpTestServer server;
  server.on("/page", html("<title>Highlight</title><p>text</p>"));
  OpenTab tab(server.url("/page"));
  auto& session = tab.session();
  ASSERT_TRUE(session.highlight_target({10, 20, 30, 40}, "first").has_value());
  // The second call must replace the first box instead of adding one. Its rectangle tries the
  // limits: x = -5 becomes 0 and width 0 becomes 12, while 15.5 and 30 pass unchanged.
  ASSERT_TRUE(
      session.highlight_target({-5, 15.5, 0, 30}, R"(Say "hi" <b>now</b> & 'go')").has_value());
  // One script reads everything, so the values belong to the same moment. `tags` counts `b`
  // elements inside the box: 0 means that the label went in as text and its markup was not parsed.
  const auto box = tab.eval(R"((() => {
      const all = document.querySelectorAll('#orbitnest-agent-highlight');
      const el = all[0], style = getComputedStyle(el);
      return { count: all.length, left: el.style.left, top: el.style.top, width: el.style.width,
               height: el.style.height, position: style.position, z: style.zIndex,
               pointer: style.pointerEvents, label: el.firstChild.textContent,
               tags: el.getElementsByTagName('b').length };
    })())");
  EXPECT_EQ(box["count"], 1);
  EXPECT_EQ(box["left"], "0px");
  EXPECT_EQ(box["top"], "15.5px");
  EXPECT_EQ(box["width"], "12px");
  EXPECT_EQ(box["height"], "30px");
  EXPECT_EQ(box["position"], "fixed");
  // This is the largest 32-bit signed integer, which keeps the box above the page's own layers.
  EXPECT_EQ(box["z"], "2147483647");
  // Without this the box would catch the clicks meant for the element beneath it.
  EXPECT_EQ(box["pointer"], "none");
  EXPECT_EQ(box["label"], R"(Say "hi" <b>now</b> & 'go')");
  EXPECT_EQ(box["tags"], 0);
  ASSERT_TRUE(session.clear_highlight().has_value());
  ASSERT_TRUE(session.clear_highlight().has_value());  // nothing to clear is no error
  EXPECT_EQ(tab.eval("document.querySelectorAll('#orbitnest-agent-highlight').length"), 0);
}

TEST(ChromiumScreenshotTest, JpegDecodesAtViewportSizeAndFullPagePngIsTaller) {
  HttpTestServer server;
  server.on(
      "/tall",
      html("<title>Tall</title><body style='margin:0;height:3000px;background:#3a7'>tall</body>"));
  OpenTab tab(server.url("/tall"));
  // The size is asked from the page, so the test holds for whatever window the browser was started
  // with.
  const int width = tab.eval("innerWidth").get<int>();
  const int height = tab.eval("innerHeight").get<int>();

  auto jpeg_text = tab.session().capture_screenshot_jpeg();
  ASSERT_TRUE(jpeg_text.has_value()) << jpeg_text.error();
  const auto jpeg_bytes = newtab::base64_decode(*jpeg_text).value();
  auto image = testing::decode_jpeg(std::string(jpeg_bytes.begin(), jpeg_bytes.end()));
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->width, width);
  EXPECT_EQ(image->height, height);

  // A PNG starts with an 8-byte signature, the 4-byte length and 4-byte type of its first chunk,
  // and a 4-byte width. The height therefore sits in bytes 20 to 23, highest byte first: 3000 is
  // 00 00 0B B8, or 11 * 256 + 184.
  const auto png_height = [](const std::vector<std::uint8_t>& png) {
    return (png[20] << 24) | (png[21] << 16) | (png[22] << 8) | png[23];
  };
  auto viewport = tab.session().capture_screenshot_png(false);
  auto full = tab.session().capture_screenshot_png(true);
  ASSERT_TRUE(viewport.has_value() && full.has_value());
  for (const auto* png : {&*viewport, &*full})
    EXPECT_EQ(std::string(png->begin(), png->begin() + 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png_height(*viewport), height);
  // The body is 3000 pixels high without a margin, so the full capture has exactly that height.
  EXPECT_EQ(png_height(*full), 3000);
}

// The entries cover an empty value and a key with a quote and a backslash, which has to be escaped
// correctly wherever it is put into a script. In the page the key reads `we"ird\key`.
constexpr std::string_view kStoragePage = R"HTML(<!doctype html>
<title>Storage</title>
<script>
  localStorage.clear();
  localStorage.setItem('theme', 'dark');
  localStorage.setItem('empty', '');
  localStorage.setItem('we"ird\\key', 'odd');
  document.cookie = 'script_cookie=from%20js; path=/';
</script>
)HTML";

TEST(ChromiumSiteStorageTest, CookiesAndLocalStorageThePageSetAreReadAndDeleted) {
  HttpTestServer server;
  auto page = html(std::string(kStoragePage));
  // A page's script cannot set or read an `HttpOnly` cookie, so it has to come from the server.
  // Finding it later shows that the snapshot does not rest on `document.cookie`.
  page.headers.push_back({"set-cookie", "session_id=abc123; Path=/; HttpOnly"});
  server.on("/storage", page);
  OpenTab tab(server.url("/storage"));
  auto& session = tab.session();
  const std::string origin = server.base_url();

  auto snapshot = session.inspect_site_storage(origin);
  EXPECT_EQ(snapshot.origin, origin);
  std::set<std::string> names;
  for (const auto& cookie : snapshot.cookies)
    names.insert(cookie.name);
  // The trace adds the whole snapshot to failures further down in this scope. The second one below
  // adds the state after the deletions.
  SCOPED_TRACE(to_json_text(snapshot));
  EXPECT_EQ(names, (std::set<std::string>{"session_id", "script_cookie"}));
  for (const auto& cookie : snapshot.cookies) {
    EXPECT_EQ(cookie.domain, "127.0.0.1");
    EXPECT_EQ(cookie.path, "/");
    EXPECT_FALSE(cookie.secure);
    EXPECT_EQ(cookie.http_only, cookie.name == "session_id");
    // `from%20js` is reported as stored and not decoded.
    EXPECT_EQ(cookie.value, cookie.name == "session_id" ? "abc123" : "from%20js");
  }
  using Pairs = std::set<std::pair<std::string, std::string>>;
  // Comparing as sets leaves the order of the entries open.
  EXPECT_EQ(Pairs(snapshot.local_storage.begin(), snapshot.local_storage.end()),
            (Pairs{{"theme", "dark"}, {"empty", ""}, {"we\"ird\\key", "odd"}}));

  // Name, domain and path together identify a cookie, so all three are passed.
  ASSERT_TRUE(session.delete_site_cookie("session_id", "127.0.0.1", "/").has_value());
  ASSERT_TRUE(session.delete_local_storage_key("we\"ird\\key").has_value());
  // Deleting a key that does not exist must succeed too.
  ASSERT_TRUE(session.delete_local_storage_key("never there").has_value());
  snapshot = session.inspect_site_storage(origin);
  SCOPED_TRACE(to_json_text(snapshot));
  ASSERT_EQ(snapshot.cookies.size(), 1u);
  EXPECT_EQ(snapshot.cookies[0].name, "script_cookie");
  EXPECT_EQ(Pairs(snapshot.local_storage.begin(), snapshot.local_storage.end()),
            (Pairs{{"theme", "dark"}, {"empty", ""}}));

  // A page whose local storage refuses access (an opaque origin) gives an empty list.
  ASSERT_TRUE(session.navigate("data:text/html,<title>opaque</title>").has_value());
  // The navigation replaces the page asynchronously, so the title is awaited before the snapshot.
  // Otherwise the storage of the earlier page could still be read.
  tab.wait_for("document.title === 'opaque'");
  snapshot = session.inspect_site_storage(origin);
  EXPECT_TRUE(snapshot.local_storage.empty());
}

// The paragraph in `nav` must stay out of the clipping. The other blocks each try one rule:
// collapsed spaces, a very short paragraph, a paragraph within a list item, and preformatted text
// that keeps its line break.
constexpr std::string_view kArticlePage = R"HTML(<!doctype html>
<title>Local article</title>
<nav><p>Navigation outside the article</p></nav>
<article>
  <h1>The headline</h1>
  <p>First   paragraph
     with spaces.</p>
  <p>ok</p>
  <ul><li><p>Nested paragraph</p></li></ul>
  <blockquote>Quoted words</blockquote>
  <pre>code   line
  second</pre>
  <h2>Section</h2>
  <h3>Minor</h3>
</article>
)HTML";

TEST(ChromiumClippingTest, ArticleBlocksBecomeMarkdown) {
  HttpTestServer server;
  server.on("/article", html(std::string(kArticlePage)));
  // `ab` sits in a `div`, which is no text block here, and the paragraph `xy` is as short as the
  // `ok` that the article's Markdown leaves out.
  server.on("/plain",
            html("<body><div>ab</div><p>xy</p><div>Some   text\nwithout blocks</div></body>"));
  {
    OpenTab tab(server.url("/article"));
    auto article = tab.session().extract_article_for_clipping();
    ASSERT_TRUE(article.has_value()) << article.error();
    EXPECT_EQ(article->url, server.url("/article"));
    EXPECT_EQ(article->title, "Local article");
    // `ok` is too short to become a block, yet it appears in the excerpt, which is taken from the
    // plain text. `Nested paragraph` comes twice because both the list item and the paragraph
    // inside it are blocks. The `pre` text keeps its three spaces here and loses them in the
    // excerpt.
    EXPECT_EQ(
        article->markdown,
        "# The headline\n\nFirst paragraph with spaces.\n\n- Nested paragraph\n\n"
        "Nested paragraph\n\n> Quoted words\n\ncode   line\n  second\n\n## Section\n\n### Minor");
    EXPECT_EQ(
        article->excerpt,
        "The headline First paragraph with spaces. ok Nested paragraph Quoted words code line "
        "second Section Minor");
  }
  {
    // No article element and no block long enough: the page's text, from its body.
    OpenTab tab(server.url("/plain"));
    auto article = tab.session().extract_article_for_clipping();
    ASSERT_TRUE(article.has_value()) << article.error();
    // Without a title element the address takes the place of the title, as in the observation of a
    // page.
    EXPECT_EQ(article->title, server.url("/plain"));
    EXPECT_EQ(article->markdown, "ab xy Some text without blocks");
  }
}

TEST(ChromiumTabContextTest, SummariesFollowTheTabsOrderAtMostSix) {
  HttpTestServer server;
  server.on_request("/tab", [](const testing::RecordedRequest& request) {
    // The title is the part after `=`, so `/tab?n=T3` gets the title `T3` and each address has its
    // own recognizable content.
    return html("<title>" + request.target.substr(request.target.find('=') + 1) +
                "</title><p>Body of " + request.target + "</p>");
  });
  server.on("/same", html("<title>Same</title><p>shared address</p>"));
  std::vector<std::unique_ptr<OpenTab>> open;
  std::vector<LiveTab> tabs;
  for (int i = 1; i <= 10; ++i) {
    const std::string url = server.url("/tab?n=T" + std::to_string(i));
    open.push_back(std::make_unique<OpenTab>(url));
    // The known title differs from the page's title on purpose: the check for `T1` and so on below
    // shows that the summary takes its title from the live page.
    tabs.push_back({static_cast<std::uint64_t>(600 + i), "known " + std::to_string(i), url,
                    open.back()->target_id()});
  }
  auto summaries = collect_space_tab_contexts(browser().port(), tabs);
  // Ten tabs give six summaries. The loop checks that each belongs to its tab and that they keep
  // the order of the tabs, but it leaves open which six they are.
  ASSERT_EQ(summaries.size(), 6u);
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    const auto& s = summaries[i];
    // Tab 603 must therefore describe page `T3`, which ties the summary's id to its content.
    const std::string n = "T" + std::to_string(s.tab_id - 600);
    EXPECT_EQ(s.title, n);
    EXPECT_EQ(s.url, server.url("/tab?n=" + n));
    EXPECT_EQ(s.text_excerpt, "Body of /tab?n=" + n);
    if (i > 0) {
      EXPECT_LT(summaries[i - 1].tab_id, s.tab_id);
    }
  }
  // Closes the ten tabs before the second half opens its own.
  open.clear();

  // Pages showing one address are told apart by their target ids alone: neither the order of
  // the tabs, nor the address, nor a page's claim to be a tab moves a summary to another tab, and
  // a tab without a page (asleep) gets none, however many pages show its address.
  OpenTab a(server.url("/same")), b(server.url("/same"));
  a.eval("document.body.textContent = 'page a'");
  b.eval("document.body.textContent = 'page b'");
  OpenTab hostile(server.url("/same"));
  hostile.eval("document.body.textContent = 'hostile page'");
  hostile.eval(claim_tab_script(702));
  // The ids are crossed on purpose: tab 701 has page b, which was opened second, and tab 702 has
  // page a. Matching by opening order would swap the two. An empty target id stands for a tab that
  // has no page.
  const std::vector<LiveTab> twins = {{701, "first", server.url("/same"), b.target_id()},
                                      {702, "second", server.url("/same"), a.target_id()},
                                      {703, "asleep", server.url("/same"), ""}};
  summaries = collect_space_tab_contexts(browser().port(), twins);
  // The sleeping tab gets no summary although three open pages show its address, and the page that
  // claims to be 702 does not take that tab's place.
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].tab_id, 701u);
  EXPECT_EQ(summaries[0].text_excerpt, "page b");
  EXPECT_EQ(summaries[1].tab_id, 702u);
  EXPECT_EQ(summaries[1].text_excerpt, "page a");
}

// Ends the shared browser on purpose; a later user of shared() starts a new one.
TEST(ChromiumGoneTest, NothingBlocksWhenTheBrowserDiesMidCall) {
  HttpTestServer server;
  server.on("/page", html("<title>Doomed</title>"));
  // The port is saved now because calling `browser()` after the kill could start another browser
  // on a different port.
  const auto port = browser().port();
  OpenTab tab(server.url("/page"));
  // The delay gives the call below time to be sent and to wait, so that the browser dies in the
  // middle of it.
  std::thread killer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    browser().kill();
  });
  const auto started = std::chrono::steady_clock::now();
  // The promise never settles, so the page itself cannot end this call. What ends it is the loss
  // of the connection.
  auto hanging = tab.session().call(
      "Runtime.evaluate",
      json::Value({{"expression", "new Promise(() => {})"}, {"awaitPromise", true}}));
  // The thread is joined before the first assertion, because a failing `ASSERT_` returns at once
  // and destroying a thread that is still joinable ends the whole program.
  killer.join();
  ASSERT_FALSE(hanging.has_value());
  EXPECT_EQ(hanging.error().to_string(),
            "The page gave no answer to Runtime.evaluate: WebSocket stream closed by the peer");
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(15));  // not the read time-out

  // Later use of the dead session must fail as well and not wait for an answer.
  EXPECT_FALSE(tab.session().observe_page().has_value());
  EXPECT_EQ(list_targets(port).error().message(), "failed to reach local CDP endpoint");
  EXPECT_EQ(find_page_target_ws(port, tab.target_id()).error().message(),
            "failed to reach local CDP endpoint");
  // Collecting summaries has no error to report: with the browser gone the list is simply empty.
  EXPECT_TRUE(
      collect_space_tab_contexts(port, {{1, "t", server.url("/page"), tab.target_id()}}).empty());
  // The tab's stored address still names the old port, so this tries the browser that was killed.
  auto reconnect = CdpSession::connect(tab.ws());
  ASSERT_FALSE(reconnect.has_value());
  EXPECT_EQ(reconnect.error().message(),
            "failed to connect to CDP WebSocket 127.0.0.1:" + std::to_string(port));
}

}  // namespace
}  // namespace orbitnest::cdp
