#include "app/mac/settings_panel/browser_settings_view.h"

#include "app/mac/window/delegates.h"
#include "app/mac/window/flipped_views.h"

namespace orbitnest::mac::settings_panel {

using namespace appkit;

BrowserSettingsView::BrowserSettingsView(const Ref<ObActionTarget>& /*target*/,
                                         const Ref<ObSettingsWindowDelegate>& window_delegate,
                                         const theme::Palette& palette) {
  window = NSWindow::create({0, 0, 860, 620}, NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                                  NSWindowStyleMaskResizable);
  window->title = "Settings";
  window->released_when_closed = false;
  window->set_delegate(window_delegate);
  root = window::ObFlippedView::create({0, 0, 860, 620});
  theme::style_layer(*root, theme::Fill{palette.bg_window}, std::nullopt, 0);
  window->set_content_view(root);
}

void BrowserSettingsView::refresh(const Ref<ObActionTarget>& /*target*/,
                                  const theme::Palette& palette,
                                  const SettingsPageInputs& /*inputs*/) {
  theme::style_layer(*root, theme::Fill{palette.bg_window}, std::nullopt, 0);
}

void BrowserSettingsView::sync_inputs(const config::AppConfig& /*config*/,
                                      config::ProviderKind /*provider*/) {}

std::string BrowserSettingsView::custom_rules_text() const {
  return {};
}

}  // namespace orbitnest::mac::settings_panel
