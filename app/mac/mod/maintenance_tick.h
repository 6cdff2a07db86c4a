#pragma once

// The browser's timed upkeep, one task on the main thread that posts itself again every second
// while a window is open: it hides status toasts whose time is up, reloads tabs whose
// auto-reload is due, every 30 s per window puts idle tabs to sleep and archives old ones, every
// 10 minutes (once for the application) starts the page-monitor checks, and every 6 hours
// re-checks for updates. A second task runs the first update check once after start-up.

#include <cstdint>

#include "app/mac/mod/ui_task.h"

namespace orbitnest::mac {

inline constexpr std::int64_t kMaintenanceTickMs = 1000;
inline constexpr std::uint64_t kIdleSweepIntervalMs = 30'000;
inline constexpr std::uint64_t kUpdateRecheckIntervalMs = 21'600'000;

class PeriodicMaintenanceTask final : public UiTask {
 protected:
  void run() override;
};

class UpdateStartupKickoffTask final : public UiTask {
 protected:
  void run() override;
};

// Arms the tick once: posts the first PeriodicMaintenanceTask a second from now unless one is
// scheduled already or the application is quitting.
void start_maintenance_ticker();

}  // namespace orbitnest::mac
