#include "core/persistence/url_helpers.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace orbitnest::persistence {
namespace {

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

}  // namespace
}  // namespace orbitnest::persistence
