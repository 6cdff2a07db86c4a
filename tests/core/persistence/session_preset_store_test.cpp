#include "core/persistence/session_preset_store.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace orbitnest::persistence {
namespace {

using orbitnest::testing::read_file;
using orbitnest::testing::TempDir;
using orbitnest::testing::write_file;

SessionPreset preset(std::string name, std::string url) {
  return SessionPreset{std::move(name), 5, {{std::move(url), "T", false}}, 0, std::nullopt};
}

TEST(SessionPresetStoreTest, UpsertReplacesByNameIgnoringAsciiCase) {
  SessionPresetStore store;
  EXPECT_TRUE(store.upsert(preset("Work", "https://a.example/")));
  EXPECT_TRUE(store.upsert(preset("Home", "https://h.example/")));
  EXPECT_TRUE(store.upsert(preset("  work ", "https://b.example/")));
  ASSERT_EQ(store.entries.size(), 2u);
  EXPECT_EQ(store.entries[0].name, "work");
  EXPECT_EQ(store.entries[0].tabs[0].url, "https://b.example/");
  EXPECT_EQ(store.entries[1].name, "Home");

  EXPECT_FALSE(store.upsert(preset("  ", "https://c.example/")));
  SessionPreset empty = preset("Empty", "x");
  empty.tabs.clear();
  EXPECT_FALSE(store.upsert(empty));
  EXPECT_EQ(store.entries.size(), 2u);
}

TEST(SessionPresetStoreTest, FindAndRemoveAt) {
  SessionPresetStore store;
  store.upsert(preset("Ärger", "https://a.example/"));
  store.upsert(preset("Work", "https://w.example/"));
  ASSERT_TRUE(store.find("  WORK "));
  EXPECT_EQ(store.find("  WORK ")->name, "Work");
  EXPECT_FALSE(store.find("ärger")) << "non-ASCII letters compare exactly";
  EXPECT_TRUE(store.find("Ärger"));
  EXPECT_FALSE(store.find("none"));

  EXPECT_FALSE(store.remove_at(2));
  const auto removed = store.remove_at(1);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->name, "Ärger");
  EXPECT_EQ(store.entries.size(), 1u);
}

TEST(SessionPresetStoreFileTest, NullPositionsAndStrictReading) {
  TempDir dir;
  write_file(dir / "p.json", R"({"entries": [{"name": "n", "created_ms": 1, "tabs": [{"url": "u", "title": "t"}]}]})");
  const auto store = SessionPresetStore::load_from(dir / "p.json");
  ASSERT_EQ(store.entries.size(), 1u);
  EXPECT_FALSE(store.entries[0].active_tab_index || store.entries[0].split_tab_index);
  EXPECT_FALSE(store.entries[0].tabs[0].pinned);
  ASSERT_TRUE(store.save_to(dir / "p.json"));
  EXPECT_EQ(read_file(dir / "p.json"),
            "{\n  \"entries\": [\n    {\n      \"name\": \"n\",\n      \"created_ms\": 1,\n      \"tabs\": [\n"
            "        {\n          \"url\": \"u\",\n          \"title\": \"t\",\n          \"pinned\": false\n        }\n"
            "      ],\n      \"active_tab_index\": null,\n      \"split_tab_index\": null\n    }\n  ]\n}");

  const std::pair<const char*, std::size_t> cases[] = {
      {"{}", 0},
      {R"({"entries": [{"name": "", "created_ms": 1, "tabs": []}]})", 1},
      {R"({"entries": [{"name": "n", "tabs": []}]})", 0},
      {R"({"entries": [{"name": "n", "created_ms": 1, "tabs": [{"url": "u", "title": "t", "pinned": "yes"}]}]})", 0},
      {R"({"entries": [{"name": "n", "created_ms": 1, "tabs": [], "active_tab_index": 1.5}]})", 0},
  };
  for (const auto& [text, count] : cases) {
    write_file(dir / "q.json", text);
    EXPECT_EQ(SessionPresetStore::load_from(dir / "q.json").entries.size(), count) << text;
  }
}

}  // namespace
}  // namespace orbitnest::persistence
