/*
 * Builds the controls of a 50-point strip once, then recolours, relabels and repositions them from
 * a snapshot of window values. The constructor creates and wires the views at provisional frames,
 * and layout gives them their working positions. The two later steps share state: refresh sets the
 * wants_ flags, the update pill's width and the downloads label's hidden state, and layout turns
 * these into positions. That is why refresh ends by calling layout, using the root's current frame
 * and the visibility layout last stored. Until layout has run once with real values, refresh works
 * from the constructor's frame and the field defaults.
 */
#include "app/mac/toolbar/toolbar_view.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "app/mac/window/chrome_styles.h"
#include "app/mac/window/factories.h"
#include "core/keys/shortcut_label.h"
#include "core/persistence/url_helpers.h"

namespace orbitnest::mac::toolbar {

using namespace appkit;
using config::SidebarPosition;
using window::HoverStyle;
using window::ObHoverButton;

namespace {

// Space left of each packed control, including the one between the Agent button and its first
// neighbour.
constexpr double kGap = 6;
// From the left inset to the omnibar box: the toggle and the three navigation buttons.
constexpr double kOmnibarOffset = 132;
// The Agent button never moves further left than this from the left inset.
constexpr double kMinAgentOffset = 286;

// Passes tag 0 to the factory for each symbol button; the fallback string goes along with the
// symbol name.
Ref<ObHoverButton> symbol_button(NSRect frame, std::string_view symbol, std::string_view fallback,
                                 const Ref<NSObject>& target, const char* action,
                                 double point_size, NSFontWeight weight, uint32_t tint,
                                 std::string_view tooltip) {
  auto button = window::make_symbol_button(frame, symbol, fallback, target, action, 0, point_size,
                                           weight, tint);
  // Copies the text, so callers may pass the temporary string that fmt::format returns.
  button->tool_tip = std::string(tooltip);
  return button;
}

// The label factory takes just a size, so the real font, which may be monospaced or have another
// weight, is assigned afterwards.
Ref<NSTextField> pill_label(NSRect frame, std::string_view text, uint32_t color, NSFont font) {
  auto label = window::make_label(frame, text, color, false, font.point_size);
  label->font = font;
  label->alignment = NSTextAlignment::left;
  window::make_single_line(*label);
  return label;
}

// If the symbol lookup gives no image, the view keeps the one it had instead of going blank.
void set_symbol_image(NSImageView& view, std::string_view symbol, double point_size) {
  if (auto image = window::sf_symbol(symbol, NSImageSymbolScale::medium, point_size,
                                     NSFontWeight::medium)) {
    view.image = image;
  }
}

std::string sidebar_tooltip(SidebarPosition position) {
  switch (position) {
    case SidebarPosition::Top:
      return fmt::format("Toggle Side Panel ({}) - Right-click to switch layout",
                         keys::shortcut_label("Cmd+\\"));
    case SidebarPosition::Right:
      return fmt::format("Toggle Right Sidebar ({}) - Right-click to switch layout",
                         keys::shortcut_label("Cmd+\\"));
    // Left leaves the switch for the return below it, so the function also returns a string for a
    // value outside the enumerators.
    case SidebarPosition::Left:
      break;
  }
  return fmt::format("Toggle Sidebar ({}) - Right-click to switch layout",
                     keys::shortcut_label("Cmd+\\"));
}

// Rest and hover share one fill and one border, so a selected button looks the same under the
// pointer.
HoverStyle selected_style(const theme::Palette& palette) {
  const theme::Border border{palette.accent_border, 1.0, 1.0};
  return HoverStyle{theme::Fill{palette.bg_selected, 1.0}, theme::Fill{palette.bg_selected, 1.0},
                    border, border, 7};
}

void set_enabled(ObHoverButton& button, bool enabled) {
  button.enabled = enabled;
}

// One packed control of the right-hand side.
struct Packed {
  // Borrowed pointer: the toolbar's Ref members own the view, and an entry lives no longer than
  // one layout call.
  NSView* view;
  bool wanted;
  double width;
  // Differs per control so that all share a centre line: a 30-high button at 10 and the 24-high
  // badge at 13 are both centred on 25.
  double y;
  double height;
};

}  // namespace

std::string omnibar_display_text(const ToolbarInputs& inputs) {
  // Both conditions must hold for shortening. The host is taken from url, while the fallback is
  // omnibar_text, so the new-tab page shows an empty field even though its url is not empty.
  if (inputs.trackable && !inputs.show_full_url) {
    // Addresses without a host (file:, mailto:) would show nothing as a bare site.
    std::string domain = persistence::format_domain(inputs.url);
    if (!domain.empty()) return domain;
  }
  return std::string(inputs.omnibar_text);
}

std::string omnibar_placeholder(config::SearchEngine engine) {
  return fmt::format("Search {} or enter URL ({})", config::display_name(engine),
                     keys::shortcut_label("Cmd+L"));
}

// Creates each view, connects actions and the omnibar delegate, and hides the optional controls,
// which matches the wants_ flags starting out false. The frames given here are starting values
// that layout replaces. Colours come from the palette passed in, and refresh applies them again
// when the palette changes.
ToolbarView::ToolbarView(const Ref<NSObject>& target, const Ref<NSObject>& omnibar_delegate,
                                const theme::Palette& palette) {
  root = window::ObFlippedView::create({240, 0, 1140, kToolbarHeight});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome, 1.0}, std::nullopt, 0);
  // The root is flipped, so y runs downwards and 49 is the bottom row of the 50-point strip.
  divider = window::make_divider({0, 49, 1140, 1}, palette.border);
  root->add_subview(divider);
  // Covers rows 48 and 49. It is added after the divider, so it draws over that line while a page
  // loads.
  loading_bar = NSView::create({0, 48, 140, 2});
  theme::style_layer(*loading_bar, theme::Fill{palette.accent_fill, 1.0}, std::nullopt, 1);
  loading_bar->set_hidden(true);
  root->add_subview(loading_bar);

  sidebar_button = symbol_button(
      {12, 10, 30, 30}, "sidebar.left", "[]", target, "toggleSidebarAction:", 14,
      NSFontWeight::regular, palette.text_primary,
      fmt::format("Toggle Sidebar ({}) - Right-click for layout", keys::shortcut_label("Cmd+\\")));
  back_button = symbol_button({46, 10, 28, 30}, "chevron.left", "<", target, "goBackAction:", 13,
                              NSFontWeight::medium, palette.text_secondary,
                              fmt::format("Back ({})", keys::shortcut_label("Cmd+[")));
  forward_button = symbol_button(
      {76, 10, 28, 30}, "chevron.right", ">", target, "goForwardAction:", 13, NSFontWeight::medium,
      palette.text_secondary, fmt::format("Forward ({})", keys::shortcut_label("Cmd+]")));
  reload_button =
      symbol_button({106, 10, 28, 30}, "arrow.clockwise", "R", target, "reloadOrStopAction:", 13,
                    NSFontWeight::medium, palette.text_primary,
                    fmt::format("Reload ({})", keys::shortcut_label("Cmd+R")));
  // These four sit directly on the bar and get the flat style; the packed controls further down
  // get the boxed one.
  for (auto* button : {sidebar_button.get(), back_button.get(), forward_button.get(),
                       reload_button.get()}) {
    button->apply_style(window::flat_style(palette, 6));
    root->add_subview(button->shared_view());
  }

  omnibar_box = window::ObFlippedView::create({144, 10, 664, 30});
  theme::style_layer(*omnibar_box, theme::Fill{palette.bg_field, 1.0},
                     theme::Border{palette.border, 1.0, 1.0}, 7);
  site_info_button = symbol_button({6, 3, 24, 24}, "globe", "i", target,
                                       "openSiteInfoMenuAction:", 11.5, NSFontWeight::medium,
                                       palette.text_secondary, "Site Information & Permissions");
  omnibar_field = window::ObOmnibarField::create();
  omnibar_field->set_frame({32, 6, 574, 17});
  omnibar_field->font = NSFont::system_font(13, NSFontWeight::regular);
  window::set_text_color(*omnibar_field, palette.text_primary);
  // Google stands in until the first refresh supplies the configured engine.
  omnibar_field->placeholder_string = omnibar_placeholder(config::SearchEngine::Google);
  window::make_single_line(*omnibar_field);
  // Lets a long address scroll sideways inside the single line while it is edited.
  omnibar_field->cell_scrollable = true;
  // Submitting goes to the action target, while editing callbacks go to the separate delegate; the
  // two may be different objects.
  omnibar_field->set_target(target);
  omnibar_field->action = "omnibarSubmitAction:";
  omnibar_field->set_delegate(omnibar_delegate);
  reader_button =
      symbol_button({610, 3, 24, 24}, "doc.plaintext", "R", target, "toggleReaderModeAction:", 11.5,
                    NSFontWeight::medium, palette.text_secondary,
                    fmt::format("Toggle Reader Mode ({})", keys::shortcut_label("Cmd+Shift+R")));
  bookmark_button = symbol_button(
      {636, 3, 24, 24}, "star", "*", target, "toggleBookmarkAction:", 12, NSFontWeight::medium,
      palette.text_secondary, fmt::format("Bookmark Page ({})", keys::shortcut_label("Cmd+D")));
  omnibar_box->add_subview(site_info_button);
  omnibar_box->add_subview(omnibar_field);
  omnibar_box->add_subview(reader_button);
  omnibar_box->add_subview(bookmark_button);
  for (auto* button :
       {site_info_button.get(), reader_button.get(), bookmark_button.get()}) {
    button->apply_style(window::flat_style(palette, 5));
  }
  root->add_subview(omnibar_box);

  zoom_button = window::make_hover_button({710, 10, 48, 30}, "100%", target, "zoomResetAction:",
                                              0, palette.text_primary, 11);
  zoom_button->font = NSFont::monospaced_system_font(11, NSFontWeight::regular);
  zoom_button->tool_tip = fmt::format("Reset Zoom ({})", keys::shortcut_label("Cmd+0"));
  zoom_button->set_hidden(true);

  media_button = symbol_button({730, 10, 30, 30}, "speaker.wave.2.fill", "M", target,
                                   "openMediaHubAction:", 12, NSFontWeight::medium, palette.accent,
                                   "Media Control Hub (Play / Mute / PiP)");
  media_button->set_hidden(true);

  // The title stays empty because icon and label are separate subviews: refresh tints the icon on
  // its own and hides the label once a download has finished.
  downloads_button = ObHoverButton::create({764, 10, 30, 30}, "", target,
                                               "openDownloadsAction:", 0);
  {
    // Sized for the wider of the pill's two widths, 70. It is not kept as a member, and layout
    // does not resize it when the button shrinks to 30.
    auto content = window::ObPassThroughView::create({0, 0, 70, 30});
    downloads_icon = window::make_symbol_image_view(
        {7.5, 7, 15, 16}, "arrow.down.circle", palette.text_primary, 12.5, NSFontWeight::medium);
    downloads_label = pill_label({26, 7, 36, 15}, "0%", palette.accent,
                                     NSFont::monospaced_system_font(11, NSFontWeight::regular));
    downloads_label->set_hidden(true);
    content->add_subview(downloads_icon);
    content->add_subview(downloads_label);
    downloads_button->add_subview(content);
  }
  downloads_button->set_hidden(true);

  shield_button = ObHoverButton::create({818, 10, 96, 30}, "", target,
                                            "toggleSiteAdblockAction:", 0);
  {
    // The shield button is always 96 wide, so its content needs no later resizing.
    auto content = window::ObPassThroughView::create({0, 0, 96, 30});
    shield_icon = window::make_symbol_image_view({9, 8, 14, 14}, "shield",
                                                     palette.text_secondary, 11.5,
                                                     NSFontWeight::medium);
    shield_label = pill_label({26, 7, 62, 15}, "0 blocked", palette.text_secondary,
                                  NSFont::monospaced_system_font(11, NSFontWeight::regular));
    content->add_subview(shield_icon);
    content->add_subview(shield_label);
    shield_button->add_subview(content);
  }

  {
    // The view and its label are both kept, since refresh styles the first and recolours the
    // second.
    window::CenteredBadge badge =
        window::CenteredBadge::create({0, 13, 58, 24}, "Private", true, palette.accent, 11);
    private_badge = badge.view;
    private_label = badge.label;
    theme::style_layer(*private_badge, theme::Fill{palette.bg_selected, 1.0},
                       theme::Border{palette.accent_border, 0.9, 1.0}, 6);
    private_badge->set_hidden(true);
  }

  split_button =
      symbol_button({884, 10, 30, 30}, "rectangle.split.2x1", "||", target,
                    "toggleSplitViewAction:", 12.5, NSFontWeight::medium, palette.text_primary,
                    fmt::format("Toggle Split View ({})", keys::shortcut_label("Cmd+Shift+\\")));
  new_tab_button = symbol_button({920, 10, 30, 30}, "plus", "+", target, "newTabAction:", 13,
                                 NSFontWeight::medium, palette.text_primary,
                                 fmt::format("New Tab ({})", keys::shortcut_label("Cmd+T")));

  update_button = ObHoverButton::create({830, 10, 124, 30}, "", target,
                                            "updateToolbarAction:", 0);
  // Kept as a member, unlike the content views above, because the update pill's width follows its
  // title and layout has to resize this view with the button.
  update_content = window::ObPassThroughView::create({0, 0, 124, 30});
  update_icon = window::make_symbol_image_view({9, 8, 14, 14}, "arrow.down.circle.fill",
                                                   palette.accent, 12, NSFontWeight::medium);
  update_label = pill_label({26, 7, 92, 15}, "Update", palette.accent,
                                NSFont::system_font(11.5, NSFontWeight::medium));
  update_content->add_subview(update_icon);
  update_content->add_subview(update_label);
  update_button->add_subview(update_content);
  update_button->set_hidden(true);

  agent_button = window::make_hover_button({956, 10, 78, 30}, "Agent", target,
                                               "toggleAgentDrawerAction:", 0, palette.text_primary,
                                               12.5);
  agent_button->tool_tip =
      fmt::format("Toggle Agent Drawer ({})", keys::shortcut_label("Cmd+Shift+A"));

  // The Private badge is missing here because it is not a hover button; it got its fill and border
  // above.
  for (auto* button : {zoom_button.get(), media_button.get(), downloads_button.get(),
                       shield_button.get(), split_button.get(), new_tab_button.get(),
                       update_button.get(), agent_button.get()}) {
    button->apply_style(window::boxed_style(palette));
  }
  // Added after the omnibar box, so these views lie above it. On a narrow window, where the box
  // keeps its minimum width, they stay visible on top of its right end.
  for (const Ref<NSView>& view :
       {Ref<NSView>(zoom_button), Ref<NSView>(media_button),
        Ref<NSView>(downloads_button), Ref<NSView>(shield_button),
        Ref<NSView>(private_badge), Ref<NSView>(split_button),
        Ref<NSView>(new_tab_button), Ref<NSView>(update_button),
        Ref<NSView>(agent_button)}) {
    root->add_subview(view);
  }

  layout_menu = NSMenu::create("Layout");
  // With automatic enabling on, AppKit would decide each item's state by asking the target; this
  // keeps the items enabled as created.
  layout_menu->autoenables_items = false;
  // The order is significant: the index becomes the item's tag, and refresh compares that tag with
  // the numeric value of SidebarPosition. A change to either order must be made in both.
  const std::array<const char*, 3> titles = {"Left Sidebar", "Top Tabs (Chrome)", "Right Sidebar"};
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto item = NSMenuItem::create(titles[i], "selectSidebarPositionAction:", "");
    item->set_tag(static_cast<int64_t>(i));
    item->set_target(target);
    layout_menu->add_item(item);
  }
  // As the button's context menu it opens on a right-click, while a normal click still sends the
  // toggle action.
  sidebar_button->menu = layout_menu;
}

