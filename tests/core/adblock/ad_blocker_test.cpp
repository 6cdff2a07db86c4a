/*
 * Pins down how the ad blocker decides on requests, where its rules come from and how the user's
 * rules are saved. Tests that touch files or build an AdBlocker run under a home folder of their
 * own, into which they write a rules file and filter lists before reload_engine reads them. The
 * order matters: a changed file is followed by a reload before its rules are expected to count.
 * Decisions then go through should_block_with_override, which weighs the kind of request, the
 * tab's override, the global switch and the allow list as well as the rules. Rule totals are sums
 * on top of the 43 built-in rules.
 */
#include "core/adblock/ad_blocker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/adblock/builtin_rules.h"
#include "core/adblock/user_rules.h"
#include "platform/filters/filters.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/file_mode.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::adblock {
namespace {

// GoogleTest builds a new fixture for each test, so rule files written by one test are not seen by
// the next.
class AdBlockerTest : public ::testing::Test {
 protected:
  void write_rules(std::string_view text) {
    std::filesystem::create_directories(user_rules_path()->parent_path());
    testing::write_file(*user_rules_path(), text);
  }
  // The name is used as given, so a test can also place files whose ending should keep them from
  // being loaded.
  void write_list(std::string_view name, std::string_view text) {
    std::filesystem::create_directories(*filter_lists_dir());
    testing::write_file(*filter_lists_dir() / name, text);
  }

