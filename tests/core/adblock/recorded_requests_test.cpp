// The engine against real lists and real requests, kept in tests/data/shield (its README names
// the sources and licences).

#include "core/adblock/recorded_requests.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/adblock/decision.h"
#include "platform/filters/filters.h"
#include "platform/json/json.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::adblock {
namespace {

std::filesystem::path shield_data(std::string_view name) {
  return testing::test_data_path("shield/" + std::string(name));
}

TEST(RecordedRequests, EasyListAndEasyPrivacyDecideLikeTheReferenceEngines) {
  filters::FilterSet set;
  // Both lists go into one set because an exception in one may lift a block from the other;
  // separate engines could decide differently.
  for (const char* list : {"easylist-2026-08-13.txt.gz", "easyprivacy-2026-08-13.txt.gz"}) {
    auto text = read_possibly_gzipped_file(shield_data(list));
    ASSERT_TRUE(text.has_value()) << text.error();
    set.add_list(*text);
  }
  // Building takes the set over, so the lists must all be added before this point.
  auto engine = filters::Engine::build(std::move(set));
  auto requests = load_recorded_requests(shield_data("requests-top500-30k.jsonl.gz"));
  auto expected = load_expected_decisions(shield_data("requests-top500-30k.expected-2026-08-13.txt"));
  ASSERT_TRUE(requests.has_value()) << requests.error();
  ASSERT_TRUE(expected.has_value()) << expected.error();
  ASSERT_EQ(requests->size(), 30524u);

  auto agreement = compare_decisions(*engine, *requests, *expected);
  ASSERT_TRUE(agreement.has_value()) << agreement.error();
  // Fewer than the 30,524 loaded: the other 1,754 are not compared but count as agreed, which lets
  // the last check ask for agreement on all requests.
  EXPECT_EQ(agreement->checked, 28770u);
  EXPECT_EQ(agreement->expected_blocked, 9899u);
  // Equal totals alone prove little, since a wrong block and a missed one cancel out. The list of
  // disagreements below catches that.
  EXPECT_EQ(agreement->blocked, 9899u);
  // Twenty examples keep the output readable; the final check still fails when there are more.
  for (std::size_t i = 0; i < std::min<std::size_t>(agreement->disagreements.size(), 20); ++i) {
    const RecordedRequest& request = (*requests)[agreement->disagreements[i]];
    ADD_FAILURE() << "line " << agreement->disagreements[i] + 1 << " expected " << (*expected)[agreement->disagreements[i]]
                  << ": " << request.type << " " << request.url << " from " << request.frame_url;
  }
  EXPECT_EQ(agreement->agreed, agreement->requests);
}

// Every entry lists the filters that match its request: built alone, they must block it
// unless one is an exception (then only an $important block still blocks), and every
// exception among them must be found behind a catch-all block. Entries whose request
// address has no host ("https://") cannot be made into a request and are not blocked, as
// the shield wants for unparsable addresses; they are counted apart.
TEST(RecordedRequests, EveryFixtureEntryIsDecidedByItsOwnFilters) {
  auto text = read_possibly_gzipped_file(shield_data("matching-requests.json.gz"));
  ASSERT_TRUE(text.has_value()) << text.error();
  auto entries = json::parse_strict(*text);
  ASSERT_TRUE(entries.has_value()) << entries.error();
  ASSERT_EQ(entries->size(), 8276u);

  std::size_t passed = 0;
  std::size_t hostless = 0;
  std::vector<std::string> failures;
  for (const json::Value& entry : *entries) {
    std::vector<std::string> filter_lines = entry.at("filters").get<std::vector<std::string>>();
    std::string url = entry.at("url").get<std::string>();
    std::string source = entry.at("sourceUrl").get<std::string>();
    // In this fixture's vocabulary "fetch" is not an XMLHttpRequest but another kind.
    std::string recorded_type = entry.at("type").get<std::string>();
    // The choice has to come before the mapping, because shield_resource_type() would turn "fetch"
    // into "xhr".
    std::string type = recorded_type == "fetch" ? "other" : shield_resource_type(recorded_type);
    if (!filters::Request::make(url, source, type, "GET").has_value()) {
      ++hostless;
      continue;
    }
    bool has_block = false, has_exception = false, has_important = false;
    // Two sets, because building an engine consumes its set. The second also gets "*", so that an
    // exception has a block to lift even when the entry lists no blocking filter.
    filters::FilterSet set, with_catch_all;
    for (const std::string& line : filter_lines) {
      bool exception = line.starts_with("@@");
      has_exception = has_exception || exception;
      has_block = has_block || !exception;
      has_important = has_important || (!exception && line.find("important") != std::string::npos);
      set.add_filter(line);
      with_catch_all.add_filter(line);
    }
    with_catch_all.add_filter("*");
    // A block alone gives true, a block with an "@@" line false, an important block with an "@@"
    // line true, and an "@@" line alone false.
    bool want_blocked = has_block && (!has_exception || has_important);
    bool ok = engine_blocks(*filters::Engine::build(std::move(set)), url, source, type) == want_blocked;
    // An entry with nothing but exceptions passes the first check even if none of them matches,
    // since nothing blocks it. The catch-all engine closes that gap. It is skipped for important
    // blocks, where the exception does not decide.
    if (ok && has_exception && !has_important) {
      auto request = filters::Request::make(url, source, type, "GET");
      ok = request.has_value() && filters::Engine::build(std::move(with_catch_all))->check(*request).exception.has_value();
    }
    if (ok)
      ++passed;
    else if (failures.size() < 20)
      failures.push_back(entry.dump());
  }
  std::printf("fixture: %zu of %zu entries decided as listed, %zu with a request address without host\n",
              passed, entries->size(), hostless);
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  EXPECT_EQ(hostless, 54u);
  // 8,276 - 54 = 8,222 entries must be decided as listed; this fails even for mismatches beyond
  // the twenty kept for printing.
  EXPECT_EQ(passed + hostless, entries->size());
}

// Covers the three outcomes: two names merged into "xhr", kinds folded into "other", and a name
// passed through unchanged.
TEST(RecordedRequests, MapsRecordedTypesToShieldTypes) {
  EXPECT_EQ(shield_resource_type("fetch"), "xhr");
  EXPECT_EQ(shield_resource_type("xhr"), "xhr");
  EXPECT_EQ(shield_resource_type("texttrack"), "other");
  EXPECT_EQ(shield_resource_type("manifest"), "other");
  EXPECT_EQ(shield_resource_type("image"), "image");
}

TEST(RecordedRequests, ReadsFilesAndReportsBadOnes) {
  testing::TempDir dir;
  // The last line has no newline at its end and must still be read as a request.
  testing::write_file(dir / "requests.jsonl",
                      "{\"frameUrl\":\"about:blank\",\"url\":\"https://a.example/x.js\",\"cpt\":\"script\"}\n"
                      "{\"frameUrl\":\"https://a.example/\",\"url\":\"https://a.example/\",\"cpt\":\"document\"}");
  testing::write_file(dir / "expected.txt", "0-");
  testing::write_file(dir / "bad.jsonl", "{\"url\":\"x\"}\n");
  testing::write_file(dir / "bad-expected.txt", "01x");

  auto requests = load_recorded_requests(dir / "requests.jsonl");
  ASSERT_TRUE(requests.has_value()) << requests.error();
  ASSERT_EQ(requests->size(), 2u);
  EXPECT_EQ((*requests)[0].frame_url, "about:blank");

  auto bad = load_recorded_requests(dir / "bad.jsonl");
  ASSERT_FALSE(bad.has_value());
  // The error has to name both the file and the line, counted from 1, or a bad entry among
  // thousands could not be found.
  EXPECT_NE(bad.error().to_string().find("bad.jsonl line 1"), std::string::npos) << bad.error();
  EXPECT_FALSE(load_expected_decisions(dir / "bad-expected.txt").has_value());
  EXPECT_FALSE(load_recorded_requests(dir / "missing.jsonl").has_value());

  // An engine without filters blocks nothing, so it agrees with the "0" of the first request.
  auto engine = filters::Engine::build(filters::FilterSet());
  auto agreement = compare_decisions(*engine, *requests, "0-");
  ASSERT_TRUE(agreement.has_value());
  EXPECT_EQ(agreement->agreed, 2u);
  // The second request, marked "-", is not checked yet is included in the 2 agreed above.
  EXPECT_EQ(agreement->checked, 1u);
  // One mark for two requests is an error, not a comparison of the part that lines up.
  EXPECT_FALSE(compare_decisions(*engine, *requests, "0").has_value());
}

}  // namespace
}  // namespace orbitnest::adblock
