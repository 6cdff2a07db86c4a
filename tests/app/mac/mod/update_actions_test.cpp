// The updater from the window, on test time against a local release feed: checks that the user
// asked for say how they ended while automatic ones stay quiet unless a release is offered; the
// toolbar's pill follows the state from the offer through the verified download to the
// installer; a release whose image does not match its digest is refused and nothing is kept.

#include "app/mac/mod/update_actions.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/update_checks.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/worker_pool.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "core/persistence/store_file.h"
#include "core/updater/dmg_download.h"
#include "core/vault/sha256.h"
#include "platform/cef/testing/test_engine.h"
#include "tests/app/window_test.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/http_test_server.h"

namespace orbitnest::mac {
namespace {

namespace fs = std::filesystem;
using State = updater::UpdateState;

// Used both for the digest the feed announces and for the digest expected of the stored file, so
// the two can be compared as the same hex text.
std::string digest_of(std::string_view data) {
  vault::Sha256Hasher hasher;
  hasher.update(data);
  return hasher.finalize_hex();
}

// The jobs started here run on other threads and talk to the server member, so a test must not end
// while one is still under way. TearDown waits for them before the members are destroyed.
class UpdateActions : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Cleared so that an address left in the environment has no part in choosing the feed. The one
    // set on the window's config below points at the local server.
    unsetenv("ORBITNEST_UPDATE_URL");
    create_browser_window(false, std::nullopt, false);
    window()->config.update_feed_url = server.url("/releases/latest.json");
  }
  void TearDown() override {
    // The wait comes first because a running job may still need the server. The installer starter
    // is cleared next: one test installs a lambda that refers to its own local variables, which
    // are gone by now.
    wait_for_update_jobs();
    set_installer_starter_for_testing(nullptr);
    WindowTest::TearDown();
  }
  // Returns a lease, which takes the window until the end of the full expression. Use it as a
  // temporary: a lease kept in a variable would make the next take() of the same window throw
  // AlreadyTakenError.
  static BrowserUiCell::Lease window() { return ui_for_id(1)->take(); }
  // The order matters. The worker has to finish first, so that its result is already queued when
  // the engine runs its tasks; the other way round, the state could still be Checking afterwards.
  void drain() {
    wait_for_update_jobs();
    engine.run_until_idle();
  }
  // The feed names a release of that version whose image is `image`, served beside it.
  void offer(std::string_view version, const std::string& image, std::string digest = {}) {
    // An empty digest means the image's true one; passing another makes a release that must be
    // refused. size_bytes is a fixed 52428800, which is 50 × 1024 × 1024, so the pill says 50.0 MB
    // however short the image really is.
    server.on("/releases/latest.json",
              testing::ScriptedResponse::json(fmt::format(
                  R"({{"version":"{}","dmg_url":"{}","sha256":"{}","size_bytes":52428800}})",
                  version, server.url("/orbitnest.dmg"), digest.empty() ? digest_of(image) : digest)));
    server.on("/orbitnest.dmg", testing::ScriptedResponse::text(image));
  }
  static std::optional<toolbar::UpdatePill> pill() { return current_toolbar_update_pill(); }

  cef::testing::TestEngine engine;
  testing::HttpTestServer server;
};

// Walks one window through a quiet check, an asked-for check, one that ends with the settings
// window hidden, and a failed one. None of these ends leaves a pill in the toolbar.
TEST_F(UpdateActions, ChecksSayHowTheyEndedOnlyWhenAsked) {
  window()->settings_view->window->order_front();
  offer("0.1.0", "image");
  // The argument false marks a check nobody asked for. Checking is set before the call returns;
  // the result only comes with drain(), and here it leaves the toast empty.
  trigger_update_check(false);
  EXPECT_TRUE(UPDATE_STATE.is<State::Checking>());
  drain();
  EXPECT_TRUE(UPDATE_STATE.is<State::UpToDate>());
  EXPECT_EQ(window()->status_toast, std::nullopt);

  check_for_updates_action(nullptr);
  EXPECT_EQ(window()->settings_status, "Checking updates.orbitnest.app for updates...");
  drain();
  EXPECT_EQ(window()->status_toast, "orbitnest v0.1.0 is up to date.");
  EXPECT_EQ(window()->settings_status, "orbitnest v0.1.0 is up to date.");
  EXPECT_EQ(pill(), std::nullopt);

  // Hidden while the check runs: the finished state replaces "Checking ...".
  check_for_updates_action(nullptr);
  window()->settings_view->window->order_out();
  drain();
  EXPECT_EQ(window()->settings_status, "orbitnest v0.1.0 is up to date.");
  window()->settings_view->window->order_front();

  // Replaces the feed's earlier answer, so the next check meets a 404. The failure is told in a
  // toast because this check came from a click.
  server.on("/releases/latest.json", testing::ScriptedResponse::text("nope", 404));
  update_toolbar_action(nullptr);  // from Up to date, the pill's action checks again
  drain();
  EXPECT_EQ(window()->status_toast, "Update check failed: update server returned HTTP 404");
  EXPECT_TRUE(UPDATE_STATE.is<State::Failed>());
  EXPECT_EQ(pill(), std::nullopt);
}

