/*
 * Builds the settings window once and refills its page on each refresh. The constructor makes the
 * frame of sidebar, header, notice and scroll area, along with input boxes that belong to no page
 * yet. refresh restyles and lays out that frame, takes the boxes off the old page, empties it and
 * lets the builder for the chosen category fill it again. The boxes outlive the pages, so text
 * typed into them isn't lost with the page. Stored values come in separately, through sync_inputs
 * and set_custom_rules_text; refresh itself doesn't write them into the boxes.
 */
#include "app/mac/settings_panel/browser_settings_view.h"

#include <algorithm>

#include "app/mac/mod/action_target.h"
#include "app/mac/settings_panel/settings_pages.h"
#include "app/mac/settings_panel/settings_rows.h"
#include "app/mac/window/chrome_styles.h"
#include "app/mac/window/delegates.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"
#include "core/config/app_config.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_view.h"

namespace orbitnest::mac::settings_panel {

using namespace appkit;

// The position in this table is the category's number: it becomes the tag of the sidebar button
// and the case in refresh's switch. Reordering or inserting an entry means changing that switch as
// well.
const std::array<SettingsCategory, kSettingsCategoryCount> SETTINGS_CATEGORIES = {{
    {"General", "gearshape", "Default browser, search engines, startup, omnibar, and tab sleep."},
    {"Appearance", "paintbrush", "Theme, default page zoom, sidebar width, and reader typography."},
    {"Privacy & Shield", "shield",
     "Browsing data cleanup, tracking protection, Shield, and custom rules."},
    {"Permissions", "hand.raised", "Default access policies and per-site camera, mic, or location rules."},
    {"Downloads & Network", "arrow.down.circle",
     "Downloads, User-Agent, proxy, encrypted backup, and sync folder."},
    {"AI & Workflows", "cpu", "LLM providers, model limits, safeguards, and saved workflows."},
    {"Power Tools", "wrench.and.screwdriver",
     "CSS/JS Boosts, Password Vault & generator, Page Monitors, and shortcuts."},
    {"Site Data", "externaldrive", "Inspect and delete per-domain cookies and localStorage entries."},
}};

// An input whose field was not created reads as empty text.
std::string SettingsInput::text() const {
  return field ? field->string_value() : std::string();
}

// Const because it changes the control the struct points to, not the struct itself.
void SettingsInput::set_text(std::string_view text) const {
  if (field)
    field->set_string_value(text);
}

namespace {

// The sidebar divider at x 195 takes the last point of this width, as the header divider at y 53
// does with the header height.
constexpr double kSidebarWidth = 196;
constexpr double kHeaderHeight = 54;

// The editor draws no background of its own, so the fill and border go on the scroll view around
// it.
void style_rules_editor(NSScrollView& scroll, NSTextView& editor, const theme::Palette& palette) {
  theme::style_layer(scroll, theme::Fill{palette.bg_field, 1.0},
                     theme::Border{palette.border, 1.0, 1.0}, 7);
  editor.text_color = theme::ns_color(palette.text_primary, 1.0);
}

}  // namespace

// Frames here are for the opening size of 860 × 620; refresh computes them again from the real
// size. Styles and texts are likewise first values, and the input boxes and the rules editor stay
// outside the view tree until a page takes them in.
BrowserSettingsView::BrowserSettingsView(const Ref<ObActionTarget>& target,
                                         const Ref<ObSettingsWindowDelegate>& window_delegate,
                                         const theme::Palette& palette) {
  const theme::Palette& p = palette;
  window = NSWindow::create({0, 0, 860, 620},
                            NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable |
                                NSWindowStyleMaskFullSizeContentView,
                            NSBackingStoreBuffered, false);
  // The same numbers are the lower bounds for the layout in refresh; change both together.
  window->min_size = {760, 540};
  window->titlebar_appears_transparent = true;
  window->title_visibility = NSWindowTitleHidden;
  window->title = "orbitnest Settings";
  // AppKit by default releases a window when it closes. The reference held here would then point
  // to a dead window, and the settings could not be opened again.
  window->released_when_closed = false;
  // Each category shows other fields: Tab follows the page shown.
  window->autorecalculates_key_view_loop = true;
  window->center();
  window->set_delegate(window_delegate);

  root = window::ObFlippedView::create({0, 0, 860, 620});
  theme::style_layer(*root, theme::Fill{p.bg_window, 1.0}, std::nullopt, 0);
  sidebar = window::ObFlippedView::create({0, 0, kSidebarWidth, 620});
  theme::style_layer(*sidebar, theme::Fill{p.bg_chrome, 1.0}, std::nullopt, 0);
  sidebar_divider = window::make_divider({195, 0, 1, 620}, p.border);
  // The content runs up under the transparent title bar, so the title starts 42 pt down to leave
  // the window's buttons free.
  sidebar_title = window::make_label({16, 42, 164, 20}, "Settings", p.text_primary, true, 14);
  window::make_single_line(*sidebar_title);
  sidebar->add_subview(sidebar_title);

  for (std::size_t i = 0; i < SETTINGS_CATEGORIES.size(); ++i) {
    const SettingsCategory& category = SETTINGS_CATEGORIES[i];
    SettingsCategoryRow& row = category_rows[i];
    // Rows are 32 pt high and 36 apart: the first starts at y 74, the eighth at 326. The last
    // argument is the category number, by which the action can tell the rows apart.
    row.button = window::ObHoverButton::create({12, 74 + 36.0 * static_cast<double>(i), 172, 32},
                                               "", target, Selector("selectSettingsCategoryAction:"),
                                               static_cast<std::int64_t>(i));
    row.button->bordered = false;
    // This view covers the whole button, so it has to let the mouse through for the button to get
    // its clicks.
    auto content = window::ObPassThroughView::create({0, 0, 172, 32});
    row.marker = NSView::create({3, 7, 2.5, 18});
    theme::style_layer(*row.marker, theme::Fill{p.accent_border, 1.0}, std::nullopt, 1.25);
    // No row is marked until refresh knows the chosen category.
    row.marker->set_hidden(true);
    row.symbol = window::make_symbol_image_view({12, 8, 15, 16}, category.symbol, p.text_secondary,
                                                12, NSFontWeight::medium);
    row.name = window::make_label({34, 8, 132, 16}, category.name, p.text_secondary, false, 12.5);
    row.name->font = NSFont::system_font(12.5, NSFontWeight::medium);
    window::make_single_line(*row.name);
    content->add_subview(row.marker);
    content->add_subview(row.symbol);
    content->add_subview(row.name);
    row.button->add_subview(content);
    sidebar->add_subview(row.button);
  }

  pane = window::ObFlippedView::create({kSidebarWidth, 0, 664, 620});
  theme::style_layer(*pane, theme::Fill{p.bg_window, 1.0}, std::nullopt, 0);
  header = window::ObFlippedView::create({0, 0, 664, kHeaderHeight});
  header_title = window::make_label({24, 10, 544, 20}, "General", p.text_primary, true, 15);
  header_description = window::make_label({24, 31, 544, 16}, "", p.text_secondary, false, 11.5);
  done_button = window::make_hover_button({578, 13, 64, 28}, "Done", target,
                                          Selector("closeBrowserSettingsAction:"), 0,
                                          p.text_primary, 12);
  done_button->apply_style(plain_button_style(p));
  header_divider = window::make_divider({0, 53, 664, 1}, p.border);
  header->add_subview(header_title);
  header->add_subview(header_description);
  header->add_subview(done_button);
  header->add_subview(header_divider);

  // Lies at the same height as the top of the scroll area, which is added later and so in front;
  // refresh moves the scroll area down while the banner shows.
  notice_banner = window::ObFlippedView::create({24, 64, 616, 30});
  theme::style_layer(*notice_banner, theme::Fill{p.bg_field, 1.0},
                     theme::Border{p.accent_border, 0.9, 1.0}, 7);
  notice_banner->set_hidden(true);
  notice_label = window::make_label({12, 7, 592, 15}, "", p.accent, false, 11.5);
  window::make_single_line(*notice_label);
  notice_banner->add_subview(notice_label);

  page_scroll = window::make_scroll_view({0, kHeaderHeight, 664, 566});
  page_scroll->autohides_scrollers = false;
  page = window::ObFlippedView::create({0, 0, 664, 720});
  page_scroll->set_document_view(page);

  pane->add_subview(header);
  pane->add_subview(notice_banner);
  pane->add_subview(page_scroll);

  // The target as its base type, for the boxes that send an action of their own.
  const Ref<NSObject> t = target;
  homepage = make_single_line_input_box(config::default_homepage_url(), true, p, t,
                                        "saveBrowserSettingsAction:");
  // Of the three search engine boxes, the URL template alone carries the add action.
  engine_keyword = make_single_line_input_box("@docs", true, p);
  engine_name = make_single_line_input_box("Docs Search", false, p);
  engine_url_template = make_single_line_input_box("https://docs.example.com/search?q={query}",
                                                   true, p, t, "addCustomSearchEngineAction:");
  download_folder =
      make_single_line_input_box("Default (~/Downloads)", true, p, t, "saveNetworkSettingsAction:");
  user_agent = make_single_line_input_box("Empty = Default CEF/Chrome User-Agent", true, p, t,
                                          "saveNetworkSettingsAction:");
  proxy = make_single_line_input_box(
      "http://127.0.0.1:8080 or socks5://127.0.0.1:1080 (restart applies)", true, p, t,
      "saveNetworkSettingsAction:");
  model = make_single_line_input_box("Model ID", true, p);
  endpoint = make_single_line_input_box("Endpoint URL", true, p);
  api_key = make_secure_input_box("API key (stored locally with 0600 permissions)", p);
  system_prompt = make_single_line_input_box("Optional custom instruction appended to AI prompts...",
                                             false, p, t, "saveSettingsAiAction:");
  boost_name = make_single_line_input_box("Boost name (e.g. Clean Docs)", false, p);
  boost_domain = make_single_line_input_box("Domain or pattern (*.example.com, *)", true, p);
  boost_css = make_single_line_input_box("Custom CSS (optional)", true, p);
  boost_js = make_single_line_input_box("Custom JavaScript (optional)", true, p);
  vault_domain = make_single_line_input_box("example.com", true, p);
  vault_user = make_single_line_input_box("Username or email", false, p);
  vault_password =
      make_secure_input_box("Password (encrypted in vault.json)", p, t, "addVaultEntryAction:");

  rules_scroll = window::make_scroll_view({0, 0, 560, 126});
  rules_editor = NSTextView::create({0, 0, 540, 122});
  rules_editor->editable = true;
  // Rules are plain text, so pasted formatting is not kept.
  rules_editor->rich_text = false;
  rules_editor->draws_background = false;
  // Typographic quotes and dashes put in by the system would change the characters of a rule while
  // it is being typed.
  rules_editor->automatic_quote_substitution_enabled = false;
  rules_editor->automatic_dash_substitution_enabled = false;
  // The width stays fixed while the height grows with the text, from 122 pt up to a maximum so
  // large that it sets no practical limit.
  rules_editor->horizontally_resizable = false;
  rules_editor->vertically_resizable = true;
  rules_editor->min_size = {0, 122};
  rules_editor->max_size = {10'000'000, 10'000'000};
  rules_editor->font = NSFont::monospaced_system_font(11.5, NSFontWeight::regular);
  rules_scroll->set_document_view(rules_editor);
  style_rules_editor(*rules_scroll, *rules_editor, p);

  root->add_subview(sidebar);
  root->add_subview(sidebar_divider);
  root->add_subview(pane);
  window->set_content_view(root);
}

BrowserSettingsView::~BrowserSettingsView() = default;

// Takes the lasting controls out of the page's views before those are thrown away. Calling it when
// they are on no page does no harm, as AppKit ignores the removal of a view without a superview.
void BrowserSettingsView::detach_inputs() {
  // A new input box has to be listed here too, or it stays inside a section of the old page. The
  // box pointers are used unchecked, which relies on the constructor having made every one.
  for (const SettingsInput* input :
       {&homepage, &engine_keyword, &engine_name, &engine_url_template, &download_folder,
        &user_agent, &proxy, &model, &endpoint, &api_key, &system_prompt, &boost_name,
        &boost_domain, &boost_css, &boost_js, &vault_domain, &vault_user, &vault_password})
    input->box->remove_from_superview();
  rules_scroll->remove_from_superview();
}

// Safe to repeat with the same input, as the page is rebuilt from nothing. Frames are set from the
// outside in, since the page's width and height are read from the scroll view's new frame.
void BrowserSettingsView::refresh(const Ref<ObActionTarget>& target, const theme::Palette& palette,
                                  const SettingsPageInputs& in) {
  const theme::Palette& p = palette;
  // An index outside the table falls back to the first category, so the table lookups and the
  // switch below agree on a valid one.
  const std::uint8_t category = in.category < kSettingsCategoryCount ? in.category : 0;

  theme::apply_window_appearance(*window, in.theme_mode);
  theme::style_layer(*root, theme::Fill{p.bg_window, 1.0}, std::nullopt, 0);
  theme::style_layer(*sidebar, theme::Fill{p.bg_chrome, 1.0}, std::nullopt, 0);
  theme::style_layer(*sidebar_divider, theme::Fill{p.border, 1.0}, std::nullopt, 0);
  window::set_text_color(*sidebar_title, p.text_primary);

  // The mode is resolved first, because it need not itself say whether the window ends up dark.
  const bool dark = theme::resolve_effective_theme(in.theme_mode) == theme::ThemeMode::Dark;
  for (std::size_t i = 0; i < category_rows.size(); ++i) {
    SettingsCategoryRow& row = category_rows[i];
    const bool selected = i == category;
    // Starts from defaults for every row, so a row that is no longer selected loses its fill and
    // border. Only unselected rows get a hover fill.
    window::HoverStyle style;
    style.corner_radius = 7;
    if (selected) {
      style.background = theme::Fill{dark ? p.bg_selected : p.bg_field, 1.0};
      style.border = theme::Border{p.border, 1.0, 1.0};
    } else {
      style.hover_background = theme::Fill{p.bg_hover, 1.0};
    }
    row.button->apply_style(style);
    row.marker->set_hidden(!selected);
    theme::style_layer(*row.marker, theme::Fill{p.accent_border, 1.0}, std::nullopt, 1.25);
    window::set_tint(*row.symbol, selected ? p.accent : p.text_secondary);
    window::set_text_color(*row.name, selected ? p.text_primary : p.text_secondary);
  }

  theme::style_layer(*pane, theme::Fill{p.bg_window, 1.0}, std::nullopt, 0);
  header_title->set_string_value(SETTINGS_CATEGORIES[category].name);
  window::set_text_color(*header_title, p.text_primary);
  header_description->set_string_value(SETTINGS_CATEGORIES[category].description);
  window::set_text_color(*header_description, p.text_secondary);
  done_button->apply_style(plain_button_style(p));
  window::set_tint(*done_button, p.text_primary);
  theme::style_layer(*header_divider, theme::Fill{p.border, 1.0}, std::nullopt, 0);

  const std::optional<std::string>* status = in.settings_status;
  // A null pointer and an empty optional both mean no notice; a present string shows the banner
  // even if it has no characters.
  const bool notice_shown = status != nullptr && status->has_value();
  notice_banner->set_hidden(!notice_shown);
  theme::style_layer(*notice_banner, theme::Fill{p.bg_field, 1.0},
                     theme::Border{p.accent_border, 0.9, 1.0}, 7);
  notice_label->set_string_value(notice_shown ? std::string_view(**status) : std::string_view());
  window::set_text_color(*notice_label, p.accent);

  // The size used when the window has no content view.
  double w = 860, h = 620;
  if (const NSView* content = window->content_view()) {
    w = std::max(content->bounds().width, 760.0);
    h = std::max(content->bounds().height, 540.0);
  }
  const double pane_width = std::max(w - kSidebarWidth, 460.0);
  root->set_frame({0, 0, w, h});
  sidebar->set_frame({0, 0, kSidebarWidth, h});
  sidebar_divider->set_frame({195, 0, 1, h});
  pane->set_frame({kSidebarWidth, 0, pane_width, h});
  header->set_frame({0, 0, pane_width, kHeaderHeight});
  // The 120 pt are the left margin, the Done button with its right margin, and a gap. In a window
  // 1000 wide the pane is 804: the text ends at 708 and the button spans 718 to 782.
  const double header_text_width = std::max(pane_width - 120, 160.0);
  header_title->set_frame({24, 10, header_text_width, 20});
  header_description->set_frame({24, 31, header_text_width, 16});
  done_button->set_frame({pane_width - 86, 13, 64, 28});
  header_divider->set_frame({0, 53, pane_width, 1});
  notice_banner->set_frame({24, 64, std::max(pane_width - 48, 200.0), 30});
  notice_label->set_frame({12, 7, std::max(pane_width - 72, 160.0), 15});
  // The banner spans y 64 to 94, so with a notice the page starts at 100, 6 pt below it; otherwise
  // it starts right under the header.
  const double top = notice_shown ? 100 : kHeaderHeight;
  page_scroll->set_frame({0, top, pane_width, std::max(h - top, 200.0)});

  // Has to come before the page is emptied: the loop below removes just the direct children, and
  // boxes nested in a section would go along with it.
  detach_inputs();
  // The list is asked for again after each removal, so the loop never walks over a list that is
  // changing.
  while (!page->subviews().empty())
    page->subviews().back()->remove_from_superview();

  const double page_width = std::max(page_scroll->frame().width, 460.0);
  // Leaves 48 pt of the page width free, the same as the notice banner does: a pane of 804 gives
  // sections 756 wide.
  const PageContext ctx{*page, target, p, std::max(page_width - 48, 380.0)};
  // The editor outlives the pages, so it needs the current palette even when this page doesn't
  // show it.
  style_rules_editor(*rules_scroll, *rules_editor, p);
  double content_height = 0;
  // Without a configuration no builder runs, and the page stays empty at the height of the scroll
  // area.
  if (in.config != nullptr) {
    // The numbers follow the order of SETTINGS_CATEGORIES. Site Data, number 7, is reached through
    // the default, so a category added after it would show that page until it has its own case.
    switch (category) {
      case 0: content_height = build_general_tab(ctx, in, *this); break;
      case 1: content_height = build_appearance_tab(ctx, in); break;
      case 2: content_height = build_privacy_tab(ctx, in, *this); break;
      case 3: content_height = build_permissions_tab(ctx, in); break;
      case 4: content_height = build_downloads_network_tab(ctx, in, *this); break;
      case 5: content_height = build_ai_workflows_tab(ctx, in, *this); break;
      case 6: content_height = build_power_tools_tab(ctx, in, *this); break;
      default: content_height = build_site_data_tab(ctx, in); break;
    }
  }
  // At least as high as the visible area: with 566 pt visible, 300 pt of content gives a page of
  // 566, while 900 gives 900 and scrolls.
  page->set_frame({0, 0, page_width, std::max(content_height, page_scroll->frame().height)});
}

// Overwrites unsaved text in the boxes of all three groups. The boxes for search engines, boosts
// and the vault, and the rules editor, are not touched.
void BrowserSettingsView::sync_inputs(const config::AppConfig& config,
                                      config::ProviderKind provider) {
  for (SettingsInputGroup group :
       {SettingsInputGroup::General, SettingsInputGroup::Network, SettingsInputGroup::Ai})
    sync_input_group(group, config, provider);
}

// Loads one group, so that unsaved text in the others is kept. The provider matters to the Ai
// group alone.
void BrowserSettingsView::sync_input_group(SettingsInputGroup group,
                                           const config::AppConfig& config,
                                           config::ProviderKind provider) {
  switch (group) {
    case SettingsInputGroup::General:
      homepage.set_text(config.homepage_url);
      break;
    case SettingsInputGroup::Network:
      download_folder.set_text(config.download_dir);
      user_agent.set_text(config.user_agent_override);
      proxy.set_text(config.proxy_server);
      break;
    case SettingsInputGroup::Ai: {
      system_prompt.set_text(config.agent_system_prompt);
      // Model, endpoint and key depend on the provider, so all three are replaced together when it
      // changes.
      model.set_text(config.model_for(provider));
      const config::ProviderInfo& info = config::provider_info(provider);
      const auto base = config.base_urls.find(std::string(info.map_key));
      // An address of nothing but blanks counts as not set, so the box shows the provider's
      // default endpoint. A real one is shown as stored, with any blanks around it.
      const bool has_base = base != config.base_urls.end() &&
                            base->second.find_first_not_of(" \t\r\n") != std::string::npos;
      endpoint.set_text(has_base ? std::string_view(base->second) : info.default_endpoint);
      // A missing key empties the box; otherwise the key of the provider shown before would stay
      // there and could be taken for this one's.
      api_key.set_text(config.stored_api_key(provider).value_or(""));
      break;
    }
  }
}

std::string BrowserSettingsView::custom_rules_text() const {
  return rules_editor->string();
}

// Replaces the whole text, including edits not yet saved. The rules are in no input group, so the
// caller has to load them through this method.
void BrowserSettingsView::set_custom_rules_text(std::string_view text) {
  rules_editor->set_string(text);
}

}  // namespace orbitnest::mac::settings_panel
