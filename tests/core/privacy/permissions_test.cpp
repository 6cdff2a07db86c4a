/*
 * Pins how permission kinds map to tags, settings keys and display names, and how policies and
 * site rules look in JSON. Two helpers parse a text strictly and then read a rule from the value,
 * one expecting success and the other handing back the error. A rule can be read from an object or
 * from a five-element array, but is written as an object.
 */
#include "core/privacy/permissions.h"

#include <gtest/gtest.h>

#include "core/privacy/permissions_json.h"
#include "platform/json/json.h"

namespace orbitnest::privacy {
namespace {

// The text must be valid JSON: a failed EXPECT does not stop the helper, which goes on to
// dereference the value.
SitePermissionRule read_rule(std::string_view text) {
  auto value = json::parse_strict(text);
  EXPECT_TRUE(value.has_value()) << text;
  SitePermissionRule rule;
  auto r = read_json(*value, rule);
  EXPECT_TRUE(r.has_value()) << text << ": " << r.error();
  return rule;
}

// The text must still parse as JSON, so that the error comes from reading the rule and not from
// the parser. An unexpected success fails the test and gives back a default Error.
Error read_rule_error(std::string_view text) {
  auto value = json::parse_strict(text);
  EXPECT_TRUE(value.has_value()) << text;
  SitePermissionRule rule;
  auto r = read_json(*value, rule);
  EXPECT_FALSE(r.has_value()) << text;
  return r.has_value() ? Error() : r.error();
}

TEST(PermissionKind, KeysNamesAndTagsFollowKindOrder) {
  const char* keys[] = {"camera", "microphone", "geolocation", "notifications", "clipboard"};
  // A display name is not just the capitalised key: geolocation is shown as Location.
  const char* names[] = {"Camera", "Microphone", "Location", "Notifications", "Clipboard"};
  for (int i = 0; i < 5; ++i) {
    // The loop index doubles as the expected tag, so clipboard is 4 and changing the order of the
    // kinds fails here. The tags -1 and 5 lie just outside the range.
    PermissionKind kind = kAllPermissionKinds[static_cast<std::size_t>(i)];
    EXPECT_EQ(settings_key(kind), keys[i]);
    EXPECT_EQ(display_name(kind), names[i]);
    EXPECT_EQ(tag(kind), i);
    EXPECT_EQ(permission_kind_from_tag(i), kind);
    EXPECT_EQ(permission_kind_from_settings_key(keys[i]), kind);
  }
  EXPECT_EQ(permission_kind_from_tag(-1), std::nullopt);
  EXPECT_EQ(permission_kind_from_tag(5), std::nullopt);
  EXPECT_EQ(permission_kind_from_settings_key("Camera"), std::nullopt);
}

TEST(PermissionPolicy, ReadsOnlyTheThreeLowerCaseWords) {
  for (auto [text, want] : {std::pair{"ask", PermissionPolicy::Ask}, {"allow", PermissionPolicy::Allow},
                            {"block", PermissionPolicy::Block}}) {
    // Starting from Ask means that in the ask row only the successful read, not the value, shows
    // that the word was accepted.
    PermissionPolicy policy = PermissionPolicy::Ask;
    ASSERT_TRUE(read_json(json::Value(text), policy).has_value()) << text;
    EXPECT_EQ(policy, want);
    EXPECT_EQ(to_json(want), json::Value(text));
  }
  EXPECT_EQ(display_name(PermissionPolicy::Allow), "Allow");
  for (const json::Value& bad : {json::Value("maybe"), json::Value("Allow"), json::Value(1), json::Value(nullptr)}) {
    PermissionPolicy policy = PermissionPolicy::Ask;
    EXPECT_FALSE(read_json(bad, policy).has_value()) << bad.dump();
  }
}

TEST(SitePermissionRule, WritesAllFiveMembersInOrderWithNullForUnset) {
  SitePermissionRule rule;
  rule.camera = PermissionPolicy::Allow;
  EXPECT_EQ(json::to_compact_text(to_json(rule)).value(),
            R"({"camera":"allow","microphone":null,"geolocation":null,"notifications":null,"clipboard":null})");
  // Null reads back as an unset policy, so the round trip compares equal.
  EXPECT_EQ(read_rule(json::to_compact_text(to_json(rule)).value()), rule);
}

TEST(SitePermissionRule, ReadsObjectsSkippingOtherMembers) {
  SitePermissionRule rule = read_rule(R"({"camera":"allow","zoom":3})");
  EXPECT_EQ(rule.camera, PermissionPolicy::Allow);
  EXPECT_EQ(rule.microphone, std::nullopt);
  EXPECT_FALSE(rule.is_empty());
  // A member that is present but null counts as unset, so the rule is still empty.
  EXPECT_TRUE(read_rule(R"({"camera":null})").is_empty());
}

TEST(SitePermissionRule, ReadsTheFiveElementArrayForm) {
  // Positions follow the order of the kinds, with the third, geolocation, left null here.
  SitePermissionRule rule = read_rule(R"([null,"block",null,"ask","allow"])");
  EXPECT_EQ(rule.camera, std::nullopt);
  EXPECT_EQ(rule.microphone, PermissionPolicy::Block);
  EXPECT_EQ(rule.notifications, PermissionPolicy::Ask);
  EXPECT_EQ(rule.clipboard, PermissionPolicy::Allow);
}

TEST(SitePermissionRule, RejectsUnknownPoliciesWrongShapesAndRepeatedMembers) {
  EXPECT_NE(read_rule_error(R"({"camera":"maybe"})").to_string().find("maybe"), std::string::npos);
  // Four elements are refused, not padded with null.
  EXPECT_NE(read_rule_error(R"(["allow",null,null,null])").to_string().find("expected 5"), std::string::npos);
  // No outer check is needed on this call and the next, as the helper itself fails the test if the
  // read succeeds.
  read_rule_error(R"([null,null,null,null,"sometimes"])");
  read_rule_error(R"("allow")");
  // The strict parser refuses a member given twice before the rule sees it.
  EXPECT_FALSE(json::parse_strict(R"({"camera":"allow","camera":"block"})").has_value());
}

TEST(SitePermissionRule, PolicyAccessorReachesEachKind) {
  SitePermissionRule rule;
  for (PermissionKind kind : kAllPermissionKinds) {
    // The accessor gives access to the stored member itself, so assigning through it changes the
    // rule, as the direct look at geolocation confirms.
    rule.policy(kind) = PermissionPolicy::Block;
    EXPECT_EQ(rule.policy(kind), PermissionPolicy::Block);
  }
  EXPECT_EQ(rule.geolocation, PermissionPolicy::Block);
  for (PermissionKind kind : kAllPermissionKinds) rule.policy(kind).reset();
  EXPECT_TRUE(rule.is_empty());
}

}  // namespace
}  // namespace orbitnest::privacy
