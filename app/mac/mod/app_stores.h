#pragma once

// The stores that exist once per application rather than once per window, held on the main
// thread: loaded at UI start-up or on first use, and saved by whoever changes them.

#include <optional>
#include <utility>

#include "core/monitor/page_monitor_store.h"
#include "core/omnibar_calc/fx_rates.h"
#include "core/persistence/archived_tabs_store.h"
#include "core/persistence/session_preset_store.h"
#include "core/power/boost_store.h"
#include "core/reading_list/reading_list_store.h"
#include "core/vault/bytes.h"
#include "core/vault/vault_store.h"

namespace orbitnest::mac {

inline thread_local std::optional<reading_list::ReadingListStore> READING_LIST;
inline thread_local std::optional<persistence::ArchivedTabsStore> ARCHIVED_TABS;
inline thread_local std::optional<monitor::PageMonitorStore> PAGE_MONITORS;
inline thread_local std::optional<persistence::SessionPresetStore> SESSION_PRESETS;
inline thread_local std::optional<vault::VaultStore> VAULT;
// The vault key once it was read.
inline thread_local std::optional<vault::MasterKey> VAULT_KEY;
inline thread_local std::optional<power::BoostStore> BOOSTS;
inline thread_local std::optional<omnibar_calc::FxRateCache> FX_RATES;

// Runs `use` on the archived tabs, loading them first when they are not loaded yet.
template <typename F>
decltype(auto) with_archived_tabs(F&& use) {
  if (!ARCHIVED_TABS)
    ARCHIVED_TABS = persistence::ArchivedTabsStore::load();
  return std::forward<F>(use)(*ARCHIVED_TABS);
}

// Runs `use` on the session presets, loading them first when they are not loaded yet.
template <typename F>
decltype(auto) with_session_presets(F&& use) {
  if (!SESSION_PRESETS)
    SESSION_PRESETS = persistence::SessionPresetStore::load();
  return std::forward<F>(use)(*SESSION_PRESETS);
}

// Empties every store of this thread (tests).
void reset_app_stores_for_testing();

}  // namespace orbitnest::mac
