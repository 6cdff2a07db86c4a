// Reading the page channel's messages: only this process's token, strict JSON, and a login only
// with a password and the sending frame's own origin.

#include "app/cef_app/handler/page_channel.h"

#include <string>
#include <variant>

#include <gtest/gtest.h>

namespace orbitnest::cef_app::handler {
namespace {

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kFrame = "https://bank.test";

std::string line(std::string_view rest) {
  return "__OB_IPC_" + std::string(kToken) + "_" + std::string(rest);
}

TEST(PageChannel, TheTokenIsRandomHexKeptForTheProcessAndWrittenIntoTheScript) {
  const std::string& token = ipc_nonce();
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(&ipc_nonce(), &token);
  const std::string script = page_channel_script();
  EXPECT_NE(script.find("'__OB_IPC_" + token + "_'"), std::string::npos);
  EXPECT_EQ(script.find("__OB_TOKEN__"), std::string::npos);
  // The page's console never carries the channel.
  EXPECT_EQ(script.find("console"), std::string::npos);
}

TEST(PageChannel, LoginsAreBelievedOnlyFromTheirOwnFrame) {
  struct Case {
    std::string message;
    std::string frame_origin;
    bool accepted;
  };
  const Case cases[] = {
      {line(R"(LOGIN__{"origin":"https://bank.test","username":"ann","password":"pw"})"),
       "https://bank.test", true},
      // Unknown keys are skipped; the array form is read in key order.
      {line(R"(LOGIN__{"origin":"https://bank.test","password":"pw","extra":1})"),
       "https://bank.test", true},
      {line(R"(LOGIN__["https://bank.test","ann","pw"])"), "https://bank.test", true},
      // A login claiming another site's origin, or sent from a frame without one.
      {line(R"(LOGIN__{"origin":"https://bank.test","username":"ann","password":"pw"})"),
       "https://evil.test", false},
      {line(R"(LOGIN__{"origin":"https://bank.test","username":"ann","password":"pw"})"), "null",
       false},
      {line(R"(LOGIN__{"origin":"https://bank.test","username":"ann","password":"pw"})"), "",
       false},
      // No password; malformed or trailing text; a key twice; a value of another type.
      {line(R"(LOGIN__{"origin":"https://bank.test","username":"ann","password":""})"),
       "https://bank.test", false},
      {line(R"(LOGIN__not json)"), "https://bank.test", false},
      {line(R"(LOGIN__{"origin":"https://bank.test","password":"pw"} more)"), "https://bank.test",
       false},
      {line(R"(LOGIN__{"origin":"https://bank.test","password":"a","password":"b"})"),
       "https://bank.test", false},
      {line(R"(LOGIN__{"origin":"https://bank.test","password":7})"), "https://bank.test", false},
      // Another token, or none.
      {"__OB_IPC_ffff_LOGIN__{\"origin\":\"https://bank.test\",\"password\":\"pw\"}",
       "https://bank.test", false},
      {"hello", "https://bank.test", false},
  };
  for (const Case& c : cases) {
    auto event = parse_channel_message(c.message, kToken, c.frame_origin);
    ASSERT_EQ(event.has_value(), c.accepted) << c.message << " from " << c.frame_origin;
    if (!event)
      continue;
    const auto& login = std::get<LoginSubmitted>(*event);
    EXPECT_EQ(login.origin, kFrame);
    EXPECT_EQ(login.password, "pw");
  }
}

TEST(PageChannel, MediaAndPeekMessages) {
  auto media =
      parse_channel_message(line(R"(MEDIA__{"audible":false,"hasVideo":true})"), kToken, kFrame);
  ASSERT_TRUE(media);
  EXPECT_FALSE(std::get<MediaStateChanged>(*media).audible);
  EXPECT_TRUE(std::get<MediaStateChanged>(*media).has_video);
  EXPECT_FALSE(parse_channel_message(line(R"(MEDIA__{"audible":"yes"})"), kToken, kFrame));

  auto peek = parse_channel_message(line("PEEK__ https://a.test/x "), kToken, kFrame);
  ASSERT_TRUE(peek);
  EXPECT_EQ(std::get<PeekRequested>(*peek).url, "https://a.test/x");
  EXPECT_FALSE(parse_channel_message(line("PEEK__HTTPS://a.test/"), kToken, kFrame));
  EXPECT_FALSE(parse_channel_message(line("PEEK__mailto:a@b.test"), kToken, kFrame));
  EXPECT_FALSE(parse_channel_message(line("OTHER__x"), kToken, kFrame));
}

}  // namespace
}  // namespace orbitnest::cef_app::handler
