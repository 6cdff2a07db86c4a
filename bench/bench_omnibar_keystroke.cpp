// One keystroke in a browser window's omnibar until its suggestion list is shown again, at full
// stores (1,500 history entries, 2,000 bookmarks, 200 open tabs): the key event through the
// application, the field editor and the omnibar's delegate, the calculator, the ranked rows and
// the rebuilt, placed list window. The goal is a median of at most 2 ms per keystroke. A second
// run adds the next display pass, which records every visible window's drawing (the browser
// window and the list) and hands the changed ones to a presenter that keeps nothing.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/omnibar_commands.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/omnibar_suggestions_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "platform/appkit/appkit.h"
#include "platform/appkit/draw/display.h"
#include "platform/user_dirs/user_dirs.h"

namespace {

namespace mac = orbitnest::mac;
namespace appkit = orbitnest::appkit;

std::string site(std::mt19937& random) {
  static const char* words[] = {"news", "docs", "github", "mail", "shop", "wiki", "blog",
                                "forum", "cloud", "maps", "video", "music", "photo", "travel",
                                "bank", "school", "games", "code", "food", "sport"};
  static const char* tlds[] = {".com", ".org", ".net", ".io", ".dev", ".co.uk", ".de"};
  std::uniform_int_distribution<int> word(0, 19), tld(0, 6), number(0, 40);
  return std::string(words[word(random)]) + words[word(random)] + std::to_string(number(random)) +
         tlds[tld(random)];
}

std::string page(std::mt19937& random, const std::string& host) {
  std::uniform_int_distribution<int> depth(0, 3), id(0, 99999);
  std::string url = (id(random) % 5 ? "https://www." : "https://") + host + "/";
  for (int i = depth(random); i > 0; --i) url += "section" + std::to_string(id(random) % 50) + "/";
  if (id(random) % 3 == 0) url += "?id=" + std::to_string(id(random));
  return url;
}

// A window of the headless toolkit with full stores, its omnibar focused.
void fill_window(mac::BrowserUi& ui) {
  std::mt19937 random(42);
  std::vector<std::string> hosts;
  for (int i = 0; i < 400; ++i) hosts.push_back(site(random));
  std::uniform_int_distribution<std::size_t> pick(0, hosts.size() - 1);
  std::uniform_int_distribution<int> visits(1, 80);
  ui.bookmarks.entries.clear();
  ui.history.entries.clear();
  for (int i = 0; i < 2000; ++i) {
    const std::string& host = hosts[pick(random)];
    ui.bookmarks.entries.push_back(
        {page(random, host), "Bookmark " + std::to_string(i) + " about " + host, 0, ""});
  }
  for (int i = 0; i < 1500; ++i) {
    const std::string& host = hosts[pick(random)];
    ui.history.entries.push_back({page(random, host),
                                  "Visited page " + std::to_string(i) + " on " + host,
                                  static_cast<std::uint64_t>(visits(random)),
                                  1'700'000'000'000u - i});
  }
  while (ui.store.tabs_in_active_space().size() < 200)
    ui.store.create_tab(std::nullopt, page(random, hosts[pick(random)]), false);
}

void press(appkit::NSWindow& window, std::string characters, std::uint16_t key_code = 0) {
  appkit::NSEvent event;
  event.type = appkit::NSEventType::key_down;
  event.window = &window;
  event.key_code = key_code;
  event.characters = characters;
  event.characters_ignoring_modifiers = characters;
  appkit::NSApplication::shared().send_event(event);
}

// Takes each frame and shows it nowhere.
class DiscardingPresenter : public appkit::draw::WindowPresenter {
 public:
  void present(appkit::NSWindow&, const appkit::draw::DisplayList& list) override {
    benchmark::DoNotOptimize(&list);
  }
};

void keystrokes(benchmark::State& bench, bool with_display_pass) {
  // Frames go to the discarding presenter only, never to a desktop or image files.
  ::setenv(appkit::draw::kHeadlessVariable, "1", 1);
  ::unsetenv(appkit::draw::kWindowPngDirVariable);
  auto presenter = std::make_shared<DiscardingPresenter>();
  if (with_display_pass)
    appkit::draw::Display::shared().add_presenter(presenter);
  char folder_template[] = "/tmp/orbitnest-bench-omnibar-XXXXXX";
  const std::filesystem::path home = ::mkdtemp(folder_template);
  {
    orbitnest::user_dirs::ScopedHomeOverride override_home(home);
    mac::create_browser_window(false, std::nullopt, false);
    const mac::WindowId id = mac::all_window_ids().at(0);
    appkit::Ref<appkit::NSWindow> window;
    appkit::Ref<appkit::NSTextField> field;
    {
      auto ui = mac::ui_for_id(id)->take();
      fill_window(*ui);
      window = ui->window;
      field = ui->toolbar->omnibar_field;
    }
    mac::focus_omnibar();

    // Words typed one letter at a time, as a user starts an address or a search.
    const std::string typed = "github docs 12*7 news wiki shop";
    std::vector<double> samples;
    std::size_t next = 0;
    std::size_t rows = 0;
    for (auto _ : bench) {
      if (next == typed.size() || typed[next] == ' ') {
        field->set_string_value("");
        next = next == typed.size() ? 0 : next + 1;
      }
      const auto start = std::chrono::steady_clock::now();
      press(*window, std::string(1, typed[next++]));
      if (with_display_pass)
        appkit::draw::Display::shared().display_pass();
      const auto end = std::chrono::steady_clock::now();
      const double seconds = std::chrono::duration<double>(end - start).count();
      bench.SetIterationTime(seconds);
      samples.push_back(seconds);
      rows += mac::ui_for_id(id)->take()->omnibar_suggestions.size();
    }
    if (!samples.empty()) {
      std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
      bench.counters["median_ms"] = samples[samples.size() / 2] * 1000;
      bench.counters["rows"] = static_cast<double>(rows) / static_cast<double>(samples.size());
    }
    mac::close_window_by_id(id);
  }
  if (with_display_pass)
    appkit::draw::Display::shared().remove_presenter(presenter.get());
  std::filesystem::remove_all(home);
}

void BM_OmnibarKeystrokeToSuggestionsShown(benchmark::State& bench) { keystrokes(bench, false); }
void BM_OmnibarKeystrokeAndDisplayPass(benchmark::State& bench) { keystrokes(bench, true); }

}  // namespace

BENCHMARK(BM_OmnibarKeystrokeToSuggestionsShown)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OmnibarKeystrokeAndDisplayPass)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
