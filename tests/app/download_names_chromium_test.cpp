// Downloads whose name is longer than a file system takes (255 bytes), from a local server's
// Content-Disposition on Debian's Chromium: the file is saved under the name cut to fit, whole
// characters only, with its extension, as other browsers do, instead of failing with no file.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "platform/base/text.h"
#include "tests/app/engine_window_test.h"
#include "tests/support/engine_loop.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::mac {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Serves two attachments whose names come to 300 bytes each, loads each address in one tab of an
// engine window, and checks what lands in a temporary download folder. The names reach the browser
// through Content-Disposition, one as a plain quoted string and the other percent-encoded as
// UTF-8. Each case waits until both the folder and the window's download list show the file
// finished, then checks the saved name's length, extension and encoding, and the content. The
// cases share the tab and the folder, so they are told apart by extension.
class DownloadNamesOnChromium : public testing::EngineWindowTest {};

// Works byte by byte, so é (C3 A9) becomes %C3%A9: C3 >> 4 is 12, 'C', and C3 & 15 is 3, '3'. The
// bytes must be unsigned: a negative char would index outside kHex.
std::string percent_encoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

TEST_F(DownloadNamesOnChromium, ANameTooLongForTheFileSystemIsCutToFitKeepingItsExtension) {
  testing::TempDir folder;
  std::string accented;
  // 148 times two bytes is 296, the same as the run of n's, and each extension adds 4.
  for (int i = 0; i < 148; ++i)
    accented += "\xC3\xA9";  // é, two bytes
  struct Case {
    const char* what;
    std::string path;
    std::string disposition;
    std::string extension;
    std::string body;
  };
  const Case cases[] = {
      {"ascii", "/long.pdf",
       "attachment; filename=\"" + std::string(296, 'n') + ".pdf\"", ".pdf", "%PDF-1.4 long"},
      {"two-byte characters", "/long.txt",
       "attachment; filename*=UTF-8''" + percent_encoded(accented + ".txt"), ".txt",
       "accented text"},
  };
  serve("/start", "<!doctype html><title>Start</title>");
  testing::EngineTab tab = open_window_with(server_->url("/start"));
  tab.window->take()->config.download_dir = folder.path().string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScriptedResponse file = testing::ScriptedResponse::text(c.body);
    file.headers = {{"Content-Type", "application/octet-stream"},
                    {"Content-Disposition", c.disposition}};
    server_->on(c.path, file);
    tab.load(server_->url(c.path));

    std::vector<fs::path> saved;
    const bool done = testing::run_loop_until(
        [&] {
          // The condition runs again on each turn of the loop, so matches from an earlier turn
          // must go.
          saved.clear();
          for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.path().extension() == c.extension && fs::file_size(entry.path()) == c.body.size())
              saved.push_back(entry.path());
          const auto rows = tab.window->take()->download_list_items();
          return saved.size() == 1 && !rows.empty() && rows.front().status == "Completed";
        },
        20s);
    if (!done) {
      std::string found;
      for (const auto& entry : fs::directory_iterator(folder.path()))
        found += " " + entry.path().filename().string();
      const auto rows = tab.window->take()->download_list_items();
      ADD_FAILURE() << "no file saved; the folder holds:" << found << "; the row says "
                    << (rows.empty() ? std::string("nothing") : rows.front().status);
      // The failure above doesn't end the test, and saved may be empty here, so the checks below
      // are skipped.
      continue;
    }
    const std::string name = saved.front().filename().string();
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_GE(name.size(), 240u) << "cut no further than needed: " << name;
    EXPECT_TRUE(name.ends_with(c.extension)) << name;
    // With 4 bytes for .txt, 251 remain: 125 whole é take 250, and filling the last byte would
    // split a character.
    EXPECT_TRUE(text::is_valid_utf8(name)) << name;
    EXPECT_EQ(testing::read_file(saved.front()), c.body);
  }
}

}  // namespace
}  // namespace orbitnest::mac
