#pragma once

// What the toolbar's update pill and the settings window's update rows do: download and verify
// an offered release on the updater's thread (its progress and outcome come back as tasks) and
// start the installer of a verified one. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/mac/mod/ui_task.h"
#include "core/updater/apply_script.h"
#include "platform/base/result.h"

namespace orbitnest::appkit {
class NSObject;
}  // namespace orbitnest::appkit

namespace orbitnest::mac {

// By the update state: check again (idle, up to date, failed), nothing (checking,
// downloading), download the offered release, or start the installer of the verified image and
// quit.
void handle_update_primary_action();
void update_toolbar_action(appkit::NSObject* sender);

class UpdateDownloadProgressTask final : public UiTask {
 public:
  UpdateDownloadProgressTask(std::string version, std::uint8_t percent)
      : version_(std::move(version)), percent_(percent) {}

 protected:
  void run() override;

 private:
  std::string version_;
  std::uint8_t percent_;
};

class UpdateDownloadFinishedTask final : public UiTask {
 public:
  struct Verified {
    std::string dmg_path;
    std::string sha256;
  };
  // `verified` is none when the download failed with `error`.
  UpdateDownloadFinishedTask(std::string version, std::optional<Verified> verified, std::string error)
      : version_(std::move(version)), verified_(std::move(verified)), error_(std::move(error)) {}

 protected:
  void run() override;

 private:
  std::string version_;
  std::optional<Verified> verified_;
  std::string error_;
};

// Starts the installer (image path, target bundle, this process's id). Replaced in tests, which
// start the real script in a folder of their own and stop it before it gets anywhere.
using InstallerStarter = std::function<Result<updater::StartedInstaller>(
    std::string_view dmg_path, std::string_view target_app, std::uint32_t process_id)>;
void set_installer_starter_for_testing(InstallerStarter starter);

}  // namespace orbitnest::mac
