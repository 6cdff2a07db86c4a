/*
 * Builds a shell script that swaps an app bundle for the one inside a disk image, and starts it as
 * a detached child. The spawn function makes a private folder, writes the script into it, opens a
 * log there, starts the shell and then clears the folders of earlier starts. A failure after the
 * folder is made removes it again, except that a log which cannot be opened only sends the output
 * to /dev/null. The script polls the process id it was given, so the caller should exit soon after
 * a successful start.
 */
#include "core/updater/apply_script.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/base/text.h"
#include "platform/files/write_new_file.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

extern char** environ;

namespace orbitnest::updater {
namespace {

namespace fs = std::filesystem;

// Between single quotes the shell expands nothing, so only the quote itself needs care: it ends
// the string, is added in double quotes, and a new string begins. For example, it's becomes
// 'it'"'"'s', and an empty value becomes ''.
std::string shell_quote(std::string_view value) {
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'') {
      quoted += "'\"'\"'";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::optional<fs::path> running_executable_path() {
#if defined(__APPLE__)
  // The first call has no room to write and only reports the size needed; the second fills the
  // buffer.
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  // The reported size includes the terminating NUL, which must not become part of the path.
  buffer.resize(std::strlen(buffer.c_str()));
  return fs::path(buffer);
#else
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
#endif
}

bool has_app_extension(const fs::path& path) {
  const std::string extension = path.extension().string();
  return text::is_valid_utf8(extension) && text::equals_ignore_ascii_case(extension, ".app");
}

// Owns one descriptor and closes it at the end of the scope; the negative value of a failed open
// is held but not closed. Copying is off because two owners would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// Climbs from the executable through its parents and takes the innermost bundle:
// /Applications/orbitnest.app/Contents/MacOS/orbitnest gives /Applications/orbitnest.app after
// three steps up.
std::string detect_target_app_bundle() {
  if (const auto executable = running_executable_path()) {
    for (fs::path path = *executable; !path.empty(); path = path.parent_path()) {
      if (has_app_extension(path)) return path.string();
      // The root is its own parent, so without this stop an executable outside a bundle would loop
      // forever.
      if (path == path.parent_path()) break;
    }
  }
  return std::string(kDefaultTargetAppBundle);
}

std::string apply_script_file_name(std::uint32_t process_id) {
  return "orbitnest-updater-" + std::to_string(process_id) + ".sh";
}

Result<std::string> build_apply_script(std::string_view dmg_path, std::string_view target_app,
                                       std::uint32_t process_id) {
  return build_apply_script(dmg_path, target_app, process_id,
                            "/tmp/" + apply_script_file_name(process_id));
}

// The script deletes and renames whole trees under names derived from the target, so a path
// without the .app ending is refused before any text is built. Trimming only detects a blank image
// path; the path itself goes in unchanged.
Result<std::string> build_apply_script(std::string_view dmg_path, std::string_view target_app,
                                       std::uint32_t process_id, std::string_view script_path) {
  if (!text::is_valid_utf8(target_app)) return Error("target app path must be valid UTF-8");
  if (!target_app.ends_with(".app"))
    return Error("target app bundle path must end with .app: " + std::string(target_app));
  if (!text::is_valid_utf8(dmg_path) || text::trim(dmg_path).empty())
    return Error("dmg path must be non-empty UTF-8");

  std::string script;
  script += "#!/bin/sh\n";
  // The script stops at the first unhandled failure or unset variable, which is why its optional
  // steps end in "|| true".
  script += "set -eu\n";
  script += "PID=" + std::to_string(process_id) + "\n";
  script += "DMG=" + shell_quote(dmg_path) + "\n";
  script += "TARGET_APP=" + shell_quote(target_app) + "\n";
  script += "SELF_SCRIPT=" + shell_quote(script_path) + "\n";
  // kill -0 only tests whether the process exists; 60 rounds of 0.5 s limit the wait to about 30
  // s, after which the script goes on either way. The new bundle is first copied beside the
  // target, so the swap is two renames in one folder, and the old bundle stays as .bak until the
  // second succeeds or is moved back when it fails. The exit trap also runs on failure, while the
  // image is deleted only after a successful swap.
  script += R"SH(
i=0
while kill -0 "$PID" 2>/dev/null && [ "$i" -lt 60 ]; do
    sleep 0.5
    i=$((i + 1))
done

MNT="$(mktemp -d /tmp/orbitnest-mnt.XXXXXX)"
STAGE_NEW="${TARGET_APP}.new"
BACKUP_APP="${TARGET_APP}.bak"

cleanup() {
    /usr/bin/hdiutil detach "$MNT" -force >/dev/null 2>&1 || true
    rmdir "$MNT" >/dev/null 2>&1 || true
    rm -f "$SELF_SCRIPT" >/dev/null 2>&1 || true
}
trap cleanup EXIT

/usr/bin/hdiutil attach -nobrowse -readonly -mountpoint "$MNT" "$DMG" >/dev/null
if [ ! -x "$MNT/orbitnest.app/Contents/MacOS/orbitnest" ]; then
    echo "orbitnest updater: mounted DMG missing orbitnest.app executable" >&2
    exit 1
fi

rm -rf "$STAGE_NEW" "$BACKUP_APP"
/usr/bin/ditto "$MNT/orbitnest.app" "$STAGE_NEW"

if [ -d "$TARGET_APP" ]; then
    mv "$TARGET_APP" "$BACKUP_APP"
fi

if ! mv "$STAGE_NEW" "$TARGET_APP"; then
    if [ -d "$BACKUP_APP" ] && [ ! -d "$TARGET_APP" ]; then
        mv "$BACKUP_APP" "$TARGET_APP" || true
    fi
    exit 1
fi

rm -rf "$BACKUP_APP"
/usr/bin/xattr -dr com.apple.quarantine "$TARGET_APP" >/dev/null 2>&1 || true
/usr/bin/hdiutil detach "$MNT" -force >/dev/null 2>&1 || true
rm -f "$DMG" >/dev/null 2>&1 || true
/usr/bin/open -a "$TARGET_APP"
)SH";
  return script;
}

namespace {

constexpr std::string_view kFolderPrefix = "orbitnest-updater.";

// Every start leaves its folder for its log to be read; only the newest is kept. Only folders
// of this user are removed (never a link, never someone else's); an installer still running
// from one keeps its open script and log.
void remove_earlier_folders(const fs::path& parent, const fs::path& newest) {
  // A parent that cannot be listed just ends the loop: this cleanup never turns a successful start
  // into an error.
  std::error_code error;
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    const fs::path folder = it->path();
    if (!folder.filename().string().starts_with(kFolderPrefix) || folder == newest) continue;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) continue;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
}

}  // namespace

Result<StartedInstaller> spawn_dmg_apply_and_relaunch(std::string_view dmg_path,
                                                      std::string_view target_app,
                                                      std::uint32_t process_id) {
  return spawn_dmg_apply_and_relaunch(dmg_path, target_app, process_id, "/tmp");
}

Result<StartedInstaller> spawn_dmg_apply_and_relaunch(std::string_view dmg_path,
                                                      std::string_view target_app,
                                                      std::uint32_t process_id,
                                                      const fs::path& parent) {
  std::error_code exists_error;
  if (!fs::exists(fs::path(std::string(dmg_path)), exists_error) || exists_error)
    return Error("downloaded update DMG not found at " + std::string(dmg_path));

  // A fixed name in the shared "/tmp" would let another local user plant a symbolic link or
  // swap the script before it runs with this user's rights: everything goes into a folder
  // only this user can enter, and each file is created exclusively.
  std::string folder_template = (parent / (std::string(kFolderPrefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X in place, so folder_template then holds the real folder name.
  if (::mkdtemp(folder_template.data()) == nullptr)
    return system_error(errno).context("failed creating updater folder");
  StartedInstaller started;
  started.folder = folder_template;
  started.script_path = started.folder + "/" + apply_script_file_name(process_id);
  started.log_path = started.folder + "/orbitnest-updater.log";
  // Later failures return through here, so no half-filled folder stays behind; an error of the
  // removal is dropped in favour of the first cause.
  const auto give_up = [&](Error error) {
    std::error_code ignored;
    fs::remove_all(started.folder, ignored);
    return error;
  };

  auto script = build_apply_script(dmg_path, target_app, process_id, started.script_path);
  if (!script) return give_up(std::move(script).error());
  if (const auto failure = files::write_new_file(started.script_path, *script, 0700)) {
    if (failure->step == files::WriteFailure::Step::restrict_mode)
      return give_up(system_error(failure->errno_value));
    return give_up(Error("failed writing updater script " + started.script_path));
  }

  // The descriptor itself closes on exec, but the copies made by dup2 below do not, so the child
  // keeps the log as its output and error streams.
  FileDescriptor log(::open(started.log_path.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (log.get() >= 0) {
    posix_spawn_file_actions_adddup2(&actions, log.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log.get(), STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  short flags = POSIX_SPAWN_SETSID;  // its own session: it must outlive the browser and its terminal
  // The installer gets nothing of the browser's open files beyond its three standard streams.
#if defined(__APPLE__)
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#elif defined(__GLIBC__)
  // File actions run in the order they were added, so this must follow the dup2 actions, or the
  // log would be closed before it is duplicated.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, flags);

  std::string shell = "/bin/sh";
  std::vector<char*> argv = {shell.data(), started.script_path.data(), nullptr};
  // posix_spawn returns the error number instead of setting errno, so the destroy calls can come
  // before the check and run on both outcomes.
  const int spawn_error =
      ::posix_spawn(&started.child, shell.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawn_error != 0)
    return give_up(Error("failed spawning detached DMG updater helper", system_error(spawn_error)));
  // Reached only once the child has started, so a failed start leaves the folder and log of the
  // previous one in place.
  remove_earlier_folders(parent, started.folder);
  return started;
}

}  // namespace orbitnest::updater
