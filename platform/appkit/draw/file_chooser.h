#pragma once

// The open and save panels in front of a person: a window drawn by the toolkit with the folder's
// entries (folders first), a name field and OK and Cancel. A click selects an entry, a double
// click opens a folder or takes a file, the arrow keys move the selection, Return is OK and
// Escape cancels; "Up" goes to the enclosing folder. The choice obeys the panel's rules (files
// or folders, allowed file types, hidden files), and a save over an existing file asks first.
// Scripted answers (the tests) never come here. Main thread only.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/draw/display.h"
#include "platform/appkit/panels.h"
#include "platform/base/result.h"

namespace orbitnest::appkit::draw {

struct FolderEntry {
  std::string name;
  bool is_folder = false;
  // A file the panel cannot take is listed, dimmed.
  bool choosable = true;
};

// The folder's entries as the chooser lists them: folders, then files, each by name ignoring
// case; names starting with a dot only when the panel shows hidden files.
Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder,
                                             const NSSavePanel& panel);

// What OK does with a name (typed, or the selected entry's) in the folder shown.
struct ChooserStep {
  enum class Kind { choose, enter_folder, refuse };
  Kind kind = Kind::refuse;
  std::filesystem::path path;
  // Why a refused name cannot be taken, for the person.
  std::string why;
  // The chosen file exists already (a save replaces it).
  bool replaces = false;
};
ChooserStep resolve_choice(const NSSavePanel& panel,
                           const std::filesystem::path& folder,
                           std::string_view name);

// The folder the chooser starts in: the panel's directory when it is a folder, else the home
// folder, else the working folder.
std::filesystem::path start_folder(const NSSavePanel& panel);

// Runs the chooser until the person answers or the display goes (Cancel); on OK the panel's
// `url` holds the choice.
NSModalResponse run_file_chooser_on_display(NSSavePanel& panel, Display& display);

}  // namespace orbitnest::appkit::draw
