#include "app/mac/mod/update_checks.h"

namespace orbitnest::mac {

void trigger_update_check(bool) {}

}  // namespace orbitnest::mac
