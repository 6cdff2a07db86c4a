#pragma once

// The general pasteboard, the workspace and the main bundle. The pasteboard keeps what it was
// given; the workspace records the requests it got, since nothing behind it acts on them here.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/foundation.h"

namespace orbitnest::appkit {

inline constexpr std::string_view NSPasteboardTypeString = "public.utf8-plain-text";
inline constexpr std::string_view NSPasteboardTypePNG = "public.png";

class NSPasteboard : public NSObject {
 public:
  static NSPasteboard& general_pasteboard();
  NSPasteboard();

  // Empties the pasteboard; returns the new change count.
  int64_t clear_contents();
  bool set_string(std::string_view text, std::string_view type);
  bool set_data(std::vector<uint8_t> data, std::string_view type);
  std::optional<std::string> string_for_type(std::string_view type) const;
  std::optional<std::vector<uint8_t>> data_for_type(std::string_view type) const;
  int64_t change_count() const { return change_count_; }
  std::vector<std::string> types() const;

 private:
  std::map<std::string, std::vector<uint8_t>, std::less<>> contents_;
  int64_t change_count_ = 0;
};

class NSWorkspace : public NSObject {
 public:
  static NSWorkspace& shared_workspace();
  NSWorkspace();

  struct DefaultApplicationRequest {
    std::string application_path;
    std::string url_scheme;
  };

  // `setDefaultApplicationAtURL:toOpenURLsWithScheme:completionHandler:`. The handler is called
  // with no error once the request is recorded.
  void set_default_application_at_url(const NSURL& application, std::string_view scheme,
                                      const std::function<void(std::optional<std::string> error)>& completion);
  const std::vector<DefaultApplicationRequest>& default_application_requests() const {
    return default_application_requests_;
  }
  void clear_records() { default_application_requests_.clear(); }

 private:
  std::vector<DefaultApplicationRequest> default_application_requests_;
};

class NSBundle : public NSObject {
 public:
  static NSBundle& main_bundle();
  NSBundle();
  // The folder of the running executable, as for an executable outside an application bundle.
  const std::string& bundle_path() const { return path_; }
  NSURL bundle_url() const { return NSURL::file_url_with_path(path_); }

 private:
  std::string path_;
};

}  // namespace orbitnest::appkit
