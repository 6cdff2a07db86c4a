/*
 * Checks how a tab's user agent and shield setting are looked up: a missing agent falls back to
 * the global one, a missing shield entry to nullopt.
 */
#include "core/privacy/runtime_privacy_config.h"

#include <gtest/gtest.h>

namespace orbitnest::privacy {
namespace {

TEST(RuntimePrivacyConfig, DefaultHasNoOverridesAndEverySwitchOff) {
  RuntimePrivacyConfig config;
  EXPECT_TRUE(config.user_agent_override.empty());
  EXPECT_FALSE(config.strip_tracking_params || config.https_only_mode || config.send_gpc || config.send_dnt);
  // An empty string, not an optional, says that no agent is set.
  EXPECT_EQ(config.effective_ua_for_tab(7), "");
  EXPECT_EQ(config.shield_override_for_tab(7), std::nullopt);
}

TEST(RuntimePrivacyConfig, TabUserAgentWinsUnlessBlank) {
  RuntimePrivacyConfig config;
  config.user_agent_override = " Global/1 ";
  config.tab_user_agents[1] = "  Tab/2\n";
  config.tab_user_agents[2] = " \t ";
  // Values are trimmed on lookup. Tab 2 holds only blanks, so it is treated like tab 3, which has
  // no entry.
  EXPECT_EQ(config.effective_ua_for_tab(1), "Tab/2");
  EXPECT_EQ(config.effective_ua_for_tab(2), "Global/1");
  EXPECT_EQ(config.effective_ua_for_tab(3), "Global/1");
}

TEST(RuntimePrivacyConfig, ShieldOverrideIsTheTabEntry) {
  RuntimePrivacyConfig config;
  config.tab_shield_overrides[1] = true;
  config.tab_shield_overrides[2] = false;
  EXPECT_EQ(config.shield_override_for_tab(1), true);
  EXPECT_EQ(config.shield_override_for_tab(2), false);
  EXPECT_EQ(config.shield_override_for_tab(3), std::nullopt);
}

}  // namespace
}  // namespace orbitnest::privacy
