/*
 * Replaces the shared exchange-rate table with a copy of the task's.
 */
#include "app/mac/mod/fx_rates_task.h"

#include "app/mac/mod/app_stores.h"

namespace orbitnest::mac {

void FxRatesUpdatedTask::run() {
  FX_RATES = rates_;
}

}  // namespace orbitnest::mac
