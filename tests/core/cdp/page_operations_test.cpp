// The DevTools messages of the page operations, against a scripted page that records every
// request and answers by method. What the scripts do in a real page is shown by the Chromium
// tests.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cdp/session.h"
#include "core/cdp/tab_context.h"
#include "platform/json/json.h"
#include "tests/support/websocket_test_peer.h"

namespace orbitnest::cdp {
namespace {

using testing::PeerConnection;
using testing::ScriptedWebSocketPeer;

// One request as the page received it. The peer's callback fills these in arrival order, so the
// tests can address a step by its index.
struct Request {
  std::string method;
  json::Value params;
};

// A page that answers each request with answer(method, params): the text of the reply's
// members after "id" (such as R"("result":{})"), or empty text for no answer at all.
class ScriptedPage {
 public:
  using Answer = std::function<std::string(const std::string&, const json::Value&)>;
  // The whole conversation runs inside the peer's callback: accept the handshake, then record and
  // answer frame by frame until read_frame() yields nothing. The answer function is captured by
  // value, but a lambda that itself captures a test's locals by reference still sees their later
  // changes.
  explicit ScriptedPage(Answer answer)
      : peer_([this, answer](PeerConnection& conn) {
          conn.accept_handshake();
          while (auto frame = conn.read_frame()) {
            auto request = json::parse_strict(frame->payload).value();
            {
              // The request is stored before its reply is sent, so a test whose call has returned
              // finds that request in the list. The block releases the lock before the answer
              // function runs.
              std::lock_guard lock(mutex_);
              requests_.push_back({request["method"], request["params"]});
            }
            const std::string members = answer(request["method"], request["params"]);
            // Empty members leave this request unanswered, but the loop goes on reading later
            // ones.
            if (members.empty())
              continue;
            // The request's own id is echoed because DevTools replies are matched to requests by
            // id. With id 3 and the answer of ok() the text becomes {"id":3,"result":{}}.
            conn.send(
                testing::server_frame(1, "{\"id\":" + request["id"].dump() + "," + members + "}"));
          }
        }) {}

  CdpSession connect() { return CdpSession::connect(peer_.url()).value(); }
  // Hands out a copy made under the lock, so a test can index it freely while the callback may
  // still be appending.
  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Goes through requests() and takes no lock itself; holding mutex_ here as well would lock a
  // non-recursive mutex twice.
  std::vector<std::string> methods() {
    std::vector<std::string> names;
    for (const auto& r : requests())
      names.push_back(r.method);
    return names;
  }

