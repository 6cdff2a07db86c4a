#pragma once

// Loads a page in a one-off headless Chromium and gives the document as it stands after the
// page's scripts ran (Chromium's --dump-dom). For tests of scripts the browser puts into pages.

#include <string>

#include "tests/support/temp_dir.h"

namespace orbitnest::testing {

// The page is written into `dir`, which also holds the browser's profile. Scripts get up to
// five seconds of virtual time, so timers and frame loads finish before the dump. An empty
// text when the browser could not be run.
std::string dump_dom_with_chromium(const TempDir& dir, const std::string& html);

}  // namespace orbitnest::testing
