/*
 * Reads store files under a size cap, replaces them atomically, and keeps the bytes of those that
 * did not load. A load's verdict is stored with the stamp of the file it read, and
 * judge_save_target later answers from that verdict only while the stamp still matches, so a file
 * changed in between counts as unknown. Notices for the user collect in a separate book until they
 * are taken. The verdicts and the book each have their own mutex; the reporter and the listener
 * are atomics.
 */
#include "core/persistence/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "core/state/clock.h"
#include "platform/files/read_file.h"
#include "platform/files/replace_file.h"
#include "platform/user_dirs/user_dirs.h"

namespace orbitnest::persistence {
namespace {

namespace fs = std::filesystem;

// The system's description of the error, as the user reads it (without its number).
std::string plain_reason(int errno_value) {
  return std::system_category().message(errno_value);
}

// Keeps the file that is about to be replaced under a new name, given back. A hard link keeps
// the target in place until the rename replaces it, so there is no moment without a store file;
// a copy serves where links are not possible.
Result<fs::path> keep_copy_aside(const fs::path& target) {
  // The attempt number is added to the time, so a taken name leads to the next millisecond: with
  // now at 1000 and that name in use, 1001 is tried, and 1099 is the last.
  const std::uint64_t now = state::now_unix_ms();
  for (std::uint64_t attempt = 0; attempt < 100; ++attempt) {
    const fs::path aside = unloadable_copy_path(target, now + attempt);
    if (::link(target.c_str(), aside.c_str()) == 0) return aside;
    if (errno == EEXIST) continue;
    std::error_code error;
    // copy_options::none makes the copy fail when the name exists, so an earlier kept file is not
    // overwritten.
    if (fs::copy_file(target, aside, fs::copy_options::none, error)) {
      ::chmod(aside.c_str(), 0600);
      return aside;
    }
    // Only a taken name is worth another attempt; a full disk or a missing permission would fail
    // under the next name too.
    if (error == std::errc::file_exists) continue;
    return Error(error.message());
  }
  return Error("no free name to keep the old file under");
}

// Device and inode tell a file renamed into place from the old one, even when size and time agree.
// The time becomes one number: 5 s and 7 ns give 5000000007.
FileStamp stamp_from(const struct stat& info) {
  return FileStamp{
      .device = static_cast<std::uint64_t>(info.st_dev),
      .inode = static_cast<std::uint64_t>(info.st_ino),
      .size = static_cast<std::uint64_t>(info.st_size),
#ifdef __APPLE__
      .modified_ns = std::int64_t{info.st_mtimespec.tv_sec} * 1'000'000'000 + info.st_mtimespec.tv_nsec,
#else
      .modified_ns = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec,
#endif
  };
}

std::string too_large_message(const fs::path& path) {
  return fmt::format(
      "{} is larger than {} MiB, which no store reaches: it is not read, and is "
      "kept aside",
      path.string(), kMaxStoreFileBytes >> 20);
}

// Moves the file to a free name of unloadable_copy_path, never over another file: a hard link
// that refuses an existing name, then the old name goes; a rename to a name checked to be free
// where links are not possible.
Result<fs::path> move_to_free_aside_name(const fs::path& path) {
  const std::uint64_t now = state::now_unix_ms();
  for (std::uint64_t attempt = 0; attempt < 100; ++attempt) {
    const fs::path aside = unloadable_copy_path(path, now + attempt);
    if (::link(path.c_str(), aside.c_str()) == 0) {
      // Between the link and this unlink the file has both names, so its bytes can be reached
      // throughout.
      if (::unlink(path.c_str()) == 0)
        return aside;
      // The old name could not be removed, so the new one goes again and the file is left under
      // one name. The error is saved first because the second unlink may change errno.
      const int error = errno;
      ::unlink(aside.c_str());
      return Error(plain_reason(error));
    }
    if (errno == EEXIST)
      continue;
    // These errors mean that a hard link cannot be made here, not that the file is out of reach,
    // so a rename is tried instead.
    if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK) {
      struct stat taken {};
      // A rename would replace an existing file, hence the look beforehand. lstat also counts a
      // dangling symbolic link as taken, where stat would report nothing there.
      if (::lstat(aside.c_str(), &taken) == 0)
        continue;
      if (::rename(path.c_str(), aside.c_str()) == 0)
        return aside;
    }
    // errno comes from link for an error outside the list above, otherwise from the failed rename.
    return Error(plain_reason(errno));
  }
  return Error("no free name to keep it under");
}

// What the last load or save of each store path saw, by the path as written.
struct SeenFile {
  // The verdict below holds only while the file at the path still has this stamp.
  FileStamp stamp;
  bool loaded = false;
};

// Guards the map given by seen_files(), which does not lock by itself: hold this for as long as
// the map or an iterator into it is in use.
std::mutex seen_files_mutex;

std::unordered_map<std::string, SeenFile>& seen_files() {
  static std::unordered_map<std::string, SeenFile> files;
  return files;
}

// Works on the text alone, without touching the disk: "a/./b.json" and "a/b.json" share a key,
// while a symbolic link and its target do not.
std::string seen_key(const fs::path& path) { return path.lexically_normal().string(); }

std::atomic<StoreProblemReporter> problem_reporter{nullptr};

// The notices not yet taken, and what has been told this run (each file in each state once).
struct NoticeBook {
  std::mutex mutex;
  std::vector<StoreFileNotice> pending;
  // Keys stay here after the notices are taken, so a file still in the same state is not announced
  // again.
  std::set<std::string> told;
};

NoticeBook& notice_book() {
  // Never deleted, so the book stays usable while static objects are destroyed at exit.
  static auto* book = new NoticeBook;
  return *book;
}

std::atomic<StoreFileNoticeListener> notice_listener{nullptr};

void add_notice(StoreFileNotice notice, const std::string& key) {
  NoticeBook& book = notice_book();
  {
    // The lock ends with this block, before the listener runs, so a listener may call
    // take_store_file_notices without deadlock.
    std::lock_guard lock(book.mutex);
    if (!book.told.insert(key).second)
      return;
    book.pending.push_back(std::move(notice));
  }
  if (const StoreFileNoticeListener listener = notice_listener.load())
    listener();
}

std::string stamp_key(const FileStamp& stamp) {
  return fmt::format("{}:{}:{}:{}", stamp.device, stamp.inode, stamp.size, stamp.modified_ns);
}

// Tells the user that the file could not be read at all (it stays where it is).
void notice_unreadable(const fs::path& path,
                       const std::string& reason,
                       const std::optional<FileStamp>& stamp) {
  // The reason is part of the key, so the same file failing in a new way is told again. The stamp
  // part stays empty when stat itself failed.
  add_notice(StoreFileNotice{.path = path, .damaged = false, .reason = reason},
             fmt::format("{}|unreadable|{}|{}", path.lexically_normal().string(), reason,
                         stamp ? stamp_key(*stamp) : std::string()));
}

// Flushes the folder's entries, so that a move just made in it can outlast a power loss. Best
// effort: a failure is ignored. An empty path, the parent of a bare file name, means the current
// folder.
void sync_folder(const fs::path& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  (void)::fsync(dir);
  ::close(dir);
}

}  // namespace

