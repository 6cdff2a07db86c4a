#include "platform/cef/targets/pdf_title.h"

#include <gtest/gtest.h>

namespace orbitnest::cef::detail {
namespace {

TEST(PdfTitle, APdfIsNamedByTheLastPieceOfItsPathDecoded) {
  const struct {
    const char* url;
    const char* title;
  } cases[] = {
      {"http://127.0.0.1:8000/docs/report.pdf", "report.pdf"},
      {"https://example.org/papers/Annual%20Report%202025.pdf?download=1#page=3", "Annual Report 2025.pdf"},
      {"file:///home/someone/Documents/Th%C3%A8se.pdf", "Thèse.pdf"},
      // A path that ends in a folder, or no path at all, names no file: the address does.
      {"https://example.org/docs/", "example.org/docs/"},
      {"https://example.org", "example.org"},
      {"https://example.org/?file=a.pdf", "example.org/?file=a.pdf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pdf_title_from_address(c.url), c.title) << c.url;
}

TEST(PdfTitle, TheEnginesStandInForAnUntitledPageIsNoViewerTitle) {
  const std::string url = "http://127.0.0.1:8765/files/plain.pdf";
  EXPECT_FALSE(is_viewer_title("", url));
  EXPECT_FALSE(is_viewer_title(url, url));
  EXPECT_FALSE(is_viewer_title("127.0.0.1:8765/files/plain.pdf", url));
  EXPECT_FALSE(is_viewer_title("example.org/docs", "https://example.org/docs/"));
  EXPECT_TRUE(is_viewer_title("plain.pdf", url));
  EXPECT_TRUE(is_viewer_title("Quarterly Figures", url));
}

}  // namespace
}  // namespace orbitnest::cef::detail
