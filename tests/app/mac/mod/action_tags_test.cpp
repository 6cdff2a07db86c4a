// What actions read from their senders' tags, against the tags the tab context menu writes.

#include "app/mac/mod/action_tags.h"

#include <gtest/gtest.h>

#include "app/mac/sidebar/tab_context_menu.h"
#include "platform/appkit/menu.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;

// The result owns the item. In calls such as id_tag(with_tag(0).get()) the temporary lives until
// the whole expression ends, long enough for the tag to be read.
Ref<NSMenuItem> with_tag(std::int64_t tag) {
  auto item = NSMenuItem::create("", std::nullopt, "");
  item->set_tag(tag);
  return item;
}

TEST(ActionTags, IdsAreOneOrMoreAndIndexesZeroOrMore) {
  EXPECT_EQ(id_tag(nullptr), std::nullopt);
  EXPECT_EQ(id_tag(with_tag(0).get()), std::nullopt);
  EXPECT_EQ(id_tag(with_tag(-3).get()), std::nullopt);
  EXPECT_EQ(id_tag(with_tag(101).get()), 101u);
  EXPECT_EQ(id_tag(std::make_shared<NSObject>().get()), std::nullopt) << "a sender without a tag";

  EXPECT_EQ(index_tag(nullptr), std::nullopt);
  EXPECT_EQ(index_tag(with_tag(-1).get()), std::nullopt);
  EXPECT_EQ(index_tag(with_tag(0).get()), 0u);
  // With this variant a missing sender means the first index, while a negative tag is still
  // refused.
  EXPECT_EQ(index_tag_nil_first(nullptr), 0u);
  EXPECT_EQ(index_tag_nil_first(with_tag(-1).get()), std::nullopt);

  EXPECT_EQ(sidebar_section_from_tag(nullptr), 0);
  // Sections up to 5 are accepted. 6 and -2 fall back to section 0, as a missing sender does.
  EXPECT_EQ(sidebar_section_from_tag(with_tag(5).get()), 5);
  EXPECT_EQ(sidebar_section_from_tag(with_tag(6).get()), 0);
  EXPECT_EQ(sidebar_section_from_tag(with_tag(-2).get()), 0);
}

TEST(ActionTags, AMoveToAnotherSpaceCarriesBothWholeIds) {
  struct Case {
    std::uint64_t tab;
    std::uint64_t space;
  };
  // Ids past 65,535 must not wrap onto another space.
  for (const Case c :
       {Case{101, 2}, Case{70'000, 65'536}, Case{3, 4'000'000'000u}, Case{2'147'483'647u, 100}}) {
    // The space id takes the low 32 bits and the tab id the bits above. 2,147,483,647 is the
    // largest tab id that keeps the signed 64-bit tag positive after the shift.
    const auto tag = sidebar::space_item_tag(c.tab, c.space);
    ASSERT_TRUE(tag);
    const auto move = tab_and_space_from_tag(with_tag(*tag).get());
    ASSERT_TRUE(move);
    EXPECT_EQ(move->tab_id, c.tab);
    EXPECT_EQ(move->space_id, c.space);
  }
  EXPECT_EQ(tab_and_space_from_tag(with_tag(0).get()), std::nullopt);
  EXPECT_EQ(tab_and_space_from_tag(with_tag(7).get()), std::nullopt) << "no tab part";
  EXPECT_EQ(tab_and_space_from_tag(with_tag(std::int64_t{7} << 32).get()), std::nullopt)
      << "no space part";
}

TEST(ActionTags, AGroupRowSplitsBackIntoTabAndGroup) {
  // Only low bits of the group id come back, so a caller has to match them against real groups. A
  // tag of 151 alone has no tab part and is refused.
  const auto group = tab_and_group_from_tag(with_tag(sidebar::group_item_tag(150, 151)).get());
  ASSERT_TRUE(group);
  EXPECT_EQ(group->tab_id, 150u);
  EXPECT_EQ(group->group_low_bits, 151u);
  EXPECT_EQ(tab_and_group_from_tag(with_tag(151).get()), std::nullopt) << "no tab part";
}

}  // namespace
}  // namespace orbitnest::mac
