// The user's gesture on the desktop, with real X input where the person acts and none where the
// page acts alone: a page reached by a script redirect long after the user's last click tries at
// 0.5, 1.5 and 3 s to open tabs and windows, write the X clipboard, take the whole screen and have
// the engine open pages of its own (dispatched shift, control and middle clicks), and gets none
// of it: no activation, nothing opened or loaded, the clipboard as the user left it, no engine
// window on the screen and no engine page without a tab. The person's own clicks still open a
// tab (a link to a new tab) and a popup window (a button calling window.open), and the pages a
// page opens within the person's click become tabs of the browser's, not the engine's.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/http/http.h"
#include "tests/support/gestureless_tries.h"
#include "platform/json/json.h"
#include "tests/support/desktop_journey.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

using namespace std::chrono_literals;
using testing::Box;
using testing::eventually;
using testing::html;
using testing::kBlockColour;
using testing::kOtherColour;
using testing::requested;
using testing::times_requested;

constexpr uint32_t kThirdColour = 0x32CD32;

// A page titled `title` whose controls are blocks of colour down its left side.
std::string control_page(const std::string& title, const std::string& body, const std::string& script) {
  return fmt::format(
      "<!doctype html><title>{}</title><style>html,body{{margin:0;height:100%;background:#fff}}"
      ".c{{position:absolute;left:40px;width:200px;height:120px;border:0;display:block}}</style>"
      "{}<script>{}</script>",
      title, body, script);
}

std::string block(const std::string& tag, const std::string& attributes, uint32_t colour, int top) {
  return fmt::format("<{0} class=c {1} style='top:{2}px;background:#{3:06X}'></{0}>", tag, attributes,
                     top, colour);
}

class DesktopGestures : public testing::DesktopJourneys {
 protected:
  // The engine's page targets, by address, as its DevTools port lists them.
  std::vector<std::string> engine_pages() const {
    const auto targets = testing::engine_targets(journey.devtools_port);
    if (!targets)
      return {"(" + targets.error().to_string() + ")"};
    std::vector<std::string> urls;
    for (const auto& target : *targets)
      if (target.value("type", "") == "page")
        urls.push_back(target.value("url", ""));
    std::sort(urls.begin(), urls.end());
    return urls;
  }

  // The addresses of the tabs the browser keeps, as its session file has them.
  std::vector<std::string> session_tabs() const {
    std::ifstream file(journey.home.path() / ".local/share/orbitnest/session.json");
    std::stringstream text;
    text << file.rdbuf();
    const auto session = json::Value::parse(text.str(), nullptr, false);
    std::vector<std::string> urls;
    if (!session.is_object())
      return urls;
    for (const auto& space : session.value("spaces", json::Value::array()))
      for (const auto& tab : space.value("tabs", json::Value::array()))
        urls.push_back(tab.value("url", ""));
    std::sort(urls.begin(), urls.end());
    return urls;
  }

  // Windows of the engine on the screen that are not inside a window of the browser's: a page's
  // own window shows inside its view (and waits for it far off the screen); any other would be
  // the engine's own.
  std::string engine_windows_in_sight() const {
    return journey.screen->run(
        "sh -c 'for w in $(xdotool search --onlyvisible --classname \"^chromium\" 2>/dev/null); do "
        "p=$w; inside=0; while :; do "
        "line=$(xwininfo -children -id $p 2>/dev/null | grep \"Parent window id\"); "
        "[ -z \"$line\" ] && break; case \"$line\" in *\"(the root window)\"*) break;; esac; "
        "p=$(echo \"$line\" | grep -o \"0x[0-9a-f]*\"); "
        "xprop -id $p WM_CLASS 2>/dev/null | grep -q \"\\\"orbitnest\\\"\" && { inside=1; break; }; "
        "done; [ $inside = 1 ] && continue; "
        "xwininfo -id $w 2>/dev/null | awk \"/IsViewable/ {v=1} /Absolute upper-left X/ {x=\\$NF} "
        "/Absolute upper-left Y/ {y=\\$NF} /Width:/ {w=\\$NF} /Height:/ {h=\\$NF} "
        "END {exit !(v && x < 1600 && y < 1000 && x + w > 0 && y + h > 0)}\" && "
        "echo \"$w $(xdotool getwindowname $w 2>/dev/null)\"; done'");
  }

