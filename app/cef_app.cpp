/*
 * Ties the engine's start-up callbacks to the application. The command-line callback appends the
 * switches, and the context callback later starts the user interface. ObApp hands its three shared
 * pointers to each handler it makes, so a failure the handler records can be read through ObApp's
 * outcome() after the message loop has ended.
 */
#include "app/cef_app.h"

#include <exception>

#include "app/mac/mod/ui_startup.h"
#include "core/adblock/ad_blocker.h"
#include "core/config/app_config.h"
#include "platform/base/text.h"

namespace orbitnest::cef_app {

void append_browser_switches(cef::CommandLine& command_line, const std::string& proxy_server) {
  command_line.append_switch("use-mock-keychain");
  command_line.append_switch_with_value("disable-features", "MediaRouter,FedCm");
  command_line.append_switch_with_value("disable-blink-features", "FedCm");
  // A proxy setting of nothing but white space counts as none: the switch is then left out instead
  // of being passed with an empty value.
  const std::string_view proxy = text::trim(proxy_server);
  if (!proxy.empty())
    command_line.append_switch_with_value("proxy-server", std::string(proxy));
}

std::optional<std::string> start_address_from(const cef::CommandLine* command_line) {
  if (command_line == nullptr)
    return std::nullopt;
  std::string value = command_line->get_switch_value("url");
  if (text::trim(value).empty())
    return std::nullopt;
  return value;
}

ObBrowserProcessHandler::ObBrowserProcessHandler(
    std::shared_ptr<adblock::AdBlocker> adblocker,
    std::shared_ptr<privacy::SharedPrivacyConfig> privacy,
    std::shared_ptr<StartupOutcome> outcome)
    : adblocker_(std::move(adblocker)),
      privacy_(std::move(privacy)),
      outcome_(std::move(outcome)) {}

void ObBrowserProcessHandler::on_context_initialized() {
  try {
    const auto command_line = cef::CommandLine::get_global();
    // The global command line may be null; get() passes that on as a null pointer, which
    // start_address_from turns into "no start address".
    mac::on_cef_context_initialized(adblocker_, privacy_, start_address_from(command_line.get()));
  } catch (const std::exception& error) {
    // The engine cannot take an error back; the process ends once the loop returns.
    if (outcome_)
      outcome_->failure = error.what();
    cef::quit_message_loop();
  }
}

ObApp::ObApp(std::shared_ptr<adblock::AdBlocker> adblocker,
             std::shared_ptr<privacy::SharedPrivacyConfig> privacy,
             std::shared_ptr<StartupOutcome> outcome)
    : adblocker_(std::move(adblocker)),
      privacy_(std::move(privacy)),
      outcome_(std::move(outcome)) {}

void ObApp::on_before_command_line_processing(const std::string& /*process_type*/,
                                              cef::CommandLine* command_line) {
  if (command_line == nullptr)
    return;
  append_browser_switches(*command_line, config::AppConfig::load().proxy_server);
}

std::shared_ptr<cef::BrowserProcessHandler> ObApp::get_browser_process_handler() {
  // The handler gets copies of the shared pointers, so the objects stay alive as long as it does,
  // even if this ObApp goes first.
  return std::make_shared<ObBrowserProcessHandler>(adblocker_, privacy_, outcome_);
}

}  // namespace orbitnest::cef_app
