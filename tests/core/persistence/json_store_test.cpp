/*
 * Tests the layer that the JSON stores share: finding the data folder, loading with strict checks
 * and saving through a temporary file that is then moved into place. A small note store stands in
 * for a real one, so the cases don't depend on any real store's format. The rule behind most tests
 * is that no content is lost: a damaged file is moved aside under a new name and reported, and a
 * failed save leaves the old file alone. Loads and saves share what they last saw of a file, so
 * the order of calls matters in several tests.
 */
#include "core/persistence/json_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/persistence/history_store.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::persistence {
namespace {

namespace fs = std::filesystem;
using orbitnest::testing::read_file;
using orbitnest::testing::TempDir;
using orbitnest::testing::write_file;

// A store-shaped record: a required list of entries with one optional key.
struct NoteEntry {
  // Required: an entry without it, or with a number in its place, makes the whole file unusable.
  std::string text;
  // 32 bits wide on purpose. One of the damaged files below holds 4294967296, one more than fits,
  // and must be refused rather than cut down to 0.
  std::uint32_t stars = 0;
};

struct NoteStore {
  std::vector<NoteEntry> entries;
};

// The reads are chained on the reader, and a failure in any of them is picked up once at the end
// through result().
Result<void> read_json(const json::Value& value, NoteEntry& entry) {
  json::ObjectReader reader(value);
  reader.required("text", entry.text).optional("stars", entry.stars);
  return reader.result();
}

json::Value to_json(const NoteEntry& entry) {
  return json::Value{{"text", entry.text}, {"stars", entry.stars}};
}

// The elements of the list are read by the overload for NoteEntry, so a single bad entry fails the
// store as a whole.
Result<void> read_json(const json::Value& value, NoteStore& store) {
  json::ObjectReader reader(value);
  reader.required("entries", store.entries);
  return reader.result();
}

json::Value to_json(const NoteStore& store) {
  // Made as an array from the start, so that a store without entries is written as [] and can be
  // read back as a list.
  json::Value entries = json::Value::array();
  for (const auto& entry : store.entries) entries.push_back(to_json(entry));
  return json::Value{{"entries", std::move(entries)}};
}

// The second text holds an umlaut and quotation marks, to cover both UTF-8 and escaping in the
// written file.
NoteStore sample_store() { return NoteStore{{{"first", 2}, {"zweite Nötiz \"q\"", 0}}}; }

// The exact bytes for sample_store(): two spaces of indent, keys in the order to_json lists them,
// the umlaut unescaped and no line break at the end.
constexpr const char* kSampleText =
    "{\n"
    "  \"entries\": [\n"
    "    {\n"
    "      \"text\": \"first\",\n"
    "      \"stars\": 2\n"
    "    },\n"
    "    {\n"
    "      \"text\": \"zweite Nötiz \\\"q\\\"\",\n"
    "      \"stars\": 0\n"
    "    }\n"
    "  ]\n"
    "}";

// Gives the permission bits with the file type masked off. A file that can't be examined gives 0,
// which no test here expects, so the comparison fails.
unsigned file_mode(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before tests compare them by
  // position.
  std::sort(names.begin(), names.end());
  return names;
}

// Collects what loads report while it lives.
class ReportedProblems {
 public:
  // The list is static and outlives each object, so it is emptied before the reporter is set. Only
  // one of these should live at a time, since both the list and the reporter are shared.
  ReportedProblems() {
    messages().clear();
    // The view is copied into a string at once, as the text behind it need not outlast the call.
    // Because messages() is static, the lambda has nothing to capture and can't refer to a dead
    // object.
    set_store_problem_reporter([](std::string_view message) { messages().emplace_back(message); });
  }
  // Takes the reporter away again, so that loads in later tests don't add to this list.
  ~ReportedProblems() { set_store_problem_reporter(nullptr); }
  static std::vector<std::string>& messages() {
    static std::vector<std::string> collected;
    return collected;
  }
};

TEST(DataFolderTest, IsTheApplicationDataFolderJoinedWithOrbitnest) {
  TempDir home;
  user_dirs::ScopedHomeOverride override(home.path());
  const auto app_data = user_dirs::app_data_dir();
  ASSERT_TRUE(app_data);
  EXPECT_EQ(data_file_path("history.json"), *app_data / "orbitnest" / "history.json");
  EXPECT_FALSE(fs::exists(*app_data / "orbitnest")) << "finding the path creates nothing";
}

TEST(DataFolderTest, WithoutAHomeFolderLoadsGiveNothingAndSavesFail) {
  // nullopt stands for a machine without a home folder. Loads then look just like a missing file,
  // while a save has to say why it failed, since data would be lost silently otherwise.
  user_dirs::ScopedHomeOverride override(std::nullopt);
  EXPECT_FALSE(data_file_path("history.json"));
  EXPECT_FALSE(load_json_named<NoteStore>("notes.json"));
  const auto saved = save_json_named("notes.json", sample_store());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "could not locate user data directory");
}