  testing::TempDir home_;
  // Declared after home_ because it takes that folder's path when constructed. Members are
  // destroyed in reverse, so the override ends before the folder object does.
  user_dirs::ScopedHomeOverride override_{home_.path()};
};

constexpr std::string_view kPage = "https://news.example/article";
constexpr std::string_view kTracker = "https://www.google-analytics.com/analytics.js";

TEST(BuiltinRules, CountFortyThreeRules) {
  // The totals of 44, 45 and 46 in later tests are this 43 plus the rules they add, so a change to
  // the built-in list means changing those too.
  EXPECT_EQ(count_rules(kBuiltinRules), 43u);
  // Two lines count here, ||a.example^ and /x/. Blank lines and comments do not, even when
  // indented, and neither the carriage returns nor the spaces around /x/ matter.
  EXPECT_EQ(count_rules("! comment\n\n  \n  ! indented comment\r\n||a.example^\r\n /x/ \n"), 2u);
  // Every built-in line is a filter the engine takes.
  filters::FilterSet set;
  EXPECT_EQ(set.add_list(kBuiltinRules), 43u);
}

TEST_F(AdBlockerTest, BuiltinPathRulesBlockOnlyTheirPath) {
  AdBlocker shield;
  // With nullopt the tab has no say of its own, so the global switch decides.
  auto blocked = [&](std::string_view url) {
    return shield.should_block_with_override(url, kPage, "image", std::nullopt);
  };
  // The rule has to end where the path does: /tr?id=1 is blocked, while /trending, which begins
  // with the same letters, is let through below.
  EXPECT_TRUE(blocked("https://www.facebook.com/tr?id=1&ev=PageView"));
  EXPECT_TRUE(blocked("https://www.google.com/ads/ga-audiences?v=1"));
  EXPECT_FALSE(blocked("https://www.facebook.com/trending"));
  EXPECT_FALSE(blocked("https://www.google.com/search?q=ads"));
}

TEST_F(AdBlockerTest, WithoutDataFolderOnlyTheBuiltinRulesCount) {
  // Hides the fixture's home until the test ends, so both path functions return nothing and the
  // reload has no files to add.
  user_dirs::ScopedHomeOverride no_home(std::nullopt);
  EXPECT_FALSE(user_rules_path().has_value());
  EXPECT_FALSE(filter_lists_dir().has_value());
  AdBlocker shield;
  EXPECT_EQ(shield.reload_engine(), 43u);
  EXPECT_TRUE(shield.should_block_with_override(kTracker, std::string(kPage), "script", std::nullopt));
}

TEST_F(AdBlockerTest, DecisionStepsInOrder) {
  AdBlocker shield;
  EXPECT_TRUE(shield.enabled());
  // A page navigation is never blocked, even to a host the built-in rules block.
  EXPECT_FALSE(shield.should_block_with_override(kTracker, kPage, "document", std::nullopt));
  EXPECT_EQ(shield.total_blocked(), 0u);
  EXPECT_TRUE(shield.should_block_with_override(kTracker, kPage, "script", std::nullopt));
  EXPECT_EQ(shield.total_blocked(), 1u);

  // The tab's override beats the global switch both ways.
  EXPECT_FALSE(shield.should_block_with_override(kTracker, kPage, "script", false));
  // With the global switch off, the same request passes without an override and is blocked with
  // the override true.
  shield.set_enabled(false);
  EXPECT_FALSE(shield.should_block_with_override(kTracker, kPage, "script", std::nullopt));
  EXPECT_TRUE(shield.should_block_with_override(kTracker, kPage, "script", true));
  shield.set_enabled(true);
  // Blocked requests alone raise the count: one under the global switch and one forced by the
  // override make 2. The page navigation and the two that were let through add nothing.
  EXPECT_EQ(shield.total_blocked(), 2u);

  // Short, non-http and case-changed schemes are not looked at.
  EXPECT_FALSE(shield.should_block_with_override("http:/", kPage, "script", std::nullopt));
  EXPECT_FALSE(shield.should_block_with_override("wss://www.google-analytics.com/x", kPage, "script", std::nullopt));
  EXPECT_FALSE(shield.should_block_with_override("HTTPS://www.google-analytics.com/x", kPage, "script", std::nullopt));
  // An address the engine cannot make a request of.
  EXPECT_FALSE(shield.should_block_with_override("https://", kPage, "script", std::nullopt));
  EXPECT_EQ(shield.total_blocked(), 2u);
}

TEST_F(AdBlockerTest, AllowListIsMatchedAgainstTheIssuingPage) {
  AdBlocker shield;
  shield.set_whitelisted_domains({"example.com"});
  // The walk goes from a.b.example.com to b.example.com to example.com, which is listed.
  EXPECT_FALSE(shield.should_block_with_override(kTracker, "https://a.b.example.com/page", "script", std::nullopt));
  EXPECT_TRUE(shield.should_block_with_override(kTracker, "https://other.org/", "script", std::nullopt));
  // A frame that is not http(s) is judged by the request's own address.
  EXPECT_TRUE(shield.should_block_with_override(kTracker, "about:blank", "script", std::nullopt));
  // Now the tracker's own host is listed. With about:blank or an empty page address, the request's
  // host is looked up instead, so the tracker passes.
  shield.set_whitelisted_domains({"www.google-analytics.com"});
  EXPECT_FALSE(shield.should_block_with_override(kTracker, "about:blank", "script", std::nullopt));
  EXPECT_FALSE(shield.should_block_with_override(kTracker, "", "script", std::nullopt));
}

TEST_F(AdBlockerTest, AllowListWalksParentsButNotTowardsWww) {
  AdBlocker shield;
  shield.set_whitelisted_domains({"www.one.example", "two.example", "", "  "});
  // Blank entries are dropped and the list comes back sorted, whatever order it was set in.
  EXPECT_EQ(shield.list_whitelisted_domains(), (std::vector<std::string>{"two.example", "www.one.example"}));
  EXPECT_TRUE(shield.is_domain_whitelisted("https://www.one.example/x"));
  EXPECT_FALSE(shield.is_domain_whitelisted("one.example"));
  EXPECT_TRUE(shield.is_domain_whitelisted("www.two.example"));
  EXPECT_TRUE(shield.is_domain_whitelisted("a.b.c.two.example"));
  EXPECT_FALSE(shield.is_domain_whitelisted("example"));
  EXPECT_FALSE(shield.is_domain_whitelisted(""));
  // A single label can be listed as well: deep.sub.two.example is shortened step by step until
  // example is left.
  shield.set_whitelisted_domains({"example"});
  EXPECT_TRUE(shield.is_domain_whitelisted("deep.sub.two.example"));
}

TEST_F(AdBlockerTest, ToggleTwiceRestoresTheList) {
  AdBlocker shield;
  shield.set_whitelisted_domains({"kept.example"});
  // True means the host is now listed. It is stored as the lowercase host without scheme or path,
  // so the second call with the same address finds and removes it.
  EXPECT_TRUE(shield.toggle_domain_whitelist("https://Shop.EXAMPLE.com/cart?x=1"));
  EXPECT_EQ(shield.list_whitelisted_domains(), (std::vector<std::string>{"kept.example", "shop.example.com"}));
  EXPECT_FALSE(shield.toggle_domain_whitelist("https://Shop.EXAMPLE.com/cart?x=1"));
  EXPECT_EQ(shield.list_whitelisted_domains(), (std::vector<std::string>{"kept.example"}));
  // Blank input also returns false but changes nothing, so false does not by itself mean that an
  // entry was removed.
  EXPECT_FALSE(shield.toggle_domain_whitelist("   "));
  EXPECT_EQ(shield.list_whitelisted_domains().size(), 1u);
}

TEST(ExtractDomainLower, KeepsWwwAndCutsOnlyAtSlashAndColon) {
  struct Case {
    std::string_view input, want;
  };
  // The scheme and surrounding spaces go first, then the text is cut at a slash or colon. Without
  // a slash a query stays attached, as in example.com?q=1. Colons inside the brackets of an IPv6
  // address do not cut, and a trailing dot is dropped.
  const Case cases[] = {
      {"https://WWW.Example.COM./a?b#c", "www.example.com"},
      {"  www.Example.com/login ", "www.example.com"},
      {"example.com:8080/x", "example.com"},
      {"example.com?q=1", "example.com?q=1"},
      {"ftp://files.example/x", "files.example"},
      {"about:blank", "about"},
      {"", ""},
      {"https://[::1]:8080/", "[::1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_domain_lower(c.input), c.want) << c.input;
}

TEST_F(AdBlockerTest, LoadsUserRulesAndOnlyExactTxtLists) {
  write_rules("! my rules\n||mine.example^\n");
  write_list("easylist.txt", "! list\n||listed.example^\n/banner/\n");
  write_list("upper.TXT", "||upper.example^\n");
  write_list("easylist.txt.tmp", "||stale.example^\n");
  write_list("blank.txt", " \n\t\n");
  // A folder whose name ends in .txt must not be taken for a list or stop the load.
  std::filesystem::create_directories(*filter_lists_dir() / "folder.txt");

  CombinedRules rules = load_combined_rules_with_extra(std::nullopt, true);
  // One rule comes from the user's file and two from easylist.txt. The comments, the blank list,
  // the folder and the files with other endings add none.
  EXPECT_EQ(rules.rule_count, 43u + 1u + 2u);
  AdBlocker shield;
  EXPECT_EQ(shield.reload_engine(), 46u);
  auto blocked = [&](std::string_view url) {
    return shield.should_block_with_override(url, kPage, "image", std::nullopt);
  };
  EXPECT_TRUE(blocked("https://mine.example/a.png"));
  EXPECT_TRUE(blocked("https://listed.example/a.png"));
  EXPECT_FALSE(blocked("https://upper.example/a.png"));
  EXPECT_FALSE(blocked("https://stale.example/a.png"));

  // Without files, or with an extra text.
  EXPECT_EQ(load_combined_rules_with_extra(std::nullopt, false).rule_count, 43u);
  EXPECT_EQ(load_combined_rules_with_extra("  \n", false).rule_count, 43u);
  EXPECT_EQ(load_combined_rules_with_extra("||extra.example^\n||more.example^", false).rule_count, 45u);
}

TEST_F(AdBlockerTest, UnreadableSourcesAreSkipped) {
  // Neither text is valid UTF-8: the byte ff never occurs in it, and c3 needs a continuation byte,
  // which 28 is not.
  write_rules("\xff\xfe not text");
  write_list("bad.txt", "\xc3\x28");
  write_list("good.txt", "||good.example^\n");
  AdBlocker shield;
  // 43 built-in rules and the one in good.txt: a bad source is passed over without failing the
  // reload or hiding its neighbours.
  EXPECT_EQ(shield.reload_engine(), 44u);
  write_rules("");
  EXPECT_EQ(shield.reload_engine(), 44u);
}

TEST_F(AdBlockerTest, ReloadSwapsTheEngineWhileRequestsAreDecided) {
  AdBlocker shield;
  write_rules("||swapped.example^\n");
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> deciders;
  for (int t = 0; t < 4; ++t)
    deciders.emplace_back([&] {
      while (!stop.load()) {
        // Built-in rules hold in every engine; the user's rule in every engine built here.
        if (!shield.should_block_with_override(kTracker, kPage, "script", std::nullopt)) ++wrong;
        // This answer is not counted as wrong, because the blocker was made before the rule was
        // written and a decision ahead of the first reload may not know it.
        shield.should_block_with_override("https://swapped.example/x.js", kPage, "script", std::nullopt);
        if (shield.should_block_with_override("https://fine.example/x.js", kPage, "script", std::nullopt)) ++wrong;
        shield.is_domain_whitelisted("https://a.example/");
      }
    });
  // Reloads and allow list changes overlap with the deciding threads. Ten toggles are an even
  // number, so a.example is off the list again at the end.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(shield.reload_engine(), 44u);
    shield.toggle_domain_whitelist("a.example");
  }
  // The threads loop until they see this, so it must come before the joins, and wrong is final
  // only after them.
  stop = true;
  for (auto& thread : deciders) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(shield.should_block_with_override("https://swapped.example/x.js", kPage, "script", std::nullopt));
}

TEST_F(AdBlockerTest, SavedRulesAreWrittenWholeAndCountAfterReload) {
  AdBlocker shield;
  ASSERT_TRUE(write_user_rules("  ||saved.example^\n! note\n").has_value());
  EXPECT_EQ(testing::read_file(*user_rules_path()), "  ||saved.example^\n! note\n");
  // The indented rule counts and the note does not, giving 43 + 1. The file itself keeps the
  // indentation, as the read above shows.
  EXPECT_EQ(shield.reload_engine(), 44u);
  EXPECT_TRUE(shield.should_block_with_override("https://saved.example/a", kPage, "image", std::nullopt));
  // An empty editor empties the file; only the built-in rules remain.
  ASSERT_TRUE(write_user_rules("").has_value());
  EXPECT_EQ(testing::read_file(*user_rules_path()), "");
  EXPECT_EQ(shield.reload_engine(), 43u);
  EXPECT_FALSE(shield.should_block_with_override("https://saved.example/a", kPage, "image", std::nullopt));
}

TEST_F(AdBlockerTest, SavedRulesReplaceTheFileInOneStepAndStayPrivate) {
  const auto path = *user_rules_path();
  std::filesystem::create_directories(path.parent_path());
  testing::write_file(home_ / "elsewhere.txt", "not the rules");
  // The rules path is now a link to another file. Saving has to replace the link itself, leaving
  // the file it points to untouched.
  std::filesystem::create_symlink(home_ / "elsewhere.txt", path);

  ASSERT_TRUE(write_user_rules("||new.example^\n").has_value());
  EXPECT_EQ(testing::read_file(home_ / "elsewhere.txt"), "not the rules") << "never written through a link";
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(testing::read_file(path), "||new.example^\n");
  // Read and write for the owner, nothing for group or others.
  EXPECT_EQ(testing::file_mode(path), 0600u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"adblock_rules.txt"}) << "no temporary file remains";
}

TEST_F(AdBlockerTest, SavingRulesFailsClearly) {
  std::filesystem::create_directories(*user_rules_path());  // a folder where the file belongs
  auto failed = write_user_rules("||x.example^");
  ASSERT_FALSE(failed.has_value());
  // The error carries the system's own text and number, 21 being EISDIR on Linux.
  EXPECT_EQ(failed.error().message(), "Is a directory (os error 21)");
  // With no home there is no path to write to, so the failure is a message of its own rather than
  // a system error.
  user_dirs::ScopedHomeOverride no_home(std::nullopt);
  auto no_folder = write_user_rules("||x.example^");
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().message(), "could not locate adblock_rules.txt path");
}

}  // namespace
}  // namespace orbitnest::adblock
