// A full-page screenshot of a long local page and a PDF export of it, each through the window's
// command against the same DevTools work done directly. The screenshot command finds the tab's
// page, captures it on a worker and then puts the picture on the pasteboard, writes its file and
// adds its download row; the direct path only finds the page and captures it. The PDF command
// finds the window and tab and asks the page for its PDF; the direct path asks the page's
// browser at once. Both run on the real Chromium against a local HTTP server. The goal is at
// most 1.2 times the direct path.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/page_output_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/cdp/session.h"
#include "core/cdp/targets.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/app.h"
#include "platform/cef/browser.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/engine_loop.h"
#include "tests/support/http_test_server.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"

namespace {

namespace mac = orbitnest::mac;
namespace testing = orbitnest::testing;
namespace cef = orbitnest::cef;
namespace appkit = orbitnest::appkit;
using namespace std::chrono_literals;

struct Setup {
  testing::HttpTestServer server;
  // Must stay declared before override_home, whose initialiser reads home->path(); members are
  // initialised in declaration order.
  std::unique_ptr<testing::TempDir> home = std::make_unique<testing::TempDir>();
  std::unique_ptr<orbitnest::user_dirs::ScopedHomeOverride> override_home =
      std::make_unique<orbitnest::user_dirs::ScopedHomeOverride>(home->path());
  // One port in three places: the engine listens on it, the window's cdp_port is set to it, and
  // the direct screenshot looks up its target there.
  std::uint16_t port = 0;
  mac::WindowId window_id = 0;
  std::uint64_t tab_id = 0;
  // Empty, like tab_id, until the wait in setup() has seen the page loaded.
  std::shared_ptr<cef::Browser> browser;
  std::string url;
};

// One engine and one window showing the long page, for the whole run.
Setup& setup() {
  // Made with new and never deleted, so the server, the home folder and the browser handle stay in
  // place for all benchmarks and through the teardown in main.
  static Setup* made = [] {
    auto* s = new Setup;
    std::string body = "<!doctype html><title>Long page</title><body style='font:16px serif'>";
    // 120 sections of 300 equal letters make the page long. The letter wraps after z: section 27
    // gives 27 % 26 = 1, so b.
    for (int i = 0; i < 120; ++i)
      body += fmt::format("<h2>Section {}</h2><p>{}</p>", i, std::string(300, 'a' + i % 26));
    auto page = testing::ScriptedResponse::text(body);
    // Replaces the headers text() set, so that the browser renders the markup as a page.
    page.headers = {{"content-type", "text/html"}};
    s->server.on("/long", page);
    s->url = s->server.url("/long");
    // Chosen before the engine starts, because it is passed in the engine's settings.
    s->port = testing::free_loopback_port();
    appkit::NSApplication::shared().modal_script().strict = false;
    if (!cef::initialize(cef::MainArgs{{"orbitnest"}},
                         cef::Settings{.no_sandbox = true, .remote_debugging_port = s->port},
                         nullptr)) {
      throw std::runtime_error("the engine did not start");
    }
    mac::create_browser_window(false, s->url, false);
    s->window_id = mac::ACTIVE_WINDOW_ID;
    // Polled until it returns true or 60 seconds pass. Each pass takes the window's state afresh
    // and gives it up on return, so it is not held while the loop runs other work. Setting the
    // port and the folder again on each pass changes nothing.
    const bool loaded = testing::run_loop_until([&] {
      auto ui = mac::ui_for_id(s->window_id)->take();
      ui->cdp_port = s->port;
      // Sends downloads into the temporary home and not the user's own folder.
      ui->config.download_dir = (s->home->path() / "shots").string();
      const auto active = ui->store.active_tab_id();
      const auto* tab = active ? ui->store.tab(*active) : nullptr;
      auto found = active ? ui->tab_browsers.find(*active) : ui->tab_browsers.end();
      // The two lookups are tested first because the later tests and the lines below dereference
      // their results. The address is compared too: a tab that is idle but not yet on the long
      // page must not count as loaded.
      if (tab == nullptr || found == ui->tab_browsers.end() || tab->loading || tab->url != s->url)
        return false;
      s->tab_id = tab->id;
      s->browser = found->second;
      return true;
    }, 60s);
    if (!loaded)
      throw std::runtime_error("the page did not load");
    return s;
  }();
  return *made;
}

void BM_FullPageScreenshotDirect(benchmark::State& bench) {
  Setup& s = setup();
  for (auto _ : bench) {
    const auto start = std::chrono::steady_clock::now();
    auto target = orbitnest::cdp::find_page_target_ws(
        s.port, s.browser->get_host()->get_dev_tools_target_id());
    // Stays 0 if the target is not found, the connection fails or no picture comes back, so one
    // check after the clock covers all these cases.
    std::size_t bytes = 0;
    if (target) {
      if (auto session = orbitnest::cdp::CdpSession::connect(*target)) {
        if (auto png = session->capture_screenshot_png(true))
          bytes = png->size();
      }
    }
    // The session has gone out of scope by now, so closing it is part of the measured time.
    const auto end = std::chrono::steady_clock::now();
    bench.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (bytes == 0)
      bench.SkipWithError("no picture");
  }
}

void BM_FullPageScreenshotCommand(benchmark::State& bench) {
  Setup& s = setup();
  for (auto _ : bench) {
    // Rows from earlier iterations stay in the list, so the end is recognised by growth: with 2
    // rows present, the wait lasts until there is a third.
    const std::size_t rows = mac::ui_for_id(s.window_id)->take()->downloads.size();
    const auto start = std::chrono::steady_clock::now();
    mac::capture_screenshot(s.tab_id, true);
    const bool done = testing::run_loop_until(
        [&] { return mac::ui_for_id(s.window_id)->take()->downloads.size() > rows; }, 30s);
    const auto end = std::chrono::steady_clock::now();
    bench.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!done)
      bench.SkipWithError("no screenshot row");
  }
}