TEST(JsonStoreTest, FirstSaveCreatesTheFoldersAndWritesExactText) {
  TempDir home;
  user_dirs::ScopedHomeOverride override(home.path());
  ASSERT_TRUE(save_json_named("notes.json", sample_store()));
  const auto path = *data_file_path("notes.json");
  EXPECT_EQ(read_file(path), kSampleText);
  // Only the owner may read or write the file, whatever the umask of the process running the test
  // would allow beyond that.
  EXPECT_EQ(file_mode(path), 0600u);
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"notes.json"}) << "no temporary file remains";

  const auto loaded = load_json_named<NoteStore>("notes.json");
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->entries.size(), 2u);
  EXPECT_EQ(loaded->entries[1].text, "zweite Nötiz \"q\"");
  EXPECT_EQ(loaded->entries[0].stars, 2u);
}

TEST(JsonStoreTest, EmptyListIsWrittenAsBrackets) {
  TempDir dir;
  ASSERT_TRUE(save_json_atomic(dir / "notes.json", NoteStore{}));
  EXPECT_EQ(read_file(dir / "notes.json"), "{\n  \"entries\": []\n}");
}

TEST(JsonStoreTest, DamagedFilesLoadAsNothingAreMovedAsideWholeAndToldOnce) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The first group is not a single well-formed JSON text in UTF-8; the rest parses or nearly does
  // but doesn't fit NoteStore. Both kinds count as damage and are treated alike.
  const Case cases[] = {
      {"empty file", ""},
      {"white space only", "  \n\t\r\n"},
      {"byte-order mark", "\xEF\xBB\xBF{\"entries\": []}"},
      {"stray character after the value", "{\"entries\": []}x"},
      {"second value", "{\"entries\": []} {}"},
      {"not UTF-8", "{\"entries\": [{\"text\": \"\xFF\"}]}"},
      {"required key missing", "{\"other\": []}"},
      {"key twice", "{\"entries\": [], \"entries\": []}"},
      {"null for a required value", "{\"entries\": null}"},
      {"negative unsigned", "{\"entries\": [{\"text\": \"a\", \"stars\": -1}]}"},
      {"fractional unsigned", "{\"entries\": [{\"text\": \"a\", \"stars\": 1.5}]}"},
      {"above the field's width", "{\"entries\": [{\"text\": \"a\", \"stars\": 4294967296}]}"},
      {"wrong type", "{\"entries\": [{\"text\": 7}]}"},
      {"not an object", "[]"},
  };
  (void)take_store_file_notices();
  // Notices gather in one list for the whole process, and taking them empties it. It is drained
  // first, so that each pass finds just the notice of its own load.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir / "notes.json";
    write_file(path, c.text);
    EXPECT_FALSE(load_json_from<NoteStore>(path));
    const auto notices = take_store_file_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].path, path);
    ASSERT_TRUE(notices[0].kept_at);
    const fs::path kept = *notices[0].kept_at;
    // The copy stays in the same folder under a name that starts with the old one, where the user
    // can find it beside the store.
    EXPECT_EQ(kept.parent_path(), dir.path());
    EXPECT_TRUE(kept.filename().string().starts_with("notes.json.unreadable-")) << kept;
    EXPECT_EQ(read_file(kept), c.text) << "the very bytes";
    EXPECT_EQ(store_file_notice_text(notices[0]),
              "notes.json was damaged; the old copy is kept at " + kept.string());
    EXPECT_FALSE(fs::exists(path)) << "the next start finds no damage";
    // The file is gone from its name by now, so the second load meets a missing file and reports
    // nothing.
    EXPECT_FALSE(load_json_from<NoteStore>(path));
    EXPECT_TRUE(take_store_file_notices().empty()) << "told once";
  }
  TempDir dir;
  EXPECT_FALSE(load_json_from<NoteStore>(dir / "missing.json"));
  EXPECT_TRUE(take_store_file_notices().empty()) << "a missing file is no damage";
}

