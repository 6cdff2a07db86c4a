/*
 * Checks a whole import, from a browser's profile folder to the bookmark and history stores and
 * the message shown to the user. Most tests build a small imitation of a profile folder with real
 * SQLite databases and bookmark files, run the import on it, and then look at the summary and the
 * stores. ImportTools carries what a test may replace: the sqlite3 program, the property list
 * converter, the folder for temporary copies and the outcome of a file access. The stores keep
 * their contents between runs within one test, so a second import sees what the first one added.
 */
#include "core/importer/importer.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "core/persistence/bookmark_store.h"
#include "core/persistence/history_store.h"
#include "platform/process/run_process.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::importer {
namespace {

namespace fs = std::filesystem;

// The columns left out of the INSERT statements below either have a default or may be NULL.
// last_visit_time has neither way out, so rows must give it.
constexpr const char* kChromeSchema =
    "CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT, url LONGVARCHAR, title LONGVARCHAR, "
    "visit_count INTEGER DEFAULT 0 NOT NULL, typed_count INTEGER DEFAULT 0 NOT NULL, "
    "last_visit_time INTEGER NOT NULL, hidden INTEGER DEFAULT 0 NOT NULL);";
// Safari keeps addresses and visits apart: history_item in a visit holds the id of its address.
// One address with several visits therefore gives several rows when the two are joined.
constexpr const char* kSafariSchema =
    "CREATE TABLE history_items (id INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL UNIQUE, "
    "domain_expansion TEXT NULL, visit_count INTEGER NOT NULL);"
    "CREATE TABLE history_visits (id INTEGER PRIMARY KEY AUTOINCREMENT, history_item INTEGER NOT NULL, "
    "visit_time REAL NOT NULL, title TEXT NULL);";

// A real SQLite database made by the same tool the importer runs.
void make_database(const fs::path& path, const std::string& sql) {
  // sqlite3 creates a missing database file but not the folders above it.
  fs::create_directories(path.parent_path());
  const auto made = process::run_process("/usr/bin/sqlite3", {path.string(), sql});
  // A failed ASSERT leaves this helper but not the test that called it, so the test goes on and
  // may report further failures. The helper returns void because ASSERT macros need that.
  ASSERT_TRUE(made.has_value() && made->succeeded()) << (made.has_value() ? made->stderr_text : made.error().to_string());
}

// The address and name go into the JSON without escaping, so callers must not pass quotes or
// backslashes.
std::string chrome_bookmarks(const std::string& url, const std::string& name) {
  return R"({"roots": {"bookmark_bar": {"type": "folder", "name": "Bookmarks Bar", "children": [{"type": "url", "url": ")" +
         url + R"(", "name": ")" + name + R"("}]}}})";
}

void write_script(const fs::path& path, const std::string& body) {
  testing::write_file(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all);
}

// Keeps the order of the store, so tests can check the reading order as well as the contents.
std::vector<std::string> urls_of(const persistence::BookmarkStore& store) {
  std::vector<std::string> urls;
  for (const auto& entry : store.entries) urls.push_back(entry.url);
  return urls;
}

// GoogleTest builds a new fixture for each test, so folders, tools and stores start fresh.
// Temporary copies go into a folder apart from the imitation profiles, which lets tests check that
// nothing is left there.
class ImporterTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so temp already exists when a folder is made
  // inside it.
  ImporterTest() { tools.temp_dir = temp / "tmp"; fs::create_directories(tools.temp_dir); }

  // Passes the fixture's own stores and the current tools, so a test changes the tools first and
  // then calls this.
  ImportSummary run(ImportSource source, const fs::path& folder) {
    return import_from_directory(source, folder, bookmarks, history, tools);
  }

  testing::TempDir root;
  testing::TempDir temp;
  ImportTools tools;
  persistence::BookmarkStore bookmarks;
  persistence::HistoryStore history;
};

