#include "app/mac/mod/settings_actions.h"

namespace orbitnest::mac {

void save_settings_ai_action(appkit::NSObject*) {}

}  // namespace orbitnest::mac
