/*
 * Holds the fixed table of built-in browser commands and turns it into palette rows. The table is
 * compile-time data made of views into string literals, and builtin_commands copies it into new,
 * owning items on each call. A row's position decides how ties are shown, while its code alone
 * tells the executor what to run, so the two can be changed only under different rules: rows may
 * be moved, codes may not.
 */
#include <array>

#include "core/commands/palette.h"

namespace orbitnest::commands {
namespace {

// The members stand in the order in which the table's braces fill them, so reordering them would
// mix up texts that all have the same type.
struct BuiltinRow {
  // Each code from 0 to 48 occurs once in the table; a new command needs an unused one.
  std::uint8_t code;
  // Both title and subtitle are searched, so a change of wording changes which queries find the
  // row and how high it scores.
  std::string_view title;
  std::string_view subtitle;
  // Empty when the command has no shortcut to show. The text is a label only and binds no key
  // here.
  std::string_view shortcut;
  // Not unique: "sidebar.left", for example, serves codes 5 and 6, so an icon cannot identify a
  // command.
  std::string_view icon;
};

// Row order is the ranking's tie order; from row 19 on it differs from the code order. The
// codes are what the palette's executor dispatches on and must never be renumbered.
constexpr std::array<BuiltinRow, kBuiltinCommandCount> kBuiltins{{
    {0, "New Tab", "Command", "Cmd+T", "plus"},
    {1, "New Window", "Command", "Cmd+N", "macwindow.badge.plus"},
    {2, "New Private Window", "Command", "Cmd+Shift+N", "eye.slash"},
    {3, "Toggle Split View", "View", "Cmd+Shift+\\", "rectangle.split.2x1"},
    {4, "Swap Split Panes", "View", "", "arrow.left.arrow.right"},
    {5, "Toggle Sidebar", "View", "Cmd+\\", "sidebar.left"},
    {6, "Layout: Left Sidebar", "Appearance", "", "sidebar.left"},
    {7, "Layout: Top Tabs (Chrome)", "Appearance", "", "rectangle.topthird.inset.filled"},
    {8, "Layout: Right Sidebar", "Appearance", "", "sidebar.right"},
    {9, "Switch Sidebar / Tab Bar Layout", "Appearance", "", "rectangle.3.group"},
    {10, "Show / Hide Bookmarks Bar", "View", "Cmd+Shift+B", "star"},
    {11, "Toggle Agent Drawer", "AI", "Cmd+Shift+A", "terminal"},
    {12, "Switch Carbon / Paper Theme", "Appearance", "", "circle.lefthalf.filled"},
    {13, "Toggle Shield for Current Site", "Privacy", "", "shield"},
    {14, "Toggle AI On / Off", "AI", "", "cpu"},
    {15, "Show History", "Library", "Cmd+Y", "clock"},
    {16, "Show Bookmarks", "Library", "Cmd+Shift+O", "star.fill"},
    {17, "Show Downloads", "Library", "Cmd+Shift+J", "arrow.down.circle"},
    {18, "Open Browser Settings", "Preferences", "Cmd+,", "gearshape"},
    {32, "Import Bookmarks & History", "Chrome / Arc / Safari", "", "square.and.arrow.down"},
    {19, "Reopen Closed Tab", "Tab", "Cmd+Shift+T", "arrow.uturn.left"},
    {20, "Copy Current URL", "Navigation", "Cmd+Shift+C", "link"},
    {21, "Mute / Unmute Tab Audio", "Tab", "Cmd+M", "speaker.slash"},
    {25, "Toggle Reader Mode", "Page", "Cmd+Shift+R", "doc.plaintext"},
    {26, "Translate Page with AI", "AI", "", "character.bubble"},
    {27, "Autofill Login from Vault", "Passwords", "Cmd+Shift+L", "key.fill"},
    {22, "Print Page...", "File", "Cmd+P", "printer"},
    {23, "Save Page as PDF...", "File", "Cmd+Shift+S", "doc.richtext"},
    {24, "View Page Source", "Developer", "Cmd+Opt+U", "chevron.left.forwardslash.chevron.right"},
    {29, "Sleep Inactive Tabs", "Tab", "", "moon.zzz"},
    {30, "Close Other Tabs", "Tab", "", "xmark.square"},
    {28, "Clear Browsing Data...", "Privacy", "", "trash.slash"},
    {31, "Clear Browsing History", "Privacy", "", "trash"},
    {33, "Screenshot Visible Area", "Capture", "Cmd+Opt+S", "camera"},
    {34, "Screenshot Full Page", "Capture", "Cmd+Opt+Shift+S", "camera.viewfinder"},
    {35, "Save to Reading List", "Reading List", "", "book"},
    {36, "Show Reading List", "Library", "Cmd+Shift+E", "books.vertical"},
    {37, "Toggle Picture-in-Picture", "Media", "Cmd+Opt+P", "pip.enter"},
    {38, "Auto-Group Tabs by Domain", "Tabs", "", "rectangle.3.group"},
    {39, "Inspect Site Cookies & Storage", "Privacy", "", "internaldrive"},
    {40, "Monitor Current Page for Changes", "AI", "", "bell.badge"},
    {41, "Generate Strong Password", "Passwords", "", "key.radiowaves.forward"},
    {42, "Set orbitnest as Default Browser", "System", "", "macwindow"},
    {43, "Sync Profile to Folder Now", "Sync", "", "arrow.triangle.2.circlepath"},
    {44, "Search Tabs Across Spaces", "Tabs (@tabs)", "Cmd+Shift+K", "magnifyingglass"},
    {45, "Clean Duplicate Tabs", "Tabs", "", "doc.on.doc"},
    {46, "Save Current Session as Preset...", "Session", "", "square.stack.3d.up"},
    {47, "Show Archived Tabs", "Library", "", "archivebox"},
    {48, "Check for Updates", "Application", "", "arrow.triangle.2.circlepath"},
}};

}  // namespace

std::vector<PaletteItem> builtin_commands() {
  std::vector<PaletteItem> items;
  // The table's length comes from kBuiltinCommandCount. A surplus row does not compile, but a
  // missing one would be filled with empty texts and code 0, so the count and the rows must change
  // together.
  items.reserve(kBuiltins.size());
  for (const auto& row : kBuiltins) {
    // The action carries the row's code, not its index: the row at index 19 runs code 32, and the
    // next one code 19. The strings are copies, so the palette can move them out without touching
    // the table.
    items.push_back({std::string(row.title), std::string(row.subtitle), std::string(row.shortcut),
                     std::string(row.icon), Builtin{row.code}});
  }
  return items;
}

}  // namespace orbitnest::commands
