// The workspace's default applications on this desktop, the freedesktop way: the application has
// a desktop entry in the user's applications folder ($XDG_DATA_HOME/applications) whose command
// runs its executable with the URLs to open, and the entry is the default of the scheme's type
// ("x-scheme-handler/<scheme>") in the user's mimeapps.list ($XDG_CONFIG_HOME), the file
// xdg-open, xdg-mime, gio and the desktop's toolkits read.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include <fmt/format.h>

#include "platform/appkit/application.h"
#include "platform/appkit/pasteboard.h"
#include "platform/base/result.h"
#include "platform/user_dirs/user_dirs.h"

namespace orbitnest::appkit {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultsSection = "[Default Applications]";
constexpr std::string_view kAddedSection = "[Added Associations]";

std::string entry_name() {
  return fmt::format("{}.desktop", kApplicationName);
}

std::optional<fs::path> entry_path() {
  auto data = user_dirs::app_data_dir();
  if (!data) return std::nullopt;
  return *data / "applications" / entry_name();
}

// The executable of the application at `application`: the file itself, or the main bundle's
// executable for the main bundle's folder.
Result<std::string> executable_of(const NSURL& application) {
  const std::string path = application.path();
  std::error_code error;
  if (fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0) return path;
  const NSBundle& main = NSBundle::main_bundle();
  if (fs::equivalent(path, main.bundle_path(), error) && main.is_application())
    return main.executable_path();
  return Error(fmt::format("no application at {}", path));
}

// One argument of a desktop entry's command: quoted when it holds a character the command line
// gives a meaning, with the characters that are special inside quotes escaped; "%" doubled.
std::string exec_argument(std::string_view argument) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  const bool quoted = argument.find_first_of(kReserved) != std::string_view::npos;
  if (quoted) out += '"';
  for (const char c : argument) {
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  if (quoted) out += '"';
  return out;
}

// A desktop entry's string value: backslashes and line breaks escaped.
std::string entry_value(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// Writes the file whole or not at all.
Result<void> write_whole(const fs::path& path, const std::string& text) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return Error(fmt::format("cannot make {}: {}", path.parent_path().string(), error.message()));
  const fs::path temporary = path.string() + ".orbitnest-new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return Error(fmt::format("cannot write {}", temporary.string()));
  }
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    return Error(fmt::format("cannot write {}", path.string()));
  }
  return {};
}

Result<fs::path> write_desktop_entry(const std::string& executable) {
  const auto path = entry_path();
  if (!path) return Error("the user's applications folder is unknown (no home folder)");
  const std::string text = fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={0}\n"
      "GenericName=Web Browser\n"
      "Comment=Browse the web\n"
      "Exec={1} %U\n"
      "Terminal=false\n"
      "Categories=Network;WebBrowser;\n"
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n"
      "StartupWMClass={0}\n",
      kApplicationName, entry_value(exec_argument(executable)));
  if (auto written = write_whole(*path, text); !written) return written.error();
  return *path;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// Sets `key` in `section` of a mimeapps.list's lines: to `value`, or with `value` put first in
// its list (`as_first` of a ";"-list). The section is made when missing; other lines stay.
void set_key(std::vector<std::string>& lines, std::string_view section, const std::string& key,
             const std::string& value, bool as_first) {
  std::size_t at = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (trimmed(lines[i]) == section) {
      at = i;
      break;
    }
  }
  if (at == lines.size()) {
    if (!lines.empty() && !trimmed(lines.back()).empty()) lines.emplace_back();
    lines.emplace_back(section);
    lines.push_back(fmt::format("{}={}", key, as_first ? value + ";" : value));
    return;
  }
  std::size_t end = at + 1;
  while (end < lines.size() && !trimmed(lines[end]).starts_with("[")) ++end;
  for (std::size_t i = at + 1; i < end; ++i) {
    const std::string line = trimmed(lines[i]);
    const auto equals = line.find('=');
    if (equals == std::string::npos || trimmed(line.substr(0, equals)) != key) continue;
    if (!as_first) {
      lines[i] = fmt::format("{}={}", key, value);
      return;
    }
    std::string list = value + ";";
    std::istringstream others(line.substr(equals + 1));
    for (std::string item; std::getline(others, item, ';');) {
      item = trimmed(item);
      if (!item.empty() && item != value) list += item + ";";
    }
    lines[i] = fmt::format("{}={}", key, list);
    return;
  }
  // After the section's last line, before the blank lines that part it from the next.
  while (end > at + 1 && trimmed(lines[end - 1]).empty()) --end;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end),
               fmt::format("{}={}", key, as_first ? value + ";" : value));
}

// The user's list: where its text lives (through any links to the file they lead to), what it
// says and the mode it keeps.
struct DefaultsList {
  fs::path file;
  std::vector<std::string> lines;
  mode_t mode = 0644;
};

