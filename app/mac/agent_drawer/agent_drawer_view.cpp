#include "app/mac/agent_drawer/agent_drawer_view.h"

#include <algorithm>

#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"
#include "core/config/app_config.h"

namespace orbitnest::mac::agent_drawer {

using namespace appkit;

AgentDrawerView::AgentDrawerView(const Ref<ObActionTarget>& /*target*/,
                                 const theme::Palette& palette) {
  root = window::ObFlippedView::create({1020, 50, 360, 810});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome}, std::nullopt, 0);
  prompt_field = make_input_field({16, 700, 328, 20}, "Ask or give a task...", palette.text_primary);
  root->add_subview(prompt_field);
  edit_field = make_input_field({16, 400, 328, 20}, "", palette.text_primary);
  model_field = make_input_field({16, 120, 328, 20}, "", palette.text_primary);
  key_field = make_input_field({16, 180, 328, 20}, "", palette.text_primary);
  root->set_hidden(true);
}

void AgentDrawerView::layout(bool visible, double x, double y, double width, double height) {
  root->set_hidden(!visible);
  if (!visible)
    return;
  root->set_frame({x, y, width, height});
  prompt_field->set_frame({16, std::max(height - 110, 0.0), std::max(width - 32, 60.0), 20});
  layout_run_middle(width, std::max(height - 130, 0.0));
}

void AgentDrawerView::layout_run_middle(double /*content_width*/, double /*prompt_top*/) {}

void AgentDrawerView::refresh(const Ref<ObActionTarget>& /*target*/,
                              const theme::Palette& palette, const AgentDrawerInputs& /*inputs*/) {
  theme::style_layer(*root, theme::Fill{palette.bg_chrome}, std::nullopt, 0);
}

void AgentDrawerView::sync_settings_inputs(const config::AppConfig& /*config*/,
                                           config::ProviderKind /*provider*/) {
  key_field->set_string_value("");
}

Ref<NSTextField> make_input_field(NSRect frame, std::string_view placeholder,
                                  std::uint32_t text_color) {
  auto field = NSTextField::create(frame);
  field->editable = true;
  field->selectable = true;
  field->bezeled = false;
  field->draws_background = false;
  field->placeholder_string = std::string(placeholder);
  field->text_color = theme::ns_color(text_color, 1);
  field->font = NSFont::system_font(12.5, NSFontWeight::regular);
  return field;
}

}  // namespace orbitnest::mac::agent_drawer