class PdfDone final : public cef::PdfPrintCallback {
 public:
  void on_pdf_print_finished(const std::string&, bool ok) override { result = ok ? 1 : -1; }
  // 0 while waiting, 1 for a written PDF, -1 for a failure. Atomic, so the callback may arrive on
  // another thread than the one polling it.
  std::atomic<int> result{0};
};

void BM_PdfExportDirect(benchmark::State& bench) {
  Setup& s = setup();
  int round = 0;
  for (auto _ : bench) {
    const auto path = s.home->path() / fmt::format("direct{}.pdf", ++round);
    auto done = std::make_shared<PdfDone>();
    cef::PdfPrintSettings settings;
    settings.print_background = true;
    const auto start = std::chrono::steady_clock::now();
    s.browser->get_host()->print_to_pdf(path.string(), settings, done);
    const bool finished = testing::run_loop_until([&] { return done->result != 0; }, 60s);
    const auto end = std::chrono::steady_clock::now();
    bench.SetIterationTime(std::chrono::duration<double>(end - start).count());
    // Separates the two ways to fail: no callback within 60 seconds, or a callback that reported
    // failure.
    if (!finished || done->result < 0)
      bench.SkipWithError("no PDF");
  }
}

void BM_PdfExportCommand(benchmark::State& bench) {
  Setup& s = setup();
  int round = 0;
  for (auto _ : bench) {
    // Needs a name not used before: the wait below recognises the end by the file's size, and an
    // older file there would end it at once.
    const auto path = s.home->path() / fmt::format("command{}.pdf", ++round);
    // Set up before the command, which asks for the target through a save panel, and again in each
    // iteration because it answers only the next panel. The path is captured by value, so the
    // answer does not depend on this scope.
    appkit::NSApplication::shared().modal_script().answer_next_save_panel(
        [path](appkit::NSSavePanel& panel) {
          panel.url = appkit::NSURL::file_url_with_path(path.string());
          return appkit::NSModalResponseOK;
        });
    const auto start = std::chrono::steady_clock::now();
    mac::save_tab_as_pdf(s.tab_id);
    // The engine writes the whole file at once, when its reply is in.
    const bool finished = testing::run_loop_until(
        [&] {
          std::error_code error;
          // For a file that does not exist yet, file_size returns the largest uintmax_t value,
          // which is above 0; only the error test keeps the wait going then.
          return std::filesystem::file_size(path, error) > 0 && !error;
        },
        60s);
    const auto end = std::chrono::steady_clock::now();
    bench.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!finished)
      bench.SkipWithError("no PDF");
  }
}

}  // namespace

// Manual time reports just the spans given to SetIterationTime, and the fixed 10 iterations give
// both paths equal work. By the 1.2 goal, a direct path of 500 ms allows the command 600 ms.
BENCHMARK(BM_FullPageScreenshotDirect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FullPageScreenshotCommand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PdfExportDirect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PdfExportCommand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Written out in place of BENCHMARK_MAIN because the window and engine must be taken down after
// the benchmarks.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Leaving here needs no teardown: the engine starts only when the first benchmark calls setup().
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  mac::close_window_by_id(mac::ACTIVE_WINDOW_ID);
  // Closing finishes while the loop runs, and Chromium's embedding framework requires its browsers
  // to be gone before shutdown, hence the wait between the two.
  testing::run_loop_until([] { return mac::no_windows_open(); }, 20s);
  cef::shutdown();
  return 0;
}