TEST(JsonStoreTest, AFileThatCannotBeReadStaysAndIsToldOnce) {
  TempDir dir;
  const fs::path path = dir / "notes.json";
  // A folder under the store's name can't be read as a file, whoever runs the test. Its content
  // makes it possible to check afterwards that nothing was moved or deleted.
  fs::create_directories(path / "inside");
  (void)take_store_file_notices();
  EXPECT_FALSE(load_json_from<NoteStore>(path));
  EXPECT_FALSE(load_json_from<NoteStore>(path));
  const auto notices = take_store_file_notices();
  // Unlike a damaged file, this one still stands in place at the second load, so the single notice
  // shows that repeats are held back.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_FALSE(notices[0].damaged);
  EXPECT_FALSE(notices[0].kept_at);
  EXPECT_EQ(store_file_notice_text(notices[0]),
            "notes.json could not be read (Is a directory); the browser goes on without it");
  EXPECT_TRUE(fs::is_directory(path / "inside"));
}

TEST(JsonStoreTest, UnknownKeysLoadAndAreDroppedOnTheNextSave) {
  TempDir dir;
  write_file(dir / "notes.json",
             "{\"version\": {\"x\": [1, null]}, \"entries\": [{\"stars\": 3, \"text\": \"a\", \"color\": 1}]}");
  const auto loaded = load_json_from<NoteStore>(dir / "notes.json");
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(save_json_atomic(dir / "notes.json", *loaded));
  // The keys come out in the order of to_json, text before stars, although the old file had them
  // the other way round.
  EXPECT_EQ(read_file(dir / "notes.json"),
            "{\n  \"entries\": [\n    {\n      \"text\": \"a\",\n      \"stars\": 3\n    }\n  ]\n}");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"notes.json"}) << "a loadable file is not kept aside";
}

TEST(JsonStoreTest, StaleTemporaryFileIsReplacedAndMovedIntoPlace) {
  TempDir dir;
  // What a save cut off halfway would leave behind. The wider mode 0644 shows that the new file
  // does not take over the leftover's permissions.
  const auto stale = dir / "notes.json.tmp";
  write_file(stale, "half a fi");
  ASSERT_EQ(::chmod(stale.c_str(), 0644), 0);
  EXPECT_EQ(temporary_path_for(dir / "notes.json"), stale);

  ASSERT_TRUE(save_json_atomic(dir / "notes.json", sample_store()));
  EXPECT_EQ(read_file(dir / "notes.json"), kSampleText);
  EXPECT_EQ(file_mode(dir / "notes.json"), 0600u);
  EXPECT_FALSE(fs::exists(stale));
}

TEST(JsonStoreTest, TemporaryFileIsNeverMadeThroughAPlantedLink) {
  TempDir dir;
  write_file(dir / "elsewhere", "keep");
  // The temporary name is predictable, so a link can already stand there. The save has to replace
  // the link itself; writing through it would overwrite "elsewhere".
  fs::create_symlink(dir / "elsewhere", dir / "notes.json.tmp");
  ASSERT_TRUE(save_json_atomic(dir / "notes.json", sample_store()));
  EXPECT_EQ(read_file(dir / "elsewhere"), "keep");
  EXPECT_EQ(read_file(dir / "notes.json"), kSampleText);
}

TEST(JsonStoreTest, UnwritableFolderFailsAndKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir;
  ASSERT_TRUE(save_json_atomic(dir / "notes.json", NoteStore{}));
  const std::string before = read_file(dir / "notes.json");
  // Without write permission on the folder no temporary file can be made in it. The mode is put
  // back right after the save and before the ASSERT, which could otherwise leave the test early
  // with a folder that can't be emptied.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
  const auto saved = save_json_atomic(dir / "notes.json", sample_store());
  ::chmod(dir.path().c_str(), 0700);
  ASSERT_FALSE(saved);
  // The first letter is left out so that the match doesn't depend on its case.
  EXPECT_NE(saved.error().message().find("ermission denied"), std::string::npos) << saved.error();
  EXPECT_EQ(read_file(dir / "notes.json"), before);
}

