#include "app/mac/mod/settings_actions.h"

namespace orbitnest::mac {}  // namespace orbitnest::mac