 private:
  // Order matters for these three members: the peer's callback uses mutex_ and requests_ through
  // this, so peer_ comes last, to be built after them and destroyed before them.
  std::mutex mutex_;
  std::vector<Request> requests_;
  ScriptedWebSocketPeer peer_;
};

// The answer for tests that look only at what was sent: each method succeeds with an empty result.
std::string ok(const std::string&, const json::Value&) {
  return R"("result":{})";
}

// Lets expected params be written as JSON text yet compared as values, so spacing in the literal
// has no effect.
json::Value parse(std::string_view text) {
  return json::parse_strict(text).value();
}

TEST(PageInputTest, ClickIsAPressAndAReleaseAtThePoint) {
  ScriptedPage page(ok);
  auto session = page.connect();
  ASSERT_TRUE(session.click_at(12.5, 40).has_value());
  const auto requests = page.requests();
  // Exactly two: a separate move event before the press would break this count and the indexes
  // below.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "Input.dispatchMouseEvent");
  EXPECT_EQ(requests[0].params,
            parse(R"({"type":"mousePressed","x":12.5,"y":40.0,"button":"left","clickCount":1})"));
  EXPECT_EQ(requests[1].params,
            parse(R"({"type":"mouseReleased","x":12.5,"y":40.0,"button":"left","clickCount":1})"));
}

TEST(PageInputTest, TypingSelectsInsertsAndPressesEnterOnlyWhenAsked) {
  // The select step may fail without ending the operation; a failed insert ends it.
  ScriptedPage page([](const std::string& method, const json::Value&) -> std::string {
    if (method == "Runtime.evaluate")
      return R"("error":{"message":"no focus"})";
    return R"("result":{})";
  });
  auto session = page.connect();
  // Both calls share one page, so its list holds six requests from this call and four from the
  // next, which asks for no Enter.
  ASSERT_TRUE(session.type_text("héllo", true, 5, 6).has_value());
  ASSERT_TRUE(session.type_text("plain", false, 5, 6).has_value());
  EXPECT_EQ(page.methods(),
            (std::vector<std::string>{"Input.dispatchMouseEvent", "Input.dispatchMouseEvent",
                                      "Runtime.evaluate", "Input.insertText",
                                      "Input.dispatchKeyEvent", "Input.dispatchKeyEvent",
                                      "Input.dispatchMouseEvent", "Input.dispatchMouseEvent",
                                      "Runtime.evaluate", "Input.insertText"}));
  const auto requests = page.requests();
  // Within the first call, 0 and 1 are the click, 2 the select script, 3 the insert, and 4 and 5
  // the Enter key going down and up.
  EXPECT_EQ(requests[3].params, parse(R"({"text":"héllo"})"));
  EXPECT_EQ(
      requests[4].params,
      parse(
          R"({"type":"keyDown","key":"Enter","code":"Enter","windowsVirtualKeyCode":13,"text":"\r"})"));
  // The release carries no "text" member; the carriage return belongs to the keyDown alone.
  EXPECT_EQ(requests[5].params,
            parse(R"({"type":"keyUp","key":"Enter","code":"Enter","windowsVirtualKeyCode":13})"));

  ScriptedPage refusing([](const std::string& method, const json::Value&) -> std::string {
    if (method == "Input.insertText")
      return R"("error":{"code":-32000,"message":"no"})";
    return R"("result":{})";
  });
  auto second = refusing.connect();
  auto typed = second.type_text("x", true, 1, 1);
  ASSERT_FALSE(typed.has_value());
  EXPECT_EQ(typed.error().message(),
            R"(CDP error in Input.insertText: {"code":-32000,"message":"no"})");
  // The four are two mouse events, the select script and the refused insert, although Enter was
  // asked for.
  EXPECT_EQ(refusing.methods().size(), 4u);  // no key events after the failure
}

TEST(PageInputTest, ScrollOffsetsNavigationAndHighlightScripts) {
  ScriptedPage page(ok);
  auto session = page.connect();
  struct Case {
    std::string direction;
    std::int32_t amount;
    std::string expression;
  };
  // The direction is compared without regard to case, and anything but "up" scrolls down, even
  // "left". The sign of the amount is dropped: "up" with -600 still gives -600, and "down" with
  // -600 gives 600. INT32_MIN checks that the magnitude is taken in a wider type, since 2147483648
  // does not fit in 32 signed bits.
  const std::vector<Case> cases = {
      {"Up", 600, "window.scrollBy({ top: -600, behavior: 'auto' })"},
      {"up", -600, "window.scrollBy({ top: -600, behavior: 'auto' })"},
      {"down", -600, "window.scrollBy({ top: 600, behavior: 'auto' })"},
      {"left", 600, "window.scrollBy({ top: 600, behavior: 'auto' })"},
      {"UP", INT32_MIN, "window.scrollBy({ top: -2147483648, behavior: 'auto' })"},
  };
  for (const auto& c : cases)
    ASSERT_TRUE(session.scroll(c.direction, c.amount).has_value());
  ASSERT_TRUE(session.navigate("http://127.0.0.1:1/next").has_value());
  // Each number of the rectangle tests one rule: the negative left becomes 0, 7.25 passes
  // unchanged, and a width of 0 and a height that is not a number both become 12.
  ASSERT_TRUE(session.highlight_target({-5, 7.25, 0, std::nan("")}, "a \"b\" <c>").has_value());
  ASSERT_TRUE(session.clear_highlight().has_value());

  const auto requests = page.requests();
  // The five scrolls are requests 0 to 4, which puts navigation at 5, the highlight at 6 and its
  // removal at 7. Adding a case shifts those fixed indexes.
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(requests[i].params, json::Value({{"expression", cases[i].expression}}));
  EXPECT_EQ(requests[5].method, "Page.navigate");
  EXPECT_EQ(requests[5].params, parse(R"({"url":"http://127.0.0.1:1/next"})"));
  const std::string highlight = requests[6].params["expression"];
  EXPECT_FALSE(requests[6].params.contains("returnByValue"));
  // The script is checked by fragments, so its layout may change. The label must arrive as a
  // quoted script string with its inner quotes escaped, and be set through textContent, which
  // keeps <c> as text instead of markup.
  for (const char* part : {"left: 0px", "top: 7.25px", "width: 12px", "height: 12px",
                           R"(tag.textContent = "a \"b\" <c>";)", "orbitnest-agent-highlight",
                           "z-index: 2147483647", "pointer-events: none"})
    EXPECT_NE(highlight.find(part), std::string::npos) << part;
  // Removal finds the element by the same id that the highlight script gave it, so the two must
  // change together. The ?. makes clearing harmless when no highlight is present.
  EXPECT_EQ(requests[7].params,
            json::Value({{"expression",
                          "document.getElementById('orbitnest-agent-highlight')?.remove()"}}));
}

TEST(PageScreenshotTest, AsksForTheRightImageAndNeedsItsData) {
  // Captured by reference below, so assigning to it between calls changes the next reply. This
  // value decodes to the eight bytes expected from the first PNG call.
  std::string data = "iVBORw0KGgo=";
  ScriptedPage page([&](const std::string&, const json::Value&) {
    return R"("result":{"data":")" + data + R"("})";
  });
  auto session = page.connect();
  auto png = session.capture_screenshot_png(true);
  ASSERT_TRUE(png.has_value()) << png.error();
  EXPECT_EQ(*png, (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  ASSERT_TRUE(session.capture_screenshot_png(false).has_value());
  auto jpeg = session.capture_screenshot_jpeg();
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_EQ(*jpeg, data);  // handed on as the engine's base64
  const auto requests = page.requests();
  // A full-page capture differs from a plain one by captureBeyondViewport; for false the member is
  // left out altogether, not sent as false.
  EXPECT_EQ(requests[0].params,
            parse(R"({"format":"png","fromSurface":true,"captureBeyondViewport":true})"));
  EXPECT_EQ(requests[1].params, parse(R"({"format":"png","fromSurface":true})"));
  EXPECT_EQ(requests[2].params, parse(R"({"format":"jpeg","quality":65,"fromSurface":true})"));

  // An empty string counts as no image in both formats, even though the reply does have a "data"
  // member.
  data = "";
  EXPECT_EQ(session.capture_screenshot_png(false).error().message(),
            "Page.captureScreenshot returned no image data");
  EXPECT_EQ(session.capture_screenshot_jpeg().error().message(),
            "Page.captureScreenshot returned no image data");
  // Bad base64 is tried on the PNG call alone, because the JPEG call returns the text without
  // decoding it.
  data = "!!notbase64";
  EXPECT_EQ(session.capture_screenshot_png(false).error().message(),
            "failed decoding screenshot base64");
}

TEST(PageObservationTest, ValuesThatDoNotReadAreErrors) {
  std::string result;
  ScriptedPage page(
      [&](const std::string&, const json::Value&) { return R"("result":)" + result; });
  auto session = page.connect();

  // An undefined script result has no "value" member. The two operations report it differently:
  // observe_page() quotes the reply, while observe_text_excerpt() has a fixed message.
  result = R"({"result":{"type":"undefined"}})";
  EXPECT_EQ(session.observe_page().error().message(),
            R"(CDP Runtime.evaluate returned no value: {"result":{"type":"undefined"}})");
  EXPECT_EQ(session.observe_text_excerpt(100).error().message(),
            "observe_text_excerpt returned no value");

  // One element without a "rect" is enough to fail the whole observation; it is not skipped.
  result =
      R"({"result":{"value":{"url":"u","title":"t","text_excerpt":"x","elements":[{"id":1}]}}})";
  auto unread = session.observe_page();
  ASSERT_FALSE(unread.has_value());
  EXPECT_EQ(unread.error().message(), "failed to deserialize PageObservation");

  // With the rectangle present the same element reads, and its absent text members become empty
  // strings.
  result = R"({"result":{"value":{"url":"u","title":"t","text_excerpt":"x","elements":[
      {"id":1,"rect":{"x":1,"y":2,"width":3,"height":4}}]}}})";
  auto read = session.observe_page();
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->elements.at(0), (PageElement{1, "", "", "", "", "", {1, 2, 3, 4}}));

  // The excerpt is read more leniently than the page: a url of the wrong type and an absent title
  // both become empty, and the call still succeeds.
  result = R"({"result":{"value":{"url":7,"excerpt":"text"}}})";
  auto excerpt = session.observe_text_excerpt(100);
  ASSERT_TRUE(excerpt.has_value());
  EXPECT_EQ(excerpt->url, "");
  EXPECT_EQ(excerpt->title, "");
  EXPECT_EQ(excerpt->excerpt, "text");

  // The limit is written into the script after clamping to 200..8000.
  for (auto [asked, written] : std::vector<std::pair<std::uint32_t, std::string>>{
           {50, "200)"}, {1200, "1200)"}, {9000, "8000)"}}) {
    ASSERT_TRUE(session.observe_text_excerpt(asked).has_value());
    const std::string script = page.requests().back().params["expression"];
    EXPECT_NE(script.find("innerText : ''), " + written), std::string::npos) << asked;
  }
}

