#include "core/adblock/user_rules.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/adblock/ad_blocker.h"
#include "core/persistence/store_file.h"

namespace orbitnest::adblock {

Result<void> write_rule_file(const std::filesystem::path& path, std::string_view contents) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return system_error(errno);
  bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  int write_errno = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    write_errno = errno;
  }
  if (!written) return system_error(write_errno);
  return {};
}

Result<void> write_user_rules(std::string_view text) {
  auto path = user_rules_path();
  if (!path) return Error("could not locate adblock_rules.txt path");
  // The user's own rules exist nowhere else: they are replaced the way the stores are, so an
  // interrupted save leaves the old rules and never an empty or half-written file.
  return persistence::write_file_atomic(*path, text);
}

}  // namespace orbitnest::adblock
