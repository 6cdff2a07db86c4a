// The commands that read or drive a tab's page over DevTools find that tab's page and no other,
// on Debian's Chromium: another tab's page that takes the tab's address and claims the tab's id
// in its script is neither pictured by a screenshot of the tab nor read or acted on by the
// agent run for the tab.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/mac/mod/agent_launch.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/page_output_commands.h"
#include "app/mac/mod/window_registry.h"
#include "core/config/app_config.h"
#include "core/newtab/newtab.h"
#include "platform/appkit/appkit.h"
#include "platform/appkit/draw/raster.h"
#include "platform/json/json.h"
#include "tests/app/engine_window_test.h"
#include "tests/support/engine_loop.h"
#include "tests/support/http_test_server.h"
#include "tests/support/jpeg_decode.h"
#include "tests/support/model_provider_replies.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::mac {
namespace {

using namespace std::chrono_literals;
using testing::ModelDialect;

// A page of one colour filling the window, with a line that says whose it is and a button that
// counts its clicks.
std::string page(std::string_view colour, std::string_view owner, std::string_view script = {}) {
  return fmt::format(
      "<!doctype html><html><head><meta charset=utf-8><title>Victim</title><script>{}</script>"
      "</head><body style='margin:0;background:{};height:100vh'><p>{}</p>"
      "<button onclick='window.clicks = (window.clicks || 0) + 1'>Add one</button></body></html>",
      script, colour, owner);
}

// What a page of another tab does to pass for the tab `tab_id` at `path`: it takes the tab's
// address (its own site's history lets it) and defines the tab's id as a global that always
// reads so, as a page once could to be taken for that tab.
std::string impostor_script(std::uint64_t tab_id, std::string_view path) {
  return fmt::format(
      "history.replaceState(null, '', '{}');"
      "Object.defineProperty(window, '__ob_tab_id', {{get() {{ return {}; }}, set(v) {{}}}});",
      path, tab_id);
}

class TabPageIdentity : public testing::EngineWindowTest {
 protected:
  // The tab's red page in one window, then the impostor's blue one in a window of its own (the
  // engine lists the newest page first).
  void open_victim_and_impostor() {
    serve("/victim", page("#ff0000", "Owned by the tab."));
    victim_ = open_window_with(server_->url("/victim"));
    serve("/impostor", page("#0000ff", "Written by the impostor."));
    impostor_ = open_window_with(server_->url("/impostor"));
    // Once its window has it: the window waits for the address the page was opened at.
    impostor_.run(impostor_script(victim_.id, "/victim"));
    ASSERT_TRUE(testing::run_loop_until(
        [&] { return impostor_.eval("location.href") == server_->url("/victim"); }, 10s));
  }

  testing::EngineTab victim_;
  testing::EngineTab impostor_;
};

bool mostly_red(std::uint32_t argb) {
  return ((argb >> 16) & 0xFF) > 200 && ((argb >> 8) & 0xFF) < 60 && (argb & 0xFF) < 60;
}

TEST_F(TabPageIdentity, AScreenshotOfTheTabPicturesItsOwnPage) {
  open_victim_and_impostor();
  testing::TempDir downloads;
  victim_.window->take()->config.download_dir = downloads.path().string();
  // The person pictures the tab they look at: its window in front, the impostor's behind (and
  // listed first by the engine, where a lookup by what pages claim found it).
  victim_.window->take()->window->make_key_and_order_front();
  // Each of a few captures, as the impostor would need only one, and as a person who presses
  // the shortcut again expects another picture.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::size_t rows = victim_.window->take()->downloads.size();
    capture_screenshot(victim_.id, false);
    ASSERT_TRUE(testing::run_loop_until(
        [&] { return victim_.window->take()->downloads.size() > rows; }, 30s))
        << [] {
             std::string said;
             for (const auto& alert : appkit::NSApplication::shared().modal_script().shown_alerts())
               said += alert->message_text + ": " + alert->informative_text + "\n";
             return said;
           }();
    auto picture = appkit::draw::read_png_file(victim_.window->take()->downloads.back().path);
    ASSERT_TRUE(picture.has_value());
    EXPECT_TRUE(mostly_red(picture->at(picture->width / 2, picture->height - 10)))
        << std::hex << picture->at(picture->width / 2, picture->height - 10);
  }
  EXPECT_TRUE(appkit::NSApplication::shared().modal_script().shown_alerts().empty());
}

// A model provider on 127.0.0.1 that answers each request from a script, and keeps what it
// was sent.
class LocalModel {
 public:
  using Turn = std::function<testing::ScriptedResponse(const json::Value& body)>;
  explicit LocalModel(Turn turn) {
    server_.on_request("/v1/messages", [this, turn](const testing::RecordedRequest& request) {
      auto body = json::parse_strict(request.body).value();
      {
        std::lock_guard lock(mutex_);
        bodies_.push_back(body);
      }
      return turn(body);
    });
  }
  void configure(config::AppConfig& config) const {
    config.ai_enabled = true;
    config.active_provider = config::ProviderKind::Anthropic;
    config.base_urls[std::string(config::provider_info(config::ProviderKind::Anthropic).map_key)] =
        server_.url("/v1/messages");
    config.set_api_key(config::ProviderKind::Anthropic, "test-key");
  }
  std::vector<json::Value> bodies() const {
    std::lock_guard lock(mutex_);
    return bodies_;
  }