  // What the page reported as /report?<what>, in order.
  std::vector<std::string> reports() const {
    std::vector<std::string> found;
    for (const auto& request : journey.server.requests())
      if (request.target.starts_with("/report?"))
        found.push_back(http_decoded(request.target.substr(8)));
    return found;
  }

  static std::string http_decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  }

  void click_block(uint32_t colour) {
    const Box control = journey.block(colour, 150, 100);
    ASSERT_FALSE(control.empty());
    journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", control.left + 30,
                            control.top + 30));
  }
};

TEST_F(DesktopGestures, APageWithoutTheUserOpensWritesAndTakesNothing) {
  auto& server = journey.server;
  // Of another origin: the engine itself carries the user's past activation over to a page of the
  // same origin (what the user did there is theirs), never to another.
  const std::string landed = "http://localhost:" + std::to_string(server.port()) + "/landed.html";
  server.on("/start.html",
            html(control_page("Start Page", block("div", "id=go", kBlockColour, 40),
                              "go.onclick = () => { fetch('/report?clicked');"
                              " setTimeout(() => { location.href = '" + landed + "'; }, 8000); };")));
  server.on("/landed.html",
            html(control_page(
                "Landed Page", std::string("\n") + testing::kGesturelessTriesMarkup,
                std::string("\n") + testing::kInOrderReports + R"(
const tell = (what) => report('/report?' + encodeURIComponent(what));
tell('first ' + navigator.userActivation.hasBeenActive + ' ' + navigator.userActivation.isActive);
)" + testing::gestureless_tries_script("(at, got) => tell(at + ' ' + got.join(' '))"))));
  if (!start_managed("/start.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Start Page"); },
                         testing::kFirstPageShown));

  // What the user copied last, in another program.
  const auto copied = journey.home.path() / "copied.txt";
  std::ofstream(copied) << "the user's own words";
  journey.run(fmt::format("xclip -selection clipboard -i '{}' >/dev/null 2>&1", copied.string()));
  ASSERT_TRUE(eventually([&] { return journey.clipboard() == "the user's own words"; }));

  // The user's last input: a click on the page, which sends it on 8 s later by itself.
  click_block(kBlockColour);
  ASSERT_TRUE(eventually([&] { return !reports().empty(); }));
  ASSERT_TRUE(eventually([&] { return requested(server, "/landed.html"); }, 40s));
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Landed Page"); }));
  // Nothing of the engine's comes into sight while the page tries, nor after.
  const auto until = std::chrono::steady_clock::now() + testing::scaled(6s);
  while (std::chrono::steady_clock::now() < until) {
    const std::string windows = engine_windows_in_sight();
    ASSERT_TRUE(windows.empty()) << "the engine shows windows of its own:\n" << windows;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(eventually([&] { return reports().size() == 5; }))
      << ::testing::PrintToString(reports());
  EXPECT_EQ(reports(), (std::vector<std::string>{
                           "clicked", "first false false",
                           "0.5 false false false false false false false false",
                           "1.5 false false false false false false false false",
                           "3 false false false false false false false false"}));
  for (const auto& request : server.requests())
    EXPECT_FALSE(request.target.starts_with("/opened")) << request.target << " was loaded";
  EXPECT_EQ(journey.clipboard(), "the user's own words");
  EXPECT_EQ(journey.browser_windows().size(), 1u);
  EXPECT_TRUE(journey.browser_window_titled("Landed Page"));
  EXPECT_EQ(engine_pages(), std::vector<std::string>{landed});
  EXPECT_TRUE(eventually([&] { return session_tabs() == engine_pages(); }))
      << ::testing::PrintToString(session_tabs());
  EXPECT_TRUE(engine_windows_in_sight().empty());
}

TEST_F(DesktopGestures, TheUsersOwnClicksStillOpenATabAndAPopup) {
  auto& server = journey.server;
  server.on("/links.html",
            html(control_page("Links Page",
                              block("a", "target=_blank href=/opened-tab.html", kBlockColour, 40),
                              "")));
  server.on("/opened-tab.html",
            html(control_page(
                "Opened Tab",
                block("div", "id=popup", kOtherColour, 40) +
                    block("div", "id=dispatch", kThirdColour, 200) +
                    "<a id=shift href=/dispatched-shift.html></a><a id=ctrl "
                    "href=/dispatched-ctrl.html></a><a id=middle href=/dispatched-middle.html></a>",
                "popup.onclick = () => window.open('/popup.html', 'small', 'width=420,height=300');"
                "dispatch.onclick = () => {"
                " shift.dispatchEvent(new MouseEvent('click', {shiftKey: true, bubbles: true, cancelable: true}));"
                " ctrl.dispatchEvent(new MouseEvent('click', {ctrlKey: true, bubbles: true, cancelable: true}));"
                " middle.dispatchEvent(new MouseEvent('click', {button: 1, bubbles: true, cancelable: true})); };")));
  server.on("/popup.html", html("<!doctype html><title>Popup Page</title><body>popup"));
  for (const char* name : {"shift", "ctrl", "middle"})
    server.on(fmt::format("/dispatched-{}.html", name),
              html(fmt::format("<!doctype html><title>Dispatched {}</title>", name)));
  if (!start_managed("/links.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Links Page"); },
                         testing::kFirstPageShown));

  // A click on a link to a new tab opens the tab, in front.
  click_block(kBlockColour);
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Opened Tab"); }))
      << testing::requested_targets(server);
  EXPECT_TRUE(eventually([&] {
    return session_tabs() ==
           std::vector<std::string>{server.url("/links.html"), server.url("/opened-tab.html")};
  })) << ::testing::PrintToString(session_tabs());

  // A click on a button that opens a window opens the popup window.
  const std::size_t windows = journey.browser_windows().size();
  click_block(kOtherColour);
  ASSERT_TRUE(eventually([&] { return requested(server, "/popup.html"); }))
      << testing::requested_targets(server);
  EXPECT_TRUE(eventually([&] { return journey.browser_windows().size() == windows + 1; }))
      << journey.browser_windows().size() << " windows, " << windows << " before";

  // The page's own clicks within the user's click: whatever opens is the browser's tab, loaded
  // once, and the engine keeps no window or page of its own.
  click_block(kThirdColour);
  // The engine honours the first (the shift-click's new window) and spends the user's gesture on
  // it; the browser opens that page in a tab of its own, and loads it once. (Sampled once the
  // tab is there: the browser's own new page's window shows for an instant before its view
  // takes it, a fault of its own.)
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Dispatched shift"); }))
      << testing::requested_targets(server);
  const auto until = std::chrono::steady_clock::now() + testing::scaled(3s);
  while (std::chrono::steady_clock::now() < until) {
    const std::string windows = engine_windows_in_sight();
    ASSERT_TRUE(windows.empty()) << "the engine shows windows of its own:\n" << windows;
    std::this_thread::sleep_for(100ms);
  }
  for (const char* name : {"shift", "ctrl", "middle"})
    EXPECT_LE(times_requested(server, fmt::format("/dispatched-{}.html", name)), 1u) << name;
  std::vector<std::string> expected;
  EXPECT_TRUE(eventually([&] {
    expected = session_tabs();
    expected.push_back(server.url("/popup.html"));
    std::sort(expected.begin(), expected.end());
    return engine_pages() == expected;
  })) << "engine: " << ::testing::PrintToString(engine_pages())
      << "\nbrowser: " << ::testing::PrintToString(expected);
}

}  // namespace
}  // namespace orbitnest
