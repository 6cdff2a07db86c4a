/*
 * Covers the list of workflows from its file to its ids. Loading gives either the user's entries
 * or, when the file yields nothing usable, the complete set of starters; the two are not mixed.
 * Adding trims the texts and derives an id from the name and the number of entries, and removal
 * works by that id.
 */
#include "core/workflows/workflow_store.h"

#include <gtest/gtest.h>

#include "core/persistence/store_file.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::workflows {
namespace {

using agent::AgentMode;

TEST(WorkflowStoreTest, StartersStandInForMissingEmptyOrBrokenFiles) {
  testing::TempDir dir;
  const auto path = dir / "workflows.json";
  const auto starters = WorkflowStore::starter_defaults();
  ASSERT_EQ(starters.entries.size(), 3u);
  EXPECT_EQ(starters.entries[0].id, "summarize_page");
  EXPECT_EQ(starters.entries[2].mode, AgentMode::MultiTab);

  EXPECT_EQ(WorkflowStore::load_from(path), starters);  // missing
  // One bad entry rejects the whole file. A null "builtin" is an error as well, although leaving
  // the member out is allowed and means false, as the next test shows.
  const char* unusable[] = {
      R"({"entries":[]})",
      R"({})",
      R"({"entries":[{"id":"a","name":"A","prompt":"p"}]})",                // no mode
      R"({"entries":[{"id":"a","name":"A","prompt":"p","mode":"chat"}]})",  // unknown mode
      R"({"entries":[{"id":"a","name":"A","prompt":"p","mode":"ask","builtin":null}]})",
      "not json",
  };
  for (const char* text : unusable) {
    testing::write_file(path, text);
    EXPECT_EQ(WorkflowStore::load_from(path), starters) << text;
  }
}

TEST(WorkflowStoreTest, ReadsUserWorkflowsAndWritesThemByteExact) {
  testing::TempDir dir;
  const auto path = dir / "workflows.json";
  // The members are out of order, "builtin" is absent and "x" is unknown. Saving writes the fixed
  // order, adds the default and drops "x".
  testing::write_file(path, R"({"entries":[{"mode":"act","prompt":"p","name":"N","id":"wf_n_1","x":1}]})");
  auto store = WorkflowStore::load_from(path);
  ASSERT_EQ(store.entries.size(), 1u);
  EXPECT_EQ(store.entries[0], (WorkflowEntry{"wf_n_1", "N", "p", AgentMode::Act, false}));

  ASSERT_TRUE(store.save_to(path));
  EXPECT_EQ(testing::read_file(path),
            "{\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"id\": \"wf_n_1\",\n"
            "      \"name\": \"N\",\n"
            "      \"prompt\": \"p\",\n"
            "      \"mode\": \"act\",\n"
            "      \"builtin\": false\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(WorkflowStore::load_from(path), store);
}

TEST(WorkflowStoreTest, AddTrimsAndMakesIds) {
  auto store = WorkflowStore::starter_defaults();
  // The id is "wf_", the name in lower case with underscores for spaces, and the count after
  // adding: 3 starters + 1 = 4. The "!" at the end leaves no underscore behind.
  EXPECT_EQ(store.add("  My Daily Report! ", " Summarize\n", AgentMode::Act), "wf_my_daily_report_4");
  EXPECT_EQ(store.entries.back(), (WorkflowEntry{"wf_my_daily_report_4", "My Daily Report!", "Summarize",
                                                 AgentMode::Act, false}));
  // Nothing of this name is usable in an id, so the two underscores meet; the number still makes
  // the id distinct.
  EXPECT_EQ(store.add("?!", "p", AgentMode::Ask), "wf__5");
  // The two bytes of the accented letter count as one character: one underscore stands for it and
  // one for the space.
  EXPECT_EQ(store.add("Caf\xC3\xA9 au lait", "p", AgentMode::Ask), "wf_caf__au_lait_6");
  EXPECT_FALSE(store.add("  ", "p", AgentMode::Ask));
  EXPECT_FALSE(store.add("name", " \t", AgentMode::Ask));
  // The refused calls added nothing: 3 starters and 3 accepted workflows.
  EXPECT_EQ(store.entries.size(), 6u);
}

TEST(WorkflowStoreTest, IdsStayUniqueAfterRemoval) {
  auto store = WorkflowStore::starter_defaults();
  ASSERT_EQ(store.add("a", "p", AgentMode::Ask), "wf_a_4");
  ASSERT_EQ(store.add("b", "p", AgentMode::Ask), "wf_b_5");
  ASSERT_TRUE(store.remove("wf_b_5"));
  // The count is back to 4, so the plain rule would give "wf_a_5"; after removing "summarize_page"
  // it would give "wf_a_4" again, which is taken.
  ASSERT_TRUE(store.remove("summarize_page"));
  // Three entries are left, so the number starts at 4, finds "wf_a_4" taken and moves on to 5.
  // That number is free again since "wf_b_5" was removed.
  EXPECT_EQ(store.add("a", "p", AgentMode::Ask), "wf_a_5");
  EXPECT_TRUE(store.remove("wf_a_4"));
  EXPECT_EQ(store.entries.size(), 3u);  // only the one entry went
  EXPECT_FALSE(store.remove("unknown"));
  // "wf_a_5" exists at this point, so the refusal shows that ids are compared with case.
  EXPECT_FALSE(store.remove("WF_A_5"));
}

TEST(WorkflowStoreTest, SaveAndLoadThroughTheDataFolder) {
  auto store = WorkflowStore::starter_defaults();
  ASSERT_TRUE(store.add("Daily", "Do it", AgentMode::Act));
  ASSERT_TRUE(store.save());
  // The added entry matters here: a file that was not written would load as the bare starters and
  // could not equal this store.
  EXPECT_EQ(WorkflowStore::load(), store);
  EXPECT_TRUE(std::filesystem::exists(*persistence::data_file_path("workflows.json")));
}

}  // namespace
}  // namespace orbitnest::workflows
