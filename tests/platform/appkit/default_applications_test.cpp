// The workspace's default applications on this desktop: the program gets a desktop entry that
// the desktop's own tools run with a URL, and becomes the default of the URL scheme in the
// user's mimeapps.list without losing what the list said of other programs.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/appkit/appkit.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::appkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A shell command's standard output, run with the user's folders of `home`.
std::string run_in_home(const fs::path& home, const std::string& command) {
  const std::string line = fmt::format(
      "env -u BROWSER -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u XDG_DATA_DIRS HOME='{0}' "
      "XDG_DATA_HOME='{0}/.local/share' XDG_CONFIG_HOME='{0}/.config' {1} 2>/dev/null",
      home.string(), command);
  std::string out;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr)
    return out;
  std::array<char, 1024> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

class DefaultApplications : public testing::AppKitTest {
 protected:
  void SetUp() override {
    testing::AppKitTest::SetUp();
    override_.emplace(home_.path());
  }
  void TearDown() override {
    override_.reset();
    testing::AppKitTest::TearDown();
  }
  NSWorkspace& workspace() { return NSWorkspace::shared_workspace(); }
  // Registers the application for the schemes; the errors the desktop answered with.
  std::vector<std::optional<std::string>> make_default(const NSURL& application) {
    std::vector<std::optional<std::string>> answers;
    for (const char* scheme : {"http", "https"}) {
      workspace().set_default_application_at_url(
          application, scheme,
          [&](std::optional<std::string> error) { answers.push_back(std::move(error)); });
    }
    return answers;
  }

  testing::TempDir home_;
  std::optional<user_dirs::ScopedHomeOverride> override_;
};

