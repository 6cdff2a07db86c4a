// The workspace's file requests on this desktop: the freedesktop file manager interface for
// showing a file, xdg-open for opening one, each in a process of its own.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/appkit/pasteboard.h"

namespace orbitnest::appkit {

void NSWorkspace::activate_file_viewer_selecting_urls(const std::vector<NSURL>& urls) {
  std::string uris;
  std::vector<std::string> folders;
  for (const NSURL& url : urls) {
    if (!url.is_file_url()) continue;
    revealed_paths_.push_back(url.path());
    if (!uris.empty()) uris += ',';
    uris += url.absolute_string();
    folders.push_back(std::filesystem::path(url.path()).parent_path().string());
  }
  if (!launcher_ || uris.empty()) return;
  // Without a file manager on the session bus, the folder of the first file opens instead.
  launcher_({"/bin/sh", "-c",
             "dbus-send --session --print-reply --dest=org.freedesktop.FileManager1 "
             "--type=method_call /org/freedesktop/FileManager1 "
             "org.freedesktop.FileManager1.ShowItems \"array:string:$1\" string: >/dev/null 2>&1 "
             "|| exec xdg-open \"$2\"",
             "reveal", uris, folders.front()});
}

bool NSWorkspace::open_url(const NSURL& url) {
  opened_urls_.push_back(url.absolute_string());
  if (!launcher_) return true;
  return launcher_({"xdg-open", url.is_file_url() ? url.path() : url.absolute_string()});
}

// Started in a grandchild, so that nothing is left to reap and the desktop program outlives us
// without being our child.
bool NSWorkspace::launch_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return false;
  }
  if (child == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execvp(args[0], args.data());
    const char failed = 1;
    (void)!::write(ready[1], &failed, 1);  // exec failed: tell the parent
    ::_exit(127);
  }
  ::close(ready[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  char failed = 0;
  const bool exec_failed = ::read(ready[0], &failed, 1) == 1;
  ::close(ready[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && !exec_failed;
}

}  // namespace orbitnest::appkit
