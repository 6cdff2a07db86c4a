#include "app/mac/mod/media_and_reader.h"

namespace orbitnest::mac {

void toggle_bookmark_active_tab() {}
void toggle_reader_mode_active_tab() {}
void autofill_login_active_tab() {}
void translate_page_with_ai() {}
void open_media_hub(appkit::NSView*) {}
void toggle_play_pause_media_tab(std::uint64_t) {}
void toggle_picture_in_picture(std::uint64_t) {}
void toggle_picture_in_picture_active() {}
void save_active_tab_to_reading_list() {}

}  // namespace orbitnest::mac
