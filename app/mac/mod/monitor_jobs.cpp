#include "app/mac/mod/monitor_jobs.h"

namespace orbitnest::mac {

void check_all_page_monitors(bool) {}

}  // namespace orbitnest::mac
