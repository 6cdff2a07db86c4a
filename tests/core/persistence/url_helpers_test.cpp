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
