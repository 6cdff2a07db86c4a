#include "core/persistence/url_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/text.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::persistence {
namespace {

namespace fs = std::filesystem;
using orbitnest::testing::TempDir;
using orbitnest::testing::write_file;

TEST(TrackableUrlTest, OnlyRealPagesAreRecorded) {
  const std::pair<const char*, bool> cases[] = {
      {"", false},
      {"  \t ", false},
      {"about:blank", false},
      {"OB://NEWTAB", false},
      {" ob://newtab ", false},
      {"OB://settings", false},
      {"DATA:text/plain,x", false},
      {"data:text/html;charset=utf-8;base64,PGh0bWw+", false},
      {"About:version", false},
      {"about", true},
      {"file:///tmp/a.txt", true},
      {"https://example.com/", true},
      {"javascript:void(0)", true},
      {"example", true},
      {"chrome://settings", true},
  };
  for (const auto& [address, trackable] : cases) EXPECT_EQ(is_trackable_url(address), trackable) << address;
}

TEST(ExtractHostTest, HostAsTypedWithoutLowerCaseWww) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://www.example.com:8080/path?q=1", "example.com:8080"},
      {"www.example.com:8080/path?q=1", "example.com:8080"},
      {"https://WWW.Example.com/", "WWW.Example.com"},
      {"plain-text", "plain-text"},
      {"https://www./x", ""},
      {"http://user:pw@host.example#frag", "user:pw@host.example"},
      {"a?b", "a"},
  };
  for (const auto& [address, host] : cases) EXPECT_EQ(extract_host(address), host) << address;
  EXPECT_EQ(format_domain("  https://www.example.com/a  "), format_domain("https://www.example.com/a"));
  EXPECT_EQ(format_domain("  https://www.example.com/a  "), "example.com");
}

TEST(UniqueDownloadPathTest, CleansTheNameAndNumbersTakenOnes) {
  TempDir dir;
  const std::pair<std::string, const char*> cleaned[] = {
      {"../../etc/passwd", "passwd"}, {"..\\win\\file.txt", "file.txt"}, {"...hidden", "hidden"},
      {"...", "download"},            {"", "download"},                 {"/", "download"},
      {"   ", "download"},            {std::string("a\0b.txt", 7), "ab.txt"}, {"  report.pdf  ", "report.pdf"},
  };
  for (const auto& [suggested, name] : cleaned) EXPECT_EQ(unique_download_path(dir.path(), suggested), dir / name) << name;

  write_file(dir / "report.pdf", "x");
  EXPECT_EQ(unique_download_path(dir.path(), "report.pdf"), dir / "report (1).pdf");
  write_file(dir / "report (1).pdf", "x");
  EXPECT_EQ(unique_download_path(dir.path(), "report.pdf"), dir / "report (2).pdf");
  write_file(dir / "archive.tar.gz", "x");
  EXPECT_EQ(unique_download_path(dir.path(), "archive.tar.gz"), dir / "archive.tar (1).gz");
  write_file(dir / "README", "x");
  EXPECT_EQ(unique_download_path(dir.path(), "README"), dir / "README (1)");
  write_file(dir / "ends.", "x");
  EXPECT_EQ(unique_download_path(dir.path(), "ends."), dir / "ends (1)");
}