// Places controls from both ends: navigation buttons from the left inset, packed controls
// leftwards from the Agent button, and the omnibar box in what remains. It reads the wants_ flags,
// update_pill_width and the downloads label's hidden state, so those must be up to date first.
void ToolbarView::layout(bool visible, SidebarPosition position, double x, double y, double width) {
  // Remembered because refresh is not told the visibility, yet has to lay out again with it.
  sidebar_visible = visible;
  sidebar_position = position;
  root->set_frame({x, y, width, kToolbarHeight});
  divider->set_frame({0, 49, width, 1});

  // True for a right sidebar, shown or not, and for a hidden left one. In those cases the toolbar
  // reaches the window's left edge and must leave room for the close, minimise and zoom buttons.
  const bool beside_traffic_lights =
      !((position == SidebarPosition::Left && visible) || position == SidebarPosition::Top);
  const double e = beside_traffic_lights ? 78 : 12;
  sidebar_button->set_frame({e, 10, 30, 30});
  back_button->set_frame({e + 34, 10, 28, 30});
  forward_button->set_frame({e + 64, 10, 28, 30});
  // Ends at e + 122, which leaves 10 points before the omnibar box at e + 132.
  reload_button->set_frame({e + 94, 10, 28, 30});

  // Every visible control keeps its place at the right; on a narrow window the omnibar box keeps
  // its minimum width and runs under them rather than any of them disappearing (the Private
  // badge above all must never drop out of sight).
  const double omnibar_x = e + kOmnibarOffset;
  // From here on r is the left edge of the last control placed. With width 1140 and e = 12 it
  // starts at 1050; with width 350 the right-hand value would be 260, so the minimum of 298
  // applies and the button runs past the right edge.
  double r = std::max(width - 12 - 78, e + kMinAgentOffset);
  agent_button->set_frame({r, 10, 78, 30});

  const double update_width = std::clamp(update_pill_width, 102.0, 152.0);
  // An icon alone needs 30 points, an icon with a percentage 70. Refresh therefore sets the
  // label's hidden state before it calls this method.
  const double downloads_width = downloads_label->is_hidden() ? 30 : 70;
  // Right to left, the order in which they are packed.
  const std::array<Packed, 8> packed = {{
      {update_button.get(), wants_update, update_width, 10, 30},
      {new_tab_button.get(), position != SidebarPosition::Top, 30, 10, 30},
      {split_button.get(), true, 30, 10, 30},
      {shield_button.get(), true, 96, 10, 30},
      {media_button.get(), wants_media, 30, 10, 30},
      {downloads_button.get(), wants_downloads, downloads_width, 10, 30},
      {zoom_button.get(), wants_zoom, 48, 10, 30},
      {private_badge.get(), wants_private, 58, 13, 24},
  }};
  // A control that is not wanted takes neither width nor gap, so its neighbours close up. With r
  // at 1050 and no optional controls, new tab lands at 1014, split at 978 and Shield at 876.
  for (const Packed& item : packed) {
    item.view->set_hidden(!item.wanted);
    if (!item.wanted)
      continue;
    r -= kGap + item.width;
    item.view->set_frame({r, item.y, item.width, item.height});
  }
  // The content must follow the new button width. A hidden pill is skipped, as its frames are set
  // again when it next appears.
  if (wants_update) {
    update_content->set_frame({0, 0, update_width, 30});
    update_icon->set_frame({9, 8, 14, 14});
    update_label->set_frame({26, 7, std::max(update_width - 34, 40.0), 15});
  }
  if (wants_downloads) {
    downloads_icon->set_frame({7.5, 7, 15, 16});
    downloads_label->set_frame({26, 7, 38, 15});
  }

  // Fills the space up to 10 points before the leftmost packed control. With r = 876 and omnibar_x
  // = 144 the box is 722 wide. At width 500 r ends at 236, leaving 82, so the box takes 160 and
  // reaches 304, under the packed controls.
  const double box_width = std::max(r - 10 - omnibar_x, kMinOmnibarWidth);
  omnibar_box->set_frame({omnibar_x, 10, box_width, 30});
  site_info_button->set_frame({6, 3, 24, 24});
  // The 90 points are 32 before the field and 58 after it: a 4-point gap, two 24-point buttons, 2
  // between them and 4 at the edge. A 722-wide box gives a field of 632.
  omnibar_field->set_frame({32, 6, std::max(box_width - 90, 60.0), 17});
  reader_button->set_frame({std::max(box_width - 54, 36.0), 3, 24, 24});
  bookmark_button->set_frame({std::max(box_width - 28, 62.0), 3, 24, 24});
}

