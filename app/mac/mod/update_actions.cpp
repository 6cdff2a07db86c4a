#include "app/mac/mod/update_actions.h"

namespace orbitnest::mac {

void update_toolbar_action(appkit::NSObject*) {}

}  // namespace orbitnest::mac