TEST_F(ImporterTest, ChromeProfilesAreReadDefaultFirstThenByName) {
  const fs::path chrome = root / "Chrome";
  for (const char* profile : {"Profile 2", "Default", "Profile 10"})
    testing::write_file(chrome / profile / "Bookmarks",
                        chrome_bookmarks(std::string("https://") + (profile[0] == 'D' ? "default" : profile + 8) + ".example/", profile));
  fs::create_directories(chrome / "Crashpad");                   // not a profile
  testing::write_file(chrome / "Local State", "{}");             // not a folder
  make_database(chrome / "Guest Profile" / "History", kChromeSchema);  // a profile by its History

  const ImportSummary summary = run(ImportSource::Chrome, chrome);
  // Names are compared as text, so "Profile 10" is read before "Profile 2". The guest profile has
  // an empty history table and adds nothing.
  EXPECT_EQ(summary.message, "Imported 3 bookmarks and 0 history items from Chrome");
  EXPECT_EQ(summary.bookmarks_added, 3u);
  EXPECT_FALSE(summary.access_blocked);
  // New bookmarks go first, so the store shows the reading order reversed.
  EXPECT_EQ(urls_of(bookmarks), (std::vector<std::string>{"https://2.example/", "https://10.example/",
                                                          "https://default.example/"}));
  EXPECT_TRUE(fs::is_empty(tools.temp_dir)) << "temporary database copies are deleted";
}

// The picked folder holds a Bookmarks file itself, so it is taken as the profile, and the Default
// folder beside it is not searched.
TEST_F(ImporterTest, PickedProfileFolderIsTheOnlyProfile) {
  testing::write_file(root / "Chrome" / "Profile 1" / "Bookmarks", chrome_bookmarks("https://one.example/", "One"));
  testing::write_file(root / "Chrome" / "Default" / "Bookmarks", chrome_bookmarks("https://default.example/", "D"));
  const ImportSummary summary = run(ImportSource::Chrome, root / "Chrome" / "Profile 1");
  EXPECT_EQ(summary.bookmarks_added, 1u);
  EXPECT_EQ(urls_of(bookmarks), (std::vector<std::string>{"https://one.example/"}));
}

TEST_F(ImporterTest, MissingOrUnreadableBookmarksFilesAddNoNote) {
  fs::create_directories(root / "Chrome" / "Default");
  // Text that is not JSON counts as a file without bookmarks. The file still marks its folder as a
  // profile, so the message is the normal one and not that nothing was found.
  testing::write_file(root / "Chrome" / "Profile 1" / "Bookmarks", "this is not JSON");
  EXPECT_EQ(run(ImportSource::Chrome, root / "Chrome").message, "Imported 0 bookmarks and 0 history items from Chrome");
}

TEST_F(ImporterTest, ChromeHistoryMergesOnlyNewAddresses) {
  // Recorded before the import, so that its title and its count of 1 can be checked to stay as
  // they are.
  history.record_visit("https://known.example/", "Known");
  make_database(root / "Chrome" / "Default" / "History",
                std::string(kChromeSchema) +
                    "INSERT INTO urls(url, title, last_visit_time) VALUES"
                    "('https://old.example/', 'Old', 100), ('https://new.example/', 'New', 300),"
                    "('https://known.example/', 'Known again', 200), ('about:blank', 'Blank', 250),"
                    "('https://untitled.example/', NULL, 50);");
  const ImportSummary summary = run(ImportSource::Chrome, root / "Chrome");
  // Of the five rows, the known address and about:blank are left out, which leaves three.
  EXPECT_EQ(summary.message, "Imported 0 bookmarks and 3 history items from Chrome");
  std::map<std::string, std::pair<std::string, std::uint64_t>> by_url;
  for (const auto& entry : history.entries) by_url[entry.url] = {entry.title, entry.visit_count};
  // The row with a NULL title gets its address as the title. Comparing through a map leaves the
  // order of the store out of this test.
  EXPECT_EQ(by_url, (std::map<std::string, std::pair<std::string, std::uint64_t>>{
                        {"https://known.example/", {"Known", 1}},
                        {"https://new.example/", {"New", 1}},
                        {"https://old.example/", {"Old", 1}},
                        {"https://untitled.example/", {"https://untitled.example/", 1}}}));
}

