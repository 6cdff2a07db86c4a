// The drawer's own arithmetic and menus: transcript block heights, which workflows get a chip
// and how the others stay reachable, and the names of saved workflows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mac/agent_drawer/agent_drawer_view.h"
#include "app/mac/mod/agent_actions.h"
#include "core/workflows/workflow_store.h"
#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac::agent_drawer {
namespace {

TEST(AgentDrawerText, BlockHeightsFollowTheLineEstimate) {
  struct Case {
    std::string text;
    std::size_t cap;
    double label_height;
  };
  const std::vector<Case> cases = {
      {std::string(2000, 'a'), 36, 36 * 17},         // 56 lines, capped
      {"0123456789\n0123456789", 36, 34},            // two short lines
      {std::string(35, 'a'), 36, 17},
      {std::string(36, 'a'), 36, 34},
      {std::string(36, 'a') + "\n", 36, 34},         // a final line ending starts no line
      {"one\n\ntwo", 36, 51},                        // a blank line counts one
      {"one\r\ntwo", 36, 34},
      {"", 36, 17},                                  // no lines, one line's height
      {std::string(2000, 'a'), 45, 45 * 17},
      {"\xc3\xa9" + std::string(34, 'a'), 36, 17},   // characters, not bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(block_label_height(c.text, c.cap), c.label_height);
  }
}

std::vector<workflows::WorkflowEntry> with_user_workflows(int count) {
  auto entries = workflows::WorkflowStore::starter_defaults().entries;
  for (int i = 0; i < count; ++i)
    entries.push_back({"wf_user_" + std::to_string(i), "My saved workflow " + std::to_string(i), "Do it",
                       agent::AgentMode::Act, false});
  return entries;
}

class WorkflowRow : public testing::AppKitTest {};

TEST_F(WorkflowRow, EveryWorkflowIsReachableAndUserOnesCanBeDeleted) {
  const auto entries = with_user_workflows(4);
  const ChipRowLayout row = layout_workflow_chips(entries, 332);
  ASSERT_TRUE(row.needs_more_button);
  double used = 0;
  for (double w : row.chip_widths)
    used += w + 6;
  EXPECT_LE(used + kMoreWorkflowsButtonWidth, 332 + 6);
  ASSERT_LT(row.chip_widths.size(), entries.size());

  auto target = std::make_shared<appkit::NSObject>();
  auto menu = make_workflow_menu(target, entries, row.chip_widths.size());
  ASSERT_EQ(menu->items().size(), entries.size() - row.chip_widths.size());
  for (std::size_t i = 0; i < menu->items().size(); ++i) {
    const auto& item = *menu->items()[i];
    const std::size_t index = row.chip_widths.size() + i;
    if (entries[index].builtin) {
      EXPECT_EQ(item.action, "runWorkflowByIndexAction:");
      EXPECT_EQ(item.tag(), static_cast<std::int64_t>(index));
    } else {
      ASSERT_TRUE(item.submenu);
      const auto* remove = item.submenu->item_with_title("Delete Workflow");
      ASSERT_NE(remove, nullptr);
      EXPECT_EQ(remove->tag(), static_cast<std::int64_t>(index));
      EXPECT_EQ(item.submenu->item_with_title("Run Workflow")->tag(), static_cast<std::int64_t>(index));
    }
  }
  // Few enough workflows: all are chips and no button is needed.
  EXPECT_FALSE(layout_workflow_chips(with_user_workflows(0), 900).needs_more_button);
}

TEST(AgentDrawerText, WorkflowNamesAreTheFirstThreeWords) {
  EXPECT_EQ(workflow_name_for_prompt("Book a table for four people tonight"), "Book a table");
  EXPECT_EQ(workflow_name_for_prompt("Reconcile quarterly expenses against receipts"), "Reconcile quarterly e...");
  EXPECT_EQ(workflow_name_for_prompt("  one\ttwo  "), "one two");
}

}  // namespace
}  // namespace orbitnest::mac::agent_drawer
