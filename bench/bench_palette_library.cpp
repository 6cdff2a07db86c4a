// The command palette and the sidebar's library lists at full stores (1,500 history entries,
// 2,000 bookmarks in folders, 200 open tabs, 20 workflows and 20 session presets, a full reading
// list, archive and download list):
// - one keystroke in the palette's field until its ranked rows are shown again: the key event
//   through the application, the field editor and the palette's delegate, the tabs of the
//   window gathered, the ranking and the rebuilt, placed panel;
// - one refresh of the sidebar while a library section is shown, for each section, with its list
//   rebuilt from the stores (the tab list, section 0, for comparison).
// The goal for both is a median of at most 2 ms.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/mac/command_palette/command_palette_view.h"
#include "app/mac/mod/action_target.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/palette_commands.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "platform/appkit/appkit.h"
#include "platform/appkit/draw/display.h"
#include "platform/user_dirs/user_dirs.h"

namespace {

namespace mac = orbitnest::mac;
namespace appkit = orbitnest::appkit;
namespace persistence = orbitnest::persistence;

// Joins two of the 14 words and a number from 0 to 40, as in "newsdocs7.com". Hosts can repeat.
// The upper bound 13 is the last index of `words`, so it has to change with the list.
std::string site(std::mt19937& random) {
  static const char* words[] = {"news", "docs", "github", "mail", "shop", "wiki", "blog",
                                "forum", "cloud", "maps", "video", "music", "photo", "travel"};
  std::uniform_int_distribution<int> word(0, 13), number(0, 40);
  return std::string(words[word(random)]) + words[word(random)] + std::to_string(number(random)) +
         ".com";
}

// Replaces or tops up each store the palette and the sidebar read. The generator has a fixed seed,
// so every run with the same standard library ranks and lists the same data. The window must
// already exist, since the tabs go into its active space.
void fill_window(mac::BrowserUi& ui) {
  std::mt19937 random(7);
  std::vector<std::string> hosts;
  // A pool of 400 hosts is drawn first and then shared, so the 2,000 bookmarks average about five
  // to a host and one typed word matches many rows.
  for (int i = 0; i < 400; ++i)
    hosts.push_back(site(random));
  std::uniform_int_distribution<std::size_t> pick(0, hosts.size() - 1);
  static const char* folders[] = {"", "Work", "Reading", "Dev", "Research", "Travel", ""};
  ui.bookmarks.entries.clear();
  ui.history.entries.clear();
  // The folder cycles with `i % 7`: bookmarks 1, 8 and 15 land in "Work". The index in the address
  // and title keeps every entry distinct even where hosts repeat.
  for (int i = 0; i < 2000; ++i) {
    const std::string& host = hosts[pick(random)];
    ui.bookmarks.entries.push_back({"https://" + host + "/page" + std::to_string(i),
                                    "Bookmark " + std::to_string(i) + " about " + host, 0,
                                    folders[i % 7]});
  }
  for (int i = 0; i < 1500; ++i) {
    const std::string& host = hosts[pick(random)];
    // The third field cycles from 1 to 9, and the last falls by one per entry, so entry 0 carries
    // the largest value and the list runs in descending order.
    ui.history.entries.push_back({"https://" + host + "/visit" + std::to_string(i),
                                  "Visited page " + std::to_string(i) + " on " + host,
                                  static_cast<std::uint64_t>(i % 9 + 1), 1'700'000'000'000u - i});
  }
  // Counts the tabs the active space already has, so a window that opened with one gets 199 more
  // and the total stays at 200.
  while (ui.store.tabs_in_active_space().size() < 200)
    ui.store.create_tab(std::nullopt, "https://" + hosts[pick(random)] + "/", false);
  ui.workflows.entries.clear();
  for (int i = 0; i < 20; ++i)
    ui.workflows.entries.push_back({"wf" + std::to_string(i), "Workflow " + std::to_string(i) + " summarize news",
                                    "Do step " + std::to_string(i)});
  for (int i = 0; i < 200; ++i) {
    ui.downloads.push_back({"file" + std::to_string(i) + ".zip", "/tmp/x", static_cast<std::uint32_t>(i + 1),
                            100, true, false, false, false});
  }
  mac::with_session_presets([&](persistence::SessionPresetStore& presets) {
    presets.entries.clear();
    for (int i = 0; i < 20; ++i)
      presets.entries.push_back({"Preset " + std::to_string(i), 0, {{"https://" + hosts[i] + "/", "T"}}});
  });
  // `emplace` builds a fresh list in place of whatever was held, so no clearing is needed before
  // the 300 entries go in.
  mac::READING_LIST.emplace();
  for (int i = 0; i < 300; ++i) {
    mac::READING_LIST->entries.push_back({.id = "rl_1_" + std::to_string(i + 1),
                                          .url = "https://" + hosts[pick(random)] + "/a",
                                          .title = "Article " + std::to_string(i),
                                          .domain = hosts[pick(random)],
                                          .excerpt = "The first lines of the article",
                                          .read = i % 2 == 0});
  }
  // Entries go in through `archive()` instead of being pushed directly, so the list holds what the
  // store itself makes of 500 calls.
  mac::with_archived_tabs([&](persistence::ArchivedTabsStore& archived) {
    archived.entries.clear();
    for (int i = 0; i < 500; ++i)
      archived.archive(1, "Personal", "https://" + hosts[pick(random)] + "/old", "Old tab");
  });
}

// Sends one key-down through the shared application, the route a real key takes, and returns once
// `send_event` does. Both character fields get the same text, as for a key without modifiers. The
// event holds a plain pointer to `window`, which must stay alive during the call.
void press(appkit::NSWindow& window, std::string characters, std::uint16_t key_code = 0) {
  appkit::NSEvent event;
  event.type = appkit::NSEventType::key_down;
  event.window = &window;
  event.key_code = key_code;
  event.characters = characters;
  event.characters_ignoring_modifiers = characters;
  appkit::NSApplication::shared().send_event(event);
}

// Takes samples in seconds and reports milliseconds. `nth_element` only puts the middle value in
// place, which is cheaper than sorting but leaves the caller's samples reordered. With an even
// count it picks the upper middle: of four samples, the third smallest. Without samples no counter
// is set.
void record_median(benchmark::State& bench, std::vector<double>& samples) {
  if (samples.empty())
    return;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  bench.counters["median_ms"] = samples[samples.size() / 2] * 1000;
}

// A window with full stores in a home of its own; `run` gets its id.
template <typename Run>
void with_full_window(Run&& run) {
  ::setenv(appkit::draw::kHeadlessVariable, "1", 1);
  ::unsetenv(appkit::draw::kWindowPngDirVariable);
  // `mkdtemp` writes the unique name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char folder_template[] = "/tmp/orbitnest-bench-palette-XXXXXX";
  const std::filesystem::path home = ::mkdtemp(folder_template);
  {
    // The inner block ends the override before the folder is removed. The override also has to
    // come before the window is created, so that the window starts in the temporary home.
    orbitnest::user_dirs::ScopedHomeOverride override_home(home);
    mac::create_browser_window(false, std::nullopt, false);
    const mac::WindowId id = mac::all_window_ids().at(0);
    // The handle from `take()` is a temporary that ends with this statement, so `run` can take its
    // own.
    fill_window(*mac::ui_for_id(id)->take());
    run(id);
    mac::close_window_by_id(id);
  }
  std::filesystem::remove_all(home);
}

// Types the words of one string letter by letter, so the samples cover queries from one letter
// ("t") to eight ("bookmark"). One pass is 40 timed keystrokes, after which the string starts
// again.
void BM_PaletteKeystrokeToRowsShown(benchmark::State& bench) {
  with_full_window([&](mac::WindowId id) {
    mac::toggle_command_palette();
    appkit::Ref<appkit::NSWindow> panel;
    appkit::Ref<appkit::NSTextField> field;
    {
      // The handle lives only in this block. The keystrokes below run the application's own
      // handlers, so just the panel and the field are carried out of it.
      auto ui = mac::ui_for_id(id)->take();
      panel = ui->command_palette->window;
      field = ui->command_palette->field;
    }
    const std::string typed = "toggle split news workflow preset tab bookmark";
    std::vector<double> samples;
    std::size_t next = 0;
    for (auto _ : bench) {
      // Runs before the clock starts, so emptying the field isn't timed. After "toggle", `next` is
      // 6, a space: the field is cleared and `next` becomes 7, the "s" of "split". At the end of
      // the string it returns to 0.
      if (next == typed.size() || typed[next] == ' ') {
        field->set_string_value("");
        next = next == typed.size() ? 0 : next + 1;
      }
      const auto start = std::chrono::steady_clock::now();
      press(*panel, std::string(1, typed[next++]));
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      bench.SetIterationTime(seconds);
      samples.push_back(seconds);
    }
    record_median(bench, samples);
    // The row count belongs to the last keystroke only, so it depends on where in the string the
    // iterations stopped.
    bench.counters["rows"] = static_cast<double>(mac::ui_for_id(id)->take()->palette_items.size());
  });
}

// Gathers the inputs once, before the loop, so the samples cover `refresh()` alone and not the
// collecting of downloads or tabs.
void BM_LibraryRefresh(benchmark::State& bench) {
  const auto section = static_cast<std::uint8_t>(bench.range(0));
  with_full_window([&](mac::WindowId id) {
    auto ui = mac::ui_for_id(id)->take();
    // The section is set on the window as well as in the inputs below, which keeps the two in
    // agreement.
    ui->sidebar_section = section;
    const auto downloads = ui->download_list_items();
    // Dereferenced directly, which relies on `fill_window` having gone through the archive store
    // first.
    const auto& archived = *mac::ARCHIVED_TABS;
    mac::sidebar::SidebarRefreshInputs in;
    in.section = section;
    in.spaces = ui->store.spaces;
    in.active_space_id = ui->store.active_space_id;
    in.bookmarks = ui->bookmarks.entries;
    in.history = ui->history.entries;
    in.downloads = downloads;
    in.reading_list = mac::READING_LIST->entries;
    in.archived = archived.entries;
    const auto tabs = ui->store.tabs_in_active_space();
    // Copies pointers, not tabs. They refer to the store's own entries, so the store's tabs must
    // stay unchanged while the loop runs.
    std::vector<const orbitnest::state::TabMeta*> tab_order(tabs.begin(), tabs.end());
    in.tabs = tab_order;
    const auto& palette = mac::theme::Palette::for_mode(ui->config.theme_mode);
    std::vector<double> samples;
    for (auto _ : bench) {
      const auto start = std::chrono::steady_clock::now();
      ui->sidebar->refresh(ui->action_target, palette, in);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      bench.SetIterationTime(seconds);
      samples.push_back(seconds);
    }
    record_median(bench, samples);
  });
}

}  // namespace

// Manual time makes the library report the measured seconds passed to `SetIterationTime`, leaving
// out the clearing of the field and the bookkeeping around each keystroke.
BENCHMARK(BM_PaletteKeystrokeToRowsShown)->UseManualTime()->Unit(benchmark::kMicrosecond);
// 0 the tab list, 1 bookmarks, 2 history, 3 downloads, 4 reading list, 5 archived tabs.
BENCHMARK(BM_LibraryRefresh)->DenseRange(0, 5)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
