#pragma once

// Recorded requests and the decisions expected for them: the corpus the shield's agreement
// check and its benchmark run on. The request file holds one JSON object per line,
// {"frameUrl", "url", "cpt"}, optionally gzip-compressed; the decision file one character
// per request (one per line, or all on one line): "1" blocked, "0" checked and passed,
// "-" not checked.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace orbitnest::filters {
class Engine;
}

namespace orbitnest::adblock {

struct RecordedRequest {
  std::string frame_url;
  std::string url;
  // The shield's resource type text ("xhr", "other", ...), mapped from the recorder's name.
  std::string type;
};

// "fetch" and "xmlhttprequest" are "xhr"; "texttrack", "manifest" and other names the shield
// does not know are "other".
std::string shield_resource_type(std::string_view recorded_type);

// The whole file, unpacked when it is gzip-compressed.
Result<std::string> read_possibly_gzipped_file(const std::filesystem::path& path);

Result<std::vector<RecordedRequest>> load_recorded_requests(const std::filesystem::path& path);
// One of '1', '0', '-' per request.
Result<std::string> load_expected_decisions(const std::filesystem::path& path);

struct Agreement {
  std::size_t requests = 0;
  std::size_t checked = 0;
  std::size_t agreed = 0;
  std::size_t blocked = 0;
  std::size_t expected_blocked = 0;
  // Line numbers (0-based) where the decision differs from the expected one.
  std::vector<std::size_t> disagreements;
};

// The decision for each request as the shield takes it without allow-list or switch, against
// the expected one. Fails when the two files do not have the same number of lines.
Result<Agreement> compare_decisions(const filters::Engine& engine, const std::vector<RecordedRequest>& requests,
                                    const std::string& expected);

}  // namespace orbitnest::adblock
