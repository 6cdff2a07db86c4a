#include "bench/desktop/desktop.h"

#include <csignal>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "tests/support/loopback_port.h"

namespace orbitnest::bench {

using namespace std::chrono_literals;

namespace {

// A long page of varied rows under a banner that moves and changes colour on every animation
// frame; it reports its key and button presses (with the time its handler ran) and its
// animation frames per second.
std::string animated_page() {
  std::string rows;
  for (int i = 0; i < 400; ++i) {
    rows += fmt::format(
        "<p style='background:hsl({},60%,80%);padding:8px;margin:0'>Row {} of the long page, "
        "with enough words to wrap across the width of the window.</p>",
        (i * 37) % 360, i);
  }
  return "<!doctype html><title>Long Page</title><body style='margin:0'>"
         "<div id=banner "
         "style='position:fixed;top:0;left:0;width:240px;height:120px;background:red'></div>" +
         rows +
         "<script>const shownBy = location.search.includes('chromium') ? 'chromium' : 'n';"
         "addEventListener('keydown', e => fetch('/key?' + shownBy + '=' + Date.now()));"
         "addEventListener('mousedown', e => fetch('/button?' + shownBy + '=' + Date.now()));"
         "const banner = document.getElementById('banner');"
         "let frames = 0; const count = t => { frames++;"
         "  banner.style.transform = `translateX(${(t / 4) % 1100}px)`;"
         "  banner.style.background = `hsl(${(t / 10) % 360},70%,50%)`;"
         "  requestAnimationFrame(count); };"
         "requestAnimationFrame(count);"
         "setInterval(() => { fetch('/frames?' + shownBy + '=' + frames); frames = 0; }, "
         "1000);</script>";
}

}  // namespace

Desktop& Desktop::get() {
  static Desktop desktop;
  return desktop;
}

Desktop::Desktop() {
  auto started = testing::Xvfb::start(1600, 1000, why);
  if (!started)
    return;
  x.emplace(std::move(*started));
  server.emplace();
  testing::ScriptedResponse page;
  page.headers = {{"content-type", "text/html"}};
  page.body = animated_page();
  server->on("/page", page);
  const auto recorder = [this](std::vector<double> Desktop::*ours,
                               std::vector<double> Desktop::*chromium) {
    return [this, ours, chromium](const testing::RecordedRequest& request) {
      std::lock_guard lock(mutex);
      const bool theirs = request.target.find("chromium") != std::string::npos;
      (this->*(theirs ? chromium : ours))
          .push_back(std::stod(request.target.substr(request.target.find('=') + 1)));
      return testing::ScriptedResponse::text("");
    };
  };
  server->on_request("/key", recorder(&Desktop::key_handled, &Desktop::chromium_key_handled));
  server->on_request("/button",
                     recorder(&Desktop::button_handled, &Desktop::chromium_button_handled));
  server->on_request("/frames", [this](const testing::RecordedRequest& request) {
    std::lock_guard lock(mutex);
    const int frames = std::stoi(request.target.substr(request.target.find('=') + 1));
    (request.target.find("chromium") != std::string::npos ? chromium_page_frames : page_frames)
        .push_back(frames);
    return testing::ScriptedResponse::text("");
  });
  input.emplace(x->display());
  if (!input->ok()) {
    why = "no connection of our own to the X server";
    return;
  }
  home.emplace();
  program.emplace(
      ORBITNEST_BROWSER_PROGRAM, home->path(), testing::free_loopback_port(),
      std::vector<std::string>{"--url=" + server->url("/page?tab=0")},
      std::vector<std::pair<std::string, std::string>>{
          {"DISPLAY", x->display()}, {"ORBITNEST_HEADLESS", "0"}, {"ORBITNEST_FRAME_STATS", "1"}});
  if (!eventually([&] { return !xdo("search --name 'Long Page'").empty(); }, 60s)) {
    why = "the program's window did not show the page";
    program.reset();
    return;
  }
  std::this_thread::sleep_for(2s);
  focus_page();
}

void Desktop::focus_page() {
  input->move_to(800, 500);
  std::this_thread::sleep_for(100ms);
  input->click();
  std::this_thread::sleep_for(500ms);
}

Desktop::~Desktop() {
  if (program) {
    ::kill(program->pid(), SIGTERM);
    program->wait_for_exit(30s);
  }
}

bool Desktop::restart_with_tabs(int tabs) {
  if (program) {
    ::kill(program->pid(), SIGTERM);
    program->wait_for_exit(30s);
    program.reset();
  }
  home.emplace();
  write_session(
      home->path(), 1, tabs,
      [&](int, int tab) { return server->url(fmt::format("/page?tab={}", tab)); }, 0, tabs - 1);
  const std::size_t first = page_requests();
  program.emplace(
      ORBITNEST_BROWSER_PROGRAM, home->path(), testing::free_loopback_port(),
      std::vector<std::string>{},
      std::vector<std::pair<std::string, std::string>>{
          {"DISPLAY", x->display()}, {"ORBITNEST_HEADLESS", "0"}, {"ORBITNEST_FRAME_STATS", "1"}});
  if (!eventually([&] { return page_requests() > first; }, 60s)) {
    why = "the restored session's active tab did not load";
    return false;
  }
  std::this_thread::sleep_for(2s);
  // Cmd+1 to Cmd+9 show the first nine tabs; the last one is the one that showed first.
  for (int tab = 0; tab < tabs - 1 && tab < 9; ++tab) {
    const std::size_t before = page_requests();
    input->chord({keysym::kControl, static_cast<std::uint32_t>('1' + tab)});
    if (!eventually([&] { return page_requests() > before; }, 30s)) {
      why = fmt::format("tab {} of the restored session did not load", tab + 1);
      return false;
    }
    std::this_thread::sleep_for(500ms);
  }
  return true;
}

std::size_t Desktop::page_requests() {
  std::size_t n = 0;
  for (const auto& request : server->requests())
    n += request.path() == "/page";
  return n;
}

std::pair<double, double> Desktop::frame_rates(std::chrono::seconds span) {
  program->read_until("\x01", 1s);  // what came before
  const std::string out = program->read_until("\x01", span);
  static const std::regex line("orbitnest: frames shown (\\d+), page frames received (\\d+)");
  std::vector<std::pair<long, long>> counts;
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
    counts.emplace_back(std::stol((*it)[1]), std::stol((*it)[2]));
  }
  if (counts.size() < 2)
    return {0, 0};
  const double seconds = static_cast<double>(counts.size() - 1);
  return {static_cast<double>(counts.back().first - counts.front().first) / seconds,
          static_cast<double>(counts.back().second - counts.front().second) / seconds};
}

