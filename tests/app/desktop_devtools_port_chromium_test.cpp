// What a local program can do through the DevTools port while the browser runs on the engine's
// own windows: the port is open to the browser's own user (the agent drives pages through it),
// but an extension it asks the engine to install never loads, while the browser's own use of the
// engine's extension interface (the page's zoom) still works; another user of the machine gets
// nothing at all from the port, and the engine itself listens on no port.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/cdp/session.h"
#include "platform/http/http.h"
#include "platform/json/json.h"
#include "tests/support/desktop_journey.h"
#include "tests/support/engine_loop.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

using namespace std::chrono_literals;
using testing::Box;
using testing::eventually;
using testing::find_colour;
using testing::html;
using testing::kBlockColour;
using testing::kOtherColour;

class DesktopDevToolsPort : public testing::DesktopJourneys {
 protected:
  // The engine's browser-wide DevTools address, as a local program finds it on the port.
  static std::string browser_address(std::uint16_t port) {
    std::string address;
    eventually([&] {
      auto reply = http::get(fmt::format("http://127.0.0.1:{}/json/version", port));
      auto parsed = reply && reply->is_success() ? json::parse_strict(reply->body)
                                                 : Result<json::Value>(Error("no answer"));
      if (parsed && parsed->is_object())
        address = parsed->value("webSocketDebuggerUrl", std::string());
      return !address.empty();
    });
    return address;
  }

  // What the local program made its tries of, by try: the bytes that came back and the reply.
  std::map<std::string, json::Value> probe(const std::string& as_user,
                                           std::uint16_t port,
                                           const std::string& path,
                                           const std::string& commands) const {
    const std::string command = fmt::format("{} {} {} {} {} 2>&1",
                                            as_user.empty() ? "" : "runuser -u " + as_user + " --",
                                            ORBITNEST_DEVTOOLS_PORT_PROBE, port, path, commands);
    std::map<std::string, json::Value> tries;
    std::istringstream lines(journey.screen->run(command));
    for (std::string line; std::getline(lines, line);) {
      auto parsed = json::parse_strict(line);
      if (parsed && parsed->is_object())
        tries[parsed->value("try", std::string())] = *parsed;
      else
        ADD_FAILURE() << "the probe printed: " << line;
    }
    return tries;
  }
};

TEST_F(DesktopDevToolsPort, AnExtensionAskedForOverThePortNeverLoadsWhileTheZoomStillWorks) {
  journey.server.on(
      "/zoom.html",
      html(fmt::format("<!doctype html><title>Zoom Page</title><style>body{{margin:0;"
                       "background:#fff}}#r{{position:absolute;right:0;top:0;width:60px;"
                       "height:200px;background:#{:06X}}}#c{{position:absolute;left:40px;"
                       "top:260px;width:200px;height:120px;background:#{:06X}}}</style>"
                       "<div id=r></div><div id=c></div>",
                       kOtherColour, kBlockColour)));
  const std::uint16_t port = testing::free_loopback_port();
  journey.run_program("/zoom.html", {{"ORBITNEST_CDP_PORT", std::to_string(port)}});
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Zoom Page"); }, testing::kFirstPageShown));
  const Box start = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(start.empty());

  // A local program's extension: its worker reports to the server as soon as it runs.
  testing::TempDir extension;
  testing::write_file(extension / "manifest.json",
                      R"({"manifest_version": 3, "name": "local program", "version": "1",
                          "background": {"service_worker": "worker.js"}})");
  testing::write_file(extension / "worker.js", fmt::format("fetch('{}', {{mode: 'no-cors'}});",
                                                           journey.server.url("/extension-runs")));
  const std::string address = browser_address(port);
  ASSERT_FALSE(address.empty()) << "the engine wrote no DevTools address";
  auto session = cdp::CdpSession::connect(address);
  ASSERT_TRUE(session) << session.error().to_string();
  auto loaded = session->call("Extensions.loadUnpacked", {{"path", extension.path().string()}});
  if (loaded) {
    // Answered or not, the engine has no such extension.
    const std::string id = loaded->value("id", std::string());
    auto listed = session->call("Extensions.getExtensions", json::Value::object());
    ASSERT_TRUE(listed) << listed.error().to_string();
    for (const json::Value& info : listed->value("extensions", json::Value::array())) {
      EXPECT_NE(info.value("id", std::string()), id) << "the engine installed " << info.dump();
      EXPECT_NE(info.value("path", std::string()), extension.path().string());
    }
  }

  // The browser's zoom still reaches the page in its window: the right block, 60 px wide at
  // 100%, is 75 px at 125%.
  journey.run(
      fmt::format("xdotool mousemove --sync {} {} click 1", start.left + 100, start.bottom + 60));
  journey.run("xdotool key ctrl+equal sleep 0.3 key ctrl+equal");
  Box right;
  EXPECT_TRUE(eventually([&] {
    right = find_colour(journey.screen->capture(), kOtherColour);
    return !right.empty() && std::abs(right.width() - 75) <= 4;
  })) << "the right block is "
      << right.width() << " px wide";

  // Meanwhile, and for a while after, the local program's extension never ran.
  std::this_thread::sleep_for(testing::scaled(3s));
  EXPECT_FALSE(testing::requested(journey.server, "/extension-runs"))
      << "an extension asked for over the DevTools port runs in the engine";
}

