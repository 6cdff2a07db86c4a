/*
 * Keeps the id counter as one atomic, so concurrent takes do not get the same id.
 */
#include "core/state/tab_ids.h"

namespace orbitnest::state {

std::atomic<std::uint64_t> NEXT_GLOBAL_TAB_ID{kFirstGlobalId};

std::uint64_t take_global_id() { return NEXT_GLOBAL_TAB_ID.fetch_add(1); }

void raise_global_id_at_least(std::uint64_t at_least) {
  std::uint64_t current = NEXT_GLOBAL_TAB_ID.load();
  // A failed exchange reloads `current`, so the loop also ends when another thread has raised the
  // counter far enough.
  while (current < at_least && !NEXT_GLOBAL_TAB_ID.compare_exchange_weak(current, at_least)) {
  }
}

}  // namespace orbitnest::state
