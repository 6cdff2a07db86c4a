/*
 * Turns a sender's signed tag into the argument an action needs, giving none (or section 0 for the
 * sidebar) when the tag does not fit. Ids and packed pairs go through positive_tag(), which
 * refuses 0, while the index readers accept 0 as the first entry.
 */
#include "app/mac/mod/action_tags.h"

#include "platform/appkit/foundation.h"
#include "platform/appkit/view.h"

namespace orbitnest::mac {

namespace {

constexpr std::uint64_t kLow32 = 0xFFFF'FFFFull;

std::optional<std::uint64_t> positive_tag(const appkit::NSObject* sender) {
  const std::optional<std::int64_t> tag = appkit::tag_of(sender);
  if (!tag || *tag <= 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(*tag);
}

}  // namespace

std::optional<std::uint64_t> id_tag(const appkit::NSObject* sender) {
  return positive_tag(sender);
}

std::optional<std::size_t> index_tag(const appkit::NSObject* sender) {
  const std::optional<std::int64_t> tag = appkit::tag_of(sender);
  if (!tag || *tag < 0)
    return std::nullopt;
  return static_cast<std::size_t>(*tag);
}

std::optional<std::size_t> index_tag_nil_first(const appkit::NSObject* sender) {
  if (sender == nullptr)
    return 0;
  return index_tag(sender);
}

appkit::NSView* sender_view(appkit::NSObject* sender) {
  return dynamic_cast<appkit::NSView*>(sender);
}

std::uint8_t sidebar_section_from_tag(const appkit::NSObject* sender) {
  // A tag of -1 becomes a huge unsigned number here, so the one test below 6 turns away negative
  // tags as well.
  const std::uint64_t tag = static_cast<std::uint64_t>(appkit::tag_of(sender).value_or(0));
  return tag < 6 ? static_cast<std::uint8_t>(tag) : 0;
}

std::optional<TabAndSpace> tab_and_space_from_tag(const appkit::NSObject* sender) {
  const std::optional<std::uint64_t> tag = positive_tag(sender);
  if (!tag)
    return std::nullopt;
  // Tag 21474836483 is 5 × 2^32 + 3, which gives tab 5 and space 3. A plain tag such as 7 leaves
  // the tab id 0 and gives none.
  TabAndSpace move{*tag >> 32, *tag & kLow32};
  if (move.tab_id == 0 || move.space_id == 0)
    return std::nullopt;
  return move;
}

std::optional<TabAndGroup> tab_and_group_from_tag(const appkit::NSObject* sender) {
  const std::optional<std::uint64_t> tag = positive_tag(sender);
  if (!tag)
    return std::nullopt;
  TabAndGroup pair{*tag >> 32, static_cast<std::uint32_t>(*tag & kLow32)};
  if (pair.tab_id == 0 || pair.group_low_bits == 0)
    return std::nullopt;
  return pair;
}
}  // namespace orbitnest::mac
