// The boost injection and reader-mode scripts in a real page: Debian's Chromium, headless,
// driven over our own DevTools client.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/cdp/evaluation.h"
#include "core/cdp/session.h"
#include "core/power/boost_store.h"
#include "core/power/reader_mode.h"
#include "platform/json/json.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/http_test_server.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::power {
namespace {

using testing::HeadlessChromium;
using testing::HttpTestServer;
using testing::ScriptedResponse;

// A fresh tab showing `url`, loaded.
class PageTab {
 public:
  explicit PageTab(const std::string& url) {
    auto& browser = HeadlessChromium::shared();
    auto root = cdp::CdpSession::connect(browser.browser_ws_url());
    if (!root) throw std::runtime_error(root.error().to_string());
    root_.emplace(std::move(*root));
    json::Value params = json::Value::object();
    params["url"] = url;
    auto created = root_->call("Target.createTarget", params);
    if (!created) throw std::runtime_error(created.error().to_string());
    target_id_ = (*created)["targetId"].get<std::string>();
    auto page = cdp::CdpSession::connect("ws://127.0.0.1:" + std::to_string(browser.port()) +
                                         "/devtools/page/" + target_id_);
    if (!page) throw std::runtime_error(page.error().to_string());
    page_.emplace(std::move(*page));
    // The new tab shows about:blank first: wait for our page itself to finish loading.
    const std::string loaded = "location.href === " + json::Value(url).dump() + " && document.readyState === 'complete'";
    if (!testing::poll_until([&] { return evaluate(loaded) == true; }, std::chrono::seconds(10),
                             std::chrono::milliseconds(50)))
      testing::wait_expired(url + " to load", testing::scaled(std::chrono::seconds(10)));
  }

  ~PageTab() {
    json::Value params = json::Value::object();
    params["targetId"] = target_id_;
    (void)root_->call("Target.closeTarget", params);
  }

  json::Value evaluate(const std::string& expression) {
    auto returned = page_->call("Runtime.evaluate", cdp::evaluate_params(expression, true));
    if (!returned) return json::Value();
    if (returned->contains("exceptionDetails")) return json::Value("exception: " + returned->dump());
    const json::Value* value = cdp::evaluation_value(*returned);
    return value ? *value : json::Value();
  }

 private:
  std::string target_id_;
  std::optional<cdp::CdpSession> root_;
  std::optional<cdp::CdpSession> page_;
};

constexpr const char* kArticlePage = R"HTML(<!DOCTYPE html>
<html><head><title>River Walks</title></head><body>
<nav>Home | Archive | Navigation text</nav>
<article>Too short to be the content.</article>
<div id="side">Side note that is long enough to count as a candidate for the reader view,
more than two hundred characters of text in one block but with no paragraphs inside it at all,
so that its score stays low against the body of the article below it, which wins.</div>
<div id="story">
<p>The path starts at the old mill and follows the water for a long while before it turns.</p>
<p>Herons stand in the shallows; the boats go by slowly; the afternoon light is kind.</p>
<p>At the weir the path climbs, and from the top the whole valley opens out below.</p>
<p>Walk slowly; the river is not in a hurry and neither should the reader be today.</p>
<footer>Footer text</footer><button>Subscribe</button>
</div>
</body></html>)HTML";

TEST(PageScriptsChromiumTest, ReaderModeShowsTheMainContentAndToggles) {
  HttpTestServer server;
  server.on("/article", [] {
    auto response = ScriptedResponse::text(kArticlePage);
    response.headers = {{"content-type", "text/html; charset=utf-8"}};
    return response;
  }());
  PageTab tab(server.url("/article"));
  const std::string script = reader_mode_toggle_js(true, 40);

  EXPECT_EQ(tab.evaluate(script), true);
  EXPECT_EQ(tab.evaluate("document.querySelectorAll('#__ob_reader_overlay').length"), 1);
  EXPECT_EQ(tab.evaluate("document.querySelector('#__ob_reader_overlay main h1').textContent"), "River Walks");
  const auto text = tab.evaluate("document.querySelector('#__ob_reader_overlay main').innerText");
  ASSERT_TRUE(text.is_string()) << text.dump();
  const std::string shown = text.get<std::string>();
  EXPECT_NE(shown.find("Herons stand in the shallows"), std::string::npos) << shown;
  EXPECT_NE(shown.find("127.0.0.1"), std::string::npos) << "the host line";
  for (const char* left_out : {"Navigation text", "Side note", "Footer text", "Subscribe", "Too short"}) {
    EXPECT_EQ(shown.find(left_out), std::string::npos) << left_out;
  }
  EXPECT_EQ(tab.evaluate("getComputedStyle(document.querySelector('#__ob_reader_overlay main')).fontSize"), "28px");
  EXPECT_EQ(tab.evaluate("getComputedStyle(document.getElementById('__ob_reader_overlay')).backgroundColor"),
            "rgb(18, 19, 20)");
  EXPECT_EQ(tab.evaluate("getComputedStyle(document.getElementById('__ob_reader_overlay')).position"), "fixed");

  EXPECT_EQ(tab.evaluate(script), false);
  EXPECT_EQ(tab.evaluate("document.getElementById('__ob_reader_overlay')"), nullptr);
  EXPECT_EQ(tab.evaluate("document.getElementById('story') !== null"), true) << "the page itself is untouched";
}

TEST(PageScriptsChromiumTest, BoostsApplyOnceWithTheirCssUnchanged) {
  HttpTestServer server;
  auto page = ScriptedResponse::text("<!DOCTYPE html><html><head><title>Shop</title></head><body><p>hi</p></body></html>");
  page.headers = {{"content-type", "text/html; charset=utf-8"}};
  server.on("/shop", page);
  PageTab tab(server.url("/shop"));

  const std::string css =
      "body { background-color: rgb(1, 2, 3); }\n"
      "/* \"quotes\" 'single' \\backslash </script><script>document.title='owned'</script> "
      "\xE2\x80\xA8 line \xE2\x80\xA9 paragraph */\n"
      "p::after { content: \"</style>\"; }";
  BoostStore store;
  store.add("Throws", "127.0.0.1", "", "document.body.dataset.first = (+document.body.dataset.first || 0) + 1;\n"
                                      "throw new Error('boom');");
  store.add("Styled", "*", css,
            "document.body.dataset.second = (+document.body.dataset.second || 0) + 1; // \"</script>\" \xE2\x80\xA8");
  const auto script = store.injection_js_for_url(server.url("/shop"));
  ASSERT_TRUE(script.has_value());

  tab.evaluate(*script);
  tab.evaluate(*script);  // a second load in the same document
  const std::string style_id = "ob-boost-" + store.entries[0].id;
  EXPECT_EQ(tab.evaluate("document.querySelectorAll('style').length"), 1);
  EXPECT_EQ(tab.evaluate("document.getElementById('" + style_id + "').textContent"), css);
  EXPECT_EQ(tab.evaluate("document.getElementById('" + style_id + "').parentNode === document.head"), true);
  EXPECT_EQ(tab.evaluate("getComputedStyle(document.body).backgroundColor"), "rgb(1, 2, 3)");
  EXPECT_EQ(tab.evaluate("document.title"), "Shop");
  EXPECT_EQ(tab.evaluate("document.body.dataset.first"), "2");
  EXPECT_EQ(tab.evaluate("document.body.dataset.second"), "2");
}

}  // namespace
}  // namespace orbitnest::power
