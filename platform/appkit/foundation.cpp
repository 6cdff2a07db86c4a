#include "platform/appkit/foundation.h"

#include <fmt/format.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "platform/appkit/menu.h"
#include "platform/appkit/runtime.h"
#include "platform/appkit/view.h"

namespace orbitnest::appkit {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

std::string percent_encode_path(std::string_view path) {
  std::string out;
  for (unsigned char c : path) {
    if (is_unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

NSRect intersection(const NSRect& a, const NSRect& b) {
  const double x = std::max(a.x, b.x);
  const double y = std::max(a.y, b.y);
  const double max_x = std::min(a.max_x(), b.max_x());
  const double max_y = std::min(a.max_y(), b.max_y());
  if (max_x <= x || max_y <= y) return {};
  return {x, y, max_x - x, max_y - y};
}

std::string to_string(const NSRect& rect) {
  return fmt::format("({}, {}, {}, {})", rect.x, rect.y, rect.width, rect.height);
}

std::string to_string(NSPoint point) {
  return fmt::format("({}, {})", point.x, point.y);
}

NSObject::NSObject() : isa_(&runtime::toolkit_class("NSObject")) {}

NSObject::~NSObject() = default;

const std::string& NSObject::class_name() const {
  return isa_->name;
}

bool NSObject::is_kind_of_class(std::string_view name) const {
  return isa_->is_subclass_of(name);
}

bool NSObject::responds_to_selector(std::string_view selector) const {
  return isa_->has_selector(selector);
}

void NSObject::perform_action(const Selector&, NSObject*) {}

std::optional<int64_t> tag_of(const NSObject* sender) {
  if (const auto* view = dynamic_cast<const NSView*>(sender)) return view->tag();
  if (const auto* item = dynamic_cast<const NSMenuItem*>(sender)) return item->tag();
  return std::nullopt;
}

NSURL NSURL::file_url_with_path(std::string_view path) {
  NSURL url;
  url.is_file_ = true;
  url.path_ = std::string(path);
  url.absolute_ = "file://" + percent_encode_path(path);
  return url;
}

NSURL NSURL::url_with_string(std::string_view text) {
  NSURL url;
  url.absolute_ = std::string(text);
  const auto scheme_end = text.find("://");
  if (scheme_end != std::string_view::npos) {
    const auto path_start = text.find('/', scheme_end + 3);
    url.path_ = path_start == std::string_view::npos ? "" : std::string(text.substr(path_start));
    url.is_file_ = text.substr(0, scheme_end) == "file";
  }
  return url;
}

bool is_main_thread() {
  // On Linux the main thread's id is the process id.
  return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

}  // namespace orbitnest::appkit