std::optional<MemoryByKind> Desktop::with_chromium(int tabs,
                                                   const std::function<void()>& while_open) {
  const std::size_t before = page_requests();
  std::vector<std::string> urls;
  for (int tab = 0; tab < tabs; ++tab)
    urls.push_back(server->url(fmt::format("/page?chromium={}", tab)));
  ChromiumWindow chromium(x->display(), urls, 1380, 860);
  const bool loaded = eventually([&] { return page_requests() >= before + tabs; }, 60s);
  std::this_thread::sleep_for(3s);
  if (loaded && tabs > 1) {
    // Each tab shown once, as ours are: Ctrl+1 to Ctrl+8 with the pointer over its window, the
    // ninth with Ctrl+Tab, then the last one (Ctrl+9).
    if (const auto area = find_window_area(input->connection(), input->root(), " - Chromium")) {
      input->move_to(area->x + area->width / 2, area->y + area->height / 2);
      for (int tab = 0; tab < tabs - 1 && tab < 8; ++tab) {
        input->chord({keysym::kControl, static_cast<std::uint32_t>('1' + tab)});
        std::this_thread::sleep_for(500ms);
      }
      input->chord({keysym::kControl, keysym::kTab});
      std::this_thread::sleep_for(500ms);
      input->chord({keysym::kControl, '9'});
      std::this_thread::sleep_for(3s);
    }
  }
  std::optional<MemoryByKind> memory;
  if (loaded)
    memory = chromium.memory();
  if (loaded && while_open)
    while_open();
  chromium.close();
  return memory;
}

}  // namespace orbitnest::bench
