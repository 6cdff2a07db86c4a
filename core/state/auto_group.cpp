// Grouping the active space's tabs by site.

#include <array>
#include <map>

#include "core/newtab/newtab.h"
#include "core/state/browser_store.h"
#include "core/state/tab_ids.h"
#include "platform/base/text.h"
#include "platform/url/url.h"

namespace orbitnest::state {
namespace {

constexpr std::array<std::uint32_t, 6> kSiteGroupColors = {0x60A5FA, 0x34D399, 0xF59E0B,
                                                           0xA78BFA, 0xF472B6, 0x2DD4BF};

// The site of a tab's address: its host in lower case without one leading "www."; empty for
// pages that have none worth grouping.
std::string site_key(std::string_view address) {
  const std::string_view trimmed = text::trim(address);
  if (trimmed.empty() || newtab::is_newtab_uri(trimmed) || trimmed.starts_with("ob://") ||
      trimmed.starts_with("data:") || trimmed.starts_with("about:"))
    return {};
  auto parsed = url::Url::parse(trimmed);
  if (!parsed) return {};
  auto host = parsed->host();
  if (!host) return {};
  std::string key = text::to_ascii_lower(*host);
  if (key.starts_with("www.")) key.erase(0, 4);
  return key;
}

}  // namespace

std::size_t BrowserStore::auto_group_tabs_by_domain_in_active_space() {
  Space* space = active_space();
  if (!space) return 0;

  std::map<std::string, std::vector<std::uint64_t>> by_site;
  for (std::uint64_t id : std::vector<std::uint64_t>(space->tab_ids)) {
    const TabMeta* record = tab(id);
    if (!record || record->pinned || record->group_id) continue;
    std::string key = site_key(record->url);
    if (!key.empty()) by_site[std::move(key)].push_back(id);
  }

  std::size_t grouped_sites = 0;
  for (const auto& [key, ids] : by_site) {
    if (ids.size() < 2) continue;
    std::optional<std::uint64_t> group_id;
    for (const TabGroup& group : space->tab_groups) {
      if (text::equals_ignore_ascii_case(group.name, key)) {
        group_id = group.id;
        break;
      }
    }
    if (!group_id) {
      TabGroup group;
      group.id = take_global_id();
      group.name = key;
      group.color = kSiteGroupColors[space->tab_groups.size() % kSiteGroupColors.size()];
      space->tab_groups.push_back(group);
      group_id = group.id;
    }
    for (std::uint64_t id : ids) tab_mut(id)->group_id = group_id;
    ++grouped_sites;
  }
  return grouped_sites;
}

}  // namespace orbitnest::state