// Whether an address is new is judged by the store as it was before the merge. The second row for
// the same address is thus still new and adds a visit: two rows counted, one entry with a visit
// count of 2.
TEST_F(ImporterTest, RepeatedRowsOfOneNewAddressEachCount) {
  const std::vector<HistoryRow> rows{{"https://a.example/", "A"}, {"https://a.example/", "A"}, {"about:blank", ""}};
  EXPECT_EQ(merge_imported_history(history, rows), 2u);
  ASSERT_EQ(history.entries.size(), 1u);
  EXPECT_EQ(history.entries[0].visit_count, 2u);
}

TEST_F(ImporterTest, BookmarkAlreadyThereKeepsItsTitleAndFolder) {
  ASSERT_TRUE(bookmarks.add_with_folder("https://a.example/", "Mine", "Keep"));
  // The first address matches the stored one after trimming and is skipped. The second of the two
  // b.example items meets the one just added, so the first keeps its title and folder.
  const std::vector<ImportedBookmark> items{{" https://a.example/ ", "Theirs", "Other"},
                                            {"https://b.example/", "B", "F"},
                                            {"https://b.example/", "B again", "G"},
                                            {"data:text/plain,x", "data", ""}};
  // The return value counts bookmarks actually added, not items looked at: one out of four.
  EXPECT_EQ(merge_imported_bookmarks(bookmarks, items), 1u);
  ASSERT_EQ(bookmarks.entries.size(), 2u);
  std::map<std::string, std::pair<std::string, std::string>> by_url;
  for (const auto& entry : bookmarks.entries) by_url[entry.url] = {entry.title, entry.folder};
  EXPECT_EQ(by_url, (std::map<std::string, std::pair<std::string, std::string>>{
                        {"https://a.example/", {"Mine", "Keep"}}, {"https://b.example/", {"B", "F"}}}));
}

TEST_F(ImporterTest, ArcReadsTheSidebarBesideOrAboveTheProfiles) {
  const fs::path user_data = root / "Arc" / "User Data";
  testing::write_file(user_data / "Default" / "Bookmarks", chrome_bookmarks("https://bar.example/", "Bar"));
  // The sidebar file lies one level above the picked "User Data" folder. Its tab.example stands
  // there twice, and bar.example is already in the profile's bookmarks, so the sidebar adds one
  // and the total is two.
  testing::write_file(root / "Arc" / "StorableSidebar.json",
                      R"({"items": [{"data": {"tab": {"savedURL": "https://tab.example/", "savedTitle": "Tab"}}},
                                    {"copy": {"data": {"tab": {"savedURL": "https://tab.example/", "savedTitle": "Tab"}}}},
                                    {"data": {"tab": {"savedURL": "https://bar.example/", "savedTitle": "Dup"}}}]})");
  const ImportSummary summary = run(ImportSource::Arc, user_data);
  EXPECT_EQ(summary.message, "Imported 2 bookmarks and 0 history items from Arc");
  // New bookmarks go to the front, so entry 0 is the one added last: the sidebar is read after the
  // profiles.
  EXPECT_EQ(bookmarks.entries[0].folder, "Arc Tabs");
}

