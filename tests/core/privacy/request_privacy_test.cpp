/*
 * Checks what apply_privacy_rules derives from a config, a URL, a resource type and a tab id: an
 * optional rewritten URL, extra headers and an optional shield override. Rewriting is seen for
 * documents, while headers are also added to image, xhr and ping requests. The last test reaches
 * the config through its shared wrapper.
 */
#include "core/privacy/request_privacy.h"

#include <gtest/gtest.h>

namespace orbitnest::privacy {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST(RequestPrivacy, DocumentsAreStrippedThenUpgraded) {
  RuntimePrivacyConfig config;
  config.strip_tracking_params = true;
  config.https_only_mode = true;
  // The second step must work on the output of the first, or one of the two changes would be lost.
  auto privacy = apply_privacy_rules(config, "http://news.example/a?utm_source=x&id=1", "document", 7);
  EXPECT_EQ(privacy.rewritten_url, "https://news.example/a?id=1");
  // Only the upgrade applies.
  EXPECT_EQ(apply_privacy_rules(config, "http://news.example/a?id=1", "document", 7).rewritten_url,
            "https://news.example/a?id=1");
  // Only stripping applies.
  EXPECT_EQ(apply_privacy_rules(config, "http://localhost/a?fbclid=1", "document", 7).rewritten_url,
            "http://localhost/a");
  // An unchanged address gives nullopt, not a copy of the input, so a value means a real change.
  EXPECT_EQ(apply_privacy_rules(config, "https://news.example/a", "document", 7).rewritten_url, std::nullopt);
  // Sub-resources are never rewritten.
  EXPECT_EQ(apply_privacy_rules(config, "http://news.example/a.js?utm_source=x", "script", 7).rewritten_url,
            std::nullopt);
  config.strip_tracking_params = false;
  config.https_only_mode = false;
  EXPECT_EQ(apply_privacy_rules(config, "http://news.example/a?utm_source=x", "document", 7).rewritten_url,
            std::nullopt);
}

TEST(RequestPrivacy, HeadersFollowTheSwitchesAndTheTab) {
  RuntimePrivacyConfig config;
  EXPECT_TRUE(apply_privacy_rules(config, "https://a.example/", "image", 1).headers.empty());
  config.send_gpc = true;
  config.send_dnt = true;
  config.user_agent_override = "Global/1";
  config.tab_user_agents[2] = "Tab/2";
  config.tab_shield_overrides[2] = false;
  // The comparison fixes the order of the headers as well. Tab 1 has no agent of its own and gets
  // the global one.
  EXPECT_EQ(apply_privacy_rules(config, "https://a.example/", "image", 1).headers,
            (Headers{{"Sec-GPC", "1"}, {"DNT", "1"}, {"User-Agent", "Global/1"}}));
  auto tab = apply_privacy_rules(config, "https://a.example/", "xhr", 2);
  EXPECT_EQ(tab.headers.back(), (std::pair<std::string, std::string>{"User-Agent", "Tab/2"}));
  // A stored false is an override, unlike the nullopt of tab 1, which has no entry.
  EXPECT_EQ(tab.shield_override, false);
  EXPECT_EQ(apply_privacy_rules(config, "https://a.example/", "xhr", 1).shield_override, std::nullopt);
}

TEST(RequestPrivacy, SharedConfigIsReadUnderItsLock) {
  SharedPrivacyConfig shared;
  shared.with_write([](RuntimePrivacyConfig& config) { config.send_dnt = true; });
  // with_read passes on what the callback returns, so the rules run inside the callback and only
  // their result is used afterwards.
  auto privacy = shared.with_read(
      [](const RuntimePrivacyConfig& config) { return apply_privacy_rules(config, "https://a.example/", "ping", 3); });
  EXPECT_EQ(privacy.headers, (Headers{{"DNT", "1"}}));
}

}  // namespace
}  // namespace orbitnest::privacy
