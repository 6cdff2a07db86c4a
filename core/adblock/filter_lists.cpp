/*
 * Fetches filter lists over HTTP and puts each into the folder as a whole file. The short entry
 * point finds the folder and passes the public lists to the general one, which creates the folder
 * and works through the sources in order. Status and content are tested before the disk is
 * touched, so a failed fetch leaves the earlier list in place.
 */
#include "core/adblock/filter_lists.h"

#include <system_error>

#include "core/adblock/ad_blocker.h"
#include "platform/base/text.h"
#include "platform/files/replace_file.h"
#include "platform/http/body_cap.h"
#include "platform/http/http.h"

namespace orbitnest::adblock {
namespace {

// A body read as text is capped; the lists are a few MiB.
constexpr std::size_t kMaxListBytes = 10 * 1024 * 1024;

Result<void> download_one(const std::filesystem::path& folder, const FilterListSource& source,
                          std::chrono::milliseconds timeout, const std::stop_token& stop) {
  http::Request request;
  request.url = source.url;
  request.timeout = timeout;
  request.stop = stop;
  request.max_body_bytes = kMaxListBytes;
  auto response = http::send(request);
  if (!response.has_value()) {
    if (http::failed_reading_body(response.error()))
      return std::move(response).error().context("failed reading filter list body from " + source.url);
    return std::move(response).error().context("failed to fetch filter list " + source.url);
  }
  // An error page also arrives as a response with a body; without this test it would replace the
  // list.
  if (!response->is_success())
    return Error("failed to fetch filter list " + source.url,
                 Error("HTTP status " + std::to_string(response->status)));
  if (text::trim(response->body).empty()) return Error("downloaded empty filter list from " + source.url);

  // Replaced in one step, so that the shield never reads half a list.
  if (const auto failure = files::replace_file(folder / source.file_name,
                                               folder / (source.file_name + ".tmp"), response->body,
                                               0644))
    return system_error(failure->errno_value);
  return {};
}

}  // namespace

// Built on the first call and kept until the process ends, so the returned reference stays valid.
const std::vector<FilterListSource>& public_filter_lists() {
  static const std::vector<FilterListSource> lists = {
      {"https://easylist.to/easylist/easylist.txt", "easylist.txt"},
      {"https://easylist.to/easylist/easyprivacy.txt", "easyprivacy.txt"},
  };
  return lists;
}

Result<void> download_filter_lists() {
  auto folder = filter_lists_dir();
  if (!folder) return Error("could not locate filter_lists directory");
  // The 15 seconds apply to each request, not to both together. No stop token is passed, so the
  // default one applies, which can never be triggered.
  return download_filter_lists_into(*folder, public_filter_lists(), std::chrono::seconds(15));
}

Result<void> download_filter_lists_into(const std::filesystem::path& folder, const std::vector<FilterListSource>& sources,
                                        std::chrono::milliseconds timeout_per_request,
                                        const std::stop_token& stop) {
  std::error_code error;
  // A folder that already exists is no error, and with `error` passed in a failure comes back as a
  // value instead of an exception.
  std::filesystem::create_directories(folder, error);
  if (error) return system_error(error.value());
  for (const FilterListSource& source : sources) OB_TRY(download_one(folder, source, timeout_per_request, stop));
  return {};
}

}  // namespace orbitnest::adblock
