#pragma once

// Downloading the public filter lists into the data folder's "filter_lists" folder, where the
// shield's next reload picks them up. Blocking: call it on a worker thread.

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace orbitnest::adblock {

struct FilterListSource {
  std::string url;
  // The file name in the folder ("easylist.txt").
  std::string file_name;
};

// EasyList into "easylist.txt", then EasyPrivacy into "easyprivacy.txt".
const std::vector<FilterListSource>& public_filter_lists();

// Downloads the public lists into `filter_lists_dir()`; fails with "could not locate
// filter_lists directory" without a data folder.
Result<void> download_filter_lists();

// Downloads each source in order into `folder` (created with its parents): each body goes to
// "<file>.tmp" and is then renamed over the file. The first failure ends the download; lists
// already written stay, and nothing in the folder is ever deleted. A stop request of `stop` ends
// the download at once, as a failure.
Result<void> download_filter_lists_into(const std::filesystem::path& folder, const std::vector<FilterListSource>& sources,
                                        std::chrono::milliseconds timeout_per_request,
                                        const std::stop_token& stop = {});

}  // namespace orbitnest::adblock
