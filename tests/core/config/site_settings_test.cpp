/*
 * Checks the settings AppConfig keeps per site: page zoom and permissions. Both are stored under a
 * bare host name taken from whatever address is given, and a value that says nothing new is
 * removed instead of stored.
 */
#include <gtest/gtest.h>

#include "core/config/app_config.h"

namespace orbitnest::config {
namespace {

using privacy::PermissionKind;
using privacy::PermissionPolicy;

TEST(SiteZoomTest, StoredClampedAndRemovedAtTheDefault) {
  AppConfig config;
  config.set_domain_zoom("https://www.Example.com/page", 125);
  EXPECT_EQ(config.domain_zoom.at("example.com"), 125);
  EXPECT_EQ(config.zoom_for_url("http://example.com:8080/other"), 125);
  // 100 is the default, so the entry goes away.
  config.set_domain_zoom("example.com", 100);
  EXPECT_TRUE(config.domain_zoom.empty());
  config.set_domain_zoom("a.example", 20);
  // Zoom is held between 50 and 300, so 20 becomes 50.
  EXPECT_EQ(config.domain_zoom.at("a.example"), 50);
  config.set_domain_zoom("a.example", 400);
  EXPECT_EQ(config.domain_zoom.at("a.example"), 300);
  config.set_domain_zoom("   ", 150);
  EXPECT_EQ(config.domain_zoom.size(), 1u);

  config.default_zoom_percent = 40;
  EXPECT_EQ(config.zoom_for_url("https://unknown.example/"), 50);
  EXPECT_EQ(config.zoom_for_url(""), 50);
  config.set_domain_zoom("b.example", 50);
  EXPECT_FALSE(config.domain_zoom.contains("b.example")) << "50 is the clamped default";
  // 40 is not equal to the clamped default of 50, so an entry is made, with 40 raised to 50.
  config.set_domain_zoom("b.example", 40);
  EXPECT_EQ(config.domain_zoom.at("b.example"), 50);
  // Writing to the map goes past the setter, so reading has to clamp too.
  config.domain_zoom["c.example"] = 1000;
  EXPECT_EQ(config.zoom_for_url("https://c.example/"), 300);
}

TEST(SitePermissionTest, RuleThenDefaultThenAsk) {
  AppConfig config;
  const auto site = "https://www.meet.example/room";
  EXPECT_EQ(config.effective_permission(site, PermissionKind::Camera), PermissionPolicy::Ask);
  config.set_default_permission(PermissionKind::Camera, PermissionPolicy::Block);
  EXPECT_EQ(config.effective_permission(site, PermissionKind::Camera), PermissionPolicy::Block);
  config.set_site_permission(site, PermissionKind::Camera, PermissionPolicy::Allow);
  EXPECT_EQ(config.site_permissions.begin()->first, "meet.example");
  EXPECT_EQ(config.effective_permission("meet.example", PermissionKind::Camera), PermissionPolicy::Allow);
  // Only the camera has a rule.
  EXPECT_EQ(config.effective_permission(site, PermissionKind::Microphone), PermissionPolicy::Ask)
      << "a rule with the kind unset falls back";
  config.set_site_permission(site, PermissionKind::Camera, std::nullopt);
  EXPECT_TRUE(config.site_permissions.empty()) << "a rule with nothing set is not kept";
  config.set_site_permission("", PermissionKind::Camera, PermissionPolicy::Allow);
  EXPECT_TRUE(config.site_permissions.empty());
}

}  // namespace
}  // namespace orbitnest::config
