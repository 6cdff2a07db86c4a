// The raster backend: shapes, text, symbols and images drawn into pixels, and PNG files.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/appkit/appkit.h"
#include "platform/appkit/draw/display.h"
#include "platform/appkit/draw/raster.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::appkit {
namespace {

using draw::Bitmap;

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kWhite = 0xFFFFFFFF;

class Raster : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    ASSERT_TRUE(draw::use_font_config_file(ORBITNEST_TEST_DATA_DIR "/draw/fonts.conf"));
    window = testing::make_key_window({100, 60});
    window->background_color = NSColor::srgb(1, 1, 1, 1);
  }
  // Pixels of `bitmap` inside the point rectangle (at `scale`) that are not white.
  static int marked_pixels(const Bitmap& bitmap, NSRect r, double scale = 1) {
    int count = 0;
    for (int y = static_cast<int>(r.y * scale); y < static_cast<int>(r.max_y() * scale); ++y) {
      for (int x = static_cast<int>(r.x * scale); x < static_cast<int>(r.max_x() * scale); ++x) {
        if (bitmap.at(x, y) != kWhite) ++count;
      }
    }
    return count;
  }
  Ref<NSWindow> window;
};

TEST_F(Raster, LayersFillWithRoundedCornersAtEveryScale) {
  auto card = testing::make_flipped_view({10, 10, 40, 20});
  card->set_wants_layer(true);
  card->layer()->background_color = CGColor{1, 0, 0, 1};
  card->layer()->corner_radius = 8;
  window->content_view()->add_subview(card);
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    const Bitmap bitmap = draw::render_window(*window, scale);
    EXPECT_EQ(bitmap.width, 100 * scale);
    EXPECT_EQ(bitmap.height, 88 * scale);
    // The card sits below the 28-point title bar.
    EXPECT_EQ(bitmap.at(30 * scale, 48 * scale), kRed);
    EXPECT_EQ(bitmap.at(10 * scale, 38 * scale), kWhite);  // the rounded-off corner
    EXPECT_EQ(bitmap.at(9 * scale, 48 * scale), kWhite);
    EXPECT_EQ(bitmap.at(14 * scale, 40 * scale) , kRed);
  }
}

TEST_F(Raster, TextSymbolsAndTheirStandIns) {
  auto label = NSTextField::label_with_string("Hello");
  label->set_frame({0, 0, 100, 20});
  label->text_color = NSColor::srgb(0, 0, 0, 1);
  auto known = NSImageView::create({0, 30, 20, 20});
  known->image = NSImage::image_with_system_symbol_name("xmark", "")->with_symbol_configuration({14});
  auto unknown = NSImageView::create({30, 30, 20, 20});
  unknown->image = std::make_shared<NSImage>();
  unknown->image->symbol_name = "no.such.symbol";
  unknown->image->symbol_configuration = NSImageSymbolConfiguration{14};
  for (auto& v : std::vector<Ref<NSView>>{label, known, unknown}) window->content_view()->add_subview(v);

  const Bitmap bitmap = draw::render_window(*window, 1);
  // "Hello" in 13-point DejaVu Sans is about 35 points wide, drawn from x = 2.
  EXPECT_GT(marked_pixels(bitmap, {2, 28, 36, 20}), 60);
  EXPECT_EQ(marked_pixels(bitmap, {45, 28, 55, 20}), 0);
  EXPECT_GT(marked_pixels(bitmap, {0, 58, 20, 20}), 20);
  // The stand-in is a crossed box: its centre is marked.
  EXPECT_NE(bitmap.at(40, 68), kWhite);
}

TEST_F(Raster, PngFilesRoundTripAndBadBytesFailClearly) {
  auto card = testing::make_flipped_view({0, 0, 10, 10});
  card->set_wants_layer(true);
  card->layer()->background_color = CGColor{0, 0, 1, 0.5};
  window->content_view()->add_subview(card);
  testing::TempDir dir;
  const auto path = dir.path() / "window.png";
  ASSERT_TRUE(draw::write_window_png(*window, path, 1));
  auto read = draw::read_png_file(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->pixels, draw::render_window(*window, 1).pixels);

  const std::vector<uint8_t> garbage = {'G', 'I', 'F', '8'};
  auto bad = draw::decode_png(garbage);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().to_string().find("not a readable PNG image"), std::string::npos);
  auto missing = draw::read_png_file(dir.path() / "none.png");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().to_string().find("none.png"), std::string::npos);

  // An image that cannot take its place (a folder holds the name) leaves no partial file.
  std::filesystem::create_directories(dir.path() / "taken.png" / "inside");
  auto unplaced = draw::write_window_png(*window, dir.path() / "taken.png", 1);
  ASSERT_FALSE(unplaced);
  EXPECT_NE(unplaced.error().to_string().find("taken.png"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "taken.png.partial"));
}

TEST_F(Raster, ImagesDrawFromTheirBytesAndUndecodableOnesLeaveAMark) {
  Bitmap red{2, 2, std::vector<uint32_t>(4, kRed)};
  auto png = draw::encode_png(red);
  ASSERT_TRUE(png);
  auto image = NSImage::image_with_data(*png);
  ASSERT_TRUE(image);
  auto view = NSImageView::create({0, 0, 20, 20});
  view->image = image;
  view->image_scaling = NSImageScaling::axes_independently;
  window->content_view()->add_subview(view);

  // A favicon whose header reads as PNG but whose data does not decode.
  std::vector<uint8_t> broken = *png;
  broken.resize(40);
  auto broken_image = NSImage::image_with_data(broken);
  ASSERT_TRUE(broken_image);
  auto broken_view = NSImageView::create({40, 0, 20, 20});
  broken_view->image = broken_image;
  broken_view->image_scaling = NSImageScaling::axes_independently;
  window->content_view()->add_subview(broken_view);

  const Bitmap bitmap = draw::render_window(*window, 1);
  EXPECT_EQ(bitmap.at(10, 38), kRed);
  EXPECT_GT(marked_pixels(bitmap, {40, 28, 20, 20}), 0);
  EXPECT_LT(marked_pixels(bitmap, {40, 28, 20, 20}), 100);
}

TEST_F(Raster, WindowPngDirectoryGetsEachChangedWindow) {
  testing::TempDir dir;
  draw::Display display;
  auto presenter = std::make_shared<draw::PngDirectoryPresenter>(dir.path());
  display.add_presenter(presenter);
  display.display_pass();
  const auto file = presenter->file_for(window.get());
  EXPECT_EQ(file.filename(), "window-1.png");
  auto first = draw::read_png_file(file);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->at(50, 50), kWhite);

  window->background_color = NSColor::srgb(1, 0, 0, 1);
  display.display_pass();
  auto second = draw::read_png_file(file);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->at(50, 50), kRed);
}

}  // namespace
}  // namespace orbitnest::appkit
