#pragma once

// What an action reads from its sender: the argument travels in the sender's tag (a tab, space,
// group or download id, an index, a small enumeration value, or two numbers packed together).
// Id arguments are 1 or more, index arguments 0 or more; anything else makes the action do
// nothing. The tab context menu packs its two-number tags (app/mac/sidebar/tab_context_menu.h).

#include <cstddef>
#include <cstdint>
#include <optional>

namespace orbitnest::appkit {
class NSObject;
class NSView;
}  // namespace orbitnest::appkit

namespace orbitnest::mac {

// The tag as an id: none for a nil sender, a sender without a tag, or a tag of 0 or less.
std::optional<std::uint64_t> id_tag(const appkit::NSObject* sender);
// The tag as an index: none for a nil sender or a negative tag.
std::optional<std::size_t> index_tag(const appkit::NSObject* sender);
// The same, except that a nil sender means the first entry.
std::optional<std::size_t> index_tag_nil_first(const appkit::NSObject* sender);
// The sender as a view (a pop-up menu's anchor), or null.
appkit::NSView* sender_view(appkit::NSObject* sender);
// The sidebar section a section button asks for: the tag taken as unsigned when it is below 6,
// else (and for a nil sender or a negative tag) the tabs section 0.
std::uint8_t sidebar_section_from_tag(const appkit::NSObject* sender);

// A tab and the space it is to move to: the whole tab id in the high bits and the whole space id
// in the low 32 bits (a menu leaves out a row whose ids do not fit, rather than cut them).
struct TabAndSpace {
  std::uint64_t tab_id = 0;
  std::uint64_t space_id = 0;
};
std::optional<TabAndSpace> tab_and_space_from_tag(const appkit::NSObject* sender);

// A tab and a group of its space: tab id × 2^32 + the low 32 bits of the group id.
struct TabAndGroup {
  std::uint64_t tab_id = 0;
  std::uint32_t group_low_bits = 0;
};
std::optional<TabAndGroup> tab_and_group_from_tag(const appkit::NSObject* sender);

}  // namespace orbitnest::mac
