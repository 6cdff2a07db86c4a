#pragma once

// The downloads folder from the menus and the toolbar. Main thread only.

namespace orbitnest::mac {

// Reveals the newest download that has a file, else opens the download folder.
void open_downloads();

}  // namespace orbitnest::mac
