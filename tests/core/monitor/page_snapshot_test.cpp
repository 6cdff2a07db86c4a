/*
 * Fetches pages from a local HTTP server and checks the title, text and hash that
 * fetch_page_snapshot returns, or the error it reports. The first test also passes the snapshots
 * to a PageMonitorStore, following a page from its baseline through an unchanged check to a
 * changed one. The rest cover redirects, error statuses, a dropped connection, the size cap and
 * the time limit.
 */
#include "core/monitor/page_snapshot.h"

#include <gtest/gtest.h>

#include "core/monitor/page_monitor_store.h"
#include "tests/support/http_test_server.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::monitor {
namespace {

using testing::HttpTestServer;
using testing::ScriptedResponse;

// A fetch with the product's time limit scaled to this machine: a body of the largest size read
// takes seconds under a sanitizer on a loaded machine.
Result<PageSnapshot> fetch(std::string_view url) {
  return fetch_page_snapshot(url, testing::scaled(kFetchTimeout));
}

ScriptedResponse html(std::string body, int status = 200) {
  auto response = ScriptedResponse::text(std::move(body), status);
  response.headers = {{"content-type", "text/html; charset=utf-8"}};
  return response;
}

TEST(PageSnapshotTest, FirstCheckUnchangedAndChanged) {
  HttpTestServer server;
  // The replies are served one per request, in this order. The second page has the same words as
  // the first but no style, script or identical spacing, so a hash over the raw HTML would report
  // a change where the visible text has none.
  server.on_sequence("/page", {
      html("<html><head><title>Prices</title><style>p{color:red}</style></head><body>"
           "<p>Coffee 3</p><script>track('x')</script><p>Tea 2</p></body></html>"),
      html("<html><head><title>Prices</title></head><body><p>Coffee 3</p>\n<p>Tea 2</p></body></html>"),
      html("<html><head><title>Prices today</title></head><body><p>Coffee 4</p><p>Tea 2</p></body></html>"),
  });
  const std::string url = server.url("/page");

  auto first = fetch(url);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->title, "Prices");
  // The title is part of the visible text, so a new title alone is enough to change the hash.
  EXPECT_EQ(first->text, "Prices Coffee 3 Tea 2");
  EXPECT_EQ(first->hash, compute_text_hash(first->text));
  PageMonitorStore store;
  // The store hashes the text itself here, while later checks pass in the snapshot's hash. Both
  // must come from the same function, or the next check would see a change.
  const std::string id = *store.add_or_update(url, first->title, first->text);

  auto same = fetch(url);
  ASSERT_TRUE(same.has_value()) << same.error();
  EXPECT_FALSE(store.apply_check_result(id, same->title, same->text, same->hash));
  EXPECT_EQ(store.entries[0].change_summary, "No change detected");

  auto changed = fetch(url);
  ASSERT_TRUE(changed.has_value()) << changed.error();
  EXPECT_TRUE(store.apply_check_result(id, changed->title, changed->text, changed->hash));
  // "Prices Coffee 3 Tea 2" became "Prices today Coffee 4 Tea 2", so "today" from the title and
  // "4" from the body are the new words.
  EXPECT_EQ(store.entries[0].change_summary, "New terms: today 4");
  EXPECT_EQ(store.entries[0].title, "Prices today");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("user-agent"),
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) orbitnest-monitor/1.0");
}

TEST(PageSnapshotTest, TitleFallsBackToTheAddressAndRedirectsAreFollowed) {
  HttpTestServer server;
  server.on("/old", ScriptedResponse::redirect("/new"));
  server.on("/new", html("<title> </title><p>moved</p>"));
  auto snapshot = fetch(server.url("/old"));
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  // The blank title is replaced by the address that was asked for, not by the one the redirect led
  // to.
  EXPECT_EQ(snapshot->title, server.url("/old"));
  EXPECT_EQ(snapshot->text, "moved");
}

TEST(PageSnapshotTest, Failures) {
  HttpTestServer server;
  server.on("/missing", html("<p>not here</p>", 404));
  server.on("/broken", html("oops", 500));
  server.on("/dropped", ScriptedResponse::dropped());
  // One byte over the cap fails while a body of exactly kMaxPageBytes passes, so the limit is
  // inclusive. It is an error in reading the body, and the page is not cut short to fit.
  std::string huge(kMaxPageBytes + 1, 'a');
  server.on("/huge", html(huge));
  server.on("/exact", html(std::string(kMaxPageBytes, 'b')));

  auto missing = fetch(server.url("/missing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "HTTP 404");
  EXPECT_EQ(fetch(server.url("/broken")).error().message(), "HTTP 500");

  auto dropped = fetch(server.url("/dropped"));
  ASSERT_FALSE(dropped.has_value());
  EXPECT_EQ(dropped.error().message(), "failed fetching " + server.url("/dropped"));
  // The message only names the address; the reason for the failure is kept in the causes.
  EXPECT_FALSE(dropped.error().causes().empty());

  auto too_big = fetch(server.url("/huge"));
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().message(), "failed reading response body");
  auto at_cap = fetch(server.url("/exact"));
  ASSERT_TRUE(at_cap.has_value()) << at_cap.error();
  // The body is one unbroken run of letters, so extraction leaves its length unchanged.
  EXPECT_EQ(at_cap->text.size(), kMaxPageBytes);

  // An address that can't be parsed is reported in the same form as a failed connection.
  auto bad_address = fetch("not a url");
  ASSERT_FALSE(bad_address.has_value());
  EXPECT_EQ(bad_address.error().message(), "failed fetching not a url");
}

TEST(PageSnapshotTest, SlowServerTimesOut) {
  // Pins the normal limit here, because the timeout below is tested with a much shorter one.
  EXPECT_EQ(kFetchTimeout, std::chrono::seconds(12));
  HttpTestServer server;
  auto slow = html("<p>late</p>");
  slow.delay = std::chrono::milliseconds(2000);
  server.on("/slow", slow);
  // Calls the function directly, since the fetch helper would use the scaled normal limit and wait
  // out the delay. The reply is held back for 2000 ms, ten times the limit, which leaves room for
  // a slow machine.
  auto result = fetch_page_snapshot(server.url("/slow"), std::chrono::milliseconds(200));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "failed fetching " + server.url("/slow"));
}

}  // namespace
}  // namespace orbitnest::monitor
