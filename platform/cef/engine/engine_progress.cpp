#include "platform/cef/engine/engine_progress.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orbitnest::cef::detail {

namespace {

// The fields of /proc/<pid>/stat after the command's name (which may hold spaces): the group is
// the third of them, the times the twelfth to fifteenth.
bool read_stat(const std::filesystem::path& path, pid_t& group, std::uint64_t& ticks) {
  std::ifstream in(path);
  std::string text;
  if (!std::getline(in, text))
    return false;
  const auto name_end = text.rfind(')');
  if (name_end == std::string::npos)
    return false;
  std::istringstream fields(text.substr(name_end + 2));
  std::string field;
  std::uint64_t sum = 0;
  for (int index = 1; index <= 15 && fields >> field; ++index) {
    if (index == 3)
      group = static_cast<pid_t>(std::stol(field));
    if (index >= 12)
      sum += std::stoull(field);
  }
  ticks = sum;
  return !fields.fail();
}

}  // namespace

std::uint64_t group_processor_ticks(pid_t group) {
  if (group <= 0)
    return 0;
  std::uint64_t total = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    pid_t member_group = -1;
    std::uint64_t ticks = 0;
    try {
      if (read_stat(entry.path() / "stat", member_group, ticks) && member_group == group)
        total += ticks;
    } catch (...) {
      // A process that went meanwhile, or a field that is no number: it counts for nothing.
    }
  }
  return total;
}

bool EngineStartWatch::worth_waiting(std::chrono::steady_clock::time_point now) {
  if (now - began >= longest_start)
    return false;
  const std::uint64_t used = group_processor_ticks(group);
  if (used != ticks) {
    ticks = used;
    last_progress = now;
  }
  return now - last_progress < still_span;
}

}  // namespace orbitnest::cef::detail
