// The lists of the library sections: bookmarks by folder, history, downloads, the reading list
// and the archived tabs, each narrowed by the filter, or a card saying why nothing shows.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/mac/sidebar/chrome_styles.h"
#include "app/mac/sidebar/library_filter.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "app/mac/sidebar/tab_context_menu.h"
#include "core/keys/shortcut_label.h"
#include "core/persistence/archived_tabs_store.h"
#include "core/persistence/bookmark_store.h"
#include "core/persistence/history_store.h"
#include "core/persistence/url_helpers.h"
#include "core/reading_list/reading_list_store.h"
#include "platform/appkit/menu.h"
#include "platform/base/text.h"

namespace orbitnest::mac::sidebar {

using namespace appkit;

namespace {

// History rows are all built at once, not as the list scrolls, so this bounds the work of a
// refresh. It counts matches, not entries looked at: a filter still finds an entry far down the
// history.
constexpr std::size_t kHistoryRowLimit = 100;
// Both the height begin_list gives the list and the step add_row takes use this pitch, so the last
// row ends inside the list.
constexpr double kRowPitch = 48;
constexpr double kHeaderPitch = 22;

// Only the bytes A-Z change. The bytes of a multi-byte UTF-8 character all lie outside that range
// and pass through whole.
char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the field is folded here, so the query must come from library_query; a capital left in it
// would match nothing. The query "git" is found in "The GitHub" at start 4, where G, i and t fold
// to its three characters.
bool folded_contains(std::string_view field, std::string_view query) {
  if (query.size() > field.size())
    return false;
  for (std::size_t start = 0; start + query.size() <= field.size(); ++start) {
    std::size_t k = 0;
    while (k < query.size() && fold(field[start + k]) == query[k])
      ++k;
    if (k == query.size())
      return true;
  }
  return false;
}

// The card texts of one section: no_data for a section that holds nothing at all, no_match for one
// whose entries the filter hides.
struct EmptyTexts {
  // "{}" stands for `shortcut`, shown in the desktop's keys.
  std::string_view no_data;
  std::string_view no_match;
  std::string_view shortcut;
};

// Indexed by section number, so the order must follow the cases of build_library_list. Entry 0 is
// blank because refresh sends the tabs section to build_tab_list instead.
constexpr EmptyTexts kEmptyTexts[] = {
    {},
    {"No bookmarks yet. Press {} on any page to save it.", "No matching bookmarks.", "Cmd+D"},
    {"No browsing history yet. Visit any site and it will appear here.",
     "No matching history entries."},
    {"No downloads in this session yet.", "No matching downloads."},
    {"No saved articles yet. Click Save or press {} on any page.", "No matching saved articles.",
     "Cmd+Shift+E"},
    {"No archived tabs yet. Enable Auto-Archive in Settings -> General or right-click a tab to "
     "archive it.",
     "No matching archived tabs."},
};

// The indexes of the entries that match, in order, at most `limit` of them.
template <typename Entries, typename Matches>
std::vector<std::size_t> matching(const Entries& entries, Matches matches,
                                  std::size_t limit = static_cast<std::size_t>(-1)) {
  // The indexes count in the full list, not among the matches. Rows use them as tags, so the third
  // bookmark keeps tag 2 even when the filter leaves it as the only row.
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < entries.size() && found.size() < limit; ++i) {
    if (matches(entries[i]))
      found.push_back(i);
  }
  return found;
}

std::string visits_text(std::uint64_t count) {
  return count == 1 ? std::string("1 visit") : fmt::format("{} visits", count);
}

// Builds the right-click menu of one bookmark row. `index` is the bookmark's place in the full
// list and `folder` its trimmed folder. Root and the named folders share one action and one tag,
// so only the item itself tells the chosen folder.
Ref<NSMenu> bookmark_menu(const Ref<NSObject>& target, std::size_t index,
                          std::string_view folder, const std::vector<std::string>& folders) {
  const auto tag = static_cast<std::int64_t>(index);
  auto menu = NSMenu::create("BookmarkMenu");
  // Otherwise AppKit would decide by itself, from the target and action, which items are enabled.
  menu->autoenables_items = false;
  menu->add_item(make_ctx_menu_item("Edit Bookmark...", Selector("editBookmarkByIndexAction:"),
                                    target, tag, true));
  auto move = NSMenuItem::create("Move to Folder", std::nullopt, "");
  auto submenu = NSMenu::create("Folders");
  submenu->autoenables_items = false;
  auto root = make_ctx_menu_item("Root", Selector("moveBookmarkToFolderAction:"), target, tag, true);
  root->state = folder.empty() ? NSControlStateValueOn : NSControlStateValueOff;
  submenu->add_item(root);
  submenu->add_item(NSMenuItem::separator_item());
  for (const std::string& name : folders) {
    auto item = make_ctx_menu_item(name, Selector("moveBookmarkToFolderAction:"), target, tag, true);
    // The comparison is exact. The names include the trimmed folder of each bookmark, so a
    // bookmark in a folder gets one checked item here, and one without a folder has only Root
    // checked.
    item->state = name == folder ? NSControlStateValueOn : NSControlStateValueOff;
    submenu->add_item(item);
  }
  move->submenu = submenu;
  menu->add_item(move);
  menu->add_item(NSMenuItem::separator_item());
  menu->add_item(make_ctx_menu_item("Delete Bookmark", Selector("deleteBookmarkByIndexAction:"),
                                    target, tag, true));
  return menu;
}

}  // namespace