TEST(SiteStorageTest, EngineCookiesAndLocalStorageAreReadLeniently) {
  ScriptedPage page([](const std::string& method, const json::Value&) -> std::string {
    // The entry without a name is dropped. In "b" the mistyped path falls back to "/" and the
    // mistyped httpOnly to false, while the empty path of "c" is a real string and stays empty.
    if (method == "Network.getCookies")
      return R"("result":{"cookies":[
          {"name":"a","value":"1","domain":"127.0.0.1","path":"/x","secure":true,"httpOnly":true},
          {"value":"nameless"},
          {"name":"b","path":7,"httpOnly":"yes"},
          {"name":"c","path":""}]})";
    // Pairs survive if they start with two strings: ["x"] is too short, [1,"y"] has a number as
    // key, and "z" is no list, so all three go. The third item of the last entry is ignored.
    return R"("result":{"result":{"type":"object","value":[["k","v"],["empty",""],["x"],[1,"y"],"z",["k2","v2","extra"]]}})";
  });
  auto session = page.connect();
  const auto snapshot = session.inspect_site_storage("http://127.0.0.1:5");
  EXPECT_EQ(snapshot.origin, "http://127.0.0.1:5");
  EXPECT_EQ(snapshot.cookies, (std::vector<SiteCookie>{{"a", "1", "127.0.0.1", "/x", true, true},
                                                       {"b", "", "", "/", false, false},
                                                       {"c", "", "", "", false, false}}));
  EXPECT_EQ(snapshot.local_storage, (std::vector<std::pair<std::string, std::string>>{
                                        {"k", "v"}, {"empty", ""}, {"k2", "v2"}}));
  EXPECT_EQ(page.requests().at(0).params, parse(R"({"urls":["http://127.0.0.1:5"]})"));

  // The stored text has its own member names, such as http_only where the engine says httpOnly, so
  // it can't be fed from an engine reply directly.
  const std::string text = to_json_text(snapshot);
  EXPECT_TRUE(text.starts_with(
      R"({"origin":"http://127.0.0.1:5","cookies":[{"name":"a","value":"1","domain":"127.0.0.1","path":"/x","secure":true,"http_only":true},)"))
      << text;
  EXPECT_NE(text.find(R"("local_storage":[["k","v"],["empty",""],["k2","v2"]]})"),
            std::string::npos);
  auto back = site_storage_from_json_text(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, snapshot);
  // Reading the stored text back is strict, unlike reading the engine: a lacking local_storage
  // list, or a cookie without http_only, rejects the whole text.
  EXPECT_FALSE(site_storage_from_json_text(R"({"origin":"o","cookies":[]})").has_value());
  EXPECT_FALSE(
      site_storage_from_json_text(
          R"({"origin":"o","cookies":[{"name":"a","value":"","domain":"","path":"/","secure":false}],"local_storage":[]})")
          .has_value());
}

TEST(SiteStorageTest, FailedStepsLeaveListsEmptyAndDeletionsPassErrorsOn) {
  ScriptedPage page(
      [](const std::string&, const json::Value&) { return R"("error":{"message":"gone"})"; });
  auto session = page.connect();
  const auto snapshot = session.inspect_site_storage("http://127.0.0.1:5");
  // The snapshot has no error channel: failed steps look the same as a site that stores nothing.
  EXPECT_EQ(snapshot, (SiteStorageSnapshot{"http://127.0.0.1:5", {}, {}}));
  EXPECT_EQ(session.delete_site_cookie("a", "d", "/").error().message(),
            R"(CDP error in Network.deleteCookies: {"message":"gone"})");
  EXPECT_FALSE(session.delete_local_storage_key("k").has_value());
  EXPECT_EQ(session.extract_article_for_clipping().error().message(),
            R"(CDP error in Runtime.evaluate: {"message":"gone"})");
  // The failed cookie request does not stop the local storage one, so the snapshot accounts for
  // requests 0 and 1 and the deletions are 2 and 3.
  const auto requests = page.requests();
  EXPECT_EQ(requests[2].params, parse(R"({"name":"a","domain":"d","path":"/"})"));
  // The key is written in as a quoted script string, and the try block swallows an exception from
  // localStorage inside the page.
  EXPECT_EQ(requests[3].params["expression"],
            R"(try { localStorage.removeItem("k"); } catch (_e) {})");
}

TEST(ClippingTest, TheAnswerMustBeAWholeArticle) {
  // Read by reference for each reply, so the three assignments below script three successive
  // calls.
  std::string value;
  ScriptedPage page([&](const std::string&, const json::Value&) {
    return R"("result":{"result":)" + value + "}";
  });
  auto session = page.connect();
  value = R"({"type":"undefined"})";
  EXPECT_EQ(session.extract_article_for_clipping().error().message(),
            "extract_article_for_clipping returned no value");
  // Lacks just "markdown", which shows that no member of the article is filled with a default.
  value = R"({"type":"object","value":{"url":"u","title":"t","excerpt":"e"}})";
  EXPECT_EQ(session.extract_article_for_clipping().error().message(),
            "failed to deserialize ClippedArticle");
  value = R"({"type":"object","value":{"url":"u","title":"t","excerpt":"e","markdown":"m"}})";
  auto article = session.extract_article_for_clipping();
  ASSERT_TRUE(article.has_value());
  EXPECT_EQ(*article, (ClippedArticle{"u", "t", "e", "m"}));
}

TEST(TabContextTest, NothingToAskOrNoEndpointGivesNothing) {
  EXPECT_TRUE(collect_space_tab_contexts(1, {}).empty());
  int port = 0;
  {
    // The peer exists only to obtain a port number. It is destroyed at the end of the block, so
    // the call below asks a port that its server has left.
    ScriptedWebSocketPeer gone([](PeerConnection&) {});
    port = gone.port();
  }
  // One tab is asked for, so the empty list comes from the failed endpoint and not from an empty
  // request.
  EXPECT_TRUE(
      collect_space_tab_contexts(static_cast<std::uint16_t>(port), {{1, "t", "u", "T1"}}).empty());
}

}  // namespace
}  // namespace orbitnest::cdp