std::optional<fs::path> data_dir() {
  auto app_data = user_dirs::app_data_dir();
  if (!app_data) return std::nullopt;
  return *app_data / "orbitnest";
}

// `name` must be relative: joining an absolute path would drop the data folder.
std::optional<fs::path> data_file_path(std::string_view name) {
  auto dir = data_dir();
  if (!dir) return std::nullopt;
  return *dir / name;
}

fs::path temporary_path_for(const fs::path& target) {
  fs::path temporary = target;
  temporary.replace_extension("json.tmp");
  return temporary;
}

fs::path unloadable_copy_path(const fs::path& target, std::uint64_t unix_ms) {
  fs::path aside = target;
  aside += ".unreadable-" + std::to_string(unix_ms);
  return aside;
}

StoreFileRead read_store_file(const fs::path& path) {
  StoreFileRead result;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // ENOENT and ENOTDIR mean that no file is there, as before a first save, so they give an empty
    // result without a report.
    if (errno != ENOENT && errno != ENOTDIR) {
      const int error = errno;
      report_store_problem(
          fmt::format("could not read {}: {}", path.string(), system_error(error).message()));
      notice_unreadable(path, plain_reason(error), std::nullopt);
    }
    return result;
  }
  // Taken before the bytes are read: if the file changes during the read, the recorded stamp is
  // the older one and a later save does not rely on this verdict.
  result.stamp = stamp_from(info);
  // The size is judged only for a regular file; anything else is left to the read below.
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > kMaxStoreFileBytes) {
    report_store_problem(too_large_message(path));
    result.oversized = true;
    return result;
  }
  // One byte past the cap tells a file that grew since the stat from one that fits.
  files::FileRead read = files::read_file_bytes(path, kMaxStoreFileBytes + 1);
  if (!read.ok()) {
    report_store_problem(fmt::format("could not read {}: {}", path.string(),
                                     system_error(read.errno_value).message()));
    notice_unreadable(path, plain_reason(read.errno_value), result.stamp);
    return result;
  }
  if (read.bytes.size() > kMaxStoreFileBytes) {
    report_store_problem(too_large_message(path));
    result.oversized = true;
    return result;
  }
  result.text = std::move(read.bytes);
  return result;
}

