/*
 * Runs the filter list download against a local HTTP server with scripted replies, then checks the
 * returned result and what is left in a temporary folder. The fixture supplies the server, the
 * folder and two sources in a fixed order; a test scripts replies by path, calls the download and
 * reads files, error text and request count. Together the cases pin that the lists are fetched in
 * turn, that the first failure ends the call and that a list finished before it stays.
 */
#include "core/adblock/filter_lists.h"

#include <gtest/gtest.h>

#include "core/adblock/ad_blocker.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::adblock {
namespace {

using namespace std::chrono_literals;

class FilterListDownload : public ::testing::Test {
 protected:
  std::vector<FilterListSource> sources() const {
    // The order counts: tests fail one entry and expect the earlier list to be kept and the later
    // one not to be requested.
    return {{server_.url("/easylist.txt"), "easylist.txt"}, {server_.url("/easyprivacy.txt"), "easyprivacy.txt"}};
  }
  // Just a path. Tests that do not create it also check that the download makes the folders.
  std::filesystem::path folder() const { return dir_ / "data" / "filter_lists"; }

  testing::HttpTestServer server_;
  testing::TempDir dir_;
};

TEST_F(FilterListDownload, WritesBothListsAndLeavesNoTemporaryFile) {
  server_.on("/easylist.txt", testing::ScriptedResponse::text("! EasyList\n||ads.example^\n"));
  server_.on("/easyprivacy.txt", testing::ScriptedResponse::text("||track.example^\n"));
  auto result = download_filter_lists_into(folder(), sources(), 5s);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(testing::read_file(folder() / "easylist.txt"), "! EasyList\n||ads.example^\n");
  EXPECT_EQ(testing::read_file(folder() / "easyprivacy.txt"), "||track.example^\n");
  // A list is written under this name and renamed into place, so a leftover would mean the move
  // did not happen.
  EXPECT_FALSE(std::filesystem::exists(folder() / "easylist.txt.tmp"));
  ASSERT_EQ(server_.request_count(), 2u);
  EXPECT_EQ(server_.requests()[0].path(), "/easylist.txt");
}

TEST_F(FilterListDownload, EmptySecondListKeepsTheFirstAndTheOldSecond) {
  std::filesystem::create_directories(folder());
  testing::write_file(folder() / "easyprivacy.txt", "old privacy\n");
  // This file belongs to no source; a refresh must not clear the folder around its own lists.
  testing::write_file(folder() / "mine.txt", "||mine.example^\n");
  server_.on("/easylist.txt", testing::ScriptedResponse::text("||fresh.example^\n"));
  // Four bytes of whitespace: a check for length zero would accept this body and overwrite the old
  // list.
  server_.on("/easyprivacy.txt", testing::ScriptedResponse::text(" \r\n\t"));
  auto result = download_filter_lists_into(folder(), sources(), 5s);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "downloaded empty filter list from " + server_.url("/easyprivacy.txt"));
  // There is no rollback across the pair; the first list was already replaced when the second
  // failed.
  EXPECT_EQ(testing::read_file(folder() / "easylist.txt"), "||fresh.example^\n");
  EXPECT_EQ(testing::read_file(folder() / "easyprivacy.txt"), "old privacy\n");
  EXPECT_EQ(testing::read_file(folder() / "mine.txt"), "||mine.example^\n");
}

TEST_F(FilterListDownload, FailedFirstListStopsBeforeTheSecond) {
  // The error reply has a body, so without a status check "gone" would be saved as a list.
  server_.on("/easylist.txt", testing::ScriptedResponse::text("gone", 404));
  server_.on("/easyprivacy.txt", testing::ScriptedResponse::text("||track.example^\n"));
  auto result = download_filter_lists_into(folder(), sources(), 5s);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "failed to fetch filter list " + server_.url("/easylist.txt"));
  EXPECT_EQ(result.error().causes(), std::vector<std::string>{"HTTP status 404"});
  EXPECT_EQ(server_.request_count(), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder() / "easylist.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder() / "easyprivacy.txt"));
}