TEST(JsonStoreTest, TemporaryFileThatCannotBeWrittenFailsAndKeepsTheOldFile) {
  TempDir dir;
  ASSERT_TRUE(save_json_atomic(dir / "notes.json", NoteStore{}));
  const std::string before = read_file(dir / "notes.json");
  // A folder with something in it blocks the temporary name: it can't be opened for writing as a
  // file, nor removed like an empty one.
  fs::create_directories(dir / "notes.json.tmp" / "occupied");
  EXPECT_FALSE(save_json_atomic(dir / "notes.json", sample_store()));
  EXPECT_EQ(read_file(dir / "notes.json"), before);

  // A damaged file is set aside whole before the save; the failed save leaves that one copy of
  // it and nothing else.
  write_file(dir / "notes.json", "damaged");
  EXPECT_FALSE(save_json_atomic(dir / "notes.json", sample_store()));
  const std::vector<std::string> names = names_in(dir.path());
  // The store's own name is gone: the damaged text was moved and no new file took its place. In
  // sorted order ".tmp" comes before ".unreadable-".
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "notes.json.tmp");
  EXPECT_TRUE(names[1].starts_with("notes.json.unreadable-")) << names[1];
  EXPECT_EQ(read_file(dir / names[1]), "damaged");
}

TEST(JsonStoreTest, FolderPathThatIsAFileFails) {
  TempDir dir;
  write_file(dir / "plain", "x");
  // The parent is a plain file, so the folder can't be created. The save must fail without
  // replacing that file.
  EXPECT_FALSE(save_json_atomic(dir / "plain" / "notes.json", sample_store()));
  EXPECT_EQ(read_file(dir / "plain"), "x");
}

TEST(JsonStoreTest, FileThatDidNotLoadIsKeptAsideOnceBeforeItIsReplaced) {
  TempDir dir;
  // One bad value makes the whole file unusable; the save must not destroy the rest.
  const std::string damaged = "{\"entries\": [{\"text\": \"precious\"}, {\"text\": 5}]}";
  write_file(dir / "notes.json", damaged);
  // This load already moves the damaged file aside. The first save then finds no file under the
  // name and the second finds the one just written, so neither makes another copy.
  ASSERT_FALSE(load_json_from<NoteStore>(dir / "notes.json"));

  ASSERT_TRUE(save_json_atomic(dir / "notes.json", sample_store()));
  ASSERT_TRUE(save_json_atomic(dir / "notes.json", sample_store()));
  const auto names = names_in(dir.path());
  ASSERT_EQ(names.size(), 2u) << "kept once, not on every save";
  EXPECT_EQ(names[0], "notes.json");
  EXPECT_TRUE(names[1].starts_with("notes.json.unreadable-")) << names[1];
  EXPECT_EQ(read_file(dir / names[1]), damaged);
  EXPECT_EQ(read_file(dir / "notes.json"), kSampleText);
}

TEST(JsonStoreTest, SecondDamagedFileDoesNotOverwriteTheFirstKeptOne) {
  TempDir dir;
  write_file(dir / "notes.json", "first damage");
  // No load comes first here, so the save itself has to look at the old file, find it unusable and
  // move it aside.
  ASSERT_TRUE(save_json_atomic(dir / "notes.json", NoteStore{}));
  write_file(dir / "notes.json", "second damage");
  ASSERT_TRUE(save_json_atomic(dir / "notes.json", NoteStore{}));
  std::vector<std::string> kept;
  for (const auto& name : names_in(dir.path()))
    if (name != "notes.json") kept.push_back(read_file(dir / name));
  // The names of the kept copies don't tell which came first, so their contents are compared in
  // sorted order.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"first damage", "second damage"}));
}

