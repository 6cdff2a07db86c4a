#pragma once

// The toolbar's update pill. Main thread only.

namespace orbitnest::appkit {
class NSObject;
}  // namespace orbitnest::appkit

namespace orbitnest::mac {

void update_toolbar_action(appkit::NSObject* sender);

}  // namespace orbitnest::mac
