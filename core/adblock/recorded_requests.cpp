/*
 * Loads recorded requests and expected decisions and compares the engine's answers with them. Both
 * loaders unpack the whole file into memory before they parse it. A request and its decision are
 * tied together only by position, so the order of both files matters. The comparison uses the
 * decision functions directly, and a request that fails their first test gets '-' without the
 * engine being asked.
 */
#include "core/adblock/recorded_requests.h"

#include <zlib.h>

#include <cerrno>
#include <fstream>

#include "core/adblock/decision.h"
#include "platform/json/json.h"

namespace orbitnest::adblock {

// The comparison is exact, so a name in another case becomes "other". "document" keeps its name,
// which later marks the request as a page navigation that is not checked.
std::string shield_resource_type(std::string_view recorded_type) {
  static constexpr std::string_view kKnown[] = {"document", "subdocument", "stylesheet", "script", "image",
                                                "font",     "object",      "media",      "xhr",    "ping"};
  if (recorded_type == "fetch" || recorded_type == "xmlhttprequest") return "xhr";
  for (std::string_view known : kKnown)
    if (known == recorded_type) return std::string(known);
  return "other";
}

Result<std::string> read_possibly_gzipped_file(const std::filesystem::path& path) {
  // zlib passes a file without a gzip header through unchanged, so plain and compressed files take
  // the same path.
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return Error("could not open " + path.string(), system_error(errno));
  std::string contents;
  char buffer[1 << 16];
  for (;;) {
    int read = gzread(file, buffer, sizeof buffer);
    if (read < 0) {
      int code = 0;
      // Copied into a string before `gzclose`, which frees the text that `gzerror` points to.
      std::string message = gzerror(file, &code);
      gzclose(file);
      return Error("could not read " + path.string(), Error(message));
    }
    if (read == 0) break;
    contents.append(buffer, static_cast<std::size_t>(read));
  }
  gzclose(file);
  return contents;
}

Result<std::vector<RecordedRequest>> load_recorded_requests(const std::filesystem::path& path) {
  std::string text = OB_TRY(read_possibly_gzipped_file(path));
  std::vector<RecordedRequest> requests;
  std::size_t start = 0;
  std::size_t line_number = 1;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.empty()) {
      auto value = json::parse_strict(line);
      if (!value.has_value())
        return std::move(value).error().context(path.filename().string() + " line " + std::to_string(line_number));
      RecordedRequest request;
      std::string recorded_type;
      json::ObjectReader reader(*value);
      reader.required("frameUrl", request.frame_url).required("url", request.url).required("cpt", recorded_type);
      if (auto r = reader.result(); !r.has_value())
        return std::move(r).error().context(path.filename().string() + " line " + std::to_string(line_number));
      request.type = shield_resource_type(recorded_type);
      requests.push_back(std::move(request));
    }
    // Empty lines are counted too, so the number in an error message is the line's real place in
    // the file, starting at 1.
    ++line_number;
  }
  return requests;
}

Result<std::string> load_expected_decisions(const std::filesystem::path& path) {
  std::string text = OB_TRY(read_possibly_gzipped_file(path));
  // One character per request, each on its own line or all in one run.
  std::string decisions;
  decisions.reserve(text.size());
  // Line breaks are skipped, so "1\n0\n-" and "10-" both give "10-". A stray character is an
  // error, because dropping it could hide a shift between decisions and requests.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '0' || c == '1' || c == '-') {
      decisions.push_back(c);
    } else if (c != '\n' && c != '\r') {
      return Error(path.filename().string() + ": unexpected character at byte " + std::to_string(i) +
                   ", expected 0, 1 or -");
    }
  }
  return decisions;
}

Result<Agreement> compare_decisions(const filters::Engine& engine, const std::vector<RecordedRequest>& requests,
                                    const std::string& expected) {
  if (requests.size() != expected.size())
    return Error(std::to_string(requests.size()) + " requests but " + std::to_string(expected.size()) +
                 " expected decisions");
  Agreement agreement;
  agreement.requests = requests.size();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const RecordedRequest& request = requests[i];
    // Stays '-' for an unchecked request. With decisions "1-1" against expected "1-0", `checked`
    // and `blocked` are 2, `expected_blocked` is 1, `agreed` is 2 and `disagreements` holds index
    // 2.
    char decision = '-';
    if (is_checked_request(request.url, request.type)) {
      ++agreement.checked;
      bool blocked = engine_blocks(engine, request.url, request_source(request.url, request.frame_url), request.type);
      decision = blocked ? '1' : '0';
      if (blocked) ++agreement.blocked;
    }
    if (expected[i] == '1') ++agreement.expected_blocked;
    if (decision == expected[i])
      ++agreement.agreed;
    else
      agreement.disagreements.push_back(i);
  }
  return agreement;
}

}  // namespace orbitnest::adblock