// The toolbar action does what the current state calls for: it downloads from an offer, does
// nothing during a download, starts the installer once the image is ready, and checks again after
// a failure. The clicks below go through these in order.
TEST_F(UpdateActions, ThePillLeadsFromTheOfferThroughTheVerifiedImageToTheInstaller) {
  const std::string image(300'000, 'x');
  offer("v0.2.0", image);
  trigger_update_check(false);
  drain();
  // An offer is always announced, with the version as the feed writes it.
  EXPECT_EQ(window()->status_toast,
            "orbitnest vv0.2.0 is available. Click 'Update vv0.2.0' in the toolbar to download.");
  // The 50.0 MB comes from the feed's size field, not from the 300,000 bytes served. The last
  // member is false for an offer and becomes true once the image is ready to install.
  EXPECT_EQ(pill(), (toolbar::UpdatePill{
                        "Update vv0.2.0",
                        "orbitnest vv0.2.0 available (50.0 MB). Click to download & verify.", false}));

  update_toolbar_action(nullptr);
  // Read before drain(), so no progress has been applied yet and the pill stands at 0%.
  EXPECT_EQ(pill()->title, "Updating 0%");
  update_toolbar_action(nullptr);  // a second click while it runs does nothing
  check_for_updates_action(nullptr);
  EXPECT_EQ(window()->status_toast, "Update check or download already in progress");
  drain();
  ASSERT_TRUE(UPDATE_STATE.is<State::ReadyToInstall>());
  EXPECT_EQ(window()->status_toast, "orbitnest vv0.2.0 ready. Click 'Restart to Update' to apply.");
  EXPECT_EQ(pill(), (toolbar::UpdatePill{
                        "Restart to Update",
                        "orbitnest vv0.2.0 is verified and ready. Click to install & relaunch.", true}));
  // The file name drops the leading v that the messages keep: v0.2.0 is stored as
  // orbitnest-0.2.0.dmg.
  const fs::path verified = updater::updates_cache_dir() / "orbitnest-0.2.0.dmg";
  EXPECT_EQ(*updater::hash_file_sha256(verified), digest_of(image));
  // One request for the feed and one for the image. A second download begun by the extra click
  // would have made it three.
  EXPECT_EQ(server.request_count(), 2u) << "the feed and one image";

  // The installer cannot start: the browser stays, without a pill.
  set_installer_starter_for_testing([](std::string_view, std::string_view, std::uint32_t)
                                        -> Result<updater::StartedInstaller> {
    return Error("failed spawning detached DMG updater helper");
  });
  update_toolbar_action(nullptr);
  EXPECT_EQ(window()->status_toast,
            "Failed starting installer: failed spawning detached DMG updater helper");
  EXPECT_TRUE(UPDATE_STATE.is<State::Failed>());
  EXPECT_EQ(pill(), std::nullopt);
  EXPECT_FALSE(no_windows_open());

  // Checking again reuses the verified image; the started installer quits the browser.
  update_toolbar_action(nullptr);
  drain();
  update_toolbar_action(nullptr);
  drain();
  ASSERT_TRUE(UPDATE_STATE.is<State::ReadyToInstall>());
  EXPECT_EQ(server.request_count(), 3u) << "only the feed was fetched again";
  std::string started_with;
  // Writes to started_with by reference, so it must not be called once the test has returned;
  // TearDown removes it. The process id handed over has to be the browser's own, which the text
  // records as true.
  set_installer_starter_for_testing([&](std::string_view dmg, std::string_view, std::uint32_t pid)
                                        -> Result<updater::StartedInstaller> {
    started_with = fmt::format("{} {}", dmg, pid == static_cast<std::uint32_t>(::getpid()));
    return updater::StartedInstaller{};
  });
  update_toolbar_action(nullptr);
  EXPECT_EQ(started_with, verified.string() + " true");
  EXPECT_TRUE(APP_IS_QUITTING);
}

TEST_F(UpdateActions, AnImageThatDoesNotMatchItsDigestIsRefused) {
  const std::string image(10'000, 'y');
  // The feed promises the digest of other bytes than those served. The check itself still succeeds
  // and makes an offer; the refusal comes only after the download, when the image is hashed.
  offer("0.3.0", image, digest_of("something else"));
  trigger_update_check(false);
  drain();
  update_toolbar_action(nullptr);
  drain();
  ASSERT_TRUE(UPDATE_STATE.is<State::Failed>());
  EXPECT_TRUE(window()->status_toast->starts_with(
      "Update download failed: SHA-256 verification failed: expected " + digest_of("something else")))
      << *window()->status_toast;
  EXPECT_EQ(pill(), std::nullopt);
  EXPECT_FALSE(fs::exists(updater::updates_cache_dir() / "orbitnest-0.3.0.dmg"));
}

// A download stuck on a silent server must not hold up quitting, nor leave its partial file
// behind.
TEST_F(UpdateActions, QuittingCancelsAnInstallerDownloadTheServerStalledAndKeepsNothing) {
  const std::string image(200'000, 'z');
  offer("0.4.0", image);
  trigger_update_check(false);
  drain();
  // Half the image, then silence for longer than the download's own time-out.
  testing::ScriptedResponse stalled = testing::ScriptedResponse::text("");
  stalled.pieces = {image.substr(0, 100'000), image.substr(100'000)};
  stalled.pause_between_pieces = std::chrono::milliseconds(600'000);
  // Set after the check and before the click, so the feed was read normally and only the image
  // stalls. The pause is 600,000 ms, ten minutes, far beyond the two seconds allowed for quitting
  // below.
  server.on("/orbitnest.dmg", stalled);
  update_toolbar_action(nullptr);
  std::error_code ignored;
  // The feed was request one, so the second is the image.
  ASSERT_TRUE(server.wait_for_requests(2, std::chrono::milliseconds(10'000)));
  const fs::path part = updater::updates_cache_dir() / "orbitnest-0.4.0.dmg.part";
  // With an error code, file_size returns the largest uintmax_t for a missing file instead of
  // throwing, so that value has to be ruled out before the size is compared. One chunk on disk is
  // enough, and it must fit in the 100,000 bytes sent before the pause.
  const auto staged = [&] {
    const std::uintmax_t size = fs::file_size(part, ignored);
    return size != static_cast<std::uintmax_t>(-1) && size >= updater::kDownloadChunkBytes;
  };
  // Polls for up to 1000 × 10 ms, about ten seconds. Quitting before anything was written would
  // not exercise the removal of the part.
  for (int tries = 0; tries < 1000 && !staged(); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(staged()) << "the download is under way";

  const auto quit_at = std::chrono::steady_clock::now();
  // Shutdown has to begin before the wait: it is what cancels the download, and without it the
  // wait would last as long as the server's pause.
  begin_shutdown();
  wait_for_update_jobs();
  stop_every_worker_pool();  // the process end
  EXPECT_LT(std::chrono::steady_clock::now() - quit_at, std::chrono::milliseconds(2'000));
  EXPECT_TRUE(fs::is_empty(updater::updates_cache_dir())) << "the staged part is removed";
}

TEST_F(UpdateActions, WithoutAThreadTheCheckFailsInsteadOfEndingTheBrowser) {
  offer("0.2.0", "image");
  // Refusal is switched on for this one click and off again at once, so it does not reach later
  // work. Nothing is drained: the failure is already reported when the action returns.
  refuse_update_threads_for_testing(true);
  check_for_updates_action(nullptr);
  refuse_update_threads_for_testing(false);
  EXPECT_TRUE(UPDATE_STATE.is<State::Failed>());
  EXPECT_EQ(window()->status_toast, "Update check failed: no background thread could be started");
}

TEST_F(UpdateActions, AutomaticChecksCanBeTurnedOffForEveryWindow) {
  // A second window is opened so that the loop below can tell a change made everywhere from one
  // made only in the acting window.
  create_browser_window(false, std::nullopt, false);
  // The test compares with the value found here, so it holds whichever default the setting has.
  const bool before = window()->config.auto_check_updates;
  toggle_auto_check_updates_action(nullptr);
  EXPECT_EQ(config::AppConfig::load().auto_check_updates, !before);
  for (WindowId id : all_window_ids())
    EXPECT_EQ(ui_for_id(id)->take()->config.auto_check_updates, !before);
}

}  // namespace
}  // namespace orbitnest::mac