// Applies the whole snapshot each time instead of comparing it with the last one, so a palette
// change needs no special handling. The optional controls are not shown or hidden here; their
// flags are recorded and the layout call at the end acts on them.
void ToolbarView::refresh(const theme::Palette& palette, const ToolbarInputs& in) {
  theme::style_layer(*root, theme::Fill{palette.bg_chrome, 1.0}, std::nullopt, 0);
  theme::style_layer(*divider, theme::Fill{palette.border, 1.0}, std::nullopt, 0);

  // Sidebar toggle and the layout menu.
  window::restyle(*sidebar_button, window::flat_style(palette, 6));
  window::set_button_symbol(*sidebar_button,
                            in.sidebar_position == SidebarPosition::Right ? "sidebar.right"
                                                                          : "sidebar.left",
                            "[]", 14, NSFontWeight::regular);
  sidebar_button->tool_tip = sidebar_tooltip(in.sidebar_position);
  window::set_tint(*sidebar_button, palette.text_primary);
  // Ticks the item whose tag equals the current position and clears the others, so one choice at
  // most is marked.
  for (const auto& item : layout_menu->items()) {
    item->state = item->tag() == static_cast<int64_t>(in.sidebar_position) ? NSControlStateValueOn
                                                                             : NSControlStateValueOff;
  }

  // Omnibar.
  theme::style_layer(*omnibar_box, theme::Fill{palette.bg_field, 1.0},
                     theme::Border{palette.border, 1.0, 1.0}, 7);
  window::set_text_color(*omnibar_field, palette.text_primary);
  omnibar_field->placeholder_string = omnibar_placeholder(in.search_engine);
  // While the user types, the field's text is left alone; a refresh caused by something else, such
  // as a page finishing, would otherwise overwrite the input.
  if (!in.omnibar_editing) omnibar_field->set_string_value(omnibar_display_text(in));

  window::restyle(*site_info_button, window::flat_style(palette, 5));
  // The icon, tint and tooltip follow from the address prefix alone, and the comparison is
  // case-sensitive.
  if (in.url.size() >= 8 && in.url.starts_with("https://")) {
    window::set_button_symbol(*site_info_button, "lock.fill", "i", 11.5, NSFontWeight::medium);
    window::set_tint(*site_info_button, palette.accent);
    site_info_button->tool_tip = "Secure connection (HTTPS) - Click for Site Info";
  } else if (in.url.starts_with("http://")) {
    window::set_button_symbol(*site_info_button, "exclamationmark.triangle", "i", 11.5,
                              NSFontWeight::medium);
    window::set_tint(*site_info_button, palette.danger);
    site_info_button->tool_tip = "Not secure (HTTP) - Click for Site Info";
  } else {
    window::set_button_symbol(*site_info_button, "globe", "i", 11.5, NSFontWeight::medium);
    window::set_tint(*site_info_button, palette.text_secondary);
    site_info_button->tool_tip = "Internal page";
  }

  set_enabled(*reader_button, in.trackable);
  window::restyle(*reader_button, window::flat_style(palette, 5));
  if (in.trackable) {
    window::set_tint(*reader_button, palette.text_primary, 1.0);
  } else {
    window::set_tint(*reader_button, palette.text_secondary, 0.35);
  }

  // On a page that is not trackable the star is disabled and dimmed to 0.4, but it keeps its
  // filled shape and accent colour if the page is bookmarked.
  set_enabled(*bookmark_button, in.trackable);
  window::restyle(*bookmark_button, window::flat_style(palette, 5));
  window::set_button_symbol(*bookmark_button, in.bookmarked ? "star.fill" : "star", "*", 12,
                            NSFontWeight::medium);
  window::set_tint(*bookmark_button, in.bookmarked ? palette.accent : palette.text_secondary,
                   in.trackable ? 1.0 : 0.4);

  // Navigation.
  for (auto [button, enabled] : {std::pair{back_button.get(), in.can_go_back},
                                 std::pair{forward_button.get(), in.can_go_forward}}) {
    set_enabled(*button, enabled);
    window::restyle(*button, window::flat_style(palette, 6));
    if (enabled) {
      window::set_tint(*button, palette.text_primary, 1.0);
    } else {
      window::set_tint(*button, palette.text_secondary, 0.4);
    }
  }
  window::restyle(*reload_button, window::flat_style(palette, 6));
  // One button serves both purposes. Its action stays reloadOrStopAction: throughout; only the
  // symbol and tooltip change here.
  if (in.loading) {
    window::set_button_symbol(*reload_button, "xmark", "X", 12, NSFontWeight::medium);
    reload_button->tool_tip = "Stop Loading";
  } else {
    window::set_button_symbol(*reload_button, "arrow.clockwise", "R", 13, NSFontWeight::medium);
    reload_button->tool_tip = fmt::format("Reload ({})", keys::shortcut_label("Cmd+R"));
  }
  window::set_tint(*reload_button, palette.text_primary);

  // Zoom and media.
  wants_zoom = in.zoom_percent != 100;
  // At 100 percent the old title may stay, since layout hides the button. At 125 the title becomes
  // "125%".
  if (wants_zoom) {
    zoom_button->title = fmt::format("{}%", in.zoom_percent);
    window::restyle(*zoom_button, window::boxed_style(palette));
    window::set_tint(*zoom_button, palette.text_primary);
  }
  wants_media = in.media_active;
  window::restyle(*media_button, window::boxed_style(palette));
  window::set_tint(*media_button, palette.accent);

  // Downloads.
  wants_downloads = in.download_pill.has_value();
  if (in.download_pill) {
    window::restyle(*downloads_button, window::boxed_style(palette));
    downloads_button->tool_tip = in.download_pill->tooltip;
    window::set_tint(*downloads_icon,
                     in.download_pill->in_progress ? palette.accent : palette.text_primary);
    // Also decides the pill's width in layout: 70 while the percentage shows, 30 once the download
    // is done.
    downloads_label->set_hidden(!in.download_pill->in_progress);
    if (in.download_pill->in_progress) {
      downloads_label->set_string_value(in.download_pill->label);
      window::set_text_color(*downloads_label, palette.accent);
    }
  } else {
    downloads_label->set_hidden(true);
  }

  // Shield.
  {
    // These defaults describe the neutral look; each branch below overrides just what differs in
    // its state.
    std::string label;
    uint32_t label_color = palette.text_secondary;
    std::string_view symbol = "shield";
    uint32_t icon_tint = palette.text_secondary;
    double icon_alpha = 1.0;
    std::string_view tooltip;
    theme::Border border{palette.border, 1.0, 1.0};
    // The global switch is tested first, so with Shield off a whitelisted site still reads "Shield
    // off" rather than "Site Off".
    if (!in.shield_enabled) {
      label = "Shield off";
      symbol = "shield.slash";
      icon_alpha = 0.6;
      tooltip = "Global Shield is turned off";
    } else if (!in.site_whitelisted) {
      label = fmt::format("{} blocked", in.blocked_count);
      label_color = palette.text_primary;
      tooltip = "Site Shield active (click to toggle whitelist for this site)";
    } else {
      label = "Site Off";
      label_color = palette.accent;
      symbol = "shield.slash";
      icon_tint = palette.accent;
      icon_alpha = 0.85;
      tooltip = "Shield paused for this site (click to re-enable)";
      border = theme::Border{palette.accent_border, 0.9, 1.0};
    }
    shield_label->set_string_value(label);
    window::set_text_color(*shield_label, label_color);
    set_symbol_image(*shield_icon, symbol, 11.5);
    window::set_tint(*shield_icon, icon_tint, icon_alpha);
    shield_button->tool_tip = std::string(tooltip);
    // The hover border is the resting one at full strength. The difference shows only for a paused
    // site, whose border rests at 0.9; the other states already use 1.0.
    theme::Border hover_border = border;
    hover_border.alpha = 1.0;
    window::restyle(*shield_button, HoverStyle{theme::Fill{palette.bg_field, 1.0},
                                               theme::Fill{palette.bg_hover, 1.0}, border,
                                               hover_border, 7});
  }

  // Split, Private, new tab, Agent.
  if (in.split_open) {
    // An open split view is marked by the selected style together with the accent tint; both are
    // reset in the other branch.
    window::restyle(*split_button, selected_style(palette));
    window::set_tint(*split_button, palette.accent);
  } else {
    window::restyle(*split_button, window::boxed_style(palette));
    window::set_tint(*split_button, palette.text_primary);
  }
  wants_private = in.is_private;
  theme::style_layer(*private_badge, theme::Fill{palette.bg_selected, 1.0},
                     theme::Border{palette.accent_border, 0.9, 1.0}, 6);
  window::set_text_color(*private_label, palette.accent);
  window::restyle(*new_tab_button, window::boxed_style(palette));
  window::set_tint(*new_tab_button, palette.text_primary);

  // Style and tint are chosen separately: with AI off and the drawer open, the button keeps the
  // selected background but its tint is the secondary grey.
  window::restyle(*agent_button,
                  in.agent_drawer_open ? selected_style(palette) : window::boxed_style(palette));
  agent_button->title = in.ai_enabled ? "Agent" : "AI Off";
  window::set_tint(*agent_button, !in.ai_enabled           ? palette.text_secondary
                                  : in.agent_drawer_open ? palette.accent
                                                         : palette.text_primary);

  // Update pill.
  wants_update = in.update_pill.has_value();
  if (in.update_pill) {
    const UpdatePill& pill = *in.update_pill;
    // Estimates the width from the title's length in bytes: 6.8 points for each plus 38 for icon
    // and padding. "Update" gives 78.8 and is raised to 104, a 14-byte title gives 133.2, and from
    // 17 bytes on the result is held at 152.
    update_pill_width =
        std::clamp(static_cast<double>(pill.title.size()) * 6.8 + 38, 104.0, 152.0);
    update_button->tool_tip = pill.tooltip;
    update_label->set_string_value(pill.title);
    uint32_t content_color = palette.accent;
    // A waiting update gets a solid accent fill, so its text and icon switch to the colour meant
    // for that background. In other states the accent itself colours the content on a paler fill.
    if (pill.ready) {
      set_symbol_image(*update_icon, "arrow.triangle.2.circlepath", 12);
      window::restyle(*update_button,
                      HoverStyle{theme::Fill{palette.accent_fill, 1.0},
                                 theme::Fill{palette.accent_strong, 1.0},
                                 theme::Border{palette.accent_border, 1.0, 1.0},
                                 theme::Border{palette.accent_strong, 1.0, 1.0}, 7});
      content_color = palette.text_on_accent;
    } else {
      set_symbol_image(*update_icon, "arrow.down.circle.fill", 12);
      window::restyle(*update_button,
                      HoverStyle{theme::Fill{palette.bg_selected, 1.0},
                                 theme::Fill{palette.bg_hover, 1.0},
                                 theme::Border{palette.accent_border, 0.95, 1.0},
                                 theme::Border{palette.accent_border, 1.0, 1.0}, 7});
    }
    window::set_text_color(*update_label, content_color);
    window::set_tint(*update_icon, content_color);
  }

  // Layout runs last because the flags and widths it reads were set above. The frame is passed
  // back unchanged, so a refresh moves controls inside the toolbar but not the toolbar itself.
  const NSRect frame = root->frame();
  layout(sidebar_visible, in.sidebar_position, frame.x, frame.y, frame.width);
  update_loading_progress(palette, in.loading, in.load_progress);
}

