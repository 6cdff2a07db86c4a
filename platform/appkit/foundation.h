#pragma once

// The Foundation part of the headless toolkit: references, selectors, geometry, the root object
// with its run-time class, notifications, URLs and the main-thread test.
//
// The toolkit stands in for AppKit on a machine without a display. Its classes are named after
// the AppKit classes they replace and keep the state a caller sets, readable back; the behaviour
// the window code relies on (coordinates, hit testing, events, key window, first responder, field
// editing, modal sessions) is simulated. Plain properties are public fields; anything with an
// effect is a method. All objects are reference counted (`Ref`) and belong to the main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orbitnest::appkit {

template <typename T>
using Ref = std::shared_ptr<T>;
template <typename T>
using WeakRef = std::weak_ptr<T>;

// An Objective-C selector by its exact name, such as "newTabAction:" or "moveDown:".
using Selector = std::string;

struct NSPoint {
  double x = 0;
  double y = 0;
  bool operator==(const NSPoint&) const = default;
};

struct NSSize {
  double width = 0;
  double height = 0;
  bool operator==(const NSSize&) const = default;
};

struct NSRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  NSPoint origin() const { return {x, y}; }
  NSSize size() const { return {width, height}; }
  double max_x() const { return x + width; }
  double max_y() const { return y + height; }
  bool is_empty() const { return width <= 0 || height <= 0; }
  // Half-open on the far edges, as AppKit's mouse-in-rect test.
  bool contains(NSPoint p) const { return p.x >= x && p.x < max_x() && p.y >= y && p.y < max_y(); }
  bool operator==(const NSRect&) const = default;
};

NSRect intersection(const NSRect& a, const NSRect& b);
// "(x, y, width, height)" with the shortest exact decimal of each number.
std::string to_string(const NSRect& rect);
std::string to_string(NSPoint point);

struct NSEdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  bool operator==(const NSEdgeInsets&) const = default;
};

namespace runtime {
struct ClassInfo;
}

// The root class. Each constructor of a class chain sets the object's run-time class, so the most
// derived one wins, as `isa` does.
class NSObject : public std::enable_shared_from_this<NSObject> {
 public:
  NSObject();
  virtual ~NSObject();
  NSObject(const NSObject&) = delete;
  NSObject& operator=(const NSObject&) = delete;

  const runtime::ClassInfo& objc_class() const { return *isa_; }
  const std::string& class_name() const;
  // `isKindOfClass:` by run-time class name.
  bool is_kind_of_class(std::string_view name) const;
  // True when the run-time class or one of its superclasses has a method of that name.
  bool responds_to_selector(std::string_view selector) const;

  // Runs the action method named `selector` with `sender`. Only called for selectors the object
  // responds to; an override handles its own selectors and passes the rest to its superclass.
  virtual void perform_action(const Selector& selector, NSObject* sender);

 protected:
  void set_objc_class(const runtime::ClassInfo& cls) { isa_ = &cls; }

 private:
  const runtime::ClassInfo* isa_;
};

// The object's tag when it has one (views, controls and menu items), as receivers read `[sender
// tag]`; none for a nil sender or an object without tags.
std::optional<int64_t> tag_of(const NSObject* sender);

struct NSNotification {
  std::string name;
  NSObject* object = nullptr;
  // NSTextMovement of an end-of-editing notification; 0 otherwise.
  int text_movement = 0;
};

// NSTextMovement values carried by the end-of-editing notifications.
inline constexpr int NSTextMovementOther = 0;
inline constexpr int NSTextMovementReturn = 0x10;
inline constexpr int NSTextMovementTab = 0x11;
inline constexpr int NSTextMovementBacktab = 0x12;
inline constexpr int NSTextMovementCancel = 0x17;

// A URL as AppKit hands it over: file URLs from paths, other URLs from their text.
class NSURL {
 public:
  static NSURL file_url_with_path(std::string_view path);
  static NSURL url_with_string(std::string_view text);

  const std::string& absolute_string() const { return absolute_; }
  // The decoded path of a file URL; for other URLs the text after the authority, undecoded.
  const std::string& path() const { return path_; }
  bool is_file_url() const { return is_file_; }
  bool operator==(const NSURL&) const = default;

 private:
  std::string absolute_;
  std::string path_;
  bool is_file_ = false;
};

// `[NSThread isMainThread]`: the thread that runs the process's `main`.
bool is_main_thread();

}  // namespace orbitnest::appkit
