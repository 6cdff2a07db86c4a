/*
 * Checks how the DevTools port is taken from an environment variable, with 9222 as the fallback
 * for unset or unusable text. The variable belongs to the whole process, so each case sets or
 * clears it before reading.
 */
#include "core/cdp/port.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>

namespace orbitnest::cdp {
namespace {

TEST(ConfiguredCdpPortTest, TakesOnlyAPlainDecimalPortFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    std::uint16_t port;
  };
  // One leading plus is accepted; spaces, a second sign, zero and anything above 65535 give the
  // fallback.
  const std::vector<Case> cases = {
      {"9333", 9333},     {"+9333", 9333},      {"65535", 65535},
      {"1", 1},           {std::nullopt, 9222}, {"", 9222},
      {"+", 9222},        {"0", 9222},          {"65536", 9222},
      {"-1", 9222},       {" 9333", 9222},      {"9333 ", 9222},
      {"++9333", 9222},   {"93x3", 9222},       {"99999999999999999999", 9222},
      {"\xff\xfe", 9222},
  };
  for (const auto& c : cases) {
    if (c.value)
      setenv("ORBITNEST_CDP_PORT", c.value->c_str(), 1);
    else
      unsetenv("ORBITNEST_CDP_PORT");
    EXPECT_EQ(configured_cdp_port(), c.port) << (c.value ? *c.value : "(unset)");
  }
  unsetenv("ORBITNEST_CDP_PORT");
}

}  // namespace
}  // namespace orbitnest::cdp
