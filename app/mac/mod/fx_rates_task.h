#pragma once

#include "app/mac/mod/ui_task.h"
#include "core/omnibar_calc/fx_rates.h"

namespace orbitnest::mac {

// Brings a freshly fetched exchange-rate table to the main thread, where it replaces the one in
// use; the next conversion reads it, so nothing is redrawn.
class FxRatesUpdatedTask final : public UiTask {
 public:
  explicit FxRatesUpdatedTask(omnibar_calc::FxRateCache rates) : rates_(std::move(rates)) {}

 protected:
  void run() override;

 private:
  omnibar_calc::FxRateCache rates_;
};

}  // namespace orbitnest::mac
