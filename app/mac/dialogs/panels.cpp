// The open and save panels.

#include <fmt/format.h>

#include "app/mac/dialogs/dialogs.h"
#include "core/cdp/utf8_lossy.h"
#include "platform/appkit/panels.h"

namespace orbitnest::mac::dialogs {

using namespace appkit;

namespace {

// The overload with an error code does not throw: a path that cannot be examined, for instance for
// lack of permission, counts as missing.
bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// With no folder, or one that does not exist, the panel is left to open wherever it would by
// itself. File names are raw bytes that need not be valid UTF-8, hence the lossy conversion before
// the URL is made.
void set_start_folder(NSSavePanel& panel, const std::optional<std::filesystem::path>& folder) {
  if (!folder || !path_exists(*folder)) return;
  panel.directory_url = NSURL::file_url_with_path(cdp::utf8_lossy(folder->native()));
}

// Serves open panels too, as they derive from the save panel. The URL is tested before its path is
// read, and an empty path counts as a cancel, so callers never receive an empty string.
std::optional<std::string> run(NSSavePanel& panel) {
  if (panel.run_modal() != NSModalResponseOK || !panel.url || panel.url->path().empty()) {
    return std::nullopt;
  }
  return panel.url->path();
}

Ref<NSOpenPanel> folder_panel() {
  auto panel = NSOpenPanel::open_panel();
  panel->can_choose_files = false;
  panel->can_choose_directories = true;
  panel->allows_multiple_selection = false;
  return panel;
}

}  // namespace

std::optional<std::string> pick_directory_panel(
    std::string_view title, const std::optional<std::filesystem::path>& start_folder) {
  if (!is_main_thread()) return std::nullopt;
  auto panel = folder_panel();
  panel->title = std::string(title);
  panel->prompt = "Select Folder";
  set_start_folder(*panel, start_folder);
  return run(*panel);
}

std::optional<std::string> pick_open_file_panel(std::string_view title,
                                                const std::vector<std::string>& extensions) {
  if (!is_main_thread()) return std::nullopt;
  auto panel = NSOpenPanel::open_panel();
  panel->can_choose_files = true;
  panel->can_choose_directories = false;
  panel->allows_multiple_selection = false;
  panel->title = std::string(title);
  panel->allowed_file_types = extensions;
  return run(*panel);
}

// The suggested name is only a starting value. The returned path may name a file that does not
// exist yet, and the panel itself asks before an existing one is replaced.
std::optional<std::string> pick_save_file_panel(
    std::string_view title, std::string_view suggested_name,
    const std::optional<std::filesystem::path>& start_folder) {
  if (!is_main_thread()) return std::nullopt;
  auto panel = NSSavePanel::save_panel();
  panel->title = std::string(title);
  panel->name_field_string_value = std::string(suggested_name);
  set_start_folder(*panel, start_folder);
  return run(*panel);
}

std::optional<std::string> pick_browser_import_folder(
    std::string_view browser_name, const std::optional<std::filesystem::path>& start_path) {
  if (!is_main_thread()) return std::nullopt;
  auto panel = folder_panel();
  // Browser profiles usually lie under the user's Library folder, which macOS hides by default.
  panel->shows_hidden_files = true;
  panel->title = fmt::format("Grant Access to {} Data", browser_name);
  panel->message = fmt::format(
      "Select your {} profile folder (for example Google/Chrome or Default) and click Grant & "
      "Import.",
      browser_name);
  panel->prompt = "Grant & Import";
  if (start_path) {
    if (path_exists(*start_path)) {
      set_start_folder(*panel, start_path);
    } else {
      // For a missing profile folder, the folder that would contain it is the nearest useful
      // place. set_start_folder checks this one as well; a bare name such as "Default" has an
      // empty parent, which does not exist and changes nothing.
      set_start_folder(*panel, start_path->parent_path());
    }
  }
  return run(*panel);
}

}  // namespace orbitnest::mac::dialogs
