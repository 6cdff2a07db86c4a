/*
 * Checks the script text that toggles the reader overlay: the font size is held between 13 and 28
 * pixels, the colours depend on the dark flag, and the script, run in Node against a stub
 * document, takes away an overlay that is already there.
 */
#include "core/power/reader_mode.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/node_script.h"

namespace orbitnest::power {
namespace {

TEST(ReaderModeTest, FontSizeIsClamped) {
  EXPECT_EQ(clamp_reader_font_size(40), 28);
  EXPECT_EQ(clamp_reader_font_size(10), 13);
  EXPECT_EQ(clamp_reader_font_size(13), 13);
  EXPECT_EQ(clamp_reader_font_size(28), 28);
  EXPECT_EQ(clamp_reader_font_size(17), 17);
  // The script builder clamps by itself, so a caller may pass a raw size: 40 comes out as 28px.
  EXPECT_NE(reader_mode_toggle_js(false, 40).find("font-size:28px;"), std::string::npos);
  EXPECT_NE(reader_mode_toggle_js(false, 10).find("font-size:13px;"), std::string::npos);
  EXPECT_EQ(reader_mode_toggle_js(false, 40).find("font-size:40px"), std::string::npos);
}

TEST(ReaderModeTest, PalettesFollowTheTheme) {
  const std::string light = reader_mode_toggle_js(false, 17);
  const std::string dark = reader_mode_toggle_js(true, 17);
  for (const char* colour : {"#F6F5F2", "#18191B", "#ECEAE4", "#D8D5CD", "#9C4218", "#64625D"}) {
    EXPECT_NE(light.find(colour), std::string::npos) << colour;
  }
  for (const char* colour : {"#121314", "#F5F2ED", "#18191B", "#2E3034", "#F2A477", "#9E9B95"}) {
    EXPECT_NE(dark.find(colour), std::string::npos) << colour;
  }
  // This also forbids a literal percent sign anywhere in the light script, so a CSS width such as
  // 100% would fail here.
  EXPECT_EQ(light.find('%'), std::string::npos) << "every placeholder is filled";
}

// With the overlay present the script only removes it and yields false.
TEST(ReaderModeTest, SecondRunRemovesTheOverlay) {
  // Dumping the script as JSON makes it a quoted JavaScript string, and the indirect eval runs it
  // in global scope, where it finds the stub document and its last value becomes result.
  const std::string program = R"JS(
let removed = false;
global.document = {
  getElementById(id) { return id === "__ob_reader_overlay" ? { remove() { removed = true; } } : null; },
};
const result = (0, eval)()JS" + nlohmann::json(reader_mode_toggle_js(true, 17)).dump() + R"JS();
console.log(JSON.stringify({ result, removed }));
)JS";
  const auto run = testing::run_node(program);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(nlohmann::json::parse(run.output), nlohmann::json({{"result", false}, {"removed", true}}));
}

}  // namespace
}  // namespace orbitnest::power
