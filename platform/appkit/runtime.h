#pragma once

// The class side of the Objective-C run time: classes defined by name at run time, with their
// superclass, adopted protocols, method names and instance-variable size, each registered once
// per process. The toolkit's own classes ("NSView", "NSButton", ...) are in the same registry,
// so `isKindOfClass:` and `respondsToSelector:` work by name across both.
//
// A C++ class that stands for a run-time class asks for it with `ensure_class` in its
// constructor; the first request registers it, later ones (and requests for a name somebody else
// registered first) get the class already there. Any thread; registration is serialised.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/foundation.h"

namespace orbitnest::appkit::runtime {

struct ClassInfo {
  std::string name;
  const ClassInfo* superclass = nullptr;
  std::vector<std::string> protocols;
  // Methods defined by this class, in registration order.
  std::vector<Selector> selectors;
  std::size_t ivar_bytes = 0;

  bool is_subclass_of(std::string_view class_name) const;
  // This class or a superclass defines the method.
  bool has_selector(std::string_view selector) const;
  bool conforms_to(std::string_view protocol) const;
};

struct ClassDefinition {
  std::string name;
  std::string superclass;
  std::vector<std::string> protocols;
  std::vector<Selector> selectors;
  std::size_t ivar_bytes = 0;
};

// Registers the class unless one of that name exists, and returns the class of that name. The
// superclass must be registered or be one of the toolkit's classes. Protocols that are not
// registered are left out, as the run time only adopts protocols it knows.
const ClassInfo& ensure_class(const ClassDefinition& definition);
// One of the toolkit's own classes ("NSObject", "NSView", ...), registered on first use.
const ClassInfo& toolkit_class(std::string_view name);
// `objc_getClass`: none when no class of that name is registered.
const ClassInfo* find_class(std::string_view name);

// `objc_getProtocol` and protocol registration.
void register_protocol(std::string_view name);
bool protocol_exists(std::string_view name);

}  // namespace orbitnest::appkit::runtime
