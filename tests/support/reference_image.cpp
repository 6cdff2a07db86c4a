#include "tests/support/reference_image.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/appkit/draw/raster.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::testing {

using appkit::draw::Bitmap;

namespace {

int channel_difference(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return most;
}

std::filesystem::path output_dir() {
  if (const char* dir = std::getenv("ORBITNEST_IMAGE_OUTPUT_DIR"); dir != nullptr && *dir != '\0') return dir;
  return std::filesystem::temp_directory_path() / "orbitnest-images";
}

}  // namespace

void use_test_fonts() {
  auto used = appkit::draw::use_font_config_file(test_data_path("draw/fonts.conf"));
  if (!used) ADD_FAILURE() << used.error();
}

::testing::AssertionResult matches_reference_image(const Bitmap& actual, std::string_view name, ImageFuzz fuzz) {
  const std::filesystem::path reference = test_data_path(fmt::format("images/{}.ref.png", name));
  if (const char* rebase = std::getenv("ORBITNEST_REBASELINE"); rebase != nullptr && std::string_view(rebase) == "1") {
    std::filesystem::create_directories(reference.parent_path());
    auto written = appkit::draw::write_png_file(actual, reference);
    if (!written) return ::testing::AssertionFailure() << written.error();
    return ::testing::AssertionSuccess() << "rebaselined " << reference;
  }
  auto expected = appkit::draw::read_png_file(reference);
  if (!expected) {
    return ::testing::AssertionFailure() << expected.error() << " (run with ORBITNEST_REBASELINE=1 to write it)";
  }
  std::string problem;
  int differing = 0;
  int largest = 0;
  Bitmap diff{actual.width, actual.height, std::vector<uint32_t>(actual.pixels.size(), 0xFFFFFFFF)};
  if (expected->width != actual.width || expected->height != actual.height) {
    problem = fmt::format("size {}x{}, reference {}x{}", actual.width, actual.height, expected->width, expected->height);
  } else {
    for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
      const int d = channel_difference(actual.pixels[i], expected->pixels[i]);
      largest = std::max(largest, d);
      if (d > fuzz.max_difference) {
        ++differing;
        diff.pixels[i] = 0xFFFF0000;
      } else if (d > 0) {
        diff.pixels[i] = 0xFFFFC0C0;
      }
    }
    if (differing > fuzz.max_pixels) {
      problem = fmt::format("{} pixels differ by more than {} (allowed {}), the largest difference is {}", differing,
                            fuzz.max_difference, fuzz.max_pixels, largest);
    }
  }
  if (problem.empty()) return ::testing::AssertionSuccess();
  const std::filesystem::path dir = output_dir();
  std::filesystem::create_directories(dir);
  const auto out = dir / fmt::format("{}.out.png", name);
  (void)appkit::draw::write_png_file(actual, out);
  if (differing > 0) (void)appkit::draw::write_png_file(diff, dir / fmt::format("{}.diff.png", name));
  return ::testing::AssertionFailure() << name << " does not match " << reference << ": " << problem
                                       << "; the image drawn is " << out;
}

}  // namespace orbitnest::testing
