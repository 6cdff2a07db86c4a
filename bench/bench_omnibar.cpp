// What a user feels of the model and its stores: the omnibar suggestion list rebuilt on every
// keystroke over full stores (1,500 history entries, 2,000 bookmarks, 200 open tabs; it must
// stay well under one 16 ms frame), and a full history file saved after a page load.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/persistence/bookmark_store.h"
#include "core/persistence/history_store.h"
#include "core/persistence/omnibar_suggestions.h"
#include "core/state/browser_store.h"

namespace {

namespace persistence = orbitnest::persistence;
namespace state = orbitnest::state;

// Plausible addresses and titles: a few hundred sites, several pages each.
struct Stores {
  std::vector<persistence::BookmarkEntry> bookmarks;
  persistence::HistoryStore history;
  state::BrowserStore window;
  // Pointers into window's tabs, owned by window: a copy of Stores would still point at the tabs
  // of the store it was copied from.
  std::vector<const state::TabMeta*> tabs;
};

std::string site(std::mt19937& random) {
  static const char* words[] = {"news", "docs", "github", "mail", "shop", "wiki", "blog", "forum", "cloud", "maps",
                                "video", "music", "photo", "travel", "bank", "school", "games", "code", "food", "sport"};
  static const char* tlds[] = {".com", ".org", ".net", ".io", ".dev", ".co.uk", ".de"};
  // Both bounds are inclusive, so 19 and 6 are the last indexes of the 20 words and 7 endings;
  // change them with the arrays. A host such as docs + wiki + 12 + .com has the shape
  // BM_SuggestAddress types.
  std::uniform_int_distribution<int> word(0, 19), tld(0, 6), number(0, 40);
  return std::string(words[word(random)]) + words[word(random)] + std::to_string(number(random)) + tlds[tld(random)];
}

std::string page(std::mt19937& random, std::string host) {
  std::uniform_int_distribution<int> depth(0, 3), id(0, 99999);
  std::string url = (id(random) % 5 ? "https://www." : "https://") + host + "/";
  for (int i = depth(random); i > 0; --i) url += "section" + std::to_string(id(random) % 50) + "/";
  if (id(random) % 3 == 0) url += "?id=" + std::to_string(id(random));
  return url;
}

const Stores& full_stores() {
  // Built once, on the first call, and then shared by the benchmarks as const. Callers fetch it
  // before their timed loop, so the building is not measured.
  static const Stores stores = [] {
    Stores built;
    // The fixed seed gives the same stores on every run of one build, which keeps timings
    // comparable.
    std::mt19937 random(42);
    std::vector<std::string> hosts;
    for (int i = 0; i < 400; ++i) hosts.push_back(site(random));
    std::uniform_int_distribution<std::size_t> pick(0, hosts.size() - 1);
    std::uniform_int_distribution<int> visits(1, 80);
    for (int i = 0; i < 2000; ++i) {
      const std::string& host = hosts[pick(random)];
      built.bookmarks.push_back({page(random, host), "Bookmark " + std::to_string(i) + " about " + host, 0, ""});
    }
    // BM_LoadFullHistory expects kMaxHistoryEntries entries back from this history, so a count
    // below that limit would make it report a failed load.
    for (int i = 0; i < 1500; ++i) {
      const std::string& host = hosts[pick(random)];
      // Times fall by one per entry: entry 0 is the newest and entry 1499 has 1699999998501.
      built.history.entries.push_back({page(random, host), "Visited page " + std::to_string(i) + " on " + host,
                                       static_cast<std::uint64_t>(visits(random)), 1'700'000'000'000u - i});
    }
    for (int i = 0; i < 200; ++i) built.window.create_tab(std::nullopt, page(random, hosts[pick(random)]), false);
    // Taken after the last create_tab, so that the list covers the finished set of tabs.
    built.tabs = built.window.tabs_in_active_space();
    return built;
  }();
  return stores;
}

void suggest(benchmark::State& bench, const char* typed) {
  const Stores& stores = full_stores();
  for (auto _ : bench) {
    benchmark::DoNotOptimize(persistence::suggest_omnibar_with_options(
        typed, orbitnest::config::SearchEngine::Google, true, true, true, stores.bookmarks, stores.history.entries,
        stores.tabs, 6));
  }
}

void BM_SuggestOneLetter(benchmark::State& bench) { suggest(bench, "n"); }
// One of the 20 words in site(), drawn twice per host, so about 39 of the 400 hosts contain it (1
// - 0.95 * 0.95 = 9.75%).
void BM_SuggestWord(benchmark::State& bench) { suggest(bench, "github"); }
void BM_SuggestAddress(benchmark::State& bench) { suggest(bench, "docswiki12.com"); }
void BM_SuggestNoMatch(benchmark::State& bench) { suggest(bench, "quantum entanglement"); }
void BM_SuggestEmptyText(benchmark::State& bench) { suggest(bench, ""); }

void BM_RecordVisitFullHistory(benchmark::State& bench) {
  // A copy, because record_visit changes the history and the shared stores must stay as built for
  // the other benchmarks.
  persistence::HistoryStore history = full_stores().history;
  int i = 0;
  // Cycles through 3000 addresses, twice the starting entry count, on a host site() cannot
  // produce. The first 3000 visits are therefore all to new addresses; visit 3001 repeats number
  // 0.
  for (auto _ : bench) history.record_visit("https://visited.example/" + std::to_string(i++ % 3000), "Visited");
}

// The save after a page load: serialise, write a 0600 temporary file, flush it to disk and
// rename it over the old file.
void BM_SaveFullHistory(benchmark::State& bench) {
  // The process id keeps two runs at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("orbitnest-bench-" + std::to_string(::getpid()));
  const persistence::HistoryStore& history = full_stores().history;
  for (auto _ : bench) {
    if (!history.save_to(folder / "history.json")) bench.SkipWithError("save failed");
  }
  std::filesystem::remove_all(folder);
}

// Reading the full history file back, as a window does when it opens.
void BM_LoadFullHistory(benchmark::State& bench) {
  const auto folder = std::filesystem::temp_directory_path() / ("orbitnest-bench-load-" + std::to_string(::getpid()));
  const auto path = folder / "history.json";
  // An error reported before the loop keeps its body from running, and the folder is still removed
  // below.
  if (!full_stores().history.save_to(path)) bench.SkipWithError("save failed");
  for (auto _ : bench) {
    auto loaded = persistence::HistoryStore::load_from(path);
    // Checks the count as well, since a load that came back short would look fast.
    if (loaded.entries.size() != persistence::kMaxHistoryEntries) bench.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_SuggestOneLetter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SuggestWord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SuggestAddress)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SuggestNoMatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SuggestEmptyText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordVisitFullHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveFullHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFullHistory)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
