// The URL layer against the web-platform-tests data in tests/data/url/. Each test reports
// how many cases of its file passed; cases listed in known-differences.json are skipped, and
// a listed case that starts passing is a failure too, so the list stays exact.

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/url/url.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::url {
namespace {

using nlohmann::json;

// Parses one file of the URL data folder. The parse throws on malformed JSON, so a broken data
// file ends the test with an exception and cannot pass as a file with no cases.
json load(std::string_view name) {
  return json::parse(
      testing::read_file(testing::test_data_path(std::string("url/") + std::string(name))));
}

// The keys of the listed differences of one file.
std::set<std::string> known_differences(std::string_view file) {
  // A set, so a key listed twice counts once and the lookup for each case is cheap.
  std::set<std::string> keys;
  json all = load("known-differences.json");
  auto it = all.find(std::string(file));
  // A data file without an entry has no listed differences, so any failing case in it fails the
  // test.
  if (it == all.end())
    return keys;
  for (const json& entry : *it)
    keys.insert(entry.at("key").get<std::string>());
  return keys;
}

// Tallies one file's cases against its known differences.
class Tally {
 public:
  // file_ is declared before known_ and therefore initialised first. The list is looked up with
  // the member because the parameter has already been moved from.
  explicit Tally(std::string file) : file_(std::move(file)), known_(known_differences(file_)) {}

  // Files a case under one of four outcomes. An empty failure text means the case passed: it
  // counts as passed when unlisted and as an unexpected pass when listed. A non-empty text is
  // skipped when listed and kept as a failure when not. Call it once per case, before report().
  void record(const std::string& key, const std::string& failure) {
    bool listed = known_.contains(key);
    // Marked whether the case passes or fails, because report() uses this set only to find listed
    // keys that match no case at all.
    if (listed)
      seen_known_.insert(key);
    if (failure.empty()) {
      if (listed) {
        unexpected_passes_.push_back(key);
      } else {
        ++passed_;
      }
    } else if (listed) {
      ++skipped_;
    } else {
      failures_.push_back(key + ": " + failure);
    }
  }

  // Prints the totals and then raises the test failures, so it has to run after the last record().
  // The checks are EXPECTs, which lets one run show failing cases, unexpected passes and stale
  // entries together.
  void report() {
    // The outcomes don't overlap, so their sum is the number of record() calls: 95 passed, 3
    // skipped, 1 failing and 1 unexpected pass print as "95 of 100".
    std::cout << file_ << ": " << passed_ << " of "
              << (passed_ + skipped_ + failures_.size() + unexpected_passes_.size())
              << " cases passed, " << skipped_ << " known differences skipped\n";
    ::testing::Test::RecordProperty(file_ + " passed", passed_);
    ::testing::Test::RecordProperty(file_ + " skipped", skipped_);
    std::string failures;
    for (const auto& failure : failures_)
      failures += "  " + failure + "\n";
    EXPECT_TRUE(failures_.empty()) << failures_.size() << " failing cases:\n" << failures;
    std::string passes;
    for (const auto& key : unexpected_passes_)
      passes += "  " + key + "\n";
    EXPECT_TRUE(unexpected_passes_.empty()) << "listed as known differences but passing:\n"
                                            << passes;
    // Catches entries left behind when a case is removed or its key changes. Without this check
    // they would stay in the list unnoticed.
    for (const auto& key : known_) {
      EXPECT_TRUE(seen_known_.contains(key)) << "listed difference matches no case: " << key;
    }
  }

 private:
  std::string file_;
  std::set<std::string> known_;
  std::set<std::string> seen_known_;
  int passed_ = 0;
  int skipped_ = 0;
  std::vector<std::string> failures_;
  std::vector<std::string> unexpected_passes_;
};

// An absent value becomes empty text, since the data writes attributes as strings. A missing host
// and an empty one therefore compare as equal here.
std::string optional_text(std::optional<std::string_view> text) {
  return text ? std::string(*text) : std::string();
}

std::string port_text(const Url& url) {
  return url.port() ? std::to_string(*url.port()) : std::string();
}

// The attribute of the JavaScript URL object that the data names.
std::string attribute(const Url& url, const std::string& name) {
  if (name == "href")
    return url.href();
  if (name == "origin")
    return url.origin();
  if (name == "protocol")
    return std::string(url.protocol());
  if (name == "username")
    return std::string(url.username());
  if (name == "password")
    return std::string(url.password());
  // The names cross over: the data's "host" includes the port, while Url::host() is the bare host
  // that the data calls "hostname".
  if (name == "host")
    return std::string(url.host_and_port());
  if (name == "hostname")
    return optional_text(url.host());
  if (name == "port")
    return port_text(url);
  if (name == "pathname")
    return std::string(url.path());
  if (name == "search")
    return std::string(url.search());
  if (name == "hash")
    return std::string(url.hash());
  // Goes through the parsed pairs and back to text, so this checks the form parser and serializer
  // as well as the query.
  if (name == "searchParams")
    return serialize_form_urlencoded(url.query_pairs());
  // Returns a text that will not match instead of an empty one, so an attribute added to the list
  // in compare() but not here shows up as a difference.
  return "<unknown attribute " + name + ">";
}

// Compares every attribute the case gives; the empty text when all match.
std::string compare(const Url& url, const json& expected) {
  // Only these names are looked up. A whole case can be passed as the expectation, because its
  // other keys, such as "input" and "base", are ignored.
  static const char* const kAttributes[] = {"href",     "origin", "protocol", "username",
                                            "password", "host",   "hostname", "port",
                                            "pathname", "search", "hash",     "searchParams"};
  std::string differences;
  for (const char* name : kAttributes) {
    auto it = expected.find(name);
    // An attribute the case leaves out, or gives as something other than a string, is not checked.
    if (it == expected.end() || !it->is_string())
      continue;
    std::string actual = attribute(url, name);
    if (actual != it->get<std::string>()) {
      differences += std::string(name) + " is \"" + actual + "\", expected \"" +
                     it->get<std::string>() + "\"; ";
    }
  }
  return differences;
}

std::string url_case_key(const json& test) {
  std::string key = test.at("input").get<std::string>();
  if (test.at("base").is_string())
    key += " against " + test.at("base").get<std::string>();
  return key;
}

TEST(UrlWptTest, UrlTestData) {
  Tally tally("urltestdata.json");
  // The loop keeps the loaded temporary alive until it ends, so the references into it stay valid.
  for (const json& test : load("urltestdata.json")) {
    // Array elements that are not objects carry no case and do not enter the totals.
    if (!test.is_object())
      continue;
    std::string input = test.at("input").get<std::string>();
    Result<Url> url = test.at("base").is_null()
                          ? Url::parse(input)
                          : Url::parse(input, test.at("base").get<std::string>());
    std::string failure;
    // A case without a "failure" member is expected to parse.
    if (test.value("failure", false)) {
      if (url)
        failure = "parsed as " + url->href() + ", expected a failure";
      if (test.at("base").is_null()) {
        // "about:blank" parses without any base, so only a rejected base can make this call fail.
        if (Url::parse("about:blank", input))
          failure += " parsed as a base;";
        Url target = Url::parse("https://example.com/").value();
        if (target.set_href(input))
          failure += " accepted by set_href;";
      }
    } else if (!url) {
      failure = "failed: " + url.error().to_string();
    } else {
      failure = compare(*url, test);
      // The serialization reads back as itself.
      auto again = Url::parse(url->href());
      if (!again || again->href() != url->href())
        failure += " serialization not stable;";
    }
    tally.record(url_case_key(test), failure);
  }
  tally.report();
}

// Checks each input in a parsed URL and through both host setters. The findings are joined into
// one record, so the total counts inputs and a listed input is excused for all three.
TEST(UrlWptTest, ToAscii) {
  Tally tally("toascii.json");
  for (const json& test : load("toascii.json")) {
    if (!test.is_object())
      continue;
    std::string input = test.at("input").get<std::string>();
    const json& output = test.at("output");
    std::string failure;
    // The fixed path shows where the host ended: the pathname must still be "/x" after parsing.
    auto url = Url::parse("https://" + input + "/x");
    if (output.is_null()) {
      if (url)
        failure = "parsed as " + url->href() + ", expected a failure";
    } else if (!url) {
      failure = "failed: " + url.error().to_string();
    } else {
      std::string expected = output.get<std::string>();
      // A braced list of pairs that each start with a string becomes a JSON object, which is the
      // form compare() reads.
      failure = compare(*url, {{"host", expected},
                               {"hostname", expected},
                               {"pathname", "/x"},
                               {"href", "https://" + expected + "/x"}});
    }
    for (bool hostname_only : {false, true}) {
      // A fresh URL for each setter, so the result of set_host cannot hide what set_hostname does.
      Url target = Url::parse("https://x/x").value();
      if (hostname_only) {
        target.set_hostname(input);
      } else {
        target.set_host(input);
      }
      // A null output means the input is no valid host, and the setter must then leave the
      // original "x" in place. The setters' return values are not used; the resulting host
      // decides.
      std::string expected = output.is_null() ? "x" : output.get<std::string>();
      std::string actual = optional_text(target.host());
      if (actual != expected) {
        failure +=
            std::string(hostname_only ? " hostname" : " host") + " setter gave \"" + actual + "\";";
      }
    }
    tally.record(input, failure);
  }
  tally.report();
}

// Calls the setter the data names and returns whether it accepted the value. Search and hash
// report true unconditionally, so the refusal check in the Setters test never applies to them.
bool apply_setter(Url& url, const std::string& setter, const std::string& value) {
  if (setter == "protocol")
    return url.set_scheme(value);
  if (setter == "username")
    return url.set_username(value);
  if (setter == "password")
    return url.set_password(value);
  if (setter == "host")
    return url.set_host(value);
  if (setter == "hostname")
    return url.set_hostname(value);
  if (setter == "port")
    return url.set_port(value);
  if (setter == "pathname")
    return url.set_pathname(value);
  if (setter == "search") {
    url.set_search(value);
    return true;
  }
  if (setter == "hash") {
    url.set_hash(value);
    return true;
  }
  if (setter == "href")
    return url.set_href(value);
  // Fails the test directly, outside the tally, so a setter name without a branch cannot be hidden
  // by a listed difference.
  ADD_FAILURE() << "no setter for " << setter;
  return false;
}

TEST(UrlWptTest, Setters) {
  Tally tally("setters_tests.json");
  json data = load("setters_tests.json");
  // This file is an object keyed by setter name, each holding its array of cases, apart from the
  // "comment" member.
  for (const auto& [setter, tests] : data.items()) {
    if (setter == "comment")
      continue;
    for (const json& test : tests) {
      std::string href = test.at("href").get<std::string>();
      std::string value = test.at("new_value").get<std::string>();
      std::string key = setter + " " + href + " <- " + value;
      auto url = Url::parse(href);
      if (!url) {
        // Recorded before moving on, so the case still counts in the total.
        tally.record(key, "href did not parse: " + url.error().to_string());
        continue;
      }
      // The setter works on a copy, which keeps the original for the comparison after a refusal.
      Url changed = *url;
      bool accepted = apply_setter(changed, setter, value);
      // Compared even when the setter refused, since the expected attributes describe the URL
      // after the attempt either way.
      std::string failure = compare(changed, test.at("expected"));
      // A setter that reports no change must leave the URL as it was.
      if (!accepted && changed.href() != url->href())
        failure += " changed though refused;";
      tally.record(key, failure);
    }
  }
  tally.report();
}

TEST(UrlWptTest, PercentEncoding) {
  Tally tally("percent-encoding.json");
  for (const json& test : load("percent-encoding.json")) {
    if (!test.is_object())
      continue;
    std::string input = test.at("input").get<std::string>();
    // The data gives one output per encoding, and only the UTF-8 one is checked.
    std::string expected = test.at("output").at("utf-8").get<std::string>();
    // The same input serves as query and as fragment, and both must encode to the same expected
    // text.
    auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    std::string failure;
    if (!url) {
      failure = "failed: " + url.error().to_string();
    } else {
      failure = compare(*url, {{"search", "?" + expected}, {"hash", "#" + expected}});
    }
    tally.record(input, failure);
  }
  tally.report();
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Keeps order and repeated names, which both matter when the lists are compared.
Pairs pairs_of(const json& list) {
  Pairs pairs;
  for (const json& pair : list) {
    pairs.emplace_back(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
  }
  return pairs;
}

TEST(UrlWptTest, UrlencodedParser) {
  Tally tally("urlencoded-parser-data.json");
  for (const json& test : load("urlencoded-parser-data.json")) {
    std::string input = test.at("input").get<std::string>();
    Pairs expected = pairs_of(test.at("output"));
    std::string failure;
    if (parse_form_urlencoded(input) != expected)
      failure = "pairs differ";
    tally.record(input, failure);
  }
  tally.report();
}

TEST(UrlWptTest, UrlencodedSerializer) {
  Tally tally("urlencoded-serializer-data.json");
  for (const json& test : load("urlencoded-serializer-data.json")) {
    // A case without "pairs" gives a form text instead, so its result depends on the parser as
    // well as the serializer.
    Pairs pairs = test.contains("pairs")
                      ? pairs_of(test.at("pairs"))
                      : parse_form_urlencoded(test.at("input").get<std::string>());
    std::string expected = test.at("output").get<std::string>();
    std::string actual = serialize_form_urlencoded(pairs);
    std::string failure = actual == expected ? "" : "gave \"" + actual + "\"";
    // Not every case has an input, so the whole case serves as its key. dump() writes members in
    // sorted order without extra spaces, and a listed key must have that form.
    tally.record(test.dump(), failure);
  }
  tally.report();
}

}  // namespace
}  // namespace orbitnest::url