TEST_F(ImporterTest, RefusedChromeDataIsReportedAsProtected) {
  using Access = ImportTools::Access;
  const fs::path chrome = root / "Chrome";
  testing::write_file(chrome / "Default" / "Bookmarks", chrome_bookmarks("https://a.example/", "A"));
  make_database(chrome / "Default" / "History",
                std::string(kChromeSchema) + "INSERT INTO urls(url, title, last_visit_time) VALUES ('https://h.example/', 'H', 1);");

  // The bookmarks file is refused; the history database can still be copied.
  tools.access_error_for_testing = [&](const fs::path& path, Access access) {
    // The hook answers with an errno value in place of a real failure, and 0 means no failure is
    // simulated. EPERM is what macOS gives when its privacy protection refuses access.
    return path == chrome / "Default" / "Bookmarks" && access == Access::Open ? EPERM : 0;
  };
  ImportSummary summary = run(ImportSource::Chrome, chrome);
  // The flag is set although a history item came in, so it tells of a refusal and not of an empty
  // import. blocked_with_nothing_added covers the case where both hold.
  EXPECT_TRUE(summary.access_blocked);
  EXPECT_EQ(summary.message,
            "Imported 0 bookmarks and 1 history items from Chrome (macOS blocked direct access to Chrome Bookmarks)");

  // Every file inside is refused.
  tools.access_error_for_testing = [&](const fs::path& path, Access access) {
    // Comparing the parent folder covers Bookmarks and History with one condition.
    return path.parent_path() == chrome / "Default" && access == Access::Open ? EPERM : 0;
  };
  // Removes the item added by the first run, so that the stores are empty before the run that
  // should add nothing.
  history.clear();
  summary = run(ImportSource::Chrome, chrome);
  // With everything refused and nothing added, one sentence about the protection replaces the
  // counts.
  EXPECT_EQ(summary.message, "Chrome data is protected by macOS App Privacy.");
  EXPECT_TRUE(summary.blocked_with_nothing_added());

  // The folder itself can be examined but not listed.
  tools.access_error_for_testing = [&](const fs::path& path, Access access) {
    return path == chrome && access == Access::Open ? EPERM : 0;
  };
  summary = run(ImportSource::Chrome, chrome);
  // When the folder cannot be listed, the message gives the path and the system's own error text.
  // Error 1 is EPERM, so this too counts as blocked.
  EXPECT_EQ(summary.message, "Could not open " + chrome.string() + ": Operation not permitted (os error 1)");
  EXPECT_TRUE(summary.blocked_with_nothing_added());
}

TEST_F(ImporterTest, FolderThatCannotBeListed) {
  // A file where the folder should be: it exists but cannot be listed.
  testing::write_file(root / "NotAFolder", "x");
  ImportSummary summary = run(ImportSource::Chrome, root / "NotAFolder");
  EXPECT_EQ(summary.message, "Could not open " + (root / "NotAFolder").string() + ": Not a directory (os error 20)");
  // "Not a directory" is an ordinary error and not a refusal, so the user must not be sent to the
  // privacy settings for it.
  EXPECT_FALSE(summary.access_blocked);

  fs::create_directories(root / "Chrome");
  // An existing but empty folder gets its own message, because there is no profile to import from.
  EXPECT_EQ(run(ImportSource::Chrome, root / "Chrome").message,
            "No Bookmarks or History found inside " + (root / "Chrome").string());
}

TEST_F(ImporterTest, SafariBookmarksAndHistory) {
  const fs::path safari = root / "Safari";
  fs::create_directories(safari);
  fs::copy_file(testing::test_data_path("formats/safari-plist/Bookmarks.binary.plist"), safari / "Bookmarks.plist");
  make_database(safari / "History.db",
                std::string(kSafariSchema) +
                    "INSERT INTO history_items(id, url, visit_count) VALUES (1, 'https://s.example/', 2), (2, 'https://t.example/', 1);"
                    "INSERT INTO history_visits(history_item, visit_time, title) VALUES (1, 10, 'S'), (1, 20, NULL), (2, 15, 'T');");
  const ImportSummary summary = run(ImportSource::Safari, safari);
  // The history count is of visits, not addresses: two for s.example and one for t.example make
  // three, in two store entries. The visit without a title counts as well.
  EXPECT_EQ(summary.message, "Imported 3 bookmarks and 3 history items from Safari");
  // The reverse of the order in the file, since each new bookmark goes to the front.
  EXPECT_EQ(urls_of(bookmarks), (std::vector<std::string>{"https://www.google.com", "https://duckduckgo.com/",
                                                          "https://github.com/"}));
  ASSERT_EQ(history.entries.size(), 2u);
  EXPECT_FALSE(summary.access_blocked);
}

