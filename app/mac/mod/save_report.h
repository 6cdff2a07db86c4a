#pragma once

// The one way a save's result reaches the user: a store that could not be saved is told of in a
// window ("Bookmarks could not be saved: <reason>") once for each reason, until it saves again.
// Its data stays in memory meanwhile, and the next change saves it again. Any thread.

#include <string_view>

#include "platform/base/result.h"

namespace orbitnest::mac {

// The stores, named as the user knows them.
inline constexpr std::string_view kBookmarksStore = "Bookmarks";
inline constexpr std::string_view kHistoryStore = "History";
inline constexpr std::string_view kSessionStore = "Session";
inline constexpr std::string_view kSettingsStore = "Settings";
inline constexpr std::string_view kReadingListStore = "Reading List";
inline constexpr std::string_view kArchivedTabsStore = "Archived Tabs";
inline constexpr std::string_view kSessionPresetsStore = "Session presets";
inline constexpr std::string_view kPasswordsStore = "Passwords";
inline constexpr std::string_view kBoostsStore = "Boosts";
inline constexpr std::string_view kWorkflowsStore = "Workflows";
inline constexpr std::string_view kPageMonitorsStore = "Page monitors";

// Tells the user of a failed save in the target window, as a status toast, once the main
// thread's loop runs (the caller may hold a window); says nothing of a success, or of a failure
// already told for the same reason since the store last saved.
void report_save(std::string_view store, const Result<void>& result);

// Forgets every failure told (tests).
void forget_save_failures_for_testing();

}  // namespace orbitnest::mac
