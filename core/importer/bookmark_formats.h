#pragma once

// Readers for other browsers' bookmark files: Chromium's "Bookmarks" JSON (Chrome, Arc),
// Safari's "Bookmarks.plist" once converted to JSON, and Arc's "StorableSidebar.json". Each is
// a pure function from the file's text to bookmarks; text that does not read gives none, and
// only the members named here are looked at. Any thread.

#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json_fwd.h"

namespace orbitnest::importer {

struct ImportedBookmark {
  std::string url;
  std::string title;
  // One folder name, never a path; empty for no folder.
  std::string folder;

  friend bool operator==(const ImportedBookmark&, const ImportedBookmark&) = default;
};

// Roots in key order: "bookmark_bar" (no folder), "other" (the root label, "Other" when
// empty), "synced" ("Mobile"), any other root under its own key.
std::vector<ImportedBookmark> parse_chromium_bookmarks_json(std::string_view text, std::string_view root_label);
void collect_chromium_bookmark_node(const json::Value& node, const std::string& folder,
                                    std::vector<ImportedBookmark>& out);

std::vector<ImportedBookmark> parse_safari_bookmarks_json(std::string_view text);
void collect_safari_node(const json::Value& node, const std::string& folder, std::vector<ImportedBookmark>& out);

// Every saved tab of the sidebar, in the folder "Arc Tabs"; a tab found in several places is
// given once per place.
std::vector<ImportedBookmark> parse_arc_sidebar_tabs_json(std::string_view text);
void collect_arc_items(const json::Value& value, std::vector<ImportedBookmark>& out);

}  // namespace orbitnest::importer
