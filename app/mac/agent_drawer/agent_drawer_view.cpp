#include "app/mac/agent_drawer/agent_drawer_view.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "app/mac/mod/action_target.h"
#include "app/mac/mod/tab_agent_state.h"
#include "app/mac/window/chrome_styles.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/hover_button.h"
#include "core/config/app_config.h"
#include "core/safeguards/safeguards.h"
#include "core/workflows/workflow_store.h"
#include "platform/base/text.h"

namespace orbitnest::mac::agent_drawer {

using namespace appkit;
using theme::Border;
using theme::Fill;
using theme::Palette;
using window::HoverStyle;
using window::ObFlippedView;
using window::ObHoverButton;

namespace {

constexpr std::array<std::string_view, 3> kModeTitles = {"Act", "Ask", "Space"};
constexpr std::array<std::string_view, 5> kSwitchNames = {
    "Payments & Checkout", "Bulk Deletions", "Send Messages & Posts", "Ambiguous Clicks",
    "Vision screenshots"};

Ref<ObHoverButton> button(NSRect frame, std::string_view title, const Ref<ObActionTarget>& target,
                          const char* action, std::int64_t tag, double size, std::uint32_t tint) {
  return window::make_hover_button(frame, title, target, std::string(action), tag, tint, size);
}

Ref<NSTextField> label(NSRect frame, std::string_view text, std::uint32_t color, double size,
                       NSFontWeight weight, std::int64_t max_lines) {
  auto made = window::make_label(frame, text, color, false, size);
  made->font = NSFont::system_font(size, weight);
  if (max_lines == 1) {
    window::make_single_line(*made);
  } else {
    made->maximum_number_of_lines = max_lines;
    made->line_break_mode = NSLineBreakMode::by_word_wrapping;
  }
  return made;
}

HoverStyle style(std::optional<std::uint32_t> background, std::optional<std::uint32_t> hover,
                 std::optional<Border> border, double radius) {
  HoverStyle made;
  if (background) made.background = Fill{*background, 1.0};
  if (hover) made.hover_background = Fill{*hover, 1.0};
  made.border = border;
  made.hover_border = border;
  made.corner_radius = radius;
  return made;
}

void paint(ObHoverButton& b, const HoverStyle& s, std::uint32_t tint) {
  window::restyle(b, s);
  window::set_tint(b, tint);
}

// "Show Tab", "Deny", "Back", chips: window colour, hover colour, 1-pt border.
HoverStyle plain_style(const Palette& p, double radius) {
  return style(p.bg_window, p.bg_hover, Border{p.border, 1, 1}, radius);
}
HoverStyle accent_style(const Palette& p) { return style(p.accent, p.accent_strong, std::nullopt, 6); }

std::string_view mode_label(agent::AgentMode mode) {
  return kModeTitles[static_cast<std::size_t>(mode)];
}

std::string_view category_name(safeguards::ApprovalCategory category) {
  switch (category) {
    case safeguards::ApprovalCategory::Payment: return "Payment";
    case safeguards::ApprovalCategory::Deletion: return "Deletion";
    case safeguards::ApprovalCategory::Message: return "Send Message";
    case safeguards::ApprovalCategory::AmbiguousClick: return "Confirm Click";
  }
  return "";
}

bool is_local(config::ProviderKind provider) {
  return provider == config::ProviderKind::Ollama || provider == config::ProviderKind::LmStudio;
}

bool safeguard_on(const config::SafeguardPolicy& policy, std::size_t index) {
  switch (index) {
    case 0: return policy.confirm_payments;
    case 1: return policy.confirm_deletions;
    case 2: return policy.confirm_messages;
    default: return policy.confirm_ambiguous_clicks;
  }
}

Ref<ObFlippedView> card(NSRect frame) { return ObFlippedView::create(frame); }

}  // namespace

AgentDrawerView::AgentDrawerView(const Ref<ObActionTarget>& target, const Palette& p) {
  root = ObFlippedView::create({0, 50, 360, 810});
  divider = window::make_divider({0, 0, 1, 810}, p.border);
  root->add_subview(divider);
  title_label = label({14, 15, 52, 18}, "Agent", p.text_primary, 14, NSFontWeight::semibold, 1);
  root->add_subview(title_label);
  badge = window::CenteredBadge::create({70, 12, 96, 24}, "Idle", false, p.text_secondary, 11);
  badge.label->font = NSFont::system_font(11, NSFontWeight::medium);
  root->add_subview(badge.view);
  settings_button = button({242, 10, 72, 28}, "Settings", target, "toggleAgentSettingsAction:", 0, 11.5,
                           p.text_primary);
  root->add_subview(settings_button);
  close_button = window::make_symbol_button({320, 10, 28, 28}, "xmark", "x", target, "toggleAgentDrawerAction:",
                                            0, 11.5, NSFontWeight::medium, p.text_secondary);
  close_button->tool_tip = "Close Agent Drawer (Esc)";
  root->add_subview(close_button);

  tab_card = card({14, 48, 332, 56});
  tab_title_label = label({12, 10, 208, 17}, "New Tab", p.text_primary, 12.5, NSFontWeight::semibold, 1);
  tab_url_label = label({12, 31, 208, 15}, "ob://newtab", p.text_secondary, 11, NSFontWeight::regular, 1);
  tab_url_label->font = NSFont::monospaced_system_font(11, NSFontWeight::regular);
  take_over_button = button({230, 14, 90, 28}, "Take Over", target, "agentTakeOverAction:", 0, 11.5, p.danger);
  take_over_button->set_hidden(true);
  for (const auto& view : {Ref<NSView>(tab_title_label), Ref<NSView>(tab_url_label), Ref<NSView>(take_over_button)})
    tab_card->add_subview(view);
  root->add_subview(tab_card);

  mode_row = card({14, 108, 274, 28});
  for (std::size_t i = 0; i < 3; ++i) {
    mode_buttons[i] = button({3 + 89.0 * static_cast<double>(i), 3, 86, 22}, kModeTitles[i], target,
                             "selectAgentModeAction:", static_cast<std::int64_t>(i), 11.5, p.text_secondary);
    mode_row->add_subview(mode_buttons[i]);
  }
  root->add_subview(mode_row);
  clear_button = button({294, 108, 52, 28}, "Clear", target, "clearAgentChatAction:", 0, 11.5, p.text_secondary);
  clear_button->tool_tip = "Clear Agent conversation for this tab";
  root->add_subview(clear_button);

  approval_card = card({14, 114, 332, 186});
  approval_card->set_hidden(true);
  approval_caption = label({12, 10, 308, 16}, "Needs your OK", p.accent, 11, NSFontWeight::semibold, 1);
  approval_headline = label({12, 30, 308, 34}, "", p.text_primary, 13, NSFontWeight::semibold, 2);
  approval_detail = label({12, 68, 308, 36}, "", p.text_secondary, 11.5, NSFontWeight::regular, 3);
  edit_box = card({12, 108, 308, 30});
  edit_field = make_input_field({10, 7, 288, 16}, "Edit value before approving...", p.text_primary);
  edit_box->add_subview(edit_field);
  show_tab_button = button({12, 146, 84, 28}, "Show Tab", target, "agentShowTabAction:", 0, 11.5, p.text_primary);
  deny_button = button({146, 146, 76, 28}, "Deny", target, "agentDenyAction:", 0, 12, p.text_primary);
  approve_button = button({228, 146, 92, 28}, "Approve", target, "agentApproveAction:", 0, 12, p.text_on_accent);
  for (const auto& view : {Ref<NSView>(approval_caption), Ref<NSView>(approval_headline),
                           Ref<NSView>(approval_detail), Ref<NSView>(edit_box), Ref<NSView>(show_tab_button),
                           Ref<NSView>(deny_button), Ref<NSView>(approve_button)})
    approval_card->add_subview(view);
  root->add_subview(approval_card);

  transcript_scroll = window::make_scroll_view({14, 114, 332, 580});
  transcript_document = ObFlippedView::create({0, 0, 332, 580});
  transcript_scroll->set_document_view(transcript_document);
  root->add_subview(transcript_scroll);

  workflow_row = card({14, 684, 332, 28});
  root->add_subview(workflow_row);

  prompt_card = card({14, 718, 332, 76});
  prompt_field = make_input_field({12, 12, 308, 18}, "Describe a task for this tab...", p.text_primary);
  prompt_field->set_target(target);
  prompt_field->action = std::string("agentSubmitPromptAction:");
  save_workflow_button = button({192, 38, 56, 28}, "Save", target, "saveWorkflowAction:", 0, 11.5, p.text_primary);
  save_workflow_button->tool_tip = "Save prompt as reusable workflow";
  run_button = button({254, 38, 66, 28}, "Run", target, "agentSubmitPromptAction:", 0, 12, p.text_on_accent);
  for (const auto& view : {Ref<NSView>(prompt_field), Ref<NSView>(save_workflow_button), Ref<NSView>(run_button)})
    prompt_card->add_subview(view);
  root->add_subview(prompt_card);

  ai_off_card = card({14, 718, 332, 76});
  ai_off_card->set_hidden(true);
  ai_off_label = label({12, 12, 204, 52}, "AI is turned off. Nothing leaves your machine.", p.text_secondary, 12,
                       NSFontWeight::regular, 3);
  ai_on_button = button({224, 24, 96, 28}, "Turn AI On", target, "toggleAiAction:", 0, 11.5, p.text_on_accent);
  ai_off_card->add_subview(ai_off_label);
  ai_off_card->add_subview(ai_on_button);
  root->add_subview(ai_off_card);

  settings_scroll = window::make_scroll_view({14, 48, 332, 748});
  settings_scroll->set_hidden(true);
  settings_document = ObFlippedView::create({0, 0, 332, 510});
  settings_scroll->set_document_view(settings_document);
  const std::array<std::pair<std::string_view, double>, 4> sections = {
      {{"Model provider", 14}, {"Model ID", 112}, {"API key", 172}, {"Safeguards policy", 252}}};
  for (std::size_t i = 0; i < sections.size(); ++i) {
    section_labels[i] = label({12, sections[i].second, 308, 16}, sections[i].first, p.text_secondary, 11.5,
                              NSFontWeight::semibold, 1);
    settings_document->add_subview(section_labels[i]);
  }
  for (std::size_t i = 0; i < provider_buttons.size(); ++i) {
    const config::ProviderKind kind = config::kAllProviderKinds[i];
    provider_buttons[i] = button({12 + 104.0 * static_cast<double>(i % 3), i < 3 ? 36.0 : 70.0, 100, 28},
                                 config::provider_info(kind).display_name, target, "selectProviderAction:",
                                 static_cast<std::int64_t>(i), 11.5, p.text_primary);
    settings_document->add_subview(provider_buttons[i]);
  }
  model_box = card({12, 132, 308, 30});
  model_field = make_input_field({10, 7, 288, 16}, "e.g. qwen2.5:7b or claude-sonnet-4-20250514", p.text_primary);
  model_box->add_subview(model_field);
  settings_document->add_subview(model_box);
  key_box = card({12, 192, 308, 30});
  key_field = NSSecureTextField::create({10, 7, 288, 16});
  key_field->bezeled = false;
  key_field->draws_background = false;
  key_field->focus_ring_type = NSFocusRingTypeNone;
  key_field->font = NSFont::system_font(12.5, NSFontWeight::regular);
  key_field->text_color = theme::ns_color(p.text_primary, 1);
  key_field->uses_single_line_mode = true;
  key_field->cell_scrollable = true;
  key_field->placeholder_string = "Paste key (stored locally with 0600)";
  key_box->add_subview(key_field);
  settings_document->add_subview(key_box);
  key_status_label = label({12, 226, 308, 16}, "", p.text_secondary, 11, NSFontWeight::regular, 1);
  settings_document->add_subview(key_status_label);
  for (std::size_t i = 0; i < switch_rows.size(); ++i) {
    const bool vision = i == 4;
    switch_rows[i] = button({12, vision ? 414.0 : 274.0 + 34.0 * static_cast<double>(i), 308, 30}, "", target,
                            vision ? "toggleVisionAction:" : "toggleSafeguardAction:",
                            vision ? 0 : static_cast<std::int64_t>(i), 12, p.text_primary);
    auto holder = window::ObPassThroughView::create({0, 0, 308, 30});
    switch_names[i] = label({10, 7, 214, 16}, kSwitchNames[i], p.text_primary, 12, NSFontWeight::medium, 1);
    switch_values[i] = label({232, 7, 66, 15}, vision ? "On" : "Ask First", p.accent, 11.5, NSFontWeight::medium, 1);
    switch_values[i]->alignment = NSTextAlignment::right;
    holder->add_subview(switch_names[i]);
    holder->add_subview(switch_values[i]);
    switch_rows[i]->add_subview(holder);
    settings_document->add_subview(switch_rows[i]);
  }
  save_settings_button = button({12, 456, 196, 32}, "Save Settings", target, "saveAgentSettingsAction:", 0, 12.5,
                                p.text_on_accent);
  back_button = button({216, 456, 104, 32}, "Back", target, "toggleAgentSettingsAction:", 0, 12.5, p.text_primary);
  footer_label = label({12, 496, 308, 20}, "", p.accent, 11.5, NSFontWeight::regular, 1);
  for (const auto& view : {Ref<NSView>(save_settings_button), Ref<NSView>(back_button), Ref<NSView>(footer_label)})
    settings_document->add_subview(view);
  root->add_subview(settings_scroll);
  root->set_hidden(true);
}

AgentDrawerView::~AgentDrawerView() = default;

void AgentDrawerView::layout(bool visible, double x, double y, double w, double h) {
  if (!visible) {
    root->set_hidden(true);
    return;
  }
  root->set_hidden(false);
  const double g = std::max(w - 28, 220.0);
  root->set_frame({x, y, w, h});
  divider->set_frame({0, 0, 1, h});
  close_button->set_frame({std::max(w - 40, 240.0), 10, 28, 28});
  settings_button->set_frame({std::max(w - 118, 162.0), 10, 72, 28});
  tab_card->set_frame({14, 48, g, 54});
  const double label_width = std::max(g - 118, 100.0);
  tab_title_label->set_frame({12, 9, label_width, 17});
  tab_url_label->set_frame({12, 29, label_width, 15});
  take_over_button->set_frame({std::max(g - 102, 120.0), 13, 90, 28});
  const double s = std::max(g - 58, 150.0);
  mode_row->set_frame({14, 108, s, 28});
  const double u = std::max((s - 12) / 3, 40.0);
  for (std::size_t i = 0; i < 3; ++i)
    mode_buttons[i]->set_frame({3 + static_cast<double>(i) * (u + 3), 3, u, 22});
  clear_button->set_frame({s + 20, 108, 52, 28});
  const double v = std::max(h - 90, 320.0);
  prompt_card->set_frame({14, v, g, 76});
  ai_off_card->set_frame({14, v, g, 76});
  workflow_row->set_frame({14, v - 34, g, 28});
  prompt_field->set_frame({12, 12, std::max(g - 24, 140.0), 18});
  save_workflow_button->set_frame({std::max(g - 140, 60.0), 38, 56, 28});
  run_button->set_frame({std::max(g - 78, 120.0), 38, 66, 28});
  ai_off_label->set_frame({12, 12, std::max(g - 124, 110.0), 52});
  ai_on_button->set_frame({std::max(g - 108, 120.0), 24, 96, 28});
  settings_scroll->set_frame({14, 48, g, std::max(h - 62, 160.0)});
  settings_document->set_frame({0, 0, g, std::max(h - 62, 540.0)});
  const double q = std::max(g - 24, 180.0);
  for (std::size_t i = 0; i < switch_rows.size(); ++i) {
    switch_rows[i]->set_frame({12, i == 4 ? 414.0 : 274.0 + 34.0 * static_cast<double>(i), q, 30});
    switch_names[i]->set_frame({10, 7, std::max(q - 86, 100.0), 16});
    switch_values[i]->set_frame({std::max(q - 76, 100.0), 7, 66, 15});
  }
  layout_run_middle(g, v);
}

void AgentDrawerView::layout_run_middle(double g, double v) {
  double top = 142;
  if (!approval_card->is_hidden()) {
    const double f = edit_box->is_hidden() ? 148 : 186;
    approval_card->set_frame({14, 142, g, f});
    edit_box->set_frame({12, 108, std::max(g - 24, 180.0), 30});
    edit_field->set_frame({10, 7, std::max(g - 44, 160.0), 16});
    show_tab_button->set_frame({12, f - 40, 84, 28});
    deny_button->set_frame({std::max(g - 186, 104.0), f - 40, 76, 28});
    approve_button->set_frame({std::max(g - 104, 186.0), f - 40, 92, 28});
    top = 142 + f + 10;
  }
  const double d = workflow_row->is_hidden() ? 10 : 42;
  transcript_scroll->set_frame({14, top, g, std::max(v - top - d, 80.0)});
}

void AgentDrawerView::refresh(const Ref<ObActionTarget>& target, const Palette& p, const AgentDrawerInputs& in) {
  static const config::AppConfig kDefaults;
  static const TabAgentStatus kIdle;
  const config::AppConfig& config = in.config ? *in.config : kDefaults;
  const TabAgentStatus& status = in.status ? *in.status : kIdle;
  const Border border{p.border, 1, 1};

  // 1-2. Frame and header.
  theme::style_layer(*root, Fill{p.bg_chrome}, std::nullopt, 0);
  theme::style_layer(*divider, Fill{p.border}, std::nullopt, 0);
  window::set_text_color(*title_label, p.text_primary);
  paint(*close_button, style(std::nullopt, p.bg_hover, std::nullopt, 6), p.text_secondary);
  if (in.settings_open)
    paint(*settings_button, style(p.bg_selected, std::nullopt, Border{p.accent_border, 1, 1}, 6), p.accent);
  else
    paint(*settings_button, style(p.bg_field, p.bg_hover, border, 6), p.text_primary);

  // 3. Badge.
  std::string badge_text;
  std::uint32_t badge_color = p.text_secondary;
  if (!config.ai_enabled) {
    badge_text = "AI Off";
  } else if (const auto* running = std::get_if<TabAgentStatus::Running>(&status.value)) {
    badge_text = fmt::format("Step {}", running->step);
    badge_color = p.accent;
  } else if (std::holds_alternative<TabAgentStatus::AwaitingApproval>(status.value)) {
    badge_text = "Approval";
    badge_color = p.accent;
  } else if (std::holds_alternative<TabAgentStatus::Failed>(status.value)) {
    badge_text = "Error";
    badge_color = p.danger;
  } else {
    badge_text = fmt::format("CDP :{}", in.cdp_port);
  }
  badge.label->set_string_value(badge_text);
  window::set_text_color(*badge.label, badge_color);
  theme::style_layer(*badge.view, Fill{p.bg_field}, border, 6);

  // 4. Which page.
  settings_scroll->set_hidden(!in.settings_open);
  for (const auto& view : {Ref<NSView>(tab_card), Ref<NSView>(mode_row), Ref<NSView>(clear_button),
                           Ref<NSView>(transcript_scroll)})
    view->set_hidden(in.settings_open);
  if (in.settings_open) {
    approval_card->set_hidden(true);
    workflow_row->set_hidden(true);
    prompt_card->set_hidden(true);
    ai_off_card->set_hidden(true);

    // 5. Settings page.
    theme::style_layer(*settings_scroll, Fill{p.bg_field}, border, 10);
    for (const auto& section : section_labels)
      window::set_text_color(*section, p.text_secondary);
    theme::style_layer(*model_box, Fill{p.bg_window}, border, 6);
    theme::style_layer(*key_box, Fill{p.bg_window}, border, 6);
    model_field->text_color = theme::ns_color(p.text_primary, 1);
    key_field->text_color = theme::ns_color(p.text_primary, 1);
    const config::ProviderInfo& provider = config::provider_info(in.settings_provider);
    std::string key_status;
    if (is_local(in.settings_provider))
      key_status = fmt::format("Local endpoint: {}", provider.default_endpoint);
    else if (config.stored_api_key(in.settings_provider))
      key_status = "API key saved in config.json (0600)";
    else if (!provider.api_key_env_var.empty() && std::getenv(std::string(provider.api_key_env_var).c_str()))
      key_status = fmt::format("Using {} from environment", provider.api_key_env_var);
    else
      key_status = "No API key saved yet";
    key_status_label->set_string_value(key_status);
    window::set_text_color(*key_status_label, p.text_secondary);
    for (std::size_t i = 0; i < provider_buttons.size(); ++i) {
      if (config::kAllProviderKinds[i] == in.settings_provider)
        paint(*provider_buttons[i], style(p.bg_selected, p.bg_selected, Border{p.accent_border, 1, 1}, 6), p.accent);
      else
        paint(*provider_buttons[i], style(p.bg_window, p.bg_hover, border, 6), p.text_primary);
    }
    for (std::size_t i = 0; i < switch_rows.size(); ++i) {
      const bool on = i == 4 ? config.vision_enabled : safeguard_on(config.safeguards, i);
      paint(*switch_rows[i], style(p.bg_window, p.bg_hover, Border{on ? p.accent_border : p.border, 1, 1}, 7),
            p.text_primary);
      window::set_text_color(*switch_names[i], on ? p.text_primary : p.text_secondary);
      switch_values[i]->set_string_value(i == 4 ? (on ? "On" : "Off") : (on ? "Ask First" : "Auto"));
      window::set_text_color(*switch_values[i], on ? p.accent : p.text_secondary);
    }
    paint(*save_settings_button, accent_style(p), p.text_on_accent);
    paint(*back_button, plain_style(p, 6), p.text_primary);
    footer_label->set_string_value(in.notice && *in.notice ? **in.notice : "");
    window::set_text_color(*footer_label, p.accent);
    return;
  }

  // 6. Chat page.
  theme::style_layer(*mode_row, Fill{p.bg_field}, border, 7);
  for (std::size_t i = 0; i < mode_buttons.size(); ++i) {
    if (static_cast<std::size_t>(in.mode) == i)
      paint(*mode_buttons[i], style(p.bg_selected, p.bg_selected, std::nullopt, 5), p.accent);
    else
      paint(*mode_buttons[i], style(std::nullopt, p.bg_hover, std::nullopt, 5), p.text_secondary);
  }
  paint(*clear_button, style(p.bg_field, p.bg_hover, border, 7), p.text_secondary);
  theme::style_layer(*tab_card, Fill{p.bg_field}, border, 7);
  tab_title_label->set_string_value(window::truncate_title(in.tab_title, 28));
  window::set_text_color(*tab_title_label, p.text_primary);
  const std::string address =
      in.tab_url == "ob://newtab" ? std::string("ob://newtab") : safeguards::extract_domain(in.tab_url);
  tab_url_label->set_string_value(window::truncate_title(address, 30));
  window::set_text_color(*tab_url_label, p.text_secondary);
  const bool busy = status.busy();
  take_over_button->set_hidden(!busy);
  HoverStyle take_over = style(p.bg_window, p.bg_hover, Border{p.danger, 0.8, 1}, 6);
  take_over.hover_border = Border{p.danger, 1, 1};
  paint(*take_over_button, take_over, p.danger);

  const auto* waiting = std::get_if<TabAgentStatus::AwaitingApproval>(&status.value);
  approval_card->set_hidden(waiting == nullptr);
  if (waiting == nullptr) {
    loaded_approval.reset();
  } else {
    const safeguards::ApprovalRequest& request = waiting->request;
    theme::style_layer(*approval_card, Fill{p.bg_field}, Border{p.accent_border, 1, 1.5}, 10);
    approval_caption->set_string_value(fmt::format("Needs your OK: {}", category_name(request.category)));
    window::set_text_color(*approval_caption, p.accent);
    approval_headline->set_string_value(request.title);
    window::set_text_color(*approval_headline, p.text_primary);
    approval_detail->set_string_value(fmt::format("{} | {}", request.domain, request.detail));
    window::set_text_color(*approval_detail, p.text_secondary);
    edit_box->set_hidden(!request.typed_text);
    theme::style_layer(*edit_box, Fill{p.bg_window}, border, 6);
    edit_field->text_color = theme::ns_color(p.text_primary, 1);
    const ApprovalKey key{in.tab_id.value_or(0), request.id};
    if (loaded_approval != key) {
      loaded_approval = key;
      edit_field->set_string_value(request.typed_text.value_or(""));
    }
    paint(*show_tab_button, plain_style(p, 6), p.text_primary);
    paint(*deny_button, plain_style(p, 6), p.text_primary);
    paint(*approve_button, accent_style(p), p.text_on_accent);
  }

  const bool steering = in.mode == agent::AgentMode::Act && busy;
  if (config.ai_enabled) {
    workflow_row->set_hidden(in.workflows.empty());
    if (!in.workflows.empty())
      rebuild_workflow_chips(target, p, in.workflows);
    prompt_card->set_hidden(false);
    ai_off_card->set_hidden(true);
    theme::style_layer(*prompt_card, Fill{p.bg_field}, border, 10);
    prompt_field->text_color = theme::ns_color(p.text_primary, 1);
    if (steering)
      prompt_field->placeholder_string = "Steer the running agent...";
    else if (in.mode == agent::AgentMode::Act)
      prompt_field->placeholder_string = "Describe a task for this tab...";
    else if (in.mode == agent::AgentMode::Ask)
      prompt_field->placeholder_string = "Ask anything about this tab...";
    else
      prompt_field->placeholder_string = "Compare or ask across open tabs...";
    run_button->title = steering ? "Steer" : (in.mode == agent::AgentMode::Act ? "Run" : "Ask");
    paint(*run_button, accent_style(p), p.text_on_accent);
    paint(*save_workflow_button, plain_style(p, 6), p.text_primary);
  } else {
    workflow_row->set_hidden(true);
    prompt_card->set_hidden(true);
    ai_off_card->set_hidden(false);
    theme::style_layer(*ai_off_card, Fill{p.bg_field}, border, 10);
    window::set_text_color(*ai_off_label, p.text_secondary);
    paint(*ai_on_button, accent_style(p), p.text_on_accent);
  }
  layout_run_middle(std::max(root->frame().width - 28, 220.0), prompt_card->frame().y);
  rebuild_transcript(target, p, in);
}

void AgentDrawerView::rebuild_workflow_chips(const Ref<ObActionTarget>& target, const Palette& p,
                                             std::span<const workflows::WorkflowEntry> workflows) {
  for (const auto& chip : workflow_chips)
    chip->remove_from_superview();
  workflow_chips.clear();
  if (more_workflows_button) {
    more_workflows_button->remove_from_superview();
    more_workflows_button.reset();
  }
  const double row_width = std::max(workflow_row->frame().width, 220.0);
  const ChipRowLayout row = layout_workflow_chips(workflows, row_width);
  double x = 0;
  for (std::size_t i = 0; i < row.chip_widths.size(); ++i) {
    const workflows::WorkflowEntry& workflow = workflows[i];
    auto chip = button({x, 1, row.chip_widths[i], 26}, window::truncate_title(workflow.name, 18), target,
                       "runWorkflowByIndexAction:", static_cast<std::int64_t>(i), 11, p.text_primary);
    paint(*chip, plain_style(p, 6), p.text_primary);
    chip->tool_tip = fmt::format("[{}] {}", mode_label(workflow.mode), workflow.prompt);
    if (!workflow.builtin) {
      auto menu = NSMenu::create("Workflow");
      menu->autoenables_items = false;
      auto item = NSMenuItem::create("Delete Workflow", std::string("deleteWorkflowByIndexAction:"), "");
      item->set_tag(static_cast<std::int64_t>(i));
      item->set_target(target);
      menu->add_item(item);
      chip->menu = menu;
    }
    workflow_row->add_subview(chip);
    workflow_chips.push_back(std::move(chip));
    x += row.chip_widths[i] + 6;
  }
  if (row.needs_more_button) {
    // Every workflow stays reachable: the ones without a chip are listed by this button.
    const std::size_t hidden = workflows.size() - row.chip_widths.size();
    more_workflows_button = button({row_width - kMoreWorkflowsButtonWidth, 1, kMoreWorkflowsButtonWidth, 26},
                                   fmt::format("+{} more", hidden), target, "showWorkflowMenuAction:",
                                   static_cast<std::int64_t>(row.chip_widths.size()), 11, p.text_primary);
    paint(*more_workflows_button, plain_style(p, 6), p.text_primary);
    more_workflows_button->tool_tip = "More workflows";
    workflow_row->add_subview(more_workflows_button);
  }
}

void AgentDrawerView::rebuild_transcript(const Ref<ObActionTarget>& target, const Palette& p,
                                         const AgentDrawerInputs& in) {
  static const config::AppConfig kDefaults;
  const config::AppConfig& config = in.config ? *in.config : kDefaults;
  const Border border{p.border, 1, 1};
  for (const auto& view : std::vector<Ref<NSView>>(transcript_document->subviews()))
    view->remove_from_superview();
  const double w = std::max(transcript_scroll->frame().width, 220.0);
  double y = 0;
  auto block = [&](double height, std::optional<Border> block_border, double radius) {
    auto made = ObFlippedView::create({0, y, w, height});
    theme::style_layer(*made, Fill{p.bg_field}, block_border, radius);
    transcript_document->add_subview(made);
    return made;
  };
  if (in.notice && *in.notice) {
    auto notice = block(34, Border{p.accent_border, 1, 1}, 7);
    notice->add_subview(label({10, 9, std::max(w - 20, 10.0), 15}, **in.notice, p.accent, 11.5, NSFontWeight::regular, 1));
    y = 42;
  }
  const auto* failed = in.status ? std::get_if<TabAgentStatus::Failed>(&in.status->value) : nullptr;
  if (failed) {
    auto error = block(114, Border{p.danger, 1, 1}, 10);
    error->add_subview(label({12, 10, w - 24, 18}, "Agent run failed", p.danger, 12.5, NSFontWeight::semibold, 1));
    error->add_subview(label({12, 32, w - 24, 42}, failed->message, p.text_primary, 11.5, NSFontWeight::regular, 3));
    auto open = button({12, 78, 116, 26}, "Open Settings", target, "openAgentSettingsAction:", 0, 11.5, p.text_primary);
    paint(*open, plain_style(p, 6), p.text_primary);
    error->add_subview(open);
    y += 124;
  }
  auto text_block = [&](std::string_view text, std::size_t cap, std::int64_t max_lines, std::uint32_t edge) {
    const double height = block_label_height(text, cap);
    auto made = block(height + 16, Border{edge, 1, 1}, 7);
    made->add_subview(label({10, 8, w - 20, height}, text, p.text_primary, 12, NSFontWeight::regular, max_lines));
    y += height + 22;
  };
  for (const std::string& entry : in.transcript)
    text_block(entry, 36, 40, p.border);
  if (!in.partial_answer.empty())
    text_block(in.partial_answer, 45, 50, p.accent_border);
  if (in.transcript.empty() && in.partial_answer.empty() && !failed) {
    const config::ProviderKind provider = config.active_provider;
    const config::ProviderInfo& info = config::provider_info(provider);
    const bool missing_key = !is_local(provider) && !config.effective_api_key(provider);
    const std::string disabled = "AI features are disabled. Enable AI in the sidebar to inspect pages or run tasks.";
    std::string message;
    if (!config.ai_enabled)
      message = disabled;
    else if (missing_key)
      message = fmt::format("No API key configured for {} ({}). Open Settings to paste a key or switch to local Ollama.",
                            info.display_name, config.active_model());
    else
      message = fmt::format("Ready with {} ({}). Enter a task below to inspect or act on the active tab.",
                            info.display_name, config.active_model());
    const double height = missing_key ? 114 : 88;
    auto setup = block(height, border, 10);
    setup->add_subview(label({12, 14, w - 24, 56}, message, p.text_secondary, 12, NSFontWeight::regular, 4));
    if (missing_key) {
      auto open = button({12, 76, 116, 26}, "Open Settings", target, "openAgentSettingsAction:", 0, 11.5,
                         p.text_on_accent);
      paint(*open, accent_style(p), p.text_on_accent);
      setup->add_subview(open);
    }
    y += height + 10;
  }
  transcript_document->set_frame({0, 0, w, std::max(y, transcript_scroll->frame().height)});
}

void AgentDrawerView::sync_settings_inputs(const config::AppConfig& config, config::ProviderKind provider) {
  model_field->set_string_value(config.model_for(provider));
  key_field->set_string_value("");
  if (is_local(provider))
    key_field->placeholder_string = "Not required for local model";
  else if (config.stored_api_key(provider))
    key_field->placeholder_string = "Key saved (leave blank to keep)";
  else if (config.effective_api_key(provider))
    key_field->placeholder_string = "Using env var (or paste override)";
  else
    key_field->placeholder_string = "Paste API key (stored locally 0600)";
}

Ref<NSTextField> make_input_field(NSRect frame, std::string_view placeholder, std::uint32_t text_color) {
  auto field = NSTextField::create(frame);
  field->set_string_value("");
  field->editable = true;
  field->selectable = true;
  field->bezeled = false;
  field->draws_background = false;
  field->focus_ring_type = NSFocusRingTypeNone;
  field->placeholder_string = std::string(placeholder);
  field->text_color = theme::ns_color(text_color, 1);
  field->font = NSFont::system_font(12.5, NSFontWeight::regular);
  field->uses_single_line_mode = true;
  field->line_break_mode = NSLineBreakMode::by_truncating_tail;
  field->cell_scrollable = true;
  return field;
}

std::size_t estimated_line_count(std::string_view text, std::size_t cap) {
  std::size_t count = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    count += text::char_count(line) / 36 + 1;
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
  return std::min(count, cap);
}

double block_label_height(std::string_view text, std::size_t cap) {
  const std::size_t lines = estimated_line_count(text, cap);
  return 17.0 * static_cast<double>(lines == 0 ? 1 : lines);
}

double workflow_chip_width(std::string_view name) {
  const std::string title = window::truncate_title(name, 18);
  return std::min(150.0, std::max(72.0, 6.4 * static_cast<double>(text::char_count(title)) + 20));
}

ChipRowLayout layout_workflow_chips(std::span<const workflows::WorkflowEntry> workflows, double row_width) {
  ChipRowLayout row;
  std::vector<double> widths;
  for (const auto& workflow : workflows)
    widths.push_back(workflow_chip_width(workflow.name));
  double total = 0;
  for (std::size_t i = 0; i < widths.size(); ++i)
    total += widths[i] + (i > 0 ? 6 : 0);
  if (total <= row_width) {
    row.chip_widths = std::move(widths);
    return row;
  }
  // Not all fit: chips while they fit beside the button that lists the rest.
  row.needs_more_button = true;
  const double limit = row_width - kMoreWorkflowsButtonWidth - 6;
  double x = 0;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (x + widths[i] > limit)
      break;
    row.chip_widths.push_back(widths[i]);
    x += widths[i] + 6;
  }
  return row;
}

