#pragma once

// One network request as the request filter sees it, paused until the filter has decided.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orbitnest::cef {

enum class ResourceType {
  main_frame,
  sub_frame,
  stylesheet,
  script,
  image,
  font_resource,
  sub_resource,
  object,
  media,
  worker,
  shared_worker,
  prefetch,
  favicon,
  xhr,
  ping,
  service_worker,
  csp_report,
  plugin_resource,
  navigation_preload_main_frame,
  navigation_preload_sub_frame,
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

class Request {
 public:
  Request(std::string url,
          std::string method,
          HeaderList headers,
          ResourceType type,
          std::uint64_t identifier)
      : url_(std::move(url)),
        method_(std::move(method)),
        headers_(std::move(headers)),
        type_(type),
        identifier_(identifier) {}

  const std::string& get_url() const { return url_; }
  void set_url(const std::string& url) { url_ = url; }
  const std::string& get_method() const { return method_; }
  ResourceType get_resource_type() const { return type_; }
  std::uint64_t get_identifier() const { return identifier_; }

  // Header names compare ASCII case-insensitively.
  std::string get_header_by_name(const std::string& name) const;
  // Adds the header, or with `overwrite` replaces the value of one of that name.
  void set_header_by_name(const std::string& name, const std::string& value, bool overwrite);
  const HeaderList& get_header_map() const { return headers_; }
  void set_header_map(HeaderList headers) { headers_ = std::move(headers); }

 private:
  std::string url_;
  std::string method_;
  HeaderList headers_;
  ResourceType type_;
  std::uint64_t identifier_ = 0;
};

// The engine's name of a resource type, for logs: "main_frame", "image", ...
const char* resource_type_name(ResourceType type);

// How long one paused request waited on this side of the engine: from the moment the engine's
// pause reached this process until the answer was written back, the client's decision included.
using RequestAnswerObserver = std::function<void(std::chrono::nanoseconds waited)>;
// While set, called on the io thread for every answered pause; none by default. For benchmarks
// and diagnostics.
void set_request_answer_observer(RequestAnswerObserver observer);

}  // namespace orbitnest::cef
