#include "app/mac/mod/space_contexts.h"

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "app/mac/mod/ui_statics.h"
#include "core/persistence/store_file.h"
#include "core/privacy/runtime_privacy_config.h"
#include "core/state/browser_store.h"
#include "platform/base/text.h"
#include "platform/cef/request_context.h"

namespace orbitnest::mac {

std::shared_ptr<cef::RequestContext> request_context_for_space(std::uint64_t space_id) {
  if (auto found = SPACE_CONTEXTS.find(space_id); found != SPACE_CONTEXTS.end())
    return found->second;
  std::filesystem::path folder = persistence::data_dir().value_or("/tmp/orbitnest");
  folder = folder / "space_profiles" / fmt::format("space_{}", space_id);
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  auto context = cef::RequestContext::create_context({folder.string(), true});
  if (context)
    SPACE_CONTEXTS[space_id] = context;
  return context;
}

namespace {

void write_overrides(privacy::RuntimePrivacyConfig& config, const state::Space& space,
                     std::uint64_t tab_id) {
  if (space.shield_enabled)
    config.tab_shield_overrides[tab_id] = *space.shield_enabled;
  else
    config.tab_shield_overrides.erase(tab_id);
  const std::string user_agent(text::trim(space.user_agent_override));
  if (user_agent.empty())
    config.tab_user_agents.erase(tab_id);
  else
    config.tab_user_agents[tab_id] = user_agent;
}

}  // namespace

void sync_space_privacy_for_store(std::span<const state::Space> spaces) {
  shared_privacy_cfg()->with_write([&](privacy::RuntimePrivacyConfig& config) {
    for (const state::Space& space : spaces) {
      for (const std::uint64_t tab_id : space.tab_ids)
        write_overrides(config, space, tab_id);
    }
  });
}

void apply_space_privacy_to_tab(const state::Space& space, std::uint64_t tab_id) {
  shared_privacy_cfg()->with_write(
      [&](privacy::RuntimePrivacyConfig& config) { write_overrides(config, space, tab_id); });
}

}  // namespace orbitnest::mac
