#include "app/launch_handoff.h"

#include <cctype>

#include <fmt/format.h>

#include "app/cef_app.h"
#include "core/config/app_config.h"
#include "core/state/omnibar_input.h"
#include "platform/appkit/application.h"
#include "platform/appkit/foundation.h"
#include "platform/cef/app.h"

namespace orbitnest::app {

Result<appkit::LaunchClaim> hand_over_or_claim_launch(const std::vector<std::string>& argv,
                                                      const std::filesystem::path& data_folder,
                                                      const config::AppConfig& config) {
  const std::vector<std::string> arguments = appkit::urls_in_arguments(argv);
  std::vector<std::string> asked;
  auto command_line = cef::CommandLine::create();
  command_line->init_from_argv(argv);
  if (auto start = cef_app::start_address_from(command_line.get()))
    asked.push_back(state::resolve_omnibar_input_with_config(*start, config));
  asked.insert(asked.end(), arguments.begin(), arguments.end());

  auto claim = appkit::claim_launch(data_folder, asked);
  if (claim && !claim->handed_over && !arguments.empty()) {
    std::vector<appkit::NSURL> urls;
    for (const std::string& url : arguments)
      urls.push_back(appkit::NSURL::url_with_string(url));
    appkit::NSApplication::shared().launched_with(std::move(urls));
  }
  return claim;
}

appkit::Ref<appkit::NSAlert> unreachable_browser_alert(const std::string& reason) {
  std::string sentence = reason;
  if (!sentence.empty())
    sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
  auto alert = appkit::NSAlert::create();
  alert->message_text = "orbitnest cannot reach the browser that is running";
  alert->informative_text = fmt::format(
      "{}.\n\nQuit the orbitnest that is running, then start orbitnest again.", sentence);
  alert->alert_style = appkit::NSAlertStyle::critical;
  alert->add_button_with_title("Quit");
  return alert;
}

void tell_unreachable_browser(const std::string& reason) {
  unreachable_browser_alert(reason)->run_modal();
}

}  // namespace orbitnest::app
