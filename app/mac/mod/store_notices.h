#pragma once

// Telling the user, in a window, of the store files that loads found damaged or could not read:
// which file, and where the old copy of a damaged one is kept. Each file is told of once. Main
// thread only, except where said.

#include <string_view>

namespace orbitnest::mac {

inline constexpr std::string_view kStoreNoticeTitle = "Saved data could not be used";

// Shows every notice made since the last one in one alert over the target window: a line for
// each file. Nothing while no window is open (the notices wait for one) or while that alert is
// already up.
void show_store_file_notices();
// From now on every notice a load makes, on any thread, is shown as soon as the main thread's
// loop runs; notices made before are shown then too.
void watch_store_file_notices();

}  // namespace orbitnest::mac