void ToolbarView::update_loading_progress(const theme::Palette& palette, bool loading,
                                          std::uint8_t progress) {
  // The bar is hidden at once, with no final step to full width.
  if (!loading) {
    loading_bar->set_hidden(true);
    return;
  }
  // Progress counts as at least 12 percent, so a load that has just started already shows a
  // visible bar.
  const double p = std::max<double>(progress, 12);
  // Caps progress at 100 percent, treats a toolbar narrower than 160 as 160, and keeps the bar at
  // least 24 wide. At width 1140, progress 50 gives 570 and progress 5 gives 136.8; at width 100,
  // progress 0 would give 19.2 and becomes 24.
  const double width = std::max(std::min(p / 100, 1.0) * std::max(root->frame().width, 160.0), 24.0);
  loading_bar->set_frame({0, 48, width, 2});
  theme::style_layer(*loading_bar, theme::Fill{palette.accent_fill, 1.0}, std::nullopt, 1);
  loading_bar->set_hidden(false);
}

bool ToolbarView::hit_test_omnibar_text_area(NSPoint window_point) const {
  // Hidden views keep their frames, so without this test a click could match an omnibar that is
  // not on screen.
  if (root->is_hidden() || omnibar_box->is_hidden()) return false;
  // A null source view means the point is in window coordinates. The result is in the box's own
  // space, which is also the space of its buttons' frames, so one point serves both tests below.
  const NSPoint p = omnibar_box->convert_point_from_view(window_point, nullptr);
  auto inside = [&](const NSRect& r) {
    // Edges count as inside, so a point exactly on a button's border belongs to the button and not
    // to the text area.
    return p.x >= r.x && p.x <= r.max_x() && p.y >= r.y && p.y <= r.max_y();
  };
  if (!inside(omnibar_box->bounds())) return false;
  for (const auto* button : {site_info_button.get(), reader_button.get(), bookmark_button.get()}) {
    if (inside(button->frame())) return false;
  }
  return true;
}

// Adds the toolbar's origin to the box's, as the box's frame is relative to the toolbar. With the
// toolbar at (240, 0) and the box at (144, 10) with height 30, the anchor is x 384, y 40. Width
// and height are those of the box, not of the list.
NSRect ToolbarView::suggestions_anchor() const {
  const NSRect bar = root->frame();
  const NSRect box = omnibar_box->frame();
  return {bar.x + box.x, bar.y + box.y + box.height, box.width, box.height};
}

}  // namespace orbitnest::mac::toolbar
