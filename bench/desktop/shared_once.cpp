/*
 * Measures process memory from the proc file system. For a set of processes it finds the occupied
 * address ranges of each, looks up the physical frame behind each present page, counts how many
 * processes of the set hold that frame, and divides its size by the count. All frames are
 * collected before the first division. If one process's frame numbers are withheld, the whole set
 * falls back to the kernel's proportional sizes.
 */
#include "bench/desktop/shared_once.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace orbitnest::bench {

namespace {

constexpr std::uint64_t kPage = 4096;
constexpr std::uint64_t kPresent = std::uint64_t{1} << 63;
constexpr std::uint64_t kFrameMask = (std::uint64_t{1} << 55) - 1;

// The address ranges of the process's mappings that have pages in memory: reserved address
// space (terabytes of it in a browser) is skipped without reading its page table.
std::vector<std::pair<std::uint64_t, std::uint64_t>> resident_ranges(pid_t pid) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  std::ifstream smaps(fmt::format("/proc/{}/smaps", pid));
  std::pair<std::uint64_t, std::uint64_t> range{0, 0};
  for (std::string line; std::getline(smaps, line);) {
    const std::size_t dash = line.find('-');
    const std::size_t space = line.find(' ');
    // A mapping's header line starts with hex digits up to its dash, as in 00400000-00403000; a
    // field line such as Rss: already fails at its first capital.
    if (dash != std::string::npos && space != std::string::npos && dash < space &&
        line.find_first_not_of("0123456789abcdef") == dash) {
      range = {std::stoull(line.substr(0, dash), nullptr, 16),
               std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16)};
    } else if (line.starts_with("Rss:") && std::stoull(line.substr(4)) > 0) {
      ranges.push_back(range);
    }
  }
  return ranges;
}

// The physical pages the process has in memory; none when they cannot be read.
std::optional<std::unordered_set<std::uint64_t>> resident_frames(pid_t pid) {
  std::unordered_set<std::uint64_t> frames;
  const int pagemap = ::open(fmt::format("/proc/{}/pagemap", pid).c_str(), O_RDONLY | O_CLOEXEC);
  // A process gone meanwhile has nothing left to count.
  if (pagemap < 0)
    return errno == EACCES || errno == EPERM ? std::nullopt : std::optional(std::move(frames));
  bool unreadable = false;
  std::vector<std::uint64_t> entries;
  for (const auto& [start, end] : resident_ranges(pid)) {
    entries.resize((end - start) / kPage);
    const auto bytes = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
    // The file holds one 8-byte entry per virtual page, so a range starting at 0x400000 is read
    // from offset 1024 * 8 = 8192. A range that cannot be read in full adds no frames.
    if (::pread(pagemap, entries.data(), bytes, static_cast<off_t>(start / kPage * 8)) != bytes)
      continue;
    for (const std::uint64_t entry : entries) {
      if ((entry & kPresent) == 0)
        continue;
      // Without the right to see them, present pages read as frame 0.
      if ((entry & kFrameMask) == 0)
        unreadable = true;
      else
        frames.insert(entry & kFrameMask);
    }
  }
  ::close(pagemap);
  // Hidden frame numbers make the result unusable only when not a single real frame was seen.
  if (unreadable && frames.empty())
    return std::nullopt;
  return frames;
}

}  // namespace

double pss_bytes(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/smaps_rollup", pid));
  for (std::string line; std::getline(in, line);) {
    // The colon keeps fields such as Pss_Anon out. The kernel writes kB, so 1200 becomes 1228800
    // bytes.
    if (line.starts_with("Pss:"))
      return std::stod(line.substr(4)) * 1024;
  }
  return 0;
}

double uss_bytes(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/smaps_rollup", pid));
  double bytes = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:"))
      bytes += std::stod(line.substr(line.find(':') + 1)) * 1024;
  }
  return bytes;
}

std::map<pid_t, double> shared_once_bytes(const std::vector<pid_t>& pids) {
  std::map<pid_t, std::unordered_set<std::uint64_t>> frames_of;
  bool readable = true;
  for (const pid_t pid : pids) {
    auto frames = resident_frames(pid);
    if (!frames) {
      readable = false;
      break;
    }
    frames_of[pid] = std::move(*frames);
  }
  std::map<pid_t, double> bytes;
  if (!readable) {
    for (const pid_t pid : pids)
      bytes[pid] = pss_bytes(pid);
    return bytes;
  }
  std::unordered_map<std::uint64_t, std::uint32_t> mappers;
  // Frames are a set per process, so one mapped at several addresses of the same process still
  // counts once.
  for (const auto& [pid, frames] : frames_of) {
    for (const std::uint64_t frame : frames)
      ++mappers[frame];
  }
  for (const auto& [pid, frames] : frames_of) {
    // A frame held by two processes of the set adds 4096 / 2 = 2048 bytes to each.
    double sum = 0;
    for (const std::uint64_t frame : frames)
      sum += static_cast<double>(kPage) / mappers[frame];
    bytes[pid] = sum;
  }
  return bytes;
}

}  // namespace orbitnest::bench
