#include "app/mac/mod/downloads_commands.h"

namespace orbitnest::mac {

void open_downloads() {}

}  // namespace orbitnest::mac
