/*
 * Turns three JSON layouts into one flat list of bookmarks by walking each tree recursively. The
 * parse functions read the text strictly and hand the root to their collect function, which
 * appends to the shared output vector. The current folder name travels down as a parameter and is
 * replaced, not extended, by a nested folder's name, so a bookmark keeps one name rather than a
 * path. Leaves of all three layouts pass through add_if_trackable, which filters them and fills in
 * missing titles. A missing or mistyped member counts as absent, not as an error.
 */
#include "core/importer/bookmark_formats.h"

#include <algorithm>

#include "core/persistence/url_helpers.h"
#include "platform/base/text.h"
#include "platform/json/json.h"

namespace orbitnest::importer {
namespace {

// The trimmed string member, or empty when it is missing or not a string.
std::string string_member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return std::string(text::trim(found->get_ref<const std::string&>()));
}

// The pointer leads into the object itself, so it is valid only while the parsed document lives
// unchanged. Null covers both a missing key and a value that is not an object.
const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

void add_if_trackable(std::string url, std::string title, const std::string& folder,
                      std::vector<ImportedBookmark>& out) {
  if (!persistence::is_trackable_url(url)) return;
  // The title must be filled from the address before the next line moves the address away.
  if (title.empty()) title = url;
  out.push_back({std::move(url), std::move(title), folder});
}

// Shared by the Chromium and Safari walkers: each passes itself as collect, which makes the
// recursion. Children are visited in array order, and a missing or non-array member ends that
// branch quietly.
void walk_children(const json::Value& node, std::string_view key, const std::string& folder,
                   std::vector<ImportedBookmark>& out,
                   void (*collect)(const json::Value&, const std::string&, std::vector<ImportedBookmark>&)) {
  const json::Value* children = member(node, key);
  if (!children || !children->is_array()) return;
  for (const auto& child : *children) collect(child, folder, out);
}

// The members of an object, in ascending byte order of their keys.
std::vector<std::pair<std::string, const json::Value*>> sorted_members(const json::Value& object) {
  // Keys are copied but values are only pointed to, so the object must outlive the result. Sorting
  // makes the order of the imported items independent of how the JSON type stores its members.
  std::vector<std::pair<std::string, const json::Value*>> members;
  for (const auto& [key, value] : object.items()) members.emplace_back(key, &value);
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return members;
}

}  // namespace

std::vector<ImportedBookmark> parse_chromium_bookmarks_json(std::string_view text, std::string_view root_label) {
  std::vector<ImportedBookmark> out;
  auto value = json::parse_strict(text);
  if (!value.has_value()) return out;
  const json::Value* roots = member(*value, "roots");
  if (!roots || !roots->is_object()) return out;
  for (const auto& [key, root] : sorted_members(*roots)) {
    std::string folder;
    if (key == "bookmark_bar")
      folder = "";
    else if (key == "other")
      folder = root_label.empty() ? "Other" : std::string(root_label);
    else if (key == "synced")
      folder = "Mobile";
    else
      folder = key;
    collect_chromium_bookmark_node(*root, folder, out);
  }
  return out;
}

void collect_chromium_bookmark_node(const json::Value& node, const std::string& folder,
                                    std::vector<ImportedBookmark>& out) {
  const std::string type = member(node, "type") && member(node, "type")->is_string()
                               ? member(node, "type")->get<std::string>()
                               : std::string();
  if (type == "url") {
    add_if_trackable(string_member(node, "url"), string_member(node, "name"), folder, out);
    return;
  }
  if (type == "folder") {
    const std::string name = string_member(node, "name");
    // The bookmarks bar and unnamed folders add no folder name of their own. With an empty
    // starting folder, a bookmark in bar > "Work" > "Clients" gets "Clients", and one directly in
    // the bar gets none.
    const bool keeps_parent = name.empty() || name == "Bookmarks Bar" || name == "Bookmarks bar";
    walk_children(node, "children", keeps_parent ? folder : name, out, &collect_chromium_bookmark_node);
    return;
  }
  // A node of another or no type is still searched for children, under the unchanged folder.
  walk_children(node, "children", folder, out, &collect_chromium_bookmark_node);
}

std::vector<ImportedBookmark> parse_safari_bookmarks_json(std::string_view text) {
  std::vector<ImportedBookmark> out;
  auto value = json::parse_strict(text);
  if (!value.has_value()) return out;
  collect_safari_node(*value, "", out);
  return out;
}

void collect_safari_node(const json::Value& node, const std::string& folder, std::vector<ImportedBookmark>& out) {
  const json::Value* type_member = member(node, "WebBookmarkType");
  const std::string type = type_member && type_member->is_string() ? type_member->get<std::string>() : std::string();
  if (type == "WebBookmarkTypeLeaf") {
    const json::Value* uri_dictionary = member(node, "URIDictionary");
    // A leaf keeps its title one level down in URIDictionary, in lower case, while a list has its
    // own "Title" member.
    std::string title = uri_dictionary ? string_member(*uri_dictionary, "title") : std::string();
    add_if_trackable(string_member(node, "URLString"), std::move(title), folder, out);
    return;
  }
  if (type == "WebBookmarkTypeList") {
    const std::string title = string_member(node, "Title");
    // These are Safari's built-in containers, not folders the user named, so their contents keep
    // the folder passed in.
    const bool keeps_parent = title.empty() || title == "Root" || title == "BookmarksBar" || title == "BookmarksMenu";
    walk_children(node, "Children", keeps_parent ? folder : title, out, &collect_safari_node);
    return;
  }
  walk_children(node, "Children", folder, out, &collect_safari_node);
}

std::vector<ImportedBookmark> parse_arc_sidebar_tabs_json(std::string_view text) {
  std::vector<ImportedBookmark> out;
  auto value = json::parse_strict(text);
  if (!value.has_value()) return out;
  collect_arc_items(*value, out);
  return out;
}

// Does not rely on where tabs sit in the file: it tests each object for data.tab and then searches
// all its members, "data" included. Items nested inside a matching one are therefore found too.
void collect_arc_items(const json::Value& value, std::vector<ImportedBookmark>& out) {
  if (value.is_array()) {
    for (const auto& element : value) collect_arc_items(element, out);
    return;
  }
  if (!value.is_object()) return;
  const json::Value* data = member(value, "data");
  const json::Value* tab = data && data->is_object() ? member(*data, "tab") : nullptr;
  if (tab && tab->is_object())
    add_if_trackable(string_member(*tab, "savedURL"), string_member(*tab, "savedTitle"), "Arc Tabs", out);
  for (const auto& [key, child] : sorted_members(value)) collect_arc_items(*child, out);
}

}  // namespace orbitnest::importer