// What start-up and a save meet when the store's name holds something that cannot be read:
// the load gives the empty store and says why, the save reports its failure or keeps the
// file aside; nothing throws.
TEST(JsonStoreTest, StoreFilesThatCannotBeReadLoadEmptyAndAreReported) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas below capture nothing and get the path as
    // an argument.
    void (*make)(const fs::path& path);
    const char* reported;  // part of the load's report
    bool save_succeeds;    // otherwise the save fails and the thing stays as it was
  };
  const Case cases[] = {
      {"a folder under the name", [](const fs::path& path) { fs::create_directories(path / "inside"); },
       "Is a directory", false},
      {"a file past the size cap",
       [](const fs::path& path) {
         write_file(path, "{");
         // One byte past the cap is the smallest size that has to be refused.
         fs::resize_file(path, kMaxStoreFileBytes + 1);  // sparse: costs no disk
       },
       "larger than 64 MiB", true},
      {"a file without read permission",
       [](const fs::path& path) {
         write_file(path, kSampleText);
         ::chmod(path.c_str(), 0);
       },
       "ermission denied", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The superuser can read the file in spite of its mode, so this case would not fail as
    // expected.
    if (std::string_view(c.name).find("permission") != std::string_view::npos && ::geteuid() == 0) continue;
    TempDir dir;
    const fs::path path = dir / "history.json";
    c.make(path);
    // Set up only after the file is made, and gone at the end of each pass, so exactly one message
    // is expected from the load.
    ReportedProblems reported;
    EXPECT_TRUE(HistoryStore::load_from(path).entries.empty());
    ASSERT_EQ(reported.messages().size(), 1u);
    EXPECT_NE(reported.messages()[0].find(c.reported), std::string::npos) << reported.messages()[0];
    EXPECT_NE(reported.messages()[0].find(path.string()), std::string::npos) << reported.messages()[0];

    const auto saved = HistoryStore{}.save_to(path);
    EXPECT_EQ(saved.has_value(), c.save_succeeds);
    // A file can't be renamed over a folder. The failure has to leave the folder with its content
    // and clear away the temporary file.
    if (!c.save_succeeds) {
      EXPECT_NE(saved.error().message().find("Is a directory"), std::string::npos) << saved.error();
      EXPECT_TRUE(fs::is_directory(path / "inside"));
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"history.json"})
          << "the temporary file goes with the failed rename";
      continue;
    }
    EXPECT_EQ(read_file(path), "{\n  \"entries\": []\n}");
    const auto names = names_in(dir.path());
    // The new store and the old file kept beside it. The shorter name sorts first, so the copy is
    // at index 1.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[1].starts_with("history.json.unreadable-")) << names[1];
  }
}

// A save trusts what the last load or save saw of the very file it replaces, and looks again
// only at a file it has not seen as it is now.
TEST(JsonStoreTest, SaveJudgesTheOldFileFromWhatItsLoadSaw) {
  TempDir dir;
  const fs::path path = dir / "notes.json";
  // Replace means that the save may write over the name at once. With no file there, nothing can
  // be lost.
  EXPECT_EQ(judge_save_target(path), SaveTargetVerdict::Replace) << "missing";

  write_file(path, kSampleText);
  // Unknown means that the file has to be examined before it is replaced, even though this one
  // happens to be good.
  EXPECT_EQ(judge_save_target(path), SaveTargetVerdict::Unknown) << "never loaded";
  ASSERT_TRUE(load_json_from<NoteStore>(path));
  EXPECT_EQ(judge_save_target(path), SaveTargetVerdict::Replace) << "loaded";

  write_file(path, "{\"entries\": 5}");
  EXPECT_EQ(judge_save_target(path), SaveTargetVerdict::Unknown) << "changed since the load";
  ASSERT_FALSE(load_json_from<NoteStore>(path));
  EXPECT_EQ(judge_save_target(path), SaveTargetVerdict::Replace) << "moved aside by its load";

  ASSERT_TRUE(save_json_atomic(path, sample_store()));
  EXPECT_EQ(judge_save_target(path), SaveTargetVerdict::Replace) << "written by the save";

  // Another program puts back a bad file after the load: the save sees it changed and keeps it.
  write_file(path, "not a store, and longer than before: " + std::string(400, 'x'));
  // The 400 extra characters change the file's size, so it differs from the saved one even if both
  // were written within the same clock tick.
  ASSERT_TRUE(save_json_atomic(path, sample_store()));
  // The store itself and two copies: one set aside by the failed load above, the other by this
  // save.
  EXPECT_EQ(names_in(dir.path()).size(), 3u) << "both bad files kept aside";

  fs::resize_file(path, kMaxStoreFileBytes + 1);
  // The size alone decides here, so the content need not be read to know that the file must be
  // kept.
  EXPECT_EQ(judge_save_target(path), SaveTargetVerdict::KeepAside) << "too large, judged unread";
}

}  // namespace
}  // namespace orbitnest::persistence
