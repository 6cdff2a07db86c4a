#include "core/adblock/user_rules.h"


#include "core/adblock/ad_blocker.h"
#include "core/persistence/store_file.h"

namespace orbitnest::adblock {

Result<void> write_user_rules(std::string_view text) {
  auto path = user_rules_path();
  if (!path) return Error("could not locate adblock_rules.txt path");
  // The user's own rules exist nowhere else: they are replaced the way the stores are, so an
  // interrupted save leaves the old rules and never an empty or half-written file.
  return persistence::write_file_atomic(*path, text);
}

}  // namespace orbitnest::adblock
