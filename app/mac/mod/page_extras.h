#pragma once

// Commands on the active page served by the vault, the assistant and the reading list. Main
// thread only.

namespace orbitnest::mac {

// Fills a saved login into the active page.
void autofill_login_active_tab();
// Asks the assistant to translate the active page.
void translate_page_with_ai();
// Saves the active page to the reading list with its offline copies.
void save_active_tab_to_reading_list();

}  // namespace orbitnest::mac