TEST_F(ImporterTest, ImportingASourceAgainAddsNothing) {
  // Shared by the Chrome and the Arc profile, which is why the stores have to be emptied between
  // the sources below.
  const std::string chrome_history =
      std::string(kChromeSchema) +
      "INSERT INTO urls(url, title, last_visit_time) VALUES ('https://h1.example/', 'H1', 1), ('https://h2.example/', 'H2', 2);";
  const fs::path chrome = root / "Chrome";
  testing::write_file(chrome / "Default" / "Bookmarks", chrome_bookmarks("https://c.example/", "C"));
  make_database(chrome / "Default" / "History", chrome_history);

  const fs::path arc = root / "Arc" / "User Data";
  testing::write_file(arc / "Default" / "Bookmarks", chrome_bookmarks("https://a.example/", "A"));
  make_database(arc / "Default" / "History", chrome_history);
  // This time the sidebar lies directly in the picked folder, beside the profiles. Arc's expected
  // two bookmarks are one from the profile and one from this tab.
  testing::write_file(arc / "StorableSidebar.json",
                      R"({"data": {"tab": {"savedURL": "https://tab.example/", "savedTitle": "Tab"}}})");

  const fs::path safari = root / "Safari";
  fs::create_directories(safari);
  fs::copy_file(testing::test_data_path("formats/safari-plist/Bookmarks.xml.plist"), safari / "Bookmarks.plist");
  make_database(safari / "History.db",
                std::string(kSafariSchema) +
                    "INSERT INTO history_items(id, url, visit_count) VALUES (1, 'https://s.example/', 1);"
                    "INSERT INTO history_visits(history_item, visit_time, title) VALUES (1, 10, 'S');");

  // The expected counts belong to the first import. They can also be used for the store sizes
  // because no address occurs twice within one source.
  const struct {
    ImportSource source;
    fs::path folder;
    std::size_t bookmarks;
    std::size_t history;
  } cases[] = {{ImportSource::Chrome, chrome, 1, 2}, {ImportSource::Arc, arc, 2, 2}, {ImportSource::Safari, safari, 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(display_name(c.source));
    // Without this reset, Arc would find the history addresses already added from Chrome, and its
    // first import would count 0 instead of 2.
    bookmarks = {};
    history = {};
    const ImportSummary first = run(c.source, c.folder);
    EXPECT_EQ(first.bookmarks_added, c.bookmarks) << first.message;
    EXPECT_EQ(first.history_added, c.history) << first.message;
    // Runs on the stores as the first import left them, so a bookmark or visit counted twice would
    // show here.
    const ImportSummary second = run(c.source, c.folder);
    EXPECT_EQ(second.bookmarks_added, 0u) << second.message;
    EXPECT_EQ(second.history_added, 0u) << second.message;
    EXPECT_EQ(bookmarks.entries.size(), c.bookmarks);
    EXPECT_EQ(history.entries.size(), c.history);
  }
}

// An empty Safari folder is reported as blocked, unlike an empty Chrome folder, and the message
// points to Full Disk Access.
TEST_F(ImporterTest, SafariWithNothingVisibleAsksForAccess) {
  fs::create_directories(root / "Safari");
  const ImportSummary summary = run(ImportSource::Safari, root / "Safari");
  EXPECT_EQ(summary.message,
            "Safari import: 0 bookmarks, 0 history (Safari data not accessible (grant Full Disk Access for orbitnest if needed))");
  EXPECT_TRUE(summary.blocked_with_nothing_added());
}

TEST_F(ImporterTest, SafariConverterFailures) {
  const fs::path safari = root / "Safari";
  testing::write_file(safari / "Bookmarks.plist", "whatever");
  tools.convert_plist = [](const fs::path& path) -> Result<process::ProcessOutput> {
    return process::ProcessOutput{.exit_code = 1, .stderr_text = path.string() + ": Operation not permitted\n"};
  };
  ImportSummary summary = run(ImportSource::Safari, safari);
  EXPECT_TRUE(summary.access_blocked);
  EXPECT_EQ(summary.message, "Safari import: 0 bookmarks, 0 history (Bookmarks permission restricted (" +
                                 (safari / "Bookmarks.plist").string() + ": Operation not permitted))");

  // Here the converter could not be started at all: it returns an Error and no output. This has a
  // message of its own and is not a refusal.
  tools.convert_plist = [](const fs::path&) -> Result<process::ProcessOutput> { return Error("No such file or directory (os error 2)"); };
  summary = run(ImportSource::Safari, safari);
  EXPECT_FALSE(summary.access_blocked);
  EXPECT_EQ(summary.message, "Safari import: 0 bookmarks, 0 history (plutil error: No such file or directory (os error 2))");

  // The real converter on a file that is no property list.
  tools = ImportTools{};
  tools.temp_dir = temp.path();
  summary = run(ImportSource::Safari, safari);
  EXPECT_FALSE(summary.access_blocked);
  // Looks for the fixed part alone, since what follows in the brackets is the converter's own
  // text.
  EXPECT_NE(summary.message.find("Bookmarks permission restricted ("), std::string::npos) << summary.message;
}

TEST_F(ImporterTest, SqliteQueryFailuresBecomeMessages) {
  // A real database has to exist, because it is copied before the tool is run. The tool is then a
  // script, so the contents do not matter.
  make_database(root / "History", std::string(kChromeSchema));
  const fs::path tool_dir = root / "tools";
  fs::create_directories(tool_dir);

  struct Case {
    const char* name;
    std::string script;  // empty: no tool at all
    std::string error;   // empty: no error
  };
  // The four outcomes are kept apart: a reply of white space means no rows and is no error, a
  // failing exit code passes on the tool's trimmed error text, a broken reply is a JSON error, and
  // a missing program gives the system's error.
  const Case cases[] = {
      {"WhiteSpaceReply", "printf '  \\n '", ""},
      {"ToolFails", "echo '  Error: no such table: urls ' >&2; exit 1", "sqlite3 query failed: Error: no such table: urls"},
      {"NotJson", "echo '[{\"url\": '", "invalid sqlite3 JSON: "},
      {"Missing", "", "sqlite3 failed: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The path is set even when there is no script. No file is written for "Missing", so starting
    // it fails with error 2.
    tools.sqlite3_path = (tool_dir / c.name).string();
    if (!c.script.empty()) write_script(tool_dir / c.name, c.script);
    const SqliteQueryResult result = query_sqlite_temp(root / "History", kChromiumHistoryQuery, "Chrome", tools);
    EXPECT_TRUE(result.rows.empty());
    if (c.error.empty()) {
      EXPECT_FALSE(result.error.has_value());
    } else {
      ASSERT_TRUE(result.error.has_value());
      // Compares the beginning only, because details from the JSON parser may follow the fixed
      // text.
      EXPECT_TRUE(result.error->starts_with(c.error)) << *result.error;
    }
    // The temporary copy has to be deleted after failures too, since it holds the user's browsing
    // history.
    EXPECT_TRUE(fs::is_empty(tools.temp_dir));
  }

  // Only elements with a text "url" make rows.
  write_script(tool_dir / "rows", R"(echo '[{"url":"https://a/","title":"A"},{"url":"https://b/","title":7},{"url":3},{"title":"x"},5]')");
  tools.sqlite3_path = (tool_dir / "rows").string();
  // A title that is not text becomes empty and the row stays, but without a text address the
  // element is skipped.
  EXPECT_EQ(query_sqlite_temp(root / "History", kChromiumHistoryQuery, "Chrome", tools).rows,
            (std::vector<HistoryRow>{{"https://a/", "A"}, {"https://b/", ""}}));
}

TEST_F(ImporterTest, DatabaseCopyFailures) {
  // The copy fails here, before the tool is needed, so the message speaks of reading the database
  // and names the original path.
  SqliteQueryResult result = query_sqlite_temp(root / "missing.db", kChromiumHistoryQuery, "Chrome", tools);
  ASSERT_TRUE(result.error.has_value());
  EXPECT_EQ(*result.error, "Could not read database " + (root / "missing.db").string() +
                               ": No such file or directory (os error 2)");
  EXPECT_FALSE(result.access_blocked);

  make_database(root / "History", kChromeSchema);
  // Refuses whatever path is asked for. The message then uses the name passed in, "Arc", and
  // leaves out the path.
  tools.access_error_for_testing = [](const fs::path&, ImportTools::Access) { return EPERM; };
  result = query_sqlite_temp(root / "History", kChromiumHistoryQuery, "Arc", tools);
  EXPECT_EQ(result.error, "macOS blocked direct access to Arc data");
  EXPECT_TRUE(result.access_blocked);
}

// SQLite may keep committed changes in the "-wal" file until they are moved into the main one. A
// copy without it could lack the latest history.
TEST_F(ImporterTest, CompanionFilesAreCopiedBesideTheCopy) {
  testing::write_file(root / "History", "db");
  testing::write_file(root / "History-wal", "wal");
  const auto wal = copy_sqlite_companion(root / "History", temp / "copy.sqlite", "-wal", tools);
  ASSERT_TRUE(wal.has_value());
  // The suffix is added to the full name of the copy, ".sqlite" included, because SQLite looks for
  // its companion files under exactly that name.
  EXPECT_EQ(*wal, temp / "copy.sqlite-wal");
  EXPECT_EQ(testing::read_file(*wal), "wal");
  // The original was written without special permissions, so the owner-only mode comes from the
  // copying step and keeps the data from other users.
  EXPECT_EQ(fs::status(*wal).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // A missing companion gives an empty result and is not an error, since a database need not have
  // one.
  EXPECT_FALSE(copy_sqlite_companion(root / "History", temp / "copy.sqlite", "-shm", tools).has_value());
}

TEST_F(ImporterTest, SourcesAndTheirFolders) {
  EXPECT_EQ(import_source_from_tag(0), ImportSource::Chrome);
  EXPECT_EQ(import_source_from_tag(2), ImportSource::Safari);
  // Tags past the end and negative ones give nothing, so a bad value cannot select a browser.
  EXPECT_EQ(import_source_from_tag(3), std::nullopt);
  EXPECT_EQ(import_source_from_tag(-1), std::nullopt);

  testing::TempDir home;
  {
    // The inner block ends this override before the one without a home folder is set up below.
    user_dirs::ScopedHomeOverride override_home(home.path());
    EXPECT_EQ(default_profile_dir(ImportSource::Arc), home / "Library/Application Support/Arc/User Data");
    const ImportSummary summary = import_from_source(ImportSource::Safari, bookmarks, history, tools);
    // The home folder is known but holds no Safari folder, so the message names the path that was
    // tried.
    EXPECT_EQ(summary.message, "No Safari profile found at " + (home / "Library/Safari").string());
  }
  user_dirs::ScopedHomeOverride no_home(std::nullopt);
  EXPECT_EQ(default_profile_dir(ImportSource::Chrome), std::nullopt);
  const ImportSummary summary = import_from_source(ImportSource::Chrome, bookmarks, history, tools);
  // Without a home folder there is no path to name. This is not a refusal, so access_blocked stays
  // false.
  EXPECT_EQ(summary.message, "Could not locate home directory.");
  EXPECT_FALSE(summary.access_blocked);
}

}  // namespace
}  // namespace orbitnest::importer