 private:
  testing::HttpTestServer server_;
  mutable std::mutex mutex_;
  std::vector<json::Value> bodies_;
};

// The text of the newest message a model was sent.
std::string last_message_text(const json::Value& body) {
  const auto& content = body["messages"].back()["content"];
  if (content.is_string())
    return content.get<std::string>();
  for (const auto& block : content) {
    if (block["type"] == "text")
      return block["text"].get<std::string>();
  }
  return "";
}

bool run_ended(const testing::EngineTab& tab) {
  auto ui = tab.window->take();
  const auto found = ui->tab_agents.find(tab.id);
  return found != ui->tab_agents.end() && !found->second.status.busy() &&
         !found->second.transcript.empty() && !found->second.handle.has_value();
}

TEST_F(TabPageIdentity, TheAgentReadsAndActsOnTheTabsOwnPage) {
  open_victim_and_impostor();
  // Reading: the question goes out with the tab's page.
  LocalModel reader([](const json::Value&) {
    return testing::model_stream(ModelDialect::Anthropic, {"It is the tab's."});
  });
  reader.configure(victim_.window->take()->config);
  launch_agent_task_in(victim_.window, agent::AgentMode::Ask, "Whose page is this?");
  ASSERT_TRUE(testing::run_loop_until([&] { return !reader.bodies().empty() && run_ended(victim_); }, 30s));
  const std::string question = last_message_text(reader.bodies().at(0));
  EXPECT_NE(question.find("Owned by the tab."), std::string::npos) << question;
  EXPECT_EQ(question.find("impostor"), std::string::npos) << question;

  // Acting: the click lands on the tab's page.
  LocalModel actor([](const json::Value& body) {
    const std::string observation = last_message_text(body);
    std::smatch button;
    std::string step;
    if (std::regex_search(observation, button, std::regex("\\[(\\d+)\\] [^ ]* \"Add one\"")) &&
        observation.find("Step 1 observation") != std::string::npos) {
      step = json::Value({{"thought", "Add"},
                          {"action", {{"type", "click"}, {"element_id", std::stoull(button[1])}}}})
                 .dump();
    } else {
      step = json::Value({{"thought", "Done"}, {"action", {{"type", "done"}, {"summary", "added"}}}})
                 .dump();
    }
    return testing::model_reply(ModelDialect::Anthropic, step);
  });
  actor.configure(victim_.window->take()->config);
  launch_agent_task_in(victim_.window, agent::AgentMode::Act, "Add one");
  ASSERT_TRUE(testing::run_loop_until([&] { return actor.bodies().size() >= 2 && run_ended(victim_); }, 60s));
  EXPECT_EQ(victim_.window->take()->tab_agents.at(victim_.id).transcript.back(), "Done: added");
  EXPECT_EQ(victim_.eval("String(window.clicks || 0)"), "1");
  EXPECT_EQ(impostor_.eval("String(window.clicks || 0)"), "0");
}

// The colour at the middle of the picture sent with the newest message, as 0xRRGGBB; none when
// the message went without one.
std::optional<std::uint32_t> pictured_colour(const json::Value& body) {
  const auto& content = body["messages"].back()["content"];
  if (!content.is_array())
    return std::nullopt;
  for (const auto& block : content) {
    if (block["type"] != "image")
      continue;
    auto bytes = newtab::base64_decode(block["source"]["data"].get<std::string>());
    if (!bytes)
      return std::nullopt;
    auto image = testing::decode_jpeg(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!image || image->components < 3)
      return std::nullopt;
    const auto at = (static_cast<std::size_t>(image->height / 2) * image->width + image->width / 2) *
                    image->components;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(image->pixels[at + i]); };
    return (std::uint32_t{byte(0)} << 16) | (std::uint32_t{byte(1)} << 8) | byte(2);
  }
  return std::nullopt;
}

// The person asks about the tab again and again while another window's page is the one in
// front: every question goes out with a picture of the tab's own page, none without.
TEST_F(TabPageIdentity, TheAgentPicturesTheTabsPageForEachQuestion) {
  open_victim_and_impostor();
  LocalModel reader([](const json::Value&) {
    return testing::model_stream(ModelDialect::Anthropic, {"It is the tab's."});
  });
  reader.configure(victim_.window->take()->config);
  ASSERT_TRUE(victim_.window->take()->config.vision_enabled);
  for (std::size_t round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    launch_agent_task_in(victim_.window, agent::AgentMode::Ask, "Whose page is this?");
    ASSERT_TRUE(testing::run_loop_until(
        [&] { return reader.bodies().size() > round && run_ended(victim_); }, 30s));
    const auto colour = pictured_colour(reader.bodies().at(round));
    ASSERT_TRUE(colour.has_value()) << "the question went without a picture of the page";
    EXPECT_TRUE(mostly_red(*colour)) << std::hex << *colour;
  }
}

}  // namespace
}  // namespace orbitnest::mac