// A name longer than a file system takes is cut to 255 bytes, whole characters only, keeping
// its extension, and so is each numbered name after it.
TEST(UniqueDownloadPathTest, NamesTooLongForTheFileSystemAreCutKeepingTheirExtension) {
  const std::string e_acute = "\xC3\xA9";   // two bytes
  const std::string snowman = "\xE2\x98\x83";  // three bytes
  struct Case {
    const char* what;
    std::string name;
    std::string fitted;
  };
  const Case cases[] = {
      {"fits as it is", std::string(251, 'a') + ".pdf", std::string(251, 'a') + ".pdf"},
      {"ascii", std::string(296, 'a') + ".pdf", std::string(251, 'a') + ".pdf"},
      {"no extension", std::string(300, 'b'), std::string(255, 'b')},
      {"cut before a two-byte character", std::string(250, 'a') + e_acute + "tail.txt",
       std::string(250, 'a') + ".txt"},
      {"cut after whole characters", std::string(100, 'c') + [&] {
         std::string many;
         for (int i = 0; i < 60; ++i) many += snowman;
         return many;
       }() + ".txt",
       std::string(100, 'c') + [&] {
         std::string fitting;
         for (int i = 0; i < 50; ++i) fitting += snowman;
         return fitting;
       }() + ".txt"},
      {"a long last part is no extension", std::string(200, 'd') + "." + std::string(99, 'e'),
       std::string(200, 'd') + "." + std::string(54, 'e')},
      {"spaces and dots at the cut go", std::string(240, 'f') + std::string(20, ' ') + "x.pdf",
       std::string(240, 'f') + ".pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fitted = fit_file_name(c.name);
    EXPECT_EQ(fitted, c.fitted);
    EXPECT_LE(fitted.size(), kMaxFileNameBytes);
    EXPECT_TRUE(text::is_valid_utf8(fitted));
  }

  TempDir dir;
  const std::string long_name = std::string(150, 'r') + std::string(50, 'x') + snowman +
                                std::string(100, 'y') + ".pdf";
  const fs::path first = unique_download_path(dir.path(), long_name);
  EXPECT_EQ(first.filename().string(), fit_file_name(long_name));
  for (int n = 1; n <= 12; ++n) {
    const fs::path taken = unique_download_path(dir.path(), long_name);
    const std::string name = taken.filename().string();
    EXPECT_LE(name.size(), kMaxFileNameBytes) << name;
    EXPECT_TRUE(name.ends_with(" (" + std::to_string(n - 1) + ").pdf") || n == 1) << name;
    EXPECT_TRUE(text::is_valid_utf8(name));
    write_file(taken, "x");  // a real file: the name fits the file system
    EXPECT_TRUE(fs::exists(taken));
  }
}

}  // namespace
}  // namespace orbitnest::persistence

namespace orbitnest::persistence {
namespace {

TEST(HoverUrlTest, SplitsSiteFromTheRest) {
  struct Case {
    const char* address;
    std::optional<HoverUrlParts> parts;
  };
  const Case cases[] = {
      {"https://user:secret@host.example:8443/p/a?q=1#frag", HoverUrlParts{"https://user@host.example:8443", "/p/a?q=1#frag", true}},
      {"https://example.com/", HoverUrlParts{"https://example.com", "", false}},
      {"https://example.com/?", HoverUrlParts{"https://example.com", "/?", false}},
      {"https://example.com?q=1", HoverUrlParts{"https://example.com", "/?q=1", false}},
      {"http://example.com:80/a", HoverUrlParts{"http://example.com", "/a", false}},
      {"https://xn--bcher-kva.example/", HoverUrlParts{"https://xn--bcher-kva.example", "", true}},
      {"https://:pw@host.example/", HoverUrlParts{"https://@host.example", "", true}},
      {"wss://sock.example/chat", HoverUrlParts{"wss://sock.example", "/chat", false}},
      {"mailto:x@y", HoverUrlParts{"mailto:", "x@y", false}},
      {"MAILTO:Someone@Y", HoverUrlParts{"mailto:", "Someone@Y", false}},
      {"not a url", HoverUrlParts{"not a url", "", false}},
      {"https://exa mple.com/", HoverUrlParts{"https://exa mple.com/", "", false}},
      {"", std::nullopt},
      {"about:blank", std::nullopt},
      {"ob://newtab", std::nullopt},
      {"DATA:text/plain,x", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = split_hover_url_for_display(c.address);
    EXPECT_EQ(got, c.parts) << c.address << " gave " << (got ? got->head + " | " + got->tail + (got->warn ? " | warn" : "") : "none");
  }
}

}  // namespace
}  // namespace orbitnest::persistence
