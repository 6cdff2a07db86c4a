#include "app/mac/mod/site_info_commands.h"

namespace orbitnest::mac {

void toggle_site_adblock() {}

}  // namespace orbitnest::mac