Ref<NSMenu> make_workflow_menu(const Ref<NSObject>& target, std::span<const workflows::WorkflowEntry> workflows,
                               std::size_t first) {
  auto menu = NSMenu::create("Workflows");
  menu->autoenables_items = false;
  for (std::size_t i = first; i < workflows.size(); ++i) {
    const workflows::WorkflowEntry& workflow = workflows[i];
    const auto tag = static_cast<std::int64_t>(i);
    const std::string title = window::truncate_title(workflow.name, 40);
    if (workflow.builtin) {
      auto item = NSMenuItem::create(title, std::string("runWorkflowByIndexAction:"), "");
      item->set_tag(tag);
      item->set_target(target);
      menu->add_item(item);
      continue;
    }
    // A workflow the user saved: run it or delete it.
    auto item = NSMenuItem::create(title, std::nullopt, "");
    auto choices = NSMenu::create(title);
    choices->autoenables_items = false;
    auto run = NSMenuItem::create("Run Workflow", std::string("runWorkflowByIndexAction:"), "");
    run->set_tag(tag);
    run->set_target(target);
    choices->add_item(run);
    auto remove = NSMenuItem::create("Delete Workflow", std::string("deleteWorkflowByIndexAction:"), "");
    remove->set_tag(tag);
    remove->set_target(target);
    choices->add_item(remove);
    item->submenu = choices;
    menu->add_item(item);
  }
  return menu;
}

}  // namespace orbitnest::mac::agent_drawer
