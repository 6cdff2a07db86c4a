#pragma once

// The reading list on the window side: the one list of the process, clipping a tab's page into
// it over DevTools on a worker thread (the article coming back as a task, stored with its offline
// copies). Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/mac/mod/app_stores.h"
#include "platform/base/result.h"

namespace orbitnest::mac {

// Runs `use` on the reading list, loading it first when it is not loaded yet. `use` must not
// reach the list again.
template <typename F>
decltype(auto) with_reading_list(F&& use) {
  if (!READING_LIST)
    READING_LIST = reading_list::ReadingListStore::load();
  return std::forward<F>(use)(*READING_LIST);
}

// Clips the tab's page into the reading list; a page that cannot be recorded (new tab, internal
// or data address) is passed over without a word.
void save_tab_to_reading_list(std::uint64_t tab_id);

// What the clipping job brought back: the article stored with its offline copies and the window's
// sidebar opened on the reading list, or an alert with the reason: the job's
// outermost message.
struct ClippedPage {
  std::string url;
  std::string title;
  std::string excerpt;
  std::string markdown;
};
void store_clipped_page(std::uint64_t window_id, const Result<ClippedPage>& clipped);

// Writes the article's copies and records it; the stored entry or the error.
Result<reading_list::ReadingListEntry> finish_reading_list_clip(std::string_view url,
                                                                std::string_view title,
                                                                std::string_view excerpt,
                                                                std::string_view markdown, bool dark);

}  // namespace orbitnest::mac
