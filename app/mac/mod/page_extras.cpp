#include "app/mac/mod/page_extras.h"

namespace orbitnest::mac {

void autofill_login_active_tab() {}
void translate_page_with_ai() {}
void save_active_tab_to_reading_list() {}

}  // namespace orbitnest::mac