TEST_F(DefaultApplications, TheProgramsDesktopEntryBecomesTheDefaultOfHttpAndHttps) {
  // A program whose path the desktop's command line would split and expand: it notes what it
  // was started with.
  const fs::path program = home_ / "my apps $HOME" / "orbit nest";
  const fs::path noted = home_ / "started-with";
  fs::create_directories(program.parent_path());
  testing::write_file(program,
                      fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > '{}'\n", noted.string()));
  ::chmod(program.c_str(), 0755);
  // The user's list names other programs already.
  fs::create_directories(home_ / ".config");
  testing::write_file(home_ / ".config/mimeapps.list",
                      "[Default Applications]\n"
                      "x-scheme-handler/http=other.desktop\n"
                      "text/html=other.desktop\n"
                      "\n"
                      "[Added Associations]\n"
                      "x-scheme-handler/https=other.desktop;\n");
  workspace().set_launcher([](const std::vector<std::string>&) { return true; });

  EXPECT_EQ(make_default(NSURL::file_url_with_path(program.string())),
            (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  const fs::path entry = home_ / ".local/share/applications/orbitnest.desktop";
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_EQ(workspace().default_application_description(NSURL::file_url_with_path(program.string())),
            "the desktop entry " + entry.string() + " opens them");
  const std::string text = testing::read_file(entry);
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=orbitnest\n")) << text;
  EXPECT_NE(text.find("MimeType=x-scheme-handler/http;x-scheme-handler/https;\n"),
            std::string::npos);
  EXPECT_EQ(testing::read_file(home_ / ".config/mimeapps.list"),
            "[Default Applications]\n"
            "x-scheme-handler/http=orbitnest.desktop\n"
            "text/html=other.desktop\n"
            "x-scheme-handler/https=orbitnest.desktop\n"
            "\n"
            "[Added Associations]\n"
            "x-scheme-handler/https=orbitnest.desktop;other.desktop;\n"
            "x-scheme-handler/http=orbitnest.desktop;\n");

  // The desktop's own tools agree: the default of both schemes is the entry, and the entry runs
  // the program with the URL, its path kept whole.
  if (::access("/usr/bin/xdg-mime", X_OK) == 0) {
    EXPECT_EQ(run_in_home(home_.path(), "xdg-mime query default x-scheme-handler/http"),
              "orbitnest.desktop\n");
    EXPECT_EQ(run_in_home(home_.path(), "xdg-mime query default x-scheme-handler/https"),
              "orbitnest.desktop\n");
  }
  if (::access("/usr/bin/gio", X_OK) == 0) {
    run_in_home(home_.path(), fmt::format("gio launch '{}' 'https://a.test/x?y=1&z'", entry.string()));
    EXPECT_TRUE(testing::poll_until([&] { return fs::exists(noted); }, 10s));
    EXPECT_EQ(testing::read_file(noted), "https://a.test/x?y=1&z\n");
  }
}

TEST_F(DefaultApplications, NothingIsWrittenForAPathThatIsNoProgramNorWhileTestsHandNothingOver) {
  workspace().set_launcher([](const std::vector<std::string>&) { return true; });
  const auto answers = make_default(NSURL::file_url_with_path((home_ / "nothing-here").string()));
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_TRUE(answers[0].has_value());
  EXPECT_EQ(*answers[0], "no application at " + (home_ / "nothing-here").string());
  EXPECT_FALSE(fs::exists(home_ / ".config/mimeapps.list"));

  // The state tests run in records the requests and leaves the desktop alone.
  workspace().set_launcher(nullptr);
  EXPECT_EQ(make_default(NSBundle::main_bundle().bundle_url()),
            (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  EXPECT_EQ(workspace().default_application_requests().size(), 4u);
  EXPECT_FALSE(fs::exists(home_ / ".local/share/applications"));
  EXPECT_FALSE(fs::exists(home_ / ".config/mimeapps.list"));
}

// What the user keeps in the list stays as the user keeps it: a list linked from elsewhere is
// changed where it is, its mode stays, and a list that cannot be read or is not to be written
// is left alone (nothing else is written either) with a message that says so.
TEST_F(DefaultApplications, TheListChangesWhereItIsWithItsModeOrNotAtAll) {
  const fs::path program = home_ / "orbit";
  testing::write_file(program, "#!/bin/sh\n");
  ::chmod(program.c_str(), 0755);
  workspace().set_launcher([](const std::vector<std::string>&) { return true; });
  const std::string kept = "[Default Applications]\ntext/html=other.desktop\n";
  const fs::path list = home_ / ".config/mimeapps.list";
  const fs::path elsewhere = home_ / "settings/mimeapps.list";
  const fs::path entry = home_ / ".local/share/applications/orbitnest.desktop";
  struct Case {
    const char* what;
    // Makes the list; the file that holds its text.
    std::function<fs::path()> make;
    mode_t mode;
    // Empty: the list changes.
    std::string said;
  };
  const auto file_of_mode = [&](const fs::path& path, mode_t mode) {
    fs::create_directories(path.parent_path());
    testing::write_file(path, kept);
    ::chmod(path.c_str(), mode);
    return path;
  };
  const std::vector<Case> cases = {
      {"a private list", [&] { return file_of_mode(list, 0600); }, 0600, ""},
      {"a list linked from elsewhere",
       [&] {
         file_of_mode(elsewhere, 0640);
         fs::create_directories(list.parent_path());
         fs::create_symlink("../settings/mimeapps.list", list);
         return elsewhere;
       },
       0640, ""},
      {"a read-only list", [&] { return file_of_mode(list, 0444); }, 0444,
       list.string() + " is read-only; it was left as it was"},
      {"a read-only list linked from elsewhere",
       [&] {
         file_of_mode(elsewhere, 0444);
         fs::create_directories(list.parent_path());
         fs::create_symlink(elsewhere, list);
         return elsewhere;
       },
       0444, elsewhere.string() + " is read-only; it was left as it was"},
      {"a list that cannot be read", [&] { return file_of_mode(list, 0200); }, 0200,
       list.string() + " cannot be read; it was left as it was"},
      {"a list that is a folder",
       [&] {
         fs::create_directories(list);
         return list;
       },
       0, list.string() + " is not a file; it was left as it was"},
  };
  for (const Case& c : cases) {
    fs::remove_all(home_ / ".config");
    fs::remove_all(home_ / ".local");
    fs::remove_all(home_ / "settings");
    const fs::path file = c.make();
    const auto answers = make_default(NSURL::file_url_with_path(program.string()));
    ASSERT_EQ(answers.size(), 2u) << c.what;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0) << c.what;
    if (c.mode != 0) {
      EXPECT_EQ(info.st_mode & 07777, c.mode) << c.what;
    }
    if (c.said.empty()) {
      EXPECT_EQ(answers[0], std::nullopt) << c.what;
      EXPECT_EQ(answers[1], std::nullopt) << c.what;
      const std::string text = testing::read_file(file);
      EXPECT_NE(text.find("text/html=other.desktop\n"), std::string::npos) << c.what << text;
      EXPECT_NE(text.find("x-scheme-handler/https=orbitnest.desktop\n"), std::string::npos)
          << c.what << text;
      EXPECT_EQ(fs::is_symlink(list), file != list) << c.what;
      // Nothing is left beside it.
      EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
                1)
          << c.what;
    } else {
      EXPECT_EQ(answers[0], c.said) << c.what;
      EXPECT_EQ(answers[1], c.said) << c.what;
      if (fs::is_regular_file(file)) {
        ::chmod(file.c_str(), 0600);
        EXPECT_EQ(testing::read_file(file), kept) << c.what;
      }
      EXPECT_FALSE(fs::exists(entry)) << c.what;
      EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
                1)
          << c.what;
    }
  }
}

}  // namespace
}  // namespace orbitnest::appkit