TEST_F(FilterListDownload, UnreachableServerNamesTheAddressAndTheCause) {
  std::string address = server_.url("/easylist.txt");
  server_.stop();
  auto result = download_filter_lists_into(folder(), {{address, "easylist.txt"}}, 5s);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "failed to fetch filter list " + address);
  // The wording of the cause depends on the system, so just its presence is checked.
  EXPECT_FALSE(result.error().causes().empty());
}

TEST_F(FilterListDownload, SecondListDroppedMidwayKeepsTheFirst) {
  server_.on("/easylist.txt", testing::ScriptedResponse::text("||fresh.example^\n"));
  server_.on("/easyprivacy.txt", testing::ScriptedResponse::dropped());
  auto result = download_filter_lists_into(folder(), sources(), 5s);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "failed to fetch filter list " + server_.url("/easyprivacy.txt"));
  EXPECT_TRUE(std::filesystem::exists(folder() / "easylist.txt"));
}

TEST_F(FilterListDownload, ListCutOffMidBodyIsAReadFailureAndWritesNothing) {
  // The body is 15 + 20,000 = 20,015 bytes and ends after 5,000, with one whole rule already
  // received. A cut list could still parse, so it must be refused, not saved.
  auto cut = testing::ScriptedResponse::text("||one.example^\n" + std::string(20'000, '!'));
  cut.drop_after_body_bytes = 5'000;
  server_.on("/easylist.txt", cut);
  auto result = download_filter_lists_into(folder(), sources(), 5s);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "failed reading filter list body from " + server_.url("/easylist.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder() / "easylist.txt"));
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(FilterListDownload, WriteAndRenameFailuresCarryTheSystemMessage) {
  server_.on("/easylist.txt", testing::ScriptedResponse::text("||fresh.example^\n"));
  // A folder where the temporary file should go, then one holding a file where the list goes.
  std::filesystem::create_directories(folder() / "easylist.txt.tmp");
  // Opening a folder for writing gives EISDIR, 21 on Linux.
  auto write_failure = download_filter_lists_into(folder(), sources(), 5s);
  ASSERT_FALSE(write_failure.has_value());
  EXPECT_EQ(write_failure.error().message(), "Is a directory (os error 21)");

  // remove() deletes this folder because it is still empty.
  std::filesystem::remove(folder() / "easylist.txt.tmp");
  std::filesystem::create_directories(folder() / "easylist.txt");
  testing::write_file(folder() / "easylist.txt" / "inside", "x");
  auto rename_failure = download_filter_lists_into(folder(), sources(), 5s);
  ASSERT_FALSE(rename_failure.has_value());
  EXPECT_EQ(rename_failure.error().message(), "Is a directory (os error 21)");
  EXPECT_FALSE(std::filesystem::exists(folder() / "easylist.txt.tmp"));
}

TEST_F(FilterListDownload, DownloadedListsCountAfterAReload) {
  // Must come before filter_lists_dir(), so that download and reload both use the temporary home.
  user_dirs::ScopedHomeOverride home(dir_.path());
  server_.on("/easylist.txt", testing::ScriptedResponse::text("||a.example^\n||b.example^\n"));
  server_.on("/easyprivacy.txt", testing::ScriptedResponse::text("! only a comment\n||c.example^\n"));
  ASSERT_TRUE(download_filter_lists_into(*filter_lists_dir(), sources(), 5s).has_value());
  AdBlocker shield;
  // The 3 are a, b and c.example; the comment line is not counted. The other 43 do not come from
  // these two files.
  EXPECT_EQ(shield.reload_engine(), 43u + 3u);
  EXPECT_TRUE(shield.should_block_with_override("https://c.example/p.gif", "https://page.example/", "image", std::nullopt));
}

TEST(FilterListDownloadWithoutDataFolder, FailsWithItsMessage) {
  user_dirs::ScopedHomeOverride no_home(std::nullopt);
  auto result = download_filter_lists();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "could not locate filter_lists directory");
}

}  // namespace
}  // namespace orbitnest::adblock
