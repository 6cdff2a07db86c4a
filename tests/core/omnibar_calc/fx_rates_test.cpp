/*
 * Tests the exchange-rate table through its life: the built-in offline copy, saving to and loading
 * from a JSON file, fetching from a local HTTP server, and the rule for when a new fetch is due.
 * fetch_live_rates_from returns a table or an error, while run_fx_refresh also saves a good table
 * and hands it to a callback, and on failure does neither. The fixture deletes the rates file
 * before and after each of its tests, because that file sits at one shared path and would
 * otherwise carry over from one test to the next.
 */
#include "core/omnibar_calc/fx_rates.h"

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/persistence/store_file.h"
#include "core/state/clock.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::omnibar_calc {
namespace {

using testing::HttpTestServer;
using testing::ScriptedResponse;

// Twelve entries, of which the negative and the zero rate are unusable; the ten left are just
// enough, since a reply with nine is refused. The lower-case code and the extra provider key must
// not get in the way.
constexpr const char* kGoodReply = R"({
  "result": "success",
  "provider": "ignored",
  "time_last_update_unix": 1700000000,
  "rates": {"USD": 1, "EUR": 0.9, "GBP": 0.8, "JPY": 150, "IDR": 15000, "SGD": 1.3,
            "AUD": 1.5, "CAD": 1.35, "CHF": 0.87, "cny": 7.1, "BAD": -1, "ZERO": 0}
})";

std::filesystem::path fx_file() { return *persistence::data_file_path("fx_rates.json"); }

class FxRatesTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(fx_file()); }
  void TearDown() override { std::filesystem::remove(fx_file()); }

  FxRateSource source() const { return FxRateSource{server.base_url(), "Test Rates", std::chrono::milliseconds(2'000)}; }

  // Runs the refresh job and returns what it handed back, if anything.
  std::vector<FxRateCache> refresh() {
    std::vector<FxRateCache> posted;
    // Capturing posted by reference relies on the callback running before run_fx_refresh returns.
    run_fx_refresh(source(), [&](FxRateCache cache) { posted.push_back(std::move(cache)); });
    return posted;
  }

  // googletest builds a new fixture object for each test, so scripted replies and recorded
  // requests start afresh.
  HttpTestServer server;
};

TEST_F(FxRatesTest, OfflineTable) {
  const FxRateCache offline = FxRateCache::default_fallback();
  EXPECT_EQ(offline.base, "USD");
  EXPECT_EQ(offline.updated_unix_secs, 0u);
  EXPECT_EQ(offline.source_label, "Offline reference");
  EXPECT_EQ(offline.rates.size(), 19u);
  EXPECT_EQ(offline.rates.at("IDR"), 15850);
  EXPECT_EQ(offline.rates.at("TWD"), 32.5);
  // A default-constructed cache equals the offline table; tests below rely on this when they set
  // only some fields.
  EXPECT_EQ(FxRateCache(), offline);
  // No file yet: the offline table answers.
  EXPECT_EQ(FxRateCache::load(), offline);
}

TEST_F(FxRatesTest, SavesInKeyOrderAndLoadsBack) {
  FxRateCache cache;
  cache.updated_unix_secs = 1'700'000'000;
  cache.source_label = "Somewhere";
  cache.rates = {{"USD", 1}, {"EUR", 0.5}};
  ASSERT_TRUE(cache.save());
  const std::string text = testing::read_file(fx_file());
  // The file is compared byte for byte: currencies sorted by code whatever the insertion order,
  // the whole number 1 written as 1.0, and no newline at the end.
  EXPECT_EQ(text,
            "{\n  \"base\": \"USD\",\n  \"updated_unix_secs\": 1700000000,\n"
            "  \"source_label\": \"Somewhere\",\n  \"rates\": {\n    \"EUR\": 0.5,\n"
            "    \"USD\": 1.0\n  }\n}");
  // Read and write for the owner alone, with no bits for group or others.
  EXPECT_EQ(std::filesystem::status(fx_file()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(FxRateCache::load(), cache);
}

TEST_F(FxRatesTest, LenientLoading) {
  testing::TempDir dir;
  const auto path = dir / "fx_rates.json";
  const FxRateCache offline;
  struct Case {
    const char* text;
    std::optional<FxRateCache> expected;  // none: the offline table
  };
  // Absent keys keep the offline values: this case has no source label, the next has no rates. A
  // rates map that is present replaces the offline one whole, so it must hold USD itself.
  FxRateCache partial;
  partial.updated_unix_secs = 5;
  partial.rates = {{"USD", 1}, {"EUR", 2}};
  FxRateCache no_rates;
  no_rates.source_label = "X";
  no_rates.updated_unix_secs = 7;
  const Case cases[] = {
      {R"({"rates": {"EUR": 2, "USD": 1}, "updated_unix_secs": 5, "extra": true})", partial},
      {R"({"source_label": "X", "updated_unix_secs": 7})", no_rates},
      {R"({"rates": {"EUR": 2}})", std::nullopt},                     // no USD
      {R"({"rates": {"USD": 1}, "rates": {"USD": 1}})", std::nullopt}, // a key twice
      {R"({"rates": {"USD": "1"}})", std::nullopt},
      {R"({"updated_unix_secs": -1})", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) {
    testing::write_file(path, c.text);
    // A file with one unusable part is given up entirely and not merged, so the result equals the
    // offline table.
    EXPECT_EQ(FxRateCache::load_from(path), c.expected.value_or(offline)) << c.text;
  }
  EXPECT_EQ(FxRateCache::load_from(dir / "missing.json"), offline);
}

TEST_F(FxRatesTest, GoodReplyIsSavedAndHandedBack) {
  server.on("/v6/latest/USD", ScriptedResponse::json(kGoodReply));
  const auto posted = refresh();
  ASSERT_EQ(posted.size(), 1u);
  const FxRateCache& cache = posted[0];
  EXPECT_EQ(cache.base, "USD");
  EXPECT_EQ(cache.source_label, "Test Rates");
  EXPECT_EQ(cache.updated_unix_secs, 1'700'000'000u);
  EXPECT_EQ(cache.rates.size(), 10u);  // the two unusable rates are dropped
  EXPECT_EQ(cache.rates.at("CNY"), 7.1);  // codes are upper-cased
  EXPECT_FALSE(cache.rates.contains("BAD"));
  // The table on disk must be the same one that went to the callback.
  EXPECT_EQ(FxRateCache::load(), cache);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/v6/latest/USD");
  EXPECT_EQ(requests[0].header("user-agent"), "orbitnest/0.1");
}

TEST_F(FxRatesTest, ReplyWithoutTimeIsStampedWithTheFetchTime) {
  server.on("/v6/latest/USD",
            ScriptedResponse::json(R"({"rates": {"USD": 1, "A": 1, "B": 1, "C": 1, "D": 1,
                                       "E": 1, "F": 1, "G": 1, "H": 1, "I": 1}})"));
  // The stamp cannot be predicted, so it is bracketed by clock readings in whole seconds taken
  // just before and after the fetch. The reply has exactly ten rates and no result field, and is
  // accepted all the same.
  const std::uint64_t before = state::now_unix_ms() / 1000;
  auto cache = fetch_live_rates_from(source());
  const std::uint64_t after = state::now_unix_ms() / 1000;
  ASSERT_TRUE(cache) << cache.error();
  EXPECT_GE(cache->updated_unix_secs, before);
  EXPECT_LE(cache->updated_unix_secs, after);
}

TEST_F(FxRatesTest, FailuresChangeNothingAndPostNothing) {
  // An earlier table is put on disk so that a failed refresh can be shown to leave it as it was.
  FxRateCache existing;
  existing.updated_unix_secs = 42;
  existing.source_label = "Earlier";
  ASSERT_TRUE(existing.save());
  const std::string before = testing::read_file(fx_file());

  const std::string nine_rates =
      R"({"rates": {"USD": 1, "A": 1, "B": 1, "C": 1, "D": 1, "E": 1, "F": 1, "G": 1, "H": 1}})";
  // Long enough for the local server to answer on a loaded machine; the slow reply comes later.
  const auto limit = testing::scaled(std::chrono::milliseconds(1'000));
  auto slow = ScriptedResponse::json(kGoodReply);
  // Three times the limit, so the client times out well before the reply comes.
  slow.delay = 3 * limit;
  auto cut = ScriptedResponse::json(kGoodReply);
  // Drops the connection 40 bytes into the body, which must be reported as a failed request and
  // not as bad JSON.
  cut.drop_after_body_bytes = 40;
  struct Case {
    ScriptedResponse reply;
    const char* message;
  };
  // The replies with status 500 and 404 are given a good body, so the status has to be looked at
  // first. 204 passes the status check and fails only at parsing, as such a reply has no body. The
  // size rule needs both ten rates and USD: nine with USD and eleven without it give the same
  // message.
  const Case cases[] = {
      {ScriptedResponse::json(kGoodReply, 500), "FX API returned HTTP 500"},
      {ScriptedResponse::json(kGoodReply, 404), "FX API returned HTTP 404"},
      {ScriptedResponse::json(kGoodReply, 204), "invalid FX JSON payload"},
      {ScriptedResponse::json("<html>busy</html>"), "invalid FX JSON payload"},
      {ScriptedResponse::json(R"({"rates": {"USD": "one"}})"), "invalid FX JSON payload"},
      {ScriptedResponse::json("\xff\xfe{}"), "failed reading FX JSON response"},
      {ScriptedResponse::json(R"({"result": "error", "rates": {"USD": 1}})"), "FX API returned error status"},
      {ScriptedResponse::json(R"({"result": "success"})"), "missing FX rates map"},
      {ScriptedResponse::json(nine_rates), "incomplete FX rates dataset"},
      {ScriptedResponse::json(R"({"rates": {"A": 1, "B": 1, "C": 1, "D": 1, "E": 1, "F": 1,
                                  "G": 1, "H": 1, "I": 1, "J": 1, "K": 1}})"), "incomplete FX rates dataset"},
      {slow, "failed requesting live FX rates"},
      {cut, "failed requesting live FX rates"},
      {ScriptedResponse::dropped(), "failed requesting live FX rates"},
  };
  for (const auto& c : cases) {
    server.on("/v6/latest/USD", c.reply);
    // Each reply is requested twice, once directly to read the error text and once through the job
    // to see that nothing is posted or saved.
    auto fetched = fetch_live_rates_from(FxRateSource{server.base_url(), "T", limit});
    ASSERT_FALSE(fetched) << c.message;
    EXPECT_EQ(fetched.error().message(), c.message);
    std::vector<FxRateCache> posted;
    run_fx_refresh(FxRateSource{server.base_url(), "T", limit},
                   [&](FxRateCache cache) { posted.push_back(std::move(cache)); });
    EXPECT_TRUE(posted.empty()) << c.message;
    EXPECT_EQ(testing::read_file(fx_file()), before) << c.message;
  }
}

TEST_F(FxRatesTest, RefusedConnectionChangesNothing) {
  FxRateSource nowhere{"http://127.0.0.1:1", "T", std::chrono::milliseconds(1'000)};
  bool posted = false;
  run_fx_refresh(nowhere, [&](FxRateCache) { posted = true; });
  EXPECT_FALSE(posted);
  EXPECT_FALSE(std::filesystem::exists(fx_file()));
  EXPECT_EQ(FxRateCache::load(), FxRateCache::default_fallback());
}

TEST_F(FxRatesTest, AStoppedRefreshGivesUpAtOnceAndChangesNothing) {
  auto silent = ScriptedResponse::json(kGoodReply);
  // The reply takes ten minutes and the timeout below is five, so only the stop request can end
  // the refresh soon.
  silent.delay = std::chrono::milliseconds(600'000);
  server.on("/v6/latest/USD", silent);
  FxRateSource patient = source();
  patient.timeout = std::chrono::milliseconds(300'000);
  std::stop_source stop;
  bool posted = false;
  std::thread worker(
      [&] { run_fx_refresh(patient, [&](FxRateCache) { posted = true; }, stop.get_token()); });
  // Waits until the request has arrived, so the stop meets a refresh already waiting for its reply
  // and not one that has yet to start.
  ASSERT_TRUE(server.wait_for_requests(1, std::chrono::milliseconds(10'000)));
  stop.request_stop();
  worker.join();  // a stalled refresh would hold this for five minutes
  // Read only after the join, which orders it after any write by the worker thread.
  EXPECT_FALSE(posted);
  EXPECT_FALSE(std::filesystem::exists(fx_file()));
}

TEST(FxRefreshDueTest, TwelveHourRule) {
  FxRateCache cache;
  const std::uint64_t now = 1'700'000'000;
  EXPECT_TRUE(fx_refresh_due(cache, now));  // never fetched
  // Twelve hours are 43,200 seconds, and the limit itself counts as due; one second less does not.
  cache.updated_unix_secs = now - 43'199;
  EXPECT_FALSE(fx_refresh_due(cache, now));
  cache.updated_unix_secs = now - 43'200;
  EXPECT_TRUE(fx_refresh_due(cache, now));
  // A time ahead of the clock is not due. The values are unsigned, so a plain now - updated would
  // wrap to a huge age here.
  cache.updated_unix_secs = now + 1'000;
  EXPECT_FALSE(fx_refresh_due(cache, now));
}

}  // namespace
}  // namespace orbitnest::omnibar_calc