void note_store_file_loaded(const fs::path& path, const FileStamp& stamp, bool loaded) {
  std::lock_guard lock(seen_files_mutex);
  seen_files()[seen_key(path)] = SeenFile{stamp, loaded};
}

// Takes a fresh stamp, as the rename put another inode at the path. When stat fails the old
// verdict is dropped, so a file that turns up there later is judged Unknown.
void note_store_file_saved(const fs::path& path) {
  struct stat info {};
  std::lock_guard lock(seen_files_mutex);
  if (::stat(path.c_str(), &info) == 0)
    seen_files()[seen_key(path)] = SeenFile{stamp_from(info), true};
  else
    seen_files().erase(seen_key(path));
}

SaveTargetVerdict judge_save_target(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return SaveTargetVerdict::Replace;
  // Checked before the map, so an oversized file is kept aside even when no load has seen it.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxStoreFileBytes) return SaveTargetVerdict::KeepAside;
  std::lock_guard lock(seen_files_mutex);
  const auto found = seen_files().find(seen_key(path));
  if (found == seen_files().end() || found->second.stamp != stamp_from(info))
    return SaveTargetVerdict::Unknown;
  return found->second.loaded ? SaveTargetVerdict::Replace : SaveTargetVerdict::KeepAside;
}

std::optional<fs::path> set_damaged_store_file_aside(const fs::path& path) {
  struct stat info {};
  // The state is read before the move, since afterwards nothing is left at the path to stat.
  const std::string state =
      ::stat(path.c_str(), &info) == 0 ? stamp_key(stamp_from(info)) : std::string();
  StoreFileNotice notice{.path = path};
  auto moved = move_to_free_aside_name(path);
  if (moved) {
    notice.kept_at = *moved;
    sync_folder(path.parent_path());
    // The verdict goes with the file that left. After a failed move it stays, so a recorded failed
    // load still yields KeepAside. The lock is released at the end of this block, before
    // add_notice calls the listener.
    std::lock_guard lock(seen_files_mutex);
    seen_files().erase(seen_key(path));
  } else {
    notice.reason = moved.error().message();
    report_store_problem(
        fmt::format("could not keep the damaged {} aside: {}", path.string(), notice.reason));
  }
  add_notice(notice, fmt::format("{}|damaged|{}", path.lexically_normal().string(), state));
  if (!moved)
    return std::nullopt;
  return *moved;
}

void set_store_file_notice_listener(StoreFileNoticeListener listener) {
  notice_listener.store(listener);
}

std::vector<StoreFileNotice> take_store_file_notices() {
  NoticeBook& book = notice_book();
  std::lock_guard lock(book.mutex);
  return std::exchange(book.pending, {});
}

std::string store_file_notice_text(const StoreFileNotice& notice) {
  const std::string name = notice.path.filename().string();
  if (!notice.damaged)
    return fmt::format("{} could not be read ({}); the browser goes on without it", name,
                       notice.reason);
  if (notice.kept_at)
    return fmt::format("{} was damaged; the old copy is kept at {}", name,
                       notice.kept_at->string());
  return fmt::format(
      "{} was damaged and could not be moved aside ({}); it stays at {} until it is "
      "next saved, which keeps a copy",
      name, notice.reason, notice.path.string());
}

void set_store_problem_reporter(StoreProblemReporter reporter) { problem_reporter.store(reporter); }

void report_store_problem(std::string_view message) {
  // A set reporter gets the message whether or not ORBITNEST_DEBUG is set. The pointer is loaded
  // once, so a reset on another thread cannot make it null between test and call.
  if (const StoreProblemReporter reporter = problem_reporter.load()) {
    reporter(message);
    return;
  }
  if (std::getenv("ORBITNEST_DEBUG") == nullptr) return;
  fmt::print(stderr, "[orbitnest] {}\n", message);
  std::fflush(stderr);
}

Result<void> write_file_atomic(const fs::path& target, std::string_view text,
                               OnUnloadableTarget on_unloadable) {
  const fs::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return Error(error.message());
  }
  // The copy is kept before the new file is written; it goes again when the save fails, as the
  // target then stays as it was.
  std::optional<fs::path> aside;
  if (on_unloadable == OnUnloadableTarget::KeepAside) {
    auto kept = keep_copy_aside(target);
    // Without a kept copy the save ends here, before anything is written over the target.
    if (!kept)
      return std::move(kept).error().context("could not keep the unreadable " +
                                             target.filename().string() + " aside");
    aside = std::move(*kept);
  }
  if (const auto failure = files::replace_file(target, temporary_path_for(target), text, 0600)) {
    if (aside) ::unlink(aside->c_str());
    return system_error(failure->errno_value);
  }
  return {};
}

}  // namespace orbitnest::persistence
