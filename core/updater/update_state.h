#pragma once

// Where the updater stands, as the window side keeps it (one per process, on the UI thread)
// and copies it for the toolbar pill and the settings page. Never saved: every start of the
// browser begins at Idle.

#include <cstdint>
#include <string>
#include <variant>

#include "core/updater/release_manifest.h"

namespace orbitnest::updater {

struct UpdateState {
  struct Idle {};
  struct Checking {};
  struct UpToDate {
    std::uint64_t checked_ms = 0;
  };
  struct Available {
    ReleaseManifest manifest;
  };
  struct Downloading {
    std::string version;
    std::uint8_t percent = 0;
  };
  struct ReadyToInstall {
    std::string version;
    std::string dmg_path;
    std::string sha256;
  };
  struct Failed {
    std::string message;
  };

  std::variant<Idle, Checking, UpToDate, Available, Downloading, ReadyToInstall, Failed> value;

  template <typename Variant>
  bool is() const {
    return std::holds_alternative<Variant>(value);
  }
  // A check or a download runs: nothing new may start.
  bool busy() const { return is<Checking>() || is<Downloading>(); }
};

}  // namespace orbitnest::updater
