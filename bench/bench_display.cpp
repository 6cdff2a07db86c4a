// The toolkit's display path for a browser window of 1380 x 860 points: recording the window's
// drawing (the part every frame pays, to find out whether anything changed), drawing it into
// pixels (the part a changed frame pays), and a page frame of that size from the engine's JPEG
// to the window's pixels. Frames per second follow as 1 s over the time per frame; the goal for
// page frames is at least 30 per second.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "platform/appkit/draw/jpeg.h"
#include "platform/appkit/draw/paint.h"
#include "platform/appkit/draw/raster.h"
#include "platform/cef/testing/test_engine.h"
#include "platform/user_dirs/user_dirs.h"

namespace {

namespace mac = orbitnest::mac;
namespace draw = orbitnest::appkit::draw;

// A browser window with ten tabs on the test engine, for the lifetime of the benchmark.
struct Window {
  Window() {
    std::string folder = "/tmp/orbitnest-bench-display-XXXXXX";
    home = ::mkdtemp(folder.data());
    override_home.emplace(home);
    mac::create_browser_window(false, std::nullopt, false);
    id = mac::all_window_ids().at(0);
    auto ui = mac::ui_for_id(id)->take();
    for (int n = 0; n < 10; ++n) {
      const auto tab = ui->store.create_tab(std::nullopt, "https://site" + std::to_string(n) + ".example/", true);
      ui->store.tab_mut(tab)->title = "A page of site number " + std::to_string(n);
    }
    ui->window->set_content_size({1380, 860});
    ui->relayout();
    ui->refresh_all();
  }
  ~Window() {
    override_home.reset();
    std::filesystem::remove_all(home);
  }
  orbitnest::appkit::NSWindow& window() { return *mac::ui_for_id(id)->take()->window; }

  orbitnest::cef::testing::TestEngine engine;
  std::filesystem::path home;
  std::optional<orbitnest::user_dirs::ScopedHomeOverride> override_home;
  mac::WindowId id{};
};

void BM_RecordBrowserWindow(benchmark::State& state) {
  Window w;
  auto& window = w.window();
  for (auto _ : state) benchmark::DoNotOptimize(draw::record_window(window, draw::raster_text_measurer()));
}
BENCHMARK(BM_RecordBrowserWindow)->Unit(benchmark::kMicrosecond);

void BM_RasterizeBrowserWindow(benchmark::State& state) {
  Window w;
  auto& window = w.window();
  const draw::DisplayList list = draw::record_window(window, draw::raster_text_measurer());
  for (auto _ : state) benchmark::DoNotOptimize(draw::rasterize(list, window.frame().size(), 1));
}
BENCHMARK(BM_RasterizeBrowserWindow)->Unit(benchmark::kMillisecond);

// A page frame as the engine sends it: 1140 x 810 pixels of JPEG at quality 85.
std::vector<unsigned char> page_jpeg() {
  const int width = 1140, height = 810;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<unsigned char>(x * 255 / width);
      p[1] = static_cast<unsigned char>((x ^ y) & 0xFF);
      p[2] = static_cast<unsigned char>(y * 255 / height);
    }
  }
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 85, 0);
  std::vector<unsigned char> bytes(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

void BM_PageFrameDecode(benchmark::State& state) {
  const auto jpeg = page_jpeg();
  for (auto _ : state) benchmark::DoNotOptimize(draw::decode_jpeg(jpeg));
}
BENCHMARK(BM_PageFrameDecode)->Unit(benchmark::kMillisecond);

// A page frame arriving: decoded, the window recorded and drawn again with it.
void BM_PageFrameToWindowPixels(benchmark::State& state) {
  Window w;
  auto& window = w.window();
  const auto jpeg = page_jpeg();
  orbitnest::appkit::NSView* page = nullptr;
  {
    auto ui = mac::ui_for_id(w.id)->take();
    page = ui->web_container.get();
  }
  for (auto _ : state) {
    auto bitmap = std::make_shared<const draw::Bitmap>(*draw::decode_jpeg(jpeg));
    draw::DisplayList list = draw::record_window(window, draw::raster_text_measurer());
    const orbitnest::appkit::NSRect where = draw::window_rect_top_down(*page);
    list.image(where, {.bitmap = bitmap, .generation = 1});
    benchmark::DoNotOptimize(draw::rasterize(list, window.frame().size(), 1));
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PageFrameToWindowPixels)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