// A filter of nothing but white space becomes an empty query, which library_matches lets through
// for each entry.
std::string library_query(std::string_view filter) {
  std::string query(text::trim(filter));
  for (char& c : query)
    c = fold(c);
  return query;
}

// Each field is searched on its own, so a query cannot match across the end of a title and the
// start of an address.
bool library_matches(std::string_view query, std::initializer_list<std::string_view> fields) {
  if (query.empty())
    return true;
  return std::ranges::any_of(fields, [&](std::string_view field) {
    return folded_contains(field, query);
  });
}

// Names in use are told apart by case, suggestions are not. Folders "dev ", "Dev" and "" give
// "dev" and "Dev", then "Work", "Reading" and "Research"; the suggested "Dev" is dropped because a
// name already equals it when folded.
std::vector<std::string> bookmark_menu_folders(std::span<const persistence::BookmarkEntry> bookmarks) {
  std::vector<std::string> folders;
  for (const persistence::BookmarkEntry& bookmark : bookmarks) {
    const std::string_view name = text::trim(bookmark.folder);
    if (!name.empty() && std::ranges::find(folders, name) == folders.end())
      folders.emplace_back(name);
  }
  for (std::string_view suggested : {"Work", "Reading", "Dev", "Research"}) {
    const std::string lower = text::to_ascii_lower(suggested);
    const bool taken = std::ranges::any_of(
        folders, [&](const std::string& name) { return text::to_ascii_lower(name) == lower; });
    if (!taken)
      folders.emplace_back(suggested);
  }
  return folders;
}

