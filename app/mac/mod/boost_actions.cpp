/*
 * Changes the process's one boost store on behalf of the settings window and looks up the script
 * for a loading page. Access goes through with_boosts, which loads the store on first use, and a
 * successful add, a removal or a toggle is saved before the store is let go. The actions read the
 * sender or the input fields, change the store and then show a notice.
 */
#include "app/mac/mod/boost_actions.h"

#include <fmt/format.h>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/save_report.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/settings_notice.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "platform/base/text.h"

namespace orbitnest::mac {

namespace {

// The boost at that position changed by `change` (given its id) and the store saved.
template <typename Change>
void change_boost_at(std::size_t index, Change change) {
  with_boosts([&](power::BoostStore& boosts) {
    if (index >= boosts.entries.size())
      return;
    // Copied, because removing the entry would destroy the string a reference pointed to.
    const std::string id = boosts.entries[index].id;
    change(boosts, id);
    report_save(kBoostsStore, boosts.save());
  });
}

}  // namespace

std::optional<std::string> boost_js_for_url(std::string_view url) {
  return with_boosts([&](const power::BoostStore& boosts) { return boosts.injection_js_for_url(url); });
}

bool add_boost_from_settings(std::string_view name, std::string_view pattern, std::string_view css,
                             std::string_view js) {
  return with_boosts([&](power::BoostStore& boosts) {
    // Refused input leaves before the save, so the file is not rewritten for nothing.
    if (!boosts.add(name, pattern, css, js))
      return false;
    report_save(kBoostsStore, boosts.save());
    return true;
  });
}

void delete_boost_at(std::size_t index) {
  change_boost_at(index, [](power::BoostStore& boosts, const std::string& id) { boosts.remove(id); });
}

void toggle_boost_at(std::size_t index) {
  change_boost_at(index, [](power::BoostStore& boosts, const std::string& id) { boosts.toggle(id); });
}

std::string add_boost_notice(bool added, std::string_view name) {
  if (!added)
    return "Enter a Boost name, domain pattern, and CSS or JS.";
  // Trimmed for the message; the store was given the name as typed.
  return fmt::format("Added Boost \"{}\". Reload page to apply.", text::trim(name));
}

void add_boost_action(appkit::NSObject*) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  // The texts are copied out so that the window state is released before the store is changed and
  // saved.
  std::string name, pattern, css, js;
  {
    auto ui = handle->take();
    if (!ui->settings_view)
      return;
    const auto& view = *ui->settings_view;
    name = view.boost_name.text();
    pattern = view.boost_domain.text();
    css = view.boost_css.text();
    js = view.boost_js.text();
  }
  const bool added = add_boost_from_settings(name, pattern, css, js);
  // The inputs are emptied after a successful add; refused input stays in place for the user to
  // correct.
  if (added) {
    auto ui = handle->take();
    for (const settings_panel::SettingsInput* input :
         {&ui->settings_view->boost_name, &ui->settings_view->boost_domain,
          &ui->settings_view->boost_css, &ui->settings_view->boost_js})
      input->set_text("");
  }
  show_settings_notice(handle, add_boost_notice(added, name));
}

void toggle_boost_action(appkit::NSObject* sender) {
  // A sender that yields no row index ends the action without a notice.
  const auto index = settings_row_index(sender);
  if (!index)
    return;
  toggle_boost_at(*index);
  show_settings_notice("Toggled Boost state.");
}

void delete_boost_action(appkit::NSObject* sender) {
  const auto index = settings_row_index(sender);
  if (!index)
    return;
  delete_boost_at(*index);
  show_settings_notice("Deleted Boost.");
}

}  // namespace orbitnest::mac
