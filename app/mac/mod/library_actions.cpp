#include "app/mac/mod/library_actions.h"

namespace orbitnest::mac {

void clear_history_action(appkit::NSObject*) {}
void open_bookmark_by_index_action(appkit::NSObject*) {}
void delete_bookmark_by_index_action(appkit::NSObject*) {}
void open_history_by_index_action(appkit::NSObject*) {}
void delete_history_by_index_action(appkit::NSObject*) {}
void open_download_by_id_action(appkit::NSObject*) {}
void toggle_pause_download_action(appkit::NSObject*) {}
void cancel_download_action(appkit::NSObject*) {}
void open_bookmark_folder_menu_action(appkit::NSObject*) {}
void move_bookmark_to_folder_action(appkit::NSObject*) {}
void start_add_bookmark_action(appkit::NSObject*) {}
void edit_bookmark_by_index_action(appkit::NSObject*) {}
void commit_bookmark_editor_action(appkit::NSObject*) {}
void cancel_bookmark_editor_action(appkit::NSObject*) {}
void open_reading_list_entry_action(appkit::NSObject*) {}
void toggle_reading_list_read_action(appkit::NSObject*) {}
void delete_reading_list_entry_action(appkit::NSObject*) {}
void restore_archived_tab_action(appkit::NSObject*) {}
void delete_archived_tab_action(appkit::NSObject*) {}
void clear_archived_tabs_action(appkit::NSObject*) {}

}  // namespace orbitnest::mac
