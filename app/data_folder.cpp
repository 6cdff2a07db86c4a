#include "app/data_folder.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "app/process_entry.h"
#include "core/cdp/utf8_lossy.h"

namespace orbitnest::app {

namespace {

namespace fs = std::filesystem;

std::string path_text(const fs::path& path) {
  return cdp::utf8_lossy(path.native());
}

Error cannot_write(const fs::path& base, const fs::path& failed, const std::string& why) {
  const std::string detail = failed == base ? why : fmt::format("{}: {}", path_text(failed), why);
  return Error(fmt::format("the data folder {} cannot be written ({})", path_text(base), detail));
}

}  // namespace

Result<void> prepare_data_folder(const ProfileFolders& folders) {
  for (const fs::path& folder : {folders.base, folders.profile, folders.space_profiles}) {
    std::error_code error;
    const bool made = fs::create_directories(folder, error);
    if (error)
      return cannot_write(folders.base, folder, error.message());
    // Cookies, history and sessions are the person's own: other users of the machine must not
    // even list them. A folder the person made or opened up is left as they have it.
    if (made) {
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
      if (error)
        return cannot_write(folders.base, folder, error.message());
    }
  }
  // Folders that exist may still take no file: a read-only disk, a full one, another user's.
  const fs::path probe = folders.base / fmt::format(".write-check-{}", ::getpid());
  errno = 0;
  std::ofstream out(probe, std::ios::binary | std::ios::trunc);
  int failure = out ? 0 : errno;
  if (out) {
    out << "orbitnest";
    out.close();
    // A full disk may refuse the bytes only as the file closes.
    if (!out)
      failure = errno;
  }
  std::error_code ignored;
  fs::remove(probe, ignored);
  if (!out) {
    return cannot_write(
        folders.base, folders.base,
        std::error_code(failure != 0 ? failure : EIO, std::generic_category()).message());
  }
  return {};
}

appkit::Ref<appkit::NSAlert> unwritable_data_folder_alert(const std::string& reason) {
  std::string sentence = reason;
  if (!sentence.empty())
    sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
  auto alert = appkit::NSAlert::create();
  alert->message_text = "orbitnest cannot start";
  alert->informative_text = fmt::format(
      "{}.\n\nMake the folder writable, or free space on its disk, then start orbitnest again.",
      sentence);
  alert->alert_style = appkit::NSAlertStyle::critical;
  alert->add_button_with_title("Quit");
  return alert;
}

void tell_unwritable_data_folder(const std::string& reason) {
  unwritable_data_folder_alert(reason)->run_modal();
}

}  // namespace orbitnest::app