TEST_F(DesktopDevToolsPort, AnotherUserGetsNothingFromThePortWhileTheOwnUsersClientsWork) {
  journey.server.on("/secret.html",
                    html("<!doctype html><title>Secret Page</title><script>document.cookie = "
                         "'secret=s3cr3t; max-age=3600';</script><p>a page with a cookie"));
  const std::uint16_t port = testing::free_loopback_port();
  journey.run_program("/secret.html", {{"ORBITNEST_CDP_PORT", std::to_string(port)}});
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Secret Page"); }, testing::kFirstPageShown));
  const std::string address = browser_address(port);
  ASSERT_FALSE(address.empty()) << "the port gives the browser's own user no address";
  const std::string path = address.substr(address.find("/devtools/"));
  auto before = testing::engine_targets(port);
  ASSERT_TRUE(before) << before.error().to_string();

  // Another user of the machine: every connection is closed before anything of it is read, so
  // that no command reaches the engine and not a byte comes back.
  const auto theirs = probe(
      "nobody", port, path,
      "Storage.getCookies '{}' "
      "Browser.grantPermissions '{\"permissions\": [\"clipboardReadWrite\"]}' "
      "Browser.setDownloadBehavior '{\"behavior\": \"allow\", \"downloadPath\": \"/tmp\"}' "
      "Target.createTarget '{\"url\": \"about:blank\"}' "
      "Extensions.loadUnpacked '{\"path\": \"/tmp\"}'");
  EXPECT_EQ(theirs.size(), 7u) << "the probe did not make all its tries";
  for (const auto& [tried, outcome] : theirs)
    EXPECT_EQ(outcome.value("bytes", -1), 0) << "another user got from " << tried << ": "
                                             << outcome.dump();

  // The browser's own user, in a program of its own, gets the discovery addresses and answers.
  const auto ours = probe("", port, path, "Storage.getCookies '{}' Target.getTargets '{}'");
  ASSERT_EQ(ours.size(), 4u);
  EXPECT_EQ(ours.at("GET /json/version")["reply"].value("webSocketDebuggerUrl", std::string()),
            address);
  EXPECT_NE(ours.at("GET /json/list")["reply"].dump().find("Secret Page"), std::string::npos)
      << ours.at("GET /json/list").dump();
  const json::Value cookies = ours.at("WebSocket Storage.getCookies")["reply"];
  EXPECT_NE(cookies.dump().find("s3cr3t"), std::string::npos) << cookies.dump();

  // Nothing the other user asked for happened: no page was made. (The engine's worker for the
  // browser's own extension comes and goes meanwhile: pages alone count.)
  auto after = testing::engine_targets(port);
  ASSERT_TRUE(after) << after.error().to_string();
  const auto pages = [](const std::vector<json::Value>& targets) {
    return std::count_if(targets.begin(), targets.end(), [](const json::Value& target) {
      return target.value("type", std::string()) == "page";
    });
  };
  EXPECT_EQ(pages(*after), pages(*before));

  // A page's own address works as the agent and the developer tools use it.
  std::string page_address;
  for (const json::Value& target : *after)
    if (target.value("title", std::string()) == "Secret Page")
      page_address = target.value("webSocketDebuggerUrl", std::string());
  auto page = cdp::CdpSession::connect(page_address);
  ASSERT_TRUE(page) << page.error().to_string();
  auto title = page->call("Runtime.evaluate", {{"expression", "document.title"}});
  ASSERT_TRUE(title) << title.error().to_string();
  EXPECT_EQ((*title)["result"].value("value", std::string()), "Secret Page");

  // The port is the browser's, and the engine listens on no TCP port at all.
  const std::string listening = journey.screen->run("ss -H -l -t -n -p 2>&1");
  EXPECT_NE(listening.find(fmt::format("pid={},", journey.program->pid())), std::string::npos)
      << listening;
  const auto engine = testing::processes_mentioning(std::string_view(journey.home.path().string()));
  EXPECT_FALSE(engine.empty());
  for (const pid_t pid : engine) {
    if (pid == journey.program->pid())
      continue;
    EXPECT_EQ(listening.find(fmt::format("pid={},", pid)), std::string::npos)
        << "engine process " << pid << " listens: " << listening;
  }
}

}  // namespace
}  // namespace orbitnest
