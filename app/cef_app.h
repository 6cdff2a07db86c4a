#pragma once

// The application objects the engine calls during start-up: ObApp adds the browser's switches
// to the engine's command line, and its browser-process handler starts the user interface once
// the engine context exists. Both carry the one shield and the one privacy settings of the
// process.

#include <memory>
#include <optional>
#include <string>

#include "core/privacy/request_privacy.h"
#include "platform/cef/app.h"

namespace orbitnest::adblock {
class AdBlocker;
}

namespace orbitnest::cef_app {

// Where the UI start-up reports a failure that must end the process: the handler cannot
// return one to the engine, so it records the message here and quits the message loop.
struct StartupOutcome {
  std::optional<std::string> failure;
};

class ObBrowserProcessHandler : public cef::BrowserProcessHandler {
 public:
  ObBrowserProcessHandler(std::shared_ptr<adblock::AdBlocker> adblocker,
                          std::shared_ptr<privacy::SharedPrivacyConfig> privacy,
                          std::shared_ptr<StartupOutcome> outcome);

  // On the main thread once the engine context is ready: starts the user interface with both
  // shared objects and the start address of the "url" switch.
  void on_context_initialized() override;

 private:
  std::shared_ptr<adblock::AdBlocker> adblocker_;
  std::shared_ptr<privacy::SharedPrivacyConfig> privacy_;
  std::shared_ptr<StartupOutcome> outcome_;
};

class ObApp : public cef::App {
 public:
  ObApp(std::shared_ptr<adblock::AdBlocker> adblocker,
        std::shared_ptr<privacy::SharedPrivacyConfig> privacy,
        std::shared_ptr<StartupOutcome> outcome = std::make_shared<StartupOutcome>());

  // Appends "use-mock-keychain", "disable-features"="MediaRouter,FedCm",
  // "disable-blink-features"="FedCm" and, when the settings file names one, "proxy-server".
  // No web origin is let onto the DevTools port: the browser's own client sends no Origin. The
  // settings are read afresh here, so a changed proxy takes effect at the next start. Nothing
  // without a command line; the process type is not consulted.
  void on_before_command_line_processing(const std::string& process_type,
                                         cef::CommandLine* command_line) override;
  // A new handler on every call.
  std::shared_ptr<cef::BrowserProcessHandler> get_browser_process_handler() override;

  const std::shared_ptr<StartupOutcome>& outcome() const { return outcome_; }

 private:
  std::shared_ptr<adblock::AdBlocker> adblocker_;
  std::shared_ptr<privacy::SharedPrivacyConfig> privacy_;
  std::shared_ptr<StartupOutcome> outcome_;
};

// The browser's switches for a configured proxy (the settings' "proxy_server").
void append_browser_switches(cef::CommandLine& command_line, const std::string& proxy_server);

// The value of the "url" switch when it holds anything but white space, unchanged (not
// trimmed); none without a command line.
std::optional<std::string> start_address_from(const cef::CommandLine* command_line);

}  // namespace orbitnest::cef_app