// Fills the empty list view with the rows of one section. It relies on refresh having removed the
// old subviews and laid the sidebar out, since the widths and the least height come from the
// scroll view's frame. The section must be below kSectionCount, because it indexes the card texts.
// Each case picks its matches, calls begin_list with their number and then adds the rows from the
// top.
void SidebarView::build_library_list(const Ref<NSObject>& target, const theme::Palette& palette,
                                     const SidebarRefreshInputs& content) {
  const theme::Palette& p = palette;
  const std::string query = library_query(content.filter);
  const NSRect visible = list_scroll->frame();
  // A narrow or not yet sized scroll view still gets a 200-wide list. At 250 visible points W is
  // 250 and R is 246.
  const double W = std::max(visible.width, 200.0);
  const double R = std::max(W - 4, 120.0);
  const EmptyTexts& empty = kEmptyTexts[content.section];

  // Sizes the list for the rows, or shows the card when there are none.
  auto begin_list = [&](std::size_t rows, std::size_t data_size, double extra = 0) {
    // The size of the unfiltered data chooses the text: no entries at all shows no_data, entries
    // without a match show no_match. The false return tells the caller to stop.
    if (rows == 0) {
      const std::string no_data =
          empty.shortcut.empty()
              ? std::string(empty.no_data)
              : fmt::format(fmt::runtime(empty.no_data), keys::shortcut_label(empty.shortcut));
      render_library_empty_card(p, data_size == 0 ? no_data : std::string(empty.no_match));
      return false;
    }
    // Three rows without headers need 48 * 3 + 8 = 152 points. A shorter list is stretched to the
    // visible height, so it fills the scroll view.
    list_view->set_frame(
        {0, 0, W, std::max(kRowPitch * static_cast<double>(rows) + extra + 8, visible.height)});
    return true;
  };
  // Rows stack down the list at one pitch, each as wide as the list.
  double y = 0;
  // Overwrites the row's width and y, so callers leave both unset. The returned view lets the
  // bookmarks case attach a menu.
  auto add_row = [&](LibraryRow row) {
    row.width = R;
    row.y = y;
    Ref<NSView> view = build_library_row(target, p, row);
    list_view->add_subview(view);
    y += kRowPitch;
    return view;
  };

  switch (content.section) {
    case 1: {
      const auto& bookmarks = content.bookmarks;
      const std::vector<std::size_t> matches = matching(bookmarks, [&](const auto& b) {
        return library_matches(query, {b.title, b.url, b.folder});
      });
      // Handled before the grouping, because groups.front() below needs at least one group, and so
      // at least one match.
      if (matches.empty()) {
        begin_list(0, bookmarks.size());
        return;
      }
      // Made from all bookmarks, not just the matches, so the menu offers folders that the filter
      // hides at the moment.
      const std::vector<std::string> folders = bookmark_menu_folders(bookmarks);
      // Groups: the root first when a match has no folder, then the folders in order of use.
      std::vector<std::string_view> groups;
      // The root group is the empty name and goes in first, whatever place its bookmarks have
      // among the matches.
      const bool has_root = std::ranges::any_of(
          matches, [&](std::size_t i) { return text::trim(bookmarks[i].folder).empty(); });
      if (has_root)
        groups.emplace_back();
      for (std::size_t i : matches) {
        const std::string_view folder = text::trim(bookmarks[i].folder);
        if (!folder.empty() && std::ranges::find(groups, folder) == groups.end())
          groups.push_back(folder);
      }
      // A lone root group shows as a plain list without a header; a lone named folder still gets
      // one, so its name can be seen.
      const bool headers = groups.size() >= 2 || !groups.front().empty();
      // Headers add their own height: three matches in two groups need 48 * 3 + 22 * 2 + 8 = 196
      // points. The result can be ignored, as there is at least one match here.
      begin_list(matches.size(), bookmarks.size(),
                 headers ? kHeaderPitch * static_cast<double>(groups.size()) : 0);
      for (std::string_view group : groups) {
        // Gathered before the header is made, which shows their number. The count covers the
        // matches, not the whole folder.
        std::vector<std::size_t> members;
        for (std::size_t i : matches) {
          if (text::trim(bookmarks[i].folder) == group)
            members.push_back(i);
        }
        if (headers) {
          const std::string label = group.empty()
                                        ? fmt::format("Root ({})", members.size())
                                        : fmt::format("{} ({})", group, members.size());
          list_view->add_subview(one_line_label({8, y + 2, R - 16, 16}, label, p.text_secondary,
                                                11, NSFontWeight::semibold));
          // Headers move the same y that add_row uses, so the group's first row starts right under
          // its header.
          y += kHeaderPitch;
        }
        for (std::size_t i : members) {
          const auto& b = bookmarks[i];
          const std::string domain = persistence::format_domain(b.url);
          Ref<NSView> row = add_row({.symbol = "star.fill",
                                     .tint = p.accent,
                                     .title = b.title,
                                     .subtitle = domain,
                                     .tooltip = b.url,
                                     .action = Selector("openBookmarkByIndexAction:"),
                                     .tag = static_cast<std::int64_t>(i),
                                     .remove = RowButton{"xmark", Selector("deleteBookmarkByIndexAction:"),
                                                         static_cast<std::int64_t>(i), "Remove"}});
          row->menu = bookmark_menu(target, i, text::trim(b.folder), folders);
        }
      }
      return;
    }
    case 2: {
      const auto& history = content.history;
      const std::vector<std::size_t> shown = matching(
          history, [&](const auto& h) { return library_matches(query, {h.title, h.url}); },
          kHistoryRowLimit);
      if (!begin_list(shown.size(), history.size()))
        return;
      for (std::size_t i : shown) {
        const auto& h = history[i];
        const std::string subtitle =
            fmt::format("{} | {}", persistence::format_domain(h.url), visits_text(h.visit_count));
        add_row({.symbol = "clock",
                 .tint = p.text_secondary,
                 .title = h.title,
                 .subtitle = subtitle,
                 .tooltip = h.url,
                 .action = Selector("openHistoryByIndexAction:"),
                 .tag = static_cast<std::int64_t>(i),
                 .remove = RowButton{"xmark", Selector("deleteHistoryByIndexAction:"),
                                     static_cast<std::int64_t>(i), "Remove"}});
      }
      return;
    }
    case 3: {
      // Given newest first; shown oldest on top.
      std::vector<const DownloadListItem*> shown;
      // The pointers lead into content.downloads, so they hold only as long as that list stays
      // unchanged, which covers this call.
      for (auto it = content.downloads.rbegin(); it != content.downloads.rend(); ++it) {
        if (library_matches(query, {it->name}))
          shown.push_back(&*it);
      }
      if (!begin_list(shown.size(), content.downloads.size()))
        return;
      for (const DownloadListItem* d : shown) {
        // Downloads are tagged by id, not by position, so the reversed order does not matter to
        // the actions.
        const auto id = static_cast<std::int64_t>(d->id);
        LibraryRow row{.symbol = "arrow.down.circle",
                       .tint = d->in_progress ? p.accent : p.text_secondary,
                       .title = d->name,
                       .subtitle = d->status,
                       .tooltip = "Click to reveal in Finder",
                       .action = Selector("openDownloadByIdAction:"),
                       .tag = id};
        // Only a running download gets the two buttons; a finished one can just be revealed.
        // Pausing and resuming send the same toggle action, and the paused flag picks only the
        // symbol and the tooltip.
        if (d->in_progress) {
          row.secondary = d->paused ? RowButton{"play.fill", Selector("togglePauseDownloadAction:"),
                                                id, "Resume Download"}
                                    : RowButton{"pause.fill", Selector("togglePauseDownloadAction:"),
                                                id, "Pause Download"};
          row.remove = RowButton{"xmark", Selector("cancelDownloadAction:"), id, "Cancel Download"};
        }
        add_row(row);
      }
      return;
    }
    case 4: {
      const auto& entries = content.reading_list;
      // The address is searched too although the row shows it only in its tooltip, so a row can
      // match by text that is not visible in it.
      const std::vector<std::size_t> shown = matching(entries, [&](const auto& e) {
        return library_matches(query, {e.title, e.url, e.domain, e.excerpt});
      });
      if (!begin_list(shown.size(), entries.size()))
        return;
      for (std::size_t i : shown) {
        const auto& e = entries[i];
        const auto tag = static_cast<std::int64_t>(i);
        // Builds the subtitle in parts: the read mark, the domain, then a dash and the excerpt. A
        // blank excerpt adds no dash.
        std::string subtitle = (e.read ? "[Read] " : "") + e.domain;
        if (const std::string_view excerpt = text::trim(e.excerpt); !excerpt.empty())
          subtitle += fmt::format(" - {}", excerpt);
        const std::string tooltip = fmt::format("Open offline archive: {}", e.url);
        add_row({.symbol = e.read ? "book.closed" : "book.fill",
                 .tint = e.read ? p.text_secondary : p.accent,
                 .title = e.title,
                 .subtitle = subtitle,
                 .tooltip = tooltip,
                 .action = Selector("openReadingListEntryAction:"),
                 .tag = tag,
                 .secondary = e.read ? RowButton{"circle", Selector("toggleReadingListReadAction:"),
                                                 tag, "Mark Unread"}
                                     : RowButton{"checkmark.circle",
                                                 Selector("toggleReadingListReadAction:"), tag,
                                                 "Mark Read"},
                 .remove = RowButton{"xmark", Selector("deleteReadingListEntryAction:"), tag,
                                     "Remove from Reading List"}});
      }
      return;
    }
    case 5: {
      const auto& entries = content.archived;
      const std::vector<std::size_t> shown = matching(entries, [&](const auto& e) {
        return library_matches(query, {e.title, e.url, e.space_name});
      });
      if (!begin_list(shown.size(), entries.size()))
        return;
      for (std::size_t i : shown) {
        const auto& e = entries[i];
        // Tagged by the entry's own id, unlike the bookmark, history and reading list rows, whose
        // tags are positions.
        const auto tag = static_cast<std::int64_t>(e.id);
        const std::string host = persistence::format_domain(e.url);
        // A blank space name leaves the host alone, without a separator.
        const std::string subtitle =
            text::trim(e.space_name).empty() ? host : fmt::format("{} | {}", e.space_name, host);
        const std::string tooltip = fmt::format("Restore archived tab: {}", e.url);
        add_row({.symbol = "archivebox",
                 .tint = p.text_secondary,
                 .title = e.title,
                 .subtitle = subtitle,
                 .tooltip = tooltip,
                 .action = Selector("restoreArchivedTabAction:"),
                 .tag = tag,
                 .remove = RowButton{"xmark", Selector("deleteArchivedTabAction:"), tag,
                                     "Delete from Archive"}});
      }
      return;
    }
    // Section 0 has no library list, so nothing is added.
    default:
      return;
  }
}

}  // namespace orbitnest::mac::sidebar
