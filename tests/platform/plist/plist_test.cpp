#include "platform/plist/plist.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/json/json.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::plist {
namespace {

std::string xml_plist(std::string_view body) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">)") + std::string(body) + "</plist>";
}

TEST(PlistToJson, BinaryAndXmlSafariBookmarksGiveTheSameJson) {
  const auto xml = to_json_text(testing::read_file(testing::test_data_path("formats/safari-plist/Bookmarks.xml.plist")));
  const auto binary =
      to_json_text(testing::read_file(testing::test_data_path("formats/safari-plist/Bookmarks.binary.plist")));
  ASSERT_TRUE(xml.has_value()) << xml.error();
  ASSERT_TRUE(binary.has_value()) << binary.error();
  EXPECT_EQ(json::parse_strict(*xml).value(), json::parse_strict(*binary).value());

  const auto value = json::parse_strict(*xml).value();
  EXPECT_EQ(value["WebBookmarkType"], "WebBookmarkTypeList");
  EXPECT_EQ(value["WebBookmarkFileVersion"], 1);
  EXPECT_EQ(value["Children"][1]["Children"][0]["URLString"], "https://github.com/");
  EXPECT_EQ(value["Children"][1]["Children"][0]["URIDictionary"]["title"], "GitHub");
  EXPECT_EQ(xml->find('\n'), std::string::npos) << "compact, as the converter prints it";
}

TEST(PlistToJson, ScalarTypes) {
  const auto text = to_json_text(xml_plist(
      "<dict><key>s</key><string>\xc3\xa9 &amp; \"q\"</string><key>t</key><true/><key>f</key><false/>"
      "<key>i</key><integer>-42</integer><key>big</key><integer>9007199254740993</integer>"
      "<key>r</key><real>2.5</real><key>a</key><array><string>x</string><dict/></array></dict>"));
  ASSERT_TRUE(text.has_value()) << text.error();
  const auto value = json::parse_strict(*text).value();
  EXPECT_EQ(value["s"], "\xc3\xa9 & \"q\"");
  EXPECT_EQ(value["t"], true);
  EXPECT_EQ(value["f"], false);
  EXPECT_EQ(value["i"], -42);
  EXPECT_EQ(value["big"], 9007199254740993);
  EXPECT_EQ(value["r"], 2.5);
  EXPECT_EQ(value["a"], json::parse_strict(R"(["x", {}])").value());
}

TEST(PlistToJson, ValuesWithoutAJsonFormDoNotConvert) {
  for (const char* body : {"<dict><key>d</key><date>2020-01-01T00:00:00Z</date></dict>",
                           "<array><data>AAEC</data></array>"}) {
    SCOPED_TRACE(body);
    const auto text = to_json_text(xml_plist(body));
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message(), "invalid object in plist for destination format");
  }
}

TEST(PlistToJson, NulBytesInStringsDoNotEndTheProcess) {
  // Found by fuzzing: the library's copying string accessor asserts on such a string.
  const std::string body("<dict><key>k</key><string>x\0y</string></dict>", 45);
  const auto text = to_json_text(xml_plist(body));
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message(), "property list string holds a NUL byte");

  // A binary list whose only dictionary key is "\u00e9\u0000b" in UTF-16 (written by Python's
  // plistlib): the library asserts on reading that key.
  const unsigned char binary[] = {
      0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd1, 0x01, 0x02, 0x63, 0x00, 0xe9, 0x00, 0x00, 0x00,
      0x62, 0x51, 0x78, 0x08, 0x0b, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x14};
  const auto binary_text = to_json_text(std::string_view(reinterpret_cast<const char*>(binary), sizeof binary));
  ASSERT_FALSE(binary_text.has_value());
  EXPECT_EQ(binary_text.error().message(), "property list string holds a NUL byte");
}

TEST(PlistToJson, GarbageIsAnError) {
  for (const char* bytes : {"", "not a plist", "bplist00", "<plist><dict><key>a</key></plist>"}) {
    SCOPED_TRACE(bytes);
    EXPECT_FALSE(to_json_text(bytes).has_value());
  }
}

TEST(ConvertFileToJson, ReportsLikeTheCommandLineTool) {
  const auto converted = convert_file_to_json(testing::test_data_path("formats/safari-plist/Bookmarks.binary.plist"));
  ASSERT_TRUE(converted.has_value());
  EXPECT_TRUE(converted->succeeded());
  EXPECT_TRUE(json::parse_strict(converted->stdout_text).has_value());

  testing::TempDir dir;
  const auto missing = convert_file_to_json(dir / "none.plist");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->exit_code, 1);
  EXPECT_EQ(missing->stderr_text, (dir / "none.plist").string() + ": No such file or directory (os error 2)\n");

  testing::write_file(dir / "bad.plist", "garbage");
  const auto bad = convert_file_to_json(dir / "bad.plist");
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->exit_code, 1);
  EXPECT_TRUE(bad->stdout_text.empty());
  EXPECT_NE(bad->stderr_text.find("not a property list"), std::string::npos);
}

}  // namespace
}  // namespace orbitnest::plist