// The file a path names, following its links (a list kept with the user's other settings files
// elsewhere is linked from here); one that leads nowhere yet is made where it leads.
fs::path followed(const fs::path& path) {
  fs::path at = path;
  std::error_code error;
  for (int hop = 0; hop < 40 && fs::is_symlink(at, error); ++hop) {
    const fs::path target = fs::read_symlink(at, error);
    if (error) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return at.lexically_normal();
}

std::string left_as_it_was(const fs::path& file, std::string_view what) {
  return fmt::format("{} {}; it was left as it was", file.string(), what);
}

// The list as it is; an error, so that nothing is written, when it is there but cannot be read
// or is not to be written (its mode keeps even its owner from writing it).
Result<DefaultsList> read_list(const fs::path& path) {
  DefaultsList list;
  list.file = followed(path);
  struct stat info {};
  if (::stat(list.file.c_str(), &info) != 0) {
    if (errno == ENOENT) return list;
    return Error(left_as_it_was(list.file, fmt::format("cannot be looked at ({})", std::strerror(errno))));
  }
  if (!S_ISREG(info.st_mode)) return Error(left_as_it_was(list.file, "is not a file"));
  list.mode = info.st_mode & 07777;
  if ((info.st_mode & S_IRUSR) == 0 || ::access(list.file.c_str(), R_OK) != 0)
    return Error(left_as_it_was(list.file, "cannot be read"));
  if ((info.st_mode & S_IWUSR) == 0 || ::access(list.file.c_str(), W_OK) != 0)
    return Error(left_as_it_was(list.file, "is read-only"));
  const int fd = ::open(list.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return Error(left_as_it_was(list.file, fmt::format("cannot be read ({})", std::strerror(errno))));
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int saved = errno;
      ::close(fd);
      return Error(left_as_it_was(list.file, fmt::format("cannot be read ({})", std::strerror(saved))));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) list.lines.push_back(line);
  return list;
}

// Replaces the list's file at once, keeping its mode: a new file beside it, renamed over it, so
// a reader sees the old list or the new one, never a part.
Result<void> write_list(const DefaultsList& list) {
  std::string text;
  for (const std::string& line : list.lines) text += line + "\n";
  std::error_code error;
  fs::create_directories(list.file.parent_path(), error);
  std::string temporary = (list.file.parent_path() / ("." + list.file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0)
    return Error(left_as_it_was(list.file, fmt::format("cannot be written ({})", std::strerror(errno))));
  bool written = ::fchmod(fd, list.mode) == 0;
  for (std::string_view left = text; written && !left.empty();) {
    const ssize_t sent = ::write(fd, left.data(), left.size());
    if (sent < 0 && errno == EINTR) continue;
    written = sent > 0;
    if (written) left.remove_prefix(static_cast<std::size_t>(sent));
  }
  written = written && ::fsync(fd) == 0;
  const int saved = errno;
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temporary.c_str(), list.file.c_str()) != 0) {
    const int reason = written ? errno : saved;
    ::unlink(temporary.c_str());
    return Error(left_as_it_was(list.file, fmt::format("cannot be written ({})", std::strerror(reason))));
  }
  return {};
}

Result<fs::path> defaults_list_path() {
  const auto config = user_dirs::config_dir();
  if (!config) return Error("the user's settings folder is unknown (no home folder)");
  return *config / "mimeapps.list";
}

Result<void> make_default(DefaultsList list, const std::string& scheme) {
  const std::string type = "x-scheme-handler/" + scheme;
  set_key(list.lines, kDefaultsSection, type, entry_name(), false);
  set_key(list.lines, kAddedSection, type, entry_name(), true);
  return write_list(list);
}

}  // namespace

void NSWorkspace::set_default_application_at_url(
    const NSURL& application, std::string_view scheme,
    const std::function<void(std::optional<std::string> error)>& completion) {
  default_application_requests_.push_back({application.path(), std::string(scheme)});
  std::optional<std::string> failure;
  if (launcher_) {
    // The list is read first: one that cannot be changed leaves everything as it was.
    auto path = defaults_list_path();
    auto list = path ? read_list(*path) : Result<DefaultsList>(path.error());
    auto executable = list ? executable_of(application) : Result<std::string>(list.error());
    auto entry = executable ? write_desktop_entry(*executable) : Result<fs::path>(executable.error());
    auto made = entry ? make_default(std::move(*list), std::string(scheme)) : Result<void>(entry.error());
    if (!made) failure = made.error().to_string();
  }
  if (completion) completion(failure);
}

std::string NSWorkspace::default_application_description(const NSURL&) const {
  const auto path = entry_path();
  return fmt::format("the desktop entry {} opens them", path ? path->string() : entry_name());
}

}  // namespace orbitnest::appkit
