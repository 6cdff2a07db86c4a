#pragma once

// The library sections' filter and the bookmark folder names their menus offer.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbitnest::persistence {
struct BookmarkEntry;
}

namespace orbitnest::mac::sidebar {

// The typed text trimmed, with A-Z folded to a-z.
std::string library_query(std::string_view filter);
// Whether `query` (as `library_query` made it) occurs in one of the fields folded the same way;
// other characters compare unchanged, so an accented capital never finds its small form. An
// empty query matches everything.
bool library_matches(std::string_view query, std::initializer_list<std::string_view> fields);

// The distinct trimmed folders of all bookmarks in order of first use, then "Work", "Reading",
// "Dev" and "Research", each unless a name equals it ignoring ASCII case.
std::vector<std::string> bookmark_menu_folders(std::span<const persistence::BookmarkEntry> bookmarks);

}  // namespace orbitnest::mac::sidebar
