// The drawn file chooser's rules, without a display: what a folder lists and what OK does with
// a name in each kind of panel.

#include "platform/appkit/draw/file_chooser.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/appkit_harness.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::appkit {
namespace {

namespace fs = std::filesystem;
using draw::ChooserStep;
using Kind = ChooserStep::Kind;

// Every test gets its own temporary folder, since gtest builds a new fixture each time. It holds
// two plain folders and one hidden, two plain files and one hidden, and the expected lists and
// paths below name these entries exactly, so adding one here changes them.
class FileChooser : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    fs::create_directories(dir.path() / "b-folder");
    fs::create_directories(dir.path() / "A-folder");
    fs::create_directories(dir.path() / ".hidden-folder");
    testing::write_file(dir / "notes.txt", "n");
    testing::write_file(dir / "Bookmarks.html", "b");
    testing::write_file(dir / ".profile", "p");
  }
  testing::TempDir dir;
};

// Flattens a listing into one string, so a single comparison checks order, kind and dimming
// together. A file that cannot be chosen gives "notes.txt(dim) ", and the space after each entry
// is why expected strings end in one.
std::string names(const std::vector<draw::FolderEntry>& entries) {
  std::string out;
  for (const auto& e : entries)
    out += e.name + (e.is_folder ? "/" : "") + (e.choosable ? "" : "(dim)") + " ";
  return out;
}

TEST_F(FileChooser, ListsFoldersFirstByNameAndDimsFilesThePanelCannotTake) {
  auto open = NSOpenPanel::open_panel();
  open->allowed_file_types = {"html"};
  auto listed = draw::list_folder(dir.path(), *open);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(names(*listed), "A-folder/ b-folder/ Bookmarks.html notes.txt(dim) ");

  // With choosing files off, even Bookmarks.html is dimmed although no type filter is left, while
  // folders stay undimmed. Hidden entries join their own group, folders or files, and sort first
  // there because of the dot.
  open->shows_hidden_files = true;
  open->allowed_file_types.clear();
  open->can_choose_files = false;
  EXPECT_EQ(
      names(*draw::list_folder(dir.path(), *open)),
      ".hidden-folder/ A-folder/ b-folder/ .profile(dim) Bookmarks.html(dim) notes.txt(dim) ");

  // A folder that does not exist gives an error, not an empty list.
  auto missing = draw::list_folder(dir / "gone", *open);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().to_string().find("cannot list"), std::string::npos);
}

TEST_F(FileChooser, OkTakesEntersOrRefusesAsThePanelAllows) {
  auto open = NSOpenPanel::open_panel();
  open->allowed_file_types = {"html"};
  auto folders = NSOpenPanel::open_panel();
  folders->can_choose_files = false;
  folders->can_choose_directories = true;
  auto save = NSSavePanel::save_panel();
  save->allowed_file_types = {"json"};
  testing::write_file(dir / "kept.json", "{}");
  struct Case {
    // Borrowed from the shared pointers above, which outlive the table. Open panels fit here too,
    // as they convert to the save panel's type.
    const NSSavePanel* panel;
    std::string name;
    Kind kind;
    fs::path path;  // relative to the folder; empty for a refusal
    bool replaces = false;
  };
  // Spaces around a name are dropped, and "A-folder/.." resolves back to the folder shown. An
  // empty name chooses that folder only in the panel that takes directories. The save panel adds
  // its extension, so "export" becomes "export.json", and reports a replacement only for
  // kept.json, which exists.
  const Case cases[] = {
      {open.get(), "Bookmarks.html", Kind::choose, "Bookmarks.html"},
      {open.get(), " A-folder ", Kind::enter_folder, "A-folder"},
      {open.get(), "A-folder/..", Kind::enter_folder, "."},
      {open.get(), "notes.txt", Kind::refuse, {}},
      {open.get(), "missing.html", Kind::refuse, {}},
      {open.get(), "", Kind::refuse, {}},
      {folders.get(), "", Kind::choose, "."},
      {folders.get(), "b-folder", Kind::choose, "b-folder"},
      {folders.get(), "notes.txt", Kind::refuse, {}},
      {save.get(), "export", Kind::choose, "export.json"},
      {save.get(), "kept.json", Kind::choose, "kept.json", true},
      {save.get(), "b-folder", Kind::enter_folder, "b-folder"},
      {save.get(), "b-folder/inner.json", Kind::choose, "b-folder/inner.json"},
      {save.get(), "no-such-folder/x.json", Kind::refuse, {}},
      {save.get(), "  ", Kind::refuse, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChooserStep step = draw::resolve_choice(*c.panel, dir.path(), c.name);
    EXPECT_EQ(step.kind, c.kind) << step.why;
    // A refusal must give a reason; its path and replaces flag are left unchecked.
    if (c.kind == Kind::refuse) {
      EXPECT_FALSE(step.why.empty());
      continue;
    }
    // Path equality is lexical, so dir.path() / "." would differ from dir.path(); the "." rows
    // therefore compare with the folder itself.
    EXPECT_EQ(step.path, c.path == "." ? dir.path() : dir.path() / c.path);
    EXPECT_EQ(step.replaces, c.replaces);
  }
  // An absolute path or one from the home folder replaces the folder shown.
  EXPECT_EQ(draw::resolve_choice(*folders, "/", dir.path().string()).path, dir.path());
  const ChooserStep home = draw::resolve_choice(*save, dir.path(), "~/saved.json");
  EXPECT_EQ(home.path, fs::path(std::getenv("HOME")) / "saved.json");
}

TEST_F(FileChooser, StartsInThePanelsFolderElseHome) {
  auto save = NSSavePanel::save_panel();
  EXPECT_EQ(draw::start_folder(*save), fs::path(std::getenv("HOME")));
  save->directory_url = NSURL::file_url_with_path((dir.path() / "b-folder").string());
  EXPECT_EQ(draw::start_folder(*save), dir.path() / "b-folder");
  // A folder that has gone falls back to home, just as when no folder is set.
  save->directory_url = NSURL::file_url_with_path((dir.path() / "gone").string());
  EXPECT_EQ(draw::start_folder(*save), fs::path(std::getenv("HOME")));
}

}  // namespace
}  // namespace orbitnest::appkit
